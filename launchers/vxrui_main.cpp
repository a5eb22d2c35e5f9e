// vxrui: starts the user interface from its configuration file.
#include "launchers/vxrui.h"

int main(int argc, char** argv) {
    Vxrui vxrui(argc, argv);
    return vxrui.run();
}
