/*
 * Holds named settings that start as built-in defaults and are then overlaid by the lines of a
 * properties file. Defaults and file lines both go through setProperty, so a later value replaces
 * an earlier one of the same name. Values stay text until they are asked for: a bad number in the
 * file shows up at getInteger, not while the file is read. The shared object is built on the first
 * call of instance, and later calls hand out the same one.
 */
#include "daemon/controller_properties.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "daemon/common/debugger_application.h"
#include "foundation/cul_exception.h"

namespace {

EncodedString utf8(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The two ends close in on each other, so a string of blanks only ends with b == e and gives an
// empty string. Blanks inside stay: " a b " gives "a b".
std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

DMNCTRLR_Properties* theInstance = nullptr;

}  // namespace

Reference<DMNCTRLR_Properties> DMNCTRLR_Properties::instance() {
    if (theInstance == nullptr) {
        EncodedString dir;
        DMNCTRLR_Properties* made = new DMNCTRLR_Properties();
        // Without an installation directory, or without a readable file in it, the defaults stand
        // alone; the result of readFile is not needed.
        if (DebuggerApplication::installDirectory(dir) == 0 && dir.length() > 0) {
            EncodedString path = dir;
            path += utf8("/bin/");
            path += utf8(kFileName);
            made->readFile(path);
        }
        made->addReference();  // the process keeps its object
        theInstance = made;
    }
    return Reference<DMNCTRLR_Properties>(theInstance);
}

DMNCTRLR_Properties::DMNCTRLR_Properties() { setDefaults(); }

DMNCTRLR_Properties::DMNCTRLR_Properties(const EncodedString& path) {
    // The defaults must come first, or they would overwrite what the file says.
    setDefaults();
    readFile(path);
}

void DMNCTRLR_Properties::setDefaults() {
    EncodedString host;
    if (DebuggerApplication::hostName(host) != 0 || host.length() == 0) host = utf8("127.0.0.1");
    setProperty(utf8("server_default_port"), utf8("8001"));
    setProperty(utf8("server_default_host"), host);
    setProperty(utf8("server_read_timeout"), utf8("10"));
    setProperty(utf8("server_init_timeout"), utf8("10"));
    setProperty(utf8("client_read_timeout"), utf8("10"));
    setProperty(utf8("client_init_timeout"), utf8("200"));
    setProperty(utf8("heart_beat_interval"), utf8("10"));
}

EncodedString DMNCTRLR_Properties::getString(const EncodedString& key) const {
    // A name that is not found gives a negative index, for which at is expected to answer null.
    const DMNCTRLR_ListElement* e = entries_.at(entries_.find(key, 0, false));
    return e == nullptr ? EncodedString() : e->getValue();
}

EncodedString DMNCTRLR_Properties::getString(const char* key) const { return getString(utf8(key)); }

int DMNCTRLR_Properties::getInteger(const EncodedString& key) const {
    const DMNCTRLR_ListElement* e = entries_.at(entries_.find(key, 0, false));
    DMNCTRLR_Reply holder;  // the message's number rules
    if (e != nullptr) holder.addProperty(key, e->getValue());
    int value = 0;
    if (e == nullptr || holder.getIntegerProperty(key, value) != 0)
        throw CUL_Exception("int DMNCTRLR_Properties::getInteger(const EncodedString&) const", 195,
                            "Invalid property format.");
    return value;
}

int DMNCTRLR_Properties::getInteger(const char* key) const { return getInteger(utf8(key)); }

void DMNCTRLR_Properties::setProperty(const EncodedString& key, const EncodedString& value) {
    if (key.length() == 0) return;
    DMNCTRLR_ListElement* e = entries_.at(entries_.find(key, 0, false));
    if (e != nullptr)
        e->setValue(value);
    else
        entries_.add(DMNCTRLR_NameValuePair(key, value));
}

bool DMNCTRLR_Properties::contains(const EncodedString& key) const { return entries_.find(key, 0, false) >= 0; }

int DMNCTRLR_Properties::readFile(const EncodedString& path) {
    const std::string name(static_cast<const char*>(path), path.length());
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    std::string line;
    bool more = true;
    while (more) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any data came; the same read is then made again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // the line read so far is dropped
        std::string lines;
        if (n == 0) {
            // A last line without a line end is still waiting here; the added "\n" sends it
            // through the same loop as the others.
            more = false;
            if (line.empty()) break;
            lines = "\n";
        } else {
            lines.assign(buffer, static_cast<std::size_t>(n));
        }
        for (char c : lines) {
            if (c != '\n') {
                // The line outlives the buffer, so one that is split between two blocks of 4096
                // bytes is joined again.
                line += c;
                continue;
            }
            // Without a '#' find gives npos and the whole line is kept. A '#' inside a value cuts
            // it too: "a=b#c" sets a to "b".
            std::string part = line.substr(0, line.find('#'));
            line.clear();
            const std::size_t eq = part.find('=');
            std::string key = part, value;
            if (eq != std::string::npos) {
                key = part.substr(0, eq);
                // A run of equals signs is one separator: "a==b" gives "b", "a=b=c" gives "b=c",
                // and "a=" gives an empty value.
                const std::size_t after = part.find_first_not_of('=', eq);
                value = after == std::string::npos ? std::string() : part.substr(after);
            }
            key = trimmed(key);
            value = trimmed(value);
            // Blank lines and pure comments arrive with an empty key, which setProperty ignores. A
            // line without '=' sets its name to an empty value.
            setProperty(EncodedString(key.c_str(), EncodedString::kNative),
                        EncodedString(value.c_str(), EncodedString::kNative));
        }
    }
    ::close(fd);
    return 0;
}
