// Every change packet is built now; this header holds nothing and stays
// only for the test programs that still include it.
#ifndef ENGINE_CHANGES_TESTS_OTHER_PACKET_DOUBLES_H
#define ENGINE_CHANGES_TESTS_OTHER_PACKET_DOUBLES_H
#endif
