// DPLX_DebuggeeStdio: the debuggee console relay. Its thread passes the
// debuggee's output to the log (and the engine's own standard output and
// error), writes queued input to the debuggee, and tells its listeners when
// the debuggee's input broke and when both output streams have ended.
#ifndef ENGINE_SESSION_DPLX_DEBUGGEE_STDIO_H
#define ENGINE_SESSION_DPLX_DEBUGGEE_STDIO_H

#include <atomic>
#include <memory>

#include "foundation/byte_string.h"
#include "foundation/critical_section.h"
#include "foundation/list.h"
#include "foundation/pipe.h"
#include "foundation/std_thread.h"

class CUL_Dispatcher;
class DPLX_Session;
class StdioPipes;

// What the relay tells its listeners, on the dispatcher thread.
class DPLX_DebuggeeStdioListener {
public:
    // Both output streams ended.
    virtual void debuggeeOutputEOF() = 0;
    // The debuggee's input is gone.
    virtual void debuggeeInputBroken() = 0;

protected:
    ~DPLX_DebuggeeStdioListener() = default;
};

// The part of the relay the session holds.
class DPLX_DebuggeeStdio {
public:
    // Indices of the open flags.
    enum Stream { kInput = 0, kOutput = 1, kError = 2 };

    DPLX_DebuggeeStdio(const DPLX_DebuggeeStdio&) = delete;
    DPLX_DebuggeeStdio& operator=(const DPLX_DebuggeeStdio&) = delete;
    virtual ~DPLX_DebuggeeStdio();

    // Ends the relay's thread, if it runs, and waits for it.
    virtual void stop() = 0;
    // Queues input for the debuggee: 0, or 1 once stopped or when fewer
    // bytes went into the relay than given.
    virtual int write(const ByteString& bytes) = 0;
    // The debuggee console the launcher hands to the debuggee.
    virtual StdioPipes* console() = 0;
    // Starts the thread; the debuggee exists.
    virtual void start() = 0;
    // The debuggee ended: the streams still open are drained, then ended.
    virtual void debuggeeEnded() = 0;

    // Appends the listener; it hears at once of an end already reported.
    void addListener(DPLX_DebuggeeStdioListener* listener);
    bool isOpen(Stream stream) const { return open_[stream].load() != 0; }
    // On the dispatcher thread: the stream ended. Each listener hears of
    // the input once, and of the output once after both streams ended.
    void streamClosed(Stream stream);

protected:
    explicit DPLX_DebuggeeStdio(DPLX_Session* owner);

    DPLX_Session* owner_;
    List<DPLX_DebuggeeStdioListener*> listeners_;
    // Cleared on the dispatcher thread only; the relay's thread reads them.
    std::atomic<unsigned char> open_[3];
};

// The relay over the UNIX debuggee console. The session owns it: stop() ends
// and joins the thread, and events still queued for a relay that is gone are
// dropped.
class DPLX_DebuggeeStdioUNIX : public DPLX_DebuggeeStdio {
public:
    // console: the process-wide debuggee console when null; dispatcher: the
    // standard dispatcher when null.
    static DPLX_DebuggeeStdio* create(DPLX_Session* owner, StdioPipes* console = nullptr,
                                      CUL_Dispatcher* dispatcher = nullptr);
    ~DPLX_DebuggeeStdioUNIX() override;

    void stop() override;
    int write(const ByteString& bytes) override;
    StdioPipes* console() override;
    void start() override;
    void debuggeeEnded() override;

    // What queued events reach: the relay while it lives, else nothing.
    struct Anchor;

private:
    class Thread;
    DPLX_DebuggeeStdioUNIX(DPLX_Session* owner, StdioPipes* console, CUL_Dispatcher* dispatcher);
    // The thread's body.
    void run();
    // Posts the end of the stream while its open flag is still set.
    void report(Stream stream);
    // One event per line (complete) and one for a trailing piece.
    void sendOutput(const ByteString& bytes, int lineType);
    void post(class CUL_Event* event);

    StdPipe relayPipe_;
    UNIX_Critical_Section lock_;  // held while writing into the relay pipe
    ByteString input_;            // the relay's thread's only
    std::atomic<int> stop_;
    std::atomic<int> drain_;
    StdioPipes* console_;
    CUL_Dispatcher* dispatcher_;
    std::shared_ptr<Anchor> anchor_;
    StdThread::Termination termination_;
    bool started_;
};

#endif
