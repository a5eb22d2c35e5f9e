// DMNCTRLR_DaemonId: the identifier of a daemon known to the daemon
// controller, four text fields (name, port, number, text) written joined by
// ":"; an empty field matches anything, so an identifier is also a pattern.
#ifndef DAEMON_COMMON_DAEMON_ID_H
#define DAEMON_COMMON_DAEMON_ID_H

#include "foundation/encoded_string.h"

class DMNCTRLR_DaemonId {
public:
    DMNCTRLR_DaemonId();
    // Port and number become decimal text (0 gives "0").
    DMNCTRLR_DaemonId(const EncodedString& name, unsigned port, unsigned number, const EncodedString& text);
    explicit DMNCTRLR_DaemonId(const EncodedString& text);
    DMNCTRLR_DaemonId(const DMNCTRLR_DaemonId& other);
    DMNCTRLR_DaemonId& operator=(const DMNCTRLR_DaemonId& other);
    DMNCTRLR_DaemonId& operator=(const EncodedString& text);

    // Splits name, port and number at the first ":" each; the text keeps the
    // rest, further ":" included. A numeric piece that is not an unsigned
    // number leaves its field empty. Always 0.
    int parse(const EncodedString& text);
    // name:port:number:text, always with three ":".
    EncodedString toString() const;

    const EncodedString& getName() const { return name_; }
    const EncodedString& getPort() const { return port_; }
    const EncodedString& getNumber() const { return number_; }
    const EncodedString& getText() const { return text_; }
    // The field's value; 0 when it is empty or not a number.
    unsigned getPort(unsigned& port) const;
    unsigned getNumber(unsigned& number) const;

    void setName(const EncodedString& name) { name_ = name; }
    void setText(const EncodedString& text) { text_ = text; }
    void setPort(unsigned port);
    void setNumber(unsigned number);
    // 0 when the text is an unsigned number (kept as given); otherwise the
    // field is emptied and the result is 2.
    int setPort(const EncodedString& port);
    int setNumber(const EncodedString& number);

    bool operator==(const DMNCTRLR_DaemonId& other) const;
    bool operator!=(const DMNCTRLR_DaemonId& other) const { return !(*this == other); }
    bool operator==(const EncodedString& text) const;
    bool operator!=(const EncodedString& text) const { return !(*this == text); }
    // Each field empty on either side or byte-equal. Symmetric.
    bool matches(const DMNCTRLR_DaemonId& other) const;
    // Name, port and number all set.
    bool isComplete() const;
    bool isPattern() const { return !isComplete(); }

private:
    EncodedString name_;
    EncodedString port_;
    EncodedString number_;
    EncodedString text_;
};

#endif
