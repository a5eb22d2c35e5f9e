/*
 * Keeps monitored expressions for a debuggee unit and tracks in one state word what has changed
 * since the client was last told. An ordinary expression wraps an LCC_Expression: updates evaluate
 * it, turn its change marks into state bits and return those a client needs to hear about, while
 * subtree requests find a node by id and grow or trim its children. A special expression is never
 * evaluated; it looks its name up among a part's global variables and shows just an address.
 * Either kind can be cloned for another unit, and each writes itself through the packet method for
 * its kind.
 */
#include "engine/session/dplx_expression.h"

#include "engine/changes/dplx_expression_packet.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/relocatable_location.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {
// Takes two inserts, in this order: the default language's name, then the address text.
constexpr int kAddressOnlyMessage = 51;
}  // namespace

// With a null module the three names stay empty and namesResolved stays 0, so callers without a
// module must fill the names themselves.
DPLX_ExpressionBase::DPLX_ExpressionBase(DPLX_DU* unit, unsigned unitId, DPLX_Module* mod, const Std_Context& where,
                                         unsigned exprId, unsigned short type, unsigned exprKind, unsigned entry)
    : duId(unitId), du(unit), module(mod), context(where), id(exprId), monitorType(type), kind(exprKind),
      entryId(entry) {
    if (module != nullptr) fillNames();
}

DPLX_ExpressionBase::~DPLX_ExpressionBase() = default;

// Needs a non-null module. The lookups go module, part, view, and a miss stops there: names found
// so far are kept, but namesResolved becomes 1 only when all three are known.
void DPLX_ExpressionBase::fillNames() {
    moduleName = module->loadedName();
    DPLX_Part* part = module->partById(context.partId);
    if (part == nullptr) return;
    partName = part->name();
    DPLX_Source_View* view = part->sourceView(static_cast<int>(context.fileNumber));
    if (view == nullptr) return;
    fileName = view->fileName();
    namesResolved = 1;
}

// These defaults let a kind without a result tree accept subtree and update requests: nothing
// happens and no change bits are reported.
void DPLX_ExpressionBase::deleteSubtree(unsigned, int, int) {}
void DPLX_ExpressionBase::buildSubtree(unsigned, int, int) {}
unsigned short DPLX_ExpressionBase::update() { return 0; }
unsigned short DPLX_ExpressionBase::updateIn(USL_Thread&, int) { return 0; }

void DPLX_ExpressionBase::disable() {
    state = static_cast<unsigned short>((state | MonEnablementChanged) & ~MonEnabled);
}

// The enabled bit must be set before update(), because DPLX_Expression::update() does nothing for
// a disabled monitor that isn't deferred. The bits update() returns can be dropped here since they
// also stay in state.
void DPLX_ExpressionBase::enable() {
    if (enabled()) return;
    state |= MonEnabled | MonEnablementChanged;
    update();
}

// Replaces the whole state word, so pending bits such as MonNew or MonInvalid are lost. An enabled
// monitor ends as 0x1840, a disabled one as 0x0840.
void DPLX_ExpressionBase::makeDeferred() {
    // A disabled monitor stays disabled while it waits.
    state = static_cast<unsigned short>((kMadeDeferred & ~MonEnabled) | (state & MonEnabled));
}

// Walks without recursion: down to the first child, else climb until a node has a next sibling.
// The climb stops at the root, so siblings of the root are never visited. A null root gives null.
LCC_Expression_Node* DPLX_ExpressionBase::findNode(unsigned nodeId) const {
    LCC_Expression_Node* root = rootNode();
    LCC_Expression_Node* node = root;
    while (node != nullptr) {
        if (node->node_number() == nodeId) return node;
        if (node->first_child() != nullptr) {
            node = node->first_child();
            continue;
        }
        while (node != nullptr && node != root && node->next_sibling() == nullptr) node = node->parent();
        if (node == nullptr || node == root) return nullptr;
        node = node->next_sibling();
    }
    return nullptr;
}

DPLX_Expression::DPLX_Expression(LCC_Expression* lcc, DPLX_DU* unit, unsigned unitId, DPLX_Module* mod,
                                 const Std_Context& where, unsigned exprId, unsigned short type, unsigned entry)
    : DPLX_ExpressionBase(unit, unitId, mod, where, exprId, type, 0, entry), lcc_(lcc) {}

DPLX_Expression::DPLX_Expression(LCC_Expression* lcc, unsigned stackEntry, DPLX_DU* unit, unsigned unitId,
                                 DPLX_Module* mod, const Std_Context& where, unsigned exprId, unsigned entry)
    : DPLX_ExpressionBase(unit, unitId, mod, where, exprId, MonTypeLocal, 0, entry), lcc_(lcc),
      stackEntry_(stackEntry) {}

// Passes a null module to the base so that fillNames() is skipped, then stores the names as given;
// namesResolved stays 0.
DPLX_Expression::DPLX_Expression(LCC_Expression* lcc, DPLX_DU* unit, unsigned unitId, unsigned exprId,
                                 unsigned short type, const Std_Context& where, const FileName& mod,
                                 const FileName& part, const FileName& file)
    : DPLX_ExpressionBase(unit, unitId, nullptr, where, exprId, type, 0, 0), lcc_(lcc) {
    moduleName = mod;
    partName = part;
    fileName = file;
}

DPLX_Expression::~DPLX_Expression() { delete lcc_; }

// Owns the expression passed in. The equality test keeps the held expression from being deleted
// and then stored again.
void DPLX_Expression::setLccExpression(LCC_Expression* lcc) {
    if (lcc == lcc_) return;
    delete lcc_;
    lcc_ = lcc;
}

// The static empty string gives the returned reference something lasting to point at when no
// expression is held.
const EncodedString& DPLX_Expression::text() const {
    static const EncodedString none;
    return lcc_ != nullptr ? lcc_->text() : none;
}

LCC_Expression_Node* DPLX_Expression::rootNode() const { return lcc_ != nullptr ? lcc_->root() : nullptr; }

// Stack-entry monitors can't be cloned. The copy gets a new LCC_Expression built from the text
// alone, so its result tree is not carried over, although the state bits are.
DPLX_ExpressionBase* DPLX_Expression::clone(DPLX_DU& unit, bool keepId) {
    if (stackEntry_ != 0) return nullptr;
    const unsigned newId = keepId ? id : unit.process().expressionManager().ids().allocate();
    // The null module keeps the constructor from looking the names up; module and names are copied
    // below instead, which preserves names that were never resolved.
    auto* copy = new DPLX_Expression(new LCC_Expression(text()), &unit, static_cast<unsigned>(unit.id()), nullptr,
                                     context, newId, monitorType, entryId);
    copy->module = module;
    copy->state = state;
    copy->moduleName = moduleName;
    copy->partName = partName;
    copy->fileName = fileName;
    copy->namesResolved = namesResolved;
    return copy;
}

// The range is inclusive: first 2 and last 5 frees four children. Unlike buildSubtree(), this also
// works on a disabled monitor.
void DPLX_Expression::deleteSubtree(unsigned nodeId, int first, int last) {
    LCC_Expression_Node* node = findNode(nodeId);
    if (node == nullptr || last < first) return;
    node->free_children(first, last - first + 1);
    state |= MonTreeStructChanged;
}

void DPLX_Expression::buildSubtree(unsigned nodeId, int first, int last) {
    if (!enabled()) return;
    LCC_Expression_Node* node = findNode(nodeId);
    if (node == nullptr || last < first) return;
    node->make_children(first, last - first + 1);
    state |= MonTreeStructChanged;
}

// Needs a non-null lcc_, which both callers check. Bits are only added to state, so the result
// also includes earlier changes not yet cleared.
unsigned short DPLX_Expression::noteChanges() {
    if (lcc_->values_changed()) state |= MonValuesChanged;
    if (lcc_->tree_changed()) state |= MonTreeStructChanged;
    // The name changed when any node's did.
    LCC_Expression_Node* root = lcc_->root();
    for (LCC_Expression_Node* n = root; n != nullptr;) {
        if (n->name_changed()) {
            state |= MonNameChanged;
            break;
        }
        if (n->first_child() != nullptr) {
            n = n->first_child();
            continue;
        }
        while (n != nullptr && n != root && n->next_sibling() == nullptr) n = n->parent();
        n = n == nullptr || n == root ? nullptr : n->next_sibling();
    }
    return static_cast<unsigned short>(state & kChangeBits);
}

// A deferred monitor is evaluated even when disabled, but its change marks are not collected: the
// result is what state already held, 0x0800 right after makeDeferred().
unsigned short DPLX_Expression::update() {
    if (lcc_ == nullptr) return 0;
    if (deferred()) {
        lcc_->evaluate();
        return static_cast<unsigned short>(state & kChangeBits);
    }
    if (!enabled()) return 0;
    lcc_->evaluate();
    return noteChanges();
}

unsigned short DPLX_Expression::updateIn(USL_Thread& thread, int frame) {
    if (lcc_ == nullptr || !enabled()) return 0;
    lcc_->evaluate_in(thread, frame);
    return noteChanges();
}

void DPLX_Expression::makeDeferred() {
    // The new expression is built from a copy of the text before setLccExpression() deletes the
    // old one, which owns that text. The old result tree goes with it.
    setLccExpression(new LCC_Expression(EncodedString(text())));
    DPLX_ExpressionBase::makeDeferred();
}

void DPLX_Expression::appendTo(DPLX_Expression_Packet_Common& packet, DPLX_Command_String& buffer) {
    packet.appendNodes(buffer, *this);
}

// Kind 1 is what makes special() true. A null unit is allowed and gives unit id 0.
DPLX_ExpressionSpecial::DPLX_ExpressionSpecial(DPLX_DU* unit, const Std_Context& where, const EncodedString& text,
                                               unsigned exprId, unsigned short type, DPLX_Module* mod)
    : DPLX_ExpressionBase(unit, unit != nullptr ? static_cast<unsigned>(unit->id()) : 0, mod, where, exprId, type, 1,
                          0),
      text_(text) {}

DPLX_ExpressionSpecial::~DPLX_ExpressionSpecial() { delete addressText_; }

// The address text and formatted message are not copied, so the clone looks its address up again
// when first displayed.
DPLX_ExpressionBase* DPLX_ExpressionSpecial::clone(DPLX_DU& unit, bool keepId) {
    const unsigned newId = keepId ? id : unit.process().expressionManager().ids().allocate();
    auto* copy = new DPLX_ExpressionSpecial(&unit, context, text_, newId, monitorType, nullptr);
    copy->module = module;
    copy->state = state;
    copy->moduleName = moduleName;
    copy->partName = partName;
    copy->fileName = fileName;
    copy->namesResolved = namesResolved;
    return copy;
}

void DPLX_ExpressionSpecial::appendTo(DPLX_Expression_Packet_Common& packet, DPLX_Command_String& buffer) {
    packet.appendSpecialNode(buffer, *this);
}

// Does nothing once an address is held. Without an engine, session, process, part or compiled unit
// it returns with addressText_ still null, so a later call can try again.
void DPLX_ExpressionSpecial::resolve() {
    if (addressText_ != nullptr) return;
    DPLX_Session* session = DPLX_Engine::instance() != nullptr ? DPLX_Engine::instance()->session : nullptr;
    DPLX_Process* process = session != nullptr ? session->process() : nullptr;
    if (process == nullptr) return;
    DPLX_Part* part = process->partManager().partById(context.partId);
    if (part == nullptr || part->compiledUnit() == nullptr) return;
    const RDR_Compiled_Unit& unit = *part->compiledUnit();
    const List<const RDR_Link_Symbol*>& globals = unit.global_variables();
    const EncodedString::Encoding encoding = unit.symbolNameEncoding();
    // Counts down from the last global; the test before the decrement makes an empty list safe
    // with an unsigned index. With three globals it visits 2, 1, 0, and the first name match ends
    // the search even if it yields no location.
    for (unsigned i = globals.count(); i-- > 0;) {
        const RDR_Link_Symbol* symbol = globals[i];
        if (symbol == nullptr || EncodedString(symbol->baseName.text(), encoding) != text_) continue;
        const unsigned section = symbol->section != nullptr ? symbol->section->id : 0xFFFFFFFFu;
        CUL_File_Name name(moduleName);
        CUL_Relocatable_Location where(name, section, symbol->offset);
        List<DSL_Absolute_Location*> found;
        process->languageProcess().absolute_locations(where, found);
        if (found.count() != 0) {
            EncodedString out;
            addressText_ = new EncodedString(found[0]->text(out));
        }
        // The locations returned in the list belong to this function, so all are deleted after the
        // first one's text has been copied.
        for (DSL_Absolute_Location* l : found) delete l;
        return;
    }
}

const EncodedString& DPLX_ExpressionSpecial::displayText() {
    if (message_.isBlank()) {
        EncodedString language;
        LCC_Expression_Interface::instance()->language_name(language,
                                                            LCC_Expression_Interface::instance()->default_language());
        // Must run before the inserts are set, since they use addressText_ if it was found and
        // "<?>" otherwise.
        resolve();
        const EncodedString unknown("<?>", EncodedString::kUTF8);
        message_.set_id(kAddressOnlyMessage);
        message_.set_inserts(&language, addressText_ != nullptr ? addressText_ : &unknown,
                             static_cast<const EncodedString*>(nullptr));
    }
    return message_.text();
}
