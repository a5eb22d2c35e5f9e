/*
 * Keeps a list of the C++ run time's catch entries in the loaded modules and puts conditional
 * traps on them while armed. Module events from the process fill and shrink the list; arm and
 * disarm plant and remove the traps. A hit reaches is_true, which compares the catching frame with
 * the stack pointer recorded by arm and, when it fits, has the thread plant its return traps.
 */
#include "engine/linux/linux_catch_tracker.h"

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/loaded_module.h"
#include "engine/debuggee/stack_frame.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_thread.h"
#include "foundation/encoded_string.h"

namespace {

// The C++ run time's catch entries, shared by every tracker.
constexpr unsigned kCatchEntries = 2;

const EncodedString* catchEntryNames() {
    static const EncodedString names[kCatchEntries] = {EncodedString("__start_cp_handler", EncodedString::kUTF8),
                                                       EncodedString("__cxa_begin_catch", EncodedString::kUTF8)};
    return names;
}

}  // namespace

LINUX_CatchTracker::LINUX_CatchTracker(LINUX_Thread& thread) : thread_(thread), process_(thread.owner()) {
    // The process replays its modules to a new handler: that lists them.
    process_.add_process_event_handler(*this);
}

LINUX_CatchTracker::~LINUX_CatchTracker() {
    // Unregistered first, so that no module event can add a point while the traps are being
    // removed.
    process_.remove_process_event_handler(*this);
    disarm();
}

void LINUX_CatchTracker::plant(Catch_Point& point) {
    // The trap is kept in the point, since disarm needs it for the removal.
    point.trap = thread_.owner().trap_manager().add_trap(point.address, &condition_);
}

void LINUX_CatchTracker::module_added(DSL_Loaded_Module& module) {
    // Function lookup needs a Loaded_Module; modules of another kind are ignored.
    auto* common = dynamic_cast<Loaded_Module*>(&module);
    if (common == nullptr) return;
    for (unsigned i = 0; i < points_.count(); ++i)
        if (points_[i].module == &module) return;
    const EncodedString* names = catchEntryNames();
    for (unsigned n = kCatchEntries; n-- > 0;) {
        List<DSL_Absolute_Location*> locations;
        common->find_function_locations(names[n], locations);
        if (locations.count() != 0) {
            // One location per name is enough, so a module gets at most two points.
            points_.append(Catch_Point{locations[0]->address(), nullptr, &module});
            // A module loaded during a run gets its trap at once; otherwise the next arm plants
            // it.
            if (armed_) plant(points_[points_.count() - 1]);
        }
        for (unsigned i = locations.count(); i-- > 0;) delete locations[i];
    }
}

void LINUX_CatchTracker::module_removed(const DSL_Loaded_Module& module) {
    // The trap manager removes the module's traps itself.
    for (unsigned i = points_.count(); i-- > 0;)
        if (points_[i].module == &module) points_.remove(i);
}

void LINUX_CatchTracker::arm() {
    // Points that have a trap are skipped, so arming again just moves the recorded stack pointer.
    for (unsigned i = points_.count(); i-- > 0;)
        if (points_[i].trap == nullptr) plant(points_[i]);
    armedStack_ = thread_.stack_pointer();
    armed_ = 1;
}

void LINUX_CatchTracker::disarm() {
    for (unsigned i = points_.count(); i-- > 0;) {
        if (points_[i].trap == nullptr) continue;
        thread_.owner().trap_manager().remove_trap(points_[i].trap);
        // Null marks the point as unplanted, which lets the next arm plant it again.
        points_[i].trap = nullptr;
    }
    armed_ = 0;
}

bool LINUX_CatchTracker::is_true(DSL_Thread& thread) {
    if (&thread != &thread_) return false;
    Stack_Frame caller;
    // Frame 1 is the caller of the catch entry. The stack grows downward: armed at 0x7000, a
    // caller at 0x7040 is the armed frame or one further out and gets return traps, while one at
    // 0x6f00 belongs to a deeper call and is passed over.
    if (thread_.frame(caller, 1) == 0 && caller.stack_location() != nullptr &&
        armedStack_ <= caller.stack_location()->address())
        thread_.plant_return_traps(1);
    return false;
}
