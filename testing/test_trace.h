// The program's trace in one scratch file, for tests that check trace
// lines. Make one per test program and keep it, e.g. in a function-local
// static; the file is removed when the program ends.
#ifndef TESTING_TEST_TRACE_H
#define TESTING_TEST_TRACE_H

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "foundation/encoded_string.h"
#include "foundation/trace.h"
#include "testing/test_support.h"

namespace testing_support {

class TraceFile {
public:
    // Traces these types ("ALL", "DPLX", "CONNECTION", ...) to
    // $TMPDIR/<name>.<pid> (or under /tmp).
    TraceFile(const std::string& name, const std::string& types) {
        const char* base = std::getenv("TMPDIR");
        path_ = std::string(base != nullptr && *base ? base : "/tmp") + "/" + name + "." + std::to_string(getpid());
        // Never destroyed: the trace may still be reached while the program ends.
        TraceImplementation::instance(new TraceWorker(es(path_ + "," + types)));
    }
    ~TraceFile() { unlink(path_.c_str()); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    const std::string& path() const { return path_; }
    // Everything traced so far.
    std::string text() const { return readFile(path_); }

private:
    std::string path_;
};

// What a trace file received since the mark was made.
class TraceMark {
public:
    explicit TraceMark(const TraceFile& file) : file_(file), start_(file.text().size()) {}
    std::string since() const { return file_.text().substr(start_); }

private:
    const TraceFile& file_;
    std::size_t start_;
};

}  // namespace testing_support

#endif
