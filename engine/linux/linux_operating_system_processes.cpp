// The operating system's calls into its Linux processes.
#include "engine/linux/linux_debug_api.h"
#include "engine/linux/linux_load_complete_event.h"
#include "engine/linux/linux_operating_system.h"
#include "engine/linux/linux_process.h"
#include "foundation/event_dispatcher.h"

// A null thread in the record is allowed: the process then looks the thread up by pid itself.
void LINUX_OperatingSystem::route(const PidRecord& record, int status, int pid) {
    record.process->handleDebugEvent(status, pid, record.thread);
}

void LINUX_OperatingSystem::addProcessOf(LINUX_Process* process) { add_process(process); }

// The handler is told through the dispatcher, not from inside the caller, so handleDebugEvent and
// completeAttach can finish with the process first.
void LINUX_OperatingSystem::postLoadComplete(DSL_Load_Event_Handler* handler, LINUX_Process* process) {
    CUL_StandardDispatcher::instance()->post(*new LINUX_LoadCompleteEvent(*handler, process));
}

void LINUX_OperatingSystem::makeAttachedProcess(int pid, int parentPid, const CUL_File_Name& program, int flag,
                                                DSL_Load_Event_Handler& handler) {
    // The process registers itself, and so enters the process list.
    new LINUX_ProcessPPC(pid, parentPid, program, flag, LINUX_DebugApi::instance(), handler);
}

void LINUX_OperatingSystem::makeLoadedProcess(int pid, int parentPid, int starterPid, const CUL_File_Name& program,
                                              int flag, DSL_Load_Event_Handler& handler) {
    // The starter's pid goes along because the process kills the starter at its own end, unless
    // another process shares it. The attached form above takes no such pid and stands for -1.
    new LINUX_ProcessPPC(pid, parentPid, starterPid, program, flag, LINUX_DebugApi::instance(), handler);
}
