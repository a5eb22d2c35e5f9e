/*
 * Builds the scopes in which names are looked up and reads the members of class and structure
 * types. A scope links itself into the current handle's list when constructed, and its container
 * is worked out on the first request, going from block to member function, class and file scope as
 * the engine's contexts lead. A lookup tries the symbols the scope already holds and then, if
 * asked, has SymbolItem make one. The handle also remembers the file scope and the wchar_t answer.
 * Constructing a scope needs a current handle, and the list, not the caller, keeps the new scope.
 */
#include "evaluator/types/scope_item.h"

#include <cstdio>
#include <cstring>

#include "evaluator/runtime/symbol_item.h"
#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/owned_chain.h"
#include "evaluator/services/svc.h"

namespace {

// Does not return, so code after a failed null test may use the pointer without a further check.
[[noreturn]] void fail(const char* where, unsigned line) { throw InvalidOp(InvalidOp::RTRC_Other, where, line); }

const char* const kBlockConstructor = "ScopeItem::ScopeItem(CONTEXT_INFO*, SYMBOL_ENTRY&, ScopeItem&)";

CONTEXT_INFO* contextOf(void* context) { return static_cast<CONTEXT_INFO*>(context); }

// The block symbol of a context, or null when the engine has none.
const SYMBOL_ENTRY* blockSymbolOf(CONTEXT_INFO* context) {
    // Turns the engine's InvalidOp into null, which leaves it to the caller to fail under its own
    // name. Other exceptions pass through.
    try {
        return SVC::ExprGetBlockSymbol(context);
    } catch (const InvalidOp&) {
        return nullptr;
    }
}

// The item list of a class or structure record: a type list, or null.
const TNlist* itemListOf(const TYPE_ENTRY& e) {
    // The caller must pass a class or structure record, because everything that is not TE_CLASS is
    // read as a structure.
    const _TYPE_INDEX& list = e.NodeType == TE_CLASS ? e.classType.itemList : e.structure.typeList;
    const TYPE_ENTRY* l = TypeItem::rawEntry(list);
    // The kind is checked as well as the node type, since a name list is also a TE_LIST but its
    // cells are not type cells.
    if (l == nullptr || l->NodeType != TE_LIST || l->list.kind != TNlist::kTypeList) return nullptr;
    return &l->list;
}

// Null equals nothing, not even another null, so a record without a name cannot match a search.
bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

}  // namespace

// The links are typed as ClassBaseInfoBlock, so the chain has to be told the real type of the
// nodes. The link is cut first, as in a list item that is going away.
BaseClassDescriptor::~BaseClassDescriptor() {
    ClassBaseInfoBlock* rest = next;
    next = nullptr;
    deleteChain<BaseClassDescriptor>(rest, &ClassBaseInfoBlock::next);
}

// classInfo() puts nothing but BaseClassDescriptor nodes on this chain, which is what makes the
// cast valid. Deleting the first node takes the rest with it.
ClassDescriptor::~ClassDescriptor() { delete static_cast<BaseClassDescriptor*>(bases); }

// Construction.

ScopeItem::ScopeItem(void* context, int isFile) : context_(contextOf(context)) {
    // Must come before link(), which reads the isFile flag to record the handle's file scope.
    becomeFileScopeIfUnit(isFile);
    link();
}

ScopeItem::ScopeItem(void* context, const TypeItem& type, ScopeItem* container)
    : context_(contextOf(context)), type_(type), container_(container) {
    const TYPE_ENTRY* e = type_.typeEntry();
    // The record decides what the scope is. A type with neither a class nor a structure record
    // gives a file scope on a unit context and a plain block scope elsewhere.
    if (e != nullptr && e->NodeType == TE_CLASS) flags_.isClass = 1;
    else if (e != nullptr && e->NodeType == TE_STRUCTURE) flags_.isStruct = 1;
    else becomeFileScopeIfUnit(0);
    link();
}

// `from` is the inner scope whose container is being made. A block that is not a member function
// sets no flag and so counts as a plain block scope.
ScopeItem::ScopeItem(void* context, const SYMBOL_ENTRY& block, ScopeItem& from) : context_(contextOf(context)) {
    if (block.kind == SE_MEMBER_FUNCTION) {
        flags_.isMemberFunction = 1;
        const TypeItem t(block.body.memberFunction.type);
        const TYPE_ENTRY* e = t.typeEntry();
        if (e == nullptr) fail(kBlockConstructor, __LINE__);
        // A member function record tells directly whether the function is static. A plain function
        // record does not, so the class's item list has to be searched for the member that refers
        // to it.
        if (e->NodeType == TE_MEMBERFUNCTION) {
            if ((e->memberfunction.flags & TNmemberfunction::kStatic) != 0) flags_.isStaticMember = 1;
        } else if (e->NodeType == TE_FUNCTION) {
            const TYPE_ENTRY* c = TypeItem(block.body.memberFunction.classType).typeEntry();
            if (c == nullptr || c->NodeType != TE_CLASS) fail(kBlockConstructor, __LINE__);
            const TNlist* items = itemListOf(*c);
            if (items == nullptr) fail(kBlockConstructor, __LINE__);
            // The member function whose function record is this one: the
            // same index first, else the first of an equal type.
            const TYPE_ENTRY* member = nullptr;
            for (int pass = 0; pass < 2 && member == nullptr; ++pass) {
                for (const TN_TYPELIST* cell = items->first.types; cell != nullptr; cell = cell->next) {
                    const TYPE_ENTRY* item = TypeItem::rawEntry(cell->type);
                    if (item == nullptr || item->NodeType != TE_MEMBERFUNCTION) continue;
                    const _TYPE_INDEX& f = item->memberfunction.fcnInfo;
                    // The first pass covers the whole list before the second starts, so an exact
                    // index at the end beats an equal type at the beginning. This matters when a
                    // static and a non-static member have equal function types.
                    const bool match = pass == 0 ? EvaluatorTypeIndex(f) == block.body.memberFunction.type
                                                 : TypeItem(f) == t;
                    if (match) {
                        member = item;
                        break;
                    }
                }
            }
            if (member == nullptr) fail(kBlockConstructor, __LINE__);
            if ((member->memberfunction.flags & TNmemberfunction::kStatic) != 0) flags_.isStaticMember = 1;
        } else {
            fail(kBlockConstructor, __LINE__);
        }
        // A static member has no \"this\", so nothing is looked up for it.
        if (!flags_.isStaticMember) {
            // "this" is found through the inner scope, which must not keep
            // it; a symbol the inner scope already holds stays its own.
            if (from.findVariable("this", 0) == nullptr) {
                // With this flag set, addSymbol on the inner scope returns without storing
                // anything.
                from.flags_.noCaching = 1;
                SymbolItem* self = nullptr;
                try {
                    self = from.findVariable("this", 1);
                } catch (...) {
                    // The flag must be cleared on this path too, or the inner scope would go on
                    // dropping its symbols after the exception.
                    from.flags_.noCaching = 0;
                    throw;
                }
                from.flags_.noCaching = 0;
                // The symbol joins this scope's variable chain, which the destructor deletes.
                if (self != nullptr) addSymbol(*self);
                else if (SVC::tracing())
                    SVC::fTrace(kBlockConstructor, __LINE__, "failed to find the \"this\" symbol for %s", name());
            }
        }
    }
    // Linked last, so a throw from the checks above cannot leave a half-built scope on the
    // handle's list.
    link();
}

// A nonzero isFile settles it without asking the engine; otherwise the context type decides.
void ScopeItem::becomeFileScopeIfUnit(int isFile) {
    if (isFile != 0 || SVC::ExprGetContextType(context_) == 1) flags_.isFile = 1;
}

void ScopeItem::link() {
    HandleState* state = HandleState::current();
    if (state == nullptr) fail("ScopeItem::ScopeItem()", __LINE__);
    // New scopes go to the head, so searches along the list meet the newest first.
    next_ = state->_scopes;
    state->_scopes = this;
    // A later file scope replaces the earlier one as the handle's answer, while the earlier one
    // stays on the list.
    if (flags_.isFile) state->_fileScope = this;
}

ScopeItem::~ScopeItem() {
    if (HandleState* state = HandleState::current()) {
        // Walks the links themselves and not the items, so that removing the head and removing an
        // inner item are the same assignment.
        for (ScopeItem** at = &state->_scopes; *at != nullptr; at = &(*at)->next_) {
            if (*at == this) {
                *at = next_;
                break;
            }
        }
        // Cleared so that fileScope() builds a new one instead of returning a deleted scope.
        if (state->_fileScope == this) state->_fileScope = nullptr;
    }
    // The scope deletes its symbols and its class descriptor. The container is left alone, because
    // it is a list item in its own right.
    delete variables_;
    delete types_;
    delete classInfo_;
}

// Containers.

ScopeItem* ScopeItem::container() const {
    // The answer is kept after the first call. A file scope is the outermost one and returns null
    // unless a container was set.
    if (container_ != nullptr || isFile()) return container_;
    if (isClass() || isStruct()) containerOfClassScope();
    else if (isMemberFunction()) containerOfMemberFunctionScope();
    else containerOfBlockScope();
    if (SVC::tracing())
        SVC::fTrace("ScopeItem::container()", __LINE__, "Scope %s is contained by scope %s", name(),
                    container_ != nullptr ? container_->name() : "<none>");
    return container_;
}

void ScopeItem::containerOfClassScope() const {
    static const char* const where = "void ScopeItem::containerOfClassScope()";
    // Besides answering, this test makes the file scope if there is none yet, so fileScope() has
    // one to return.
    if (isCUcontext(context_)) {
        container_ = fileScope();
        return;
    }
    const SYMBOL_ENTRY* block = blockSymbolOf(context_);
    if (block == nullptr) fail(where, __LINE__);
    // The constructor links the new scope into the handle's list, which is why container_ can be a
    // plain pointer. It also needs a non-const inner scope, as it switches that scope's caching
    // flag.
    container_ = new ScopeItem(context_, *block, *const_cast<ScopeItem*>(this));
}

// Goes from the function's block symbol to its class type and then to the scope of that class, so
// a lookup that leaves the function continues among the members.
void ScopeItem::containerOfMemberFunctionScope() const {
    static const char* const where = "void ScopeItem::containerOfMemberFunctionScope()";
    const SYMBOL_ENTRY* block = blockSymbolOf(context_);
    if (block == nullptr || block->kind != SE_MEMBER_FUNCTION) fail(where, __LINE__);
    const TypeItem cls(block->body.memberFunction.classType);
    if (SVC::tracing())
        SVC::fTrace(where, __LINE__, "Scope %s is a member function of class %s", name(),
                    cls.typeEntry() != nullptr ? cls.demangledTypeName() : "<UNKNOWN>");
    container_ = getClassScope(cls, nullptr);
}

void ScopeItem::containerOfBlockScope() const {
    static const char* const where = "void ScopeItem::containerOfBlockScope()";
    CONTEXT_INFO* up = nullptr;
    // Steps one context outward. A nonzero result says that the outer context is a unit, and
    // isCUcontext must agree before the file scope is taken.
    const UBYTE4 isUnit = SVC::ExprGetContainingContextInfo(context_, up);
    if (isUnit != 0) {
        if (!isCUcontext(up)) fail(where, __LINE__);
        container_ = fileScope();
        return;
    }
    const SYMBOL_ENTRY* block = blockSymbolOf(up);
    if (block == nullptr) fail(where, __LINE__);
    // Uses the outer context, not context_; with the old one the new scope would describe the same
    // block again.
    container_ = new ScopeItem(up, *block, *const_cast<ScopeItem*>(this));
}

// Returns the remembered scope if there is one; otherwise it climbs from the handle's context to
// the outermost one it can reach. Null means no handle or no unit.
ScopeItem* ScopeItem::fileScope() {
    HandleState* state = HandleState::current();
    if (state == nullptr) return nullptr;
    if (state->_fileScope != nullptr) return state->_fileScope;
    CONTEXT_INFO* context = state->_context;
    if (SVC::ExprGetContextType(context) != 1) {
        for (;;) {
            CONTEXT_INFO* up = nullptr;
            UBYTE4 isUnit = 0;
            try {
                isUnit = SVC::ExprGetContainingContextInfo(context, up);
            } catch (const InvalidOp&) {
                // Having nothing further out ends the climb without an error, and the last context
                // reached is used.
                break;
            }
            // A null or unchanged context would keep the loop from making progress.
            if (up == nullptr || up == context) break;
            context = up;
            if (isUnit != 0) break;
        }
    }
    // The result is not stored here because link() does it: the constructor sets _fileScope when
    // the context is a unit, and otherwise the return below gives null.
    new ScopeItem(context, 0);
    return state->_fileScope;
}

// A test with a side effect: the first unit context seen under a handle without a file scope
// creates one. Without a handle it still answers 1 but creates nothing.
int ScopeItem::isCUcontext(void* context) {
    if (SVC::ExprGetContextType(contextOf(context)) != 1) return 0;
    const HandleState* state = HandleState::current();
    if (state != nullptr && state->_fileScope == nullptr) {
        if (SVC::tracing()) SVC::fTrace("ScopeItem::isCUcontext()", __LINE__, "Creating file scope");
        new ScopeItem(context, 1);
    }
    return 1;
}

// Class scopes.

ScopeItem* ScopeItem::getClassScope(const TypeItem& type, ScopeItem* container) {
    static const char* const where = "ScopeItem::getClassScope()";
    const TYPE_ENTRY* e = type.typeEntry();
    if (e == nullptr) {
        if (SVC::tracing()) SVC::fTrace(where, __LINE__, "Cannot find type entry for type %s", type.format());
        return nullptr;
    }
    if (e->NodeType != TE_CLASS && e->NodeType != TE_STRUCTURE) {
        if (SVC::tracing()) SVC::fTrace(where, __LINE__, "Found invalid type %d", static_cast<int>(e->NodeType));
        return nullptr;
    }
    if (ScopeItem* found = findClassScopeByType(type)) {
        // A container that is already known is kept; the caller's is taken only to fill a gap.
        if (found->container_ == nullptr) found->container_ = container;
        return found;
    }
    CONTEXT_INFO* context = SVC::ExprSearchForClass(context_start(), type.index());
    // When the engine finds no context for the class, the file scope's context stands in, or null
    // if there is no file scope.
    if (context == nullptr) {
        ScopeItem* file = fileScope();
        context = file != nullptr ? file->context_ : nullptr;
    }
    return new ScopeItem(context, type, container);
}

ScopeItem* ScopeItem::findClassScopeByType(const TypeItem& type) {
    const HandleState* state = HandleState::current();
    for (ScopeItem* s = state != nullptr ? state->_scopes : nullptr; s != nullptr; s = s->next_)
        if ((s->isClass() || s->isStruct()) && s->type_ == type) return s;
    return nullptr;
}

ScopeItem* ScopeItem::findDefiningScope(const TypeItem& type) {
    const HandleState* state = HandleState::current();
    for (ScopeItem* s = state != nullptr ? state->_scopes : nullptr; s != nullptr; s = s->next_)
        if (s->definesType(type)) return s;
    return nullptr;
}

// Compares addresses, not types: the argument must be the very object held by one of this scope's
// type symbols. An equal copy gives 0.
int ScopeItem::definesType(const TypeItem& type) const {
    for (const SymbolItem* s = types_; s != nullptr; s = s->nextSymbol())
        if (&s->type() == &type) return 1;
    return 0;
}

// Symbols.

SymbolItem* ScopeItem::find(SymbolItem* chain, const char* name, int create, bool types) const {
    const char* const what = types ? "Type" : "Variable";
    const char* const where = types ? "ScopeItem::findType" : "ScopeItem::findVariable";
    // Checked before the search, since strcmp must not be given a null name.
    if (name == nullptr)
        fail(types ? "SymbolItem* ScopeItem::findType(const char*, int) const"
                   : "SymbolItem* ScopeItem::findVariable(const char*, int) const",
             __LINE__);
    if (SVC::tracing())
        SVC::fTrace(where, __LINE__, types ? "ScopeName = %s, typename = %s, create = %d"
                                           : "ScopeName = %s, Varname = %s, create = %d",
                    this->name(), name, create);
    for (SymbolItem* s = chain; s != nullptr; s = s->nextSymbol()) {
        if (std::strcmp(s->name(), name) == 0) {
            if (SVC::tracing())
                SVC::fTrace(where, __LINE__, "%s %s found.  It was previously created in scope %s", what, name,
                            this->name());
            return s;
        }
    }
    if (SVC::tracing())
        SVC::fTrace(where, __LINE__, "%s %s was not previously created in scope %s", what, name, this->name());
    // With create 0 the lookup stays inside the symbols already held, and nothing is made.
    if (create == 0) return nullptr;
    // Lookups are const for callers, but making a symbol needs the scope itself, which can then
    // store it.
    ScopeItem& self = *const_cast<ScopeItem*>(this);
    SymbolItem* s = types ? SymbolItem::makeTypeSymbol(name, self) : SymbolItem::makeVarSymbol(name, self);
    if (s == nullptr) {
        if (SVC::tracing()) SVC::fTrace(where, __LINE__, "%s %s does not exist in scope %s", what, name, this->name());
        return nullptr;
    }
    // A name of the other kind counts as not found: findVariable gives null for a name that turns
    // out to be a type.
    if (s->isType() != types) {
        if (SVC::tracing())
            SVC::fTrace(where, __LINE__,
                        types ? "Name %s exists in scope %s, but is a variable name"
                              : "Name %s exists in scope %s, but is a type name",
                        name, this->name());
        return nullptr;
    }
    if (SVC::tracing()) SVC::fTrace(where, __LINE__, "exit");
    return s;
}

SymbolItem* ScopeItem::findType(const char* name, int create) const { return find(types_, name, create, true); }

SymbolItem* ScopeItem::findVariable(const char* name, int create) const {
    return find(variables_, name, create, false);
}

void ScopeItem::addSymbol(SymbolItem& symbol) {
    if (flags_.noCaching) return;
    // A reference to the member, so that the assignment below sets types_ or variables_ itself and
    // not a local copy.
    SymbolItem*& chain = symbol.isType() ? types_ : variables_;
    if (chain == nullptr) chain = &symbol;
    else chain->chainSymbol(symbol);
}

// wchar_t.

const TypeItem* TypeItem::wcharType() {
    // The two wide-character statics, made on the first call.
    static const TypeItem narrow(TE_Primitive::CHAR16), wide(TE_Primitive::CHAR32);
    // The answer is kept per handle, as wchar_t can differ from one debugged program to another.
    HandleState* state = HandleState::current();
    if (state != nullptr && state->_wcharType != nullptr) return state->_wcharType;
    const TypeItem* answer = &wide;
    try {
        ScopeItem* file = ScopeItem::fileScope();
        const SymbolItem* symbol = file != nullptr ? file->findType("wchar_t", 1) : nullptr;
        if (symbol != nullptr) {
            const TypeItem& found = symbol->type();
            // A type with its own record is used as it is. Otherwise the number decides: 129 and
            // 133 give the narrow type, 130 and 134 the wide one, and other numbers stay as found.
            if (!found.predefinedOrUnresolved()) answer = &found;
            else if (found.index() == 129u || found.index() == 133u) answer = &narrow;
            else if (found.index() == 130u || found.index() == 134u) answer = &wide;
            else answer = &found;
        }
    } catch (const InvalidOp&) {
        // No unit to ask: the 4-byte type.
    }
    // The fallback is stored too, so a failed lookup is not repeated. The pointer can lead into a
    // symbol's type, so that symbol must outlive its use.
    if (state != nullptr) state->_wcharType = answer;
    return answer;
}

// Class descriptors and members.

const ClassInfoBlock* ScopeItem::classInfo() const {
    // Built on the first call and kept; the destructor deletes it.
    if (classInfo_ != nullptr) return classInfo_;
    static const ClassInfoBlock empty;
    const TYPE_ENTRY* e = (isClass() || isStruct()) ? type_.typeEntry() : nullptr;
    // The shared empty block is not stored in classInfo_, because the destructor would then delete
    // a static object.
    if (e == nullptr || (e->NodeType != TE_CLASS && e->NodeType != TE_STRUCTURE)) return &empty;
    ClassDescriptor* d = new ClassDescriptor();
    // Stored before it is filled, so the scope already owns it if a later step throws.
    classInfo_ = d;
    d->size = type_.typeSize();
    if (e->NodeType == TE_STRUCTURE) d->isStructure = 1;
    else d->isClass = 1;
    const TNlist* items = itemListOf(*e);
    for (const TN_TYPELIST* cell = items != nullptr ? items->first.types : nullptr; cell != nullptr;
         cell = cell->next) {
        const TypeItem item(cell->type);
        if (!item.isBaseClass()) continue;
        const TNbaseclass& b = item.typeEntry()->baseclass;
        BaseClassDescriptor* base = new BaseClassDescriptor();
        // Pushed on the front, so the chain runs against the record's order: bases A, B come out
        // as B, A.
        base->next = d->bases;
        d->bases = base;
        const ScopeItem* scope = getClassScope(TypeItem(b.type), nullptr);
        // Points into the base's scope, so it holds as long as that scope does. It stays null when
        // the base has no class or structure record.
        base->type = scope != nullptr ? &scope->type_ : nullptr;
        // A base placed by a location expression has no fixed offset.
        base->offset = (b.flags & TNbaseclass::kOffsetExpression) != 0 ? 0 : static_cast<long long>(b.offset.low);
    }
    return d;
}

// Serves class records only and throws for any other scope. A name that is not found gives an
// empty TypeItem, and of several members with the same name, such as overloads, the first in the
// list is returned.
TypeItem ScopeItem::findClassMember(const char* name, FindClassSet which) const {
    const TYPE_ENTRY* e = isClass() ? type_.typeEntry() : nullptr;
    if (e == nullptr || e->NodeType != TE_CLASS)
        fail("TypeItem ScopeItem::findClassMember(const char*, ScopeItem::FindClassSet) const", __LINE__);
    const TNlist* items = itemListOf(*e);
    for (const TN_TYPELIST* cell = items != nullptr ? items->first.types : nullptr; cell != nullptr;
         cell = cell->next) {
        const TYPE_ENTRY* item = TypeItem::rawEntry(cell->type);
        if (item == nullptr) continue;
        switch (item->NodeType) {
            case TE_CLASSMEMBER:
                if ((which == FindDataMember || which == FindDataMemberOrType) && same(item->classmember.name, name))
                    return TypeItem(cell->type);
                break;
            // A nested type carries its name in the record it refers to, under a different field
            // for a typedef than for a class. The result is that type and not the list cell,
            // unlike in the other two cases.
            case TE_CLASSDEF: {
                if (which != FindType && which != FindDataMemberOrType) break;
                const TYPE_ENTRY* t = TypeItem::rawEntry(item->classdef.type);
                if (t != nullptr && ((t->NodeType == TE_USERDEF && same(t->userdef.name, name)) ||
                                     (t->NodeType == TE_CLASS && same(t->classType.mangledName, name))))
                    return TypeItem(item->classdef.type);
                break;
            }
            case TE_MEMBERFUNCTION:
                if (which == FindMemberFunction && same(item->memberfunction.name, name)) return TypeItem(cell->type);
                break;
            default: break;
        }
    }
    return TypeItem();
}

// The structure keeps names and types in two lists that belong together by position. `offset` is
// written only when the name is found, so the caller must look at the returned type first.
TypeItem ScopeItem::findStructMember(const char* name, long long& offset) const {
    const TYPE_ENTRY* e = isStruct() ? type_.typeEntry() : nullptr;
    if (e == nullptr || e->NodeType != TE_STRUCTURE)
        fail("TypeItem ScopeItem::findStructMember(const char*, signed64&) const", __LINE__);
    const TYPE_ENTRY* names = TypeItem::rawEntry(e->structure.nameList);
    const TYPE_ENTRY* types = TypeItem::rawEntry(e->structure.typeList);
    if (names == nullptr || types == nullptr || names->NodeType != TE_LIST || types->NodeType != TE_LIST ||
        names->list.kind != TNlist::kNameList || types->list.kind != TNlist::kTypeList)
        return TypeItem();
    const TN_NAMELIST* n = names->list.first.names;
    const TN_TYPELIST* t = types->list.first.types;
    // Both lists advance together, so the third name gets the third type. The walk ends with the
    // shorter list.
    for (; n != nullptr && t != nullptr; n = n->next, t = t->next) {
        if (!same(n->name, name)) continue;
        const int low = static_cast<int>(n->offset.low);
        // With kind 0 the low word is read as signed: 0xFFFFFFFC becomes -4. With any other kind
        // it is taken as it stands.
        offset = n->offset.kind == 0 && low < 0 ? static_cast<long long>(low) : static_cast<long long>(n->offset.low);
        return TypeItem(t->type);
    }
    return TypeItem();
}

const char* ScopeItem::name() const {
    // Made once and kept in the scope, so the returned pointer stays valid after the local buffer
    // is gone.
    if (!name_.empty()) return name_.c_str();
    char buffer[64];
    // The object's address tells scopes of the same kind apart in trace output.
    const unsigned long id = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(this));
    if (isFile()) {
        std::snprintf(buffer, sizeof buffer, "-File Scope (%lx)-", id);
        name_ = buffer;
    } else if (isMemberFunction()) {
        // The longest fixed form: 24 characters, up to 16 hex digits and 2 more make 42, which
        // fits the 64 bytes.
        std::snprintf(buffer, sizeof buffer, "-Member Function Scope (%lx)-", id);
        name_ = buffer;
    } else if (isClass() || isStruct()) {
        std::snprintf(buffer, sizeof buffer, "-Class Scope (%lx) = ", id);
        // The type's text is added to the string and not printed into the buffer, so a long class
        // name is not cut off.
        name_ = std::string(buffer) + type_.format() + "-";
    } else {
        std::snprintf(buffer, sizeof buffer, "-Block Scope (%lx)-", id);
        name_ = buffer;
    }
    return name_.c_str();
}
