// Random packet logs through the record reader and the dump loop's
// printers. Input: one byte choosing the print level, then the log bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>

#include "foundation/std_exception.h"
#include "tools/pktview/dplx_rdr_string.h"
#include "tools/pktview/reader_options.h"

namespace {

class NullBuffer : public std::streambuf {
protected:
    // Returning the character reports success; the inherited version returns end-of-file, which
    // would set the stream bad and suppress later output.
    int overflow(int c) override { return c; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without this, size - 1 below would wrap around.
    if (size == 0) return 0;
    ReaderOptions& o = ReaderOptions::instance();
    // Bits 0 and 1 give level 0 to 3, and bit 6 the extra ignore flag: 0x47 selects level 3 with
    // the flag set.
    o.printLevel = data[0] % 4;
    o.ignoreFlags = ReaderOptions::kDefaultIgnoreFlags | (data[0] & 0x40u);
    // Protocol level and view count are static and would otherwise leak from one input into the
    // next.
    Dplx_Rdr_String::resetForTest();
    const int fd = memfd_create("log", MFD_CLOEXEC);
    if (fd < 0) return 0;
    // Writing leaves the position at the end, so the reader needs the rewind.
    if (write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return 0;
    }
    NullBuffer sink;
    std::ostream out(&sink);
    for (;;) {
        std::unique_ptr<Dplx_Rdr_Packet> packet(readLogRecord(fd));
        if (!packet) break;
        // A rejected packet must not stop the records behind it; other exception types escape and
        // end the run.
        try {
            std::unique_ptr<Dplx_Rdr_String> printer(createPrinter(*packet));
            printer->print(out);
        } catch (const StdException&) {
        } catch (const char*) {
        }
    }
    close(fd);
    return 0;
}
