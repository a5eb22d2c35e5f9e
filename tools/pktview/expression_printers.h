// Printers of the commands that create and change monitored expressions,
// walk their trees, list locals and globals and set type representations;
// the Expression request is rebuilt for the replay, GlobalList replies
// compare item by item and pair the expression texts.
#ifndef TOOLS_PKTVIEW_EXPRESSION_PRINTERS_H
#define TOOLS_PKTVIEW_EXPRESSION_PRINTERS_H

#include <memory>
#include <string>
#include <vector>

#include "foundation/encoded_string.h"
#include "tools/pktview/dplx_rdr_string.h"

// An Expression request as read at the current protocol level.
struct EReqExpression {
    unsigned char attributes = 0;
    unsigned char second = 0;  // written back unchanged
    unsigned short monitorType = 0;
    std::shared_ptr<Rdr_EStdExpression2> info;  // null for offset 0
    EncodedString module;
    EncodedString part;
    EncodedString file;
    EncodedString statement;  // from level 306 on

    // Reads from the read index; the index ends behind the fixed fields.
    explicit EReqExpression(DPLX_Command_StringRO& packet);
};

struct Rdr_EStdGlobalVariable {
    int flags = 0;
    EncodedString name;
    EncodedString expression;

    explicit Rdr_EStdGlobalVariable(DPLX_Command_StringRO& packet);
};

// A GlobalList reply body, read from the read index.
struct Rdr_ERepGlobalList {
    unsigned count = 0;
    unsigned third = 0;
    std::vector<Rdr_EStdGlobalVariable> items;

    explicit Rdr_ERepGlobalList(DPLX_Command_StringRO& packet);
};

// The printer of an expression, variable or type command, or null for
// another code.
Dplx_Rdr_String* createExpressionPrinter(Dplx_Rdr_Packet& packet);

class Rdr_ECmdExpression : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 3;
    explicit Rdr_ECmdExpression(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    // The recorded request with its expression text replaced by the live
    // text paired with it, if any.
    DPLX_Command_StringRO requestBytes() override;
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdExpressionValueModify : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 7;
    explicit Rdr_ECmdExpressionValueModify(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdPointerDeref : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 9;
    explicit Rdr_ECmdPointerDeref(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdExpressionSubTree : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 37;
    explicit Rdr_ECmdExpressionSubTree(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdExpressionSubTreeDelete : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 38;
    explicit Rdr_ECmdExpressionSubTreeDelete(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdExpressionRepTypeSet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 39;
    explicit Rdr_ECmdExpressionRepTypeSet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

// LocalVariable and LocalVariableFree.
class Rdr_ECmdLocalVariable : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 40;
    static constexpr unsigned kFreeCode = 41;
    explicit Rdr_ECmdLocalVariable(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

class Rdr_ECmdGlobalList : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 69;
    explicit Rdr_ECmdGlobalList(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printReplyBody(std::ostream& out) override;
    // Item by item from the last; each pair of expression texts is offered
    // to the expression-text cross-reference first.
    void compareReply(DPLX_Command_StringRO& actual) override;
};

class Rdr_ECmdTypesNumGet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 209;
    explicit Rdr_ECmdTypesNumGet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
    void printReplyBody(std::ostream& out) override;
};

class Rdr_ECmdRepForTypeSet : public Dplx_Rdr_String {
public:
    static constexpr unsigned kCode = 210;
    explicit Rdr_ECmdRepForTypeSet(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {}
    void printRequestBody(std::ostream& out) override;
};

#endif
