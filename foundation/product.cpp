/*
 * Builds file names from small tables that turn a language number and a locale into letters.
 * setLanguage() and setLocale() store what helpFileName() and infFileName() use later, whereas
 * languageModuleName() takes its language as an argument and ignores the stored one. A single
 * static object does the work, and other code reaches it through productDescriptor.
 */
#include "foundation/product.h"

#include "foundation/char_string.h"
#include "foundation/debugger_settings.h"
#include "foundation/message.h"

namespace {

EncodedString utf8(const char* text) { return EncodedString(text, EncodedString::kUTF8); }

// Two-letter code of a language in evaluator module names; null when the
// language has none.
const char* languageCode(int language) {
    switch (language) {
        case 1:
        case 2: return "cx";
        case 3: return "qr";
        case 4: return "pl";
        case 5: return "tl";
        case 6: return "cb";
        case 10: return "jv";
        case 11: return "ft";
        default: return nullptr;
    }
}

// Letter of a language in help and information file names.
const char* helpLetter(int language) {
    // Languages 3, 5 and 7 have an evaluator module but no letter here, so they share "g" with
    // unknown numbers.
    switch (language) {
        case 1:
        case 2: return "x";
        case 4: return "p";
        case 6: return "b";
        case 10: return "j";
        case 11: return "f";
        default: return "g";
    }
}

// Constructed during static initialization, so the message server calls in the constructor have to
// work before main.
DebuggerProduct theProduct;

}  // namespace

CUL_Product* productDescriptor = &theProduct;

CUL_Product::~CUL_Product() = default;

// Until the setters are called, language 0 gives "g" and the message letter is empty: base "x"
// gives "xdhg1.hlp".
DebuggerProduct::DebuggerProduct() : language_(0) {
    CUL_Message::MessageServer::instance()->set_message_file();
}

DebuggerProduct::~DebuggerProduct() = default;

void DebuggerProduct::moduleFileName(FileName& result, const EncodedString& component,
                                     const EncodedString& suffix) const {
    result = FileName(getFilenamePrefix() + utf8("d") + component + utf8("1") + suffix);
    result.validate();
}

void DebuggerProduct::languageModuleName(FileName& result, int language, int version) const {
    // This name is fixed: it gets neither the prefix nor the "d" and "1" around it.
    if (language == 7) {
        result = FileName(utf8("tavqasmr"));
        return;
    }
    const char* code = languageCode(language);
    if (!code) {
        // Clears whatever name the caller's object held before.
        result = FileName();
        return;
    }
    // Version 2 selects "e", any other version "x". Language 4 with version 2 gives the component
    // "epl", hence the prefix followed by "depl1".
    moduleFileName(result, utf8(version == 2 ? "e" : "x") + utf8(code), EncodedString());
}

void DebuggerProduct::languageFileName(FileName& result, const EncodedString& base,
                                       const char* extension) const {
    // With language 10 and message letter "j", the base is followed by "dhjj1" and the extension.
    result = FileName(base + utf8("dh") + utf8(helpLetter(language_)) + letter_ + utf8("1") +
                      utf8(extension));
    result.validate();
}

void DebuggerProduct::helpFileName(FileName& result, const EncodedString& base) const {
    languageFileName(result, base, ".hlp");
}

void DebuggerProduct::infFileName(FileName& result, const EncodedString& base) const {
    languageFileName(result, base, ".inf");
}

// Compares upper-cased letters by position, so "ja_JP" matches "JA" and gives "j". Position 3 is
// not looked at, whatever the separator.
void DebuggerProduct::setLocale(const EncodedString& locale) {
    CharString wide;
    wide.loadFrom(locale, EncodedString::kUTF8).upper();
    // Characters 1-2 are the language, 4-5 the territory; blanks beyond the end.
    auto at = [&wide](unsigned pos) { return pos <= wide.length() ? wide[pos] : L' '; };
    const wchar_t l1 = at(1), l2 = at(2), t1 = at(4), t2 = at(5);
    auto is = [](wchar_t a, wchar_t b, const wchar_t* code) { return a == code[0] && b == code[1]; };

    // Chinese needs its territory too: "zh_TW" gives "t" and "zh_CN" gives "c", but "zh" alone
    // stays null.
    const char* letter = nullptr;
    if (is(l1, l2, L"JA")) letter = "j";
    else if (is(l1, l2, L"ZH") && is(t1, t2, L"TW")) letter = "t";
    else if (is(l1, l2, L"ZH") && is(t1, t2, L"CN")) letter = "c";
    else if (is(l1, l2, L"DE")) letter = "g";
    else if (is(l1, l2, L"FR")) letter = "f";
    else if (is(l1, l2, L"IT")) letter = "i";
    else if (is(l1, l2, L"ES")) letter = "e";
    else if (is(l1, l2, L"PT")) letter = "p";
    else if (is(l1, l2, L"KO")) letter = "k";

    CUL_Message::MessageServer* server = CUL_Message::MessageServer::instance();
    if (letter) {
        letter_ = utf8(letter);
        server->set_locale(locale);
    } else {
        // Letter and catalog locale change together, so a locale without a letter, English
        // included, gets plain names and the "en_US" messages.
        letter_ = EncodedString();
        server->set_locale(utf8("en_US"));
    }
}
