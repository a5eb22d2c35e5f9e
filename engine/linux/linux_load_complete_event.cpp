/*
 * Passes a finished load to the handler first and to the first thread second; with no threads the
 * stop report is skipped.
 */
#include "engine/linux/linux_load_complete_event.h"

#include "engine/debuggee/dsl_process.h"
#include "engine/linux/linux_thread.h"

void LINUX_LoadCompleteEvent::handle_it() {
    handler_.process_loaded(*process_);
    List<DSL_Thread*>& threads = process_->threads();
    if (threads.count() != 0) static_cast<LINUX_Thread*>(threads[0])->reportStop();
}

LINUX_LoadCompleteEvent::~LINUX_LoadCompleteEvent() = default;
