// The messages of the daemon-controller protocol: property lists of
// name/value pairs or new-line delimited texts, the three request variants
// (old daemon, new daemon, controller) and the reply, with their wire forms
// and the text forms written to the trace.
#ifndef DAEMON_CONTROLLER_MESSAGE_H
#define DAEMON_CONTROLLER_MESSAGE_H

#include <list>
#include <memory>
#include <vector>

#include "daemon/byte_stream.h"
#include "daemon/common/daemon_id.h"
#include "foundation/byte_string.h"
#include "foundation/encoded_string.h"

class DMNCTRLR_ListElement {
public:
    DMNCTRLR_ListElement(int type, const char* delimiter);
    virtual ~DMNCTRLR_ListElement() = default;

    // 1 when the types differ; else copies name and value.
    virtual int assign(const DMNCTRLR_ListElement& other);
    virtual int decode(DMNCTRLR_ByteStreamReader& reader) = 0;
    virtual ByteString encode() const = 0;
    // "name = N, value = V"
    virtual EncodedString toString() const;
    virtual const EncodedString& getName() const { return name_; }

    const EncodedString& getValue() const { return value_; }
    void setName(const EncodedString& name) { name_ = name; }
    void setValue(const EncodedString& value) { value_ = value; }
    void setName(const ByteString& utf8) { name_ = EncodedString(utf8, EncodedString::kUTF8); }
    void setValue(const ByteString& utf8) { value_ = EncodedString(utf8, EncodedString::kUTF8); }
    int type() const { return type_; }
    const EncodedString& delimiter() const { return delimiter_; }

protected:
    EncodedString name_;
    EncodedString value_;
    int type_;
    EncodedString delimiter_;
};

// A quoted text and a line feed; "name=value" when both are set.
class DMNCTRLR_NewLineDelimitedElement : public DMNCTRLR_ListElement {
public:
    DMNCTRLR_NewLineDelimitedElement();
    int decode(DMNCTRLR_ByteStreamReader& reader) override;
    ByteString encode() const override;
};

// Length-prefixed name and value.
class DMNCTRLR_NameValuePair : public DMNCTRLR_ListElement {
public:
    DMNCTRLR_NameValuePair();
    DMNCTRLR_NameValuePair(const EncodedString& name, const EncodedString& value);
    int decode(DMNCTRLR_ByteStreamReader& reader) override;
    ByteString encode() const override;
};

class DMNCTRLR_List {
public:
    enum Type { kNewLineDelimited = 0, kNameValuePair = 1 };

    explicit DMNCTRLR_List(int type) : type_(type) {}
    virtual ~DMNCTRLR_List() = default;
    DMNCTRLR_List(const DMNCTRLR_List&) = delete;
    DMNCTRLR_List& operator=(const DMNCTRLR_List&) = delete;

    virtual ByteString encodeHeader() const = 0;
    // The element count; 1 when it cannot be read.
    virtual int decodeHeader(DMNCTRLR_ByteStreamReader& reader, int& count) = 0;
    virtual std::unique_ptr<DMNCTRLR_ListElement> newElement() const = 0;
    // The fewest bytes one element takes on the wire.
    virtual unsigned minimumElementSize() const = 0;

    // Appends a copy; 1 on a type mismatch.
    int add(const DMNCTRLR_ListElement& element);
    // Index of the first element at or after start with that name; -1.
    int find(const EncodedString& name, int start, bool caseSensitive) const;
    DMNCTRLR_ListElement* at(int index) const;
    void removeAt(int index);
    void clear() { elements_.clear(); }
    int count() const { return static_cast<int>(elements_.size()); }
    int type() const { return type_; }
    // 1 on a type mismatch; else the elements become copies of the other's.
    int assign(const DMNCTRLR_List& other);
    ByteString encode() const;
    // Appends the decoded elements; those before a failing one stay.
    int decode(DMNCTRLR_ByteStreamReader& reader);
    EncodedString toString() const;
    static EncodedString typeName(int type);

private:
    int type_;
    std::vector<std::unique_ptr<DMNCTRLR_ListElement>> elements_;
};

class DMNCTRLR_NewLineDelimitedList : public DMNCTRLR_List {
public:
    DMNCTRLR_NewLineDelimitedList() : DMNCTRLR_List(kNewLineDelimited) {}
    ByteString encodeHeader() const override;
    int decodeHeader(DMNCTRLR_ByteStreamReader& reader, int& count) override;
    std::unique_ptr<DMNCTRLR_ListElement> newElement() const override;
    unsigned minimumElementSize() const override { return 1; }
};

class DMNCTRLR_NameValuePairList : public DMNCTRLR_List {
public:
    DMNCTRLR_NameValuePairList() : DMNCTRLR_List(kNameValuePair) {}
    ByteString encodeHeader() const override;
    int decodeHeader(DMNCTRLR_ByteStreamReader& reader, int& count) override;
    std::unique_ptr<DMNCTRLR_ListElement> newElement() const override;
    unsigned minimumElementSize() const override { return 8; }
};

// The property keys.
struct DMNCTRLR_Keys {
    static const EncodedString& daemonId();
    static const EncodedString& version();
    static const EncodedString& event();
    static const EncodedString& timeout();
    static const EncodedString& portList();
};

class DMNCTRLR_Message {
public:
    explicit DMNCTRLR_Message(std::unique_ptr<DMNCTRLR_List> list) : list_(std::move(list)) {}
    virtual ~DMNCTRLR_Message() = default;
    DMNCTRLR_Message(const DMNCTRLR_Message&) = delete;
    DMNCTRLR_Message& operator=(const DMNCTRLR_Message&) = delete;

    // 0 on success, 1 on failure.
    virtual int decode(DMNCTRLR_ByteStreamReader& reader) = 0;
    virtual ByteString encode() const = 0;
    virtual EncodedString toString() const = 0;

    // Appends a name/value pair; nothing on a new-line delimited list.
    void addProperty(const EncodedString& name, const EncodedString& value);
    // The first value under the key, ASCII case ignored; 1 when absent.
    int getProperty(const EncodedString& key, EncodedString& value) const;
    int getIntegerProperty(const EncodedString& key, int& value) const;
    int getDaemonIdProperty(const EncodedString& key, DMNCTRLR_DaemonId& id) const;
    // The value cut at ":" into decimal numbers; a final ":" adds nothing.
    // 1 when absent or a piece is empty or no number (list unchanged); the
    // first form replaces the list, the second appends.
    int getIntegerListProperty(const EncodedString& key, std::list<int>& values) const;
    int getIntegerListProperty(const EncodedString& key, std::list<unsigned>& values) const;

    DMNCTRLR_List& getList() { return *list_; }
    const DMNCTRLR_List& getList() const { return *list_; }
    void setList(const DMNCTRLR_List& other) { list_->assign(other); }

protected:
    std::unique_ptr<DMNCTRLR_List> list_;
};

class DMNCTRLR_Request : public DMNCTRLR_Message {
public:
    enum Protocol { kOldDaemon = 0, kNewDaemon = 1, kDaemonController = 2 };
    enum Kind { kVersion = 0, kRegister = 1, kUnregister = 2, kLookup = 3, kConnection = 4, kNotification = 5 };

    DMNCTRLR_Request(int version, int protocol, int kind, std::unique_ptr<DMNCTRLR_List> list)
        : DMNCTRLR_Message(std::move(list)), version_(version), protocol_(protocol), kind_(kind) {}

    EncodedString toString() const override;
    int getKind() const { return kind_; }
    int getVersion() const { return version_; }
    int getProtocol() const { return protocol_; }

    static EncodedString protocolName(int protocol);
    static EncodedString kindName(int kind);

    // The variant that a request's first int selects: > 0 old daemon, -1
    // and -2 new daemon, 0 and below -2 controller.
    static int protocolOf(int firstInt);

protected:
    int version_;
    int protocol_;
    int kind_;
};

// How an engine introduces itself: host, port and title on lines of their
// own and a new-line delimited list, after the length of it all.
class DMNCTRLR_OldDaemonRequest : public DMNCTRLR_Request {
public:
    DMNCTRLR_OldDaemonRequest();
    int decode(DMNCTRLR_ByteStreamReader& reader) override;
    ByteString encode() const override;
    EncodedString toString() const override;

    const EncodedString& getHost() const { return host_; }
    const EncodedString& getPort() const { return port_; }
    const EncodedString& getName() const { return name_; }
    void setHost(const EncodedString& host) { host_ = host; }
    void setPort(const EncodedString& port) { port_ = port; }
    void setName(const EncodedString& name) { name_ = name; }

private:
    EncodedString host_;
    EncodedString port_;
    EncodedString name_;
    ByteString delimiter_;
};

// A version (-2, -1 or 0) and a name/value pair list, without a length.
class DMNCTRLR_NewDaemonRequest : public DMNCTRLR_Request {
public:
    DMNCTRLR_NewDaemonRequest();
    int decode(DMNCTRLR_ByteStreamReader& reader) override;
    ByteString encode() const override;
};

// Minus the body length, version 1, the kind and a name/value pair list.
class DMNCTRLR_ControllerRequest : public DMNCTRLR_Request {
public:
    DMNCTRLR_ControllerRequest();  // kind 4, until decoded
    explicit DMNCTRLR_ControllerRequest(int kind);
    int decode(DMNCTRLR_ByteStreamReader& reader) override;
    ByteString encode() const override;
};

class DMNCTRLR_Reply : public DMNCTRLR_Message {
public:
    enum Code { kSuccess = 0, kFailure = 1, kInvalidRequest = 2, kRejected = 3 };

    explicit DMNCTRLR_Reply(int code = kSuccess, int version = 1);
    DMNCTRLR_Reply(const DMNCTRLR_Reply& other);
    DMNCTRLR_Reply& operator=(const DMNCTRLR_Reply& other);

    int decode(DMNCTRLR_ByteStreamReader& reader) override;
    ByteString encode() const override;
    EncodedString toString() const override;
    int getCode() const { return code_; }
    int getVersion() const { return version_; }

private:
    int version_;
    int code_;
};

#endif
