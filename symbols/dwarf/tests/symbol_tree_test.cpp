// The DWARF symbol tree: hand-made units in the blank executable (shape and
// order, ranges and prologs, body blocks, variables and parameters of every
// location, the traced cases, member functions and their classes), the
// cross-compiled fixtures (member functions, global tags), nesting far past
// the traced depth on a small stack, and a host thread reading a module
// while the background thread builds it.
#include "symbols/dwarf/dwarf_symbol_tree.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "symbols/dwarf/tests/tree_image.h"
#include "symbols/irdr_event_dispatcher.h"
#include "symbols/irdr_module.h"
#include "symbols/module_reader.h"
#include "symbols/tests/background_events.h"
#include "testing/test_trace.h"

using namespace tree_test;

namespace {

// Modules are read here, not ahead on the background thread (the test of
// the background posts its reading itself).
[[maybe_unused]] const bool kNoBackgroundReading = setenv("VXR_DBG_BACKGROUND_READ", "no", 1) == 0;

testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("dwarf-tree-trace", "RDR");
    return file;
}

const SYMBOL_ENTRY& entryOf(const RDR_Symbol* s) {
    static const SYMBOL_ENTRY none;
    return s != nullptr && s->symbol_entry() != nullptr ? *s->symbol_entry() : none;
}

std::string nameOf(const RDR_Symbol* s) {
    const char* n = entryOf(s).name;
    return n == nullptr || *n == 0 ? "-" : n;
}

// Names of a node and its next siblings.
std::string siblings(const RDR_Symbol* s) {
    std::string out;
    for (; s != nullptr; s = s->next_sibling()) out += (out.empty() ? "" : " ") + nameOf(s);
    return out;
}

const RDR_Symbol* find(const RDR_Symbol* s, const std::string& name) {
    for (; s != nullptr; s = s->next_sibling())
        if (nameOf(s) == name) return s;
    return nullptr;
}

std::string registerName(const HSL_Register* r) {
    if (r == nullptr) return "-";
    const ByteString b = r->name().convert(EncodedString::kUTF8);
    return reinterpret_cast<const char*>(static_cast<const unsigned char*>(b));
}

// The hand-made C unit of the tree tests: functions f, g, h with rows,
// a function with one row, a declaration, an abstract instance, tags,
// typedefs and variables of every location.
struct CUnit {
    BlankImage blank;
    TreeUnit u;
    std::string bytes;

    CUnit() {
        const unsigned long long t = blank.text();
        const unsigned cu = u.declare({0x11, true, {{kName, kString}, {kLanguage, kData1}, {kStmtList, kData4},
                                                     {kLowPc, kAddr}, {kHighPc, kAddr}}});
        const unsigned base = u.declare({0x24, false, {{kName, kString}, {kByteSize, kData1}, {kEncoding, kData1}}});
        const unsigned fn = u.declare({0x2e, true, {{kName, kString}, {kLowPc, kAddr}, {kHighPc, kAddr},
                                                    {kFrameBase, kBlock1}}});
        const unsigned leaf = u.declare({0x2e, false, {{kName, kString}, {kLowPc, kAddr}, {kHighPc, kAddr}}});
        const unsigned decl = u.declare({0x2e, false, {{kName, kString}, {kDeclaration, kFlag}}});
        const unsigned inl = u.declare({0x2e, false, {{kName, kString}, {kInline, kData1}}});
        const unsigned var = u.declare({0x34, false, {{kName, kString}, {kType, kRef4}, {kLocation, kBlock1},
                                                      {kExternal, kFlag}}});
        const unsigned param = u.declare({0x05, false, {{kName, kString}, {kType, kRef4}, {kLocation, kBlock1}}});
        const unsigned paramNoLoc = u.declare({0x05, false, {{kName, kString}, {kType, kRef4}}});
        const unsigned varNoLoc = u.declare({0x34, false, {{kName, kString}, {kType, kRef4}}});
        const unsigned anon = u.declare({0x13, true, {{kByteSize, kData1}}});
        const unsigned member = u.declare({0x0d, false, {{kName, kString}, {kType, kRef4}}});
        const unsigned enumT = u.declare({0x04, true, {{kName, kString}, {kByteSize, kData1}}});
        const unsigned enumr = u.declare({0x28, false, {{kName, kString}, {kConstValue, kData1}}});
        const unsigned named = u.declare({0x13, true, {{kName, kString}, {kByteSize, kData1}}});
        const unsigned tdef = u.declare({0x16, false, {{kName, kString}, {kType, kRef4}}});
        const unsigned block = u.declare({0x0b, true, {{kLowPc, kAddr}, {kHighPc, kAddr}}});

        u.entry(cu).str("hand.c").u8(1).u32(0).u32(t).u32(t + 0x100);
        u.entry(base, "int").str("int").u8(4).u8(5);
        u.entry(fn, "f").str("f").u32(t).u32(t + 0x20).block(std::string("\x71\x00", 2));
        u.entry(param).str("p").ref("int").block("\x91\x78");
        u.entry(param).str("q").ref("int").block("\x53");
        u.entry(paramNoLoc, "nl").str("nl").ref("int");
        u.entry(var, "v0").str("v0").ref("int").block(addrBlock(0)).u8(0);
        u.entry(var, "vd").str("vd").ref("int").block("\x91\x78\x06").u8(0);
        u.entry(varNoLoc).str("ex").ref("int");
        u.entry(var, "vx").str("vx").ref("int").block("\x71\x08").u8(0);
        u.entry(block).u32(t + 0x10).u32(t + 0x18);
        u.entry(param).str("inner").ref("int").block("\x91\x74");
        u.end();
        u.end();
        u.entry(fn, "g").str("g").u32(t + 0x20).u32(t + 0x40).block("\x6f");
        u.end();
        u.entry(fn, "h").str("h").u32(t + 0x40).u32(t + 0x60).block("");
        u.end();
        u.entry(leaf, "one").str("one").u32(t + 0x60).u32(t + 0x70);
        u.entry(decl, "declared").str("declared").u8(1);
        u.entry(inl, "abstract").str("abstract").u8(1);
        u.entry(anon).u8(4);
        u.entry(member).str("m").ref("int");
        u.end();
        u.entry(enumT).str("colour").u8(4);
        u.entry(enumr).str("red").u8(0);
        u.end();
        u.entry(named, "pt").str("pt").u8(4);
        u.entry(member).str("x").ref("int");
        u.end();
        u.entry(tdef, "pt_t").str("pt_t").ref("pt");
        u.entry(varNoLoc).str("outside").ref("int");
        u.entry(var).str("pub").ref("int").block(addrBlock(blank.data())).u8(1);
        u.entry(var).str("stat").ref("int").block(addrBlock(blank.data() + 4)).u8(0);
        u.end();

        line_fixtures::LineProgram lines;
        lines.files = {{"hand.c", 0}};
        lines.setAddress(t).copy();
        for (int i = 1; i <= 6; ++i) lines.advancePc(4).advanceLine(1).copy();
        lines.setAddress(t + 0x80).endSequence();
        bytes = blank.with(u.abbrevBytes(), u.infoBytes(), lines.bytes());
    }
};

// The rows of this program: one at each 0x10 from the text start to 0x60.
TEST(DwarfSymbolTree, ShapeRangesAndVariablesOfAHandMadeUnit) {
    CUnit c;
    dwarf_test::DwarfImage image(c.bytes, "/tmp/dwarf_tree_hand_c");
    DWARF_OMR* omr = image.unit(0);
    ASSERT_NE(omr, nullptr);
    testing_support::TraceMark mark(trace());
    CUL_Section_Hold lock(omr->getModuleMutex());
    const RDR_Symbol* root = omr->__first_symbol_entry();
    const std::string text = mark.since();

    // The first symbol of a list stays first; the others follow newest first.
    EXPECT_EQ(siblings(root), "f stat pub outside pt_t pt red one h g");
    EXPECT_EQ(root->parent(), nullptr);
    const SYMBOL_ENTRY& f = entryOf(root);
    EXPECT_EQ(f.kind, SE_PROCEDURE);
    EXPECT_EQ(f.flags, 0);
    EXPECT_EQ(f.body.procedure.section, c.blank.textId());
    EXPECT_EQ(f.body.procedure.addressLow, 0u);
    EXPECT_EQ(f.body.procedure.sizeLow, 0x20u);
    EXPECT_EQ(f.body.procedure.prologLength, 0x10);
    EXPECT_EQ(f.body.procedure.bodyLength, 0x10u);
    EXPECT_STREQ(f.body.procedure.demangledName, "f()");
    EXPECT_STREQ(f.body.procedure.linkageName, "f");

    // One child, the body block after the prolog, holding the rest.
    const RDR_Symbol* body = root->first_child();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->next_sibling(), nullptr);
    EXPECT_EQ(entryOf(body).kind, SE_BLOCK);
    EXPECT_EQ(entryOf(body).body.block.addressLow, 0x10u);
    EXPECT_EQ(entryOf(body).body.block.lengthLow, 0x10u);
    EXPECT_EQ(siblings(body->first_child()), "p - vx ex vd v0 nl q");
    const RDR_Symbol* first = body->first_child();
    EXPECT_EQ(entryOf(first).kind, SE_AUTO);
    EXPECT_EQ(entryOf(first).body.autoVariable.frameOffsetLow, -8);
    const RDR_Symbol* q = find(first, "q");
    EXPECT_EQ(entryOf(q).kind, SE_REGISTER);
    EXPECT_EQ(std::string(entryOf(q).body.registerVariable.registerName),
              registerName(HSL_Processor::instance(0).findDWARFregister(3)));
    const RDR_Symbol* nested = first->next_sibling();
    EXPECT_EQ(entryOf(nested).kind, SE_BLOCK);
    EXPECT_EQ(entryOf(nested).body.block.addressLow, 0x10u);
    EXPECT_EQ(entryOf(nested).body.block.lengthLow, 8u);
    EXPECT_EQ(siblings(nested->first_child()), "inner");
    EXPECT_EQ(entryOf(nested->first_child()).body.autoVariable.frameOffsetLow, -12);
    // A parameter and a local without a location, and a local whose
    // location has no form here: autos with their type and no place.
    for (const char* name : {"nl", "ex", "vx"}) {
        const SYMBOL_ENTRY& v = entryOf(find(first, name));
        EXPECT_EQ(v.kind, SE_AUTO) << name;
        EXPECT_EQ(v.flags, SYMBOL_ENTRY::kNoLocation) << name;
        EXPECT_EQ(v.body.autoVariable.type.code, c.u.at("int")) << name;
    }
    // An address outside every section: made without a place.
    EXPECT_EQ(entryOf(find(first, "v0")).kind, SE_STATIC);
    EXPECT_EQ(entryOf(find(first, "v0")).flags, SYMBOL_ENTRY::kNoLocation);
    // The address held at a frame slot: based on an auto of that slot.
    const SYMBOL_ENTRY& vd = entryOf(find(first, "vd"));
    EXPECT_EQ(vd.kind, SE_BASED);
    EXPECT_EQ(vd.flags, 0);
    EXPECT_EQ(vd.body.based.type.code, c.u.at("int"));
    ASSERT_NE(vd.body.based.base, nullptr);
    EXPECT_EQ(vd.body.based.base->kind, SE_AUTO);
    EXPECT_EQ(vd.body.based.base->body.autoVariable.frameOffsetLow, -8);
    EXPECT_EQ(vd.body.based.offsetLow, 0u);
    // A file-scope variable without a location names an outside one.
    EXPECT_EQ(entryOf(find(root, "outside")).kind, SE_EXPORT_SYMBOL);

    // File-scope variables in ".data".
    const SYMBOL_ENTRY& pub = entryOf(find(root, "pub"));
    EXPECT_EQ(pub.kind, SE_PUBLIC);
    EXPECT_EQ(pub.body.staticVariable.section, c.blank.dataId());
    EXPECT_EQ(pub.body.staticVariable.addressLow, 0u);
    const SYMBOL_ENTRY& stat = entryOf(find(root, "stat"));
    EXPECT_EQ(stat.kind, SE_STATIC);
    EXPECT_EQ(stat.body.staticVariable.addressLow, 4u);
    EXPECT_STREQ(stat.body.staticVariable.demangledName, "stat");
    // A named structure: a tag whose members stay out of the tree; the
    // anonymous structure and the enumeration without a type make none.
    const RDR_Symbol* pt = find(root, "pt");
    EXPECT_EQ(entryOf(pt).kind, SE_TAG);
    EXPECT_EQ(entryOf(pt).body.tag.type.code, c.u.at("pt"));
    EXPECT_STREQ(entryOf(pt).body.tag.qualifiedName, "pt");
    EXPECT_EQ(static_cast<const IRDR_SymbolEntry*>(pt)->offset(), c.u.at("pt_t"));
    EXPECT_EQ(entryOf(find(root, "pt_t")).body.typeDefinition.type.code, c.u.at("pt"));

    // Frame bases: a base-register expression falls back to the default;
    // a register expression names its register; an empty block gives the
    // default.
    const HSL_Register* fallback = HSL_Processor::instance(4).defaultFrameBaseRegister();
    EXPECT_EQ(dynamic_cast<const IRDR_FunctionSymbol*>(root)->frameBase(), fallback);
    EXPECT_EQ(registerName(dynamic_cast<const IRDR_FunctionSymbol*>(find(root, "g"))->frameBase()),
              registerName(HSL_Processor::instance(0).findDWARFregister(31)));
    EXPECT_EQ(dynamic_cast<const IRDR_FunctionSymbol*>(find(root, "h"))->frameBase(), fallback);

    // The function with one row, at its entry, is placed by its own range
    // with no prolog; the chain runs newest first.
    std::string chain;
    for (const RDR_Symbol* s = omr->__first_function_symbol(); s != nullptr; s = s->next_function_symbol())
        chain += nameOf(s);
    EXPECT_EQ(chain, "onehgf");
    EXPECT_EQ(omr->symbolTree()->unplacedSymbols(), nullptr);
    const SYMBOL_ENTRY& one = entryOf(find(root, "one"));
    EXPECT_EQ(one.flags, 0);
    EXPECT_EQ(one.body.procedure.addressLow, 0x60u);
    EXPECT_EQ(one.body.procedure.sizeLow, 0x10u);
    EXPECT_EQ(one.body.procedure.prologLength, 0);

    // The trace lines, the declaration and the abstract instance silent.
    const std::string at = " in DIE at offset ";
    EXPECT_NE(text.find("Start building symbol tree for"), std::string::npos) << text;
    EXPECT_NE(text.find("End building symbol tree for"), std::string::npos) << text;
    EXPECT_EQ(text.find("Addresses invalid/missing for DIE at offset " + std::to_string(c.u.at("one"))),
              std::string::npos) << text;
    EXPECT_EQ(text.find("Addresses invalid/missing for DIE at offset " + std::to_string(c.u.at("declared"))),
              std::string::npos) << text;
    EXPECT_EQ(text.find("Addresses invalid/missing for DIE at offset " + std::to_string(c.u.at("abstract"))),
              std::string::npos) << text;
    EXPECT_NE(text.find("No location expression for formal parameter symbol nl" + at + std::to_string(c.u.at("nl")) +
                        " in cu "), std::string::npos) << text;
    EXPECT_NE(text.find("Cannot get section and offset for symbol v0" + at + std::to_string(c.u.at("v0")) + " in cu "),
              std::string::npos) << text;
    EXPECT_NE(text.find("Invalid or unimplemented location expression for symbol vx" + at +
                        std::to_string(c.u.at("vx")) + "in cu "), std::string::npos) << text;
    EXPECT_NE(text.find("Non-register frame base expression in "), std::string::npos) << text;

    // Built once: the same root, no second build.
    testing_support::TraceMark again(trace());
    EXPECT_EQ(omr->__first_symbol_entry(), root);
    EXPECT_EQ(again.since().find("Start building symbol tree"), std::string::npos);
}

// Damaged units: the walk stops at the damage or goes on at a sibling that
// lies after its entry inside the unit; what was built before stays.
TEST(DwarfSymbolTree, DamagedUnitsAreTracedAndCut) {
    enum Damage { kRunsToTheEnd, kUnknownCodeInAFunction, kSiblingBackwards, kSiblingOutside, kCutShort };
    const struct {
        Damage damage;
        const char* top;    // the top-level names afterwards
        const char* trace;  // a line the damage leaves, or ""
    } cases[] = {
        {kRunsToTheEnd, "f", ""},
        {kUnknownCodeInAFunction, "f g", "could not find abbreviation entry for 99"},
        {kSiblingBackwards, "f g", ""},
        {kSiblingOutside, "f g", ""},
        {kCutShort, "f", ""},
    };
    for (const auto& c : cases) {
        BlankImage blank;
        const unsigned long long t = blank.text();
        TreeUnit u;
        const unsigned cu = u.declare({0x11, true, {{kName, kString}, {kLanguage, kData1}, {kStmtList, kData4},
                                                     {kLowPc, kAddr}, {kHighPc, kAddr}}});
        const unsigned base = u.declare({0x24, false, {{kName, kString}}});
        const unsigned fn = u.declare({0x2e, true, {{kName, kString}, {kLowPc, kAddr}, {kHighPc, kAddr},
                                                    {kSibling, kRef4}}});
        const unsigned ns = u.declare({0x39, true, {{kName, kString}, {kSibling, kRef4}}});
        const unsigned param = u.declare({0x05, false, {{kName, kString}, {kType, kRef4}, {kLocation, kBlock1}}});
        u.entry(cu).str("damaged.c").u8(1).u32(0).u32(t).u32(t + 0x100);
        u.entry(base, "int").str("int");
        u.entry(fn, "f").str("f").u32(t).u32(t + 0x20);
        if (c.damage == kSiblingBackwards)
            u.u32(u.at("f"));
        else if (c.damage == kSiblingOutside || c.damage == kRunsToTheEnd)
            u.u32(0xffff);
        else
            u.ref("after_f");
        u.entry(param).str("a").ref("int").block("\x91\x78");
        if (c.damage == kUnknownCodeInAFunction) u.entry(99).u8(0).u8(0);
        if (c.damage != kRunsToTheEnd) {
            // The lists closed, a namespace stepped over by its sibling, g.
            u.end();
            u.entry(ns, "after_f").str("n").ref("g");
            u.entry(param).str("hidden").ref("int").block("\x91\x70");
            u.end();
            u.entry(fn, "g").str("g").u32(t + 0x20).u32(t + 0x40).ref("end");
            u.end();
            u.entry(base, "end").str("end");
            u.end();
        }
        const std::string info = u.infoBytes();
        line_fixtures::LineProgram lines;
        lines.files = {{"damaged.c", 0}};
        lines.setAddress(t).copy();
        for (int i = 1; i <= 4; ++i) lines.advancePc(4).advanceLine(1).copy();
        lines.setAddress(t + 0x80).endSequence();
        dwarf_test::DwarfImage image(blank.with(u.abbrevBytes(), info, lines.bytes()),
                                     "/tmp/dwarf_tree_damaged_" + std::to_string(c.damage));
        const unsigned length = c.damage == kCutShort ? static_cast<unsigned>(info.size()) - 9
                                                      : static_cast<unsigned>(info.size());
        DWARF_OMR* omr = image.make(0, length);
        ASSERT_NE(omr, nullptr) << c.damage;
        testing_support::TraceMark mark(trace());
        CUL_Section_Hold lock(omr->getModuleMutex());
        const RDR_Symbol* root = omr->__first_symbol_entry();
        EXPECT_EQ(siblings(root), c.top) << c.damage;
        // f keeps its parameter; the namespace's entries make nothing.
        ASSERT_NE(root, nullptr) << c.damage;
        EXPECT_EQ(siblings(root->first_child()->first_child()), "a") << c.damage;
        if (*c.trace != 0) {
            EXPECT_NE(mark.since().find(c.trace), std::string::npos) << c.damage << mark.since();
        }
        EXPECT_NE(mark.since().find("End building symbol tree for"), std::string::npos) << c.damage;
    }
}

// A C++ unit: a member function defined outside its class knows the class;
// one whose declaration lies in no class is traced and keeps no class.
TEST(DwarfSymbolTree, MemberFunctionsFindTheirClass) {
    BlankImage blank;
    const unsigned long long t = blank.text();
    TreeUnit u;
    const unsigned cu = u.declare({0x11, true, {{kName, kString}, {kLanguage, kData1}, {kStmtList, kData4},
                                                 {kLowPc, kAddr}, {kHighPc, kAddr}}});
    const unsigned cls = u.declare({0x02, true, {{kName, kString}}});
    const unsigned decl = u.declare({0x2e, true, {{kName, kString}, {kDeclaration, kFlag}}});
    const unsigned declRefFn = u.declare({0x2e, true, {{kDeclarationRef, kRef4}, {kLowPc, kAddr}, {kHighPc, kAddr}}});
    const unsigned ptr = u.declare({0x0f, false, {{kType, kRef4}}});
    const unsigned self = u.declare({0x05, false, {{kName, kString}, {kType, kRef4}, {kArtificial, kFlag}, {kLocation, kBlock1}}});
    const unsigned selfDecl = u.declare({0x05, false, {{kType, kRef4}, {kArtificial, kFlag}}});
    u.entry(cu).str("hand.cpp").u8(4).u32(0).u32(t).u32(t + 0x100);
    u.entry(cls, "A").str("A");
    u.entry(decl, "get").str("get").u8(1);
    u.entry(selfDecl).ref("pA").u8(1);
    u.end();
    // Defined in the class, declared outside it.
    u.entry(declRefFn, "inl").ref("lost").u32(t + 0x20).u32(t + 0x40);
    u.end();
    u.end();
    u.entry(ptr, "pA").ref("A");
    u.entry(decl, "lost").str("lost").u8(1);
    u.end();
    u.entry(declRefFn, "def").ref("get").u32(t).u32(t + 0x20);
    u.entry(self).str("this").ref("pA").u8(1).block("\x91\x78");
    u.end();
    u.end();
    line_fixtures::LineProgram lines;
    lines.files = {{"hand.cpp", 0}};
    lines.setAddress(t).copy();
    for (int i = 1; i <= 4; ++i) lines.advancePc(4).advanceLine(1).copy();
    lines.setAddress(t + 0x80).endSequence();
    dwarf_test::DwarfImage image(blank.with(u.abbrevBytes(), u.infoBytes(), lines.bytes()), "/tmp/dwarf_tree_hand_cpp");
    DWARF_OMR* omr = image.unit(0);
    ASSERT_NE(omr, nullptr);
    testing_support::TraceMark mark(trace());
    CUL_Section_Hold lock(omr->getModuleMutex());
    const RDR_Symbol* root = omr->__first_symbol_entry();
    const std::string text = mark.since();

    const RDR_Symbol* get = find(root, "get");
    ASSERT_NE(get, nullptr) << siblings(root);
    const SEmemberFunction& m = entryOf(get).body.memberFunction;
    EXPECT_EQ(entryOf(get).kind, SE_MEMBER_FUNCTION);
    EXPECT_EQ(m.classType.code, u.at("A"));
    EXPECT_NE(m.classType.table, nullptr);
    EXPECT_EQ(m.type.code, u.at("get"));
    EXPECT_STREQ(m.demangledName, "A::get(void)");
    // Its this parameter in the body block: artificial.
    EXPECT_EQ(nameOf(get->first_child()->first_child()), "this");
    EXPECT_EQ(entryOf(get->first_child()->first_child()).flags, SYMBOL_ENTRY::kCompilerGenerated);

    const RDR_Symbol* inl = find(root, "lost");
    ASSERT_NE(inl, nullptr) << siblings(root);
    EXPECT_EQ(entryOf(inl).kind, SE_MEMBER_FUNCTION);
    EXPECT_EQ(entryOf(inl).body.memberFunction.classType.code, 0u);
    EXPECT_EQ(entryOf(inl).body.memberFunction.classType.table, nullptr);
    EXPECT_NE(text.find("************ Debug Data Possible Error at offset " + std::to_string(u.at("lost"))),
              std::string::npos) << text;
    EXPECT_NE(text.find("Cannot locate class for member function"), std::string::npos) << text;
    // The class's tag follows its members in its own scope.
    EXPECT_EQ(entryOf(find(root, "A")).kind, SE_TAG);
}

// The fixtures: every member function of the C++ unit knows Shape; the
// global tags are the named classes and the definition of Shape::count,
// and the module's class tags come from them.
TEST(DwarfSymbolTree, CompiledFixturesMemberFunctionsAndGlobalTags) {
    const CUL_File_Name name(EncodedString(dwarf_test::fixture("dwarf_tree_cxx32").c_str(), EncodedString::kUTF8));
    IRDR_Module_Reader* modules = IRDR_Module_Reader::instance();
    RDR_Module_Reference module;
    {
        CUL_Section_Hold lock(modules->listLock());
        module = RDR_Module_Reference(modules->module(name, -1));
    }
    ASSERT_FALSE(module.isNull());
    const RDR_Executable_Module_Reader* reader = module->executable_module_reader();
    ASSERT_NE(reader, nullptr);
    const RDR_Compiled_Unit* unit = reader->compiled_units()[0];
    const DWARF_OMR* omr = dynamic_cast<const DWARF_OMR*>(unit->object_module_reader());
    ASSERT_NE(omr, nullptr);

    // Tags before the tree is built, and the tree then built by them not.
    List<DWARF_OMRsymtree::GlobalType*> tags;
    const unsigned count = DWARF_OMRsymtree(const_cast<DWARF_OMR&>(*omr)).addGlobalTags(tags);
    std::string names;
    for (DWARF_OMRsymtree::GlobalType* t : tags) {
        names += std::string(" ") + reinterpret_cast<const char*>(static_cast<const unsigned char*>(t->name));
        delete t;
    }
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(names, " Shape _ZN5Shape5countE Pair");
    std::string classTags;
    for (const RDR_Symbol* s = reader->globalDataSymbols(); s != nullptr; s = s->next_sibling())
        classTags += " " + nameOf(s);
    EXPECT_NE(classTags.find(" Shape"), std::string::npos) << classTags;
    EXPECT_NE(classTags.find(" Pair"), std::string::npos) << classTags;

    const RDR_Symbol* root = omr->first_symbol_entry();
    const RDR_Symbol* shape = nullptr;
    for (const RDR_Symbol* s = root; s != nullptr; s = s->next_sibling())
        if (entryOf(s).kind == SE_TAG && nameOf(s) == "Shape") shape = s;
    ASSERT_NE(shape, nullptr);
    int members = 0;
    for (const RDR_Symbol* s = root; s != nullptr; s = s->next_sibling()) {
        if (entryOf(s).kind != SE_MEMBER_FUNCTION) continue;
        ++members;
        EXPECT_EQ(entryOf(s).body.memberFunction.classType.code, entryOf(shape).body.tag.type.code) << nameOf(s);
    }
    EXPECT_EQ(members, 4);
}

// Every enumerator that readelf lists outside a namespace is a constant of
// the tree, in the scope that holds its enumeration (a class's in the
// class's own scope), with the enumerator's value; enumerations without a
// name or a type (strict DWARF 2) give theirs too.
std::string enumConstants(const RDR_Symbol* s, const std::string& scope) {
    std::string out;
    for (; s != nullptr; s = s->next_sibling()) {
        const SYMBOL_ENTRY& e = entryOf(s);
        if (e.kind == SE_ENUM_CONST) {
            const _TN_INDEXLIST* cell = e.body.enumConst.enumerator;
            const long long value = cell == nullptr ? 0
                : static_cast<long long>((static_cast<unsigned long long>(cell->valueHigh) << 32) | cell->value.low);
            EXPECT_NE(cell, nullptr) << nameOf(s);
            EXPECT_STREQ(e.name, cell != nullptr ? cell->name : "") << nameOf(s);
            const RDR_Debug_Type* type = e.body.enumConst.type.table != nullptr
                ? e.body.enumConst.type.table->get_type(e.body.enumConst.type.code) : nullptr;
            EXPECT_TRUE(type != nullptr && type->type_entry() != nullptr && type->type_entry()->NodeType == TE_ENUM)
                << nameOf(s);
            out += scope + ":" + nameOf(s) + "=" + std::to_string(value) + "\n";
        }
        const RDR_Symbol* child = s->first_child();
        if (child != nullptr) out += enumConstants(child, e.kind == SE_BLOCK ? scope + "{}" : nameOf(s));
    }
    return out;
}

std::string sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

TEST(DwarfSymbolTree, EnumeratorsAreConstantsOfTheirScopeAsReadelfListsThem) {
    for (const char* fixture : {"dwarf_enums32", "dwarf_enums64_strict", "dwarf_c32"}) {
        SCOPED_TRACE(fixture);
        const std::string path = dwarf_test::fixture(fixture);
        const CUL_File_Name name(EncodedString(path.c_str(), EncodedString::kUTF8));
        IRDR_Module_Reader* modules = IRDR_Module_Reader::instance();
        RDR_Module_Reference module;
        {
            CUL_Section_Hold lock(modules->listLock());
            module = RDR_Module_Reference(modules->module(name, -1));
        }
        ASSERT_FALSE(module.isNull());
        // readelf's enumerators by unit offset, with the scope that holds
        // them: the top level, a function's name, "{}" per block.
        std::map<unsigned long long, std::string> listed;
        for (const dwarf_test::ListedUnit& unit : dwarf_test::listedUnits(path)) {
            std::vector<const dwarf_test::ListedEntry*> open;
            std::string& text = listed[unit.offset];
            for (const dwarf_test::ListedEntry& e : unit.entries) {
                open.resize(static_cast<size_t>(e.depth));
                if (e.tag == "DW_TAG_enumerator") {
                    std::string scope = "-";
                    bool inNamespace = false;
                    for (const dwarf_test::ListedEntry* a : open) {
                        if (a == nullptr) continue;
                        if (a->tag == "DW_TAG_namespace") inNamespace = true;
                        const auto named = a->attributes.find("DW_AT_name");
                        if (a->tag == "DW_TAG_subprogram" && named != a->attributes.end()) {
                            scope = named->second;
                            if (scope.rfind("(indirect", 0) == 0) scope = scope.substr(scope.find("): ") + 3);
                            scope += "{}";
                        }
                        if (a->tag == "DW_TAG_lexical_block") scope += "{}";
                    }
                    const std::string* value = &e.attributes.at("DW_AT_const_value");
                    std::string n = e.attributes.at("DW_AT_name");
                    if (n.rfind("(indirect", 0) == 0) n = n.substr(n.find("): ") + 3);
                    if (!inNamespace)
                        text += scope + ":" + n + "=" + std::to_string(std::strtoll(value->c_str(), nullptr, 0)) + "\n";
                }
                if (e.tag.empty()) continue;
                open.push_back(&e);
            }
        }
        std::string all;
        for (const RDR_Compiled_Unit* unit : module->executable_module_reader()->compiled_units()) {
            const DWARF_OMR* omr = dynamic_cast<const DWARF_OMR*>(unit->object_module_reader());
            if (omr == nullptr) continue;
            const std::string found = enumConstants(omr->first_symbol_entry(), "-");
            EXPECT_EQ(sortedLines(found), sortedLines(listed[omr->unitOffset()])) << unit->name().text();
            all += found;
        }
        if (std::string(fixture) == "dwarf_c32") {
            EXPECT_NE(all.find("-:GREEN=5\n"), std::string::npos) << all;
        } else {
            EXPECT_NE(all.find("-:sides=4\n"), std::string::npos) << all;
            EXPECT_NE(all.find("-:below=-4294967296\n"), std::string::npos) << all;
            EXPECT_NE(all.find("-:anonymous_one=-3\n"), std::string::npos) << all;
            EXPECT_NE(all.find("pick{}:first_local=21\n"), std::string::npos) << all;
            // Entries inside a namespace make no symbols.
            if (std::string(fixture) == "dwarf_enums32") EXPECT_EQ(all.find("deep"), std::string::npos) << all;
        }
    }
}

// A variable that one unit declares and another defines: the declaration's
// node answers the definition, also though the defining unit declares it too.
TEST(DwarfSymbolTree, ADeclaredVariableAnswersItsDefinition) {
    const CUL_File_Name name(EncodedString(dwarf_test::fixture("dwarf_tree_c32").c_str(), EncodedString::kUTF8));
    IRDR_Module_Reader* modules = IRDR_Module_Reader::instance();
    RDR_Module_Reference module;
    {
        CUL_Section_Hold lock(modules->listLock());
        module = RDR_Module_Reference(modules->module(name, -1));
    }
    ASSERT_FALSE(module.isNull());
    const List<const RDR_Compiled_Unit*>& units = module->executable_module_reader()->compiled_units();
    ASSERT_GE(units.count(), 2u);
    const RDR_Symbol* declared = find(units[0]->object_module_reader()->first_symbol_entry(), "shared_value");
    ASSERT_NE(declared, nullptr);
    EXPECT_EQ(declared->nodeType(), SE_EXPORT_SYMBOL);
    const SYMBOL_ENTRY& definition = entryOf(declared);
    EXPECT_EQ(definition.kind, SE_PUBLIC);
    EXPECT_STREQ(definition.name, "shared_value");
    EXPECT_NE(definition.body.staticVariable.section, 0u);
}

// Lexical blocks nested 20000 deep, built on a thread with a 256 KiB
// stack: the walk keeps its own stack.
void* buildDeep(void* arg) {
    auto* out = static_cast<std::pair<const DWARF_OMR*, int>*>(arg);
    const RDR_Symbol* s = out->first->first_symbol_entry();
    int depth = 0;
    while (s != nullptr && s->first_child() != nullptr) {
        s = s->first_child();
        ++depth;
    }
    out->second = s != nullptr && entryOf(s).kind == SE_AUTO && entryOf(s).body.autoVariable.frameOffsetLow == -8
                      ? depth : -1;
    return nullptr;
}

TEST(DwarfSymbolTree, NestingFarPastTheTracedDepthOnASmallStack) {
    const CUL_File_Name name(EncodedString(dwarf_test::fixture("dwarf_tree_deep20000").c_str(), EncodedString::kUTF8));
    IRDR_Module_Reader* modules = IRDR_Module_Reader::instance();
    RDR_Module_Reference module;
    {
        CUL_Section_Hold lock(modules->listLock());
        module = RDR_Module_Reference(modules->module(name, -1));
    }
    ASSERT_FALSE(module.isNull());
    const RDR_Compiled_Unit* unit = module->executable_module_reader()->compiled_units()[0];
    const DWARF_OMR* omr = dynamic_cast<const DWARF_OMR*>(unit->object_module_reader());
    ASSERT_NE(omr, nullptr);
    // The processor is bound here: the plug-in's loading is not what is measured.
    HSL_Processor::instance(4);
    testing_support::TraceMark mark(trace());
    std::pair<const DWARF_OMR*, int> result(omr, 0);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, buildDeep, &result), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(result.second, 20000);
    const std::string text = mark.since();
    EXPECT_EQ(background_events::countOf(text, "DWARF child node depth = "), 1);
}

// The background thread reads a module ahead (its units' trees) while a
// host thread dumps the same module's trees and rows.
TEST(DwarfSymbolTree, AHostThreadDumpsAModuleWhileTheBackgroundReadsIt) {
    const CUL_File_Name name(EncodedString(dwarf_test::fixture("dwarf_tree_c32").c_str(), EncodedString::kUTF8));
    IRDR_Module_Reader* modules = IRDR_Module_Reader::instance();
    RDR_Module_Reference module;
    {
        CUL_Section_Hold lock(modules->listLock());
        module = RDR_Module_Reference(modules->module(name, -1));
    }
    ASSERT_FALSE(module.isNull());
    HSL_Processor::instance(4);
    IRDR_Event_Dispatcher* d = IRDR_Event_Dispatcher::instance();
    IRDR_Build_Module_Info_Event(module.get()).handle_it();
    unsigned seen = 0;
    const RDR_Executable_Module_Reader* reader = module->executable_module_reader();
    for (const RDR_Compiled_Unit* unit : reader->compiled_units()) {
        const RDR_Object_Module_Reader* omr = unit->object_module_reader();
        if (omr == nullptr) continue;
        for (const RDR_Symbol* s = omr->first_symbol_entry(); s != nullptr; s = s->get_next_symbol())
            if (entryOf(s).name != nullptr) ++seen;
        List<const RDR_Source_Line*> rows;
        for (const RDR_File_Inclusion* inclusion : omr->file_inclusions()) omr->line_number_info(rows, *inclusion);
        seen += rows.count();
    }
    background_events::drain(d, 30);
    EXPECT_GT(seen, 40u);
}

}  // namespace
