// evaluator_rt_probe [-64] [FILE]: answers commands on standard input, one
// line each, fields separated by TAB, through the evaluator's types, symbol
// types, addresses and base-class locations. Without FILE the context is a
// file context of the scripted engine table (64-bit with -64); with FILE the
// engine's own service table serves a test process into which FILE's main
// module is loaded at its link addresses (initialised sections readable,
// .bss as zeros), starting at the file scope of the unit that defines main.
//   type NAME          type NAME SPELLING SIZE TYPEKIND
//   member NAME M      member NAME M OFFSET SPELLING SIZE
//   same A B           same 1|0 (U:NAME takes NAME in unit U)
//   base NAME B        base 0x... (the part of class B in the object NAME)
//   read NAME          read HEX, or read error RTRC_...
//   sym NAME           sym NAME KIND LOCATION SPELLING SIZE TYPEKIND, found
//                      from the current scope outward: KIND is the symbol
//                      entry's kind, reg for a register name, imag for the
//                      imaginary unit; LOCATION mem 0x..., reg ID, const N
//                      or error RTRC_...
//   unit NAME          unit NAME: the file scope of that unit becomes current
//   at FILE:LINE       at FILE:LINE: the innermost scope of the line becomes
//                      current (no frame exists there)
//   op NAME OPERANDS   op ok, or op error TEXT: appends the instruction NAME
//                      (genAdd, genLoadIntegralConstant, ...) with its
//                      operands in field order: numbers decimal or 0x...,
//                      a type as a predefined number or @NAME (the type of
//                      symbol NAME) or @NAME.M (of its member M), a symbol
//                      as @NAME or @NAME.M, a text or bytes operand as what
//                      stands between the first and the last double quote
//   run                run SIZE SPELLING HEX FLAGS, or run error RTRC_...
//                      [notallocated]: the stream runs once on the emptied
//                      stack and its result is popped; flags a address,
//                      d debugger space, r read from a register, v register
//                      variable, - none. The stream is empty again after.
//   zero               zero 1|0, or zero error RTRC_... [notallocated]: the
//                      same through ValueOnStackIsZero()
// A name not found answers "<command> NAME none".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_file_inclusion.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/lcci_expression_services.h"
#include "engine/language/tests/line_fixture.h"
#include "engine/language/tests/services_doubles.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "evaluator/tests/probe_world.h"
#include "evaluator/runtime/base_class_location.h"
#include "evaluator/runtime/debuggee_address.h"
#include "evaluator/compiler/instruction_stream.h"
#include "evaluator/runtime/debuggee_location.h"
#include "evaluator/runtime/runtime_calls.h"
#include "evaluator/runtime/runtime_stack.h"
#include "evaluator/runtime/stack_item.h"
#include "evaluator/runtime/symbol_item.h"
#include "evaluator/runtime/symbol_type.h"
#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"
#include "evaluator/services/svc.h"
#include "evaluator/services/tests/scripted_engine.h"
#include "evaluator/types/created_type_item.h"
#include "evaluator/types/scope_item.h"
#include "evaluator/types/type_comparator.h"
#include "evaluator/types/type_item.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_symbol.h"
#include "symbols/rdr_type_entry.h"
#include "ppc/hsl_register.h"

namespace {

// Search masks: variables and constants of a file scope and of a block;
// type names.
constexpr unsigned kVariables = 0x400210;
constexpr unsigned kBlockVariables = 0x400058;
constexpr unsigned kTypes = 0x9100;

CONTEXT_INFO* startContext = nullptr;

const UBYTE1* text(const std::string& s) { return reinterpret_cast<const UBYTE1*>(s.c_str()); }

ProbeWorld* world = nullptr;

// NAME or U:NAME: the context to search and the name.
CONTEXT_INFO* contextOf(std::string& name) {
    const size_t colon = name.find(':');
    if (colon == std::string::npos || colon == 0 || name.compare(colon, 2, "::") == 0 || world == nullptr)
        return startContext;
    CONTEXT_INFO* unit = world->unitNamed(name.substr(0, colon));
    name = name.substr(colon + 1);
    return unit;
}

const SYMBOL_ENTRY* find(std::string name, unsigned mask, CONTEXT_INFO** where = nullptr) {
    CONTEXT_INFO* context = contextOf(name);
    if (where != nullptr) *where = context;
    if (context == nullptr) return nullptr;
    return SVC::ExprSearchForSymbolEntry(context, text(name), 1, mask);
}

// A variable, else a type name.
const SYMBOL_ENTRY* findAny(const std::string& name, CONTEXT_INFO** where = nullptr) {
    const SYMBOL_ENTRY* e = find(name, kVariables, where);
    return e != nullptr ? e : find(name, kTypes, where);
}

std::string kindOf(const TypeItem& t) {
    const TypeItem* reduced = t.reduce();
    return typeKindName(reduced != nullptr ? reduced->kind() : t.kind());
}

std::string typeLine(const std::string& name) {
    const SYMBOL_ENTRY* e = find(name, kTypes);
    if (e == nullptr) return "type\t" + name + "\tnone";
    const TypeItem t(typeOfSymbol(*e));
    return "type\t" + name + "\t" + t.demangledTypeName() + "\t" + std::to_string(t.typeSize()) + "\t" + kindOf(t);
}

std::string memberLine(const std::string& name, const std::string& wanted) {
    const std::string head = "member\t" + name + "\t" + wanted + "\t";
    const SYMBOL_ENTRY* e = findAny(name);
    if (e == nullptr) return head + "none";
    TypeItem t(typeOfSymbol(*e));
    const TYPE_ENTRY* r = t.typeEntry();
    if (r != nullptr && r->NodeType == TE_POINTER) {
        t = t.dereference();
        r = t.typeEntry();
    }
    if (r != nullptr && r->NodeType == TE_CLASS) {
        const TYPE_ENTRY* items = TypeItem(r->classType.itemList).typeEntry();
        if (items != nullptr && items->NodeType == TE_LIST && items->list.kind == TNlist::kTypeList)
            for (const TN_TYPELIST* cell = items->list.first.types; cell != nullptr; cell = cell->next) {
                const TYPE_ENTRY* m = TypeItem(cell->type).typeEntry();
                if (m == nullptr || m->NodeType != TE_CLASSMEMBER || (m->classmember.flags & TNclassmember::kStatic))
                    continue;
                if (m->classmember.name == nullptr || wanted != m->classmember.name) continue;
                const TypeItem type(m->classmember.type);
                return head + std::to_string(m->classmember.offset.low) + "\t" + type.demangledTypeName() + "\t" +
                       std::to_string(type.typeSize());
            }
    } else if (r != nullptr && r->NodeType == TE_STRUCTURE) {
        const TYPE_ENTRY* types = TypeItem(r->structure.typeList).typeEntry();
        const TYPE_ENTRY* names = TypeItem(r->structure.nameList).typeEntry();
        if (types != nullptr && names != nullptr && types->NodeType == TE_LIST && names->NodeType == TE_LIST) {
            const TN_TYPELIST* type = types->list.first.types;
            for (const TN_NAMELIST* n = names->list.first.names; n != nullptr && type != nullptr;
                 n = n->next, type = type->next)
                if (n->name != nullptr && wanted == n->name) {
                    const TypeItem member(type->type);
                    return head + std::to_string(n->offset.low) + "\t" + member.demangledTypeName() + "\t" +
                           std::to_string(member.typeSize());
                }
        }
    }
    return head + "none";
}

std::string sameLine(const std::string& a, const std::string& b) {
    const SYMBOL_ENTRY* x = findAny(a);
    const SYMBOL_ENTRY* y = findAny(b);
    if (x == nullptr) return "same\t" + a + "\tnone";
    if (y == nullptr) return "same\t" + b + "\tnone";
    return std::string("same\t") + (TypeItem(typeOfSymbol(*x)) == TypeItem(typeOfSymbol(*y)) ? "1" : "0");
}

std::string baseLine(const std::string& name, const std::string& wanted) {
    CONTEXT_INFO* context = nullptr;
    const SYMBOL_ENTRY* e = find(name, kVariables, &context);
    if (e == nullptr) return "base\t" + name + "\tnone";
    const DebuggeeAddress object(*e, context);
    const TypeItem derived(typeOfSymbol(*e));
    const TYPE_ENTRY* r = derived.typeEntry();
    if (r != nullptr && r->NodeType == TE_CLASS) {
        const TYPE_ENTRY* items = TypeItem(r->classType.itemList).typeEntry();
        if (items != nullptr && items->NodeType == TE_LIST && items->list.kind == TNlist::kTypeList)
            for (const TN_TYPELIST* cell = items->list.first.types; cell != nullptr; cell = cell->next) {
                const TypeItem base(cell->type);
                const TYPE_ENTRY* b = base.typeEntry();
                if (b == nullptr || b->NodeType != TE_BASECLASS) continue;
                const TYPE_ENTRY* c = TypeItem(b->baseclass.type).typeEntry();
                if (c == nullptr || c->NodeType != TE_CLASS || c->classType.name == nullptr ||
                    wanted != c->classType.name)
                    continue;
                return std::string("base\t") + baseClassLocation(object, base, derived).format(nullptr);
            }
    }
    return "base\t" + wanted + "\tnone";
}

std::string readLine(const std::string& name) {
    CONTEXT_INFO* context = nullptr;
    const SYMBOL_ENTRY* e = find(name, kVariables, &context);
    if (e == nullptr) return "read\t" + name + "\tnone";
    try {
        const DebuggeeAddress at(*e, context);
        const unsigned size = TypeItem(typeOfSymbol(*e)).typeSize();
        if (size == 0) return "read\terror\tRTRC_NotSupported";
        std::vector<unsigned char> bytes(size);
        if (at.read(bytes.data(), size) < size) return "read\terror\tRTRC_ReadMemoryFailed";
        std::string hex;
        char two[3];
        for (unsigned char b : bytes) {
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        return "read\t" + hex;
    } catch (const InvalidOp& failure) {
        return std::string("read\terror\t") + InvalidOp::codeName(failure.code());
    }
}

// The scope names are looked up from: made for the current context on
// first use, dropped with every scope when the context changes.
ScopeItem* here = nullptr;

ScopeItem& currentScope() {
    if (here == nullptr) {
        ScopeItem* file = ScopeItem::fileScope();
        here = file != nullptr && file->context() == startContext ? file : new ScopeItem(startContext, 0);
    }
    return *here;
}

void dropScopes() {
    HandleState* state = HandleState::current();
    state->_wcharType = nullptr;
    while (state->_scopes != nullptr) delete state->_scopes;  // each unlinks itself
    here = nullptr;
}

void resetStream();

void becomeCurrent(CONTEXT_INFO* context) {
    resetStream();  // its symbols go with the scopes
    dropScopes();
    startContext = context;
    HandleState::current()->_context = context;
}

std::string unitLine(const std::string& name) {
    CONTEXT_INFO* unit = world != nullptr ? world->unitNamed(name) : nullptr;
    if (unit == nullptr) return "unit\t" + name + "\tnone";
    becomeCurrent(unit);
    return "unit\t" + name;
}

std::string atLine(const std::string& place) {
    const size_t colon = place.rfind(':');
    CONTEXT_INFO* context = nullptr;
    if (world != nullptr && colon != std::string::npos && colon > 0 && colon + 1 < place.size() &&
        place.find_first_not_of("0123456789", colon + 1) == std::string::npos)
        context = world->lineContext(place.substr(0, colon), std::stoi(place.substr(colon + 1)));
    if (context == nullptr) return "at\t" + place + "\tnone";
    becomeCurrent(context);
    return "at\t" + place;
}

// The register's own number for a register of the engine's service table;
// the id itself for the scripted table, whose ids are small numbers.
unsigned long long registerNumber(UBYTEP id) {
    if (world == nullptr || id == 0) return id;
    return reinterpret_cast<const HSL_Register*>(id)->id();
}

std::string symLine(const std::string& name) {
    SymbolItem* symbol = nullptr;
    for (ScopeItem* scope = &currentScope(); scope != nullptr && symbol == nullptr; scope = scope->container())
        symbol = scope->findVariable(name.c_str(), 1);
    if (symbol == nullptr) return "sym\t" + name + "\tnone";
    std::string kind, location;
    char buffer[64];
    if (symbol->isImaginaryUnit()) kind = "imag";
    else if (symbol->locationFixed() && symbol->entry() == nullptr && !symbol->isRegisterVariable()) kind = "reg";
    if (symbol->isConstant()) {
        location = "const " + std::to_string(symbol->constantValue());
    } else {
        try {
            const DebuggeeLocation& at = symbol->debuggeeAddress();
            if (at.kind() == DebuggeeLocation::kRegister) {
                location = "reg " + std::to_string(registerNumber(at.registerItem().id()));
            } else if (at.kind() == DebuggeeLocation::kMemory) {
                std::snprintf(buffer, sizeof buffer, HandleState::current()->_addr32 ? "mem 0x%08llx" : "mem 0x%016llx",
                              at.address().addr());
                location = buffer;
            } else {
                location = std::string("other ") + at.format(buffer);
            }
        } catch (const InvalidOp& failure) {
            location = std::string("error ") + InvalidOp::codeName(failure.code());
        }
    }
    if (kind.empty()) {
        // The entry the symbol was made from; when finding its storage failed
        // before the entry was kept, the entry its scope's search answers.
        const SYMBOL_ENTRY* entry = symbol->entry();
        if (entry == nullptr && symbol->scope() != nullptr)
            entry = SVC::ExprSearchForSymbolEntry(symbol->scope()->context(), text(name), 1,
                                                  symbol->scope()->isFile() ? kVariables : kBlockVariables);
        kind = entry != nullptr ? std::to_string(static_cast<unsigned>(entry->kind)) : "?";
    }
    const TypeItem& type = symbol->type();
    return "sym\t" + name + "\t" + kind + "\t" + location + "\t" + type.demangledTypeName() + "\t" +
           std::to_string(type.typeSize()) + "\t" + kindOf(type);
}

// The byte code the op commands append, the types its instructions refer
// to (kept until the probe ends) and the stack it runs on.
std::unique_ptr<EE_InstructionStream> stream(new EE_InstructionStream);
std::deque<TypeItem> operandTypes;
RuntimeStack* runStack = nullptr;

struct BadOperand {
    std::string why;
};

// The symbol NAME from the current scope outward, or its member M for
// NAME.M (through a pointer to the class).
SymbolItem* symbolNamed(const std::string& name) {
    const size_t dot = name.find('.');
    const std::string head = name.substr(0, dot);
    SymbolItem* symbol = nullptr;
    for (ScopeItem* scope = &currentScope(); scope != nullptr && symbol == nullptr; scope = scope->container())
        symbol = scope->findVariable(head.c_str(), 1);
    for (ScopeItem* scope = &currentScope(); scope != nullptr && symbol == nullptr; scope = scope->container())
        symbol = scope->findType(head.c_str(), 1);
    if (symbol == nullptr) throw BadOperand{"no symbol " + head};
    if (dot == std::string::npos) return symbol;
    TypeItem type = symbol->type();
    if (const TYPE_ENTRY* e = type.typeEntry())
        if (e->NodeType == TE_POINTER) type = type.dereference();
    ScopeItem* members = ScopeItem::getClassScope(type, nullptr);
    const std::string member = name.substr(dot + 1);
    SymbolItem* found = members != nullptr ? members->findVariable(member.c_str(), 1) : nullptr;
    if (found == nullptr) throw BadOperand{"no member " + name};
    return found;
}

// The operands of an op line: words, and the quoted text kept apart.
struct Operands {
    std::vector<std::string> words;
    std::string quoted;
    bool hasQuoted = false;
    bool quotedUsed = false;
    size_t next = 0;

    const std::string& word(const char* what) {
        if (next >= words.size()) throw BadOperand{std::string("missing ") + what};
        return words[next++];
    }
    // Decimal or 0x..., a leading - negating it within 64 bits.
    std::uint64_t number(const char* what = "number") {
        const std::string& w = word(what);
        const bool negative = !w.empty() && w[0] == '-';
        const std::string digits = w.substr(negative ? 1 : 0);
        const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
        const std::string body = hex ? digits.substr(2) : digits;
        if (body.empty() || body.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
            throw BadOperand{"bad " + std::string(what) + " " + w};
        std::uint64_t value = 0;
        try {
            value = std::stoull(body, nullptr, hex ? 16 : 10);
        } catch (const std::exception&) {
            throw BadOperand{"bad " + std::string(what) + " " + w};
        }
        return negative ? 0 - value : value;
    }
    const TypeItem* type() {
        const std::string& w = word("type");
        if (!w.empty() && w[0] == '@') {
            operandTypes.push_back(symbolNamed(w.substr(1))->type());
        } else {
            --next;
            operandTypes.emplace_back(static_cast<unsigned>(number("type")));
        }
        return &operandTypes.back();
    }
    const SymbolItem* symbol() {
        const std::string& w = word("symbol");
        if (w.size() < 2 || w[0] != '@') throw BadOperand{"bad symbol " + w};
        return symbolNamed(w.substr(1));
    }
    const std::string& text() {
        if (!hasQuoted) throw BadOperand{"missing quoted operand"};
        quotedUsed = true;
        return quoted;
    }
};

std::string opLine(const std::string& line) {
    Operands in;
    std::string head = line;
    const size_t first = line.find('"'), last = line.rfind('"');
    if (first != std::string::npos) {
        if (last == first) return "op\terror\tunterminated quoted operand";
        in.quoted = line.substr(first + 1, last - first - 1);
        in.hasQuoted = true;
        head = line.substr(0, first) + line.substr(last + 1);
    }
    std::istringstream words(head);
    std::string command, name;
    words >> command >> name;
    for (std::string w; words >> w;) in.words.push_back(w);

    using Plain = void (EE_InstructionStream::*)();
    using Label = void (EE_InstructionStream::*)(unsigned);
    using Symbol = void (EE_InstructionStream::*)(const SymbolItem*);
    using Bytes = bool (EE_InstructionStream::*)(const char*, unsigned);
    using Text = bool (EE_InstructionStream::*)(const char*);
    static const std::map<std::string, Plain> plain = {
        {"genPointerAdd", &EE_InstructionStream::genPointerAdd},
        {"genAdd", &EE_InstructionStream::genAdd},
        {"genPointerSubtract", &EE_InstructionStream::genPointerSubtract},
        {"genSubtract", &EE_InstructionStream::genSubtract},
        {"genMult", &EE_InstructionStream::genMult},
        {"genDivide", &EE_InstructionStream::genDivide},
        {"genModulus", &EE_InstructionStream::genModulus},
        {"genConcatenate", &EE_InstructionStream::genConcatenate},
        {"genBitAnd", &EE_InstructionStream::genBitAnd},
        {"genBitOr", &EE_InstructionStream::genBitOr},
        {"genBitXor", &EE_InstructionStream::genBitXor},
        {"genNegate", &EE_InstructionStream::genNegate},
        {"genComplement", &EE_InstructionStream::genComplement},
        {"genNot", &EE_InstructionStream::genNot},
        {"genRealPart", &EE_InstructionStream::genRealPart},
        {"genImaginaryPart", &EE_InstructionStream::genImaginaryPart},
        {"genLoadNULL", &EE_InstructionStream::genLoadNULL},
        {"genLoadThis", &EE_InstructionStream::genLoadThis},
        {"genLogicalShiftLeft", &EE_InstructionStream::genLogicalShiftLeft},
        {"genLogicalShiftRight", &EE_InstructionStream::genLogicalShiftRight},
        {"genArithmeticShiftRight", &EE_InstructionStream::genArithmeticShiftRight},
        {"genEQ", &EE_InstructionStream::genEQ},
        {"genNE", &EE_InstructionStream::genNE},
        {"genLT", &EE_InstructionStream::genLT},
        {"genLE", &EE_InstructionStream::genLE},
        {"genGT", &EE_InstructionStream::genGT},
        {"genGE", &EE_InstructionStream::genGE},
        {"genStore", &EE_InstructionStream::genStore},
        {"genDupValue", &EE_InstructionStream::genDupValue},
        {"genPop", &EE_InstructionStream::genPop},
    };
    static const std::map<std::string, Label> labels = {
        {"genLabel", &EE_InstructionStream::genLabel},
        {"genTrueJump", &EE_InstructionStream::genTrueJump},
        {"genFalseJump", &EE_InstructionStream::genFalseJump},
        {"genJump", &EE_InstructionStream::genJump},
        {"genCall", &EE_InstructionStream::genCall},
    };
    static const std::map<std::string, Symbol> symbols = {
        {"genLoad", &EE_InstructionStream::genLoad},
        {"genLoadAddress", &EE_InstructionStream::genLoadAddress},
        {"genLoadMemberSym", &EE_InstructionStream::genLoadMemberSym},
        {"genLoadMemberOffset", &EE_InstructionStream::genLoadMemberOffset},
        {"genStoreMember", &EE_InstructionStream::genStoreMember},
    };
    static const std::map<std::string, Bytes> bytes = {
        {"genString", &EE_InstructionStream::genString},
        {"genWideString", &EE_InstructionStream::genWideString},
        {"genLoadChar", &EE_InstructionStream::genLoadChar},
        {"genLoadWChar", &EE_InstructionStream::genLoadWChar},
    };
    static const std::map<std::string, Text> texts = {
        {"genLoadIntegralValue", &EE_InstructionStream::genLoadIntegralValue},
        {"genLoadRealValue", &EE_InstructionStream::genLoadRealValue},
    };
    // The operands are read first; the instruction is appended only when
    // they all are good.
    EE_InstructionStream& s = *stream;
    try {
        std::function<bool()> append;
        if (plain.count(name)) {
            append = [&] { return (s.*plain.at(name))(), true; };
        } else if (labels.count(name)) {
            const std::uint64_t label = in.number("label");
            if (label > 0xFFFFFFFFu) throw BadOperand{"label out of range"};
            append = [&, label] { return (s.*labels.at(name))(static_cast<unsigned>(label)), true; };
        } else if (symbols.count(name)) {
            const SymbolItem* symbol = in.symbol();
            append = [&, symbol] { return (s.*symbols.at(name))(symbol), true; };
        } else if (bytes.count(name)) {
            const std::string& b = in.text();
            append = [&] { return (s.*bytes.at(name))(b.data(), static_cast<unsigned>(b.size())); };
        } else if (texts.count(name)) {
            const std::string& t = in.text();
            append = [&] { return (s.*texts.at(name))(t.c_str()); };
        } else if (name == "genLoadI") {
            const short size = static_cast<short>(in.number("size"));
            append = [&, size] { return s.genLoadI(size), true; };
        } else if (name == "genIndex") {
            const long long size = static_cast<long long>(in.number("element size"));
            append = [&, size] { return s.genIndex(size), true; };
        } else if (name == "genConvert") {
            const TypeItem* type = in.type();
            append = [&, type] { return s.genConvert(type), true; };
        } else if (name == "genLoadIndirect") {
            const long long offset = static_cast<long long>(in.number("offset"));
            const TypeItem* type = in.type();
            append = [&, offset, type] { return s.genLoadIndirect(offset, type), true; };
        } else if (name == "genLoadBaseAddress") {
            const TypeItem* target = in.type();
            const TypeItem* current = in.type();
            append = [&, target, current] { return s.genLoadBaseAddress(target, current), true; };
        } else if (name == "genLoadIntegralConstant") {
            const std::uint64_t value = in.number("value");
            const TypeItem* type = in.type();
            const unsigned char isSigned = static_cast<unsigned char>(in.number("sign"));
            const short size = static_cast<short>(in.number("size"));
            append = [&, value, type, isSigned, size] {
                return s.genLoadIntegralConstant(value, type, isSigned, size), true;
            };
        } else {
            return "op\terror\tunknown instruction " + name;
        }
        if (in.next < in.words.size()) return "op\terror\textra operand " + in.words[in.next];
        if (in.hasQuoted && !in.quotedUsed) return "op\terror\textra quoted operand";
        if (!append()) return "op\terror\toperand too long";
        return "op\tok";
    } catch (const BadOperand& bad) {
        return "op\terror\t" + bad.why;
    }
}

std::string flagLetters(const StackItem& item) {
    std::string flags;
    if (item.isAddress()) flags += 'a';
    if (item.inDebuggerAddressSpace()) flags += 'd';
    if (item.readFromRegister()) flags += 'r';
    if (item.fromRegisterVariable()) flags += 'v';
    return flags.empty() ? "-" : flags;
}

// Runs the stream once on the emptied stack of the probe's handle, made
// current with the context; the stream is empty afterwards.
std::string runLine(bool zero) {
    const std::string command = zero ? "zero" : "run";
    std::unique_ptr<EE_InstructionStream> program(std::move(stream));
    stream.reset(new EE_InstructionStream);
    HandleState& state = *HandleState::current();
    state._context = startContext;
    runStack->popAll();
    try {
        program->genEnd();
        program->execute();
        if (zero) return "zero\t" + std::to_string(ValueOnStackIsZero());
        const std::unique_ptr<StackItem> result(runStack->pop());
        const unsigned size = result->size();
        const unsigned char* data = static_cast<const unsigned char*>(result->resultBuffer());
        std::string hex;
        char two[3];
        for (unsigned i = 0; data != nullptr && i < size; ++i) {
            std::snprintf(two, sizeof two, "%02x", data[i]);
            hex += two;
        }
        return "run\t" + std::to_string(size) + "\t" + result->type().demangledTypeName() + "\t" + hex + "\t" +
               flagLetters(*result);
    } catch (const InvalidOp& failure) {
        return command + "\terror\t" + InvalidOp::codeName(failure.code()) +
               (runStack->notAllocated() ? "\tnotallocated" : "");
    }
}

void resetStream() { stream.reset(new EE_InstructionStream); }

std::string answer(const std::string& line) {
    std::istringstream in(line);
    std::string command, a, b;
    in >> command >> a >> b;
    try {
        if (command == "type" && !a.empty()) return typeLine(a);
        if (command == "member" && !b.empty()) return memberLine(a, b);
        if (command == "same" && !b.empty()) return sameLine(a, b);
        if (command == "base" && !b.empty()) return baseLine(a, b);
        if (command == "read" && !a.empty()) return readLine(a);
        if (command == "sym" && !a.empty()) return symLine(a);
        if (command == "unit" && !a.empty()) return unitLine(a);
        if (command == "at" && !a.empty()) return atLine(a);
        if (command == "op" && !a.empty()) return opLine(line);
        if (command == "run" && a.empty()) return runLine(false);
        if (command == "zero" && a.empty()) return runLine(true);
    } catch (const InvalidOp& failure) {
        return command + "\terror\t" + InvalidOp::codeName(failure.code());
    }
    return "error\tunknown command\t" + command;
}

}  // namespace

int main(int argc, char** argv) {
    bool wide = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-64") == 0)
            wide = true;
        else if (file == nullptr)
            file = argv[i];
        else {
            std::fprintf(stderr, "usage: %s [-64] [FILE]\n", argv[0]);
            return 2;
        }
    }
    std::unique_ptr<ProbeWorld> loaded;
    static char scriptedUnit;
    if (file != nullptr) {
        loaded.reset(new ProbeWorld);
        if (!loaded->load(file)) return 1;
        world = loaded.get();
        startContext = world->mainContext;
        SVC::InitializeServiceFunctions(LCCI_Expression_Services::instance()->version2_table());
    } else {
        DBG2_SERVICE_FUNCTIONS& table = scripted::table();
        scripted::script().traceOn = 0;
        scripted::script().word = wide ? 4 : 2;  // the context's location type
        SVC::InitializeServiceFunctions(&table);
        startContext = reinterpret_cast<CONTEXT_INFO*>(&scriptedUnit);
    }
    HandleState state;
    RuntimeStack stack;
    runStack = &stack;
    state._stack = &stack;
    state._context = startContext;
    HandleState::makeCurrent(&state);
    try {
        state._addr32 = SVC::ExprGetContextLocationType(startContext) == 4 ? 0 : 1;
    } catch (const InvalidOp& failure) {
        std::printf("failed\tno context width: %s\n", InvalidOp::codeName(failure.code()));
        return 1;
    }
    for (std::string line; std::getline(std::cin, line);) {
        if (line.empty()) continue;
        std::printf("%s\n", answer(line).c_str());
        std::fflush(stdout);
    }
    resetStream();
    stack.popAll();
    operandTypes.clear();
    dropScopes();
    delete state._createdTypes;  // the types the answers made
    state._createdTypes = nullptr;
    HandleState::makeCurrent(nullptr);
    return 0;
}
