// Random register texts into each register kind's parse. Input: one byte
// choosing the register (integers of 1, 4, 8, 32, 64 and 128 bits, a
// sub-register, doubles in 64- and 128-bit registers), then the text. A
// parsed value has the register's size; an integer's text formats and
// reads back to the same value; a floating-point text is exactly the
// column's width.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_register.h"
#include "engine/session/dplx_register_manager.h"
#include "engine/session/tests/register_rig.h"

namespace {

void check(bool holds) {
    if (!holds) __builtin_trap();
}

struct Setup {
    Setup() {
        register_rig::Group& g = processor.group(0, true);
        processor.add(g, "B1", 1, 0);
        processor.add(g, "R8", 8, 0);
        processor.add(g, "R32", 32, 2);
        processor.part(*processor.registers.back(), "P4", 4);
        processor.add(g, "R64", 64, 0);
        processor.add(g, "R128", 128, 0);
        processor.add(g, "F64", 64, 1);
        processor.add(g, "F128", 128, 3);
        register_rig::scripted() = &processor;
        register_rig::start(rig);
        rig.manager().duById(1)->registerManager().build(0, 1);
    }
    DPLX_Register_Manager& registers() { return rig.manager().duById(1)->registerManager(); }
    LevelGuard level{308};
    register_rig::Processor processor;
    session_tests::Rig rig;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static Setup* setup = new Setup;
    DPLX_Register_Manager& registers = setup->registers();
    check(registers.count() == 8);
    DPLX_Register& reg = *registers.at(data[0] % registers.count());
    const std::string typed(reinterpret_cast<const char*>(data + 1), size - 1);
    const EncodedString text(typed.c_str(), EncodedString::kUTF8);
    Bit_Pattern value;
    if (!reg.parse(value, text)) return 0;
    check(value.bit_count() == reg.hslRegister().size());
    EncodedString shown;
    check(reg.format(value, shown));
    const bool floating = reg.kind() == 1 || reg.kind() == 3;
    if (floating) {
        check(shown.length() == (reg.hslRegister().size() > 64 ? 28u : 24u));
        return 0;
    }
    Bit_Pattern again;
    check(reg.parse(again, shown));
    check(again == value);
    return 0;
}
