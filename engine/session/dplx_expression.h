// The monitored expressions of the protocol: DPLX_ExpressionBase, the
// ordinary DPLX_Expression over a language-services expression and its
// result tree, and DPLX_ExpressionSpecial, a global that no evaluator can
// read, shown by its address only.
#ifndef ENGINE_SESSION_DPLX_EXPRESSION_H
#define ENGINE_SESSION_DPLX_EXPRESSION_H

#include "engine/protocol/dplx_command_string_ro.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/message.h"

class DPLX_Command_String;
class DPLX_DU;
class DPLX_Expression_Packet_Common;
class DPLX_Module;
class LCC_Expression;
class LCC_Expression_Node;
class USL_Thread;

class DPLX_ExpressionBase {
public:
    // State bits, sent as the monitor's flags.
    static constexpr unsigned short MonDeleted = 0x8000;
    static constexpr unsigned short MonNew = 0x4000;
    static constexpr unsigned short MonInvalid = 0x2000;
    static constexpr unsigned short MonEnabled = 0x1000;
    static constexpr unsigned short MonValuesChanged = 0x0800;
    static constexpr unsigned short MonTreeStructChanged = 0x0400;
    static constexpr unsigned short MonEnablementChanged = 0x0200;
    static constexpr unsigned short MonValidityChanged = 0x0100;
    static constexpr unsigned short MonNameChanged = 0x0080;
    static constexpr unsigned short MonDeferred = 0x0040;
    static constexpr unsigned short MonReadOnly = 0x0020;
    // What an update reports; the word when added, deferred, made deferred;
    // what stays once the packet wrote the item.
    static constexpr unsigned short kChangeBits = 0x0C80;
    static constexpr unsigned short kAdded = 0x5880;
    static constexpr unsigned short kAddedDeferred = 0x58C0;
    static constexpr unsigned short kMadeDeferred = 0x1840;
    static constexpr unsigned short kKeptAfterWrite = 0x2000 | 0x1000 | 0x0040;

    // Monitor types.
    enum MonType : unsigned short {
        MonTypeProgram = 0,
        MonTypePrivate = 1,
        MonTypePopup = 2,
        MonTypeLocal = 3,
        MonTypeGlobal = 4,
        MonTypeGlobalSymbol = 5,
        MonTypeExprAddress = 6,
    };

    DPLX_ExpressionBase(const DPLX_ExpressionBase&) = delete;
    DPLX_ExpressionBase& operator=(const DPLX_ExpressionBase&) = delete;

    // A copy for another unit, with this id or a new one; null when the
    // expression cannot be copied.
    virtual DPLX_ExpressionBase* clone(DPLX_DU& unit, bool keepId) = 0;
    virtual void deleteSubtree(unsigned nodeId, int first, int last);
    virtual void buildSubtree(unsigned nodeId, int first, int last);
    // Re-evaluates; the change bits (0x0C80) to report.
    virtual unsigned short update();
    virtual unsigned short updateIn(USL_Thread& thread, int frame);
    virtual void disable();
    virtual void enable();
    // Waits for its module or unit to come back; enablement is kept.
    virtual void makeDeferred();
    virtual const EncodedString& text() const = 0;
    // Writes its nodes through the packet's writer for its kind.
    virtual void appendTo(DPLX_Expression_Packet_Common& packet, DPLX_Command_String& buffer) = 0;
    virtual ~DPLX_ExpressionBase();

    // The node of the result tree with that id, in pre-order; null for none.
    LCC_Expression_Node* findNode(unsigned nodeId) const;
    virtual LCC_Expression_Node* rootNode() const { return nullptr; }

    bool enabled() const { return (state & MonEnabled) != 0; }
    bool deferred() const { return (state & MonDeferred) != 0; }
    bool special() const { return kind == 1; }

    unsigned duId;
    DPLX_DU* du;
    DPLX_Module* module;
    Std_Context context;
    unsigned id;
    unsigned short state = 0;
    unsigned short monitorType;
    FileName moduleName;
    FileName partName;
    FileName fileName;
    unsigned char namesResolved = 0;
    unsigned kind;
    unsigned entryId;

protected:
    DPLX_ExpressionBase(DPLX_DU* unit, unsigned unitId, DPLX_Module* mod, const Std_Context& where, unsigned exprId,
                        unsigned short type, unsigned exprKind, unsigned entry);
    // The names of the context from the module, its part and view.
    void fillNames();
};

class DPLX_Expression final : public DPLX_ExpressionBase {
public:
    DPLX_Expression(LCC_Expression* lcc, DPLX_DU* unit, unsigned unitId, DPLX_Module* mod, const Std_Context& where,
                    unsigned exprId, unsigned short type, unsigned entry);
    // A local-variable monitor of a stack entry (type 3).
    DPLX_Expression(LCC_Expression* lcc, unsigned stackEntry, DPLX_DU* unit, unsigned unitId, DPLX_Module* mod,
                    const Std_Context& where, unsigned exprId, unsigned entry);
    // A user expression whose module is not there: the request's names.
    DPLX_Expression(LCC_Expression* lcc, DPLX_DU* unit, unsigned unitId, unsigned exprId, unsigned short type,
                    const Std_Context& where, const FileName& module, const FileName& part, const FileName& file);
    ~DPLX_Expression() override;

    DPLX_ExpressionBase* clone(DPLX_DU& unit, bool keepId) override;
    void deleteSubtree(unsigned nodeId, int first, int last) override;
    void buildSubtree(unsigned nodeId, int first, int last) override;
    unsigned short update() override;
    unsigned short updateIn(USL_Thread& thread, int frame) override;
    void makeDeferred() override;
    const EncodedString& text() const override;
    void appendTo(DPLX_Expression_Packet_Common& packet, DPLX_Command_String& buffer) override;
    LCC_Expression_Node* rootNode() const override;

    // The requests' names for buildSubtree and deleteSubtree.
    void expandNode(unsigned nodeId, int first, int last) { buildSubtree(nodeId, first, last); }
    void collapseNode(unsigned nodeId, int first, int last) { deleteSubtree(nodeId, first, last); }

    LCC_Expression* lccExpression() const { return lcc_; }
    // Takes the expression over, releasing the one held.
    void setLccExpression(LCC_Expression* lcc);
    unsigned stackEntry() const { return stackEntry_; }

private:
    // The change bits of the last evaluation, added to the state.
    unsigned short noteChanges();

    LCC_Expression* lcc_;
    unsigned stackEntry_ = 0;
};

class DPLX_ExpressionSpecial final : public DPLX_ExpressionBase {
public:
    DPLX_ExpressionSpecial(DPLX_DU* unit, const Std_Context& where, const EncodedString& text, unsigned exprId,
                           unsigned short type, DPLX_Module* mod);
    ~DPLX_ExpressionSpecial() override;

    DPLX_ExpressionBase* clone(DPLX_DU& unit, bool keepId) override;
    const EncodedString& text() const override { return text_; }
    void appendTo(DPLX_Expression_Packet_Common& packet, DPLX_Command_String& buffer) override;

    // Finds the variable's address in the loaded modules.
    void resolve();
    // "<address> (Address only; ...)", formatted once.
    const EncodedString& displayText();
    const EncodedString* addressText() const { return addressText_; }

private:
    EncodedString* addressText_ = nullptr;
    EncodedString text_;
    CUL_Message message_;
};

#endif
