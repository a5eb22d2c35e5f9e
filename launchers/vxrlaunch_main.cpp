// vxrlaunch: starts the daemon controller, the user interface and an engine.
#include "launchers/launcher_shell.h"

int main(int argc, char** argv) {
    VXRLAUNCHShell shell(argc, argv);
    return shell.run();
}
