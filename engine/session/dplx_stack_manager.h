// DPLX_Stack_Manager: the frames of one debug unit's stack as the stack
// view shows them; rebuilt at every stop while monitored, reporting how many
// frames from the innermost one changed.
#ifndef ENGINE_SESSION_DPLX_STACK_MANAGER_H
#define ENGINE_SESSION_DPLX_STACK_MANAGER_H

#include "engine/session/dplx_std_view.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/message.h"

class Command_Processor;
class DPLX_DU;
class DPLX_Part;
class DPLX_Process;
class DPLX_Stack_Frame;
class DSL_Absolute_Location;

class DPLX_Stack_Manager {
public:
    // Statuses of the stack change packet.
    static constexpr int kEntryDelete = 1;
    static constexpr int kEntryNew = 2;
    static constexpr int kEntryChanged = 4;
    // Results of the thread's frame walk.
    static constexpr int kEndOfStack = 6;
    static constexpr int kBadStackPointer = 7;
    static constexpr int kStackPointerBad = 325;
    static constexpr int kColumnCount = 11;

    DPLX_Stack_Manager(DPLX_Process& process, DPLX_DU& unit);
    DPLX_Stack_Manager(const DPLX_Stack_Manager&) = delete;
    DPLX_Stack_Manager& operator=(const DPLX_Stack_Manager&) = delete;
    ~DPLX_Stack_Manager();

    // The first walk when the monitor is turned on; reports every frame.
    void build();
    // The walk after a stop; reports the frames that changed.
    void rebuild();
    // Deletes the frames and reports the stack deleted; nothing unless
    // monitored or reported.
    void release();

    // Null past the last frame.
    DPLX_Part* framePart(unsigned index);
    const DSL_Absolute_Location* frameLocation(unsigned index) const;
    // 0 when the entry number is 0 or above the frame count; else the views
    // of that frame's code location and 1.
    int buildFrameView(Std_View& out, unsigned entry);
    // The text of one stack view column of a frame; empty past the frames.
    void frameColumnText(EncodedString& out, unsigned index, unsigned column);

    void takeMessage(CUL_Message& out);
    int clearReturnCode();

    DPLX_Process& process() const { return *process_; }
    DPLX_DU& unit() const { return *unit_; }
    unsigned frameCount() const { return frames_.count(); }
    const List<DPLX_Stack_Frame*>& frames() const { return frames_; }
    int monitored() const { return monitored_; }

private:
    // Frames of the unit's thread into out up to the first non-zero result,
    // which it answers.
    int walk(List<DPLX_Stack_Frame*>& out);
    void failed(int result);
    // The number of changed frames; frames_ keeps what stays, the rest of
    // fresh is deleted.
    int compare(List<DPLX_Stack_Frame*>& fresh);
    void numberRecursions();
    void report(int framesChanged, int status);
    void deleteFrames();

    Command_Processor* commandProcessor_;
    DPLX_DU* unit_;
    CUL_Message message_;
    DPLX_Process* process_;
    List<DPLX_Stack_Frame*> frames_{256};
    int monitored_ = 0;
    int returnCode_ = 0;
    int reported_ = 0;  // items of this manager may be pending
};

#endif
