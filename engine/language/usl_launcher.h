// USL_Launcher: starts a debuggee program or attaches to a running process
// for the session and hands it the new USL_Process. A start may name the
// programs to wait for: every process of the start is then held until one
// of them runs a listed program, which is handed over; the others are
// detached.
#ifndef ENGINE_LANGUAGE_USL_LAUNCHER_H
#define ENGINE_LANGUAGE_USL_LAUNCHER_H

#include "engine/debuggee/dsl_process.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

class CUL_Api;
class CUL_Message;
class StdioPipes;
class USL_Process;

class USL_Launcher_Listener {
public:
    // started: 1 when the debugger started the program, 0 when it attached.
    virtual void processCreated(USL_Process& process, int started) = 0;
    // kind 1: the start or attach failed, the message says why; kind 3:
    // every held process ended before one ran a listed program.
    virtual void launchFailed(int kind, const CUL_Message& message) = 0;

protected:
    ~USL_Launcher_Listener() = default;
};

class USL_Launcher final : public DSL_Load_Event_Handler {
public:
    // Starts the program (blanks around its name are ignored), found as an
    // executable on the search path. programs: the programs to wait for,
    // taken over (the list is emptied). Null when the start failed during
    // the call: the listener has heard launchFailed and the launcher is
    // gone. A launcher deletes itself when its work is done.
    static USL_Launcher* load(USL_Launcher_Listener& listener, const EncodedString& program,
                              const EncodedString& arguments, const void* opaque, int flags,
                              List<CUL_File_Name*>& programs, StdioPipes* pipes);
    // Attaches to the process of that number; null as for load.
    static USL_Launcher* attach(USL_Launcher_Listener& listener, const EncodedString& processId,
                                const EncodedString& text1, const EncodedString& text2, int flag, CUL_Api* api);

    // Gives up waiting for a listed program: the held processes, and those
    // that arrive later, are terminated.
    void cancel();

    // For the launcher's processes: a new process that carries it; one that
    // may have run a listed program; one that is gone.
    void hold(USL_Process& process);
    void check(USL_Process& process);
    void process_gone(USL_Process& process);

    void process_loaded(DSL_Process& process) override;
    void load_failed(const CUL_Message& message) override;

    const List<USL_Process*>& held() const { return held_; }

private:
    USL_Launcher(USL_Launcher_Listener& listener, int attach);
    ~USL_Launcher();
    USL_Launcher(const USL_Launcher&) = delete;
    USL_Launcher& operator=(const USL_Launcher&) = delete;
    // The end of load and attach: null when the failure came during the call.
    USL_Launcher* afterCall();
    // Hands the process over when it runs a listed program and detaches the
    // others; true when the launcher is gone.
    bool release(USL_Process& process);
    // Deletes the launcher when nothing is held and no loop runs; true then.
    bool finishIfDone();

    int attach_;
    int released_;
    int inCall_;
    int cancelled_;
    List<CUL_File_Name*> programs_;  // owned
    USL_Launcher_Listener* listener_;
    List<USL_Process*> held_;
    int busy_ = 0;  // loops over the held processes under way
};

#endif
