// Event dispatchers: any thread posts events, one dispatch thread runs them
// one at a time, most urgent level first, in posting order within a level.
// CUL_StandardDispatcher is the process-wide one.
#ifndef FOUNDATION_EVENT_DISPATCHER_H
#define FOUNDATION_EVENT_DISPATCHER_H

#include <atomic>

#include "foundation/critical_section.h"
#include "foundation/event.h"
#include "foundation/event_semaphore.h"
#include "foundation/list.h"
#include "foundation/std_thread.h"

// Level of a posted event: 0 (most urgent) to 4.
typedef unsigned Event_Priority_Level;

// Queued by destroy() to wake the dispatch thread; does nothing.
class CUL_EventDispatcherKill : public CUL_Event {
public:
    void handle_it() override;
};

// Thread base of the dispatchers.
class CUL_Thread : public StdThread {
public:
    CUL_Thread(unsigned stackSize, Termination* termination) : StdThread(stackSize, termination) {}
    ~CUL_Thread() override;
    void run() override = 0;
};

class CUL_EventDispatcher : public CUL_Thread {
public:
    static constexpr unsigned kLevels = 5;

    // The dispatch thread is a detached thread with at least that stack; it
    // is started by the first post (or destroy), once the object is whole.
    explicit CUL_EventDispatcher(unsigned stackSize);
    ~CUL_EventDispatcher() override;

    // The dispatch thread's body.
    void run() override;
    // Kills the dispatcher: queued events are deleted unrun, later posts are
    // deleted unrun, and the dispatch thread ends and deletes this object.
    // Call it once; the object may be gone as soon as no event runs.
    virtual void destroy();

    // Queues the event, which then belongs to the dispatcher. A killed
    // dispatcher deletes it at once, unrun, with its purged flag set.
    void post(CUL_Event& event, Event_Priority_Level level);
    // post at level 0.
    void _priority_enqueue(CUL_Event& event);

    // Deletes every queued event, unrun, with its purged flag set.
    void purge();
    // Deletes the queued events of one owner likewise; the others keep their order.
    void purge(void* owner);

    // Events queued, not counting the one running.
    unsigned num_events() const;
    bool onDispatchThread() const;

    // Makes the event lock (once); from then on the dispatch thread holds it
    // while an event runs.
    void setLockMode();
    // Take and give back the event lock, when there is one: while another
    // thread holds it, no event starts.
    void lockEvent();
    void unlockEvent();

protected:
    // Runs one event and deletes it; a derived dispatcher may wrap each event.
    virtual void _process_event(CUL_Event* event);

private:
    typedef List<CUL_Event*> EventList;

    // post() and _priority_enqueue(); a level above 4 is reported and taken as 4.
    void queue(CUL_Event& event, Event_Priority_Level level);
    // Waits for an event and takes it.
    CUL_Event* _waitpop();
    // These expect the queue lock to be held. The purges move the queued
    // events (all, or those of one owner) to `out`, to be deleted once the
    // lock is given back.
    CUL_Event* _pop();
    void _purge(EventList& out);
    void _purge(void* owner, EventList& out);
    // Sets the purged flag and deletes.
    static void discard(EventList& events);
    static void discard(CUL_Event* event);

    UNIX_Event_Semaphore semaphore_;
    mutable UNIX_Critical_Section queueLock_;
    std::atomic<CUL_Critical_Section*> eventLock_;
    unsigned count_;
    std::atomic<bool> killed_;
    EventList queues_[kLevels];
    // Index of each queue's first event; the items before it were taken.
    unsigned heads_[kLevels];
};

// The interface through which the system reaches the standard dispatcher.
class CUL_Dispatcher {
public:
    // Deletes every queued event.
    virtual void purge() = 0;
    // Posts at level 1.
    virtual void post(CUL_Event& event) = 0;
    virtual bool onDispatchThread() const = 0;

protected:
    ~CUL_Dispatcher() = default;
};

class CUL_StandardDispatcher : public CUL_EventDispatcher, public CUL_Dispatcher {
public:
    // The process-wide dispatcher (1 MiB thread stack), made on the first
    // call and never destroyed.
    __attribute__((visibility("default"))) static CUL_Dispatcher* instance();

    using CUL_EventDispatcher::post;
    using CUL_EventDispatcher::purge;
    void purge() override;
    void post(CUL_Event& event) override;
    bool onDispatchThread() const override;

private:
    CUL_StandardDispatcher();
    ~CUL_StandardDispatcher() override;
};

#endif
