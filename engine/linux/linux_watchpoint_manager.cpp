/*
 * Offers no watchpoints: a request for one yields null with status and message untouched, and a
 * stop reports the empty list.
 */
#include "engine/linux/linux_watchpoint_manager.h"

LINUX_Watchpoint_Manager::~LINUX_Watchpoint_Manager() = default;

Watchpoint* LINUX_Watchpoint_Manager::make_watchpoint(CUL_Status::Code&, CUL_Message&,
                                                      const DSL_Absolute_Location&, unsigned int, int,
                                                      CUL_Condition*) {
    return nullptr;
}

const List<Watchpoint*>& LINUX_Watchpoint_Manager::note_stop() { return none_; }
