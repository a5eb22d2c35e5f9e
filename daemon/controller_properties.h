// DMNCTRLR_Properties: the settings that the daemon controller and the
// launcher share (ports, host, time-outs), from built-in defaults and then
// the file dmnctrlr.properties in the installation's bin directory.
#ifndef DAEMON_CONTROLLER_PROPERTIES_H
#define DAEMON_CONTROLLER_PROPERTIES_H

#include "daemon/controller_message.h"
#include "foundation/encoded_string.h"
#include "foundation/reference_counted.h"

class DMNCTRLR_Properties : public ReferenceCounted {
public:
    static constexpr const char* kFileName = "dmnctrlr.properties";

    // The process's one object, made on the first call (not locked: the
    // programs make that call before other threads exist).
    static Reference<DMNCTRLR_Properties> instance();

    // The defaults only.
    DMNCTRLR_Properties();
    // The defaults, then the file at path when it can be opened.
    explicit DMNCTRLR_Properties(const EncodedString& path);

    // The value under the key, ASCII case ignored; empty when none.
    EncodedString getString(const EncodedString& key) const;
    EncodedString getString(const char* key) const;
    // The value as a decimal number; throws CUL_Exception "Invalid property
    // format." when it is missing, empty or not a number.
    int getInteger(const EncodedString& key) const;
    int getInteger(const char* key) const;
    // Replaces the value of an entry of that name (keeping its name) or
    // appends one; an empty key does nothing.
    void setProperty(const EncodedString& key, const EncodedString& value);
    bool contains(const EncodedString& key) const;
    int count() const { return entries_.count(); }
    bool isEmpty() const { return entries_.count() == 0; }

    // Reads the lines of a file over the entries set so far; 1 when it
    // cannot be opened.
    int readFile(const EncodedString& path);

private:
    void setDefaults();

    DMNCTRLR_NameValuePairList entries_;
};

#endif
