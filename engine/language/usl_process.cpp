/*
 * Relays one debuggee process's events to registered handlers and keeps the thread, module and
 * breakpoint lists those events change. The constructor subscribes to the process; an event that
 * alters a list does so before the handlers hear of it. Module loads, module unloads and thread
 * removals also go to the location breakpoints, which the factories further down append to the
 * same list. A non-null launcher changes how stops are treated and which state the special traps
 * have. process_removed ends the object's life, so nothing may use it afterwards.
 */
#include "engine/language/usl_process.h"

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/operating_system.h"
#include "engine/debuggee/special_trap.h"
#include "engine/language/usl_breakpoint.h"
#include "engine/language/usl_launcher.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_thread.h"
#include "foundation/relocatable_location.h"
#include "foundation/trace.h"
#include "symbols/rdr_module.h"

namespace {

// Set on the special traps while a launcher holds the process; release_from_launcher replaces it
// with each trap's own default.
constexpr int kHeldTrapState = 2;

// Compares addresses, not file names, so two loaded copies of one file count as different entries.
bool listsCopy(const USL_Module& module, const DSL_Loaded_Module& copy) {
    for (const DSL_Loaded_Module* m : module.loaded_copies())
        if (m == &copy) return true;
    return false;
}

}  // namespace

// Registration replays existing threads and modules into thread_created and module_added, so the
// fields must be set before it. No handler is registered yet at that point; add_handler makes up
// for it with its own replay.
USL_Process::USL_Process(DSL_Process& process, USL_Launcher* launcher)
    : space_(&process.address_space()),
      launcher_(launcher),
      mainModule_(nullptr),
      process_(&process),
      executableRemoved_(0) {
    process.add_process_event_handler(*this);
    if (launcher_ != nullptr) setHeldTrapStates();
}

USL_Process::~USL_Process() {
    // The heap check and notice registrations exist only while their listener lists are non-empty,
    // so each is undone only in that case. The event registration is unconditional.
    if (heapListeners_.count() != 0) process_->remove_heap_check_handler(*this);
    if (noticeListeners_.count() != 0) process_->remove_process_notice_handler(*this);
    process_->remove_process_event_handler(*this);
    for (unsigned i = modules_.count(); i-- > 0;) delete modules_[i];
}

void USL_Process::setHeldTrapStates() {
    List<Special_Trap*>& traps = OperatingSystem::instance().signals();
    for (unsigned i = 0; i < traps.count(); ++i) process_->set_special_trap_state(*traps[i], kHeldTrapState);
}

void USL_Process::release_from_launcher() {
    // A second call, or one for a process that never had a launcher, leaves the trap states alone.
    if (launcher_ == nullptr) return;
    List<Special_Trap*>& traps = OperatingSystem::instance().signals();
    launcher_ = nullptr;
    for (unsigned i = traps.count(); i-- > 0;) process_->set_special_trap_state(*traps[i], traps[i]->default_state());
}

// The replay goes to the new handler alone; those registered earlier already heard these events. A
// handler that joins late thus sees the same threads and module copies as one present from the
// start.
void USL_Process::add_handler(USL_Process_Handler& handler) {
    handlers_.add(&handler);
    for (unsigned i = threads_.count(); i-- > 0;) handler.thread_created(*threads_[i]);
    for (unsigned m = modules_.count(); m-- > 0;) {
        USL_Module& module = *modules_[m];
        List<DSL_Loaded_Module*>& copies = module.loaded_copies();
        for (unsigned c = copies.count(); c-- > 0;) handler.module_loaded(module, *copies[c]);
    }
}

void USL_Process::remove_handler(USL_Process_Handler& handler) { handlers_.remove_last(&handler); }

void USL_Process::add_heap_check_listener(USL_Heap_Check_Listener& listener) {
    // Tested before the add, so only the step from 0 to 1 listeners registers with the process; a
    // second listener shares that registration.
    if (heapListeners_.count() == 0) process_->add_heap_check_handler(*this);
    heapListeners_.add(&listener);
}

void USL_Process::remove_heap_check_listener(USL_Heap_Check_Listener& listener) {
    // The earlier count tells a real step from 1 to 0 apart from a call on an already empty list,
    // which must not unregister something that was never registered.
    const unsigned before = heapListeners_.count();
    heapListeners_.remove_last(&listener);
    if (before != 0 && heapListeners_.count() == 0) process_->remove_heap_check_handler(*this);
}

void USL_Process::add_notice_listener(USL_Process_Notice_Listener& listener) {
    if (noticeListeners_.count() == 0) process_->add_process_notice_handler(*this);
    noticeListeners_.add(&listener);
}

void USL_Process::remove_notice_listener(USL_Process_Notice_Listener& listener) {
    // Same rule as for heap checks: only the removal that empties the list drops the registration.
    const unsigned before = noticeListeners_.count();
    noticeListeners_.remove_last(&listener);
    if (before != 0 && noticeListeners_.count() == 0) process_->remove_process_notice_handler(*this);
}

// Does not itself put the copy in the new module's list; module_added does that when it is missing
// there.
USL_Module* USL_Process::module_for(DSL_Loaded_Module& copy) {
    for (unsigned i = modules_.count(); i-- > 0;)
        if (listsCopy(*modules_[i], copy)) return modules_[i];
    const RDR_Module* reader = copy.reader_module();
    if (reader == nullptr || reader->executable_module_reader() == nullptr) return nullptr;
    // The module is built from a clone of the reader, not from the reader that belongs to the
    // loaded copy.
    const RDR_Module* clone = reader->clone();
    auto* module = new USL_Module(*clone, *clone->executable_module_reader(), *this);
    clone->destroy();
    modules_.append(module);
    return module;
}

USL_Module* USL_Process::find_module_named(const CUL_File_Name& name) {
    for (unsigned i = modules_.count(); i-- > 0;)
        if (modules_[i]->reader_module().name() == name) return modules_[i];
    return nullptr;
}

// Appends to out without clearing it. Each result is the section's start in one copy plus the
// offset: with copies whose section begins at 0x4000 and 0x9000, offset 0x10 gives 0x4010 and
// 0x9010. A copy without that section adds nothing.
void USL_Process::absolute_locations(const CUL_Relocatable_Location& location, List<DSL_Absolute_Location*>& out) {
    List<DSL_Loaded_Module*>& loaded = space_->modules();
    for (unsigned i = 0; i < loaded.count(); ++i) {
        DSL_Loaded_Module& module = *loaded[i];
        if (!(module.file_name() == location.module())) continue;
        const DSL_Loaded_Section* section = module.section(location.section());
        if (section == nullptr) continue;
        // The clone is what gets moved by the offset; adding to begin() directly would shift the
        // section's own start.
        DSL_Absolute_Location* at = section->begin().clone();
        *at += location.offset();
        out.append(at);
    }
}

void USL_Process::absolute_ranges(const CUL_Relocatable_Range& range, List<DSL_Address_Range*>& out) {
    List<DSL_Absolute_Location*> locations;
    absolute_locations(range.location(), locations);
    // The locations are only a step towards the ranges and belong to this method, so each is
    // deleted once its range is made.
    for (DSL_Absolute_Location* at : locations) {
        out.append(space_->make_range(*at, range.size()));
        delete at;
    }
}

// Runs inside the thread's destructor, while dsl_thread() can still be read. Breakpoints are told
// first, then the thread leaves the list; deleting it is not done here.
void USL_Process::remove_thread(const USL_Thread& thread) {
    static const char kWhere[] = "void USL_Process::remove_thread(const USL_Thread&)";
    traceDSL(kWhere, __LINE__, "Enter");
    for (unsigned i = breakpoints_.count(); i-- > 0;) {
        USL_Location_Breakpoint* breakpoint = breakpoints_[i]->as_location_breakpoint();
        // Other breakpoint kinds answer null here and are passed over.
        if (breakpoint == nullptr) continue;
        traceDSL(kWhere, __LINE__, "Removing breakpoint %d from thread", static_cast<int>(i));
        breakpoint->thread_removed(&thread.dsl_thread());
    }
    traceDSL(kWhere, __LINE__, "Thread specific breakpoints removed");
    for (unsigned i = threads_.count(); i-- > 0;) {
        if (threads_[i] != &thread) continue;
        threads_.remove(i);
        traceDSL(kWhere, __LINE__, "Thread %d removed", static_cast<int>(i));
        break;
    }
    traceDSL(kWhere, __LINE__, "Exit");
}

void USL_Process::module_added(DSL_Loaded_Module& copy) {
    // Null means the copy has no usable reader; such a copy is not recorded and neither handlers
    // nor breakpoints hear of it.
    USL_Module* module = module_for(copy);
    if (module == nullptr) return;
    if (!listsCopy(*module, copy)) module->loaded_copies().append(&copy);
    if (copy.is_main_program() != 0) mainModule_ = module;
    handlers_.tell_backward([module, &copy](USL_Process_Handler& h) { h.module_loaded(*module, copy); });
    for (unsigned i = breakpoints_.count(); i-- > 0;) {
        // A call below may take breakpoints out of the list. If five entries shrink to two while
        // index 4 is handled, indexes 3 and 2 are skipped and the loop goes on at 1.
        if (i >= breakpoints_.count()) continue;
        USL_Location_Breakpoint* breakpoint = breakpoints_[i]->as_location_breakpoint();
        if (breakpoint != nullptr) breakpoint->module_loaded(copy);
    }
}

// For each module listing the copy, cached thread lookups are cleared, breakpoints get the
// sections, the copy leaves the list and then handlers are told. The module itself stays in
// modules_, even with no copies left, until the destructor deletes it.
void USL_Process::module_removed(const DSL_Loaded_Module& copy) {
    // Remembered until the next stop, where process_stopped uses it to decide whether to consult
    // the launcher.
    if (copy.is_main_program() != 0) executableRemoved_ = 1;
    for (unsigned i = 0; i < modules_.count(); ++i) {
        USL_Module* module = modules_[i];
        List<DSL_Loaded_Module*>& copies = module->loaded_copies();
        // The count doubles as "not found", since no valid index can equal it.
        unsigned at = copies.count();
        for (unsigned c = copies.count(); c-- > 0;)
            if (copies[c] == &copy) {
                at = c;
                break;
            }
        if (at == copies.count()) continue;
        // Clears the cached module even if it still has other copies; the thread then has no last
        // module until one is set again.
        for (USL_Thread* thread : threads_)
            if (thread->last_module() == module) thread->set_last_module(nullptr);
        List<DSL_Loaded_Section*>& sections = const_cast<DSL_Loaded_Module&>(copy).sections();
        for (unsigned b = breakpoints_.count(); b-- > 0;) {
            // Same guard as in module_added, for a list that shrinks during the calls.
            if (b >= breakpoints_.count()) continue;
            USL_Location_Breakpoint* breakpoint = breakpoints_[b]->as_location_breakpoint();
            if (breakpoint != nullptr) breakpoint->module_removed(sections);
        }
        copies.remove(at);
        handlers_.tell_backward([module, &copy](USL_Process_Handler& h) { h.module_removed(*module, copy); });
    }
}

void USL_Process::process_completed() {
    static const char kWhere[] = "virtual void USL_Process::process_completed()";
    traceDSL(kWhere, __LINE__, "Enter");
    // Handlers run before terminate is called on the process.
    handlers_.tell_backward([](USL_Process_Handler& h) { h.process_completed(); });
    process_->terminate();
    traceDSL(kWhere, __LINE__, "Exit");
}

void USL_Process::child_created(DSL_Process& child) {
    // The child inherits the launcher, so a held parent yields a child whose traps are held too.
    // Handlers hear of it before the launcher takes hold. The object is not kept here, as it
    // deletes itself at its own process_removed.
    auto* process = new USL_Process(child, launcher_);
    handlers_.tell_backward([process](USL_Process_Handler& h) { h.child_created(*process); });
    if (launcher_ != nullptr) launcher_->hold(*process);
}

// Ends the threads, then tells handlers, then the launcher, then deletes itself. Each thread's
// destructor shortens threads_, so the loop adjusts its index: with three threads, i is 3, the
// count drops to 2, and i becomes 2. Had the entry stayed, i would step down by one, so the loop
// ends either way.
void USL_Process::process_removed(Process_Remove_Reason reason) {
    static const char kWhere[] =
        "virtual void USL_Process::process_removed(DSL_Process_Event_Handler::Process_Remove_Reason)";
    traceDSL(kWhere, __LINE__, "Enter");
    // Each thread deletes itself and leaves the list.
    for (unsigned i = threads_.count(); i > 0; i = i <= threads_.count() ? i - 1 : threads_.count())
        threads_[i - 1]->thread_removed(DSL_Thread_Event_Handler::kEnded);
    traceDSL(kWhere, __LINE__, "All threads removed");
    handlers_.tell_backward([reason](USL_Process_Handler& h) { h.process_removed(reason); });
    traceDSL(kWhere, __LINE__, "All process handlers called");
    if (launcher_ != nullptr) {
        traceDSL(kWhere, __LINE__, "Process removed from load handler");
        launcher_->process_gone(*this);
    }
    traceDSL(kWhere, __LINE__, "Exit");
    // Must stay last: the destructor unregisters from the process and deletes the modules, and no
    // member may be touched after it.
    delete this;
}

void USL_Process::process_stopped(const CUL_Message& message, Process_Stop_Reason reason) {
    // Consulted only at the first stop after the main program was unloaded; the flag is cleared at
    // every stop.
    if (launcher_ != nullptr && executableRemoved_ != 0) launcher_->check(*this);
    executableRemoved_ = 0;
    // Read again because release_from_launcher clears the field. If that happens during check,
    // this stop reaches the handlers instead of being resumed.
    if (launcher_ != nullptr) {
        process_->go();
        return;
    }
    handlers_.tell_backward([&message, reason](USL_Process_Handler& h) { h.process_stopped(message, reason); });
}

void USL_Process::thread_created(DSL_Thread& thread) {
    auto* made = new USL_Thread(*this, thread);
    // Listed before the handlers are told, so they can already find it in threads().
    threads_.append(made);
    handlers_.tell_backward([made](USL_Process_Handler& h) { h.thread_created(*made); });
}

void USL_Process::process_notice(DSL_Process&, int code, const int& value) {
    // Read once up front, so all listeners get the same number even if the referenced int changes
    // during the relay.
    const int passed = value;
    noticeListeners_.tell_backward(
        [this, code, passed](USL_Process_Notice_Listener& l) { l.process_notice(*this, code, passed); });
}

void USL_Process::heap_check_failed(DSL_Process&, const CUL_Message& message) {
    heapListeners_.tell_backward([this, &message](USL_Heap_Check_Listener& l) { l.heap_check_failed(*this, message); });
}

void USL_Process::heap_error(DSL_Process&, const DSL_Absolute_Location* location, const Unsigned_Bits& value,
                             const EncodedString& text) {
    heapListeners_.tell_backward(
        [this, location, &value, &text](USL_Heap_Check_Listener& l) { l.heap_error(*this, location, value, text); });
}

void USL_Process::heap_check_done(DSL_Process&) {
    heapListeners_.tell_backward([this](USL_Heap_Check_Listener& l) { l.heap_check_done(*this); });
}

// Takes ownership of the breakpoint. It joins the list only after a successful install, so module
// and thread events cannot reach it before then; a failed one is deleted.
USL_Location_Breakpoint* USL_Process::keepInstalled(USL_Location_Breakpoint* breakpoint) {
    if (breakpoint->install() == 0) {
        delete breakpoint;
        return nullptr;
    }
    breakpoints_.append(breakpoint);
    return breakpoint;
}

USL_Location_Breakpoint* USL_Process::keepAbsolute(USL_Location_Breakpoint* breakpoint,
                                                   DSL_Absolute_Location& location) {
    // On null the breakpoint is already deleted, so it must not be read, and the caller's location
    // is not assigned.
    if (keepInstalled(breakpoint) == nullptr) return nullptr;
    location = *breakpoint->absolute_location();
    return breakpoint;
}

USL_Location_Breakpoint* USL_Process::add_location_breakpoint(const CUL_Relocatable_Location& location,
                                                              const EncodedString& text,
                                                              USL_Breakpoint_Hit_Handler* handler) {
    // The null thread and null condition make this the variant tied to neither; the thread variant
    // passes both through.
    return keepInstalled(new USL_Location_Breakpoint(*this, location, text, nullptr, nullptr, handler));
}

USL_Location_Breakpoint* USL_Process::add_thread_location_breakpoint(const CUL_Relocatable_Location& location,
                                                                     const EncodedString& text, USL_Thread* thread,
                                                                     LCC_Expression* condition,
                                                                     USL_Breakpoint_Hit_Handler* handler) {
    return keepInstalled(new USL_Location_Breakpoint(*this, location, text, thread, condition, handler));
}

USL_Location_Breakpoint* USL_Process::add_absolute_breakpoint(DSL_Absolute_Location& location,
                                                              USL_Breakpoint_Hit_Handler* handler) {
    return keepAbsolute(new USL_Location_Breakpoint(*this, location, nullptr, nullptr, handler), location);
}

USL_Location_Breakpoint* USL_Process::add_thread_absolute_breakpoint(DSL_Absolute_Location& location,
                                                                     USL_Thread* thread, LCC_Expression* condition,
                                                                     USL_Breakpoint_Hit_Handler* handler) {
    return keepAbsolute(new USL_Location_Breakpoint(*this, location, thread, condition, handler), location);
}

USL_Location_Breakpoint* USL_Process::add_temporary_breakpoint(DSL_Absolute_Location& location, USL_Thread& thread) {
    return keepAbsolute(new USL_Temporary_Breakpoint(*this, location, &thread), location);
}

USL_Breakpoint* USL_Process::add_watch_breakpoint(int& result, CUL_Message& message, DSL_Absolute_Location& location,
                                                  unsigned int length, USL_Thread* thread, CUL_Condition* condition) {
    result = 1;
    // Nothing fills the kinds list here; then any kind serves.
    List<unsigned int>& kinds = location.address_space().watch_kinds();
    // Takes the first kind the address space offers, or 0 if the list is empty: a list of 3 and 1
    // gives 3.
    const int kind = kinds.count() != 0 ? static_cast<int>(kinds[0]) : 0;
    auto* breakpoint = new USL_Watch_Breakpoint(*this, location, length, kind, thread, condition);
    result = breakpoint->enable(message);
    // Success is 0 here, the reverse of install(), where 0 means failure. Swapping the tests would
    // keep dead breakpoints and delete working ones.
    if (result != 0) {
        delete breakpoint;
        return nullptr;
    }
    breakpoints_.append(breakpoint);
    return breakpoint;
}

USL_Breakpoint* USL_Process::add_load_breakpoint(const CUL_File_Name& module, USL_Thread* thread,
                                                 CUL_Condition* condition) {
    if (module.text().length() == 0) return nullptr;
    auto* breakpoint = new USL_Load_Breakpoint(*this, module, thread, condition);
    // Same rule as keepInstalled: only an installed breakpoint enters the list, and a failed one
    // is deleted.
    if (breakpoint->install() == 0) {
        delete breakpoint;
        return nullptr;
    }
    breakpoints_.append(breakpoint);
    return breakpoint;
}

void USL_Process::remove_breakpoint(USL_Breakpoint* breakpoint) {
    for (unsigned i = breakpoints_.count(); i-- > 0;) {
        if (breakpoints_[i] != breakpoint) continue;
        // Taken out before the delete, so the list never holds a dangling pointer while the
        // destructor runs. A pointer not in the list matches nothing and is not deleted.
        breakpoints_.remove(i);
        delete breakpoint;
        return;
    }
}
