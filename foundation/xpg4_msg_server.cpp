/*
 * Finds and opens a message catalog for a locale, then answers texts from it, with the compiled-in
 * defaults behind it. The constructor saves LC_MESSAGES, lets openCatalog switch it during the
 * search, and restores it afterwards. openCatalog does not restore it, so whoever calls it
 * directly must do so. Both message getters go through text, which checks the range and picks the
 * catalog or the default.
 */
#include "foundation/xpg4_msg_server.h"

#include <clocale>
#include <cstring>
#include <string>

#include "foundation/debugger_settings.h"
#include "foundation/install_path.h"

namespace {

// catopen reports failure with -1, not null, so this value marks "nothing open" and must never
// reach catclose or catgets.
const nl_catd kNoCatalog = reinterpret_cast<nl_catd>(-1);

// Locales tried, in order, for a locale whose catalog is not found; only
// those with the same first two letters are used.
const char* const kFallbackLocales[] = {
    "af_ZA", "ar_AA", "bg_BG", "ca_ES", "cs_CZ", "da_DK", "de_DE", "de",    "el_GR", "en_US",
    "es_ES", "es",    "et_EE", "eu_AD", "fi_FI", "fo_FO", "fr_FR", "fr",    "he_IL", "hr_HR",
    "hu_HU", "id_ID", "is_IS", "it_IT", "it",    "ja_JP", "ja",    "ko_KR", "ko",    "lt_LT",
    "lv_LV", "nl_NL", "no_NO", "pl_PL", "pt_BR", "ro_RO", "ru_RU", "sk_SK", "sl_SI", "sq_AL",
    "sv_SE", "th_TH", "tr_TR", "uk_UA", "zh_CN", "zh",
};

char toUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
char toLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

XPG4MsgServer::XPG4MsgServer(const char* locale, const char* name, const char*** defaults,
                             const int* counts)
    : catalog_(kNoCatalog), defaults_(defaults), counts_(counts) {
    // setlocale's answer lives only until the next call: keep a copy.
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    const std::string saved = current ? current : "";
    // The locale text may be setlocale's own storage too.
    const std::string wanted = locale && *locale ? locale : saved;

    EncodedString fileName;
    fabricateName(fileName, EncodedString(name ? name : "", EncodedString::kUTF8));
    fileName += EncodedString(".cat", EncodedString::kUTF8);
    openCatalog(fileName, wanted.c_str());
    std::setlocale(LC_MESSAGES, saved.c_str());
}

XPG4MsgServer::~XPG4MsgServer() {
    if (catalog_ != kNoCatalog) catclose(catalog_);
}

void XPG4MsgServer::openCatalog(const char* fileName, const char* locale) {
    // A null name returns before the close below, so a catalog already open stays in use.
    if (!fileName) return;
    const std::string given = locale ? locale : "";
    if (catalog_ != kNoCatalog) {
        catclose(catalog_);
        catalog_ = kNoCatalog;
    }

    // The short locale: at most 6 characters, cut at the first ".".
    std::string shortLocale = given.substr(0, 6);
    // "en_US.UTF-8" is cut to "en_US." and then to "en_US"; "de.UTF-8" becomes "de".
    shortLocale = shortLocale.substr(0, shortLocale.find('.'));

    const std::size_t n = shortLocale.size();
    // Accepts "de" or "de_DE" shapes. "C" and "POSIX" fail here and go straight to the last
    // attempt below. The length test comes first, so the indexing stays within the text.
    const bool accepted =
        (n == 2 || (n == 5 && shortLocale[2] == '_')) && shortLocale[0] != '_' &&
        shortLocale[1] != '_' && (n == 2 || (shortLocale[3] != '_' && shortLocale[4] != '_'));

    if (accepted) {
        shortLocale[0] = toLower(shortLocale[0]);
        shortLocale[1] = toLower(shortLocale[1]);
        if (n == 5) {
            shortLocale[3] = toUpper(shortLocale[3]);
            shortLocale[4] = toUpper(shortLocale[4]);
        }
        std::setlocale(LC_MESSAGES, shortLocale.c_str());

        // A name with a slash is opened as a plain path; without one, catopen searches by the
        // LC_MESSAGES locale, which is why setlocale has to run first.
        const std::string path = std::string(InstallPath::instance()->path()) + "/msg/" +
                                 shortLocale + "/" + fileName;
        catalog_ = catopen(path.c_str(), NL_CAT_LOCALE);
        if (catalog_ == kNoCatalog) catalog_ = catopen(fileName, NL_CAT_LOCALE);
        // For "de_AT" this tries "de_DE", then "de". A catalog found earlier ends the loop at
        // once.
        for (const char* fallback : kFallbackLocales) {
            if (catalog_ != kNoCatalog) break;
            if (std::strncmp(fallback, shortLocale.c_str(), 2) != 0) continue;
            std::setlocale(LC_MESSAGES, fallback);
            catalog_ = catopen(fileName, NL_CAT_LOCALE);
        }
    }
    // Last attempt, with the locale text as given, uncut. If it fails too, catalog_ stays
    // kNoCatalog and text serves the defaults.
    if (catalog_ == kNoCatalog) {
        std::setlocale(LC_MESSAGES, given.c_str());
        catalog_ = catopen(fileName, NL_CAT_LOCALE);
    }
}

const char* XPG4MsgServer::text(int s, int n) const {
    // Sets and numbers start at 1. s is checked against counts_[0] before counts_[s] is read.
    if (!counts_ || !defaults_ || s < 1 || s > counts_[0] || n < 1 || n > counts_[s])
        return nullptr;
    const char* fallback = defaults_[s] && defaults_[s][n] ? defaults_[s][n] : "";
    if (catalog_ == kNoCatalog) return fallback;
    // catgets hands back fallback when the catalog lacks the message.
    return catgets(catalog_, s, n, fallback);
}

EncodedString XPG4MsgServer::getMessage(int s, int n) const {
    const char* t = text(s, n);
    return t ? EncodedString(t, EncodedString::kUTF8) : EncodedString();
}

ByteString XPG4MsgServer::getRawMessage(int s, int n) const {
    const char* t = text(s, n);
    return t ? ByteString(t, unsigned(std::strlen(t))) : ByteString();
}
