// Watchpoint_Manager and Watchpoint: the watched ranges of one address
// space. The platform decides what it can watch and makes the watchpoints.
#ifndef ENGINE_DEBUGGEE_WATCHPOINT_MANAGER_H
#define ENGINE_DEBUGGEE_WATCHPOINT_MANAGER_H

#include "engine/debuggee/notice_list.h"
#include "foundation/cul_status.h"
#include "foundation/list.h"
#include "foundation/target_byte_string.h"

class CUL_Condition;
class CUL_Message;
class DSL_Absolute_Location;
class DSL_Address_Space;
class DSL_Thread;
class Watchpoint;

class Watchpoint_Handler {
public:
    // The watchpoint is gone; forget it.
    virtual void watchpoint_removed(Watchpoint& watchpoint) = 0;
    virtual ~Watchpoint_Handler() = default;
};

class Watchpoint {
public:
    // The location is copied; the condition (may be null) is not owned.
    Watchpoint(const DSL_Absolute_Location& location, int length, int kind, CUL_Condition* condition);
    Watchpoint(const Watchpoint&) = delete;
    Watchpoint& operator=(const Watchpoint&) = delete;

    // 0 to 3.
    virtual int watch_kind() const { return kind_; }
    virtual void add_handler(Watchpoint_Handler& handler) { handlers_.add(&handler); }
    virtual const DSL_Absolute_Location& location() const { return *location_; }
    virtual int operator==(const Watchpoint& other) const { return this == &other; }
    virtual int operator!=(const Watchpoint& other) const { return this != &other; }
    virtual void remove_handler(Watchpoint_Handler& handler) { handlers_.remove_first(&handler); }
    virtual int length() const { return length_; }
    virtual ~Watchpoint();

    void tell_removed();
    CUL_Condition* condition() const { return condition_; }
    Byte_String& saved_value() { return saved_; }

private:
    Byte_String saved_;
    CUL_Condition* condition_;
    Notice_List<Watchpoint_Handler> handlers_;
    DSL_Absolute_Location* location_;  // owned
    int length_;
    int kind_;
};

class Watchpoint_Manager {
public:
    // Results of add.
    static constexpr CUL_Status::Code kCannotWatch = 4;
    static constexpr CUL_Status::Code kRangeRefused = 11;

    explicit Watchpoint_Manager(DSL_Address_Space& space) : space_(space) {}
    Watchpoint_Manager(const Watchpoint_Manager&) = delete;
    Watchpoint_Manager& operator=(const Watchpoint_Manager&) = delete;

    // Take every watchpoint out of the debuggee, and put them back.
    virtual void remove_all_from_debuggee() {}
    virtual void restore_all_to_debuggee() {}
    // Deletes the watchpoints left; nobody is told.
    virtual ~Watchpoint_Manager();
    // The platform's part: makes a watchpoint and sets the status.
    virtual Watchpoint* make_watchpoint(CUL_Status::Code& status, CUL_Message& message,
                                        const DSL_Absolute_Location& location, unsigned int length, int kind,
                                        CUL_Condition* condition) = 0;
    virtual const List<Watchpoint*>& note_stop() { return testList_; }
    virtual bool can_watch() const = 0;
    virtual bool range_acceptable(const DSL_Absolute_Location&, unsigned int, int) const { return true; }
    virtual void take_out(Watchpoint&) {}

    // Null on refusal, with the status.
    Watchpoint* add(CUL_Status::Code& status, CUL_Message& message, const DSL_Absolute_Location& location,
                    unsigned int length, int kind, CUL_Condition* condition);
    // The handlers hear of it; it leaves the debuggee and the lists.
    void remove(Watchpoint* watchpoint);
    void remove_all();
    // A thread stopped: whether a watchpoint to test, last to first, holds
    // for it (one without a condition always does).
    bool watchpoint_hit(DSL_Thread& thread, int value);
    List<Watchpoint*>& watchpoints() { return all_; }

protected:
    DSL_Address_Space& space_;

private:
    List<Watchpoint*> all_;
    List<Watchpoint*> testList_;
};

#endif
