// IRDR_Event_Dispatcher: the symbol reader's background thread, which reads
// modules ahead and is held back while a host answers a request; and the
// events it runs.
#ifndef SYMBOLS_IRDR_EVENT_DISPATCHER_H
#define SYMBOLS_IRDR_EVENT_DISPATCHER_H

#include <atomic>

#include "foundation/critical_section.h"
#include "foundation/event.h"
#include "foundation/event_dispatcher.h"
#include "foundation/event_semaphore.h"
#include "symbols/rdr_event_dispatcher.h"

class RDR_Module;
class RDR_Compiled_Unit;
class RDR_Executable_Module_Reader;

class IRDR_Event_Dispatcher : public CUL_EventDispatcher, public RDR_Event_Dispatcher {
public:
    // The process's dispatcher, made on first use (from any thread).
    static IRDR_Event_Dispatcher* instance();

    // Stops the dispatcher and forgets it: queued events are deleted unrun,
    // the thread ends and deletes this object; a later instance() makes a
    // new one.
    void destroy() override;

    void block_increment() override;
    void block_decrement() override;

    // Deletes every queued event of module and returns when that is done;
    // an event of it that is running has finished by then.
    void purge_module_events(RDR_Module* module);

    void _set_blockable(int on);
    void _block();
    void _unblock();

    // For tests and diagnostics.
    int blockCount() const;
    bool isBlocked() const { return blocked_.load() != 0; }

protected:
    IRDR_Event_Dispatcher();
    ~IRDR_Event_Dispatcher() override;

    // Waits at the gate, then runs the event and yields.
    void _process_event(CUL_Event* event) override;

private:
    int blockCount_;
    std::atomic<int> blockable_;
    std::atomic<int> blocked_;
    std::atomic<int> stopping_;  // set by destroy(): events are discarded
    UNIX_Event_Semaphore gate_;
    UNIX_Critical_Section lock_;
};

// Reads a new module ahead: its compiled units, then one event per unit.
class IRDR_Build_Module_Info_Event : public CUL_Event {
public:
    explicit IRDR_Build_Module_Info_Event(RDR_Module* module) : CUL_Event(module), module_(module) {}
    void handle_it() override;

private:
    RDR_Module* module_;
};

// Builds the link symbols of one unit; the poster sets the module as tag.
class IRDR_Build_Link_Symbols_Event : public CUL_Event {
public:
    IRDR_Build_Link_Symbols_Event(const RDR_Compiled_Unit* unit, const RDR_Executable_Module_Reader* reader)
        : unit_(unit), reader_(reader) {}
    void handle_it() override;

private:
    const RDR_Compiled_Unit* unit_;
    const RDR_Executable_Module_Reader* reader_;
};

// Builds the full symbol information of one unit; the poster sets the
// module as tag.
class IRDR_Build_Symbol_Info_Event : public CUL_Event {
public:
    explicit IRDR_Build_Symbol_Info_Event(const RDR_Compiled_Unit* unit) : unit_(unit) {}
    void handle_it() override;

private:
    const RDR_Compiled_Unit* unit_;
};

// Purges the queued events of one module and, when the purge had to open
// the gate, makes the dispatcher blockable again; its destructor posts
// `done`, run or discarded.
class IRDR_Event_Purge_Module_Events : public CUL_Event {
public:
    IRDR_Event_Purge_Module_Events(IRDR_Event_Dispatcher* dispatcher, RDR_Module* module,
                                   CUL_Event_Semaphore* done, int restoreBlockable)
        : dispatcher_(dispatcher), module_(module), done_(done), restoreBlockable_(restoreBlockable) {}
    ~IRDR_Event_Purge_Module_Events() override;
    void handle_it() override;

private:
    IRDR_Event_Dispatcher* dispatcher_;
    RDR_Module* module_;
    CUL_Event_Semaphore* done_;
    int restoreBlockable_;
};

#endif
