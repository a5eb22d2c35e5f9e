// vxrengine: the debug engine. It connects to the user interface named on
// its command line, registers and serves DPLX requests until it is ended.
#include "engine/session/remote_debug_engine.h"

int main(int argc, char** argv) { return engineMain(argc, argv); }
