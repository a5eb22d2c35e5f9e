// Writes character and string texts of the value formatter as C literals
// into a C program that prints the bytes each literal makes, and the bytes
// they came from; the debuggee's compiler must give the same bytes back.
// literal_texts_gen narrow|utf8|wide PROGRAM EXPECTED
// narrow: every byte and strings of any bytes in the C locale with an
// ISO-8859-1 native code page (bytes 0x80 to 0xff only where the C library
// converts that code page); utf8: strings with multibyte characters in a
// UTF-8 locale; wide: wide characters and strings, UTF-8 native.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "evaluator/results/format_tree_node.h"
#include "foundation/encoded_string.h"
#include "foundation/target_bytes.h"

namespace {

std::string str(const ByteString& b) {
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}

std::string hex(unsigned value, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*x", digits, value);
    return b;
}

// A random code point of a wide character: no surrogate, no zero.
unsigned codePoint(std::mt19937& random) {
    for (;;) {
        const unsigned pick = random() % 4;
        unsigned c = pick == 0 ? random() % 128 : pick == 1 ? random() % 0x800 : pick == 2 ? random() % 0x10000
                                                                                         : random() % 0x110000;
        if (c != 0 && (c < 0xD800 || c > 0xDFFF)) return c;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s narrow|utf8|wide PROGRAM EXPECTED\n", argv[0]);
        return 2;
    }
    const bool wide = std::strcmp(argv[1], "wide") == 0;
    const bool utf8 = std::strcmp(argv[1], "utf8") == 0;
    if (std::setlocale(LC_CTYPE, wide || utf8 ? "C.UTF-8" : "C") == nullptr && utf8) {
        std::fprintf(stderr, "no C.UTF-8 locale: multibyte strings left out\n");
        std::ofstream(argv[2]) << "int main(void) { return 0; }\n";
        std::ofstream{argv[3]};
        return 0;
    }
    // Whether the native code page keeps bytes above 0x7f as they are.
    const bool latin1 = str(FormatTreeNode::formatU1(0xE9, 5)) == "'\xE9'";
    if (!wide && !utf8 && !latin1) std::fprintf(stderr, "no ISO-8859-1 converter: bytes 0x80 to 0xff left out\n");
    const unsigned top = latin1 ? 256 : 128;
    std::ofstream program(argv[2]), expected(argv[3]);
    program << "#include <stdio.h>\n#include <wchar.h>\n"
               "static void bytes(const char* s, unsigned n) {\n"
               "  for (unsigned i = 0; i < n; ++i) printf(\"%02x\", (unsigned char)s[i]);\n  printf(\"\\n\");\n}\n"
               "static void chars(const wchar_t* s, unsigned n) {\n"
               "  for (unsigned i = 0; i < n; ++i) printf(\"%08x\", (unsigned)s[i]);\n  printf(\"\\n\");\n}\n"
               "int main(void) {\n";
    std::mt19937 random(48);
    if (utf8) {
        // Multibyte characters decode to one character and encode back.
        for (int n = 0; n < 300; ++n) {
            std::string s, line;
            const unsigned length = random() % 20;
            for (unsigned i = 0; i < length; ++i) {
                const unsigned c = random() % 2 == 0 ? 1 + random() % 127 : codePoint(random);
                const ByteString one = EncodedString(std::wstring(1, static_cast<wchar_t>(c)).c_str()).convert(EncodedString::kUTF8);
                s += str(one);
            }
            program << "  { static const char s[] = " << str(FormatTreeNode::formatString(s.data(), s.size()))
                    << "; bytes(s, sizeof s - 1); }\n";
            for (unsigned char c : s) line += hex(c, 2);
            expected << line << "\n";
        }
    } else if (!wide) {
        // Every character, then strings rich in escapes and digits after them.
        for (unsigned c = 0; c < top; ++c) {
            program << "  { char c = " << str(FormatTreeNode::formatU1(static_cast<unsigned char>(c), 5))
                    << "; bytes(&c, 1); }\n";
            expected << hex(c, 2) << "\n";
        }
        const char pool[] = "0123456789abcdefABCDEFgxyz \"'?\\";
        for (int n = 0; n < 300; ++n) {
            std::string s;
            const unsigned length = random() % 40;
            for (unsigned i = 0; i < length; ++i) {
                const unsigned pick = random() % 3;
                s += pick == 0 ? static_cast<char>(1 + random() % (top - 1))
                               : pick == 1 ? pool[random() % (sizeof pool - 1)] : static_cast<char>(1 + random() % 31);
            }
            program << "  { static const char s[] = " << str(FormatTreeNode::formatString(s.data(), s.size()))
                    << "; bytes(s, sizeof s - 1); }\n";
            std::string line;
            for (unsigned char c : s) line += hex(c, 2);
            expected << line << "\n";
        }
    } else {
        for (int n = 0; n < 300; ++n) {
            const unsigned c = n < 128 ? static_cast<unsigned>(n) : codePoint(random);
            program << "  { wchar_t c = " << str(FormatTreeNode::formatU4(c, 5)) << "; chars(&c, 1); }\n";
            expected << hex(c, 8) << "\n";
        }
        for (int n = 0; n < 300; ++n) {
            std::vector<unsigned char> text;
            std::string line;
            const unsigned length = random() % 30;
            for (unsigned i = 0; i < length; ++i) {
                const unsigned pick = random() % 3;
                const unsigned c = pick == 0 ? 1 + random() % 31 : pick == 1 ? "0123456789abcdefAF"[random() % 18]
                                                                             : codePoint(random);
                unsigned char b[4];
                target_bytes::writeU32(b, c);
                text.insert(text.end(), b, b + 4);
                line += hex(c, 8);
            }
            program << "  { static const wchar_t s[] = "
                    << str(FormatTreeNode::formatWchar(text.data(), 4, static_cast<unsigned>(text.size())))
                    << "; chars(s, sizeof s / sizeof s[0] - 1); }\n";
            expected << line << "\n";
        }
    }
    program << "  return 0;\n}\n";
    return program && expected ? 0 : 1;
}
