/*
 * Hands posted events to one background thread. A post appends to one of five per-level lists
 * under queueLock_ and signals the semaphore; run() takes events out through _waitpop() and
 * _pop(), runs them under the optional event lock and deletes them. The lists, heads_ and count_
 * change together under queueLock_. destroy() raises killed_ and queues a last event, so that a
 * waiting thread wakes, sees the flag and ends. Events removed unrun are deleted after the queue
 * lock is given back.
 */
#include "foundation/event_dispatcher.h"

#include "foundation/assertion.h"

namespace {

const unsigned kStandardStackSize = 1048576;

}  // namespace

void CUL_EventDispatcherKill::handle_it() {}

CUL_Thread::~CUL_Thread() = default;

CUL_EventDispatcher::CUL_EventDispatcher(unsigned stackSize)
    : CUL_Thread(stackSize, nullptr), eventLock_(nullptr), count_(0), killed_(false), heads_() {}

CUL_EventDispatcher::~CUL_EventDispatcher() {
    delete eventLock_.load();
}

void CUL_EventDispatcher::queue(CUL_Event& event, Event_Priority_Level level) {
    if (level >= kLevels) {
        CUL_assert(__FILE__, __LINE__, "level < 5");
        level = kLevels - 1;
    }
    CUL_Event* dropped = nullptr;
    {
        CUL_Section_Hold guard(queueLock_);
        // A relaxed read is enough: destroy() sets the flag under this same lock, so a post lands
        // either before its purge or here.
        if (killed_.load(std::memory_order_relaxed)) {
            dropped = &event;
        } else {
            // The dispatch thread starts here rather than in the constructor,
            // so that it never sees a half-made derived object. A failed start
            // throws before the event is queued: it stays the caller's.
            start_thread();
            queues_[level].append(&event);
            ++count_;
            semaphore_.post();
        }
    }
    if (dropped != nullptr) discard(dropped);
}

void CUL_EventDispatcher::post(CUL_Event& event, Event_Priority_Level level) { queue(event, level); }

void CUL_EventDispatcher::_priority_enqueue(CUL_Event& event) { queue(event, 0); }

void CUL_EventDispatcher::purge() {
    EventList dropped;
    {
        CUL_Section_Hold guard(queueLock_);
        _purge(dropped);
    }
    discard(dropped);
}

void CUL_EventDispatcher::purge(void* owner) {
    EventList dropped;
    {
        CUL_Section_Hold guard(queueLock_);
        _purge(owner, dropped);
    }
    discard(dropped);
}

unsigned CUL_EventDispatcher::num_events() const {
    CUL_Section_Hold guard(queueLock_);
    return count_;
}

bool CUL_EventDispatcher::onDispatchThread() const {
    const pthread_t handle = threadHandle();
    return handle != 0 && pthread_equal(handle, pthread_self());
}

void CUL_EventDispatcher::setLockMode() {
    CUL_Section_Hold guard(queueLock_);
    // Testing under the lock keeps two callers from making two locks. The release store pairs with
    // the acquire loads of readers that do not hold the queue lock.
    if (eventLock_.load(std::memory_order_relaxed) == nullptr)
        eventLock_.store(new UNIX_Critical_Section, std::memory_order_release);
}

// Looks the lock up afresh, as unlockEvent() does, so setLockMode() belongs before such a pair,
// not between its halves.
void CUL_EventDispatcher::lockEvent() {
    CUL_Critical_Section* lock = eventLock_.load(std::memory_order_acquire);
    if (lock != nullptr) lock->request();
}

void CUL_EventDispatcher::unlockEvent() {
    CUL_Critical_Section* lock = eventLock_.load(std::memory_order_acquire);
    if (lock != nullptr) lock->release();
}

void CUL_EventDispatcher::run() {
    CUL_Event* event = _waitpop();
    while (!killed_.load(std::memory_order_acquire)) {
        // Read once per event, so that the release matches the request even if setLockMode() makes
        // the lock while the event runs.
        CUL_Critical_Section* lock = eventLock_.load(std::memory_order_acquire);
        if (lock != nullptr) lock->request();
        _process_event(event);
        if (lock != nullptr) lock->release();
        event = _waitpop();
    }
    // The event taken last (normally the kill event) is not run.
    EventList dropped;
    {
        // If an ordinary event was taken just as destroy() ran, the kill event is still queued;
        // this purge collects it.
        CUL_Section_Hold guard(queueLock_);
        _purge(dropped);
    }
    discard(event);
    discard(dropped);
}

void CUL_EventDispatcher::destroy() {
    EventList dropped;
    {
        CUL_Section_Hold guard(queueLock_);
        // Flag, purge and kill event share one hold of the lock, so no post can slip in behind the
        // purge. Purging later would take the kill event too.
        killed_.store(true, std::memory_order_release);
        _purge(dropped);
        start_thread();
        queues_[0].append(new CUL_EventDispatcherKill);
        ++count_;
        semaphore_.post();
    }
    // The dispatch thread may already have deleted this object, so only a local list and a static
    // function are used here.
    discard(dropped);
}

void CUL_EventDispatcher::_process_event(CUL_Event* event) {
    if (event == nullptr) return;
    event->handle_it();
    delete event;
}

CUL_Event* CUL_EventDispatcher::_pop() {
    for (unsigned level = 0; level < kLevels; ++level) {
        EventList& q = queues_[level];
        unsigned& head = heads_[level];
        if (head == q.count()) continue;
        CUL_Event* event = q[head++];
        --count_;
        if (head == q.count()) {
            q.removeAll();
            head = 0;
        } else if (head >= 32 && head * 2 >= q.count()) {
            // Taken items are dropped in bulk, so that a pop costs no move of
            // the whole queue.
            const unsigned rest = q.count() - head;
            // With 64 events queued and no more posted, the 32nd pop makes head 32: the other 32
            // move to the front and head returns to 0. At most head items move, so the cost per
            // pop stays constant on average.
            for (unsigned i = 0; i < rest; ++i) q[i] = q[head + i];
            while (q.count() > rest) q.remove(q.count() - 1);
            head = 0;
        }
        return event;
    }
    return nullptr;
}

// The semaphore stays posted while events remain, so the next wait returns at once. After a purge
// it may be posted with nothing queued: _pop() then gives null, the reset clears it and the loop
// waits again.
CUL_Event* CUL_EventDispatcher::_waitpop() {
    for (;;) {
        semaphore_.wait();
        CUL_Section_Hold guard(queueLock_);
        CUL_Event* event = _pop();
        // Posts and this reset both happen under the queue lock: none is lost.
        if (count_ == 0) semaphore_.reset();
        if (event != nullptr) return event;
    }
}

void CUL_EventDispatcher::_purge(EventList& out) {
    for (unsigned level = 0; level < kLevels; ++level) {
        EventList& q = queues_[level];
        for (unsigned i = heads_[level]; i < q.count(); ++i) out.append(q[i]);
        q.removeAll();
        heads_[level] = 0;
    }
    count_ = 0;
}

void CUL_EventDispatcher::_purge(void* owner, EventList& out) {
    for (unsigned level = 0; level < kLevels; ++level) {
        EventList& q = queues_[level];
        // Entries before the head were taken and may point to deleted events, so the scan must not
        // touch them.
        unsigned i = heads_[level];
        while (i < q.count()) {
            if (q[i]->owner() == owner) {
                out.append(q[i]);
                q.remove(i);
                --count_;
            } else {
                ++i;
            }
        }
    }
}

void CUL_EventDispatcher::discard(CUL_Event* event) {
    if (event == nullptr) return;
    event->setPurged();
    delete event;
}

void CUL_EventDispatcher::discard(EventList& events) {
    for (unsigned i = 0; i < events.count(); ++i) discard(events[i]);
}

CUL_StandardDispatcher::CUL_StandardDispatcher() : CUL_EventDispatcher(kStandardStackSize) {}

CUL_StandardDispatcher::~CUL_StandardDispatcher() = default;

CUL_Dispatcher* CUL_StandardDispatcher::instance() {
    static CUL_StandardDispatcher* const dispatcher = new CUL_StandardDispatcher;
    return dispatcher;
}

// The qualified name matters: a plain purge() would call this override again without end.
void CUL_StandardDispatcher::purge() { CUL_EventDispatcher::purge(); }

void CUL_StandardDispatcher::post(CUL_Event& event) { CUL_EventDispatcher::post(event, 1); }

bool CUL_StandardDispatcher::onDispatchThread() const { return CUL_EventDispatcher::onDispatchThread(); }
