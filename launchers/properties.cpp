/*
 * Loads "key = value" text into a hash table and answers lookups from it. set() cuts the file into
 * lines, setLine() turns each into a key and a value, and setProperty() stores the pair. Nothing
 * is cleared between files, so a later file adds to an earlier one and wins where keys repeat.
 */
#include "launchers/properties.h"

#include <cstdio>
#include <string>

#include "foundation/char_string.h"
#include "foundation/std_exception.h"

namespace {

bool whiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && whiteSpace(s[b])) ++b;
    while (e > b && whiteSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

EncodedString native(const std::string& s) {
    return EncodedString(ByteString(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size())),
                         EncodedString::kNative);
}

}  // namespace

Properties::Properties(const FileName* file) : table_(kBuckets, kElementsPerBlock, 0, nullptr) {
    // The result of set() is dropped here; a caller that must know whether the file opened calls
    // set() itself.
    if (file != nullptr) set(*file);
}

Properties::~Properties() { table_.removeAll(); }

int Properties::set(const FileName& file) {
    const ByteString name = file.text().convertToNative();
    const std::string path(reinterpret_cast<const char*>(static_cast<const unsigned char*>(name)), name.length());
    // The "e" closes the descriptor on exec, so a program started meanwhile does not inherit it.
    FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) return 1;
    std::string line;
    for (;;) {
        // Kept as int so that the byte 0xFF differs from EOF.
        const int c = std::fgetc(f);
        if (c == EOF) break;
        if (c == '\n') {
            setLine(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // The last line counts without a line feed too.
    if (!line.empty()) setLine(line);
    std::fclose(f);
    return 0;
}

// For "k==v=w # n" the cut leaves "k==v=w ", the key is "k" and the value "v=w": only the first
// run of "=" separates. A line without "=" becomes a key with an empty value.
void Properties::setLine(const std::string& line) {
    const std::string part = line.substr(0, line.find('#'));
    const std::size_t equals = part.find('=');
    std::string key = part, value;
    if (equals != std::string::npos) {
        key = part.substr(0, equals);
        const std::size_t after = part.find_first_not_of('=', equals);
        if (after != std::string::npos) value = part.substr(after);
    }
    setProperty(native(trimmed(key)), native(trimmed(value)));
}

void Properties::setProperty(const EncodedString& key, const EncodedString& value) {
    // Blank lines and pure comment lines end here, as their key is empty.
    if (key.length() == 0) return;
    if (HashElement* e = table_.find(key)) {
        e->value = value;
        return;
    }
    table_.add(HashElement(key, value));
}

EncodedString Properties::getProperty(const EncodedString& key) const {
    const HashElement* e = table_.lookup(key);
    // Absent and empty look alike here; hasProperty() tells them apart.
    return e == nullptr ? EncodedString() : e->value;
}

bool Properties::hasProperty(const EncodedString& key) const { return table_.lookup(key) != nullptr; }

int Properties::getInteger(const EncodedString& key) const {
    const HashElement* e = table_.lookup(key);
    int v = 0;
    CharString text;
    if (e != nullptr) text.loadFrom(e->value, EncodedString::kUTF8);
    if (e == nullptr || e->value.length() == 0 || !text.asValue(v))
        throw StdException("int Properties::getInteger(const EncodedString&) const", __LINE__,
                           "Invalid property format.");
    return v;
}
