// BigEndianReader: reads golden change-packet and reply bytes back in the
// tests: numbers at a position or in turn, and the strings and contexts
// behind offset words.
#ifndef ENGINE_CHANGES_TESTS_BIG_ENDIAN_READER_H
#define ENGINE_CHANGES_TESTS_BIG_ENDIAN_READER_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct BigEndianReader {
    explicit BigEndianReader(std::string b, unsigned start = 0) : bytes(std::move(b)), at(start) {}

    unsigned number(unsigned offset, unsigned width) const {
        unsigned v = 0;
        if (offset + width > bytes.size()) {
            ADD_FAILURE() << "read of " << width << " bytes at " << offset << " past " << bytes.size();
            return 0;
        }
        for (unsigned i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
        return v;
    }
    unsigned u8() { return next(1); }
    unsigned u16() { return next(2); }
    unsigned u32() { return next(4); }
    unsigned next(unsigned width) {
        const unsigned v = number(at, width);
        at += width;
        return v;
    }
    void skip(unsigned n) { at += n; }
    // The text behind an offset word (lengthWidth 2 or 4); "" for offset 0.
    std::string text(unsigned offset, unsigned lengthWidth = 2) const {
        if (offset == 0) return std::string();
        const unsigned length = number(offset, lengthWidth);
        if (offset + lengthWidth + length > bytes.size()) {
            ADD_FAILURE() << "string at " << offset << " runs past the end";
            return std::string();
        }
        return bytes.substr(offset + lengthWidth, length);
    }
    // The next word is an offset: the text there.
    std::string deferredText(unsigned lengthWidth = 2) { return text(u32(), lengthWidth); }

    std::string bytes;
    unsigned at;
};

// The frame of the reply to that code among a request's frames; "" for none.
inline std::string replyFrame(unsigned code, const std::vector<std::string>& frames) {
    for (const std::string& f : frames)
        if (f.size() >= 4 && BigEndianReader(f).number(0, 4) == code) return f;
    return std::string();
}

// The change packet of that type among them; "" for none.
inline std::string changeFrame(unsigned type, const std::vector<std::string>& frames) {
    for (const std::string& f : frames) {
        const BigEndianReader r(f);
        if (f.size() >= 8 && r.number(0, 4) == 0 && r.number(4, 4) == type) return f;
    }
    return std::string();
}

#endif
