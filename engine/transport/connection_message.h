// ConnectionMessage: a numbered message of the connection catalog "dcc" as a
// value, with insert texts and a trailing text, resolved once on first use.
#ifndef ENGINE_TRANSPORT_CONNECTION_MESSAGE_H
#define ENGINE_TRANSPORT_CONNECTION_MESSAGE_H

#include "foundation/byte_string.h"
#include "foundation/list.h"

class ConnectionMessage {
public:
    // print flags
    static constexpr unsigned kToStderr = 1;
    static constexpr unsigned kLineBefore = 2;
    static constexpr unsigned kLineAfter = 4;
    static constexpr unsigned kMaxInserts = 9;

    // The empty message.
    ConnectionMessage();
    ConnectionMessage(unsigned short set, unsigned short number);
    ConnectionMessage(const ConnectionMessage& other);
    ConnectionMessage& operator=(const ConnectionMessage& other);
    ~ConnectionMessage();

    // Clears both texts and names another message; the inserts are kept.
    void set(unsigned short set, unsigned short number);
    // Replaces the inserts by copies of the arguments up to the first null
    // pointer, at most nine.
    void addInserts(const char* first, ...);
    void addInserts(const ByteString* first, ...);
    void clearInserts();
    void setTrailingText(const ByteString& text);

    // The resolved text: the catalog's (or the default) text with the
    // inserts for "%1" to "%9" and the trailing text.
    const ByteString& text();
    // The text and a line feed, to standard output or with kToStderr to
    // standard error; kLineBefore and kLineAfter add empty lines.
    void print(unsigned flags);
    // Unless quiet, the five banner lines, framed by empty lines.
    static void printBanner(bool quiet, unsigned flags);

    unsigned short setNumber() const { return set_; }
    unsigned short number() const { return number_; }
    bool isEmpty() const { return empty_; }
    unsigned insertCount() const { return inserts_.count(); }

private:
    void copyInserts(const ConnectionMessage& other);

    ByteString text_;
    ByteString trailing_;
    List<ByteString*> inserts_;
    unsigned short number_;
    unsigned short set_;
    bool resolved_;
    bool empty_;
};

#endif
