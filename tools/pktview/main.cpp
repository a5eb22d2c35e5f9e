/*
 * Hands the command line to pktviewMain and returns its result as exit status.
 */
#include "tools/pktview/pktview.h"
int main(int argc, char** argv) { return pktviewMain(argc, argv); }
