// XPG4MsgServer: one opened XPG4 message catalog with its compiled-in default
// texts; answers the text of a set and number.
#ifndef FOUNDATION_XPG4_MSG_SERVER_H
#define FOUNDATION_XPG4_MSG_SERVER_H

#include <nl_types.h>

#include "foundation/byte_string.h"
#include "foundation/encoded_string.h"

class XPG4MsgServer {
public:
    // Opens the catalog <prefix><name>1.cat for the locale (null or empty:
    // the current LC_MESSAGES locale), looked for under the install
    // directory's msg/<locale>/ and then on the C library's catalog path.
    // defaults[s][n] is the default text of set s, number n; counts[0] is
    // the number of sets and counts[s] the number of messages in set s.
    // A catalog that cannot be opened is no failure: the defaults serve.
    XPG4MsgServer(const char* locale, const char* name, const char*** defaults,
                  const int* counts);
    virtual ~XPG4MsgServer();

    // The text of set s, number n, taken as UTF-8; empty outside the table.
    virtual EncodedString getMessage(int s, int n) const;
    // The same bytes, unconverted.
    virtual ByteString getRawMessage(int s, int n) const;

    // Tries the locale's catalog file, its normal form and the fallback
    // locales in turn; changes LC_MESSAGES while it runs.
    void openCatalog(const char* fileName, const char* locale);

    XPG4MsgServer(const XPG4MsgServer&) = delete;
    XPG4MsgServer& operator=(const XPG4MsgServer&) = delete;

private:
    // The catalog's or the default text; null outside the table.
    const char* text(int s, int n) const;

    nl_catd catalog_;
    const char*** defaults_;
    const int* counts_;
};

#endif
