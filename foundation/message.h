// CUL_Message: a message for the user, either a number in set 1 of the engine
// catalog or a literal text, with insert texts for the placeholders "%1",
// "%2", ...; and the two process-wide servers of the engine catalog.
#ifndef FOUNDATION_MESSAGE_H
#define FOUNDATION_MESSAGE_H

#include "foundation/encoded_string.h"
#include "foundation/list.h"

class XPG4MsgServer;

class CUL_Message {
public:
    // Flags of printLocal.
    enum PrintFlags {
        kToStderr = 1,     // else the standard output
        kLineBefore = 2,   // an empty line first
        kLineAfter = 4,    // an empty line after
    };
    // The most inserts taken from an argument list.
    static constexpr unsigned kMaxArgumentInserts = 9;

    // The server of the texts for the user interface, in the locale that the
    // user interface chose ("en_US" until then).
    class MessageServer {
    public:
        static MessageServer* instance();
        // Replaces the catalog by one opened for the current locale.
        void set_message_file();
        void set_locale(const EncodedString& locale) { locale_ = locale; }
        const EncodedString& locale() const { return locale_; }
        XPG4MsgServer* server() const { return server_; }

    private:
        MessageServer();
        XPG4MsgServer* server_;
        EncodedString locale_;
    };

    // The server of the texts printed on the console, in the process's own
    // locale.
    class LocalMessageServer {
    public:
        static LocalMessageServer* instance();
        XPG4MsgServer* server() const { return server_; }

    private:
        LocalMessageServer();
        XPG4MsgServer* server_;
    };

    // Resolved and blank: no number, no text.
    CUL_Message();
    // The number (its low 30 bits), to be resolved at the first text().
    explicit CUL_Message(int number);
    CUL_Message(int number, const List<const EncodedString*>& inserts);
    // A literal text.
    explicit CUL_Message(const EncodedString& text);
    CUL_Message(const CUL_Message& other);
    CUL_Message& operator=(const CUL_Message& other);
    ~CUL_Message();

    // Empties the text; a number of 0 or less makes the message blank.
    void set_id(int number);
    // A literal text: resolved, number 0, suffix emptied; blank when empty.
    void set_text(const EncodedString& text);
    // The inserts become copies of the texts.
    void set_inserts(const List<const EncodedString*>& inserts);
    void set_inserts(const List<EncodedString*>& inserts);
    // Copies of the arguments up to the first null pointer, at most nine.
    void set_inserts(const EncodedString* first, ...);
    void deleteInserts();

    // The catalog text of the number with the inserts in place; for a
    // number below 1, the text field.
    EncodedString getMessage(XPG4MsgServer* server) const;
    // The final text: resolved once through the MessageServer's catalog,
    // with the suffix appended.
    const EncodedString& text() const;
    // Prints the message on the console, in the native code page.
    void printLocal(int flags) const;
    // Prints message `number` with up to nine inserts (null-terminated).
    static void printLocal(int number, int flags, const EncodedString* first, ...);

    // A new server of the engine catalog for the locale (null: the process's).
    static XPG4MsgServer* newMessageServer(const char* locale);

    int id() const { return number_; }
    bool isBlank() const { return blank_; }
    bool isResolved() const { return resolved_; }
    // Appended after the catalog text when the message is resolved.
    EncodedString& suffix() { return suffix_; }
    const EncodedString& suffix() const { return suffix_; }
    unsigned insertCount() const { return inserts_.count(); }

private:
    void copyInserts(const EncodedString* const* texts, unsigned count);

    mutable unsigned resolved_ : 1;
    unsigned blank_ : 1;
    signed number_ : 30;
    mutable EncodedString text_;
    EncodedString suffix_;
    List<EncodedString*> inserts_;
};

#endif
