/*
 * Demangles C++ linkage names and cuts the result down to an unqualified name. The demangler keeps
 * one malloc'd buffer that __cxa_demangle writes to and may replace, so text from demangleIt()
 * holds only until the next call on the same object. The const methods change that buffer, so
 * threads must not share an object without a lock. Base names are cut from the right: parameters,
 * then template arguments, then qualifiers.
 */
#include "evaluator/linux_demangler.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string stripped(const std::string& s) {
    // Text made of spaces alone becomes empty; other white space is kept.
    const std::string::size_type first = s.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The 1-based position of the opener that matches the closer at the end of
// r, searching back from position end with a depth of 1; 0 when none.
std::string::size_type matching(const std::string& r, std::string::size_type end, char opener, char closer) {
    int depth = 1;
    for (std::string::size_type pos = end; pos >= 1; --pos) {
        const char c = r[pos - 1];
        if (c == opener) --depth;
        if (c == closer) ++depth;
        if (depth == 0) return pos;
    }
    return 0;
}

ByteString bytes(const std::string& s) { return ByteString(s.data(), static_cast<unsigned>(s.size())); }

}  // namespace

ByteString CXX_Demangler::extractBaseName(const ByteString& full) {
    const unsigned char* data = full;
    std::string r = full.length() != 0 ? std::string(reinterpret_cast<const char*>(data), full.length()) : std::string();

    const std::string::size_type last = r.rfind(')');
    // p is the position after the last closing parenthesis, or 0 without one. For A::f(int) const
    // it is 9, the tail is const, and the text is cut back to A::f(int).
    const std::string::size_type p = last == std::string::npos ? 0 : last + 1;
    if (p != 0 && r.size() - p >= 2) {
        const std::string tail = stripped(r.substr(p));
        if (tail == "const" || tail == "volatile") r = r.substr(0, p);
    }
    if (p != 0 && p == r.size()) {
        // The search starts just before the final closer. In f(a(b)) the inner pair cancels out
        // and q is 2, which leaves f. A q below 2 means no opener or nothing in front of it, and
        // the full name is returned.
        const std::string::size_type q = matching(r, r.size() - 1, '(', ')');
        if (q < 2) return full;
        r = stripped(r.substr(0, q - 1));
    }
    if (!r.empty() && r.back() == '>') {
        const std::string::size_type o = r.find("operator");
        // A final > may belong to an operator, not to template arguments, so A::operator-> returns
        // operator-> before any bracket matching.
        if (o != std::string::npos) {
            const std::string after = stripped(r.substr(o + 8));
            if (after == "->" || after == ">>" || after == ">") return bytes(r.substr(o));
        }
        const std::string::size_type q = matching(r, r.size() - 1, '<', '>');
        if (q < 2) return full;
        r = stripped(r.substr(0, q - 1));
    }
    // Qualifiers go last, because parameters and template arguments can hold :: themselves:
    // f(std::string) cut here first would give string). A single colon is not a qualifier.
    const std::string::size_type colon = r.rfind(':');
    if (colon != std::string::npos && colon + 1 >= 2 && r[colon - 1] == ':') r = r.substr(colon + 1);
    return bytes(r);
}

Linux_Demangler::Linux_Demangler() : buffer_(nullptr), size_(0) { reallocBuffer(1000); }

Linux_Demangler::~Linux_Demangler() { std::free(buffer_); }

void Linux_Demangler::reallocBuffer(unsigned n) const {
    if (n <= size_) return;
    // The old text is dropped, not copied, so pointers from demangleIt() die here. If malloc
    // fails, the size of 0 makes a later request try again.
    std::free(buffer_);
    buffer_ = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    size_ = buffer_ != nullptr ? n : 0;
}

const char* Linux_Demangler::demangleIt(const char* name) const {
    // __cxa_demangle also reads bare type codes and would turn a plain name i into int, so names
    // without a leading underscore are refused.
    if (name == nullptr || name[0] != '_') return nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        size_t length = size_;
        int status = 0;
        char* out = abi::__cxa_demangle(name, buffer_, &length, &status);
        if (status == 0 && out != nullptr) {
            // The call hands back its buffer, grown when the text did not fit.
            if (out != buffer_) {
                // The old block may already be freed, so buffer_ must take the new one, which the
                // destructor then releases.
                buffer_ = out;
                size_ = length > 0 ? static_cast<unsigned>(length - 1) : 0;
                if (size_ < std::strlen(out)) size_ = static_cast<unsigned>(std::strlen(out));
            }
            return out;
        }
        if (attempt == 0) reallocBuffer(static_cast<unsigned>(length));
    }
    return nullptr;
}

void Linux_Demangler::demangle_name(const char* name, ByteString& full) const {
    const char* text = demangleIt(name);
    if (text == nullptr) text = name;
    full = ByteString(text, static_cast<unsigned>(std::strlen(text)));
}

void Linux_Demangler::demangle_name(const char* name, ByteString& full, ByteString& base) const {
    const char* text = demangleIt(name);
    if (text != nullptr) {
        full = ByteString(text, static_cast<unsigned>(std::strlen(text)));
        base = CXX_Demangler::extractBaseName(full);
    } else {
        // An undemangled name is its own base name and is not cut. It must not be null, as strlen
        // reads it.
        full = ByteString(name, static_cast<unsigned>(std::strlen(name)));
        base = full;
    }
}
