// The services an evaluator plug-in calls back: every callback of both
// tables. All failures are result codes; a missing or null argument
// answers 2.
#include "engine/language/lcci_expression_services.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/debuggee/stack_frame.h"
#include "engine/language/dwarf_location_evaluator.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/lcci_call_stack.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "engine/session/epi_module_code_info.h"
#include "foundation/assertion.h"
#include "foundation/bit_pattern.h"
#include "foundation/encoded_string.h"
#include "foundation/target_byte_string.h"
#include "foundation/trace.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_symbol.h"
#include "symbols/rdr_type_entry.h"

using UBYTE1 = unsigned char;
using UBYTE2 = std::uint16_t;
using UBYTE4 = std::uint32_t;
using UBYTEP = std::uintptr_t;

namespace {

// These numbers go back to the plug-ins as they stand, so a value must not change. kMissing serves
// for a failed operation as well as for an absent argument, for example a refused memory write.
// Codes 11 and 12 of registerValue and 1 of the retired service have no name here.
constexpr UBYTE2 kOk = 0;
constexpr UBYTE2 kMissing = 2;
constexpr UBYTE2 kNoType = 4;
constexpr UBYTE2 kShort = 6;
constexpr UBYTE2 kNotFound = 8;
constexpr UBYTE2 kNoRegister = 9;
constexpr UBYTE2 kDwarf = 15;

// The downcast is unchecked: info must point to an LCC_Eval_Context_Info. A null stays null
// through static_cast, so a caller may convert first and test afterwards, as
// DbgExprGetContainingContextInfo does.
LCC_Eval_Context_Info* contextOf(CONTEXT_INFO* info) { return static_cast<LCC_Eval_Context_Info*>(info); }

// ---- name tables ----

struct KindName {
    unsigned value;
    const char* name;
};

// Kept in ascending value order: searched by halves.
constexpr KindName kSymbolKinds[] = {
    {0, "SE_BLOCK"},          {1, "SE_PROCEDURE"},        {2, "SE_AUTO"},
    {3, "SE_STATIC"},         {4, "SE_PUBLIC"},           {5, "SE_LABEL"},
    {6, "SE_REGISTER"},       {7, "SE_CONSTANT"},         {8, "SE_ENTRY"},
    {9, "SE_TYPEDEF"},        {10, "SE_MEMBER"},          {12, "SE_TAG"},
    {13, "SE_TABLE"},         {14, "SE_MAP"},             {15, "SE_CUINFO"},
    {17, "SE_MEMBER_FUNCTION"}, {18, "SE_SCOPED_AUTO"},   {19, "SE_SCOPED_STATIC"},
    {20, "SE_COMPONENT"},     {22, "SE_FRAME_AUTO"},      {23, "SE_THREAD_STATIC"},
    {24, "SE_ARRAY"},         {25, "SE_NAMESPACE"},       {26, "SE_USING_DIRECTIVE"},
    {27, "SE_USING_DECLARATION"}, {28, "SE_NAMESPACE_ALIAS"}, {29, "SE_NAMESPACE_PROC"},
    {30, "SE_LINK_SYMBOL"},   {31, "SE_EXPORT_SYMBOL"},
};

// The codes have gaps, such as 3, 14 and 23; nameIn answers an empty string for those. A new row
// belongs at its place in value order, or the static_assert below stops the build.
constexpr KindName kTypeKinds[] = {
    {0, "TE_AREA"},           {1, "TE_ARRAY"},            {2, "TE_BASECLASS"},
    {4, "TE_BITSTRING"},      {5, "TE_CHARSTRING"},       {6, "TE_CLASS"},
    {7, "TE_CLASSDEF"},       {8, "TE_CLASSMEMBER"},      {9, "TE_CODELABEL"},
    {10, "TE_ENTRY"},         {11, "TE_ENUM"},            {12, "TE_FILE"},
    {13, "TE_FORMATLABEL"},   {15, "TE_FUNCTION"},        {16, "TE_GRAPHIC"},
    {17, "TE_LABEL"},         {18, "TE_LIST"},            {19, "TE_LOGICAL"},
    {20, "TE_MACRO"},         {21, "TE_MEMBERFUNCTION"},  {22, "TE_MEMBERPOINTER"},
    {24, "TE_PICTURE"},       {25, "TE_POINTER"},         {26, "TE_PROCEDURE"},
    {27, "TE_REFERENCE"},     {28, "TE_SCALAR"},          {29, "TE_SET"},
    {30, "TE_STACK"},         {31, "TE_STRUCTURE"},       {33, "TE_SUBRANGE"},
    {34, "TE_TABLE"},         {35, "TE_USERDEF"},         {36, "TE_COMPILEOPT"},
    {37, "TE_USING_DECLARATION"}, {40, "TE_FLOATING_POINT"}, {41, "TE_MULTIOCCUR"},
    {42, "TE_FORTRAN_F90_POINTER"}, {43, "TE_REF_PARAM"}, {44, "TE_FORTRAN_POINTEE"},
    {45, "TE_FORTRAN_EXP_ARRAY"}, {46, "TE_FORTRAN_DSCR_ARRAY"}, {47, "TE_FORTRAN_ASSUMED_SHAPE_ARRAY"},
    {48, "TE_FORTRAN_PADDED_TYPE"}, {49, "TE_LOOKUP_BY_SYMBOL"},
};

// The comparison is strict, so a value listed twice fails just as one out of order does. Being
// constexpr, the check runs while compiling and costs nothing at run time.
template <std::size_t N>
constexpr bool ascending(const KindName (&table)[N]) {
    for (std::size_t i = 1; i < N; ++i)
        if (table[i - 1].value >= table[i].value) return false;
    return true;
}
static_assert(ascending(kSymbolKinds) && ascending(kTypeKinds), "name tables in value order");

// Finds the first row whose value is not below the wanted one, then checks that it is an exact
// hit. For symbol kind 11 the search lands on the row of 12, the values differ, and the answer is
// "". The result is never null, so callers can print it without a test.
template <std::size_t N>
const char* nameIn(const KindName (&table)[N], unsigned value) {
    const KindName* end = table + N;
    const KindName* at = std::lower_bound(table, end, value, [](const KindName& k, unsigned v) { return k.value < v; });
    return at != end && at->value == value ? at->name : "";
}

}  // namespace

const char* LCCI_Expression_Services::symbol_kind_name(unsigned kind) { return nameIn(kSymbolKinds, kind); }
const char* LCCI_Expression_Services::type_kind_name(unsigned kind) { return nameIn(kTypeKinds, kind); }

// Maps a kind to its bit in the masks the plug-ins pass to the searches. Related kinds share a
// bit: SE_AUTO and SE_FRAME_AUTO both give 0x8, so a mask cannot tell them apart. A kind without a
// bit gives 0 and so passes no mask at all.
unsigned LCCI_Expression_Services::symbol_kind_bit(unsigned kind) {
    switch (kind) {
    case SE_BLOCK: return 0x1;
    case SE_PROCEDURE: case SE_NAMESPACE_PROC: return 0x2;
    case SE_ENTRY: return 0x4;
    case SE_AUTO: case SE_FRAME_AUTO: return 0x8;
    case SE_STATIC: case SE_THREAD_STATIC: return 0x10;
    case SE_LABEL: return 0x20;
    case SE_REGISTER: return 0x40;
    case SE_CONSTANT: return 0x80;
    case SE_TYPEDEF: return 0x100;
    // Two bits, so a public symbol is kept by a mask holding either one. The bits differ in
    // searchByName: only 0x80000 carries the search into other modules.
    case SE_PUBLIC: return 0x200 | 0x80000;
    case SE_MEMBER: return 0x400;
    case SE_BASED: return 0x800;
    case SE_TAG: return 0x1000;
    case SE_MAP: return 0x2000;
    case SE_TABLE: return 0x4000;
    case SE_MEMBER_FUNCTION: return 0x10000;
    case SE_SCOPED_AUTO: return 0x20000;
    case SE_SCOPED_STATIC: return 0x40000;
    case SE_COMPONENT: return 0x100000;
    case SE_ARRAY: return 0x200000;
    case SE_ENUM_CONST: return 0x400000;
    default: return 0;
    }
}

namespace {

// One common bit is enough. A mask of 0 keeps nothing.
bool inMask(const SYMBOL_ENTRY& entry, unsigned mask) { return (LCCI_Expression_Services::symbol_kind_bit(entry.kind) & mask) != 0; }

// ---- texts of the trace ----

// An address as the trace prints it.
struct AddressText {
    // Null, or a width other than 32 or 64, prints as INVALID, so the memory callbacks can trace
    // an address before they have checked it.
    explicit AddressText(const EE_ADDR* a) {
        if (a != nullptr && a->bits == 32) std::snprintf(text, sizeof text, "%8.8x", a->value32);
        else if (a != nullptr && a->bits == 64) std::snprintf(text, sizeof text, "%16.16llx",
                                                             static_cast<unsigned long long>(a->value64));
        else std::snprintf(text, sizeof text, "INVALID");
    }
    // The longest text is 16 hex digits and the terminator, 17 bytes.
    char text[24];
};

// The first at most 8 bytes of a buffer, "..." after them when longer.
struct DataText {
    // Writes two hex digits per byte, so the bytes 0x0a 0xff give "0aff". With length 10 the first
    // 8 bytes fill 16 characters and "..." follows. Null data gives an empty text whatever the
    // length, which lets the write callbacks trace their data before testing it.
    DataText(const void* data, unsigned length) {
        text[0] = '\0';
        if (data == nullptr) return;
        const UBYTE1* bytes = static_cast<const UBYTE1*>(data);
        char* at = text;
        for (unsigned i = 0; i < length && i < 8; ++i, at += 2) std::snprintf(at, 3, "%2.2x", bytes[i]);
        if (length > 8) std::snprintf(at, 4, "...");
    }
    // Exactly full in the longest case: 16 digits, three dots and the terminator make 20. Showing
    // more bytes needs a larger array.
    char text[20];
};

const char* orEmpty(const char* s) { return s != nullptr ? s : ""; }
const char* textOf(const UBYTE1* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : ""; }

// One line of trace type EXPR, without a source place.
void traceExpr(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The flag is tested before the arguments are touched, so a call with the trace off costs little.
// The attribute on the declaration lets the compiler check the arguments against the format.
void traceExpr(const char* format, ...) {
    TraceImplementation* t = TraceImplementation::instance();
    if (!t->isOn(TraceImplementation::TraceFlags::kExpr)) return;
    va_list args;
    va_start(args, format);
    t->trace(nullptr, 0, "EXPR", format, args);
    va_end(args);
}

// A macro and not a function, so that __PRETTY_FUNCTION__ and __LINE__ name the callback that
// traces. Temporaries such as AddressText(...).text live until the end of the full expression,
// which covers the traceLCC call.
#define SERVICE_TRACE(...) traceLCC(__PRETTY_FUNCTION__, __LINE__, __VA_ARGS__)

// ---- addresses ----

bool validAddress(const EE_ADDR* a) { return a != nullptr && (a->bits == 32 || a->bits == 64); }

// Every width but 64 is read from value32. The memory callbacks rule out other widths with
// validAddress before they come here.
Unsigned_Bits fromAddress(const EE_ADDR& a) {
    return a.bits == 64 ? Unsigned_Bits(a.value64) : Unsigned_Bits(static_cast<unsigned long long>(a.value32));
}

// Clears the whole structure first, so no bytes of an earlier address remain beside the value set.
// Any width but 64 is stored as 32 bits and the upper half of value is dropped: 0x100001234
// becomes 0x00001234.
void setAddress(EE_ADDR& out, unsigned bits, unsigned long long value) {
    std::memset(&out, 0, sizeof out);
    if (bits == 64) {
        out.bits = 64;
        out.value64 = value;
    } else {
        out.bits = 32;
        out.value32 = static_cast<std::uint32_t>(value);
    }
}

// Version 1 passes addresses as pointers but means 32-bit debuggee addresses, so the upper half of
// a wider pointer is cut off here. The pointer is never followed in the debugger's own memory.
std::uint32_t low32(const void* address) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

// ---- the context's pieces ----

USL_Module* moduleOf(LCC_Eval_Context_Info& context) {
    // Null when the context has no compiled unit; forEachCopy then visits nothing, and
    // searchOtherModules skips no module as the context's own.
    return context.unit() != nullptr ? &context.unit()->module() : nullptr;
}

// The loaded modules of the process that are copies of the context's module.
template <class F>
void forEachCopy(LCC_Eval_Context_Info& context, F&& f) {
    // The visitor returns true to go on and false to stop. Copies come in the order of the
    // process's loaded modules, and both users depend on it: mapSection ends with the last match,
    // askThreadStaticBase stops at the first copy.
    USL_Module* module = moduleOf(context);
    if (module == nullptr) return;
    List<DSL_Loaded_Module*>& loaded = context.process().address_space().modules();
    for (unsigned i = 0; i < loaded.count(); ++i) {
        if (module->loaded_copies().findItem(loaded[i]) != 0) {
            if (!f(*loaded[i])) return;
        }
    }
}

// Yields 8 or 4 and nothing else, since the result picks the HSL_Processor model and kModels knows
// just these two.
unsigned processAddressSize(LCC_Eval_Context_Info& context) {
    return context.process().dsl_process().addr_size() == 8 ? 8 : 4;
}

// ---- registers ----

UBYTE2 queryRegister(CONTEXT_INFO* info, const UBYTE1* name, const HSL_Register*& found) {
    // Cleared before the checks, so the caller holds null after each failure. An unknown name
    // answers 9, which a plug-in can tell from the 2 of a missing argument.
    found = nullptr;
    if (info == nullptr || name == nullptr) return kMissing;
    // Register names are read as UTF-8 whatever the plug-in's encoding.
    const EncodedString text(name, EncodedString::kUTF8);
    found = HSL_Processor::instance(processAddressSize(*contextOf(info))).find_register(text);
    return found != nullptr ? kOk : kNoRegister;
}

// The register id has already been turned into a pointer by the caller, so an id that names no
// register arrives as null and answers 2. Types are 1 for fixed point, 2 for floating point and 3
// for everything else. The size is in bits: setRegisterValue divides the same number by 8.
UBYTE2 registerInfo(const HSL_Register* reg, UBYTE2* type, UBYTE2* size) {
    if (reg == nullptr || type == nullptr || size == nullptr) return kMissing;
    switch (reg->type()) {
    case HSL_Register::kFloatingPoint: *type = 2; break;
    case HSL_Register::kFixedPoint: case HSL_Register::kFixedPointOther: *type = 1; break;
    default: *type = 3; break;
    }
    *size = static_cast<UBYTE2>(reg->size());
    return kOk;
}

// No buffer length is passed, so the caller must provide room for the register's full width, as
// registerInfo reports it. The buffer is written only when the answer is 0.
UBYTE2 registerValue(CONTEXT_INFO* info, const HSL_Register* reg, UBYTE1* buffer) {
    if (info == nullptr || reg == nullptr || buffer == nullptr) return kMissing;
    Bit_Pattern value;
    int state = 0;
    if (contextOf(info)->debuggee_thread().read_register(value, *reg, state) != 0) return kMissing;
    switch (state) {
    // A floating-point register read as infinity (1), NaN (2) or zero (4)
    // holds that value.
    case 0: case 1: case 2: case 4: {
        // The pattern's bytes, most significant first, as the debuggee holds them.
        const unsigned count = std::min((value.bit_count() + 7) / 8, value.byte_count());
        // The count is rounded up to whole bytes and held to what the pattern really stores: 33
        // bits need 5 bytes, 64 bits need 8.
        if (count != 0 && value.bytes() != nullptr) std::memcpy(buffer, value.bytes(), count);
        return kOk;
    }
    // States 3 and 5 get codes of their own, so a plug-in can tell them from a failed read, which
    // answers 2. The buffer stays as it was.
    case 3: return 11;
    case 5: return 12;
    default: return kMissing;
    }
}

// Takes the bytes in the order registerValue hands them out, so a value that was read can be
// written back unchanged. The value must hold the register's whole width, since no length comes
// with it: a 64-bit register takes (64 + 7) / 8 = 8 bytes.
UBYTE2 setRegisterValue(CONTEXT_INFO* info, const HSL_Register* reg, const UBYTE1* value) {
    if (info == nullptr || reg == nullptr || value == nullptr) return kMissing;
    Bit_Pattern pattern;
    pattern.allocate(reg->size());
    const unsigned count = std::min((reg->size() + 7) / 8, pattern.byte_count());
    if (count != 0) std::memcpy(pattern.bytes(), value, count);
    return contextOf(info)->debuggee_thread().write_register(pattern, *reg) == 0 ? kOk : kMissing;
}

// ---- memory ----

UBYTE2 readMemory(CONTEXT_INFO* info, const Unsigned_Bits& address, unsigned count, void* buffer, UBYTE4* read) {
    // The bytes go through a local Byte_String, so the plug-in's buffer receives only what was
    // really read.
    Byte_String bytes;
    const unsigned got = contextOf(info)->process().address_space().read(bytes, address, count);
    // The smallest of three counts, so neither the buffer nor the string is overrun. Asked for 16
    // bytes with 10 readable, it copies 10, sets *read to 10 and answers 6. A request for 0 bytes
    // copies nothing and answers 0.
    const unsigned copied = std::min(std::min(got, count), bytes.length());
    if (copied != 0) std::memcpy(buffer, bytes.data(), copied);
    *read = copied;
    return copied == count ? kOk : kShort;
}

// Whether a byte of the space lies in a loaded section of code.
bool inCode(DSL_Address_Space& space, const Unsigned_Bits& address) {
    // make_location hands over an object the caller must delete, so the answer is worked out
    // before the delete. An address with no location, or outside every loaded section, does not
    // count as code.
    DSL_Absolute_Location* at = space.make_location(address);
    if (at == nullptr) return false;
    const DSL_Loaded_Section* section = at->section();
    const bool code = section != nullptr && section->reader_flag() != 0;
    delete at;
    return code;
}

UBYTE2 writeMemory(CONTEXT_INFO* info, const Unsigned_Bits& address, unsigned count, const void* data,
                   UBYTE4* written) {
    // The answer 2 leaves *written untouched, which is why both callers trace 0 for that code and
    // do not read the variable. Any other answer has set it.
    DSL_Address_Space& space = contextOf(info)->process().address_space();
    DSL_Absolute_Location* at = space.make_location(address);
    if (at == nullptr) return kMissing;
    // Code is never written, neither where the write starts nor where it ends.
    const DSL_Loaded_Section* section = at->section();
    // The test of inCode is repeated here on purpose: this location is kept, because the write
    // below goes through it.
    bool code = section != nullptr && section->reader_flag() != 0;
    // The last byte is at address + count - 1: 4 bytes at 0x1000 end at 0x1003. With one byte, or
    // none, the start has already answered the question.
    if (!code && count > 1) code = inCode(space, Unsigned_Bits(address.value() + (count - 1)));
    if (code) {
        delete at;
        return kMissing;
    }
    const Byte_String bytes(static_cast<const char*>(data), count);
    // A write of 0 bytes does not reach the debuggee; done is then 0, equals count, and the answer
    // is 0. A partial write answers 6 with the number of bytes done.
    const unsigned done = count != 0 ? at->write(bytes, count, 0) : 0;
    delete at;
    *written = done;
    return done == count ? kOk : kShort;
}

// ---- symbols ----

bool sameType(const _TYPE_INDEX& a, const _TYPE_INDEX& b) { return a.table == b.table && a.code == b.code; }

// The type index a search by type compares, by the record the kind has; null
// for kinds that never match.
const _TYPE_INDEX* searchedType(const SYMBOL_ENTRY& e) {
    // The kind decides which record of body is meaningful, so the type must be fetched through the
    // matching member. A new kind needs a case here as well as a bit in symbol_kind_bit before
    // DbgExprSearchForSymbolByType can find it.
    switch (e.kind) {
    case SE_AUTO: case SE_FRAME_AUTO: case SE_SCOPED_AUTO: case SE_THREAD_STATIC:
        return &e.body.autoVariable.type;
    case SE_STATIC: case SE_PUBLIC: case SE_SCOPED_STATIC:
        return &e.body.staticVariable.type;
    case SE_TABLE:
        return &e.body.table.type;
    case SE_REGISTER: case SE_CONSTANT: case SE_TYPEDEF: case SE_BASED: case SE_TAG: case SE_COMPONENT:
    case SE_ARRAY:
        return &e.body.typeDefinition.type;
    default:
        return nullptr;
    }
}

// The debug symbol a link or export symbol stands for; the entry itself for
// other kinds; null when there is none.
const SYMBOL_ENTRY* debugEntry(const SYMBOL_ENTRY* entry) {
    if (entry == nullptr) return nullptr;
    // Link and export symbols have no mask bit, so without this step inMask would drop each of
    // them in searchByName. Resolving first lets them be judged by the kind of the debug symbol
    // behind them.
    if (entry->kind != SE_LINK_SYMBOL && entry->kind != SE_EXPORT_SYMBOL) return entry;
    const RDR_Compiled_Unit* unit = entry->body.linkSymbol.unit;
    if (unit == nullptr) {
        CUL_assert(__FILE__, __LINE__, "cu != 0");
        return nullptr;
    }
    return unit->executable_module_reader().resolveSymbol(*entry);
}

// A parameter or local without one place (a location list) at the code
// address of the context's frame: the reader's record of its place there;
// the entry itself for every other one.
const SYMBOL_ENTRY* placedAt(LCC_Eval_Context_Info& context, const SYMBOL_ENTRY& entry) {
    // The replacement needs three things: an automatic variable marked as having no single
    // location, a frame to give the code address, and a scope to reach the reader. If any of them
    // is absent, the entry is passed through and the search still succeeds.
    if (entry.kind != SE_AUTO || (entry.flags & SYMBOL_ENTRY::kNoLocation) == 0 || context.has_frame() == 0 ||
        context.scope() == nullptr)
        return &entry;
    const DSL_Absolute_Location* code = context.frame().code_location();
    if (code == nullptr) return &entry;
    // The relocatable location belongs to the caller; the unique_ptr frees it on each of the
    // returns below.
    const std::unique_ptr<CUL_Relocatable_Location> at(code->relocatable_location());
    if (at == nullptr) return &entry;
    const RDR_Compiled_Unit& unit = context.scope()->reader_unit();
    const RDR_Object_Module_Reader* reader = unit.object_module_reader();
    const RDR_Section* section = unit.executable_module_reader().get_section(at->section());
    if (reader == nullptr || section == nullptr) return &entry;
    // The reader looks places up by address in the module as linked, not as loaded, so the address
    // is rebuilt from the section. A section at 0x10000000 and an offset of 0x2a4 give 0x100002a4.
    return reader->symbol_entry_at(entry, section->virtualAddress + at->offset());
}

// The other modules of the process, last first; in each its units, last
// first; the root scope of the first unit whose code lists a function of
// that name is searched, and the search ends with that module.
void searchOtherModules(LCC_Eval_Context_Info& context, const EncodedString& name, int exact,
                        List<LCCI_Symbol*>& found) {
    // Called by searchByName as the last resort, when the context's own scopes had nothing. The
    // context's module is skipped because it has been searched already.
    USL_Module* own = moduleOf(context);
    const List<USL_Module*>& modules = context.process().modules();
    // Counting down with m-- > 0 works for an unsigned index: a count of 3 visits 2, 1 and 0, and
    // a count of 0 visits nothing.
    for (unsigned m = modules.count(); m-- > 0;) {
        USL_Module* module = modules[m];
        if (module == nullptr || module == own) continue;
        const List<USL_Compiled_Unit*>& units = module->compiled_units();
        for (unsigned u = units.count(); u-- > 0;) {
            USL_Compiled_Unit* unit = units[u];
            if (unit == nullptr) continue;
            EPI_Unit_Code_Info* part = module->code_info().unitInfo(&unit->reader_unit());
            // The code information of the unit is asked first, so the scope tree of a unit is
            // fetched only when the unit lists the name.
            if (part == nullptr || part->hasLinkSymbol(name, exact, 3) == 0) continue;
            LCC_Scope* root = unit->lcc_unit().root_scope();
            if (root != nullptr) root->find_symbols(name, exact, found);
            // Leaves both loops even when the root scope is null or adds nothing to found. No
            // further unit or module is tried after the first one that lists the name.
            return;
        }
    }
}

// The name search: the kept entries in order (only the first when first is
// set). 0, 2 or 8.
UBYTE2 searchByName(CONTEXT_INFO* info, const UBYTE1* name, unsigned caseFlag, unsigned mask, bool first,
                    List<const SYMBOL_ENTRY*>& kept, EncodedString& decoded) {
    // Works in three steps: look in the context's scope, fall back to other modules if the mask
    // allows it, then filter what was found. The caller passes decoded in so that it can trace the
    // name afterwards; it stays empty when there is no scope.
    LCC_Eval_Context_Info& context = *contextOf(info);
    LCC_Scope* scope = context.scope();
    if (scope == nullptr) return kMissing;
    const int encoding = LCCI_Expression_Services::instance()->text_encoding();
    // The name's bytes are in the encoding the plug-in has chosen: 1 is UTF-8, any other value the
    // native one. Register names do not follow this setting.
    decoded = EncodedString(name, encoding == 1 ? EncodedString::kUTF8 : EncodedString::kNative);
    const int exact = caseFlag != 0 ? 1 : 0;
    List<LCCI_Symbol*> found;
    scope->find_symbols(decoded, exact, found);
    // Only a mask that asks for public symbols gets past this line with nothing found. From an
    // inner scope the answer is then 2, not 8. From a scope with no enclosing one, mask 0x200
    // alone ends in 8, while 0x80000 goes on to the other modules.
    if (found.count() == 0 && (mask & (0x200 | 0x80000)) != 0) {
        if (scope->enclosing_scope() != nullptr) return kMissing;
        if ((mask & 0x80000) != 0) searchOtherModules(context, decoded, exact, found);
    }
    for (LCCI_Symbol* symbol : found) {
        // A null symbol, or one without a debug entry, is skipped and does not end the search.
        const SYMBOL_ENTRY* entry = debugEntry(symbol != nullptr ? symbol->record() : nullptr);
        if (entry == nullptr || !inMask(*entry, mask)) continue;
        const SYMBOL_ENTRY* placed = placedAt(context, *entry);
        // The record for the frame's address may be of another kind than the entry it replaces. It
        // is taken only if it still fits the mask; otherwise the original, which does fit, is
        // kept.
        if (inMask(*placed, mask)) entry = placed;
        kept.append(entry);
        if (first) break;
    }
    return kept.count() != 0 ? kOk : kNotFound;
}

// Compares the addresses of the records, not their names or contents, so a copy of an entry does
// not count as the scope's own.
bool ownSymbolOf(LCC_Scope& scope, const SYMBOL_ENTRY* entry) {
    for (LCCI_Symbol* s : scope.symbols())
        if (s != nullptr && s->record() == entry) return true;
    return false;
}

// A type is identified by its table and its code together; the same code in another table is
// another type. Only SE_TAG symbols are looked at, so a typedef of the class does not make the
// scope match.
bool holdsTag(LCC_Scope& scope, const _TYPE_INDEX& type) {
    for (LCCI_Symbol* s : scope.symbols()) {
        const SYMBOL_ENTRY* e = s != nullptr ? s->record() : nullptr;
        if (e != nullptr && e->kind == SE_TAG && sameType(e->body.tag.type, type)) return true;
    }
    return false;
}

}  // namespace

// ---- the callbacks, by the names the plug-ins know them ----

static UBYTE4 DbgExprVersion() {
    SERVICE_TRACE("Version %d", 200);
    return 200;
}

// Resolves a type index in two steps, from the table to the debug type and from there to its
// entry. An index without a table answers 2, a code the table cannot resolve answers 4. In both
// cases *out is left as it was.
static UBYTE2 DbgExprGetTypeEntry(CONTEXT_INFO*, const _TYPE_INDEX* type, const TYPE_ENTRY** out) {
    if (type == nullptr || out == nullptr) return kMissing;
    const RDR_Debug_Type_Table* table = type->table;
    if (table == nullptr) {
        SERVICE_TRACE("Type = %s(%d)  rc = %d.  Node type = 0", "??", static_cast<int>(type->code), kMissing);
        return kMissing;
    }
    const RDR_Debug_Type* t = table->get_type(type->code);
    const TYPE_ENTRY* entry = t != nullptr ? t->type_entry() : nullptr;
    const EncodedString& unit = table->name().text();
    if (entry == nullptr) {
        SERVICE_TRACE("Type = %s(%d)  rc = %d.  Node type = 0", static_cast<const char*>(unit),
                      static_cast<int>(type->code), kNoType);
        return kNoType;
    }
    *out = entry;
    SERVICE_TRACE("Type = %s(%d)  rc = %d.  Node type = %d (%s)", static_cast<const char*>(unit),
                  static_cast<int>(type->code), kOk, static_cast<int>(entry->NodeType),
                  LCCI_Expression_Services::type_kind_name(entry->NodeType));
    return kOk;
}

// The id is the register's own address as a number. It is set to 0 first, so a failed query leaves
// an id that version2_register turns into null, and later calls with it answer 2.
static UBYTE2 DbgExpr2QueryRegisterId(CONTEXT_INFO* info, const UBYTE1* name, UBYTEP* id) {
    if (id == nullptr) return kMissing;
    *id = 0;
    const HSL_Register* reg = nullptr;
    const UBYTE2 rc = queryRegister(info, name, reg);
    if (rc == kOk) *id = reinterpret_cast<UBYTEP>(reg);
    SERVICE_TRACE("Register name = <%s>  rc = %d.", textOf(name), rc);
    return rc;
}

static UBYTE2 DbgExprQueryRegisterId(CONTEXT_INFO* info, const UBYTE1* name, UBYTE4* id) {
    if (id == nullptr) return kMissing;
    *id = 0;
    const HSL_Register* reg = nullptr;
    const UBYTE2 rc = queryRegister(info, name, reg);
    // The id here has only 32 bits, so it comes from version1_register_id, and only
    // version1_register can read it back. The ids of the two tables must not be mixed.
    if (rc == kOk) *id = LCCI_Expression_Services::version1_register_id(reg);
    SERVICE_TRACE("Register name = <%s>  rc = %d.", textOf(name), rc);
    return rc;
}

static UBYTE2 DbgExpr2QueryRegisterInfo(CONTEXT_INFO*, UBYTEP id, UBYTE2* type, UBYTE2* size) {
    return registerInfo(LCCI_Expression_Services::version2_register(id), type, size);
}

static UBYTE2 DbgExprQueryRegisterInfo(CONTEXT_INFO*, UBYTE4 id, UBYTE2* type, UBYTE2* size) {
    return registerInfo(LCCI_Expression_Services::version1_register(id), type, size);
}

static UBYTE2 DbgExpr2GetRegisterValue(CONTEXT_INFO* info, UBYTEP id, UBYTE1* buffer) {
    const UBYTE2 rc = registerValue(info, LCCI_Expression_Services::version2_register(id), buffer);
    SERVICE_TRACE("rc = %d", rc);
    return rc;
}

static UBYTE2 DbgExprGetRegisterValue(CONTEXT_INFO* info, UBYTE4 id, UBYTE1* buffer) {
    const UBYTE2 rc = registerValue(info, LCCI_Expression_Services::version1_register(id), buffer);
    SERVICE_TRACE("rc = %d", rc);
    return rc;
}

static UBYTE2 DbgExpr2SetRegisterValue(CONTEXT_INFO* info, UBYTEP id, const UBYTE1* value) {
    const UBYTE2 rc = setRegisterValue(info, LCCI_Expression_Services::version2_register(id), value);
    SERVICE_TRACE("rc = %d", rc);
    return rc;
}

static UBYTE2 DbgExprSetRegisterValue(CONTEXT_INFO* info, UBYTE4 id, const UBYTE1* value) {
    const UBYTE2 rc = setRegisterValue(info, LCCI_Expression_Services::version1_register(id), value);
    SERVICE_TRACE("rc = %d", rc);
    return rc;
}

namespace {

// The section's address in the last copy of the context's module that has
// it; false when none has.
bool mapSection(CONTEXT_INFO* info, unsigned section, EE_ADDR& out) {
    // Each copy contributes its first section of that number, and a later copy overwrites the
    // result of an earlier one. Returning true from the visitor keeps the walk going to the last
    // copy.
    bool found = false;
    forEachCopy(*contextOf(info), [&](DSL_Loaded_Module& copy) {
        List<DSL_Loaded_Section*>& sections = copy.sections();
        for (unsigned i = 0; i < sections.count(); ++i) {
            if (sections[i]->section_number() != section) continue;
            // The width comes from the section as the reader saw it, not from the process, so the
            // address returned carries the word size of its own section.
            setAddress(out, sections[i]->reader_section().wordSize == 64 ? 64 : 32,
                       sections[i]->begin().address().value());
            found = true;
            break;
        }
        return true;
    });
    return found;
}

}  // namespace

static UBYTE2 DbgExpr2MapSection(CONTEXT_INFO* info, unsigned section, EE_ADDR* address) {
    if (info == nullptr || address == nullptr) return kMissing;
    // Collected in a local and copied out only on success, so a failed call does not disturb the
    // plug-in's address.
    EE_ADDR found{};
    if (!mapSection(info, section, found)) {
        SERVICE_TRACE("rc = %d.  Section = %d.", kMissing, static_cast<int>(section));
        return kMissing;
    }
    *address = found;
    SERVICE_TRACE("rc = %d.  Section = %d.  Address = %s", kOk, static_cast<int>(section), AddressText(&found).text);
    return kOk;
}

static UBYTE2 DbgExprMapSection(CONTEXT_INFO* info, unsigned section, void** address) {
    if (info == nullptr || address == nullptr) return kMissing;
    EE_ADDR found{};
    if (!mapSection(info, section, found)) {
        SERVICE_TRACE("rc = %d.  Section = %d.", kMissing, static_cast<int>(section));
        return kMissing;
    }
    // Version 1 has room for 32 bits only, so of a 64-bit address the lower half is handed out:
    // 0x100001234 becomes 0x00001234.
    const std::uint32_t low = found.bits == 64 ? static_cast<std::uint32_t>(found.value64) : found.value32;
    *address = reinterpret_cast<void*>(static_cast<std::uintptr_t>(low));
    SERVICE_TRACE("rc = %d.  Section = %d.  Address = %8.8x", kOk, static_cast<int>(section), low);
    return kOk;
}

// The slot stays filled because plug-ins call services by position: taking it out would shift
// every later entry. It does nothing but trace and answer 2, and so do the three functions after
// it.
static UBYTE2 DbgExpr2ConvertSegOffToAddr(CONTEXT_INFO*, unsigned short, unsigned, EE_ADDR*) {
    SERVICE_TRACE("call to deleted function");
    return kMissing;
}

static UBYTE2 DbgExpr2ConvertAddrToSegOff(CONTEXT_INFO*, EE_ADDR*, UBYTE2*, UBYTE4*) {
    SERVICE_TRACE("call to deleted function");
    return kMissing;
}

static UBYTE2 DbgExprConvertSegOffToAddr(CONTEXT_INFO*, unsigned short, unsigned, void**) {
    SERVICE_TRACE("call to deleted function");
    return kMissing;
}

static UBYTE2 DbgExprConvertAddrToSegOff(CONTEXT_INFO*, void*, UBYTE2*, UBYTE4*) {
    SERVICE_TRACE("call to deleted function");
    return kMissing;
}

static UBYTE2 DbgExpr2ReadMemory(CONTEXT_INFO* info, const EE_ADDR* address, unsigned count, void* buffer,
                                 UBYTE4* read) {
    // Traced before the checks, so a refused call shows up in the trace too; AddressText copes
    // with null and odd widths.
    SERVICE_TRACE("Entry.  Address = %s, Bytes = %d", AddressText(address).text, static_cast<int>(count));
    if (info == nullptr || !validAddress(address) || buffer == nullptr || read == nullptr) return kMissing;
    const UBYTE2 rc = readMemory(info, fromAddress(*address), count, buffer, read);
    // Only *read bytes are shown, since anything in the buffer beyond them did not come from the
    // debuggee.
    SERVICE_TRACE("Exit.  rc = %d.  BytesRead = %d  Data = %s", rc, static_cast<int>(*read),
                  DataText(buffer, *read).text);
    return rc;
}

static UBYTE2 DbgExprReadMemory(CONTEXT_INFO* info, void* address, unsigned count, void* buffer, UBYTE4* read) {
    SERVICE_TRACE("Entry.  Address = %x.  Bytes = %d", low32(address), static_cast<int>(count));
    if (info == nullptr || buffer == nullptr || read == nullptr) return kMissing;
    const UBYTE2 rc =
        readMemory(info, Unsigned_Bits(static_cast<unsigned long long>(low32(address))), count, buffer, read);
    SERVICE_TRACE("Exit.  rc = %d.  BytesRead = %d  Data = %s", rc, static_cast<int>(*read),
                  DataText(buffer, *read).text);
    return rc;
}

static UBYTE2 DbgExpr2WriteMemory(CONTEXT_INFO* info, const EE_ADDR* address, unsigned count, const void* data,
                                  UBYTE4* written) {
    SERVICE_TRACE("Entry.  Address = %s, Bytes = %d, Data = %s", AddressText(address).text, static_cast<int>(count),
                  DataText(data, count).text);
    if (info == nullptr || !validAddress(address) || data == nullptr || written == nullptr) return kMissing;
    const UBYTE2 rc = writeMemory(info, fromAddress(*address), count, data, written);
    // For answer 2 the variable may never have been set by writeMemory, so 0 is printed in its
    // place.
    SERVICE_TRACE("Exit.  Address = %s, BytesWritten = %d", AddressText(address).text,
                  rc == kMissing ? 0 : static_cast<int>(*written));
    return rc;
}

static UBYTE2 DbgExprWriteMemory(CONTEXT_INFO* info, void* address, unsigned count, const void* data,
                                 UBYTE4* written) {
    SERVICE_TRACE("Entry.  Address = %x, Bytes = %d, Data = %s", low32(address), static_cast<int>(count),
                  DataText(data, count).text);
    if (info == nullptr || data == nullptr || written == nullptr) return kMissing;
    const UBYTE2 rc =
        writeMemory(info, Unsigned_Bits(static_cast<unsigned long long>(low32(address))), count, data, written);
    SERVICE_TRACE("Exit.  Address = %x, BytesWritten = %d", low32(address),
                  rc == kMissing ? 0 : static_cast<int>(*written));
    return rc;
}

// Answers 2 for a 32-bit scope and 4 for a 64-bit one. These are type numbers and not byte counts;
// with any other width *type stays unset and the result is 2.
static UBYTE2 DbgExprGetContextLocationType(CONTEXT_INFO* info, UBYTE2* type) {
    if (info == nullptr || type == nullptr || contextOf(info)->scope() == nullptr) return kMissing;
    UBYTE2 rc = kOk;
    switch (contextOf(info)->scope()->address_width()) {
    case LCC_Scope::kWidth32: *type = 2; break;
    case LCC_Scope::kWidth64: *type = 4; break;
    default: rc = kMissing; break;
    }
    SERVICE_TRACE("rc = %d.", rc);
    return rc;
}

// Type 1 is the outermost scope, the one DbgExprGetCUContextInfo walks out to, and type 2 any
// scope inside it.
static UBYTE2 DbgExprGetContextType(CONTEXT_INFO* info, UBYTE2* type) {
    if (info == nullptr || type == nullptr || contextOf(info)->scope() == nullptr) return kMissing;
    *type = contextOf(info)->scope()->is_outermost() ? 1 : 2;
    return kOk;
}

// Moves one scope outwards. From the outermost scope there is nowhere to go, so the answer is 2
// and neither output is written. A plug-in can repeat the call until *isUnit is set or the call
// fails.
static UBYTE2 DbgExprGetContainingContextInfo(CONTEXT_INFO* info, CONTEXT_INFO** parent, UBYTE4* isUnit) {
    SERVICE_TRACE("Entry.");
    UBYTE2 rc = kMissing;
    LCC_Eval_Context_Info* context = contextOf(info);
    if (context != nullptr && parent != nullptr && isUnit != nullptr && context->scope() != nullptr &&
        !context->scope()->is_outermost()) {
        LCC_Eval_Context_Info* up = context->parent();
        if (up != nullptr && up->scope() != nullptr) {
            *parent = up;
            *isUnit = static_cast<UBYTE4>(up->scope()->outermost());
            rc = kOk;
        }
    }
    SERVICE_TRACE("rc = %d.", rc);
    return rc;
}

static UBYTE2 DbgExprGetCUContextInfo(CONTEXT_INFO* info, CONTEXT_INFO** unit) {
    if (info == nullptr || unit == nullptr) return kMissing;
    // A context that is already outermost is its own answer. Contexts without a scope are passed
    // over on the way; when the parents run out, *unit is null although the result is 0.
    LCC_Eval_Context_Info* context = contextOf(info);
    // Each context's parent lies one scope further out, so the walk ends.
    while (context != nullptr && (context->scope() == nullptr || !context->scope()->is_outermost()))
        context = context->parent();
    *unit = context;
    return kOk;
}

static UBYTE2 DbgExprGetNumCallStackItems(CONTEXT_INFO* info, UBYTE2* count) {
    if (info == nullptr || count == nullptr) return kMissing;
    LCC_Eval_Context_Info* context = contextOf(info);
    // The number reported is one less than the frames counted: 5 frames give 4, and a single frame
    // gives 0 with result 0. No frames at all gives 0 with result 2, so the result code has to be
    // read before the count.
    const unsigned frames = LCCI_Call_Stack::for_thread(context->thread()).count(context);
    *count = static_cast<UBYTE2>(frames);
    if (*count == 0) {
        SERVICE_TRACE("rc = %d. Number Items = N/A", kMissing);
        return kMissing;
    }
    *count = static_cast<UBYTE2>(*count - 1);
    SERVICE_TRACE("rc = %d. Number Items = %d", kOk, static_cast<int>(*count));
    return kOk;
}

// The addresses are written in the width of the asking context's scope, not of the entry's. The
// context is stored before the width is known, so with an unknown width item->context is set while
// the answer is 2.
static UBYTE2 DbgExpr2GetCallStackEntry(CONTEXT_INFO* info, unsigned short number, CALLSTACK_ITEM2* item) {
    if (info == nullptr || item == nullptr) return kMissing;
    LCC_Eval_Context_Info* context = contextOf(info);
    LCCI_Call_Stack_Entry* entry = LCCI_Call_Stack::for_thread(context->thread()).entry(number, context);
    UBYTE2 rc = kMissing;
    if (entry != nullptr) {
        item->context = entry->context();
        const unsigned width = context->scope() != nullptr ? context->scope()->address_width() : 0;
        if (width == LCC_Scope::kWidth32 || width == LCC_Scope::kWidth64) {
            const unsigned bits = width == LCC_Scope::kWidth64 ? 64 : 32;
            setAddress(item->first, bits, entry->first_address().value());
            setAddress(item->second, bits, entry->second_address().value());
            rc = kOk;
        }
    }
    SERVICE_TRACE("rc = %d.", rc);
    return rc;
}

static UBYTE2 DbgExprGetCallStackEntry(CONTEXT_INFO* info, unsigned short number, CALLSTACK_ITEM* item) {
    if (info == nullptr || item == nullptr) return kMissing;
    LCC_Eval_Context_Info* context = contextOf(info);
    LCCI_Call_Stack_Entry* entry = LCCI_Call_Stack::for_thread(context->thread()).entry(number, context);
    if (entry == nullptr) return kMissing;
    item->context = entry->context();
    // This item has 32-bit fields, so the upper half of both addresses is dropped, and no width
    // has to be asked for as in the version-2 callback.
    item->first = static_cast<std::uint32_t>(entry->first_address().value());
    item->second = static_cast<std::uint32_t>(entry->second_address().value());
    return kOk;
}

static UBYTE2 DbgExprSearchForSymbolEntry(CONTEXT_INFO* info, const UBYTE1* name, unsigned caseFlag, unsigned mask,
                                          const SYMBOL_ENTRY** out) {
    if (info == nullptr || name == nullptr || out == nullptr) return kMissing;
    List<const SYMBOL_ENTRY*> kept;
    EncodedString decoded;
    // With first set the search stops at the first entry kept, so kept[0] is the whole result. On
    // failure *out becomes null, unlike in the search by type, which leaves it alone.
    const UBYTE2 rc = searchByName(info, name, caseFlag, mask, true, kept, decoded);
    *out = rc == kOk ? kept[0] : nullptr;
    if (rc == kOk)
        SERVICE_TRACE("Name = <%s>  rc = %d.  LCCI_Symbol Type = %d (%s)", static_cast<const char*>(decoded), rc,
                      static_cast<int>(kept[0]->kind), LCCI_Expression_Services::symbol_kind_name(kept[0]->kind));
    else
        SERVICE_TRACE("Name = <%s>  rc = %d.", static_cast<const char*>(decoded), rc);
    return rc;
}

static UBYTE2 DbgExprSearchForSymbolEntries(CONTEXT_INFO* info, const UBYTE1* name, unsigned caseFlag,
                                            unsigned mask, SYMBOL_LIST** out) {
    if (info == nullptr || name == nullptr || out == nullptr) return kMissing;
    List<const SYMBOL_ENTRY*> kept;
    EncodedString decoded;
    const UBYTE2 rc = searchByName(info, name, caseFlag, mask, false, kept, decoded);
    *out = nullptr;
    if (rc == kOk) {
        // One array holds the entire chain: next just points at the following element, and the
        // last one holds null. It must come from new[] because replace_symbol_list frees it with
        // delete[]. The entries themselves belong to the symbol tables and are not copied.
        SYMBOL_LIST* block = new SYMBOL_LIST[kept.count()];
        for (unsigned i = 0; i < kept.count(); ++i) {
            block[i].entry = const_cast<SYMBOL_ENTRY*>(kept[i]);
            block[i].next = i + 1 < kept.count() ? &block[i + 1] : nullptr;
        }
        // The services keep the block, so the plug-in must not free it. It lives until the next
        // search that finds something, by whichever context; a search that finds nothing leaves
        // the earlier list in place.
        LCCI_Expression_Services::instance()->replace_symbol_list(block);
        *out = block;
    }
    SERVICE_TRACE("rc = %d.  %d symbols found", rc, static_cast<int>(kept.count()));
    return rc;
}

static UBYTE2 DbgExprSearchForClass(CONTEXT_INFO* info, const _TYPE_INDEX* type, CONTEXT_INFO** out) {
    if (info == nullptr || type == nullptr || out == nullptr) return kMissing;
    // Climbs to the outermost scope first, then goes through the tree from there, so a class is
    // found even when its scope does not enclose the context. The first scope holding the tag
    // decides: if no child context can be made for it, the search ends with 8.
    LCC_Eval_Context_Info* context = contextOf(info);
    LCC_Scope* scope = context->scope();
    while (scope != nullptr && !scope->is_outermost()) scope = scope->enclosing_scope();
    UBYTE2 rc = kNotFound;
    for (; scope != nullptr; scope = scope->next_in_tree()) {
        if (!holdsTag(*scope, *type)) continue;
        LCC_Eval_Context_Info* child = context->child(scope);
        if (child == nullptr) break;
        *out = child;
        rc = kOk;
        break;
    }
    const char* unit = type->table != nullptr ? static_cast<const char*>(type->table->name().text()) : "??";
    SERVICE_TRACE("Type = %s(%d).  rc = %d.", unit, static_cast<int>(type->code), rc);
    return rc;
}

// Gives the symbol that the scope itself stands for, not one declared in it. A scope without such
// a symbol answers 8 and leaves *out unset.
static UBYTE2 DbgExprGetBlockSymbol(CONTEXT_INFO* info, const SYMBOL_ENTRY** out) {
    if (info == nullptr || out == nullptr || contextOf(info)->scope() == nullptr) return kMissing;
    LCCI_Symbol* own = contextOf(info)->scope()->own_symbol();
    const SYMBOL_ENTRY* entry = own != nullptr ? own->record() : nullptr;
    if (entry == nullptr) {
        SERVICE_TRACE("rc = %d. LCCI_Symbol Type = %s, LCCI_Symbol Name = <%s>", kNotFound, "N/A", "N/A");
        return kNotFound;
    }
    *out = entry;
    SERVICE_TRACE("rc = %d. LCCI_Symbol Type = %d, LCCI_Symbol Name = <%s>", kOk, static_cast<int>(entry->kind),
                  orEmpty(entry->name));
    return kOk;
}

// Looks only at the symbols of this one scope; an entry declared in an enclosing scope answers 8.
static UBYTE2 DbgExprSymbolEntryWithinContext(const SYMBOL_ENTRY* entry, CONTEXT_INFO* info) {
    if (info == nullptr || entry == nullptr || contextOf(info)->scope() == nullptr) return kMissing;
    return ownSymbolOf(*contextOf(info)->scope(), entry) ? kOk : kNotFound;
}

// Seven entries no plug-in should call any more.
static UBYTE2 DbgExprRetiredService(void* first) { return first == nullptr ? kMissing : 1; }

// No basing expression is ever computed. A based symbol answers 8 and anything else 2; the two
// output parameters are unnamed and never written.
static UBYTE2 DbgExprComputeBasingExpr(CONTEXT_INFO* info, const SYMBOL_ENTRY* entry, CONTEXT_INFO**,
                                       SYMBOL_ENTRY**) {
    const UBYTE2 rc = info != nullptr && entry != nullptr && entry->kind == SE_BASED ? kNotFound : kMissing;
    SERVICE_TRACE("rc = %d.", rc);
    return rc;
}

namespace {

// Asks the context's thread for the thread-static base of the first copy of
// the context's module. The thread's answer is only a flag and names no
// address, so nothing can be handed out.
void askThreadStaticBase(LCC_Eval_Context_Info& context) {
    // Returning false ends the walk after the first copy.
    forEachCopy(context, [&](DSL_Loaded_Module& copy) {
        (void)context.debuggee_thread().thread_static_base(copy);
        return false;
    });
}

}  // namespace

// Answers 2 in every case and never writes base, so a plug-in cannot obtain a thread-static
// address through this call.
static UBYTE2 DbgExpr2ComputeThreadStaticBase(CONTEXT_INFO* info, EE_ADDR* base) {
    if (info != nullptr) askThreadStaticBase(*contextOf(info));
    SERVICE_TRACE("rc = %d.  Base Address = %s", kMissing, AddressText(nullptr).text);
    (void)base;
    return kMissing;
}

static UBYTE2 DbgExprComputeThreadStaticBase(CONTEXT_INFO* info, void** base) {
    if (info != nullptr) askThreadStaticBase(*contextOf(info));
    SERVICE_TRACE("rc = %d.  Base Address = %x", kMissing, 0u);
    (void)base;
    return kMissing;
}

static UBYTE2 DbgExprSearchForSymbolByType(CONTEXT_INFO* info, const _TYPE_INDEX* type, unsigned mask,
                                           const SYMBOL_ENTRY** out) {
    if (info == nullptr || type == nullptr || out == nullptr || contextOf(info)->scope() == nullptr)
        return kMissing;
    List<LCCI_Symbol*> symbols;
    // The first symbol in collection order that fits both the mask and the type wins. The mask is
    // tested before the type, and a kind for which searchedType has no type index is passed over.
    contextOf(info)->scope()->collect_symbols(symbols);
    const SYMBOL_ENTRY* match = nullptr;
    for (LCCI_Symbol* s : symbols) {
        const SYMBOL_ENTRY* e = s != nullptr ? s->record() : nullptr;
        if (e == nullptr || !inMask(*e, mask)) continue;
        const _TYPE_INDEX* t = searchedType(*e);
        if (t != nullptr && sameType(*t, *type)) {
            match = e;
            break;
        }
    }
    const char* unit = type->table != nullptr ? static_cast<const char*>(type->table->name().text()) : "??";
    if (match == nullptr) {
        SERVICE_TRACE("Type = %s(%d).  rc = %d.  LCCI_Symbol Type = %d (%s)", unit, static_cast<int>(type->code),
                      kNotFound, -1, "");
        return kNotFound;
    }
    *out = match;
    SERVICE_TRACE("Type = %s(%d).  rc = %d.  LCCI_Symbol Type = %d (%s)", unit, static_cast<int>(type->code), kOk,
                  static_cast<int>(match->kind), LCCI_Expression_Services::symbol_kind_name(match->kind));
    return kOk;
}

// Tests the same flag as traceExpr, so a plug-in can ask once and spare itself building texts that
// would be dropped.
static UBYTE2 DbgExpr2TraceEnabled() {
    return TraceImplementation::instance()->isOn(TraceImplementation::TraceFlags::kExpr) ? 1 : 0;
}

static void DbgExpr2Trace(const char* a, const char* b) { traceExpr("%s: %s", orEmpty(a), orEmpty(b)); }

static void DbgExpr2TraceWithID(const char* a, const char* b, const char* c) {
    traceExpr("%s, %s: %s", orEmpty(a), orEmpty(b), orEmpty(c));
}

// Evaluates the expression from a base address given by the plug-in, with the context at hand. The
// base also fixes the width of the result: 64 bits if it has 64, otherwise 32. A missing argument
// answers 2, an empty or failed expression 15, and *result is written only on success.
static UBYTE2 DbgExpr2ComputeDWARFaddress(CONTEXT_INFO* info, EE_ADDR* result, const UBYTE1* expression,
                                          unsigned length, const EE_ADDR* base) {
    if (info == nullptr || result == nullptr || expression == nullptr || base == nullptr) return kMissing;
    if (length == 0) return kDwarf;
    const bool wide = base->bits == 64;
    const Unsigned_Bits start =
        wide ? Unsigned_Bits(base->value64) : Unsigned_Bits(static_cast<unsigned long long>(base->value32));
    DwarfLocationEvaluator evaluator(*contextOf(info), expression, length, start);
    if (evaluator.valid() == 0) return kDwarf;
    setAddress(*result, wide ? 64 : 32, evaluator.result());
    return kOk;
}

static UBYTE2 DbgExpr2ComputeAbsDWARFaddress(CONTEXT_INFO* info, EE_ADDR* result, const UBYTE1* expression,
                                             unsigned length) {
    if (info == nullptr || result == nullptr || expression == nullptr) return kMissing;
    if (length == 0) return kDwarf;
    // There is no base address to take the width from, so the process's address size decides. The
    // evaluator gets no context here, only the bytes and the width.
    const bool wide = processAddressSize(*contextOf(info)) == 8;
    DwarfLocationEvaluator evaluator(expression, length, wide ? 1 : 0);
    if (evaluator.valid() == 0) return kDwarf;
    setAddress(*result, wide ? 64 : 32, evaluator.result());
    return kOk;
}

static UBYTE2 DbgExpr2IsRealTopOfStack(CONTEXT_INFO* info, UBYTE1* isTop) {
    // Cleared before the checks, so the answer is 0 unless something below proves the context to
    // be at the top.
    if (isTop != nullptr) *isTop = 0;
    if (info == nullptr || isTop == nullptr) {
        SERVICE_TRACE("rc = %d.", kMissing);
        return kMissing;
    }
    LCC_Eval_Context_Info* context = contextOf(info);
    // A context without a frame counts as the top. Otherwise its frame is compared with frame 0
    // fetched afresh from the thread; if that fetch fails, the flag stays 0 and the result is
    // still 0.
    if (context->has_frame() == 0) {
        *isTop = 1;
    } else {
        // Frame 0 formed as every context holds its frame.
        Stack_Frame top;
        if (LCC_Eval_Context_Info::fetch_frame(context->debuggee_thread(), 0, top) == 0)
            *isTop = context->frame() == top ? 1 : 0;
    }
    SERVICE_TRACE("rc = %d; isTOS = %d.", kOk, static_cast<int>(*isTop));
    return kOk;
}

// The number returned is the answer itself, not a result code.
static UBYTE2 DbgExpr2HasShowSelfAction() { return LCC_Expression_Interface::instance()->nodeActions(); }

// ---- the singleton ----

namespace {

// Accepts a function of any signature, so the compiler cannot notice a mismatch. Whoever takes the
// entry out must cast it back to the function's real type before calling it.
template <class F>
EvaluatorEntry entryOf(F* f) {
    return reinterpret_cast<EvaluatorEntry>(f);
}

// A version-2 entry of the type the plug-ins call it by.
template <class Call>
EvaluatorEntry callOf(Call f) {
    // The call type is named explicitly and the function must convert to it, so a callback whose
    // signature drifts from its ServiceCall type fails to compile here. That makes it the better
    // choice over entryOf wherever such a type exists.
    return reinterpret_cast<EvaluatorEntry>(f);
}

// The processor models a register id may come from.
constexpr unsigned kModels[] = {4, 8};

}  // namespace

LCCI_Expression_Services* LCCI_Expression_Services::instance() {
    // Created at the first call, which C++ makes safe between threads, and never deleted, so the
    // tables stay valid while other static objects are being destroyed.
    static LCCI_Expression_Services* const services = new LCCI_Expression_Services();
    return services;
}

LCCI_Expression_Services::LCCI_Expression_Services() : version2_(), version1_(), encoding_(0), symbolList_(nullptr) {
    // The index is the contract with the plug-ins: a callback may be replaced but must keep its
    // number. The version-2 table has to be complete before version 1 copies from it below.
    EvaluatorEntry* v2 = version2_.entry;
    v2[0] = entryOf(DbgExprVersion);
    v2[1] = callOf<ServiceCall::GetTypeEntry>(DbgExprGetTypeEntry);
    v2[2] = callOf<ServiceCall::QueryRegisterId>(DbgExpr2QueryRegisterId);
    v2[3] = callOf<ServiceCall::QueryRegisterInfo>(DbgExpr2QueryRegisterInfo);
    v2[4] = callOf<ServiceCall::GetRegisterValue>(DbgExpr2GetRegisterValue);
    v2[5] = callOf<ServiceCall::SetRegisterValue>(DbgExpr2SetRegisterValue);
    v2[6] = callOf<ServiceCall::MapSection>(DbgExpr2MapSection);
    v2[7] = entryOf(DbgExpr2ConvertSegOffToAddr);
    v2[8] = entryOf(DbgExpr2ConvertAddrToSegOff);
    v2[9] = callOf<ServiceCall::ReadMemory>(DbgExpr2ReadMemory);
    v2[10] = callOf<ServiceCall::WriteMemory>(DbgExpr2WriteMemory);
    v2[11] = callOf<ServiceCall::GetContextWord>(DbgExprGetContextLocationType);
    v2[12] = callOf<ServiceCall::GetContextWord>(DbgExprGetContextType);
    v2[13] = callOf<ServiceCall::GetContainingContext>(DbgExprGetContainingContextInfo);
    v2[14] = entryOf(DbgExprGetCUContextInfo);
    v2[15] = callOf<ServiceCall::GetContextWord>(DbgExprGetNumCallStackItems);
    v2[16] = callOf<ServiceCall::GetCallStackEntry>(DbgExpr2GetCallStackEntry);
    v2[17] = callOf<ServiceCall::SearchForSymbolEntry>(DbgExprSearchForSymbolEntry);
    v2[18] = callOf<ServiceCall::SearchForClass>(DbgExprSearchForClass);
    v2[19] = callOf<ServiceCall::GetBlockSymbol>(DbgExprGetBlockSymbol);
    v2[20] = callOf<ServiceCall::SymbolEntryWithinContext>(DbgExprSymbolEntryWithinContext);
    // Seven slots, 21 to 27, share one function that answers 2 for a null first argument and 1
    // otherwise.
    for (unsigned i = 21; i <= 27; ++i) v2[i] = entryOf(DbgExprRetiredService);
    v2[28] = entryOf(DbgExprSearchForSymbolEntries);
    v2[29] = entryOf(DbgExprComputeBasingExpr);
    v2[30] = callOf<ServiceCall::ComputeThreadStaticBase>(DbgExpr2ComputeThreadStaticBase);
    v2[31] = callOf<ServiceCall::SearchForSymbolByType>(DbgExprSearchForSymbolByType);
    v2[32] = callOf<ServiceCall::TraceEnabled>(DbgExpr2TraceEnabled);
    v2[33] = callOf<ServiceCall::Trace>(DbgExpr2Trace);
    v2[34] = entryOf(DbgExpr2TraceWithID);
    v2[35] = callOf<ServiceCall::ComputeDWARFaddress>(DbgExpr2ComputeDWARFaddress);
    v2[36] = entryOf(DbgExpr2ComputeAbsDWARFaddress);
    v2[37] = callOf<ServiceCall::IsRealTopOfStack>(DbgExpr2IsRealTopOfStack);
    v2[38] = callOf<ServiceCall::HasShowSelfAction>(DbgExpr2HasShowSelfAction);

    // Version 1: entry n is version-2 entry n + 1, with callbacks of its own
    // where addresses, call-stack items and register ids differ.
    EvaluatorEntry* v1 = version1_.entry;
    // Entry 0, the version call, has no counterpart in version 1, hence the shift: slot 16 for
    // call-stack entries becomes 15, slot 30 for the thread-static base becomes 29. The copy must
    // come first, as the lines after it overwrite single slots.
    for (unsigned n = 0; n < kServices1Entries; ++n) v1[n] = v2[n + 1];
    v1[1] = entryOf(DbgExprQueryRegisterId);
    v1[2] = entryOf(DbgExprQueryRegisterInfo);
    v1[3] = entryOf(DbgExprGetRegisterValue);
    v1[4] = entryOf(DbgExprSetRegisterValue);
    v1[5] = entryOf(DbgExprMapSection);
    v1[6] = entryOf(DbgExprConvertSegOffToAddr);
    v1[7] = entryOf(DbgExprConvertAddrToSegOff);
    v1[8] = entryOf(DbgExprReadMemory);
    v1[9] = entryOf(DbgExprWriteMemory);
    v1[15] = entryOf(DbgExprGetCallStackEntry);
    v1[29] = entryOf(DbgExprComputeThreadStaticBase);
}

// Takes ownership of block, which must come from new[] or be null, and frees the one before it.
// Every pointer into the earlier list is dead after this call. The lock covers the exchange
// itself; the first call deletes a null pointer, which does nothing.
SYMBOL_LIST* LCCI_Expression_Services::replace_symbol_list(SYMBOL_LIST* block) {
    std::lock_guard<std::mutex> hold(listLock_);
    delete[] symbolList_;
    symbolList_ = block;
    return block;
}

const HSL_Register* LCCI_Expression_Services::version2_register(std::uintptr_t id) {
    if (id == 0) return nullptr;
    // Only an address one of the processors handed out is taken.
    for (unsigned size : kModels) {
        const HSL_Processor& processor = HSL_Processor::instance(size);
        // The registers of a model are numbered from 0 without gaps as far as this loop is
        // concerned: the first null ends it. The id is only compared and never followed, so an
        // arbitrary number from a plug-in gives null.
        for (unsigned k = 0;; ++k) {
            const HSL_Register* reg = processor.find_register(k);
            if (reg == nullptr) break;
            if (reinterpret_cast<std::uintptr_t>(reg) == id) return reg;
        }
    }
    return nullptr;
}

#if UINTPTR_MAX == 0xffffffffu

// Pointers have 32 bits in this build, so the address fits the id whole and both versions can
// share one lookup.
std::uint32_t LCCI_Expression_Services::version1_register_id(const HSL_Register* reg) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(reg));
}

const HSL_Register* LCCI_Expression_Services::version1_register(std::uint32_t id) {
    return version2_register(id);
}

#else

// Wider pointers never pass through 32 bits: the key is the model (1 or 2)
// in the top byte and the register's place in the model plus 1 below it.
std::uint32_t LCCI_Expression_Services::version1_register_id(const HSL_Register* reg) {
    if (reg == nullptr) return 0;
    for (unsigned m = 0; m < 2; ++m) {
        const HSL_Processor& processor = HSL_Processor::instance(kModels[m]);
        // The bound keeps k + 1 within the lower 24 bits, so it cannot spill into the model byte.
        for (unsigned k = 0; k < 0xffffffu; ++k) {
            const HSL_Register* r = processor.find_register(k);
            if (r == nullptr) break;
            // The register at place 5 of the 8-byte model, which is m = 1, gets (2 << 24) | 6 =
            // 0x02000006. Since the model part is at least 1, no register gets the id 0, which
            // stands for none.
            if (r == reg) return ((m + 1) << 24) | (k + 1);
        }
    }
    return 0;
}

const HSL_Register* LCCI_Expression_Services::version1_register(std::uint32_t id) {
    const unsigned model = id >> 24;
    const unsigned place = id & 0xffffffu;
    // Both parts are checked before use: the model guards the index into kModels, and a place of 0
    // would wrap around when 1 is taken off.
    if ((model != 1 && model != 2) || place == 0) return nullptr;
    // Undoes the encoding: 0x02000006 splits into model 2 and place 6, so kModels[1] = 8 picks the
    // processor and find_register(5) the register. A place beyond the last register gives null,
    // the same end mark the loop above relies on.
    return HSL_Processor::instance(kModels[model - 1]).find_register(place - 1);
}

#endif
