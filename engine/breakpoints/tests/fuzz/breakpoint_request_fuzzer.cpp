// Random breakpoint requests into the request record reader. Input: one byte
// whose low bit chooses the event form, then the request body (an 8-byte
// header is put before it). A request is read whole or refused with the
// reader's error; a record read is copied and counts hits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/breakpoints/dplx_breakpoint_request.h"
#include "engine/breakpoints/tests/no_thread.h"
#include "foundation/cul_exception.h"

namespace {

void check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int isEvent = data[0] & 1;
    std::vector<unsigned char> bytes = {0, 0, 0, static_cast<unsigned char>(isEvent ? 35 : 1), 0, 0, 0, 0};
    bytes.insert(bytes.end(), data + 1, data + size);
    DPLX_Command_StringRO request(DPLX_Command_StringRO::REQUEST, static_cast<unsigned>(bytes.size()),
                                  bytes.data());
    try {
        DPLX_Breakpoint_Specification record(request, isEvent);
        check(request._buffer_index == 74);
        check(record.hitCount == 0 && record.autoSetEntry == 0);
        check(isEvent || record.eventText.length() == 0);
        DPLX_Breakpoint_Specification copy(record);
        check(copy.eventText.length() == 0 && copy.variableText == record.variableText);
        breakpoint_tests::NoThread thread;
        for (unsigned hit = 1; hit <= 16; ++hit) {
            const bool stops = copy.is_true(thread);
            check(copy.hitCount == hit);
            check(!stops || (hit >= copy.from && (copy.to == 0 || hit <= copy.to)));
        }
    } catch (const CUL_Exception&) {
    }
    return 0;
}
