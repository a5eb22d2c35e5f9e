// Random bytes as the properties file: every line is taken or ignored, the
// defaults stay where no line replaces them, nothing crashes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "daemon/controller_properties.h"
#include "foundation/cul_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("dmnctrlr.properties", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    DMNCTRLR_Properties p{EncodedString(path.c_str(), EncodedString::kUTF8)};
    close(fd);
    if (p.count() < 7) __builtin_trap();
    try {
        (void)p.getInteger("heart_beat_interval");
    } catch (const CUL_Exception&) {
    }
    (void)p.getString("server_default_port");
    return 0;
}
