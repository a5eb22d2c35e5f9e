/*
 * Keeps the watchpoints of one address space from creation to deletion. add asks the platform's
 * virtual methods for permission and for the object, and remove tells the handlers before it takes
 * the watchpoint out and deletes it. watchpoint_hit tests the conditions in testList_, which add
 * and remove keep in step with all_.
 */
#include "engine/debuggee/watchpoint_manager.h"

#include "engine/debuggee/dsl_location.h"
#include "foundation/condition.h"

Watchpoint::Watchpoint(const DSL_Absolute_Location& location, int length, int kind, CUL_Condition* condition)
    : condition_(condition), location_(location.clone()), length_(length), kind_(kind) {}

Watchpoint::~Watchpoint() { delete location_; }

void Watchpoint::tell_removed() {
    handlers_.tell([this](Watchpoint_Handler& handler) { handler.watchpoint_removed(*this); });
}

Watchpoint_Manager::~Watchpoint_Manager() {
    for (unsigned i = all_.count(); i-- > 0;) delete all_[i];
}

Watchpoint* Watchpoint_Manager::add(CUL_Status::Code& status, CUL_Message& message,
                                    const DSL_Absolute_Location& location, unsigned int length, int kind,
                                    CUL_Condition* condition) {
    if (!can_watch()) {
        status = kCannotWatch;
        return nullptr;
    }
    if (!range_acceptable(location, length, kind)) {
        status = kRangeRefused;
        return nullptr;
    }
    Watchpoint* made = make_watchpoint(status, message, location, length, kind, condition);
    if (made == nullptr) return nullptr;
    // A watchpoint made with a failing status is in no list yet and has no other owner here, so it
    // is deleted at once.
    if (status != CUL_Status::kSuccess) {
        delete made;
        return nullptr;
    }
    all_.append(made);
    testList_.append(made);
    return made;
}

void Watchpoint_Manager::remove(Watchpoint* watchpoint) {
    // findItem answers a position counted from 1, and 0 for a watchpoint that is not listed, which
    // is ignored.
    const unsigned at = all_.findItem(watchpoint);
    if (at == 0) return;
    watchpoint->tell_removed();
    take_out(*watchpoint);
    // Looked up again because the handlers just told may have changed the list, which would make
    // the first position stale.
    const unsigned again = all_.findItem(watchpoint);
    if (again != 0) all_.remove(again - 1);
    const unsigned tested = testList_.findItem(watchpoint);
    if (tested != 0) testList_.remove(tested - 1);
    delete watchpoint;
}

void Watchpoint_Manager::remove_all() {
    while (all_.count() > 0) remove(all_[all_.count() - 1]);
}

bool Watchpoint_Manager::watchpoint_hit(DSL_Thread& thread, int) {
    note_stop();
    bool hit = false;
    // The loop goes on after a match, so each listed condition is evaluated at every stop.
    for (unsigned i = testList_.count(); i-- > 0;) {
        CUL_Condition* condition = testList_[i]->condition();
        if (condition == nullptr || condition->is_true(thread)) hit = true;
    }
    return hit;
}
