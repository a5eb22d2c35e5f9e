// The breakpoint packet's items as the user interface reads them, for the
// tests of the collection and of the kinds over the real reader.
#ifndef ENGINE_BREAKPOINTS_TESTS_BREAKPOINT_ITEMS_H
#define ENGINE_BREAKPOINTS_TESTS_BREAKPOINT_ITEMS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/protocol/dplx_command_string.h"
#include "engine/protocol/dplx_command_string_ro.h"
#include "foundation/target_bytes.h"

namespace breakpoint_tests {

// One breakpoint item as the user interface reads it.
struct Item {
    unsigned id = 0, state = 0, type = 0, typeQual = 0, attributes = 0, every = 0, to = 0, from = 0;
    std::string variable, module, part, file;
    // The expression value stays the raw buffer offset of the condition block. It is 0 when there
    // is no condition, and then the condition fields below keep their defaults.
    unsigned expression = 0, byteCount = 0, engineData = 0, entryId = 0;
    Std_Context context;
    unsigned unit = 0;
    std::string address;
    unsigned parent = 0;
    std::vector<Std_Context> views;
    // The condition block, when Expression points to one.
    Std_Context conditionContext;
    std::string condition;
    unsigned conditionUnit = 0, conditionEntry = 0;
};

// Decodes by absolute offsets from the start of the buffer. It keeps only a pointer to the bytes,
// so the command string must outlive the reader; the items it returns own their strings and may
// outlive both.
class Reader {
public:
    explicit Reader(const DPLX_Command_String& b) : bytes_(b.data()), size_(b.length()) {}
    unsigned u32(unsigned at) const {
        // EXPECT_LE records the failure but does not leave the function, so the bound is tested
        // again below and a short buffer yields 0 instead of a read past the end.
        EXPECT_LE(at + 4, size_);
        return at + 4 <= size_ ? target_bytes::readU32(bytes_ + at) : 0;
    }
    unsigned u16(unsigned at) const {
        EXPECT_LE(at + 2, size_);
        return at + 2 <= size_ ? target_bytes::readU16(bytes_ + at) : 0;
    }
    // A deferred string: its offset word at `at`.
    std::string text(unsigned at) const {
        const unsigned offset = u32(at);
        if (offset == 0) return "";
        // The length word comes first, so the characters start two bytes after the offset and need
        // no terminator.
        const unsigned length = u16(offset);
        EXPECT_LE(offset + 2 + length, size_);
        return std::string(reinterpret_cast<const char*>(bytes_) + offset + 2, length);
    }
    Std_Context context(unsigned at) const {
        Std_Context c;
        // A context takes 12 bytes, with the part before the view.
        c.partId = u16(at);
        c.view = u16(at + 2);
        c.fileNumber = u32(at + 4);
        c.line = u32(at + 8);
        return c;
    }
    Item item(unsigned at) const {
        Item i;
        i.id = u32(at);
        i.state = u16(at + 4);
        i.type = u16(at + 6);
        i.typeQual = u32(at + 8);
        i.attributes = u16(at + 12);
        i.every = u32(at + 14);
        i.to = u32(at + 18);
        i.from = u32(at + 22);
        i.variable = text(at + 26);
        i.module = text(at + 30);
        i.part = text(at + 34);
        i.file = text(at + 38);
        i.expression = u32(at + 42);
        i.byteCount = u32(at + 46);
        i.engineData = u32(at + 50);
        i.entryId = u32(at + 54);
        i.context = context(at + 58);
        i.unit = u32(at + 70);
        i.address = text(at + 74);
        i.parent = u32(at + 78);
        // The fixed part of an item is 84 bytes and the contexts follow it directly: view 0 is at
        // 84, view 1 at 96, view 2 at 108.
        const unsigned n = u16(at + 82);
        for (unsigned v = 0; v < n; ++v) i.views.push_back(context(at + 84 + 12 * v));
        if (i.expression != 0) {
            const unsigned block = i.expression;
            // The block is four words: context offset, text offset, unit and entry. The context is
            // itself reached through an offset, and 0 means it is absent.
            const unsigned contextOffset = u32(block);
            if (contextOffset != 0) i.conditionContext = context(contextOffset);
            i.condition = text(block + 4);
            i.conditionUnit = u32(block + 8);
            i.conditionEntry = u32(block + 12);
        }
        return i;
    }
    // Every item of a CHANGED_INFO buffer of the breakpoint packet.
    std::vector<Item> items() const {
        std::vector<Item> out;
        EXPECT_EQ(u32(4), 2u);
        const unsigned n = u32(16);
        // A single item starts right at 20. With several, the words from 20 on are offsets of the
        // items, so the second item is found through the word at 24.
        if (n == 1) {
            out.push_back(item(20));
            return out;
        }
        for (unsigned k = 0; k < n; ++k) out.push_back(item(u32(20 + 4 * k)));
        return out;
    }

private:
    const unsigned char* bytes_;
    unsigned size_;
};

}  // namespace breakpoint_tests

#endif
