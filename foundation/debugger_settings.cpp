/*
 * Builds the process's settings table from environment variables and keeps each entry's text and
 * number in step. The Setting constructor reads one variable, strips blanks and calls fixup, which
 * interprets the text by type with the scan helpers and, for flags and numbers, falls back to the
 * default; setValue runs the same fixup on later changes. The base constructor fills the first 23
 * slots and settles CONSOLE, then DebuggerSettingsLINUX fills the six after them. Lookups by name
 * return references into the table, so a later change shows through them.
 */
#include "foundation/debugger_settings.h"

#include <cstring>
#include <cwchar>

#include "foundation/char_string.h"

namespace {

bool isScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A text that is one decimal integer and nothing after it, as the scan
// "%d%c" (or "%u%c") finding exactly one item: blanks, then a sign, then
// digits up to the end. Magnitudes beyond 32 bits are kept as a flag in
// 'overflow' instead of being wrapped in a way that depends on the host.
struct WholeNumber {
    // Stays false for an empty text, a lone sign or trailing characters; the other members count
    // only when it is true.
    bool valid = false;
    bool negative = false;
    bool overflow = false;
    unsigned long long magnitude = 0;
};

WholeNumber scanWhole(const char* s) {
    WholeNumber n;
    while (isScanSpace(*s)) ++s;
    if (*s == '+' || *s == '-') n.negative = *s++ == '-';
    if (*s < '0' || *s > '9') return n;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // Once past 32 bits the magnitude is frozen, but the digits are still consumed so that
        // valid can be decided. "4294967296" is therefore valid with overflow set.
        if (!n.overflow) {
            n.magnitude = n.magnitude * 10 + static_cast<unsigned>(*s - '0');
            if (n.magnitude > 0xFFFFFFFFull) n.overflow = true;
        }
    }
    n.valid = *s == '\0';
    return n;
}

// "%d": the whole text as a 32-bit signed number.
bool scanSigned(const char* s, int& out) {
    // On failure out is left untouched, which fixup relies on.
    const WholeNumber n = scanWhole(s);
    if (!n.valid || n.overflow) return false;
    if (n.negative) {
        // The negative range reaches one further: "-2147483648" is accepted and "2147483648" is
        // not. Negating as long long keeps that lowest value from overflowing.
        if (n.magnitude > 0x80000000ull) return false;
        out = static_cast<int>(-static_cast<long long>(n.magnitude));
    } else {
        if (n.magnitude > 0x7FFFFFFFull) return false;
        out = static_cast<int>(n.magnitude);
    }
    return true;
}

// "%u": the whole text as a 32-bit unsigned number; a minus sign negates
// modulo 2^32 as the scan does.
bool scanUnsigned(const char* s, int& out) {
    const WholeNumber n = scanWhole(s);
    if (!n.valid || n.overflow) return false;
    unsigned v = static_cast<unsigned>(n.magnitude);
    // "-1" becomes 4294967295, which is then stored in the int as -1 with the same 32 bits.
    if (n.negative) v = 0u - v;
    out = static_cast<int>(v);
    return true;
}

// getNamedSetting returns a reference, so an unknown name needs an empty text that outlives the
// call.
const EncodedString& emptyText() {
    static const EncodedString empty;
    return empty;
}

}  // namespace

// Fills the slots of the new array until real entries are assigned. The names are empty rather
// than null, so a lookup can compare them.
DebuggerSettings::Setting::Setting()
    : name(L""), defaultValue(L""), number(0), type(kSigned) {}

DebuggerSettings::Setting::Setting(const wchar_t* n, SettingType t, const wchar_t* d)
    : name(n), defaultValue(d), number(0), type(t) {
    CharString envName;
    envName.loadFrom(getEnvnamePrefix(), EncodedString::kUTF8);
    envName += CharString(name);
    CharString text;
    text.getEnvVar(envName);
    // Stripping has to come before fixup(), because the number scan rejects trailing blanks: "9000
    // " would otherwise be replaced by the default.
    text.stripLeading(L' ').stripTrailing(L' ');
    value = EncodedString(text);
    fixup();
}

// Blanks are not stripped here, so a numeric setting given "9000 " falls back to its default.
void DebuggerSettings::Setting::setValue(const EncodedString& v) {
    value = v;
    fixup();
}

void DebuggerSettings::Setting::fixup() {
    switch (type) {
    // Text entries keep what was given, even when empty; their default and number play no part.
    case kText:
        break;
    case kFlag: {
        if (value.length() == 0 && defaultValue[0] != L'\0') value = EncodedString(defaultValue);
        if (value.length() == 0) {
            number = 0;
        } else {
            // A number is on unless it is zero, including one beyond 32 bits. Other text is on
            // only if it starts with y or Y, so "yes" gives 1 and "on" gives 0.
            const WholeNumber n = scanWhole(value);
            if (n.valid)
                number = n.magnitude != 0 || n.overflow ? 1 : 0;
            else
                number = value[1u] == 'y' || value[1u] == 'Y' ? 1 : 0;
        }
        // The stored text is reduced to "1" or "0", so a second fixup() gives the same result.
        value = EncodedString(number ? "1" : "0", EncodedString::kUTF8);
        break;
    }
    case kSigned:
    case kUnsigned: {
        const bool isUnsigned = type == kUnsigned;
        int n = 0;
        if (isUnsigned ? scanUnsigned(value, n) : scanSigned(value, n)) {
            number = n;
        } else {
            // Text that is not a number in range is replaced by the default: PORT set to "abc"
            // reads "8001" with number 8001. If the default does not scan either, the number keeps
            // its earlier value.
            value = EncodedString(defaultValue);
            if (isUnsigned ? scanUnsigned(value, n) : scanSigned(value, n)) number = n;
        }
        break;
    }
    default:
        type = kText;
        break;
    }
}

DebuggerSettings* DebuggerSettings::instance() {
    static DebuggerSettings* const settings = new DebuggerSettingsLINUX();
    return settings;
}

// A negative extra counts as 0 both in the allocation and in count_, so the two agree. Entries are
// placed by index, so the order of the lines below does not affect the table.
DebuggerSettings::DebuggerSettings(int extra)
    : settings_(new Setting[kBaseCount + (extra > 0 ? extra : 0)]),
      count_(kBaseCount + (extra > 0 ? static_cast<unsigned>(extra) : 0u)) {
    using S = Setting;
    // Built in this order; each variable is read once, here.
    settings_[kADDR] = S(L"ADDR", S::kText, L"");
    settings_[kLOCAL_PATH] = S(L"LOCAL_PATH", S::kText, L"");
    settings_[kOVERRIDE] = S(L"OVERRIDE", S::kText, L"");
    settings_[kPATH] = S(L"PATH", S::kText, L"");
    settings_[kQUENDUMP] = S(L"QUENDUMP", S::kText, L"");
    settings_[kTRACE] = S(L"TRACE", S::kText, L"");
    settings_[kALWAYS_FOLLOW_PARENT] = S(L"ALWAYS_FOLLOW_PARENT", S::kFlag, L"");
    settings_[kBACKGROUND_READ] = S(L"BACKGROUND_READ", S::kFlag, L"Y");
    settings_[kDEEP_STEP_DEBUG] = S(L"DEEP_STEP_DEBUG", S::kFlag, L"");
    settings_[kDISASM_NOHEX] = S(L"DISASM_NOHEX", S::kFlag, L"");
    settings_[kKERNEL_OVERRIDE] = S(L"KERNEL_OVERRIDE", S::kFlag, L"");
    settings_[kNOASSERT] = S(L"NOASSERT", S::kFlag, L"");
    settings_[kNOSTEP_OVERRIDE] = S(L"NOSTEP_OVERRIDE", S::kFlag, L"");
    settings_[kOLD_USER_INTERFACE] = S(L"OLD_USER_INTERFACE", S::kFlag, L"");
    settings_[kHIDE_SYSTEM_THREADS] = S(L"HIDE_SYSTEM_THREADS", S::kFlag, L"Y");
    settings_[kPLATFORM_ID] = S(L"PLATFORM_ID", S::kUnsigned, L"0");
    settings_[kPORT] = S(L"PORT", S::kUnsigned, L"8001");
    settings_[kTAB] = S(L"TAB", S::kUnsigned, L"8");
    settings_[kTABGRID] = S(L"TABGRID", S::kUnsigned, L"8");
    settings_[kSTG_ADDR_NEW] = S(L"STG_ADDR_NEW", S::kFlag, L"Y");
    settings_[kMULTIPLE_WATCHPOINT] = S(L"MULTIPLE_WATCHPOINT", S::kFlag, L"N");
    settings_[kXWINDOW] = S(L"XWINDOW", S::kFlag, L"Y");
    // The default 99 lies outside the accepted 0 to 2, so an unset variable and a word both reach
    // the block below.
    settings_[kCONSOLE] = S(L"CONSOLE", S::kUnsigned, L"99");

    // CONSOLE also takes the words remote, gui and local (all lower or all
    // upper case); any other text above 2 means remote.
    if (static_cast<unsigned>(settings_[kCONSOLE].number) > 2) {
        // fixup() has already replaced a word such as "gui" by "99", so the variable is read again
        // as text to get the word back.
        const S text(L"CONSOLE", S::kText, L"");
        const char* word = text.value;
        const char* console = "0";
        if (std::strcmp(word, "gui") == 0 || std::strcmp(word, "GUI") == 0)
            console = "1";
        else if (std::strcmp(word, "local") == 0 || std::strcmp(word, "LOCAL") == 0)
            console = "2";
        // Going through setValue() updates text and number together: "gui" ends as "1" and 1.
        settings_[kCONSOLE].setValue(EncodedString(console, EncodedString::kUTF8));
    }
}

DebuggerSettings::~DebuggerSettings() { delete[] settings_; }

bool DebuggerSettings::setNamedSetting(const wchar_t* name, const EncodedString& value) {
    for (unsigned i = 0; i < count_; ++i) {
        if (std::wcscmp(settings_[i].name, name) == 0) {
            settings_[i].setValue(value);
            return true;
        }
    }
    return false;
}

// The name is given without the prefix, as in "PORT". The reference points at the live entry and
// changes when that setting is set again.
const EncodedString& DebuggerSettings::getNamedSetting(const wchar_t* name) const {
    for (unsigned i = 0; i < count_; ++i)
        if (std::wcscmp(settings_[i].name, name) == 0) return settings_[i].value;
    return emptyText();
}

EncodedString DebuggerSettings::allSettings() const {
    const EncodedString equals(" = \"", EncodedString::kUTF8);
    const EncodedString endOfLine("\"\n", EncodedString::kUTF8);
    EncodedString all;
    for (unsigned i = 0; i < count_; ++i) {
        all += EncodedString(settings_[i].name);
        all += equals;
        all += settings_[i].value;
        all += endOfLine;
    }
    return all;
}

// Asks for 29 - 23 = 6 extra slots, the first at index 23. A new entry needs kLinuxCount raised
// with it, or its assignment would write past the array.
DebuggerSettingsLINUX::DebuggerSettingsLINUX() : DebuggerSettings(kLinuxCount - kBaseCount) {
    using S = Setting;
    settings_[kDISPLAY] = S(L"DISPLAY", S::kText, L"");
    settings_[kTRACE_SHELL] = S(L"TRACE_SHELL", S::kFlag, L"");
    settings_[kFORK] = S(L"FORK", S::kText, L"");
    settings_[kVFORK] = S(L"VFORK", S::kText, L"");
    settings_[kDEBUG_ARANGE] = S(L"DEBUG_ARANGE", S::kFlag, L"N");
    settings_[kDEBUG_FRAME] = S(L"DEBUG_FRAME", S::kFlag, L"Y");
}

DebuggerSettingsLINUX::~DebuggerSettingsLINUX() = default;

int DebuggerSettingsLINUX::forkType(const EncodedString& text) const {
    // The empty text is handled first because text[1u] reads the first byte.
    if (text.length() == 0) return 2;
    switch (text[1u]) {
    case 'A':
    case 'a':
        return 3;
    case 'C':
    case 'c':
        return 1;
    case 'P':
    case 'p':
        return 0;
    default:
        return 2;
    }
}

int SettingsCompareFcn(const DebuggerSettings::Setting& a, const DebuggerSettings::Setting& b) {
    return std::wcscmp(a.name, b.name);
}

const EncodedString& getFilenamePrefix() {
    static const EncodedString prefix(L"vxr");
    return prefix;
}

// Built on first use, so it is ready whenever a Setting is constructed, even during static
// initialisation.
const EncodedString& getEnvnamePrefix() {
    static const EncodedString prefix(L"VXR_DBG_");
    return prefix;
}

EncodedString& fabricateName(EncodedString& result, const EncodedString& name) {
    static const EncodedString one = EncodedString::number(1);
    // With the name "log" the result is "vxrlog1". The sum is complete before it is assigned, so
    // name may be the same object as result.
    result = getFilenamePrefix() + name + one;
    return result;
}

EncodedString& fabricateName(EncodedString& result, const wchar_t* name) {
    return fabricateName(result, EncodedString(name));
}
