// vxrbroker: the daemon controller.
#include "daemon/controller_application.h"

int main(int argc, char** argv) {
    DMNCTRLR_Application application(argc, argv);
    return application.run();
}
