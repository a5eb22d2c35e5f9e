/*
 * Splits a program's argument vector into the debugger's own path, its options, and the debuggee's
 * name and arguments, and keeps the result in one process-wide object. The UNIXDebuggerParameters
 * constructor resolves argv[0] first, then hands each argument and its successor to addOption,
 * which matches it through checkParameter and files it in the debugger, remote or plus list. The
 * first argument that is not an option becomes the debuggee name, and what follows is appended to
 * the debuggee's argument text. Options from the table are recorded under their full names, which
 * is what lets valueByName and traceForm find them after an abbreviation.
 */
#include "foundation/debugger_parameters.h"

#include <unistd.h>

#include <string>

#include "foundation/cul_api.h"

namespace {

CharString wide(const char* native) {
    CharString text;
    text.loadFrom(native, EncodedString::kNative);
    return text;
}

std::string utf8(const EncodedString& text) { return std::string(text, text.length()); }

std::string utf8(const CharString& text) { return utf8(text.encoded()); }

EncodedString fromUtf8(const std::string& text) { return EncodedString(text.c_str(), EncodedString::kUTF8); }

// compare() stops at the end of a text shorter than the prefix, so a short text simply does not
// match.
bool startsWith(const std::string& text, const char* prefix) { return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0; }

// Prefixes a relative path with the working directory; unchanged when that
// cannot be read.
std::string makeAbsolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buffer[4098];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return path;
    std::string cwd = utf8(EncodedString(buffer, EncodedString::kNative));
    // In the root directory the cwd is "/" itself; dropping that slash gives "/x" for "x" instead
    // of "//x".
    if (!cwd.empty() && cwd.back() == '/') cwd.pop_back();
    return cwd + "/" + path;
}

// Removes "/./", "//" and "/../" with the component before it, one at a
// time; a path that climbs above the root gives an empty text.
std::string normalise(std::string path) {
    // Each pass makes one replacement and searches again from the start, since a removal can join
    // two pieces into a new match. "/./" and "//" go first so that the component before "/../" is
    // a real one: in "/a/./../b" the "." would otherwise be removed as the parent, leaving "/a/b"
    // instead of "/b".
    for (;;) {
        std::string::size_type at = path.find("/./");
        if (at != std::string::npos) {
            path.replace(at, 3, "/");
            continue;
        }
        at = path.find("//");
        if (at != std::string::npos) {
            path.replace(at, 2, "/");
            continue;
        }
        at = path.find("/../");
        if (at == std::string::npos) return path;
        // Must come before the rfind: with at equal to 0, at - 1 would wrap round and the search
        // would cover the whole path.
        if (at == 0) return std::string();
        // For "/a/b/../c", at is 4 and before is 2, so five characters "/b/.." are erased and
        // "/a/c" remains. The slash that ends "/../" is kept as the separator.
        const std::string::size_type before = path.rfind('/', at - 1);
        if (before == std::string::npos)
            path.erase(0, at + 4);  // a relative path: its first component goes
        else
            path.erase(before, at + 3 - before);
    }
}

// Table entries are told apart by their name constants.
bool isFlagOf(const wchar_t* name, const wchar_t* option) { return name == option; }

}  // namespace

// ---------------------------------------------------------------- arg list

DebuggerArgList::DebuggerArgList() : args_(new CharString*[1]), count_(0) { args_[0] = nullptr; }

// The list owns both the texts and the pointer array; pointers taken from args() or operator[] end
// with it.
DebuggerArgList::~DebuggerArgList() {
    for (unsigned i = 0; i < count_; ++i) delete args_[i];
    delete[] args_;
}

// Grows by exactly one entry: count_ + 2 slots hold the old pointers, a new copy of arg and the
// closing null. The texts stay where they are, but the array moves, so a pointer got earlier from
// args() is stale after this call.
void DebuggerArgList::addArg(const CharString& arg) {
    CharString** grown = new CharString*[count_ + 2];
    for (unsigned i = 0; i < count_; ++i) grown[i] = args_[i];
    grown[count_] = new CharString(arg);
    grown[count_ + 1] = nullptr;
    delete[] args_;
    args_ = grown;
    ++count_;
}

void DebuggerArgList::addArg(const EncodedString& arg) {
    CharString text;
    text.loadFrom(arg, EncodedString::kUTF8);
    addArg(text);
}

// Searches from the newest entry back, so a repeated option overrides the earlier one. Positions
// count from 1: in "-qport=8001" the '=' is at 7, the name is the 6 characters before it and the
// value starts at 8.
EncodedString DebuggerArgList::valueByName(const EncodedString& name) const {
    CharString wanted;
    wanted.loadFrom(name, EncodedString::kUTF8);
    for (unsigned i = count_; i-- > 0;) {
        const CharString& entry = *args_[i];
        if (entry == wanted) return EncodedString("1", EncodedString::kUTF8);
        const unsigned equals = entry.indexOf(L'=');
        // Skips entries without '=' and those with nothing after it, so "-qport=" does not hide an
        // earlier "-qport=8001".
        if (equals == 0 || equals >= entry.length()) continue;
        if (CharString(static_cast<const wchar_t*>(entry), equals - 1) == wanted)
            return EncodedString(CharString(entry, equals + 1));
    }
    return EncodedString();
}

// ---------------------------------------------------------------- options

const wchar_t* const DebuggerParameters::kOptionsEnd = L"--";
const wchar_t* const DebuggerParameters::kDaemon = L"-qdaemon";
const wchar_t* const DebuggerParameters::kQuiet = L"-qquiet";
const wchar_t* const DebuggerParameters::kQuestion = L"-?";
const wchar_t* const DebuggerParameters::kHelp = L"-help";
const wchar_t* const DebuggerParameters::kSession = L"-qsession";
const wchar_t* const DebuggerParameters::kAddress = L"-qaddress";
const wchar_t* const DebuggerParameters::kConnect = L"-qconnect";
const wchar_t* const DebuggerParameters::kDisplay = L"-qdisplay";
const wchar_t* const DebuggerParameters::kHost = L"-qhost";
const wchar_t* const DebuggerParameters::kPort = L"-qport";
const wchar_t* const DebuggerParameters::kProtocol = L"-qprotocol";
const wchar_t* const DebuggerParameters::kTitle = L"-qtitle";
const wchar_t* const DebuggerParameters::kUiAddress = L"-quiaddress";
const wchar_t* const DebuggerParameters::kUiPort = L"-quiport";
const wchar_t* const DebuggerParameters::kEngineHost = L"-qenginehost";
const wchar_t* const DebuggerParameters::kStartupKey = L"-startupKey";
const wchar_t* const DebuggerParameters::kRunTo = L"-qrunTo";
const wchar_t* const DebuggerParameters::kConsole = L"-qconsole";
const wchar_t* const DebuggerParameters::kDplxLevel = L"-qdplxlevel";
const wchar_t* const DebuggerParameters::kTrace = L"-qtrace";

// Scanned from the top until the null name, and the first match wins. A minimum has to be long
// enough to tell similar names apart: "-qcon" fits both -qconnect and -qconsole, so each needs 6
// characters. The names must be the constants themselves, because addOption identifies an entry by
// pointer through isFlagOf.
const DebuggerParameters::ParmTest DebuggerParameters::_parmTest[] = {
    {kOptionsEnd, 2, nullptr},   {kDaemon, 8, nullptr},     {kQuiet, 6, nullptr},
    {kQuestion, 2, nullptr},     {kHelp, 2, nullptr},       {kSession, 5, L"="},
    {kAddress, 6, L"="},         {kConnect, 6, L"="},       {kDisplay, 6, L"="},
    {kHost, 6, L"="},            {kPort, 6, L"="},          {kProtocol, 6, L"="},
    {kTitle, 6, L"="},           {kUiAddress, 6, L"="},     {kUiPort, 6, L"="},
    {kEngineHost, 9, L"="},      {kStartupKey, 8, L"="},    {kRunTo, 4, L"="},
    {kConsole, 6, L"="},         {kDplxLevel, 11, L"="},    {kTrace, 7, L"="},
    {nullptr, 0, nullptr},
};

DebuggerParameters* DebuggerParameters::_instance = nullptr;

// Creates the object on the first call and keeps it for the life of the process; nothing here
// deletes it.
DebuggerParameters* DebuggerParameters::instance(int argc, char** argv) {
    if (_instance == nullptr) _instance = new UNIXDebuggerParameters(argc, argv);
    return _instance;
}

DebuggerParameters::DebuggerParameters()
    : quiet_(0),
      helpRequested_(0),
      daemonMode_(0),
      optionsEnded_(0),
      attachRequested_(0),
      addressGiven_(0),
      startupKeyGiven_(0) {}

DebuggerParameters::~DebuggerParameters() = default;

// An argument counts as an option only while no debuggee name is set and "--" has not been seen.
// After "--", even "-x" is taken as the debuggee name. The length is tested first because arg[1u]
// reads the first character.
bool DebuggerParameters::isDebuggerArg(const CharString& arg) const {
    return arg.length() != 0 && debuggeeName_.length() == 0 && !optionsEnded_ &&
           (arg[1u] == L'-' || arg[1u] == L'+');
}

// Drops plain double quotes and resolves escapes in one pass. A backslash before a quote gives a
// literal quote anywhere, while a doubled backslash shrinks to one only inside quotes; other
// backslashes stay. An unclosed quote is accepted and runs to the end.
CharString DebuggerParameters::unquote(const CharString& arg) {
    std::wstring out;
    bool quoted = false;
    const unsigned n = arg.length();
    for (unsigned i = 1; i <= n; ++i) {
        const wchar_t c = arg[i];
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L'\\' && i < n && arg[i + 1] == L'"') {
            out += L'"';
            ++i;
        } else if (c == L'\\' && quoted && i < n && arg[i + 1] == L'\\') {
            out += L'\\';
            ++i;
        } else {
            out += c;
        }
    }
    return CharString(out.data(), static_cast<unsigned>(out.size()));
}

// The first non-empty argument becomes the debugger name just as given, without the path search of
// setDebuggerName; later ones go to addOption.
int DebuggerParameters::addDebuggerArg(const CharString& arg, const CharString& next) {
    if (arg.length() == 0) return 1;
    if (debuggerName_.length() == 0) {
        debuggerName_ = EncodedString(arg);
        return 1;
    }
    return addOption(arg, next);
}

void DebuggerParameters::appendDebuggeeArg(const CharString& arg) {
    if (debuggeeArgs_.length() != 0) debuggeeArgs_ += EncodedString(" ", EncodedString::kUTF8);
    debuggeeArgs_ += arg.makeToken();
}

// Attach requests are kept in both lists in the form "-a" or "-a<text>", whichever spelling was
// used on the command line.
void DebuggerParameters::addAttach(const CharString& text) {
    attachRequested_ = 1;
    debuggerArgs_.addArg(text);
    remoteArgs_.addArg(text);
}

// Tries the option table first, then the attach forms, then '+' options, and finally keeps an
// unknown option as it is. The return value tells the caller how many arguments were used up.
int DebuggerParameters::addOption(const CharString& arg, const CharString& next) {
    if (arg.length() == 0) return 1;
    if (!isDebuggerArg(arg)) {
        // The first argument that is not an option closes the option part for good; later calls
        // then add to the debuggee's arguments.
        optionsEnded_ = 1;
        if (debuggeeName_.length() == 0)
            debuggeeName_ = EncodedString(arg);
        else
            appendDebuggeeArg(arg);
        return 1;
    }

    for (const ParmTest* entry = _parmTest; entry->name != nullptr; ++entry) {
        // checkParameter may cut its argument down to the value, so each entry is tried on a fresh
        // copy and arg stays whole.
        CharString copy(arg);
        if (entry->separator == nullptr) {
            if (!checkParameter(copy, entry->name, entry->minimum, 0, L" ")) continue;
            debuggerArgs_.addArg(CharString(entry->name));
            if (isFlagOf(entry->name, kOptionsEnd))
                optionsEnded_ = 1;
            else if (isFlagOf(entry->name, kDaemon))
                daemonMode_ = 1;
            else if (isFlagOf(entry->name, kQuiet))
                quiet_ = 1;
            else
                helpRequested_ = 1;
            return 1;
        }
        if (!checkParameter(copy, entry->name, entry->minimum, 0, L"=")) continue;
        // Written without "=", a value option has no value: it is recorded by
        // its name alone and reads as "1", as a flag does, so that its own
        // name never becomes its value.
        const bool valueless = copy.length() == arg.length();
        // The full name replaces an abbreviation: "-qses=multi" is stored as "-qsession=multi", so
        // valueByName finds it under "-qsession".
        const CharString text =
            valueless ? CharString(entry->name) : CharString(entry->name) + CharString(L"=") + copy;
        debuggerArgs_.addArg(text);
        if (isFlagOf(entry->name, kSession)) {
            CharString value(copy);
            // The last -qsession decides: "multi", or a short form down to "mul", turns daemon
            // mode on, and any other value turns it off, even after -qdaemon.
            daemonMode_ = checkParameter(value, L"multi", 3, 0, L" ") ? 1 : 0;
        } else if (isFlagOf(entry->name, kPort) || isFlagOf(entry->name, kAddress)) {
            addressGiven_ = 1;
        } else if (isFlagOf(entry->name, kStartupKey)) {
            remoteArgs_.addArg(text);
            startupKeyGiven_ = 1;
        }
        return 1;
    }

    CharString copy(arg);
    copy.stripLeading(L' ');
    copy.stripTrailing(L' ');
    // Handles "-a" alone, "-a" with a separate value, and "-a" joined to digits. Other options
    // that begin with "-a" fall through to the code below.
    if (copy.length() >= 2 && copy[1u] == L'-' && (copy[2u] == L'a' || copy[2u] == L'A')) {
        CharString bare(copy);
        if (checkParameter(bare, L"-a", 2, 0, L" ")) {
            // "-a" followed by "1234" is stored as "-a1234", and 2 tells the caller to step over
            // the value. A successor that starts with '-' or '+' is an option of its own and is
            // left for the next call.
            if (next.length() != 0 && next[1u] != L'-' && next[1u] != L'+') {
                addAttach(CharString(L"-a") + next);
                return 2;
            }
            addAttach(CharString(L"-a"));
            return 1;
        }
        if (CharString(copy, 3).isDigits()) {
            addAttach(arg);
            return 1;
        }
    }
    CharString pid(copy);
    if (checkParameter(pid, L"-qpid", 5, 0, L" ")) {
        addAttach(CharString(L"-a"));
        return 1;
    }
    pid = copy;
    // "-qpid=1234" leaves "1234" in pid and is stored as "-a1234", so readers of the lists meet
    // only the "-a" form.
    if (checkParameter(pid, L"-qpid", 5, 0, L"=")) {
        addAttach(CharString(L"-a") + pid);
        return 1;
    }
    // '+' options go to their own list only; unknown '-' options go to both the debugger and the
    // remote list.
    if (arg[1u] == L'+') {
        plusArgs_.addArg(arg);
        return 1;
    }
    debuggerArgs_.addArg(arg);
    remoteArgs_.addArg(arg);
    return 1;
}

EncodedString DebuggerParameters::valueByName(const EncodedString& name) const {
    return debuggerArgs_.valueByName(name);
}

EncodedString DebuggerParameters::valueByName(const char* name) const {
    return valueByName(EncodedString(name, EncodedString::kUTF8));
}

// Comparing with the full name is enough for dump(), because addOption has already written
// abbreviations out in full. An option with nothing after the '=' is returned unchanged.
CharString DebuggerParameters::traceForm(const CharString& option) {
    const CharString prefix = CharString(kStartupKey) + CharString(L"=");
    if (option.length() <= prefix.length() || CharString(option, 1, prefix.length(), 0) != prefix)
        return option;
    return prefix + CharString(L"********");
}

EncodedString DebuggerParameters::dump() const {
    std::string text = "Debugger Program Name: >" + utf8(debuggerName_) + "<\n";
    text += "Debugger Args:\n";
    for (unsigned i = 0; i < debuggerArgs_.count(); ++i)
        text += "   >" + utf8(traceForm(debuggerArgs_[i])) + "<\n";
    text += "   --\tend --\n";
    text += "Debuggee Name: >" + utf8(debuggeeName_) + "<\n";
    text += "Debuggee Args: >" + utf8(debuggeeArgs_) + "<\n";
    return fromUtf8(text);
}

// ---------------------------------------------------------------- Linux form

UNIXDebuggerParameters::UNIXDebuggerParameters(int argc, char** argv) {
    if (argc < 1 || argv == nullptr) return;
    // A null argv[0] becomes an empty text, which setDebuggerName ignores, leaving the name empty.
    setDebuggerName(EncodedString(argv[0] != nullptr ? argv[0] : "", EncodedString::kNative));
    int i = 1;
    for (; i < argc; ++i) {
        const CharString arg = unquote(wide(argv[i]));
        const CharString next = i + 1 < argc ? unquote(wide(argv[i + 1])) : CharString();
        // The debugger name is settled: an argument never becomes it, even
        // when argv[0] could not be resolved.
        const int used = addOption(arg, next);
        // The debuggee name ends option parsing. The break skips the loop's own increment, so i is
        // moved past the name here; otherwise the name would be repeated as the first debuggee
        // argument.
        if (debuggeeName_.length() != 0) {
            ++i;
            break;
        }
        if (used == 2) ++i;
    }
    // Debuggee arguments are passed on without unquote(), so their quotes and backslashes reach
    // makeToken() as they were given.
    for (; i < argc; ++i) appendDebuggeeArg(wide(argv[i]));
}

UNIXDebuggerParameters::~UNIXDebuggerParameters() = default;

// Paths starting with "/", "./" or "../" are taken directly, and other names go through
// searchPath. If nothing is found, the name keeps its earlier value.
void UNIXDebuggerParameters::setDebuggerName(const EncodedString& path) {
    if (path.length() == 0) return;
    const std::string given = utf8(path);
    EncodedString found;
    if (given[0] == '/')
        found = path;
    else if (startsWith(given, "./") || startsWith(given, "../"))
        found = fromUtf8(makeAbsolute(given));
    else
        found = searchPath(path);
    if (found.length() == 0) return;
    // The resolved link may be relative, so it is made absolute before normalise(), which cannot
    // remove a leading "../" that has no slash in front.
    const std::string resolved = makeAbsolute(utf8(resolveSymbolicLink(found)));
    debuggerName_ = fromUtf8(normalise(resolved));
}

// ---------------------------------------------------------------- matching

int checkParameter(CharString& arg, const CharString& name, unsigned int minimum, int exact,
                   const wchar_t* separators) {
    if (arg.length() < minimum) return 0;
    // n is the length of the matching start. For "-qport=8001" and "-qport" it is 6, character 7
    // is the separator, and arg becomes the text from 8 on, "8001". "-qportx" fails because 'x' is
    // no separator.
    const unsigned n = arg.matchLength(name, exact);
    if (n < minimum) return 0;
    // A match that uses up the whole argument leaves arg unchanged; addOption relies on this to
    // see that no value was given.
    if (n == arg.length()) return 1;
    if (separators == nullptr) return 0;
    const wchar_t after = arg[n + 1];
    bool separator = false;
    for (const wchar_t* s = separators; *s != 0; ++s)
        if (*s == after) separator = true;
    if (!separator) return 0;
    arg = CharString(arg, n + 2);
    return 1;
}

int checkParameter(CharString& arg, const wchar_t* name, unsigned int minimum, int exact,
                   const wchar_t* separators) {
    return checkParameter(arg, CharString(name), minimum, exact, separators);
}
