/*
 * Reads a thread's frames on demand and keeps them until the thread or process reports a change.
 * for_thread() finds or makes the cache, count() and entry() have fill() read as deep as they
 * need, and position_of() finds a context's frame by its two addresses. The listeners clear the
 * entries or delete the whole cache, so an entry pointer must not be kept across such an event.
 */
#include "engine/language/lcci_call_stack.h"

#include <memory>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/stack_frame.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/usl_module.h"
#include "foundation/relocatable_location.h"

namespace {

// Every cache, found by its thread.
List<LCCI_Call_Stack*>& caches() {
    static List<LCCI_Call_Stack*> list;
    return list;
}

constexpr int kTopFrame = 1;
constexpr int kAllFrames = 2;

// Far beyond what the stack walk builds; a stack that never ends stops here.
constexpr unsigned kMostFrames = 4096;

// A missing location becomes 0, so two frames that both lack one compare equal in that address.
Unsigned_Bits addressOf(const DSL_Absolute_Location* location) {
    return location != nullptr ? location->address() : Unsigned_Bits(0);
}

}  // namespace

LCCI_Call_Stack_Entry::~LCCI_Call_Stack_Entry() { delete context_; }

LCCI_Call_Stack::LCCI_Call_Stack(USL_Thread& thread)
    : depthRead_(0),
      thread_(&thread),
      process_(&thread.process()),
      threadListener_(*this),
      processListener_(*this),
      registerListener_(*this),
      noticeListener_(*this) {
    caches().append(this);
    thread.add_listener(threadListener_);
    process_->add_handler(processListener_);
    thread.add_register_listener(registerListener_);
    process_->add_notice_listener(noticeListener_);
}

LCCI_Call_Stack::~LCCI_Call_Stack() {
    List<LCCI_Call_Stack*>& list = caches();
    for (unsigned i = list.count(); i-- > 0;)
        if (list[i] == this) {
            list.remove(i);
            break;
        }
    clear();
    thread_->remove_listener(threadListener_);
    process_->remove_handler(processListener_);
    thread_->remove_register_listener(registerListener_);
    process_->remove_notice_listener(noticeListener_);
}

LCCI_Call_Stack& LCCI_Call_Stack::for_thread(USL_Thread& thread) {
    List<LCCI_Call_Stack*>& list = caches();
    for (unsigned i = list.count(); i-- > 0;)
        if (list[i]->thread_ == &thread) return *list[i];
    // The constructor puts the object in caches(), which is how discard() and later calls find it
    // again.
    return *new LCCI_Call_Stack(thread);
}

void LCCI_Call_Stack::discard(USL_Thread* thread) {
    List<LCCI_Call_Stack*>& list = caches();
    for (unsigned i = list.count(); i-- > 0;)
        if (list[i]->thread_ == thread) {
            delete list[i];
            // The destructor has just taken the item out of this same list, so the loop must not
            // go on.
            return;
        }
}

void LCCI_Call_Stack::clear() {
    for (LCCI_Call_Stack_Entry* e : entries_) delete e;
    entries_.removeAll();
    depthRead_ = 0;
}

void LCCI_Call_Stack::fill(int depth) {
    if (depth <= depthRead_) return;
    // Set before reading, so a walk that fails early is not tried again until clear() puts it back
    // to 0. After a read of depth 1, a request for depth 2 goes on at frame 1.
    depthRead_ = depth;
    DSL_Thread& thread = thread_->dsl_thread();
    // Frames already read are not read again.
    for (unsigned k = entries_.count(); k < kMostFrames; ++k) {
        Stack_Frame frame;
        if (LCC_Eval_Context_Info::fetch_frame(thread, k, frame) != 0) break;
        LCC_Eval_Context_Info* context = contextAt(frame);
        entries_.append(new LCCI_Call_Stack_Entry(context, addressOf(frame.frame_base()),
                                                  addressOf(frame.stack_location())));
        if (depth == kTopFrame) break;
    }
}

// The entry's context holds the entry's own frame, so that asking with it
// finds this entry.
LCC_Eval_Context_Info* LCCI_Call_Stack::contextAt(const Stack_Frame& frame) {
    // Each failed step gives null, and fill() still appends an entry with the two addresses, so
    // frame numbers stay in step with the stack.
    if (frame.code_location() == nullptr) return nullptr;
    std::unique_ptr<CUL_Relocatable_Location> location(frame.code_location()->relocatable_location());
    if (location == nullptr) return nullptr;
    USL_Module* module = process_->find_module_named(location->module());
    if (module == nullptr) return nullptr;
    USL_Compiled_Unit* unit = module->compiled_unit_at(*location);
    if (unit == nullptr) return nullptr;
    LCC_Scope* scope = LCC_Scope::find_innermost(*module, *unit, *location);
    if (scope == nullptr) return nullptr;
    return new LCC_Eval_Context_Info(scope, unit, *thread_, frame);
}

int LCCI_Call_Stack::position_of(LCC_Eval_Context_Info& context) const {
    const Stack_Frame& frame = context.frame();
    const Unsigned_Bits first = addressOf(frame.frame_base());
    const Unsigned_Bits second = addressOf(frame.stack_location());
    // The search runs from the outermost frame inwards; if two entries share both addresses, the
    // outer one is found.
    for (unsigned i = entries_.count(); i-- > 0;)
        if (entries_[i]->first_address() == first && entries_[i]->second_address() == second)
            return static_cast<int>(i);
    return -1;
}

unsigned int LCCI_Call_Stack::count(LCC_Eval_Context_Info* context) {
    fill(kAllFrames);
    // The frame at position 2 gives 3, and a frame not found gives -1 + 1 = 0.
    if (entries_.count() != 0 && context != nullptr && context->has_frame() != 0)
        return static_cast<unsigned>(position_of(*context) + 1);
    return entries_.count();
}

LCCI_Call_Stack_Entry* LCCI_Call_Stack::entry(unsigned int number, LCC_Eval_Context_Info* context) {
    if (context != nullptr && context->has_frame() != 0) {
        fill(kAllFrames);
        const int own = position_of(*context);
        if (own < 0) return nullptr;
        // Added in 64 bits, so a huge number cannot wrap round to a valid position.
        const unsigned long long at = static_cast<unsigned long long>(own) + number;
        return at < entries_.count() ? entries_[static_cast<unsigned>(at)] : nullptr;
    }
    // Asking for frame 0 alone avoids walking the whole stack.
    fill(number == 0 ? kTopFrame : kAllFrames);
    return number < entries_.count() ? entries_[number] : nullptr;
}
