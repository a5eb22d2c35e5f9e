// Arbitrary files through the `ar` member search. Input: the file; the
// search looks for the members of the kept archives, for names the file's
// first header spells, and for names no archive can hold. A member found
// must lie in the file behind a header that names it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "symbols/archive.h"

namespace {

class MemoryArchive : public IRDR_Archive_File {
public:
    MemoryArchive(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    int read(void* buffer, int offset, int length) override {
        if (offset < 0 || length <= 0 || std::size_t(offset) >= size_) return 0;
        const std::size_t n = std::min(std::size_t(length), size_ - std::size_t(offset));
        std::memcpy(buffer, data_ + offset, n);
        return int(n);
    }
    int size() override { return int(size_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

void find(MemoryArchive& file, const std::uint8_t* data, std::size_t size, const std::string& text) {
    const EncodedString member(text.c_str(), EncodedString::kUTF8);
    const unsigned at = IRDR_find_archive_member(file, member);
    if (at == 0) return;
    const std::string name(static_cast<const char*>(member), member.length());
    check(size >= 8 + 60 && at >= 8 + 60 && at <= size && at % 2 == 0);
    const std::uint8_t* header = data + at - 60;
    if (header[0] == '/') {
        check(isDigit(header[1]));  // a long name
    } else {
        check(name.size() <= 16 && std::memcmp(header, name.data(), name.size()) == 0);
        check(name.size() == 16 || header[name.size()] == '/');
    }
}

const char* const kNames[] = {"ar_a.o",
                              "odd.txt",
                              "ar_sixteen_chr.o",
                              "ar_member_with_a_long_name.o",
                              "second_long_named_data.txt",
                              "",
                              "/",
                              "//",
                              "a"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    MemoryArchive file(data, size);
    for (const char* name : kNames) find(file, data, size, name);
    if (size >= 8 + 16) {
        const char* first = reinterpret_cast<const char*>(data + 8);
        std::string name(first, 16);
        find(file, data, size, name);
        const std::size_t slash = name.find('/');
        if (slash != std::string::npos) find(file, data, size, name.substr(0, slash));
    }
    return 0;
}
