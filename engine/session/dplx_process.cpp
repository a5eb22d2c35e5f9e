/*
 * Ties one debuggee process to the managers for its threads, modules, expressions, breakpoints and
 * storage monitors. Constructing the object registers it as handler with the language services'
 * process, and the events that follow are passed on to those managers in a fixed order. A followed
 * fork gets an object of its own, which takes over monitors, breakpoints and exception settings
 * from this one. The object lives until the event that the process was removed, on which it
 * deletes itself.
 */
#include "engine/session/dplx_process.h"

#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/dsl_process_id.h"
#include "engine/debuggee/special_trap.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_storage_manager.h"
#include "foundation/target_byte_string.h"

DPLX_Process::DPLX_Process(DPLX_Session& session, USL_Process& process, bool attached)
    : expressionManager_(*this), partManager_(session, this),
      threadManager_(session, *this),
      breakpoints_(new DPLX_Breakpoint_Manager(*this, session)),
      process_(&process),
      session_(&session),
      attached_(attached ? 1 : 0) {
    // Has to come last: registering replays threads and modules, so the handlers below can run
    // before this constructor returns, and they use the managers and breakpoints_.
    process.add_handler(*this);
}

// Private, so only the class itself can delete the object. The storage monitors go first, through
// removeStorageManager, so that each is released while breakpoints_, the handler registration and
// the other managers still exist.
DPLX_Process::~DPLX_Process() {
    while (storageManagers_.count() != 0) removeStorageManager(storageManagers_[storageManagers_.count() - 1]);
    delete breakpoints_;
    process_->remove_handler(*this);
    session_->process_terminated(*this);
    delete dataSection_;
}

// Keeps a clone that this object owns, so the caller's location need not live on.
void DPLX_Process::setDataSectionLocation(const DSL_Absolute_Location& location) {
    delete dataSection_;
    dataSection_ = location.clone();
}

void DPLX_Process::detach() { dslProcess().detach(); }

void DPLX_Process::terminate() {
    if (attached_ != 0)
        detach();
    else
        dslProcess().terminate();
}

void DPLX_Process::programFileName(FileName& out) const { out = dslProcess().process_id().program(); }

// The caller owns the buffer. A short read counts as a failure: when 16 bytes are asked for and 12
// arrive, the 12 are thrown away and the result is null.
Byte_String* DPLX_Process::readMemory(const Unsigned_Bits& address, unsigned length) const {
    DSL_Absolute_Location* at = dslProcess().address_space().make_location(address);
    if (at == nullptr) return nullptr;
    auto* bytes = new Byte_String();
    const unsigned read = at->read(*bytes, length);
    delete at;
    if (read < length) {
        delete bytes;
        return nullptr;
    }
    return bytes;
}

// The constructor of the new object replays the child's threads, so its current unit can be asked
// for right after it. Without a current unit on either side no monitors are copied, but
// breakpoints and exception settings still are.
DPLX_Process* DPLX_Process::makeChildProcess(USL_Process& child) {
    auto* process = new DPLX_Process(*session_, child, attached_ != 0);
    // The child's thread gets the monitors of the thread that forked.
    DPLX_DU* forking = threadManager_.currentDU();
    DPLX_DU* first = process->threadManager().currentDU();
    if (forking != nullptr && first != nullptr) process->expressionManager().copyFrom(first, forking, expressionManager_);
    process->breakpointManager().inherit(*breakpoints_);
    DPLX_Engine* engine = DPLX_Engine::instance();
    if (engine != nullptr) {
        for (unsigned i = engine->exceptions.count(); i-- > 0;) {
            // The state is read from this process and set in the child, trap by trap, over the
            // engine's one list of exceptions.
            Special_Trap& trap = *engine->exceptions[i];
            child.dsl_process().set_special_trap_state(trap, dslProcess().special_trap_state(trap));
        }
    }
    if ((session_->storageUsageCheck & 1) != 0)
        process->threadManager().enableStorageUsageCheck();
    else
        process->threadManager().disableStorageUsageCheck();
    return process;
}

// The module must be in the part manager first, since the breakpoint and expression managers are
// handed the object it returns. That object may be an old one that was reloaded.
void DPLX_Process::module_loaded(USL_Module& module, DSL_Loaded_Module& copy) {
    DPLX_Module* made = partManager_.addModule(&module, &copy);
    breakpointManager().modules_loaded(made);
    breakpointManager().module_loaded(made);
    expressionManager().moduleLoaded(made);
}

// This only marks the module. The expression manager is told later, when processModuleChanges
// handles the mark.
void DPLX_Process::module_removed(USL_Module&, const DSL_Loaded_Module& copy) {
    partManager_.removeModule(copy);
    breakpointManager().remove_address_mode_breakpoints();
}

// The breakpoints hear of the end while the whole object still exists. After the delete no member
// may be touched, so it stays the last statement.
void DPLX_Process::process_removed(DSL_Process_Event_Handler::Process_Remove_Reason) {
    breakpoints_->process_ending();
    delete this;
}

void DPLX_Process::process_stopped(const CUL_Message& message, DSL_Process_Event_Handler::Process_Stop_Reason reason) {
    threadManager_.all_threads_stopped(message, reason);
}

// The thread manager takes the thread in before the breakpoints are told of it.
void DPLX_Process::thread_created(USL_Thread& thread) {
    threadManager_.threadCreated(thread);
    breakpoints_->thread_created(thread);
}

DPLX_Storage_Manager* DPLX_Process::createStorageManager() {
    // Reached when no module load has set the location. With no loaded section at all it stays
    // null, and the monitor is made all the same.
    if (dataSection_ == nullptr) {
        // The second loaded section when there are several, else the first.
        List<DSL_Loaded_Section*>& sections = dslProcess().address_space().sections();
        if (sections.count() != 0) setDataSectionLocation(sections[sections.count() > 1 ? 1 : 0]->begin());
    }
    // Ids start at 1 and only rise, so the id of a removed monitor is not given out again.
    auto* storage = new DPLX_Storage_Manager(*this, nextStorageId_++);
    storageManagers_.append(storage);
    return storage;
}

// A pointer that is not in the list is left alone. The monitor leaves the list before release()
// and the delete, so storageManagerById cannot return one that is being taken down.
void DPLX_Process::removeStorageManager(DPLX_Storage_Manager* storage) {
    for (unsigned i = storageManagers_.count(); i-- > 0;) {
        if (storageManagers_[i] != storage) continue;
        storageManagers_.remove(i);
        storage->release();
        delete storage;
        return;
    }
}

DPLX_Storage_Manager* DPLX_Process::storageManagerById(unsigned id) const {
    for (unsigned i = storageManagers_.count(); i-- > 0;)
        if (storageManagers_[i]->id == id) return storageManagers_[i];
    return nullptr;
}

void DPLX_Process::markStorageDeleted() {
    for (unsigned i = storageManagers_.count(); i-- > 0;) storageManagers_[i]->markDeleted();
}
