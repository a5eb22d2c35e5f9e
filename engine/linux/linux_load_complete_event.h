// LINUX_LoadCompleteEvent: tells a load-event handler on the dispatcher
// thread that its process is loaded, then lets the first thread report its stop.
#ifndef ENGINE_LINUX_LINUX_LOAD_COMPLETE_EVENT_H
#define ENGINE_LINUX_LINUX_LOAD_COMPLETE_EVENT_H

#include "foundation/event.h"

class DSL_Load_Event_Handler;
class DSL_Process;

class LINUX_LoadCompleteEvent : public CUL_Event {
public:
    LINUX_LoadCompleteEvent(DSL_Load_Event_Handler& handler, DSL_Process* process)
        : handler_(handler), process_(process) {}
    ~LINUX_LoadCompleteEvent() override;
    void handle_it() override;

private:
    DSL_Load_Event_Handler& handler_;
    DSL_Process* process_;
};

#endif
