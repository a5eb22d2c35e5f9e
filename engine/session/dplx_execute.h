// DPLX_Execute: one execution of a protocol execute request for a thread:
// a step, a go, a jump or run to a line, an exception or fork choice.
// Fails at once with a return code and a catalog message, or sets the
// debuggee running (a jump only moves the thread).
#ifndef ENGINE_SESSION_DPLX_EXECUTE_H
#define ENGINE_SESSION_DPLX_EXECUTE_H

#include "engine/protocol/dplx_command_string_ro.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/message.h"

class CUL_Relocatable_Location;
class DPLX_Part;
class DPLX_Source_View;
class DPLX_Thread_Manager;
class DSL_Absolute_Location;
class LCC_Expanded_Source_Location;
class USL_Thread;

class DPLX_Execute {
public:
    // Return codes.
    enum ExecRc : int {
        ExecRc_Failed = 1,
        ExecRc_InvalidPPid = 5,
        ExecRc_FileNotFound = 7,
        ExecRc_ViewNotAvail = 11,
        ExecRc_OpNotSupported = 255,
        ExecRc_ThreadBlocked = 301,
        ExecRc_BadLineNum = 306,
        ExecRc_BadThdId = 314,
        ExecRc_BadAddress = 315,
    };

    DPLX_Execute(DPLX_Thread_Manager& manager, USL_Thread* thread, const Std_Context& context);
    DPLX_Execute(const DPLX_Execute&) = delete;
    DPLX_Execute& operator=(const DPLX_Execute&) = delete;
    virtual ~DPLX_Execute();

    virtual void execute();
    // The console text that echoes the request in the command log.
    virtual EncodedString echoText() const;

    // The failure's message, from the return code when none is set.
    const CUL_Message& returnCodeMessage();
    int state() const { return state_; }
    int workingView() const { return workingView_; }

protected:
    // Without a thread: 314; false then.
    bool threadCheck();
    // The thread check, then the thread may run (states 1, 2, 8, thawed)
    // and the view is known; reads the current line.
    bool runCheck();
    // Some unit's thread is thawed; else 301.
    bool processCheck();
    // A step's result: 15 kernel code, 1 a breakpoint not written.
    void stepResult(int result);
    // The next stop steps over the prolog of an entered function.
    void setUpSpecialActions();
    // Go-to and run-to: the context's part (none: 5); 7 with the part's
    // name when its file is missing; the places of the context's line.
    DPLX_Part* contextPart();
    // The opening both share: the part, and for a disassembly or mixed
    // context the places of its line, for a source context the file's view;
    // null when the execution already failed.
    DPLX_Part* contextTargets(List<DSL_Absolute_Location*>& targets, DPLX_Source_View*& view);
    void fileMissing(DPLX_Part& part);
    bool machineLocations(DPLX_Part& part, List<DSL_Absolute_Location*>& out);
    void lineLocations(DPLX_Part& part, DPLX_Source_View& view, List<CUL_Relocatable_Location*>& out);
    static void releaseAll(List<DSL_Absolute_Location*>& locations);
    // The command word and up to two more keywords (0 for none) as a
    // console line.
    static EncodedString words(unsigned command, unsigned second, unsigned third = 0);
    // The command word, its "to" and the context's console text; empty
    // without a text.
    EncodedString placeText(unsigned command, unsigned to) const;

    unsigned view_;
    unsigned part_;
    unsigned file_;
    unsigned line_;
    LCC_Expanded_Source_Location* currentLine_ = nullptr;
    CUL_Message message_;
    int state_ = 0;
    USL_Thread* thread_;
    DPLX_Thread_Manager* manager_;
    unsigned workingView_;
};

#define VXR_EXECUTE_CLASS(Name)                                                          \
    class Name : public DPLX_Execute {                                                   \
    public:                                                                              \
        using DPLX_Execute::DPLX_Execute;                                                \
        void execute() override;                                                         \
        EncodedString echoText() const override;                                         \
    };
VXR_EXECUTE_CLASS(DPLX_Execute_Step)
VXR_EXECUTE_CLASS(DPLX_Execute_StepOver)
VXR_EXECUTE_CLASS(DPLX_Execute_StepInto)
VXR_EXECUTE_CLASS(DPLX_Execute_Go)
VXR_EXECUTE_CLASS(DPLX_Execute_GoBypass)
VXR_EXECUTE_CLASS(DPLX_Execute_GoException)
VXR_EXECUTE_CLASS(DPLX_Execute_GoTo)
VXR_EXECUTE_CLASS(DPLX_Execute_RunTo)
#undef VXR_EXECUTE_CLASS

class DPLX_Execute_StepReturn : public DPLX_Execute {
public:
    DPLX_Execute_StepReturn(DPLX_Thread_Manager& manager, USL_Thread* thread, const Std_Context& context, int count)
        : DPLX_Execute(manager, thread, context), count_(count) {}
    void execute() override;
    EncodedString echoText() const override;

private:
    int count_;
};

class DPLX_Execute_ForkFollow : public DPLX_Execute {
public:
    DPLX_Execute_ForkFollow(DPLX_Thread_Manager& manager, USL_Thread* thread, const Std_Context& context, int code);
    void execute() override;
    EncodedString echoText() const override;

private:
    unsigned char code_;
};

#endif
