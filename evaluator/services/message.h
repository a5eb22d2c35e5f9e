// Message: a message of the evaluator's catalog "dcx" (set 1) with up to
// nine inserts; thrown by validation and kept in each expression handle as
// its last error. The catalog server and its locale are process-wide.
#ifndef EVALUATOR_SERVICES_MESSAGE_H
#define EVALUATOR_SERVICES_MESSAGE_H

#include <cstdarg>

#include "foundation/encoded_string.h"

class XPG4MsgServer;

class Message {
public:
    static constexpr unsigned kMaxInserts = 9;
    static constexpr int kMessages = 16;

    Message();
    explicit Message(int id);
    // The inserts end with a null pointer (see setInserts).
    Message(int id, const char* insert, ...);
    Message(const Message& other);
    Message& operator=(const Message& other);

    // Empties the text and marks it unresolved; the inserts stay.
    void setId(int id);
    // The first argument is insert 1 (null: an empty one); each following
    // non-null argument the next, up to nine; the list ends with null.
    void setInserts(const char* insert, ...);

    // The text, fetched on first use in the locale then current.
    const EncodedString& textInUnicode() const;

    // A locale other than the current one replaces the catalog server. Only
    // names of [A-Za-z0-9_.@-] are taken: the locale becomes part of the
    // catalog's path.
    static void setLocale(const EncodedString& locale);
    static const EncodedString& locale();
    // The default texts: set 0 empty, set 1 indexed by message number.
    static const char*** defaultTexts();

    int id() const { return id_; }
    unsigned insertCount() const { return insertCount_; }
    const EncodedString& insert(unsigned n) const { return inserts_[n - 1]; }

private:
    void getMessage() const;
    void setInsertList(const char* first, va_list* rest);

    int id_;
    mutable EncodedString text_;
    EncodedString inserts_[kMaxInserts];
    unsigned char insertCount_;
    mutable bool resolved_;
};

#endif
