/*
 * Manages expression handles from creation to deletion, together with the one that is current and
 * a process-wide map from validation results back to their handles. A validation begins with
 * initializeAndMakeCurrent, which clears the previous one's products through reset; the destructor
 * uses the same reset. The current handle lives in two places, _currentRep and HandleState's own
 * pointer, and makeCurrent, reset and the destructor move both together. A validation result in
 * the map must match its handle's _validationResult, so the two are changed as a pair.
 */
#include "evaluator/interface/internal_representation.h"

#include <cstring>
#include <map>
#include <new>

#include "evaluator/compiler/compiled_expression.h"

#include "evaluator/interface/entry_trace.h"
#include "evaluator/results/root_tree_node.h"
#include "evaluator/services/svc.h"
#include "evaluator/types/created_type_item.h"
#include "evaluator/types/scope_item.h"

InternalRepresentation* InternalRepresentation::_currentRep = nullptr;

namespace {

InternalRepresentation* handleOf(EXPR_INT_REP* handle) { return reinterpret_cast<InternalRepresentation*>(handle); }

// Built on first use and never deleted, so a lookup during static destruction still finds a live
// map.
std::map<const StackItem*, InternalRepresentation*>& validationResults() {
    static auto* results = new std::map<const StackItem*, InternalRepresentation*>();
    return *results;
}

ByteString textOf(const unsigned char* text) {
    if (text == nullptr) return ByteString();
    return ByteString(text, static_cast<unsigned>(std::strlen(reinterpret_cast<const char*>(text))));
}

}  // namespace

InternalRepresentation::InternalRepresentation(int language, const unsigned char* text)
    : _stack(), _state(), _expression(textOf(text)), _message(), _language(language) {
    _state._stack = &_stack;
}

InternalRepresentation::~InternalRepresentation() {
    reset();
    // reset has put back whatever was current before; if that was this handle, both pointers are
    // cleared so that nothing reads a dead state.
    if (_currentRep == this) {
        _currentRep = nullptr;
        HandleState::makeCurrent(nullptr);
    }
    _state._typeCache.clearCache();
}

InternalRepresentation* InternalRepresentation::makeCurrent(CONTEXT_INFO* context) {
    InternalRepresentation* before = _currentRep;
    _currentRep = this;
    HandleState::makeCurrent(&_state);
    if (context != nullptr) _state._context = context;
    return before;
}

void InternalRepresentation::reset() {
    // What the deletions below read through the current handle must be this one's; the previous
    // handle is restored at the end.
    InternalRepresentation* before = makeCurrent(nullptr);
    // The scopes, created types, stack, compiled code and result tree of a
    // validation join this as they are built.
    _stack.popAll();
    // The tree first: its nodes hold the scopes' and created types.
    delete _treeRoot;
    _treeRoot = nullptr;
    _state._wcharType = nullptr;
    // Scopes first: their symbols' types may be created ones.
    while (_state._scopes != nullptr) delete _state._scopes;  // each unlinks itself
    _state._fileScope = nullptr;
    _contextScope = nullptr;
    delete _state._createdTypes;
    _state._createdTypes = nullptr;
    // Drops the map entry but leaves the item alone; a later forgetValidationResult for it finds
    // nothing and returns.
    if (_validationResult != nullptr) validationResults().erase(_validationResult);
    _validationResult = nullptr;
    if (_compiled != nullptr) {
        exprFree(_compiled);
        delete _compiled;
        _compiled = nullptr;
    }
    if (before != this) {
        _currentRep = before;
        HandleState::makeCurrent(before != nullptr ? &before->_state : nullptr);
    }
}

ScopeItem* InternalRepresentation::initializeAndMakeCurrent(CONTEXT_INFO* context) {
    // Being current already when reset runs keeps this handle current afterwards, since reset
    // restores the handle it found.
    makeCurrent(context);
    reset();
    _stack.popAll();
    // A low half of 4 gives _addr32 0, which Dbg2ResultAddress takes as 8-byte addresses; other
    // values give 1 and 4 bytes.
    _state._addr32 = (SVC::ExprGetContextLocationType(context) & 0xFFFF) == 4 ? 0 : 1;
    _contextScope = new ScopeItem(context, 0);
    return _contextScope;
}

void rememberValidationResult(InternalRepresentation& handle, StackItem* item) {
    // A replaced result leaves the map first, or it would still lead to this handle.
    if (handle._validationResult != nullptr) validationResults().erase(handle._validationResult);
    handle._validationResult = item;
    if (item != nullptr) validationResults()[item] = &handle;
}

void forgetValidationResult(const StackItem* item) {
    auto found = validationResults().find(item);
    if (found == validationResults().end()) return;
    found->second->_validationResult = nullptr;
    validationResults().erase(found);
}

InternalRepresentation* handleOfValidationResult(const StackItem* item) {
    auto found = validationResults().find(item);
    return found != validationResults().end() ? found->second : nullptr;
}

UBYTE2 DbgBuildExprIntRep(unsigned char* text, CONTEXT_INFO*, unsigned language, unsigned, EXPR_INT_REP** place) {
    static const char* const name =
        "UBYTE2 DbgBuildExprIntRep(unsigned char*, CONTEXT_INFO*, unsigned int, unsigned int, EXPR_INT_REP**)";
    EntryTrace trace(name, "(%d)", 67);
    try {
        if (SVC::tracing())
            SVC::fTrace(name, 70, "Expression = \"%s\"", text != nullptr ? reinterpret_cast<const char*>(text) : "");
        if (place == nullptr) return 1;
        *place = reinterpret_cast<EXPR_INT_REP*>(new InternalRepresentation(static_cast<int>(language), text));
        return 0;
    } catch (...) {
        return 1;
    }
}

// Releases nothing: the clearing happens at the next validation or in the destructor.
void DbgResetExprIntRep(EXPR_INT_REP*) { EntryTrace trace("void DbgResetExprIntRep(EXPR_INT_REP*)", "(%d)", 616); }

void DbgFreeExprIntRep(EXPR_INT_REP* handle) {
    EntryTrace trace("void DbgFreeExprIntRep(EXPR_INT_REP*)", "(%d)", 354);
    try {
        delete handleOf(handle);
    } catch (...) {
    }
}

const UBYTE1* DbgExtendedErrorInfo(EXPR_INT_REP* handle, const char* locale) {
    EntryTrace trace("const UBYTE1* DbgExtendedErrorInfo(EXPR_INT_REP*, const char*)", "(%d)", 179);
    // The returned text lives here until the next call overwrites it.
    static ByteString* const result = new ByteString();
    InternalRepresentation* rep = handleOf(handle);
    if (rep == nullptr) return nullptr;
    if (locale != nullptr) Message::setLocale(EncodedString(locale, EncodedString::kUTF8));
    const ByteString message = rep->_message.textInUnicode().convert(EncodedString::kUTF8);
    *result = ByteString("  >> ", 5) + rep->_expression + ByteString("\n\n", 2) + message;
    return static_cast<const unsigned char*>(*result);
}
