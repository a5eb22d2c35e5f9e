// DPLX_Expression_Packet: the changed and freed monitors of one reply with
// their result trees, in the layout of the protocol level in force when it
// is made: DPLX_Expression_Packet308 up to 308 (nodes linked by offset),
// DPLX_Expression_Packet309 above (nodes by id, node actions).
#ifndef ENGINE_CHANGES_DPLX_EXPRESSION_PACKET_H
#define ENGINE_CHANGES_DPLX_EXPRESSION_PACKET_H

#include "engine/protocol/change_packet.h"
#include "foundation/list.h"

class DPLX_Expression;
class DPLX_ExpressionBase;
class DPLX_ExpressionSpecial;
class LCC_Expression_Node;
class LCC_Type;

class DPLX_Expression_Packet : public DPLX_Change_Packet {
public:
    // The packet of the level in force.
    static DPLX_Expression_Packet* create(DPLX_Session& session);

    virtual void add_packet_item(DPLX_ExpressionBase* expression) = 0;
    virtual void reserve(unsigned n) = 0;
    // A monitor destroyed before its item was written leaves the packet.
    virtual void forget(DPLX_ExpressionBase*) {}

protected:
    explicit DPLX_Expression_Packet(DPLX_Session& session) : DPLX_Change_Packet(kType, session) {}

public:
    static constexpr unsigned kType = 4;
};

// What both layouts share: the lists, their order and the node walk.
class DPLX_Expression_Packet_Common : public DPLX_Expression_Packet {
public:
    ~DPLX_Expression_Packet_Common() override;

    // A freed monitor (0x8000) is recorded, unless it was new and unsent,
    // and destroyed at once; any other joins the changed list once.
    void add_packet_item(DPLX_ExpressionBase* expression) override;
    void reserve(unsigned n) override;
    void forget(DPLX_ExpressionBase* expression) override;
    // Freed monitors first, then the changed ones, the last added first.
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;

    virtual void appendNodes(DPLX_Command_String& buffer, DPLX_Expression& expression) = 0;
    virtual void appendSpecialNode(DPLX_Command_String& buffer, DPLX_ExpressionSpecial& expression) = 0;

    // The node after this one in pre-order, keeping the depth; null at the
    // end of the root's tree.
    LCC_Expression_Node* nextNode(LCC_Expression_Node* node, LCC_Expression_Node* root);

protected:
    struct Freed {
        unsigned id;
        unsigned duId;
        unsigned short monitorType;
    };
    explicit DPLX_Expression_Packet_Common(DPLX_Session& session) : DPLX_Expression_Packet(session) {}
    virtual void writeChanged(DPLX_Command_String& buffer, DPLX_ExpressionBase& expression) = 0;
    virtual void writeFreed(DPLX_Command_String& buffer, const Freed& freed) = 0;
    // Patches the nodes word and writes the nodes, unless the state is
    // only a deletion; then the state keeps 0x2000, 0x1000 and 0x0040.
    void finishItem(DPLX_Command_String& buffer, DPLX_ExpressionBase& expression, unsigned nodesWord);

    // 1-based place of the node's representation in its type's list (0
    // when absent).
    static unsigned currentRepIndex(const LCC_Expression_Node& node);
    // The data type's place among its language's types, from the end; 0xFF
    // when absent.
    static unsigned repType(const LCC_Type& type);

    List<DPLX_ExpressionBase*> changed_;
    List<Freed*> deleted_;
    int depth_ = 0;
};

class DPLX_Expression_Packet308 final : public DPLX_Expression_Packet_Common {
public:
    explicit DPLX_Expression_Packet308(DPLX_Session& session) : DPLX_Expression_Packet_Common(session) {}
    void appendNodes(DPLX_Command_String& buffer, DPLX_Expression& expression) override;
    void appendSpecialNode(DPLX_Command_String& buffer, DPLX_ExpressionSpecial& expression) override;

private:
    void writeChanged(DPLX_Command_String& buffer, DPLX_ExpressionBase& expression) override;
    void writeFreed(DPLX_Command_String& buffer, const Freed& freed) override;
    void writeLanguageAndRep(DPLX_Command_String& buffer, int language, unsigned rep);
};

class DPLX_Expression_Packet309 final : public DPLX_Expression_Packet_Common {
public:
    explicit DPLX_Expression_Packet309(DPLX_Session& session) : DPLX_Expression_Packet_Common(session) {}
    void appendNodes(DPLX_Command_String& buffer, DPLX_Expression& expression) override;
    void appendSpecialNode(DPLX_Command_String& buffer, DPLX_ExpressionSpecial& expression) override;

private:
    void writeChanged(DPLX_Command_String& buffer, DPLX_ExpressionBase& expression) override;
    void writeFreed(DPLX_Command_String& buffer, const Freed& freed) override;
};

#endif
