/*
 * Plants user traps at the functions of a name list, in the modules that pass a file-name filter,
 * and turns a hit on one into a signal event. The special trap lists what the trap manager planted
 * for it; uninstalling asks the manager to remove those, and a planted trap's destructor takes it
 * off the list. Each planted trap serves as its own condition, which filters by thread and marks
 * the hit. Planted traps hold a reference to their special trap, so it must outlive them.
 */
#include "engine/debuggee/named_function_trap.h"

#include "engine/debuggee/command.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/debuggee/loaded_module.h"
#include "engine/debuggee/process.h"
#include "engine/debuggee/trap_manager.h"

namespace {

// The trap's signal-like event: none.
constexpr int kNoCategory = 0;
constexpr int kNoValue = 0;

}  // namespace

Named_Function_Trap::Named_Function_Trap(const CUL_Message& stopMessage, const EncodedString& functionNames,
                                         const EncodedString& moduleNames, int defaultState,
                                         const List<int>& allowedStates, CUL_Condition* condition, int kind)
    : Special_Trap(defaultState, kNoCategory, stopMessage, kNoValue, allowedStates, kind), condition_(condition) {
    WordList names(functionNames);
    for (const EncodedString* name : names.words())
        if (name->length() > 0) functionNames_.append(new EncodedString(*name));
    // Without module names the pattern list stays empty, which matches takes as every module.
    if (moduleNames.length() > 0) {
        WordList patterns(moduleNames);
        for (const EncodedString* pattern : patterns.words()) modulePatterns_.append(new FileName(*pattern));
    }
}

Named_Function_Trap::~Named_Function_Trap() {
    for (unsigned i = functionNames_.count(); i-- > 0;) delete functionNames_[i];
    for (unsigned i = modulePatterns_.count(); i-- > 0;) delete modulePatterns_[i];
}

// Strings count from 1, so pattern[n] is the last character. The name must be at least as long as
// the pattern with its star: "libc*" has length 5, so "libc" fails, while "libc6" passes after its
// first four characters compare equal.
bool Named_Function_Trap::names_match(const EncodedString& pattern, const EncodedString& name) {
    if (pattern == name) return true;
    const unsigned n = pattern.length();
    if (n < 2 || pattern[n] != '*' || name.length() < n) return false;
    for (unsigned i = 1; i < n; ++i)
        if (pattern[i] != name[i]) return false;
    return true;
}

// One fitting pattern is enough. Only the base name may use the star; the member and the directory
// must be equal, and are compared only when the pattern gives them.
bool Named_Function_Trap::matches(const CUL_File_Name& module) const {
    if (modulePatterns_.count() == 0) return true;
    for (unsigned i = modulePatterns_.count(); i-- > 0;) {
        const FileName& pattern = *modulePatterns_[i];
        if (!names_match(pattern.base().text(), module.base().text())) continue;
        if (pattern.member().length() > 0 && pattern.member() != module.member()) continue;
        if (pattern.directory().length() > 0 && pattern.directory() != module.directory()) continue;
        return true;
    }
    return false;
}

void Named_Function_Trap::install_in_module(Process& process, DSL_Loaded_Module& module) {
    Loaded_Module* common = dynamic_cast<Loaded_Module*>(&module);
    if (common == nullptr || common->reader_module() == nullptr || !matches(common->file_name())) return;
    for (unsigned n = functionNames_.count(); n-- > 0;) {
        List<DSL_Absolute_Location*> locations;
        common->find_function_locations(*functionNames_[n], locations);
        for (unsigned i = locations.count(); i-- > 0;) {
            const Unsigned_Bits address = locations[i]->address();
            Special_User_Trap* trap = condition_ == nullptr
                                          ? process.trap_manager().add_special_trap(address, *this, false, nullptr)
                                          : process.trap_manager().add_special_trap(address, *this, condition_);
            // A null result is left out, since uninstall dereferences each listed trap.
            if (trap != nullptr) installed_.append(trap);
        }
        // The location objects belong to this method, which deletes them once the traps are
        // planted.
        for (unsigned i = locations.count(); i-- > 0;) delete locations[i];
    }
}

void Named_Function_Trap::uninstall(Process& process) {
    // Only the process's own traps; each removal takes its trap out of the
    // list through remove_user_trap.
    Trap_Manager& manager = process.trap_manager();
    const List<Special_User_Trap*> planted(installed_);
    for (unsigned i = planted.count(); i-- > 0;)
        if (&planted[i]->trap_manager() == &manager) manager.remove_trap(planted[i]);
}

// Compares the pointer alone, since the trap is already being destroyed when its destructor calls
// this; findItem counts from 1 and gives 0 for a trap not listed.
void Named_Function_Trap::remove_user_trap(Special_User_Trap* trap) {
    const unsigned at = installed_.findItem(trap);
    if (at != 0) installed_.remove(at - 1);
}

void Named_Function_Trap::stop(DSL_Thread& thread) {
    dynamic_cast<Process&>(thread.process()).all_threads_stopped(&thread, CUL_Message());
}

// CUL_Condition comes first among the bases, so it is already built when User_Trap receives it as
// the condition.
Special_User_Trap::Special_User_Trap(Trap_Manager& manager, Machine_Trap& machine, Named_Function_Trap& trap,
                                     int type, CUL_Condition* extra, bool ownsExtra, bool oneShot,
                                     DSL_Thread* thread)
    : User_Trap(manager, machine, static_cast<CUL_Condition*>(this)),
      event_{Signal_Event::kNamesTrap, &trap, 0, 0},
      trap_(trap),
      type_(type),
      extra_(extra),
      flags_((oneShot ? kOneShot : 0u) | (ownsExtra ? kOwnsExtra : 0u)),
      thread_(thread) {}

Special_User_Trap::~Special_User_Trap() {
    trap_.remove_user_trap(this);
    if ((flags_ & kOwnsExtra) != 0) delete extra_;
}

// The text is kept in a member so that the returned pointer outlasts the call; the next call
// assigns it anew.
const char* Special_User_Trap::name() const {
    EncodedString where;
    location()->text(where);
    description_ = EncodedString(type_ == kHighType ? "SYSTEMHI - " : "SYSTEMLO - ", EncodedString::kUTF8) +
                   trap_.stop_message().text() + EncodedString(" trap at location ", EncodedString::kUTF8) + where;
    return description_;
}

bool Special_User_Trap::is_true(DSL_Thread& thread) {
    // Checked before the claim, so that a one-shot trap bound to one thread is not used up by
    // another thread's hit.
    if (thread_ != nullptr && thread_ != &thread) return false;
    flags_ |= kClaimed;
    return true;
}

int Special_User_Trap::action(Thread& thread, Command& command) {
    command.signal(thread, event_);
    return 0;
}
