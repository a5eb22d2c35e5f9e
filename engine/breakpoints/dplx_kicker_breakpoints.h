// DPLX_KickerBreakpoints: the engine's side of the kicker library: finds its
// anchors and shared words when the library loads, puts engine-made
// breakpoints with their special actions on the anchors, and tells the
// library that the debugger is attached. One per breakpoint collection.
#ifndef ENGINE_BREAKPOINTS_DPLX_KICKER_BREAKPOINTS_H
#define ENGINE_BREAKPOINTS_DPLX_KICKER_BREAKPOINTS_H

#include "engine/breakpoints/dplx_entry_breakpoint.h"
#include "foundation/condition.h"
#include "foundation/reference_counted.h"

class DPLX_Breakpoint_Manager;
class DPLX_Entry;
class DPLX_Module;
class DPLX_Part;
class DPLX_Thread_Manager;
class DSL_Absolute_Location;
class DPLX_KickerRunToOnce;

class DPLX_KickerBreakpoints : public ReferenceCounted {
public:
    enum Anchor { kBegin, kEnd, kSuspend, kResume, kBeginMsg, kRunTo, kStopAt, kStopHere, kAnchorCount };
    enum Word {
        kAttached, kCallDepth, kFlowValue, kStarted, kMsgType, kMsgCPLength, kMsgCP, kMsgLength, kMsg,
        kStopAtList, kRunToList, kWordCount
    };
    static const char* const kAnchorNames[kAnchorCount];
    static const char* const kWordNames[kWordCount];

    explicit DPLX_KickerBreakpoints(DPLX_Breakpoint_Manager& collection);
    ~DPLX_KickerBreakpoints() override;

    // 1 when the module is the kicker library and its breakpoints went in.
    int installKickerBreakpoints(DPLX_Module* module);
    // Replaces the breakpoints of that installation type with one address
    // breakpoint per code address of the null-ended list the word points to.
    void installUserBreakpoints(DSL_Absolute_Location* list, int installationType, CUL_Condition* condition);
    // Takes every kicker breakpoint out and clears the shared words.
    void uninstall();

    int installed() const { return installed_; }
    DPLX_Entry* anchor(Anchor a) const { return anchors_[a]; }
    DSL_Absolute_Location* word(Word w) const { return words_[w]; }
    DPLX_Breakpoint_Manager& collection() const { return *collection_; }
    DPLX_KickerRunToOnce* runToOnce() const { return runToOnce_; }

private:
    bool findKickerPart(DPLX_Module* module, DPLX_Part* part);
    // 0 success, 1 failure.
    int install();
    void clearWords();

    DPLX_Entry* anchors_[kAnchorCount] = {};
    DSL_Absolute_Location* words_[kWordCount] = {};
    int installed_ = 0;
    DPLX_Breakpoint_Manager* collection_;
    DPLX_KickerRunToOnce* runToOnce_;
};

// An anchor breakpoint: owns its kicker condition.
class DPLX_KickerEntryBreakpoint : public DPLX_Entry_Breakpoint {
public:
    DPLX_KickerEntryBreakpoint(DPLX_Entry* entry, unsigned id, DPLX_Breakpoint_Manager& collection,
                               CUL_Condition* condition)
        : DPLX_Entry_Breakpoint(3, entry, id, collection, condition) {}
    ~DPLX_KickerEntryBreakpoint() override;
};

// Decides for debug_end whether the program stops and what the library
// returns (the flow value).
class DPLX_KickerEndCondition : public CUL_Condition {
public:
    DPLX_KickerEndCondition(DPLX_Thread_Manager& threads, DSL_Absolute_Location* flow) : threads_(&threads), flow_(flow) {}
    bool is_true(DSL_Thread& thread) override;

private:
    DPLX_Thread_Manager* threads_;
    DSL_Absolute_Location* flow_;
};

class DPLX_KickerSuspendCondition : public CUL_Condition {
public:
    DPLX_KickerSuspendCondition(DPLX_Thread_Manager& threads, DSL_Absolute_Location* flow)
        : threads_(&threads), flow_(flow) {}
    bool is_true(DSL_Thread& thread) override;

private:
    DPLX_Thread_Manager* threads_;
    DSL_Absolute_Location* flow_;
};

// Chooses debug_resume's script from the caller's return value.
class DPLX_KickerResumeCondition : public CUL_Condition {
public:
    DPLX_KickerResumeCondition(DPLX_Thread_Manager& threads, DSL_Absolute_Location* flow, DSL_Absolute_Location* depth)
        : threads_(&threads), flow_(flow), depth_(depth) {}
    bool is_true(DSL_Thread& thread) override;
    void setBreakpoint(DPLX_Breakpoint* breakpoint) { breakpoint_ = breakpoint; }

private:
    DPLX_Thread_Manager* threads_;
    DSL_Absolute_Location* flow_;
    DSL_Absolute_Location* depth_;
    DPLX_Breakpoint* breakpoint_ = nullptr;
};

class DPLX_KickerStopAtCondition : public CUL_Condition {
public:
    explicit DPLX_KickerStopAtCondition(DPLX_KickerBreakpoints& kicker) : kicker_(&kicker) {}
    bool is_true(DSL_Thread& thread) override;

private:
    DPLX_KickerBreakpoints* kicker_;
};

class DPLX_KickerRunToCondition : public CUL_Condition {
public:
    explicit DPLX_KickerRunToCondition(DPLX_KickerBreakpoints& kicker) : kicker_(&kicker) {}
    bool is_true(DSL_Thread& thread) override;

private:
    DPLX_KickerBreakpoints* kicker_;
};

// Holds once for all the run-to breakpoints of one list; then expired.
class DPLX_KickerRunToOnce : public CUL_Condition {
public:
    explicit DPLX_KickerRunToOnce(DPLX_KickerBreakpoints& kicker) : kicker_(&kicker) {}
    bool is_true(DSL_Thread& thread) override;
    bool is_finished() const override { return fired_ != 0; }
    void clear() { fired_ = 0; }

private:
    DPLX_KickerBreakpoints* kicker_;
    int fired_ = 0;
};

#endif
