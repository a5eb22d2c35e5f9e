/*
 * Keeps the list of stack frames of one thread, innermost first, and reports changes in it to the
 * command processor. A first build walks the thread and reports every frame as new; later rebuilds
 * walk again and merge the result, so that frames still on the stack keep their objects. Recursion
 * numbers are redone after each merge and before any report. The manager owns its frames, and
 * release reports the deletion before it frees them. The text and view queries read the current
 * list and start no walk.
 */
#include "engine/session/dplx_stack_manager.h"

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_stack_frame.h"
#include "engine/session/dplx_thread_manager.h"
#include "foundation/trace.h"

namespace {
const char kSource[] = "DPLX_Stack_Manager";
constexpr int kInvalidStackPointerMessage = 185;
constexpr int kNoStackMessage = 199;

EncodedString utf8(const char* text) { return EncodedString(text, EncodedString::kUTF8); }

EncodedString locationText(const DSL_Absolute_Location* location) {
    EncodedString text;
    if (location != nullptr) location->text(text);
    return text;
}

void deleteAll(List<DPLX_Stack_Frame*>& frames) {
    for (DPLX_Stack_Frame* f : frames) delete f;
    frames.removeAll();
}
}  // namespace

DPLX_Stack_Manager::DPLX_Stack_Manager(DPLX_Process& process, DPLX_DU& unit)
    : commandProcessor_(&process.session().commandProcessor()), unit_(&unit), process_(&process) {}

DPLX_Stack_Manager::~DPLX_Stack_Manager() { deleteFrames(); }

void DPLX_Stack_Manager::deleteFrames() { deleteAll(frames_); }

// Frame 0 is the innermost. The loop ends only on a nonzero result, so kEndOfStack is the normal
// return and not a failure. If the request for n = 3 fails, out has gained frames 0 to 2, which
// the caller now owns.
int DPLX_Stack_Manager::walk(List<DPLX_Stack_Frame*>& out) {
    DSL_Thread& thread = unit_->thread().dsl_thread();
    for (unsigned n = 0;; ++n) {
        DPLX_Stack_Frame* frame = new DPLX_Stack_Frame(this, static_cast<unsigned>(unit_->id()));
        const int result = static_cast<int>(thread.frame(frame->frame, n));
        if (result != 0) {
            delete frame;
            traceDPLX(kSource, __LINE__, "Walk ended after %d frames with %d", n, result);
            return result;
        }
        out.append(frame);
    }
}

// Only a real failure is stored. The end of the stack leaves an earlier code and message in place
// until clearReturnCode and takeMessage collect them.
void DPLX_Stack_Manager::failed(int result) {
    if (result == 0 || result == kEndOfStack) return;
    returnCode_ = kStackPointerBad;
    message_ = CUL_Message(result == kBadStackPointer ? kInvalidStackPointerMessage : kNoStackMessage);
}

void DPLX_Stack_Manager::build() {
    monitored_ = 1;
    deleteFrames();
    failed(walk(frames_));
    numberRecursions();
    report(static_cast<int>(frames_.count()), kEntryNew | kEntryChanged);
}

void DPLX_Stack_Manager::rebuild() {
    List<DPLX_Stack_Frame*> fresh(256);
    const int result = walk(fresh);
    // A broken or empty walk cannot be matched from the outermost frame, so the old list is
    // dropped and whatever the walk did deliver takes its place. The report then carries a count
    // of 0.
    if (result != kEndOfStack || fresh.count() == 0) {
        failed(result);
        deleteFrames();
        frames_.appendItems(fresh);
        numberRecursions();
        report(0, kEntryChanged);
        return;
    }
    const int changed = compare(fresh);
    // The innermost frame may be a new object even when nothing changed.
    numberRecursions();
    if (changed != 0) report(changed, kEntryChanged);
}

// Matches both walks from the outermost frame inwards and returns how many frames, counted from
// the innermost, have changed. If f, called by main, calls g, fresh is g, f, main and kept is f,
// main: main and f match, which leaves i = 0 and j = -1. Both lists must be this manager's to
// free, and fresh must not be empty.
int DPLX_Stack_Manager::compare(List<DPLX_Stack_Frame*>& fresh) {
    List<DPLX_Stack_Frame*>& kept = frames_;
    int i = static_cast<int>(fresh.count()) - 1;
    int j = static_cast<int>(kept.count()) - 1;
    while (i >= 0 && j >= 0) {
        DPLX_Stack_Frame& newer = *fresh[static_cast<unsigned>(i)];
        DPLX_Stack_Frame& older = *kept[static_cast<unsigned>(j)];
        if (!newer.sameFrame(older)) {
            // Innermost in one walk, a caller in the other: the walk gives
            // the two roles different return addresses and sizes.
            if ((i == 0) == (j == 0) || !newer.sameFrameOtherRole(older)) break;
            older.takeRecord(newer);
        }
        --i;
        --j;
    }
    if (i < 0 && j < 0) {
        // Same depth, every frame the same: only the innermost one moved.
        const int changed = fresh[0]->sameFunction(*kept[0]) ? 0 : 1;
        delete kept[0];
        kept[0] = fresh[0];
        for (unsigned k = 1; k < fresh.count(); ++k) delete fresh[k];
        fresh.removeAll();
        return changed;
    }
    // With the option off, the innermost matched frame is counted as changed too. In the example
    // of f calling g, i becomes 1 and j 0: the new objects for g and f are used, only main is
    // kept, and the result is 2 where it would be 1 with the option on.
    const bool countCaller = (DPLX_Engine::instance()->options() & DPLX_Engine::kStackOption) == 0;
    if (countCaller && i >= 0 && i + 1 < static_cast<int>(fresh.count()) && j + 1 < static_cast<int>(kept.count())) {
        ++i;
        ++j;
    }
    // Each frame must end up either in result or deleted, exactly once. The new frames up to i go
    // in, the old ones up to j are freed, and the old callers beyond j follow.
    List<DPLX_Stack_Frame*> result(256);
    for (int k = 0; k <= i; ++k) result.append(fresh[static_cast<unsigned>(k)]);
    for (int k = 0; k <= j; ++k) delete kept[static_cast<unsigned>(k)];
    for (unsigned k = static_cast<unsigned>(j + 1); k < kept.count(); ++k) result.append(kept[k]);
    unsigned leftover = static_cast<unsigned>(i + 1);
    if (i < 0 && result.count() != 0) {
        // After a return the caller's kept frame still has its call as code
        // location: the new innermost frame, which stopped, takes its place.
        delete result[0];
        result[0] = fresh[0];
        // fresh[0] now belongs to result, so the clean-up below has to start at 1.
        leftover = 1;
    }
    for (unsigned k = leftover; k < fresh.count(); ++k) delete fresh[k];
    fresh.removeAll();
    kept.removeAll();
    kept.appendItems(result);
    // After a pure return no new frame was added, yet the innermost one was replaced, so the count
    // is 1 and not 0.
    return i < 0 ? 1 : i + 1;
}

// Goes from the outermost frame inwards and numbers the inner frames that share its scope. For f,
// f, f, main from the innermost, the numbers are 2, 1, 0, 0. A frame with a number was already
// covered by an outer call and is skipped; frames without a scope stay at 0.
void DPLX_Stack_Manager::numberRecursions() {
    for (DPLX_Stack_Frame* f : frames_) f->recursion = 0;
    for (unsigned outer = frames_.count(); outer-- > 0;) {
        DPLX_Stack_Frame& start = *frames_[outer];
        if (start.recursion != 0) continue;
        const LCC_Scope* scope = start.scope();
        if (scope == nullptr) continue;
        int number = 1;
        for (unsigned inner = outer; inner-- > 0;)
            if (frames_[inner]->scope() == scope) frames_[inner]->recursion = number++;
    }
}

void DPLX_Stack_Manager::report(int framesChanged, int status) {
    // Has each frame look up its part now, so that the part is cached where one is found before
    // the change is queued.
    for (DPLX_Stack_Frame* f : frames_) f->part();
    reported_ = status != kEntryDelete ? 1 : 0;
    commandProcessor_->addStackChange(this, framesChanged, status);
}

void DPLX_Stack_Manager::release() {
    // A stack rebuilt through the enablement alone was reported too: the
    // packet must not keep this manager once it goes.
    if (monitored_ == 0 && reported_ == 0) return;
    returnCode_ = 0;
    monitored_ = 0;
    // Has to come before deleteFrames, since report still goes through the frames.
    report(0, kEntryDelete);
    deleteFrames();
}

DPLX_Part* DPLX_Stack_Manager::framePart(unsigned index) {
    return index < frames_.count() ? frames_[index]->part() : nullptr;
}

const DSL_Absolute_Location* DPLX_Stack_Manager::frameLocation(unsigned index) const {
    return index < frames_.count() ? frames_[index]->frame.code_location() : nullptr;
}

// Entries count from the outermost frame, starting at 1, whereas the list starts at the innermost.
// With five frames, entry 5 is index 0 and entry 1 is index 4. The return value is 0 for an entry
// out of range and 1 when out was filled.
int DPLX_Stack_Manager::buildFrameView(Std_View& out, unsigned entry) {
    const unsigned count = frames_.count();
    if (entry == 0 || entry > count) return 0;
    const DSL_Absolute_Location* location = frames_[count - entry]->frame.code_location();
    if (location == nullptr) {
        out = Std_View();
        out.zero = static_cast<unsigned>(unit_->id());
        return 1;
    }
    out = process_->threadManager().locationViews(*location, *unit_);
    return 1;
}

// The index counts from the innermost frame, but column 0 shows the number buildFrameView expects:
// with five frames, index 0 reads 5.
void DPLX_Stack_Manager::frameColumnText(EncodedString& out, unsigned index, unsigned column) {
    const unsigned count = frames_.count();
    // Comes before the index check, so such a column reads 0 even for a frame that is gone.
    if (column > 10) {
        out = utf8("0");
        return;
    }
    // A report keeps its frame count while the frames may have gone since.
    if (index >= count) {
        out = EncodedString();
        return;
    }
    DPLX_Stack_Frame& f = *frames_[index];
    switch (column) {
    case 0:
        out = EncodedString::number(count - index);
        break;
    case 1:
        out = f.displayName();
        break;
    case 2: {
        FileName base;
        f.baseName(base);
        out = base.text();
        if (out.length() == 0) out = utf8("CREATED");
        break;
    }
    case 3:
        // The innermost frame has no return address and shows two blanks.
        out = index == 0 ? utf8("  ") : locationText(f.frame.return_location());
        break;
    case 4:
        out = EncodedString::number(f.recursion);
        break;
    case 5:
        out = locationText(f.frame.frame_base());
        break;
    case 6:
        out = locationText(f.frame.stack_location());
        break;
    case 7:
        out = EncodedString::number(static_cast<unsigned>(f.frame.frame_size()));
        break;
    default:
        // Rows 8 and 10 carry nothing; the thread offers no remaining-stack
        // size, so row 9 reads 0 as well.
        out = utf8("0");
        break;
    }
}

// Hands the message over once; a second call gets an empty one. The return code is cleared
// separately by clearReturnCode.
void DPLX_Stack_Manager::takeMessage(CUL_Message& out) {
    out = message_;
    message_ = CUL_Message();
}

int DPLX_Stack_Manager::clearReturnCode() {
    const int code = returnCode_;
    returnCode_ = 0;
    return code;
}
