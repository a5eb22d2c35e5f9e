/*
 * Recognises a fixed three-byte sequence at a code address and returns its range for the stepping
 * code to run through; create() supplies this finder behind the common interface.
 */
#include "engine/linux/linux_step_into_stop_finder.h"

#include <cstring>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/thread.h"
#include "foundation/target_byte_string.h"

Step_Into_Stop_Finder* Step_Into_Stop_Finder::create() { return new LINUX_Step_Into_Stop_Finder(); }

DSL_Address_Range* LINUX_Step_Into_Stop_Finder::range_after_prolog(DSL_Loaded_Section&, const Unsigned_Bits& address,
                                                                   Thread& thread) {
    static const unsigned char pattern[3] = {0x55, 0x89, 0xE5};
    DSL_Address_Space& space = thread.process().address_space();
    Byte_String bytes(3u);
    // A short read counts as no match, so memcmp never looks beyond the bytes fetched.
    if (space.read(bytes, address, 3) != 3 || bytes.length() < 3 || std::memcmp(bytes.data(), pattern, 3) != 0)
        return nullptr;
    return space.make_range(address, Unsigned_Bits(3));
}
