/*
 * Writes diagnostic lines to a file, stdout or stderr, as chosen by the TRACE setting, which also
 * selects the message types. A function such as traceError() checks its flag on the installed
 * implementation and hands the line over; TraceWorker::write() composes and writes it. The worker
 * is kClosed until arm(), kArmed until a line makes write() call open(), kStopped while opening or
 * after a failure, and then kOpen. Installing an implementation with instance(t) arms it; a worker
 * that is still closed drops its lines. Threads share the implementation pointer, flags and state,
 * which are therefore atomic.
 */
#include "foundation/trace.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/cul_api.h"
#include "foundation/debugger_settings.h"

// Tells when this source file was compiled, which need not be when the program was linked.
const char* BUILD_DATE = __DATE__ " at " __TIME__;

namespace {

// Every type name the TRACE setting knows, and the two that are always on.
const char* const kKnownTypes[] = {"ALL", "CONNECTION", "CUL", "DPLX", "DSL", "ENTRY",
                                   "ERROR", "EXCPTN", "EXPR", "LCC", "RDR", "WARNING"};
const char* const kDefaultTypes[] = {"ERROR", "WARNING"};

// The name behind each flag word (word 0 has none).
const char* const kWordNames[TraceImplementation::TraceFlags::kCount] = {
    nullptr, "ERROR", "WARNING", "ALL", "CONNECTION", "CUL", "DSL",
    "LCC", "ENTRY", "DPLX", "EXPR", "EXCPTN", "RDR"};

// Passed as the origin of the worker's own lines. composeLine() cuts it at the parenthesis, giving
// "void TraceWorker::itrace(340): ".
const char kItraceWhere[] = "void TraceWorker::itrace(const char*, ...)";
const unsigned kItraceLine = 340;

// Lines that fit here are written without taking heap memory, so that the
// fatal-error reports need none.
const unsigned kShortLineSize = 2048;

std::atomic<TraceImplementation*> implementation{nullptr};

TraceWorker* localTrace() {
    // Held by pointer, so static destruction does not destroy the worker and destructors of other
    // static objects can still trace.
    static TraceWorker* const worker = new TraceWorker();
    return worker;
}

// The trace file, made or emptied like fopen's "w" but as a file of this
// user's alone: traces hold the command line, hosts, ports and the request
// flow. Null when the name holds a link or another user's file.
FILE* openTraceFile(const EncodedString& name) {
    int fd = -1;
    if (CUL_Api::openPrivate(name, CUL_Api::kPrivateReplace, fd) != 0) return nullptr;
    FILE* stream = ::fdopen(fd, "a");
    // Once fdopen() succeeds the stream owns the descriptor; only on failure must it be closed
    // here.
    if (stream == nullptr) CUL_Api::close(fd);
    return stream;
}

// The binary search needs the list in strcmp order, which newTrace() restores after each
// insertion.
bool inList(char* const* list, unsigned count, const char* name) {
    if (list == nullptr) return false;
    return std::binary_search(list, list + count, name, [](const char* a, const char* b) {
        return std::strcmp(a, b) < 0;
    });
}

// Composes a line into buffer; the message is cut so that the newline and
// the terminator always fit. Returns false when something was cut.
class LineBuilder {
public:
    // With a size of 8, limit_ is 7 and at most 6 characters are kept: "abcdefg" becomes "abcdef",
    // the newline goes to index 6 and the terminator to index 7.
    LineBuilder(char* buffer, unsigned size) : buffer_(buffer), limit_(size - 1), used_(0), cut_(false) {
        buffer_[0] = '\0';
    }
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        addv(format, args);
        va_end(args);
    }
    void addv(const char* format, va_list args) {
        const unsigned room = limit_ - used_;  // terminator included
        const int n = std::vsnprintf(buffer_ + used_, room, format, args);
        if (n < 0) {
            buffer_[used_] = '\0';
            return;
        }
        if (static_cast<unsigned>(n) >= room) {
            cut_ = true;
            // Leaves room for the terminator only, so any further text is dropped while finish()
            // can still add its newline.
            used_ = limit_ - 1;
        } else {
            used_ += static_cast<unsigned>(n);
        }
    }
    // Appends the newline; returns the whole text.
    const char* finish() {
        buffer_[used_] = '\n';
        buffer_[used_ + 1] = '\0';
        return buffer_;
    }
    bool cut() const { return cut_; }

private:
    char* buffer_;
    unsigned limit_;  // room for everything but the newline
    unsigned used_;
    bool cut_;
};

void composeLine(LineBuilder& b, const char* elapsed, const char* where, unsigned line,
                 const char* type, const char* format, va_list args) {
    b.add("%s (%ld): ", elapsed, static_cast<long>(pthread_self()));
    if (type != nullptr) b.add("**%s: ", type);
    if (where != nullptr) {
        // A function signature loses its parameter list.
        const char* paren = std::strchr(where, '(');
        if (paren != nullptr && paren > where)
            b.add("%.*s", static_cast<int>(paren - where), where);
        else
            b.add("%s", where);
        if (line != 0)
            b.add("(%d): ", static_cast<int>(line));
        else
            b.add(": ");
    }
    b.addv(format, args);
}

// The text ends in a newline of its own. ctime_r() takes no size and needs at least 26 bytes, so
// the buffer must not be smaller.
void timeText(char* text, unsigned size) {
    const std::time_t now = std::time(nullptr);
    if (ctime_r(&now, text) == nullptr) std::snprintf(text, size, "?\n");
}

// Restores errno at the end of the scope, so that a trace call between a failed system call and
// the check of its error does not change the outcome.
class ErrnoKeeper {
public:
    ErrnoKeeper() : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }

private:
    int saved_;
};

void typeLine(TraceImplementation::TraceFlags::Word word, const char* type, const char* where,
              unsigned line, const char* format, va_list args) {
    TraceImplementation* t = implementation.load(std::memory_order_acquire);
    if (t == nullptr) t = TraceImplementation::instance();
    // The flag is tested before anything is formatted, which keeps a switched-off type cheap.
    if (t->isOn(word)) t->trace(where, line, type, format, args);
}

}  // namespace

// ---- TraceImplementation

TraceImplementation::~TraceImplementation() = default;

void TraceImplementation::TraceFlags::clear() {
    for (auto& w : words_) w.store(0, std::memory_order_relaxed);
}

void TraceImplementation::TraceFlags::set(TraceWorker& worker) {
    // Names and flag words are matched by index, so kWordNames must keep the order of the Word
    // values. Relaxed stores are enough, because write() checks state_ itself before it uses the
    // stream.
    for (unsigned i = 1; i < kCount; ++i)
        words_[i].store(worker.isTraceBitSet(kWordNames[i]) ? 1 : 0, std::memory_order_relaxed);
    words_[kOn].store(worker.target().length() != 0 ? 1 : 0, std::memory_order_relaxed);
}

TraceImplementation* TraceImplementation::instance() {
    TraceImplementation* t = implementation.load(std::memory_order_acquire);
    if (t != nullptr) return t;
    ErrnoKeeper keep;
    TraceImplementation* expected = nullptr;
    TraceImplementation* local = localTrace();
    // If another thread installed an implementation first, the exchange fails and puts that one
    // into expected. This path does not arm the worker.
    if (!implementation.compare_exchange_strong(expected, local, std::memory_order_acq_rel))
        return expected;
    return local;
}

TraceImplementation* TraceImplementation::current() { return implementation.load(std::memory_order_acquire); }

void TraceImplementation::instance(TraceImplementation* t) {
    ErrnoKeeper keep;
    if (t == nullptr) t = localTrace();
    implementation.store(t, std::memory_order_release);
    t->arm();
}

// ---- TraceWorker

TraceWorker::TraceWorker()
    : TraceWorker(DebuggerSettings::instance()->value(DebuggerSettings::kTRACE)) {}

TraceWorker::TraceWorker(const EncodedString& setting)
    : excluded_(nullptr),
      excludedCount_(0),
      included_(nullptr),
      includedCount_(0),
      setting_(setting),
      state_(kClosed),
      childMayTrace_(false),
      stream_(nullptr) {
    parse();
}

TraceWorker::~TraceWorker() {
    close();
    for (unsigned i = 0; i < excludedCount_; ++i) std::free(excluded_[i]);
    for (unsigned i = 0; i < includedCount_; ++i) std::free(included_[i]);
    std::free(excluded_);
    std::free(included_);
}

// Splits the setting into a target and a list of types, then completes both lists. "out,~,CUL"
// excludes CUL and includes the other known types; "out,DSL" includes DSL, ERROR and WARNING and
// excludes the rest. Case and blanks around a type do not matter. An empty setting leaves the
// target empty and every flag off.
void TraceWorker::parse() {
    CharString text;
    text.loadFrom(setting_, EncodedString::kUTF8);
    text.stripLeading(L' ').stripTrailing(L' ');
    if (text.length() != 0) {
        unsigned next = 1;  // first position after the target
        if (text[1u] == L',') {
            target_ = L"stderr";
        } else {
            const unsigned comma = text.indexOf(L',', 1);
            const unsigned end = comma == 0 ? text.length() + 1 : comma;
            target_ = CharString(text.operator const wchar_t*(), end - 1);
            target_.stripLeading(L' ').stripTrailing(L' ');
            // Stays on the comma itself, so the first token is empty and gets skipped. Without a
            // comma, next lies past the end and the loop does not run.
            next = end;
        }

        bool toExcluded = false;
        while (next <= text.length()) {
            unsigned comma = text.indexOf(L',', next);
            if (comma == 0) comma = text.length() + 1;
            CharString token(text.operator const wchar_t*() + (next - 1), comma - next);
            next = comma + 1;
            token.stripLeading(L' ').stripTrailing(L' ');
            if (token.length() == 0) continue;
            token.upper();
            if (token == CharString(L"~")) {
                // Only before any included type.
                if (includedCount_ == 0) toExcluded = true;
                continue;
            }
            const EncodedString name = token.encoded();
            if (toExcluded)
                excluded_ = newTrace(excluded_, excludedCount_, name);
            else
                included_ = newTrace(included_, includedCount_, name);
        }

        if (includedCount_ == 0) {
            for (const char* known : kKnownTypes)
                if (!isExcluded(known)) included_ = newTrace(included_, includedCount_, known);
        } else {
            for (const char* always : kDefaultTypes)
                if (!isExcluded(always)) included_ = newTrace(included_, includedCount_, always);
            for (const char* known : kKnownTypes)
                if (!isIncluded(known)) excluded_ = newTrace(excluded_, excludedCount_, known);
        }
    }
    flags_.set(*this);
}

bool TraceWorker::isIncluded(const char* name) const { return inList(included_, includedCount_, name); }

bool TraceWorker::isExcluded(const char* name) const { return inList(excluded_, excludedCount_, name); }

// Needs a target, and exclusion is checked before inclusion. A null name asks only whether there
// is a target.
bool TraceWorker::isTraceBitSet(const char* name) const {
    if (target_.length() == 0) return false;
    if (name == nullptr) return true;
    if (isExcluded(name)) return false;
    if (included_ == nullptr) return true;
    if (isIncluded(name)) return true;
    return isIncluded("ALL");
}

// Adds a copy of name unless it is already listed. The caller must store the returned pointer,
// because realloc() may have moved the list.
char** TraceWorker::newTrace(char** list, unsigned& count, const char* name) {
    if (inList(list, count, name)) return list;
    char** grown = static_cast<char**>(std::realloc(list, (count + 1) * sizeof(char*)));
    char* copy = strdup(name);
    if (grown == nullptr || copy == nullptr) {
        std::free(copy);
        // The count is unchanged here. If only the copy failed, the old block may be gone and the
        // grown one must be returned; if realloc() failed, the old list is still valid.
        return grown != nullptr ? grown : list;
    }
    grown[count++] = copy;
    std::sort(grown, grown + count, [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    return grown;
}

// Only a closed worker is armed, so installing it again neither disturbs an open trace nor retries
// a failed one.
void TraceWorker::arm() {
    unsigned closed = kClosed;
    state_.compare_exchange_strong(closed, kArmed);
}

void TraceWorker::open() {
    // One thread opens; lines of other threads meanwhile are dropped.
    unsigned armed = kArmed;
    // The state stays kStopped on each early return below, so a target that cannot be opened is
    // tried once and not again for every line.
    if (!state_.compare_exchange_strong(armed, kStopped)) return;
    flags_.clear();
    if (target_.length() == 0) return;

    char now[64];
    timeText(now, sizeof now);

    FILE* stream = nullptr;
    bool perProcess = false;
    const EncodedString target(target_);
    if (std::strcmp(target, "stdout") == 0) {
        stream = stdout;
        perProcess = true;
    } else if (std::strcmp(target, "stderr") == 0) {
        stream = stderr;
        perProcess = true;
    } else {
        const ByteString native = target.convertToNative();
        const char* path = reinterpret_cast<const char*>(static_cast<const unsigned char*>(native));
        struct stat st {};
        if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
            // In a directory each process gets a file named after its id, for example "/1234.trc",
            // so a forked child can open its own. A single named file would be emptied by a child
            // that opened it again, hence perProcess stays false there.
            char name[32];
            std::snprintf(name, sizeof name, "/%ld.trc", static_cast<long>(getpid()));
            EncodedString file = target;
            file += EncodedString(name, EncodedString::kUTF8);
            stream = openTraceFile(file);
            perProcess = true;
        } else {
            stream = openTraceFile(target);
        }
    }
    if (stream == nullptr) {
        childMayTrace_.store(false);
        return;
    }
    stream_ = stream;
    childMayTrace_.store(perProcess);
    // Stored after stream_ with release order, so a thread that reads kOpen also sees the stream.
    // The header lines below need this state too, since they pass through write().
    state_.store(kOpen, std::memory_order_release);
    flags_.set(*this);

    itrace("Trace start at %s", now);
    itrace("Included trace types:");
    bool any = false;
    for (unsigned i = 0; i < includedCount_; ++i) {
        if (std::strcmp(included_[i], "ALL") == 0) continue;
        itrace("   %s", included_[i]);
        any = true;
    }
    if (!any) itrace("   None");
    itrace("Excluded trace types:");
    for (unsigned i = 0; i < excludedCount_; ++i) itrace("   %s", excluded_[i]);
    if (excludedCount_ == 0) itrace("   None");
    itrace("Build Date: %s\n", BUILD_DATE);
    const EncodedString all = DebuggerSettings::instance()->allSettings();
    itrace("Environment settings:\n%s", static_cast<const char*>(all));
}

void TraceWorker::close() {
    flags_.clear();
    if (stream_ == nullptr) return;
    char now[64];
    timeText(now, sizeof now);
    // Has to come before the stream is closed and the state changes, as write() drops lines unless
    // the trace is open.
    itrace("Trace end at %s", now);
    if (stream_ != stdout && stream_ != stderr) std::fclose(stream_);
    stream_ = nullptr;
    state_.store(kClosed);
}

void TraceWorker::processForked() {
    ErrnoKeeper keep;
    // Read before close(), which resets stream_.
    const bool reopen = childMayTrace_.load() && stream_ != nullptr;
    close();
    if (reopen) {
        // close() leaves kClosed, but open() proceeds only from kArmed.
        state_.store(kArmed);
        open();
    }
}

void TraceWorker::itrace(const char* format, ...) {
    const unsigned s = state_.load(std::memory_order_acquire);
    if (s != kArmed && s != kOpen) return;
    va_list args;
    va_start(args, format);
    write(kItraceWhere, kItraceLine, nullptr, format, args);
    va_end(args);
}

void TraceWorker::write(const char* where, unsigned line, const char* type, const char* format,
                        va_list args) {
    if (state_.load(std::memory_order_acquire) == kClosed) return;
    ErrnoKeeper keep;
    if (state_.load(std::memory_order_acquire) == kArmed) open();
    if (state_.load(std::memory_order_acquire) != kOpen) return;

    char elapsed[ElapsedTime::kTextSize];
    clock_.format(elapsed, sizeof elapsed);

    char shortLine[kShortLineSize];
    // Formatting uses up a va_list, and a long line is formatted twice, so each pass works on its
    // own copy.
    va_list first;
    va_copy(first, args);
    LineBuilder small(shortLine, sizeof shortLine);
    composeLine(small, elapsed, where, line, type, format, first);
    va_end(first);

    const char* text = small.finish();
    char* big = nullptr;
    if (small.cut()) {
        // Only a line cut at the short size is composed again in a larger buffer. If the memory
        // cannot be had, the cut line is written instead.
        big = static_cast<char*>(std::malloc(kLineSize));
        if (big != nullptr) {
            va_list again;
            va_copy(again, args);
            LineBuilder full(big, kLineSize);
            composeLine(full, elapsed, where, line, type, format, again);
            va_end(again);
            text = full.finish();
        }
    }
    // The line goes out in one call, so lines of different threads do not mix within the stream.
    // Flushing at once keeps it even if the process dies right after.
    std::fputs(text, stream_);
    std::fflush(stream_);
    std::free(big);
}

// ---- one function per trace type

#define VXR_TYPE_FUNCTION(name, word, type)                                   \
    void name(const char* where, unsigned line, const char* format, ...) {    \
        va_list args;                                                         \
        va_start(args, format);                                               \
        typeLine(TraceImplementation::TraceFlags::word, type, where, line, format, args); \
        va_end(args);                                                         \
    }
// Each function differs only in the flag it tests and the type it prints. traceInfo() shares the
// flag of traceWarning(), so excluding WARNING silences both; its lines start with "****: " after
// the time and thread.
VXR_TYPE_FUNCTION(traceError, kError, "ERROR")
VXR_TYPE_FUNCTION(traceWarning, kWarning, "WARNING")
VXR_TYPE_FUNCTION(traceInfo, kWarning, "**")
VXR_TYPE_FUNCTION(traceCONNECTION, kConnection, "CONNECTION")
VXR_TYPE_FUNCTION(traceCUL, kCUL, "CUL")
VXR_TYPE_FUNCTION(traceDSL, kDSL, "DSL")
VXR_TYPE_FUNCTION(traceLCC, kLCC, "LCC")
VXR_TYPE_FUNCTION(traceENTRY, kEntry, "ENTRY")
VXR_TYPE_FUNCTION(traceDPLX, kDPLX, "DPLX")
VXR_TYPE_FUNCTION(traceEXCPTN, kExcptn, "EXCPTN")
VXR_TYPE_FUNCTION(traceRDR, kRDR, "RDR")
#undef VXR_TYPE_FUNCTION
