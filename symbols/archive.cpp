/*
 * Finds a member of a Unix ar archive and returns the offset of its data, by walking the headers
 * from the front of the file. Each round reads one header, checks its size field, takes the name
 * from the header or from the long-name table, and compares it with the wanted one. The table must
 * come before the members that refer to it, since the walk does not go back. The result 0 means
 * not found as well as malformed; it cannot be a real offset, because the first data starts at 8 +
 * 60 = 68.
 */
#include "symbols/archive.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/trace.h"

namespace {

constexpr int kMagicSize = 8;
constexpr int kHeaderSize = 60;
constexpr int kNameSize = 16;
// The size stands in bytes 48 to 57. The two bytes after it, which end the header, are not
// checked.
constexpr int kSizeField = 48;
constexpr int kSizeFieldSize = 10;

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The decimal number of a header field: leading blanks, digits, then only
// blanks. False for anything else (a sign among them) and for values above
// INT_MAX.
bool decimalField(const unsigned char* field, int length, long long& value) {
    int i = 0;
    while (i < length && field[i] == ' ') ++i;
    if (i == length || !isDigit(field[i])) return false;
    value = 0;
    for (; i < length && isDigit(field[i]); ++i) {
        value = value * 10 + (field[i] - '0');
        // Tested after each digit, so the sum cannot overflow: "2147483648" fails at its last
        // digit.
        if (value > INT_MAX) return false;
    }
    for (; i < length; ++i)
        if (field[i] != ' ') return false;
    return true;
}

// The header's name bytes as printable text for the trace.
std::string printable(const unsigned char* name, int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
        text += (name[i] >= 0x20 && name[i] < 0x7F) ? static_cast<char>(name[i]) : '?';
    return text;
}

}  // namespace

unsigned int IRDR_find_archive_member(IRDR_Archive_File& file, const EncodedString& member) {
    unsigned char magic[kMagicSize];
    if (file.read(magic, 0, kMagicSize) != kMagicSize || std::memcmp(magic, "!<arch>\n", kMagicSize) != 0)
        return 0;

    const long long fileSize = file.size();
    std::vector<char> table;  // the long-name table with a NUL after it
    bool haveTable = false;
    long long offset = kMagicSize;

    for (;;) {
        // read() is given int offsets, so the header's start and its end, where the data begins,
        // must both fit into an int.
        if (offset > INT_MAX - kHeaderSize) {
            traceWarning(__FILE__, __LINE__, "Archive member header at %lld is beyond the readable range", offset);
            return 0;
        }
        unsigned char header[kHeaderSize];
        const int got = file.read(header, static_cast<int>(offset), kHeaderSize);
        if (got <= 0) return 0;  // the end of the archive
        if (got < kHeaderSize) {
            traceWarning(__FILE__, __LINE__, "Archive member header at %lld is cut short (%d bytes)", offset, got);
            return 0;
        }
        const long long data = offset + kHeaderSize;
        long long size = 0;
        if (!decimalField(header + kSizeField, kSizeFieldSize, size)) {
            traceWarning(__FILE__, __LINE__, "Archive member %s at %lld has a bad size field",
                         printable(header, kNameSize).c_str(), offset);
            return 0;
        }
        // Also bounds the allocation for the long-name table below by the real size of the file.
        if (size > fileSize - data) {
            traceWarning(__FILE__, __LINE__, "Archive member %s at %lld: size %lld goes beyond the end of the file (%lld bytes)",
                         printable(header, kNameSize).c_str(), offset, size, fileSize);
            return 0;
        }

        // Stays null for the symbol table and the long-name table, which are then passed over
        // without a comparison.
        const char* name = nullptr;
        size_t nameLength = 0;
        if (header[0] != '/') {
            name = reinterpret_cast<const char*>(header);
            nameLength = kNameSize;
            // "foo.o/" followed by blanks gives length 5. Without a slash all 16 bytes count,
            // blanks included.
            for (int i = 1; i < kNameSize; ++i) {
                if (header[i] == '/') {
                    nameLength = i;
                    break;
                }
            }
        } else if (isDigit(header[1])) {
            long long reference = 0;
            for (int i = 1; i < kNameSize && isDigit(header[i]) && reference <= INT_MAX; ++i)
                reference = reference * 10 + (header[i] - '0');
            // Leaves out the added NUL, so a reference to it is refused.
            const long long tableSize = haveTable ? static_cast<long long>(table.size()) - 1 : 0;
            if (!haveTable || reference >= tableSize) {
                traceWarning(__FILE__, __LINE__, "Archive member %s at %lld names an entry beyond the long-name table (%lld bytes)",
                             printable(header, kNameSize).c_str(), offset, tableSize);
                return 0;
            }
            name = table.data() + reference;
            // With the table "first_long_name.o/\nsecond.o/\n", the name "/19" leads to
            // "second.o".
            const char* end = static_cast<const char*>(std::memchr(name, '/', tableSize - reference));
            nameLength = end != nullptr ? static_cast<size_t>(end - name) : static_cast<size_t>(tableSize - reference);
        } else if (header[1] == ' ') {
            // The symbol table.
        } else if (header[1] == '/') {
            if (header[2] == ' ' || haveTable) {
                std::vector<char> newTable(static_cast<size_t>(size) + 1, '\0');
                if (size > 0 && file.read(newTable.data(), static_cast<int>(data), static_cast<int>(size)) != size) {
                    traceWarning(__FILE__, __LINE__, "Archive long-name table at %lld is cut short", offset);
                    return 0;
                }
                table.swap(newTable);
                haveTable = true;
            }
        } else {
            traceWarning(__FILE__, __LINE__, "Archive member %s at %lld has an unknown special name",
                         printable(header, kNameSize).c_str(), offset);
            return 0;
        }

        // Comparing lengths first keeps "a.o" from matching "a.obj". Of several members with the
        // same name the first wins.
        if (name != nullptr && nameLength == member.length() &&
            std::memcmp(name, static_cast<const char*>(member), nameLength) == 0)
            return static_cast<unsigned int>(data);

        // Headers start at even offsets: data at 68 with 5 bytes ends at 73, so the next header is
        // at 74.
        offset = data + size;
        if (offset % 2 != 0) ++offset;
    }
}
