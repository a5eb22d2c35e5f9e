// Named_Function_Trap: a special trap planted as special user traps at every
// location of its function names in each loaded module whose file name
// matches one of its module patterns. Special_User_Trap is one of them.
#ifndef ENGINE_DEBUGGEE_NAMED_FUNCTION_TRAP_H
#define ENGINE_DEBUGGEE_NAMED_FUNCTION_TRAP_H

#include "engine/debuggee/special_trap.h"
#include "engine/debuggee/user_trap.h"
#include "foundation/condition.h"
#include "foundation/file_name.h"

class DSL_Loaded_Module;
class DSL_Thread;
class Process;
class Special_User_Trap;

class Named_Function_Trap : public Special_Trap {
public:
    // Function names and module patterns are the blank-separated words of
    // the two texts; no pattern applies the trap to every module. The
    // condition (may be null) is handed to every user trap planted.
    Named_Function_Trap(const CUL_Message& stopMessage, const EncodedString& functionNames,
                        const EncodedString& moduleNames, int defaultState, const List<int>& allowedStates,
                        CUL_Condition* condition, int kind = kNamedFunctionKind);
    ~Named_Function_Trap() override;

    // Plants a special user trap at every location of every function name in
    // the module when the module matches.
    virtual void install_in_module(Process& process, DSL_Loaded_Module& module);
    // Removes every user trap planted, last to first.
    virtual void uninstall(Process& process);
    // A planted user trap goes away.
    virtual void remove_user_trap(Special_User_Trap* trap);
    // The thread stops at the trap.
    virtual void stop(DSL_Thread& thread);

    // Whether the pattern's name matches a module's: equal, or the pattern
    // ends in "*" after a non-empty text that begins a name at least as long.
    static bool names_match(const EncodedString& pattern, const EncodedString& name);
    bool matches(const CUL_File_Name& module) const;

    const List<EncodedString*>& function_names() const { return functionNames_; }
    const List<FileName*>& module_patterns() const { return modulePatterns_; }
    const List<Special_User_Trap*>& installed_traps() const { return installed_; }
    CUL_Condition* condition() const { return condition_; }

private:
    List<EncodedString*> functionNames_;  // owned
    List<FileName*> modulePatterns_;      // owned
    List<Special_User_Trap*> installed_;
    CUL_Condition* condition_;            // not owned
};

class Special_User_Trap : private CUL_Condition, public User_Trap {
public:
    static constexpr int kHighType = 8;  // without the special trap's condition
    static constexpr int kLowType = 2;   // with it

    Special_User_Trap(Trap_Manager& manager, Machine_Trap& machine, Named_Function_Trap& trap, int type,
                      CUL_Condition* extra, bool ownsExtra, bool oneShot, DSL_Thread* thread);
    // Leaves its special trap's list; deletes the extra condition it owns.
    ~Special_User_Trap() override;

    int type() const override { return type_; }
    // "SYSTEMHI - " or "SYSTEMLO - ", the stop message, " trap at location "
    // and the location's text.
    const char* name() const override;
    // The running command reacts to a signal event that names the special
    // trap, so that the process's state for it decides.
    int action(Thread& thread, Command& command) override;

    Named_Function_Trap& special_trap() const { return trap_; }
    CUL_Condition* extra_condition() const { return extra_; }
    bool claimed_one_shot() const { return (flags_ & kOneShot) != 0 && (flags_ & kClaimed) != 0; }
    DSL_Thread* bound_thread() const { return thread_; }

    // The condition part: another thread than the bound one does not count;
    // a counted hit claims the trap.
    bool is_true(DSL_Thread& thread) override;
    bool is_finished() const override { return claimed_one_shot(); }

private:
    static constexpr unsigned kOneShot = 1u << 31;
    static constexpr unsigned kOwnsExtra = 1u << 30;
    static constexpr unsigned kClaimed = 1u << 29;

    mutable EncodedString description_;
    Signal_Event event_;
    Named_Function_Trap& trap_;
    int type_;
    CUL_Condition* extra_;
    unsigned flags_;
    DSL_Thread* thread_;  // null: any thread
};

#endif
