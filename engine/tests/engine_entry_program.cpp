// The engine's main, with empty change packets for those not built yet.
#include "engine/changes/tests/other_packet_doubles.h"
#include "engine/session/remote_debug_engine.h"

int main(int argc, char** argv) { return engineMain(argc, argv); }
