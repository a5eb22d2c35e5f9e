// UNIX_Watchpoint_Manager and LINUX_Watchpoint_Manager: the watchpoints of a
// Linux address space, of which there are none: nothing can be watched.
#ifndef ENGINE_LINUX_LINUX_WATCHPOINT_MANAGER_H
#define ENGINE_LINUX_LINUX_WATCHPOINT_MANAGER_H

#include "engine/debuggee/watchpoint_manager.h"

class UNIX_Watchpoint_Manager : public Watchpoint_Manager {
public:
    explicit UNIX_Watchpoint_Manager(DSL_Address_Space& space) : Watchpoint_Manager(space) {}
    virtual void reserved() {}
    // The number of hardware watchpoints the system offers.
    virtual int hardware_watchpoints() = 0;
};

class LINUX_Watchpoint_Manager : public UNIX_Watchpoint_Manager {
public:
    explicit LINUX_Watchpoint_Manager(DSL_Address_Space& space) : UNIX_Watchpoint_Manager(space) {}
    ~LINUX_Watchpoint_Manager() override;

    Watchpoint* make_watchpoint(CUL_Status::Code& status, CUL_Message& message,
                                const DSL_Absolute_Location& location, unsigned int length, int kind,
                                CUL_Condition* condition) override;
    const List<Watchpoint*>& note_stop() override;
    bool can_watch() const override { return false; }
    int hardware_watchpoints() override { return -1; }

private:
    List<Watchpoint*> none_;
};

#endif
