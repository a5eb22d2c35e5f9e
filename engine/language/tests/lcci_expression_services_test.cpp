// The evaluator's service tables called as a plug-in calls them, over a
// test thread of a process whose module is the scopes fixture (32 and 64
// bits) read by the real symbol reader: memory and registers of the test
// thread, a scripted stack, the fixture's scopes, symbols and types, and
// readelf's symbols and sections as the oracle.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/lcci_call_stack.h"
#include "engine/language/lcci_expression_services.h"
#include "engine/language/tests/line_fixture.h"
#include "engine/language/tests/services_doubles.h"
#include "engine/language/tests/usl_doubles.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "foundation/bit_pattern.h"
#include "foundation/trace.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "ppc/tests/memory_image_context.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_symbol.h"
#include "symbols/rdr_type_entry.h"

namespace {

using UBYTE1 = unsigned char;
using UBYTE2 = std::uint16_t;
using UBYTE4 = std::uint32_t;
using UBYTEP = std::uintptr_t;
using usl_double::Space;

using namespace services_double;

// ---- the tables as a plug-in calls them ----

template <class F>
F v2(unsigned entry) {
    // The table holds untyped function pointers, so F must be the exact signature of that entry;
    // the compiler cannot check it, and a wrong alias calls the function with the wrong arguments.
    return reinterpret_cast<F>(LCCI_Expression_Services::instance()->version2_table()->entry[entry]);
}
template <class F>
F v1(unsigned entry) {
    // Entry numbers differ between the tables: a service at n here is mostly at n + 1 in version
    // 2, so memory reads are entry 8 here and entry 9 there.
    return reinterpret_cast<F>(LCCI_Expression_Services::instance()->version1_table()->entry[entry]);
}

using QueryRegisterId2 = UBYTE2 (*)(void*, const UBYTE1*, UBYTEP*);
using QueryRegisterId1 = UBYTE2 (*)(void*, const UBYTE1*, UBYTE4*);
using QueryRegisterInfo2 = UBYTE2 (*)(void*, UBYTEP, UBYTE2*, UBYTE2*);
using QueryRegisterInfo1 = UBYTE2 (*)(void*, UBYTE4, UBYTE2*, UBYTE2*);
using GetRegisterValue2 = UBYTE2 (*)(void*, UBYTEP, UBYTE1*);
using GetRegisterValue1 = UBYTE2 (*)(void*, UBYTE4, UBYTE1*);
using SetRegisterValue2 = UBYTE2 (*)(void*, UBYTEP, const UBYTE1*);
using MapSection2 = UBYTE2 (*)(void*, unsigned, EE_ADDR*);
using MapSection1 = UBYTE2 (*)(void*, unsigned, void**);
using Memory2 = UBYTE2 (*)(void*, const EE_ADDR*, unsigned, void*, UBYTE4*);
using Memory1 = UBYTE2 (*)(void*, void*, unsigned, void*, UBYTE4*);
using Type2 = UBYTE2 (*)(void*, UBYTE2*);
using Containing = UBYTE2 (*)(void*, void**, UBYTE4*);
using UnitContext = UBYTE2 (*)(void*, void**);
using CallStackEntry2 = UBYTE2 (*)(void*, unsigned short, CALLSTACK_ITEM2*);
using CallStackEntry1 = UBYTE2 (*)(void*, unsigned short, CALLSTACK_ITEM*);
using SearchEntry = UBYTE2 (*)(void*, const UBYTE1*, unsigned, unsigned, const SYMBOL_ENTRY**);
using SearchEntries = UBYTE2 (*)(void*, const UBYTE1*, unsigned, unsigned, SYMBOL_LIST**);
using SearchClass = UBYTE2 (*)(void*, const _TYPE_INDEX*, void**);
using BlockSymbol = UBYTE2 (*)(void*, const SYMBOL_ENTRY**);
using WithinContext = UBYTE2 (*)(const SYMBOL_ENTRY*, void*);
using Retired = UBYTE2 (*)(void*);
using BasingExpr = UBYTE2 (*)(void*, const SYMBOL_ENTRY*, void**, const SYMBOL_ENTRY**);
using ThreadStatic2 = UBYTE2 (*)(void*, EE_ADDR*);
using ByType = UBYTE2 (*)(void*, const _TYPE_INDEX*, unsigned, const SYMBOL_ENTRY**);
using TypeEntry = UBYTE2 (*)(void*, const _TYPE_INDEX*, const TYPE_ENTRY**);
using Dwarf2 = UBYTE2 (*)(void*, EE_ADDR*, const UBYTE1*, unsigned, const EE_ADDR*);
using AbsDwarf2 = UBYTE2 (*)(void*, EE_ADDR*, const UBYTE1*, unsigned);
using TopOfStack = UBYTE2 (*)(void*, UBYTE1*);
using Flag = UBYTE2 (*)();

const UBYTE1* text(const char* s) { return reinterpret_cast<const UBYTE1*>(s); }

// Fills just the member that belongs to the width. Any width but 64 goes to value32 and loses the
// upper half of the value.
EE_ADDR address(unsigned bits, unsigned long long value) {
    EE_ADDR a{};
    a.bits = bits;
    if (bits == 64) a.value64 = value;
    else a.value32 = static_cast<std::uint32_t>(value);
    return a;
}

// Reads back the member that address filled. An untouched, zeroed EE_ADDR has width 0 and reads as
// its 32-bit value.
unsigned long long valueOf(const EE_ADDR& a) { return a.bits == 64 ? a.value64 : a.value32; }

// ---- the fixture ----

class Services : public testing::TestWithParam<unsigned> {
protected:
    // Runs once per width. The process and its module come first, then USL_Process, then the
    // thread, and last the scopes and the memory image that the services are asked about.
    void SetUp() override {
        bits = GetParam();
        fixtureName = line_fixture::path(bits == 64 ? "scopes_c64" : "scopes_c32");
        // The process takes its pointer size in bytes, while the test parameter is in bits.
        process.reset(new Memory_Process(bits == 64 ? 8 : 4));
        fixture.reset(new line_fixture::Module(fixtureName));
        ASSERT_TRUE(fixture->valid());
        for (const line_fixture::Function& f : line_fixture::functions(fixtureName)) {
            // As both addresses start at 0, a function missing from the fixture is caught by the
            // two checks after the loop.
            if (f.name == "main") mainCode = f.address;
            if (f.name == "helper") helperCode = f.address;
        }
        ASSERT_NE(mainCode, 0u);
        ASSERT_NE(helperCode, 0u);
        process->load(&fixture->module(), 0, true);
        usl = new USL_Process(*process, nullptr);
        thread = new Test_Thread(*process, 1);
        // Set before the thread is added, so that whoever hears of the new thread can already
        // place its code addresses in the module.
        thread->module = fixture.get();
        process->add_thread(thread);
        module = usl->find_module_named(fixture->name());
        ASSERT_NE(module, nullptr);
        // The same offset as in frame 0 below; if one changes, the other must, or helperScope is
        // no longer the scope of the top frame.
        const CUL_Relocatable_Location inHelper = fixture->at(helperCode + 8);
        unit = module->compiled_unit_at(inHelper);
        ASSERT_NE(unit, nullptr);
        helperScope = LCC_Scope::find_innermost(*module, *unit, inHelper);
        ASSERT_NE(helperScope, nullptr);
        ASSERT_STREQ(helperScope->name(), "helper");
        unitScope = helperScope->enclosing_scope();
        ASSERT_NE(unitScope, nullptr);
        ASSERT_EQ(unitScope->outermost(), 1);
        // helper's locals live in its body block, which holds the loop's block.
        bodyScope = helperScope->first_child();
        ASSERT_NE(bodyScope, nullptr);
        // The scopes nest four deep: unit, helper, body, block. The tests on containing contexts
        // walk this chain from the inside out.
        blockScope = bodyScope->first_child();
        ASSERT_NE(blockScope, nullptr);
        // Stopped in helper, called from main, called from code in no unit.
        thread->frames = {{0x7fff0100, helperCode + 8, mainCode + 0x18, 0x7fff0100, 0x20},
                          {0x7fff0120, mainCode + 0x14, 0x104, 0x7fff0120, 0x30},
                          {0x7fff0150, 0x100, 0, 0x7fff0150, 0x20}};
        // The stack and the data and code the fixture loads.
        process->image.map(0x7fff0000, 0x1000);
        const RDR_Section* data = nullptr;
        const RDR_Section* code = nullptr;
        for (const RDR_Section* s : fixture->reader().sections()) {
            // Null entries, sections that are not loaded and empty ones are passed over, since
            // they give no address range to map.
            if (s == nullptr || s->notLoaded != 0 || s->size.value() == 0) continue;
            const std::string name = s->name.text();
            if (name == ".data") data = s;
            if (name == ".text") code = s;
        }
        ASSERT_NE(data, nullptr);
        ASSERT_NE(code, nullptr);
        dataStart = data->virtualAddress.value();
        dataSize = data->size.value();
        codeStart = code->virtualAddress.value();
        codeSize = code->size.value();
        // Mapping exactly the section's size matters: the tests for short reads and writes rely on
        // memory ending at dataStart + dataSize.
        process->image.map(dataStart, dataSize);
        process->image.map(codeStart, codeSize);
        // A known word at the start of the code, so that a refused write can be shown to have left
        // it alone.
        process->image.store(codeStart, 4, 0x60000000);  // nop
        // One thread was added, so the first in the list is the one that belongs to thread.
        uslThread = usl->threads()[0];
    }
    // The contexts refer to the USL thread, so they are destroyed before the process is told that
    // it ended.
    void TearDown() override {
        contexts.clear();
        if (process) process->removed(DSL_Process_Event_Handler::kEnded);
    }

    // The vector owns the context and keeps it until TearDown. It stores pointers, so adding more
    // contexts does not move those handed out earlier. A frame of -1 means no frame.
    LCC_Eval_Context_Info* context(LCC_Scope* scope, int frame) {
        contexts.emplace_back(new LCC_Eval_Context_Info(scope, unit, *uslThread, frame));
        return contexts.back().get();
    }
    // The entry of a name in a scope's own symbols, or null.
    static const SYMBOL_ENTRY* own(LCC_Scope* scope, const char* name) {
        // Records may have no name, so null is checked before the comparison. The result is the
        // scope's own record, which lets tests compare a service's answer by pointer.
        for (LCCI_Symbol* s : scope->symbols())
            if (s->record()->name != nullptr && std::strcmp(s->record()->name, name) == 0) return s->record();
        return nullptr;
    }
    // A missing symbol is recorded as a failure, but the test goes on with whatever value the
    // lookup left.
    unsigned long long readelf(const char* name, const char* type = "OBJECT") {
        const Sym s = readelfSymbol(fixtureName, name, type);
        EXPECT_TRUE(s.found) << name;
        return s.value;
    }

    unsigned bits = 32;
    std::string fixtureName;
    std::unique_ptr<Memory_Process> process;
    std::unique_ptr<line_fixture::Module> fixture;
    USL_Process* usl = nullptr;
    Test_Thread* thread = nullptr;
    USL_Thread* uslThread = nullptr;
    USL_Module* module = nullptr;
    USL_Compiled_Unit* unit = nullptr;
    LCC_Scope* helperScope = nullptr;
    LCC_Scope* unitScope = nullptr;
    LCC_Scope* bodyScope = nullptr;
    LCC_Scope* blockScope = nullptr;
    unsigned long long mainCode = 0, helperCode = 0;
    unsigned long long dataStart = 0, dataSize = 0, codeStart = 0, codeSize = 0;
    std::vector<std::unique_ptr<LCC_Eval_Context_Info>> contexts;
};

// Checks both tables without any process: each slot filled, version 1 sharing the functions of
// version 2 where it can, and the entries that need no real context.
TEST(ServiceTables, EveryEntryIsSetAndVersionOneFollowsVersionTwo) {
    LCCI_Expression_Services* services = LCCI_Expression_Services::instance();
    EXPECT_EQ(services, LCCI_Expression_Services::instance());
    for (unsigned i = 0; i < kServices2Entries; ++i) EXPECT_NE(services->version2_table()->entry[i], nullptr) << i;
    for (unsigned i = 0; i < kServices1Entries; ++i) EXPECT_NE(services->version1_table()->entry[i], nullptr) << i;
    // Version-1 entry n is version-2 entry n + 1, but where addresses,
    // register ids and call-stack items differ.
    const unsigned own[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 29};
    // For example, version-1 entry 0 must be the very function at version-2 entry 1, the type
    // lookup. Version-1 entry 1, the register id, must differ from version-2 entry 2, since its
    // output is 32 bits wide.
    for (unsigned n = 0; n < kServices1Entries; ++n) {
        const bool isOwn = std::find(std::begin(own), std::end(own), n) != std::end(own);
        if (isOwn) EXPECT_NE(services->version1_table()->entry[n], services->version2_table()->entry[n + 1]) << n;
        else EXPECT_EQ(services->version1_table()->entry[n], services->version2_table()->entry[n + 1]) << n;
    }
    // Entry 0 of version 2 has no partner in version 1, because the pairing starts at n + 1 = 1.
    EXPECT_EQ(v2<UBYTE4 (*)()>(0)(), 200u);
    // The retired entries.
    int something = 0;
    // A null context gives 2 and any other pointer 1. The second call passes the address of an
    // int, so these entries may test the pointer but must not read a context through it.
    for (unsigned i = 21; i <= 27; ++i) {
        EXPECT_EQ(v2<Retired>(i)(nullptr), 2) << i;
        EXPECT_EQ(v2<Retired>(i)(&something), 1) << i;
    }
    // Entries 7 and 8 answer 2 even with a context pointer and, for 7, with plain numbers as
    // arguments.
    EXPECT_EQ(v2<UBYTE2 (*)(void*, unsigned short, unsigned, EE_ADDR*)>(7)(&something, 1, 2, nullptr), 2);
    EXPECT_EQ(v2<UBYTE2 (*)(void*, EE_ADDR*, UBYTE2*, UBYTE4*)>(8)(&something, nullptr, nullptr, nullptr), 2);
    // The flags.
    EXPECT_EQ(v2<Flag>(38)(), LCC_Expression_Interface::instance()->nodeActions());
    // Compared with the live trace setting instead of a constant, so the check holds whether or
    // not tracing is on in this run.
    EXPECT_EQ(v2<Flag>(32)(), TraceImplementation::instance()->isOn(TraceImplementation::TraceFlags::kExpr) ? 1 : 0);
    // Both message entries must accept a null string in place of one of their texts; the check is
    // that the calls return.
    v2<void (*)(const char*, const char*)>(33)("plug-in", nullptr);
    v2<void (*)(const char*, const char*, const char*)>(34)(nullptr, "id", "text");
}

TEST(ServiceTables, KindNamesAndMaskBits) {
    EXPECT_STREQ(LCCI_Expression_Services::symbol_kind_name(0), "SE_BLOCK");
    EXPECT_STREQ(LCCI_Expression_Services::symbol_kind_name(22), "SE_FRAME_AUTO");
    EXPECT_STREQ(LCCI_Expression_Services::symbol_kind_name(31), "SE_EXPORT_SYMBOL");
    // A number without a kind gives an empty string and not null, so callers can print the result
    // unchecked.
    EXPECT_STREQ(LCCI_Expression_Services::symbol_kind_name(11), "");
    EXPECT_STREQ(LCCI_Expression_Services::symbol_kind_name(99), "");
    EXPECT_STREQ(LCCI_Expression_Services::type_kind_name(0), "TE_AREA");
    EXPECT_STREQ(LCCI_Expression_Services::type_kind_name(35), "TE_USERDEF");
    EXPECT_STREQ(LCCI_Expression_Services::type_kind_name(49), "TE_LOOKUP_BY_SYMBOL");
    EXPECT_STREQ(LCCI_Expression_Services::type_kind_name(3), "");
    // Several kinds share a bit: 1 and 29 have 0x2, 2 and 22 have 0x8, 3 and 23 have 0x10. Kind 4
    // has two, 0x80000 and 0x200, so a mask with either of them selects it. A kind with 0 matches
    // no mask.
    const struct {
        unsigned kind, bit;
    } bits[] = {{0, 0x1},      {1, 0x2},        {29, 0x2},       {2, 0x8},       {22, 0x8},     {3, 0x10},
                {23, 0x10},    {4, 0x80200},    {5, 0x20},       {6, 0x40},      {7, 0x80},     {8, 0x4},
                {9, 0x100},    {10, 0x400},     {11, 0x800},     {12, 0x1000},   {13, 0x4000},  {14, 0x2000},
                {17, 0x10000}, {18, 0x20000},   {19, 0x40000},   {20, 0x100000}, {24, 0x200000}, {32, 0x400000},
                {15, 0},       {25, 0},         {30, 0},         {31, 0},        {99, 0}};
    for (const auto& b : bits) EXPECT_EQ(LCCI_Expression_Services::symbol_kind_bit(b.kind), b.bit) << b.kind;
}

TEST(ServiceTables, VersionOneRegisterIdsNameTheirRegisterWithoutCuttingAPointer) {
    // Both processors are tried, as a version-1 id has to lead back to the register of the
    // processor it was made from.
    for (unsigned size : {4u, 8u}) {
        const HSL_Processor& processor = HSL_Processor::instance(size);
        for (const char* name : {"r1", "pc", "f3", "cr"}) {
            const HSL_Register* reg = processor.find_register(EncodedString(name, EncodedString::kUTF8));
            // A name this processor does not know is skipped, so the loop checks those names that
            // are found.
            if (reg == nullptr) continue;
            // A host pointer may have 64 bits and a version-1 id has 32, so the id has to be
            // translated in both directions. The version-2 id is the register's address itself.
            const std::uint32_t id = LCCI_Expression_Services::version1_register_id(reg);
            EXPECT_NE(id, 0u) << name;
            EXPECT_EQ(LCCI_Expression_Services::version1_register(id), reg) << name;
            EXPECT_EQ(LCCI_Expression_Services::version2_register(reinterpret_cast<std::uintptr_t>(reg)), reg);
        }
    }
    int notARegister = 0;
    // The address of an unrelated int must be recognised as no register, which means an id has to
    // be compared with known registers before anything is read through it.
    EXPECT_EQ(LCCI_Expression_Services::version2_register(reinterpret_cast<std::uintptr_t>(&notARegister)), nullptr);
    EXPECT_EQ(LCCI_Expression_Services::version2_register(0), nullptr);
    EXPECT_EQ(LCCI_Expression_Services::version1_register(0), nullptr);
    // 0 stands for no register in both directions, so a zero id can never name a real one.
    EXPECT_EQ(LCCI_Expression_Services::version1_register_id(nullptr), 0u);
}

// Every service that needs a context or an output answers 2 without one.
TEST_P(Services, MissingContextsAndOutputsAnswerTwo) {
    // A valid context for the rows that leave out something else, so that each row has one reason
    // to fail.
    void* c = context(helperScope, 0);
    UBYTEP id = 0;
    UBYTE4 n = 0;
    UBYTE2 a = 0, b = 0;
    UBYTE1 buffer[16] = {};
    EE_ADDR at = address(32, dataStart);
    void* p = nullptr;
    CALLSTACK_ITEM2 item2{};
    CALLSTACK_ITEM item1{};
    const SYMBOL_ENTRY* entry = nullptr;
    SYMBOL_LIST* list = nullptr;
    _TYPE_INDEX type;
    const TYPE_ENTRY* te = nullptr;
    const UBYTE1 op[] = {0x30};
    // The services are called while this array is being initialised, row by row in order; the loop
    // afterwards merely compares the stored return codes.
    const struct {
        const char* what;
        UBYTE2 rc;
    } cases[] = {
        {"type entry, no output", v2<TypeEntry>(1)(c, &type, nullptr)},
        {"type entry, no index", v2<TypeEntry>(1)(c, nullptr, &te)},
        {"register id, no context", v2<QueryRegisterId2>(2)(nullptr, text("r1"), &id)},
        {"register id, no name", v2<QueryRegisterId2>(2)(c, nullptr, &id)},
        {"register id, no output", v2<QueryRegisterId2>(2)(c, text("r1"), nullptr)},
        {"register id 1, no output", v1<QueryRegisterId1>(1)(c, text("r1"), nullptr)},
        {"register info, id 0", v2<QueryRegisterInfo2>(3)(c, 0, &a, &b)},
        {"register value, id 0", v2<GetRegisterValue2>(4)(c, 0, buffer)},
        {"set register, id 0", v2<SetRegisterValue2>(5)(c, 0, buffer)},
        {"map section, no context", v2<MapSection2>(6)(nullptr, 1, &at)},
        {"map section, no output", v2<MapSection2>(6)(c, 1, nullptr)},
        {"map section 1, no output", v1<MapSection1>(5)(c, 1, nullptr)},
        {"read, no context", v2<Memory2>(9)(nullptr, &at, 4, buffer, &n)},
        {"read, no address", v2<Memory2>(9)(c, nullptr, 4, buffer, &n)},
        {"read, no buffer", v2<Memory2>(9)(c, &at, 4, nullptr, &n)},
        {"read, no count out", v2<Memory2>(9)(c, &at, 4, buffer, nullptr)},
        {"write, no data", v2<Memory2>(10)(c, &at, 4, nullptr, &n)},
        {"write, no count out", v2<Memory2>(10)(c, &at, 4, buffer, nullptr)},
        {"read 1, no buffer", v1<Memory1>(8)(c, nullptr, 4, nullptr, &n)},
        {"write 1, no count out", v1<Memory1>(9)(c, nullptr, 4, buffer, nullptr)},
        {"location type, no output", v2<Type2>(11)(c, nullptr)},
        {"context type, no output", v2<Type2>(12)(c, nullptr)},
        {"context type, no context", v2<Type2>(12)(nullptr, &a)},
        {"containing, no output", v2<Containing>(13)(c, nullptr, &n)},
        {"unit context, no output", v2<UnitContext>(14)(c, nullptr)},
        {"items, no output", v2<Type2>(15)(c, nullptr)},
        {"entry, no output", v2<CallStackEntry2>(16)(c, 0, nullptr)},
        {"entry 1, no output", v1<CallStackEntry1>(15)(c, 0, nullptr)},
        {"entry, no context", v2<CallStackEntry2>(16)(nullptr, 0, &item2)},
        {"entry 1, no context", v1<CallStackEntry1>(15)(nullptr, 0, &item1)},
        {"search, no output", v2<SearchEntry>(17)(c, text("total"), 1, ~0u, nullptr)},
        {"search, no name", v2<SearchEntry>(17)(c, nullptr, 1, ~0u, &entry)},
        {"search all, no output", v2<SearchEntries>(28)(c, text("total"), 1, ~0u, nullptr)},
        {"class, no output", v2<SearchClass>(18)(c, &type, nullptr)},
        {"block symbol, no output", v2<BlockSymbol>(19)(c, nullptr)},
        {"within, no context", v2<WithinContext>(20)(entry, nullptr)},
        {"by type, no output", v2<ByType>(31)(c, &type, ~0u, nullptr)},
        {"by type, no index", v2<ByType>(31)(c, nullptr, ~0u, &entry)},
        {"dwarf, no result", v2<Dwarf2>(35)(c, nullptr, op, 1, &at)},
        {"dwarf, no expression", v2<Dwarf2>(35)(c, &at, nullptr, 1, &at)},
        {"dwarf, no base", v2<Dwarf2>(35)(c, &at, op, 1, nullptr)},
        {"dwarf, no context", v2<Dwarf2>(35)(nullptr, &at, op, 1, &at)},
        {"abs dwarf, no result", v2<AbsDwarf2>(36)(c, nullptr, op, 1)},
        {"top of stack, no output", v2<TopOfStack>(37)(c, nullptr)},
        {"top of stack, no context", v2<TopOfStack>(37)(nullptr, buffer)},
        {"thread static base", v2<ThreadStatic2>(30)(c, &at)},
    };
    for (const auto& k : cases) EXPECT_EQ(k.rc, 2) << k.what;
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(p, nullptr);
    // The thread was asked about the module's copy, which gave no base.
    EXPECT_NE(thread->staticBaseAsked, nullptr);
    // at was handed out as the output of several failing calls, among them the section mapping,
    // the DWARF services and the thread static base. It still holds the width and address it was
    // given.
    EXPECT_EQ(at.bits, 32u);
    EXPECT_EQ(at.value32, static_cast<std::uint32_t>(dataStart));
}

// Covers entries 9 and 10 of version 2 and their version-1 forms over the mapped image: full,
// short and refused transfers, and what the count says after each.
TEST_P(Services, MemoryReadsAndWritesAndCodeIsNeverWritten) {
    void* c = context(helperScope, 0);
    const unsigned w = bits;
    // The image stores the most significant byte first, so the word comes back from the read as
    // 0x11, 0x22, 0x33, 0x44.
    process->image.store(dataStart, 4, 0x11223344);
    UBYTE1 buffer[8] = {};
    // Starts at a value no read here returns, so that the 4 below must have been written by the
    // service.
    UBYTE4 n = 99;
    EE_ADDR at = address(w, dataStart);
    EXPECT_EQ(v2<Memory2>(9)(c, &at, 4, buffer, &n), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::vector<UBYTE1>(buffer, buffer + 4), (std::vector<UBYTE1>{0x11, 0x22, 0x33, 0x44}));
    // A read running off the mapped data is short and reports what it got.
    const unsigned long long end = dataStart + dataSize;
    process->image.store(end - 2, 2, 0xabcd);
    EE_ADDR last = address(w, end - 2);
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(v2<Memory2>(9)(c, &last, 6, buffer, &n), 6);
    // Six bytes were asked for from end - 2 and two exist: the code is 6, and the count tells how
    // much of the buffer is valid.
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buffer[0], 0xab);
    EXPECT_EQ(buffer[1], 0xcd);
    // Any other address width is no address.
    EE_ADDR bad = address(w, dataStart);
    bad.bits = 16;
    // Widths of 32 and 64 are accepted; 16 gives 2, the same answer as a missing address.
    EXPECT_EQ(v2<Memory2>(9)(c, &bad, 4, buffer, &n), 2);
    // Version 1: a 32-bit address.
    std::memset(buffer, 0, sizeof buffer);
    // Version 1 passes the debuggee's address as a pointer. It is just a number in that form and
    // must not be dereferenced in this process.
    void* raw = reinterpret_cast<void*>(static_cast<std::uintptr_t>(dataStart));
    EXPECT_EQ(v1<Memory1>(8)(c, raw, 4, buffer, &n), 0);
    EXPECT_EQ(buffer[3], 0x44);

    // Writes: data changes, code never (first or last byte in code).
    const UBYTE1 bytes[4] = {0xde, 0xad, 0xbe, 0xef};
    // One alias serves reading and writing, so the buffer parameter is not const. The cast is
    // harmless here because a write takes its bytes from the buffer.
    EXPECT_EQ(v2<Memory2>(10)(c, &at, 4, const_cast<UBYTE1*>(bytes), &n), 0);
    EXPECT_EQ(n, 4u);
    std::uint64_t value = 0;
    ASSERT_TRUE(process->image.load(dataStart, 4, value));
    EXPECT_EQ(value, 0xdeadbeefu);
    // Counts the writes that reach the process's memory, so a refused write can be told apart from
    // one that was tried and failed.
    const int writesBefore = process->memory.writes;
    EE_ADDR code = address(w, codeStart);
    n = 77;
    EXPECT_EQ(v2<Memory2>(10)(c, &code, 4, const_cast<UBYTE1*>(bytes), &n), 2);
    // A refused write does not touch the count, unlike a short one, which reports the bytes it
    // managed.
    EXPECT_EQ(n, 77u);
    EE_ADDR intoCode = address(w, codeStart - 2);
    // Makes sure the two bytes before the code can be written. Otherwise the refusal below might
    // come from unmapped memory and would not prove the check for code.
    if (process->image.at(codeStart - 2) == nullptr) process->image.map(codeStart - 2, 2);
    // Four bytes from codeStart - 2 end at codeStart + 1. The first byte is not code, so a check
    // of the start address alone would let this write through.
    EXPECT_EQ(v2<Memory2>(10)(c, &intoCode, 4, const_cast<UBYTE1*>(bytes), &n), 2);
    EXPECT_EQ(v1<Memory1>(9)(c, reinterpret_cast<void*>(static_cast<std::uintptr_t>(codeStart)), 4,
                             const_cast<UBYTE1*>(bytes), &n), 2);
    // None of the three refused writes, including the version-1 one, got as far as the process's
    // memory.
    EXPECT_EQ(process->memory.writes, writesBefore);
    ASSERT_TRUE(process->image.load(codeStart, 4, value));
    EXPECT_EQ(value, 0x60000000u);
    // A write running off the data is short.
    EXPECT_EQ(v2<Memory2>(10)(c, &last, 4, const_cast<UBYTE1*>(bytes), &n), 6);
    // Four bytes were offered at end - 2 and two fitted, the same rule as for the short read.
    EXPECT_EQ(n, 2u);
}

// Follows one register from name to id to type, size and value, then goes through the states and
// failures of reading, and ends with a write.
TEST_P(Services, RegistersByNameIdAndValueInTargetOrder) {
    void* c = context(helperScope, 0);
    UBYTEP id = 99, upper = 0;
    EXPECT_EQ(v2<QueryRegisterId2>(2)(c, text("r1"), &id), 0);
    // Register names ignore case, and both spellings must give the same id.
    EXPECT_EQ(v2<QueryRegisterId2>(2)(c, text("R1"), &upper), 0);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id, upper);
    const HSL_Register* r1 = reinterpret_cast<const HSL_Register*>(id);
    // The id is the address of the processor's own register object, so it stays usable in later
    // calls and can be compared by pointer.
    EXPECT_EQ(r1, HSL_Processor::instance(bits / 8).find_register(EncodedString("r1", EncodedString::kUTF8)));
    EXPECT_EQ(v2<QueryRegisterId2>(2)(c, text("no_such_register"), &id), 9);
    // An unknown name also clears the output, so a caller that ignores the 9 is left with the id
    // of no register.
    EXPECT_EQ(id, 0u);
    UBYTE4 id1 = 0;
    EXPECT_EQ(v1<QueryRegisterId1>(1)(c, text("R1"), &id1), 0);
    EXPECT_EQ(LCCI_Expression_Services::version1_register(id1), r1);

    UBYTE2 type = 0, size = 0;
    EXPECT_EQ(v2<QueryRegisterInfo2>(3)(c, upper, &type, &size), 0);
    EXPECT_EQ(type, 1);
    // Sizes are in bits: r1 is as wide as the process, while the floating-point register below has
    // 64 bits in both runs.
    EXPECT_EQ(size, r1->size());
    EXPECT_EQ(v1<QueryRegisterInfo1>(2)(c, id1, &type, &size), 0);
    EXPECT_EQ(size, r1->size());
    UBYTEP f1 = 0;
    ASSERT_EQ(v2<QueryRegisterId2>(2)(c, text("fpr1"), &f1), 0);
    EXPECT_EQ(v2<QueryRegisterInfo2>(3)(c, f1, &type, &size), 0);
    // The type tells the register classes apart: 1 for the general register r1, 2 for the
    // floating-point one.
    EXPECT_EQ(type, 2);
    EXPECT_EQ(size, 64);

    // The value is the pattern's bytes, most significant first.
    const unsigned width = r1->size();
    // The pattern has to be as wide as the register, so the two runs use different values: eight
    // bytes, or four.
    thread->registerValue = Bit_Pattern(width, width == 64 ? "0x0102030405060708" : "0x7fff0100");
    UBYTE1 buffer[8] = {};
    EXPECT_EQ(v2<GetRegisterValue2>(4)(c, upper, buffer), 0);
    EXPECT_EQ(thread->readFrom, r1);
    if (width == 64) EXPECT_EQ(std::vector<UBYTE1>(buffer, buffer + 8), (std::vector<UBYTE1>{1, 2, 3, 4, 5, 6, 7, 8}));
    else EXPECT_EQ(std::vector<UBYTE1>(buffer, buffer + 4), (std::vector<UBYTE1>{0x7f, 0xff, 0x01, 0x00}));
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(v1<GetRegisterValue1>(3)(c, id1, buffer), 0);
    // The version-1 read finds the same register through its 32-bit id, so its first byte is again
    // the most significant one.
    EXPECT_EQ(buffer[0], width == 64 ? 1 : 0x7f);
    // The register states: a floating-point register classified as
    // infinity, NaN or zero reads as its value; the others copy nothing.
    const struct {
        int state;
        const char* pattern;
        UBYTE2 rc;
    } states[] = {{1, "0x7ff0000000000000", 0}, {2, "0x7ff8000000000001", 0}, {4, "0x8000000000000000", 0},
                  {3, "0x0102030405060708", 11}, {5, "0x0102030405060708", 12}, {6, "0x0102030405060708", 2}};
    // States 1, 2 and 4 answer 0 and copy all eight bytes. State 3 answers 11, state 5 answers 12
    // and state 6 answers 2, each without touching the buffer.
    for (const auto& s : states) {
        thread->registerState = s.state;
        thread->registerValue = Bit_Pattern(64, s.pattern);
        // Filled with a byte that occurs in none of the patterns, so that even a partial copy
        // would be seen.
        UBYTE1 fp[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(v2<GetRegisterValue2>(4)(c, f1, fp), s.rc) << s.state;
        const Bit_Pattern expected(64, s.pattern);
        if (s.rc == 0) {
            EXPECT_EQ(std::vector<UBYTE1>(fp, fp + 8), std::vector<UBYTE1>(expected.bytes(), expected.bytes() + 8))
                << s.state;
        } else {
            EXPECT_EQ(std::vector<UBYTE1>(fp, fp + 8), std::vector<UBYTE1>(8, 0xEE)) << s.state;
        }
    }
    thread->registerState = 0;
    // The state is back to 0, so the 2 below comes from the thread's failing status and not from a
    // state left over from the loop.
    thread->registerStatus = 3;
    EXPECT_EQ(v2<GetRegisterValue2>(4)(c, upper, buffer), 2);
    // An id no processor gave out is no register.
    int notARegister = 0;
    // Passed through the service itself, an unrelated address is refused just as id 0 is.
    EXPECT_EQ(v2<GetRegisterValue2>(4)(c, reinterpret_cast<UBYTEP>(&notARegister), buffer), 2);

    // Setting: a pattern of the register's size from the first bytes.
    const UBYTE1 value[8] = {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11};
    // The caller gives no length; the register's size decides. For a 32-bit r1 the first four
    // bytes, 0a 0b 0c 0d, are taken and the rest is ignored.
    EXPECT_EQ(v2<SetRegisterValue2>(5)(c, upper, value), 0);
    EXPECT_EQ(thread->writtenTo, r1);
    EXPECT_EQ(thread->written.bit_count(), width);
    EXPECT_EQ(std::vector<UBYTE1>(thread->written.bytes(), thread->written.bytes() + width / 8),
              std::vector<UBYTE1>(value, value + width / 8));
    thread->writeStatus = 5;
    // Whatever non-zero status the thread gives for a write, the plug-in sees 2.
    EXPECT_EQ(v2<SetRegisterValue2>(5)(c, upper, value), 2);
}

// Looks up section ids in the reader's own list and compares the mapped addresses with those
// readelf prints, so the expected values do not come from the code under test.
TEST_P(Services, SectionsMapToTheirLoadAddress) {
    void* c = context(helperScope, 0);
    const Sym text = readelfSection(fixtureName, ".text");
    const Sym data = readelfSection(fixtureName, ".data");
    ASSERT_TRUE(text.found);
    ASSERT_TRUE(data.found);
    for (const RDR_Section* s : fixture->reader().sections()) {
        // Sections that are not loaded have no address in the process, so they are left out along
        // with null entries.
        if (s == nullptr || s->notLoaded != 0) continue;
        const std::string name = s->name.text();
        if (name != ".text" && name != ".data") continue;
        EE_ADDR out{};
        EXPECT_EQ(v2<MapSection2>(6)(c, s->id, &out), 0) << name;
        EXPECT_EQ(out.bits, bits);
        EXPECT_EQ(valueOf(out), name == ".text" ? text.value : data.value);
        void* low = nullptr;
        EXPECT_EQ(v1<MapSection1>(5)(c, s->id, &low), 0);
        // Version 1 has room for 32 bits, so the expectation keeps just the low half of the
        // address.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(low), (name == ".text" ? text.value : data.value) & 0xffffffffu);
    }
    EE_ADDR out{};
    EXPECT_EQ(v2<MapSection2>(6)(c, 0xfffff, &out), 2);
    // An unknown section id leaves the output zeroed as it was: its width is still 0, not that of
    // the process.
    EXPECT_EQ(out.bits, 0u);
}

TEST_P(Services, ContextsTheirKindsAndTheirUnit) {
    LCC_Eval_Context_Info* inBlock = context(blockScope, 0);
    // The unit's context has no frame, which shows that the kind of a context comes from its scope
    // and needs no stack.
    LCC_Eval_Context_Info* inUnit = context(unitScope, -1);
    UBYTE2 kind = 0;
    EXPECT_EQ(v2<Type2>(11)(inBlock, &kind), 0);
    // Entry 11 depends on the width of the process, 4 for 64 bits and 2 for 32, whereas entry 12
    // depends on the scope: 2 for a block and 1 for the unit.
    EXPECT_EQ(kind, bits == 64 ? 4 : 2);
    EXPECT_EQ(v2<Type2>(12)(inBlock, &kind), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(v2<Type2>(12)(inUnit, &kind), 0);
    EXPECT_EQ(kind, 1);

    // Block, body, helper (not the unit), then the unit.
    void* parent = nullptr;
    // Starts at neither 0 nor 1, so that the 0 expected after the first step must have been
    // written.
    UBYTE4 isUnit = 7;
    // Contexts cross the table as void pointers. What comes back is an LCC_Eval_Context_Info,
    // which can be passed in again for the next step outward.
    ASSERT_EQ(v2<Containing>(13)(inBlock, &parent, &isUnit), 0);
    auto* body = static_cast<LCC_Eval_Context_Info*>(parent);
    EXPECT_EQ(body->scope(), bodyScope);
    EXPECT_EQ(isUnit, 0u);
    ASSERT_EQ(v2<Containing>(13)(body, &parent, &isUnit), 0);
    auto* helper = static_cast<LCC_Eval_Context_Info*>(parent);
    EXPECT_EQ(helper->scope(), helperScope);
    EXPECT_EQ(isUnit, 0u);
    ASSERT_EQ(v2<Containing>(13)(helper, &parent, &isUnit), 0);
    EXPECT_EQ(static_cast<LCC_Eval_Context_Info*>(parent)->scope(), unitScope);
    // The flag describes the context returned, not the one asked about: it turns 1 on the step
    // from helper to the unit.
    EXPECT_EQ(isUnit, 1u);
    void* untouched = &kind;
    // The unit has nothing around it, so the answer is 2 and the output pointer keeps its old
    // value.
    EXPECT_EQ(v2<Containing>(13)(inUnit, &untouched, &isUnit), 2);
    EXPECT_EQ(untouched, &kind);

    void* unitContext = nullptr;
    EXPECT_EQ(v2<UnitContext>(14)(inBlock, &unitContext), 0);
    ASSERT_NE(unitContext, nullptr);
    EXPECT_EQ(static_cast<LCC_Eval_Context_Info*>(unitContext)->scope(), unitScope);
    EXPECT_EQ(v2<UnitContext>(14)(inUnit, &unitContext), 0);
    // Asking the unit's context for its unit returns that same object, while from the block the
    // chain is walked up to the outermost scope.
    EXPECT_EQ(unitContext, inUnit);
}

// Reads the scripted stack through both item layouts and checks them against the cache that the
// services draw on.
TEST_P(Services, CallStackItemsAndEntries) {
    LCC_Eval_Context_Info* noFrame = context(helperScope, -1);
    LCC_Eval_Context_Info* top = context(helperScope, 0);
    UBYTE2 count = 0;
    // One less than the cache's count.
    EXPECT_EQ(v2<Type2>(15)(noFrame, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(v2<Type2>(15)(top, &count), 0);
    // The cache counts 3 frames for a context without one and 1 for the top frame, which become 2
    // and 0. An answer of 0 therefore still means that entry 0 can be read.
    EXPECT_EQ(count, 0);

    const unsigned long long bases[] = {0x7fff0120, 0x7fff0150, 0x7fff0170};
    const unsigned long long sps[] = {0x7fff0100, 0x7fff0120, 0x7fff0150};
    // Entry 0 up to and including the reported count of 2 are valid, hence three turns.
    for (unsigned short k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        CALLSTACK_ITEM2 item{};
        ASSERT_EQ(v2<CallStackEntry2>(16)(noFrame, k, &item), 0);
        EXPECT_EQ(item.first.bits, bits);
        EXPECT_EQ(item.second.bits, bits);
        EXPECT_EQ(valueOf(item.first), bases[k]);
        EXPECT_EQ(valueOf(item.second), sps[k]);
        CALLSTACK_ITEM item1{};
        ASSERT_EQ(v1<CallStackEntry1>(15)(noFrame, k, &item1), 0);
        EXPECT_EQ(item1.first, bases[k]);
        EXPECT_EQ(item1.second, sps[k]);
        // The two layouts differ in how they hold addresses, but the context pointer is the same
        // and is the one owned by the cache entry, as the check below shows.
        EXPECT_EQ(item1.context, item.context);
        LCCI_Call_Stack_Entry* e = LCCI_Call_Stack::for_thread(*uslThread).entry(k, nullptr);
        EXPECT_EQ(item.context, e->context());
    }
    CALLSTACK_ITEM2 item{};
    // helper's and main's frames lie in the unit; the outermost in none.
    ASSERT_EQ(v2<CallStackEntry2>(16)(noFrame, 0, &item), 0);
    EXPECT_EQ(static_cast<LCC_Eval_Context_Info*>(item.context)->scope(), helperScope);
    ASSERT_EQ(v2<CallStackEntry2>(16)(noFrame, 2, &item), 0);
    // The call succeeds although the item has no context. A plug-in must look at the pointer, not
    // at the return code alone.
    EXPECT_EQ(item.context, nullptr);
    EXPECT_EQ(v2<CallStackEntry2>(16)(noFrame, 3, &item), 2);
    // Counted from the context's own frame.
    ASSERT_EQ(v2<CallStackEntry2>(16)(context(helperScope, 1), 0, &item), 0);
    // Index 0 from a context at frame 1 is frame 1 itself, so the base is 0x7fff0150 and not that
    // of the top frame.
    EXPECT_EQ(valueOf(item.first), bases[1]);

    // A thread without a stack has no items.
    thread->frames.clear();
    // Emptying frames tells the cache nothing, so it has to be cleared by hand before it will ask
    // the thread again.
    LCCI_Call_Stack::for_thread(*uslThread).clear();
    // With no frames there is no last index to report, so the answer is 2 and not a count of 0
    // less one.
    EXPECT_EQ(v2<Type2>(15)(noFrame, &count), 2);
    EXPECT_EQ(v2<CallStackEntry2>(16)(noFrame, 0, &item), 2);
}

// The frame held by the context decides, not its scope. A context without a frame counts as being
// at the top.
TEST_P(Services, TopOfStackComparesWithTheFirstFrameAsContextsHoldIt) {
    UBYTE1 isTop = 9;
    EXPECT_EQ(v2<TopOfStack>(37)(context(helperScope, 0), &isTop), 0);
    EXPECT_EQ(isTop, 1);
    EXPECT_EQ(v2<TopOfStack>(37)(context(unitScope, 1), &isTop), 0);
    EXPECT_EQ(isTop, 0);
    EXPECT_EQ(v2<TopOfStack>(37)(context(helperScope, -1), &isTop), 0);
    EXPECT_EQ(isTop, 1);
    isTop = 9;
    EXPECT_EQ(v2<TopOfStack>(37)(nullptr, &isTop), 2);
    // The output is cleared before the missing context is refused, so it never keeps the 9 it came
    // with.
    EXPECT_EQ(isTop, 0);
}

// Varies one thing at a time (scope, letter case, mask) and checks which of the answers 0, 2 and 8
// comes back.
TEST_P(Services, SymbolSearchesByNameCaseAndMask) {
    void* inHelper = context(bodyScope, 0);
    void* inUnit = context(unitScope, 0);
    const SYMBOL_ENTRY* entry = nullptr;
    ASSERT_EQ(v2<SearchEntry>(17)(inHelper, text("total"), 1, ~0u, &entry), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, own(bodyScope, "total"));
    // The bit is taken from the record's kind, because how total is described depends on the
    // fixture's debug information.
    const unsigned totalBit = LCCI_Expression_Services::symbol_kind_bit(entry->kind);
    ASSERT_NE(totalBit, 0u);
    // Case: exact with a non-zero flag, ASCII case ignored with 0.
    const unsigned noPublic = ~0x80200u;
    // The public bits 0x80200 are left out of the mask, since a failed search from a nested scope
    // that includes them answers 2 and would hide the 8 expected here.
    EXPECT_EQ(v2<SearchEntry>(17)(inHelper, text("TOTAL"), 1, noPublic, &entry), 8);
    // A failed search sets the output to null, so a record from an earlier search cannot be
    // mistaken for a result.
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(v2<SearchEntry>(17)(inHelper, text("TOTAL"), 0, noPublic, &entry), 0);
    EXPECT_EQ(entry, own(bodyScope, "total"));
    // The mask: the kind's bit alone, or every bit but it.
    EXPECT_EQ(v2<SearchEntry>(17)(inHelper, text("total"), 1, totalBit, &entry), 0);
    EXPECT_EQ(v2<SearchEntry>(17)(inHelper, text("total"), 1, ~totalBit & ~0x80200u, &entry), 8);
    // Public bits from a nested scope that finds nothing: 2, not 8.
    EXPECT_EQ(v2<SearchEntry>(17)(inHelper, text("global_count"), 1, 0x200, &entry), 2);
    EXPECT_EQ(v2<SearchEntry>(17)(inHelper, text("global_count"), 1, 0x80000, &entry), 2);
    // Without a public bit in the mask the same failed search is an ordinary 8.
    EXPECT_EQ(v2<SearchEntry>(17)(inHelper, text("global_count"), 1, 0x10, &entry), 8);
    // From the unit: the global variable (a public symbol) and the function.
    ASSERT_EQ(v2<SearchEntry>(17)(inUnit, text("global_count"), 1, 0x200, &entry), 0);
    EXPECT_STREQ(entry->name, "global_count");
    EXPECT_EQ(entry->kind, SE_PUBLIC);
    // global_count is a public symbol with the bits 0x80200. The mask 0x10 selects statics such as
    // file_static, so it does not find the variable.
    EXPECT_EQ(v2<SearchEntry>(17)(inUnit, text("global_count"), 1, 0x10, &entry), 8);
    ASSERT_EQ(v2<SearchEntry>(17)(inUnit, text("file_static"), 1, 0x10, &entry), 0);
    EXPECT_EQ(entry->kind, SE_STATIC);
    ASSERT_EQ(v2<SearchEntry>(17)(inUnit, text("main"), 1, 0x2, &entry), 0);
    EXPECT_EQ(entry->kind, SE_PROCEDURE);
    // Asked from the unit, a failed search answers 8 even with a public bit; the 2 belongs to
    // nested scopes.
    EXPECT_EQ(v2<SearchEntry>(17)(inUnit, text("no_such_name"), 1, 0x80000, &entry), 8);
}

// The list returned belongs to the services. It stays valid until the next search that succeeds,
// and the plug-in does not free it.
TEST_P(Services, ASecondSymbolListReplacesTheFirstAndAFailedOneLeavesIt) {
    void* inUnit = context(unitScope, 0);
    SYMBOL_LIST* first = nullptr;
    ASSERT_EQ(v2<SearchEntries>(28)(inUnit, text("main"), 1, ~0u, &first), 0);
    ASSERT_NE(first, nullptr);
    unsigned n = 0;
    for (SYMBOL_LIST* at = first; at != nullptr; at = at->next, ++n) {
        // The nodes lie side by side in one block, each pointing to the one after it and the last
        // to null, so the whole list can be released at once.
        EXPECT_EQ(at->next, at->next != nullptr ? at + 1 : nullptr);
        EXPECT_STREQ(at->entry->name, "main");
    }
    EXPECT_GE(n, 1u);
    // Starts as the first list, so the null expected below shows that a failed search clears the
    // output, although it leaves the earlier list itself alone.
    SYMBOL_LIST* none = first;
    EXPECT_EQ(v2<SearchEntries>(28)(inUnit, text("no_such_name"), 1, ~0u, &none), 8);
    EXPECT_EQ(none, nullptr);
    EXPECT_STREQ(first->entry->name, "main");  // still valid
    SYMBOL_LIST* second = nullptr;
    // This success releases the first list. From here on the pointer first must not be followed.
    ASSERT_EQ(v2<SearchEntries>(28)(inUnit, text("global_count"), 1, 0x200, &second), 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->next, nullptr);
    EXPECT_STREQ(second->entry->name, "global_count");
#if defined(__SANITIZE_ADDRESS__)
    // The first block is gone.
    SYMBOL_LIST* volatile old = first;
    // The read runs in the death test's own process, and volatile keeps the compiler from dropping
    // a load whose result is unused. It is built just with the address sanitizer, which is what
    // reports the access.
    EXPECT_DEATH((void)*(SYMBOL_ENTRY* volatile*)&old->entry, "heap-use-after-free");
#endif
}

// Covers the remaining questions about symbols: which record stands for a scope, whether a scope
// owns a record, and lookups that start from a type index.
TEST_P(Services, BlockSymbolsOwnSymbolsBasingAndSearchesByType) {
    void* inHelper = context(bodyScope, 0);
    void* inUnit = context(unitScope, 0);
    const SYMBOL_ENTRY* entry = nullptr;
    ASSERT_EQ(v2<BlockSymbol>(19)(context(helperScope, 0), &entry), 0);
    EXPECT_EQ(entry->kind, SE_PROCEDURE);
    EXPECT_STREQ(entry->name, "helper");
    ASSERT_EQ(v2<BlockSymbol>(19)(inHelper, &entry), 0);
    EXPECT_EQ(entry->kind, SE_BLOCK);
    // The unit's scope has no function or block record of its own, so there is nothing to return.
    EXPECT_EQ(v2<BlockSymbol>(19)(inUnit, &entry), 8);

    const SYMBOL_ENTRY* total = own(bodyScope, "total");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(v2<WithinContext>(20)(total, inHelper), 0);
    // Being within a context means lying directly in its scope. total belongs to the body block,
    // so the enclosing unit answers 8.
    EXPECT_EQ(v2<WithinContext>(20)(total, inUnit), 8);

    // Basing: 8 for a based symbol, 2 otherwise, never an output.
    // A record of the reader's layout, all zero but its kind.
    alignas(SYMBOL_ENTRY) unsigned char raw[sizeof(SYMBOL_ENTRY)] = {};
    // The zeroed bytes are viewed as a record because the service needs just the kind. Nothing
    // else in it is set, so it must not be used for anything more.
    SYMBOL_ENTRY& based = *reinterpret_cast<SYMBOL_ENTRY*>(raw);
    based.kind = SE_BASED;
    // Both outputs start at a recognisable address, so the checks after the three calls can tell
    // that none of them wrote anything.
    void* ctxOut = &based;
    const SYMBOL_ENTRY* entryOut = &based;
    EXPECT_EQ(v2<BasingExpr>(29)(inHelper, &based, &ctxOut, &entryOut), 8);
    EXPECT_EQ(v2<BasingExpr>(29)(inHelper, total, &ctxOut, &entryOut), 2);
    EXPECT_EQ(v2<BasingExpr>(29)(nullptr, &based, &ctxOut, &entryOut), 2);
    EXPECT_EQ(ctxOut, &based);
    EXPECT_EQ(entryOut, &based);

    // By type: origin's structure type finds origin among the statics.
    const SYMBOL_ENTRY* origin = own(unitScope, "origin");
    ASSERT_NE(origin, nullptr);
    ASSERT_EQ(origin->kind, SE_PUBLIC);
    // A type index is a table and a code within it. This one points into origin's own record and
    // is valid as long as that record is.
    const _TYPE_INDEX* type = &origin->body.staticVariable.type;
    const unsigned bit = LCCI_Expression_Services::symbol_kind_bit(origin->kind);
    ASSERT_EQ(v2<ByType>(31)(inUnit, type, bit, &entry), 0);
    EXPECT_STREQ(entry->name, "origin");
    // The tag of struct point has that type too.
    ASSERT_EQ(v2<ByType>(31)(inUnit, type, 0x1000, &entry), 0);
    EXPECT_EQ(entry->kind, SE_TAG);
    // The mask decides among the records with that type: origin is public and point is a tag, and
    // neither has the bits 0x10 or 0x8.
    EXPECT_EQ(v2<ByType>(31)(inUnit, type, 0x10 | 0x8, &entry), 8);
    // Same table, but a code far beyond the types this small fixture can be expected to hold, so
    // that no symbol and no type entry matches.
    _TYPE_INDEX other(type->table, type->code + 100000);
    EXPECT_EQ(v2<ByType>(31)(inUnit, &other, ~0u, &entry), 8);

    // The type entry of that index.
    const TYPE_ENTRY* te = nullptr;
    ASSERT_EQ(v2<TypeEntry>(1)(inUnit, type, &te), 0);
    ASSERT_NE(te, nullptr);
    EXPECT_TRUE(te->NodeType == TE_STRUCTURE || te->NodeType == TE_CLASS) << te->NodeType;
    // The context is null, yet the answer is 4 and not 2: for this service an unknown type is told
    // apart from a missing argument, and the index itself names the table to look in.
    EXPECT_EQ(v2<TypeEntry>(1)(nullptr, &other, &te), 4);
    _TYPE_INDEX primitive(nullptr, TE_Primitive::SBYTE4);
    // A primitive type has no table, so there is no type entry to return.
    EXPECT_EQ(v2<TypeEntry>(1)(inUnit, &primitive, &te), 2);

    // The class of struct point: its tag lies in the unit's scope.
    const SYMBOL_ENTRY* point = nullptr;
    // own would give the first record named point, whatever its kind. Here the record has to be
    // the tag, so the kind is compared as well.
    for (LCCI_Symbol* s : unitScope->symbols())
        if (s->record()->kind == SE_TAG && s->record()->name != nullptr && std::strcmp(s->record()->name, "point") == 0)
            point = s->record();
    ASSERT_NE(point, nullptr);
    void* classContext = nullptr;
    ASSERT_EQ(v2<SearchClass>(18)(inHelper, &point->body.tag.type, &classContext), 0);
    ASSERT_NE(classContext, nullptr);
    // The search starts in helper's body and goes outward. The context it returns is that of the
    // scope holding the tag, not the one it was asked from.
    EXPECT_EQ(static_cast<LCC_Eval_Context_Info*>(classContext)->scope(), unitScope);
    EXPECT_EQ(v2<SearchClass>(18)(inHelper, &other, &classContext), 8);
}

// Entry 35 computes from a given base and entry 36 without one, so the width of the result comes
// from the base in the first case and from the process in the second.
TEST_P(Services, DwarfAddressesInTheFrameAndWithoutAThread) {
    void* c = context(helperScope, 0);
    EE_ADDR result{};
    EE_ADDR base = address(32, 0x1000);
    const UBYTE1 plus[] = {0x23, 0x04};  // DW_OP_plus_uconst 4
    ASSERT_EQ(v2<Dwarf2>(35)(c, &result, plus, sizeof plus, &base), 0);
    // The base is 32 bits wide in both runs, and so is the result, even in a 64-bit process.
    EXPECT_EQ(result.bits, 32u);
    EXPECT_EQ(result.value32, 0x1004u);
    base = address(64, 0x100000000ull);
    ASSERT_EQ(v2<Dwarf2>(35)(c, &result, plus, sizeof plus, &base), 0);
    EXPECT_EQ(result.bits, 64u);
    // Adding 4 to 0x100000000 has to keep the upper half; a calculation in 32 bits would give 4.
    EXPECT_EQ(result.value64, 0x100000004ull);
    // DW_OP_fbreg -8: the frame base is the caller's stack pointer.
    const UBYTE1 fbreg[] = {0x91, 0x78};
    // The operand 0x78 is a signed LEB128 number: 120 with its sign bit 0x40 set, so 120 - 128 =
    // -8. The base passed in is 0 and gives the width; the address comes from frame 0's base,
    // 0x7fff0120 - 8 = 0x7fff0118.
    base = address(bits, 0);
    ASSERT_EQ(v2<Dwarf2>(35)(c, &result, fbreg, sizeof fbreg, &base), 0);
    EXPECT_EQ(valueOf(result), 0x7fff0120u - 8);
    // Length 0, and an expression that does not compute.
    EXPECT_EQ(v2<Dwarf2>(35)(c, &result, plus, 0, &base), 15);
    const UBYTE1 broken[] = {0x23};
    // The operator's operand is missing. This answers 15, the same code as an expression of length
    // 0.
    EXPECT_EQ(v2<Dwarf2>(35)(c, &result, broken, sizeof broken, &base), 15);

    // DW_OP_addr of global_count: readelf's value, as wide as the process.
    const unsigned long long global = readelf("global_count");
    std::vector<UBYTE1> addr = {0x03};
    // Appends the address most significant byte first, in the target's order. For 32 bits i runs
    // from 3 to 0, so the shifts are 24, 16, 8 and 0.
    for (unsigned i = bits / 8; i-- > 0;) addr.push_back(static_cast<UBYTE1>(global >> (8 * i)));
    ASSERT_EQ(v2<AbsDwarf2>(36)(c, &result, addr.data(), static_cast<unsigned>(addr.size())), 0);
    EXPECT_EQ(result.bits, bits);
    EXPECT_EQ(valueOf(result), global);
    EXPECT_EQ(v2<AbsDwarf2>(36)(c, &result, addr.data(), 0), 15);
    // Length 2 covers the operator and a single byte of the address, so the operand is cut short
    // and nothing can be computed.
    EXPECT_EQ(v2<AbsDwarf2>(36)(c, &result, addr.data(), 2), 15);
}

// Runs each Services test for both widths and names them by the parameter, for example bits32.
INSTANTIATE_TEST_SUITE_P(Widths, Services, testing::Values(32u, 64u),
                         [](const testing::TestParamInfo<unsigned>& i) { return "bits" + std::to_string(i.param); });

// ---- parameters whose place depends on the code address ----

// An -O2 program as users build it: main's argc has a location list (in r3
// at the entry, in a saved register later), so the tree keeps it without a
// place; a search from a frame gives the list entry's place at the frame's
// code address.
class PlacedLocals : public testing::TestWithParam<unsigned> {
protected:
    // Much like the set-up of Services, but main is found through the reader's compiled units, and
    // the scope wanted is the one that holds argc.
    void SetUp() override {
        bits = GetParam();
        process.reset(new Memory_Process(bits == 64 ? 8 : 4));
        fixture.reset(new line_fixture::Module(line_fixture::path(bits == 64 ? "dwarf_user_c64_O2_strict"
                                                                              : "dwarf_user_c32_O2_strict")));
        ASSERT_TRUE(fixture->valid());
        process->load(&fixture->module(), 0, true);
        usl = new USL_Process(*process, nullptr);
        thread = new Test_Thread(*process, 1);
        thread->module = fixture.get();
        process->add_thread(thread);
        module = usl->find_module_named(fixture->name());
        ASSERT_NE(module, nullptr);
        // main, from the function list of the units.
        for (const RDR_Compiled_Unit* u : fixture->reader().compiled_units())
            for (const RDR_Link_Symbol* f : u->function_entries(1))
                if (f != nullptr && std::strcmp(f->baseName.text(), "main") == 0 && f->section != nullptr)
                    mainCode = f->section->virtualAddress.value() + f->offset.value();
        // The address is that of main's section plus main's offset in it. It stays 0 when no unit
        // lists main or its symbol has no section.
        ASSERT_NE(mainCode, 0u);
        const CUL_Relocatable_Location atMain = fixture->at(mainCode);
        unit = module->compiled_unit_at(atMain);
        ASSERT_NE(unit, nullptr);
        LCC_Scope* scope = LCC_Scope::find_innermost(*module, *unit, atMain);
        ASSERT_NE(scope, nullptr);
        // The parameters live in the function's body block.
        while (scope != nullptr && own(scope, "argc") == nullptr) scope = scope->first_child();
        // The loop above follows first children only and ends at null when none of them owns argc.
        ASSERT_NE(scope, nullptr);
        mainBody = scope;
        process->image.map(0x7fff0000, 0x1000);
        uslThread = usl->threads()[0];
    }
    // Contexts go first here too, as they refer to the thread of the process that is about to end.
    void TearDown() override {
        contexts.clear();
        if (process) process->removed(DSL_Process_Event_Handler::kEnded);
    }
    // Replaces the stack by one frame at pc and makes a new context on it. The frame is set before
    // the context is made, so that the context sees the new address; earlier contexts stay alive
    // in the vector.
    void* stoppedAt(unsigned long long pc) {
        thread->frames = {{0x7fff0100, pc, 0x104, 0x7fff0100, 0x20}};
        contexts.emplace_back(new LCC_Eval_Context_Info(mainBody, unit, *uslThread, 0));
        return contexts.back().get();
    }
    static const SYMBOL_ENTRY* own(LCC_Scope* scope, const char* name) {
        // Compares by exact name and returns the record in the tree itself, so the test can tell
        // it from a record made for one code address.
        for (LCCI_Symbol* s : scope->symbols())
            if (s->record()->name != nullptr && std::strcmp(s->record()->name, name) == 0) return s->record();
        return nullptr;
    }

    unsigned bits = 32;
    std::unique_ptr<Memory_Process> process;
    std::unique_ptr<line_fixture::Module> fixture;
    USL_Process* usl = nullptr;
    Test_Thread* thread = nullptr;
    USL_Thread* uslThread = nullptr;
    USL_Module* module = nullptr;
    USL_Compiled_Unit* unit = nullptr;
    LCC_Scope* mainBody = nullptr;
    unsigned long long mainCode = 0;
    std::vector<std::unique_ptr<LCC_Eval_Context_Info>> contexts;
};

// The same name is searched at several code addresses and with two masks. The answer is either a
// register record made for the address or the tree's own record, told apart by kind and by
// pointer.
TEST_P(PlacedLocals, AParameterWithSeveralPlacesHasTheOneOfTheFramesAddress) {
    const SYMBOL_ENTRY* kept = own(mainBody, "argc");
    ASSERT_NE(kept, nullptr);
    // The tree's record: an auto with its type and no place.
    EXPECT_EQ(kept->kind, SE_AUTO);
    // The flag marks a record whose place cannot be given without a code address. It is off in the
    // record the search returns at main's entry.
    EXPECT_EQ(kept->flags & SYMBOL_ENTRY::kNoLocation, SYMBOL_ENTRY::kNoLocation);
    EXPECT_NE(kept->body.autoVariable.type.table, nullptr);
    // At main's entry the first integer argument is in r3 (the calling
    // convention), typed as the tree's record.
    const SYMBOL_ENTRY* entry = nullptr;
    // The mask 0x258 is 0x200 + 0x40 + 0x10 + 0x8. It lets both an auto and a register record
    // through, so the search is free to answer with the placed one.
    ASSERT_EQ(v2<SearchEntry>(17)(stoppedAt(mainCode), text("argc"), 1, 0x258, &entry), 0);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->kind, SE_REGISTER);
    EXPECT_EQ(entry->flags & SYMBOL_ENTRY::kNoLocation, 0);
    EXPECT_STREQ(entry->body.registerVariable.registerName, "GPR3");
    // Table and code both have to match: the placed record changes where argc is, not what type it
    // has.
    EXPECT_EQ(entry->body.registerVariable.type.table, kept->body.autoVariable.type.table);
    EXPECT_EQ(entry->body.registerVariable.type.code, kept->body.autoVariable.type.code);
    EXPECT_STREQ(entry->name, "argc");
    // The same record each time; the mask without registers keeps the
    // tree's record.
    const SYMBOL_ENTRY* again = nullptr;
    ASSERT_EQ(v2<SearchEntry>(17)(stoppedAt(mainCode), text("argc"), 1, 0x258, &again), 0);
    // The pointer is the same although the second search used a new context, so a placed record is
    // kept and reused, and does not go with the context that first asked for it.
    EXPECT_EQ(again, entry);
    ASSERT_EQ(v2<SearchEntry>(17)(stoppedAt(mainCode), text("argc"), 1, 0x8, &again), 0);
    // With 0x8 alone a register record would not fit the mask, so the search falls back to the
    // auto without a place.
    EXPECT_EQ(again, kept);
    // Outside the function's code no entry of the list holds: no place.
    ASSERT_EQ(v2<SearchEntry>(17)(stoppedAt(0x104), text("argc"), 1, 0x258, &again), 0);
    // The address 0x104 is outside main, so no place can be chosen. The search still succeeds, and
    // the caller has to look at the flag to learn that the record has no location.
    EXPECT_EQ(again, kept);
}

INSTANTIATE_TEST_SUITE_P(Widths, PlacedLocals, testing::Values(32u),
                         [](const testing::TestParamInfo<unsigned>& i) { return "bits" + std::to_string(i.param); });

}  // namespace
