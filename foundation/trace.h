// The process's diagnostic trace: TraceImplementation is the process-wide
// object, TraceWorker its working part; traceError, traceCUL, ... write one
// line of their type when that type is on (configured by VXR_DBG_TRACE).
#ifndef FOUNDATION_TRACE_H
#define FOUNDATION_TRACE_H

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "foundation/char_string.h"
#include "foundation/elapsed_time.h"
#include "foundation/encoded_string.h"

// The trace singletons are exported from the program so that plug-ins bind
// to the program's copies.
#define VXR_TRACE_EXPORT __attribute__((visibility("default")))

class TraceWorker;

class TraceImplementation {
public:
    // One word per trace type, 0 or 1; word kOn says a target is set.
    class TraceFlags {
    public:
        enum Word {
            kOn = 0,
            kError = 1,
            kWarning = 2,
            kAll = 3,
            kConnection = 4,
            kCUL = 5,
            kDSL = 6,
            kLCC = 7,
            kEntry = 8,
            kDPLX = 9,
            kExpr = 10,
            kExcptn = 11,
            kRDR = 12,
            kCount = 13,
        };

        TraceFlags() { clear(); }
        void clear();
        // Each type word from the worker's lists; kOn when it has a target.
        void set(TraceWorker& worker);
        int operator[](unsigned word) const { return words_[word].load(std::memory_order_relaxed); }

    private:
        std::atomic<int> words_[kCount];
    };

    // The process trace; the first call makes this module's worker from the
    // TRACE setting. errno is kept.
    VXR_TRACE_EXPORT static TraceImplementation* instance();
    // Makes t (null: this module's worker) the process trace and arms it: the
    // target opens at the next line.
    VXR_TRACE_EXPORT static void instance(TraceImplementation* t);
    // The process trace when one has been made, else null; makes none (for
    // the fatal-signal handler).
    VXR_TRACE_EXPORT static TraceImplementation* current();

    // One line when a target is set; a format from the caller's code only.
    void trace(const char* where, unsigned line, const char* type, const char* format,
               va_list args) {
        if (flags_[TraceFlags::kOn]) write(where, line, type, format, args);
    }
    bool isOn(TraceFlags::Word word) const { return flags_[word] != 0; }
    const TraceFlags& flags() const { return flags_; }

    virtual void close() = 0;
    // Whether a child process may go on tracing: the target is per process
    // or a standard stream.
    virtual bool childMayTrace() const = 0;
    // Called in a child right after fork.
    virtual void processForked() = 0;
    // Closed to armed.
    virtual void arm() = 0;

    TraceImplementation(const TraceImplementation&) = delete;
    TraceImplementation& operator=(const TraceImplementation&) = delete;

protected:
    TraceImplementation() = default;
    virtual ~TraceImplementation();
    virtual void write(const char* where, unsigned line, const char* type, const char* format,
                       va_list args) = 0;

    TraceFlags flags_;
};

class TraceWorker : public TraceImplementation {
public:
    enum State : unsigned {
        kClosed = 0,
        kArmed = 1,    // the target opens at the next line
        kStopped = 2,  // opening, or failed or no target: nothing is written
        kOpen = 4,
    };
    // Longest line written, newline and terminator included; longer
    // messages are cut.
    static constexpr unsigned kLineSize = 128000;

    // Parses the TRACE setting of the process settings.
    TraceWorker();
    // Parses the given TRACE text.
    explicit TraceWorker(const EncodedString& setting);
    ~TraceWorker() override;

    bool isIncluded(const char* name) const;
    bool isExcluded(const char* name) const;
    bool isTraceBitSet(const char* name) const;
    // Adds a copy of name unless it is in the list; keeps the list sorted.
    static char** newTrace(char** list, unsigned& count, const char* name);

    void open();
    void close() override;
    bool childMayTrace() const override { return childMayTrace_.load(); }
    void processForked() override;
    void arm() override;
    // The worker's own line, only while armed or open.
    void itrace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const CharString& target() const { return target_; }
    unsigned state() const { return state_.load(); }
    unsigned includedCount() const { return includedCount_; }
    const char* included(unsigned i) const { return included_[i]; }
    unsigned excludedCount() const { return excludedCount_; }
    const char* excluded(unsigned i) const { return excluded_[i]; }

protected:
    void write(const char* where, unsigned line, const char* type, const char* format,
               va_list args) override;

private:
    void parse();

    char** excluded_;
    unsigned excludedCount_;
    char** included_;
    unsigned includedCount_;
    EncodedString setting_;
    CharString target_;
    std::atomic<unsigned> state_;
    std::atomic<bool> childMayTrace_;
    FILE* stream_;
    ElapsedTime clock_;
};

// Build date and time of the program: "Mmm dd yyyy at hh:mm:ss". Each
// module (the engine, every plug-in) keeps its own.
extern const char* BUILD_DATE __attribute__((visibility("hidden")));

// One line of each type when it is on; where is a source file or a function
// signature, line 0 for none.
#define VXR_TRACE_FUNCTION(name) \
    VXR_TRACE_EXPORT void name(const char* where, unsigned line, const char* format, ...) \
        __attribute__((format(printf, 3, 4)))
VXR_TRACE_FUNCTION(traceError);
VXR_TRACE_FUNCTION(traceWarning);
VXR_TRACE_FUNCTION(traceInfo);
VXR_TRACE_FUNCTION(traceCONNECTION);
VXR_TRACE_FUNCTION(traceCUL);
VXR_TRACE_FUNCTION(traceDSL);
VXR_TRACE_FUNCTION(traceLCC);
VXR_TRACE_FUNCTION(traceENTRY);
VXR_TRACE_FUNCTION(traceDPLX);
VXR_TRACE_FUNCTION(traceEXCPTN);
VXR_TRACE_FUNCTION(traceRDR);
#undef VXR_TRACE_FUNCTION

#endif
