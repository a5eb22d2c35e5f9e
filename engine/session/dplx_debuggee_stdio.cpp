/*
 * Carries bytes between the engine's own standard streams and the debuggee's console, and cuts the
 * debuggee's output into log lines. One thread runs a poll loop over five descriptors; other
 * threads reach it through the relay pipe and the stop and drain flags. Log lines and ends of
 * streams leave the thread as events posted to a dispatcher, which find the relay through a shared
 * anchor that the destructor clears, so a late event does nothing. The relay is started at most
 * once, and stop() is final: a start after it has no effect.
 */
#include "engine/session/dplx_debuggee_stdio.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_session.h"
#include "foundation/encoded_string.h"
#include "foundation/event.h"
#include "foundation/event_dispatcher.h"
#include "foundation/pseudo_terminal.h"
#include "foundation/trace.h"

namespace {

const char kSource[] = "engine/session/dplx_debuggee_stdio";
constexpr unsigned kReadSize = 4096;
// In milliseconds. This bounds how long a quiet loop takes to notice the drain flag, which wakes
// nobody.
constexpr int kPollTimeout = 1000;
constexpr int kDrainPasses = 2;
// Its arrival wakes the poll; the loop ends because of stop_ and does not look at the word's
// content.
const char kStopWord[] = "die!";

// The poll entries.
enum Entry { kOwnInput = 0, kRelay = 1, kDebuggeeOutput = 2, kDebuggeeError = 3, kDebuggeeInput = 4, kEntries = 5 };

// The zero timeout asks without waiting. A hang-up with nothing left to read counts as not
// readable.
bool readable(int fd) {
    pollfd p{fd, POLLIN | POLLPRI, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLPRI)) != 0;
}

bool writable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

void echo(FILE* stream, const ByteString& bytes) {
    std::fwrite(static_cast<const unsigned char*>(bytes), 1, bytes.length(), stream);
    // Flushed at once, so that a prompt without a newline is seen.
    std::fflush(stream);
}

}  // namespace

// Shared by the relay and its posted events, so it outlives the relay as long as an event is
// waiting. The lock guards the pointer, which is null once the relay is gone.
struct DPLX_DebuggeeStdioUNIX::Anchor {
    std::mutex lock;
    DPLX_DebuggeeStdioUNIX* relay;
};

namespace {

// A line of the debuggee's console for the log.
class OutputEvent : public CUL_Event {
public:
    OutputEvent(std::shared_ptr<DPLX_DebuggeeStdioUNIX::Anchor> anchor, DPLX_Session* owner,
                const EncodedString& text, int lineType, int complete)
        : anchor_(std::move(anchor)), owner_(owner), text_(text), lineType_(lineType), complete_(complete) {}
    void handle_it() override {
        // Held through the call, so the relay's destructor waits until this line has been added.
        std::lock_guard<std::mutex> hold(anchor_->lock);
        if (anchor_->relay == nullptr || owner_ == nullptr) return;
        owner_->commandProcessor().addLogLine(text_, lineType_, complete_);
    }

private:
    std::shared_ptr<DPLX_DebuggeeStdioUNIX::Anchor> anchor_;
    DPLX_Session* owner_;
    EncodedString text_;
    int lineType_;
    int complete_;
};

// The end of one stream.
class StateEvent : public CUL_Event {
public:
    StateEvent(std::shared_ptr<DPLX_DebuggeeStdioUNIX::Anchor> anchor, DPLX_DebuggeeStdio::Stream stream)
        : anchor_(std::move(anchor)), stream_(stream) {}
    void handle_it() override;

private:
    std::shared_ptr<DPLX_DebuggeeStdioUNIX::Anchor> anchor_;
    DPLX_DebuggeeStdio::Stream stream_;
};

}  // namespace

// Listeners are called while the anchor's lock is held. A listener must not destroy the relay from
// within its call, since the destructor takes the same lock.
void StateEvent::handle_it() {
    std::lock_guard<std::mutex> hold(anchor_->lock);
    if (anchor_->relay != nullptr) anchor_->relay->streamClosed(stream_);
}

DPLX_DebuggeeStdio::DPLX_DebuggeeStdio(DPLX_Session* owner) : owner_(owner) {
    for (auto& flag : open_) flag.store(1);
}

DPLX_DebuggeeStdio::~DPLX_DebuggeeStdio() = default;

// A listener that comes late is told at once about streams that have already ended, as
// streamClosed will not report them again.
void DPLX_DebuggeeStdio::addListener(DPLX_DebuggeeStdioListener* listener) {
    listeners_.append(listener);
    if (!isOpen(kInput)) listener->debuggeeInputBroken();
    if (!isOpen(kOutput) && !isOpen(kError)) listener->debuggeeOutputEOF();
}

// A stream's end may be posted more than once; only the first report gets past the flag. The flag
// is cleared before the listeners run, so they already see the stream as closed. Output counts as
// ended only when standard output and standard error are both closed.
void DPLX_DebuggeeStdio::streamClosed(Stream stream) {
    if (open_[stream].load() == 0) return;
    open_[stream].store(0);
    if (stream == kInput) {
        // Counting down keeps the remaining indexes valid if a listener takes itself off the list
        // during the call.
        for (unsigned i = listeners_.count(); i-- > 0;) listeners_[i]->debuggeeInputBroken();
    } else if (!isOpen(kOutput) && !isOpen(kError)) {
        for (unsigned i = listeners_.count(); i-- > 0;) listeners_[i]->debuggeeOutputEOF();
    }
}

// Runs the relay's body; the relay outlives it.
class DPLX_DebuggeeStdioUNIX::Thread : public StdThread {
public:
    Thread(DPLX_DebuggeeStdioUNIX& relay, Termination* termination) : StdThread(0, termination), relay_(relay) {}
    void run() override { relay_.run(); }

private:
    DPLX_DebuggeeStdioUNIX& relay_;
};

DPLX_DebuggeeStdio* DPLX_DebuggeeStdioUNIX::create(DPLX_Session* owner, StdioPipes* console,
                                                   CUL_Dispatcher* dispatcher) {
    return new DPLX_DebuggeeStdioUNIX(owner, console, dispatcher);
}

DPLX_DebuggeeStdioUNIX::DPLX_DebuggeeStdioUNIX(DPLX_Session* owner, StdioPipes* console, CUL_Dispatcher* dispatcher)
    : DPLX_DebuggeeStdio(owner), stop_(0), drain_(0), console_(console), dispatcher_(dispatcher),
      anchor_(std::make_shared<Anchor>()), started_(false) {
    anchor_->relay = this;
    // Input beyond what the pipe holds is refused, not waited for: the
    // thread may not be reading yet.
    StdPipe::setNonBlocking(true, relayPipe_.writeHandle(), kSource, __LINE__);
}

DPLX_DebuggeeStdioUNIX::~DPLX_DebuggeeStdioUNIX() {
    // The thread uses the members, so it has to end before anything is torn down. Then the anchor
    // is cleared for events still waiting.
    stop();
    std::lock_guard<std::mutex> hold(anchor_->lock);
    anchor_->relay = nullptr;
}

StdioPipes* DPLX_DebuggeeStdioUNIX::console() {
    if (console_ == nullptr) console_ = UNIXStdioPipes::instance();
    return console_;
}

void DPLX_DebuggeeStdioUNIX::start() {
    if (started_ || stop_.load() != 0) return;
    drain_.store(0);
    // Fetches the console before the thread exists, because run() uses console_ without a check.
    console();
    started_ = true;
    (new Thread(*this, &termination_))->start_thread();
}

void DPLX_DebuggeeStdioUNIX::debuggeeEnded() { drain_.store(1); }

// Only the first caller goes on to wake the thread and wait for it; a later or simultaneous call
// returns immediately. Without a started thread there is nothing to wait for.
void DPLX_DebuggeeStdioUNIX::stop() {
    if (stop_.exchange(1) != 0) return;
    if (!started_) return;
    {
        CUL_Section_Hold hold(lock_);
        // If the pipe is full this write fails, but then the unread bytes wake the poll just as
        // well. The lock is released before the wait.
        if (::write(relayPipe_.writeHandle(), kStopWord, 4) != 4)
            traceError(kSource, __LINE__, "The stop word did not reach the relay; it ends at its next pass");
    }
    termination_.wait();
}

// Returns 0 when every byte went into the pipe and 1 when the relay is stopped or the pipe took
// only a part; the bytes already taken are not withdrawn. The lock keeps the input of two callers
// from mixing.
int DPLX_DebuggeeStdioUNIX::write(const ByteString& bytes) {
    if (stop_.load() != 0) return 1;
    CUL_Section_Hold hold(lock_);
    const unsigned char* data = bytes;
    unsigned done = 0;
    while (done < bytes.length()) {
        const ssize_t n = ::write(relayPipe_.writeHandle(), data + done, bytes.length() - done);
        if (n > 0) {
            done += static_cast<unsigned>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return done < bytes.length() ? 1 : 0;
}

void DPLX_DebuggeeStdioUNIX::post(CUL_Event* event) {
    CUL_Dispatcher* dispatcher = dispatcher_ != nullptr ? dispatcher_ : CUL_StandardDispatcher::instance();
    dispatcher->post(*event);
}

// The flag changes only when the posted event is handled, so a second report may slip through
// here; streamClosed drops it.
void DPLX_DebuggeeStdioUNIX::report(Stream stream) {
    if (isOpen(stream)) post(new StateEvent(anchor_, stream));
}

// Splits at newlines: "ab\ncd" posts "ab" as complete and "cd" with 0 for a line still open. Bytes
// that end in a newline leave no remainder to post.
void DPLX_DebuggeeStdioUNIX::sendOutput(const ByteString& bytes, int lineType) {
    const unsigned char* data = bytes;
    unsigned start = 0;
    for (unsigned i = 0; i < bytes.length(); ++i) {
        if (data[i] != '\n') continue;
        post(new OutputEvent(anchor_, owner_,
                             EncodedString(ByteString(data + start, i - start), EncodedString::kNative), lineType, 1));
        start = i + 1;
    }
    if (start < bytes.length())
        post(new OutputEvent(anchor_, owner_,
                             EncodedString(ByteString(data + start, bytes.length() - start), EncodedString::kNative),
                             lineType, 0));
}

void DPLX_DebuggeeStdioUNIX::run() {
    // Indexed by Entry; a negative value marks an entry that is closed and left out of the poll.
    int fds[kEntries] = {0, relayPipe_.readHandle(), console_->readHandle(StdioPipes::kStdOutput),
                         console_->readHandle(StdioPipes::kStdError), console_->writeHandle()};
    if (fds[kDebuggeeOutput] < 0) report(kOutput);
    if (fds[kDebuggeeError] < 0) report(kError);
    if (fds[kDebuggeeInput] < 0) {
        input_ = ByteString();
        report(kInput);
    }
    // Takes the entry out of the loop without closing the descriptor. Input still waiting for the
    // debuggee is dropped, as it can no longer be delivered.
    const auto closeEntry = [&](int index) {
        if (index == kDebuggeeOutput) report(kOutput);
        if (index == kDebuggeeError) report(kError);
        if (index == kDebuggeeInput) {
            input_ = ByteString();
            report(kInput);
        }
        fds[index] = -1;
    };
    int drainPass = 0;
    while (stop_.load() == 0) {
        pollfd polled[kEntries];
        nfds_t count = 0;
        for (int i = 0; i < kEntries; ++i) {
            // The debuggee's input is polled only while bytes wait for it. An idle pipe is nearly
            // always writable, and the poll would return at once on every pass.
            if (fds[i] < 0 || (i == kDebuggeeInput && input_.length() == 0)) continue;
            polled[count++] = pollfd{fds[i], static_cast<short>(i == kDebuggeeInput ? POLLOUT : POLLIN | POLLPRI), 0};
        }
        // With nothing left to poll, no pending input exists and none can arrive, so the loop
        // ends.
        if (count == 0) {
            if (fds[kDebuggeeInput] >= 0) closeEntry(kDebuggeeInput);
            break;
        }
        if (drain_.load() != 0) {
            // After the debuggee has ended, two passes still go to the poll to collect its last
            // output; the third reports the streams as closed. The descriptors stay in the loop,
            // so later bytes are still relayed.
            if (++drainPass > kDrainPasses) {
                drain_.store(0);
                drainPass = 0;
                if (fds[kDebuggeeOutput] >= 0) report(kOutput);
                if (fds[kDebuggeeError] >= 0) report(kError);
                if (fds[kDebuggeeInput] >= 0) report(kInput);
            }
        } else {
            drainPass = 0;
        }
        if (::poll(polled, count, kPollTimeout) <= 0) continue;
        for (nfds_t p = 0; p < count && stop_.load() == 0; ++p) {
            if (polled[p].revents == 0) continue;
            // Finds the first entry with this descriptor. If output and error share one, both poll
            // results lead to the output entry until that is closed, and then to the error entry.
            int index = 0;
            while (index < kEntries && fds[index] != polled[p].fd) ++index;
            if (index == kEntries) {
                traceError(kSource, __LINE__, "index < 5");
                continue;
            }
            try {
                // Standard output and error may share one descriptor: what the
                // other entry left is asked for again, so that no read blocks.
                short events = polled[p].revents;
                if (index == kDebuggeeOutput || index == kDebuggeeError) {
                    pollfd again{fds[index], POLLIN | POLLPRI, 0};
                    events = ::poll(&again, 1, 0) == 1 ? again.revents : 0;
                    if (events == 0) continue;
                }
                // What is still readable is read first, so that nothing written
                // before a hang-up is lost.
                const bool hasData = (events & (index == kDebuggeeInput ? POLLOUT : POLLIN | POLLPRI)) != 0;
                if (!hasData) {
                    if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                        closeEntry(index);
                    }
                    continue;
                }
                if (index == kOwnInput) {
                    ByteString kept;
                    bool ended = false;
                    // Reads single bytes and asks before each further one, so that the read does
                    // not block on a terminal or pipe with nothing more to give. An interrupted
                    // read goes back to that question.
                    do {
                        unsigned char byte;
                        const ssize_t n = ::read(fds[kOwnInput], &byte, 1);
                        if (n != 1) {
                            ended = !(n < 0 && errno == EINTR);
                            if (ended) break;
                            continue;
                        }
                        // Once the debuggee's input is gone, bytes are still read but thrown away.
                        if (fds[kDebuggeeInput] >= 0) kept = kept + ByteString(&byte, 1);
                    } while (stop_.load() == 0 && readable(fds[kOwnInput]));
                    if (ended) fds[kOwnInput] = -1;
                    if (kept.length() != 0) {
                        input_ = input_ + kept;
                        sendOutput(kept, 4);
                    }
                } else if (index == kRelay) {
                    ByteString data;
                    if (relayPipe_.read(data, kReadSize) == 0) {
                        // The end of the relay pipe only retires this entry; the other streams go
                        // on.
                        fds[kRelay] = -1;
                    } else if (fds[kDebuggeeInput] >= 0) {
                        input_ = input_ + data;
                        echo(stderr, data);
                    }
                } else if (index == kDebuggeeOutput || index == kDebuggeeError) {
                    const StdioPipes::StdFileHandle which =
                        index == kDebuggeeOutput ? StdioPipes::kStdOutput : StdioPipes::kStdError;
                    ByteString data;
                    console_->read(which, data, kReadSize);
                    if (data.length() != 0) {
                        sendOutput(data, index == kDebuggeeOutput ? 2 : 3);
                        echo(index == kDebuggeeOutput ? stdout : stderr, data);
                    } else {
                        // Readable but empty means the end of the stream.
                        closeEntry(index);
                    }
                } else if (input_.length() != 0) {
                    const unsigned char* data = input_;
                    unsigned written = 0;
                    // One byte at a time, each after a check that there is room, so a debuggee
                    // that does not read cannot block the relay.
                    do {
                        // Throws when the debuggee's input is gone.
                        if (console_->write(data + written, 1) == 1) ++written;
                    } while (written < input_.length() && stop_.load() == 0 && writable(fds[kDebuggeeInput]));
                    // What was not taken waits for a later pass: of five bytes with three written,
                    // two stay.
                    input_ = ByteString(data + written, input_.length() - written);
                }
            } catch (...) {
                // A failure closes only the entry it came from, and the relay keeps serving the
                // others.
                closeEntry(index);
            }
        }
    }
    // Streams still open when the loop ends are reported here, so that listeners learn of the end
    // after a stop as well.
    if (fds[kDebuggeeOutput] >= 0) report(kOutput);
    if (fds[kDebuggeeError] >= 0) report(kError);
    if (fds[kDebuggeeInput] >= 0) {
        input_ = ByteString();
        report(kInput);
    }
    traceDPLX(kSource, __LINE__, "stdio terminated");
}
