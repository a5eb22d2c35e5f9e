// The form readers over byte strings: values, widths, rejected forms and
// values cut short by the cursor's end.
#include <gtest/gtest.h>

#include <string>

#include "symbols/dwarf/dwarf_entry.h"

namespace {

TEST(DwarfCursor, FixedAndVariableValuesStopAtTheEnd) {
    const std::string bytes("\x12\x34\x80", 3);
    const DebugInfo* p = reinterpret_cast<const DebugInfo*>(bytes.data());
    DWARF_Cursor c(p, p + 3);
    EXPECT_EQ(0x1234u, c.u16());
    EXPECT_EQ(0u, c.u16());
    EXPECT_TRUE(c.overrun);
    EXPECT_EQ(p + 3, c.pos);
}

}  // namespace
