// DPLX_Process: the debuggee process as the protocol sees it. The handler of
// the language services' process: threads, modules, children and stops go
// on to the per-process managers. Deletes itself when the process goes.
#ifndef ENGINE_SESSION_DPLX_PROCESS_H
#define ENGINE_SESSION_DPLX_PROCESS_H

#include "engine/language/usl_process.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_thread_manager.h"
#include "foundation/file_name.h"

class Byte_String;
class DPLX_Breakpoint_Manager;
class DPLX_Expression_Manager;
class DPLX_Session;
class DPLX_Storage_Manager;

class DPLX_Process final : public USL_Process_Handler {
public:
    // Registers with the process, which replays its threads and modules.
    DPLX_Process(DPLX_Session& session, USL_Process& process, bool attached);
    DPLX_Process(const DPLX_Process&) = delete;
    DPLX_Process& operator=(const DPLX_Process&) = delete;

    DPLX_Thread_Manager& threadManager() { return threadManager_; }
    DPLX_Part_Manager& partManager() { return partManager_; }
    // The breakpoint collection and the expression manager the process owns.
    DPLX_Breakpoint_Manager& breakpointManager() { return *breakpoints_; }
    DPLX_Expression_Manager& expressionManager() { return expressionManager_; }
    // Where the first module's default data section begins; null until known.
    const DSL_Absolute_Location* dataSectionLocation() const { return dataSection_; }
    void setDataSectionLocation(const DSL_Absolute_Location& location);
    USL_Process& languageProcess() const { return *process_; }
    DSL_Process& dslProcess() const { return process_->dsl_process(); }
    DPLX_Session& session() const { return *session_; }
    int attached() const { return attached_; }
    // Set once, when the process's own kicker library started the engine.
    int kickerFlag() const { return kickerFlag_; }
    void setKickerFlag() { kickerFlag_ = 1; }
    // The last child reported; the fork-follow request takes it.
    USL_Process* child() const { return child_; }
    void takeChild() { child_ = nullptr; }

    // Detaches the debuggee; an attached one is detached by terminate too.
    void detach();
    void terminate();
    int isPostMortem() const { return 0; }
    void programFileName(FileName& out) const;
    // A new buffer of length bytes at address; null when the read fails.
    Byte_String* readMemory(const Unsigned_Bits& address, unsigned length) const;
    // A fork followed into the child: a process object for it with this
    // one's exception handlings.
    DPLX_Process* makeChildProcess(USL_Process& child);

    void module_loaded(USL_Module& module, DSL_Loaded_Module& copy) override;
    void module_removed(USL_Module& module, const DSL_Loaded_Module& copy) override;
    void process_completed() override {}
    void child_created(USL_Process& child) override { child_ = &child; }
    void process_removed(DSL_Process_Event_Handler::Process_Remove_Reason reason) override;
    void process_stopped(const CUL_Message& message, DSL_Process_Event_Handler::Process_Stop_Reason reason) override;
    void thread_created(USL_Thread& thread) override;

    // The storage monitors, in creation order, with the next free id.
    DPLX_Storage_Manager* createStorageManager();
    // release(), out of the list, deleted.
    void removeStorageManager(DPLX_Storage_Manager* storage);
    DPLX_Storage_Manager* storageManagerById(unsigned id) const;
    // Every storage monitor freed (a followed fork).
    void markStorageDeleted();
    const List<DPLX_Storage_Manager*>& storageManagers() const { return storageManagers_; }

private:
    ~DPLX_Process();

    // Destroyed after the units, whose locals it numbers.
    DPLX_Expression_Manager expressionManager_;
    DPLX_Part_Manager partManager_;
    DPLX_Thread_Manager threadManager_;
    DPLX_Breakpoint_Manager* breakpoints_;  // owned
    DSL_Absolute_Location* dataSection_ = nullptr;
    USL_Process* child_ = nullptr;
    List<DPLX_Storage_Manager*> storageManagers_;  // owned
    unsigned nextStorageId_ = 1;
    int kickerFlag_ = 0;
    USL_Process* process_;
    DPLX_Session* session_;
    int attached_;
};

#endif
