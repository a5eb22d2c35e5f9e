// The qualified-name builders over a hand-made C++ unit: function names
// with their parameter lists, member-function qualifiers, type spellings
// (qualifiers, typedefs, pointers to void, unknown tags, chains that come
// back to an entry), qualifiers of children and the C and default forms.
#include "symbols/dwarf/dwarf_name_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "symbols/dwarf/tests/tree_image.h"
#include "symbols/irdr_symbol.h"
#include "testing/test_trace.h"

using namespace tree_test;

namespace {

testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("dwarf-names-trace", "RDR");
    return file;
}

std::string text(const ByteString& b) {
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}

ByteString bytes(const std::string& s) { return ByteString(s.data(), static_cast<unsigned>(s.size())); }

// The unit: base, qualified, pointer, reference, array and typedef types,
// a class, and subprograms with the parameter lists of the cases.
struct NamesUnit {
    TreeUnit u;
    std::string image;

    NamesUnit() {
        const unsigned cu = u.declare({0x11, true, {{kName, kString}, {kLanguage, kData1}}});
        const unsigned base = u.declare({0x24, false, {{kName, kString}}});
        const unsigned anonBase = u.declare({0x24, false, {{kByteSize, kData1}}});
        auto typed = [&](unsigned tag) { return u.declare({tag, false, {{kType, kRef4}}}); };
        auto untyped = [&](unsigned tag) { return u.declare({tag, false, {{kByteSize, kData1}}}); };
        const unsigned cnst = typed(0x26), vol = typed(0x35), ptr = typed(0x0f), ref = typed(0x10), arr = typed(0x01),
                       anonTypedef = typed(0x16);
        const unsigned ptrVoid = untyped(0x0f), cnstVoid = untyped(0x26), subroutine = untyped(0x15),
                       anonStruct = untyped(0x13);
        const unsigned namedTypedef = u.declare({0x16, false, {{kName, kString}, {kType, kRef4}}});
        const unsigned cls = u.declare({0x02, false, {{kName, kString}}});
        const unsigned fn = u.declare({0x2e, true, {{kName, kString}}});
        const unsigned fnAnon = u.declare({0x2e, true, {}});
        const unsigned param = u.declare({0x05, false, {{kName, kString}, {kType, kRef4}}});
        const unsigned self = u.declare({0x05, false, {{kType, kRef4}, {kArtificial, kFlag}}});
        const unsigned unspecified = u.declare({0x18, false, {}});
        const unsigned var = u.declare({0x34, false, {{kName, kString}, {kType, kRef4}}});

        u.entry(cu).str("names.cpp").u8(4);
        u.entry(base, "int").str("int");
        u.entry(base, "char").str("char");
        u.entry(base, "ulong").str("long unsigned int");
        u.entry(anonBase, "nobase").u8(4);
        u.entry(cnst, "cchar").ref("char");
        u.entry(ptr, "p_cchar").ref("cchar");
        u.entry(ptr, "p_char").ref("char");
        u.entry(cnst, "c_p_char").ref("p_char");
        u.entry(ptr, "pp_char").ref("p_char");
        u.entry(cnst, "c_int").ref("int");
        u.entry(vol, "v_c_int").ref("c_int");
        u.entry(namedTypedef, "size_t").str("size_t").ref("ulong");
        u.entry(anonTypedef, "anon_int").ref("int");
        u.entry(subroutine, "sub").u8(0);
        u.entry(ptr, "p_sub").ref("sub");
        u.entry(ptrVoid, "p_void").u8(4);
        u.entry(cnstVoid, "c_void").u8(0);
        u.entry(ptr, "p_c_void").ref("c_void");
        u.entry(anonStruct, "anon").u8(4);
        u.entry(cls, "A").str("A");
        u.entry(cnst, "c_A").ref("A");
        u.entry(vol, "v_A").ref("A");
        u.entry(vol, "v_c_A").ref("c_A");
        u.entry(ptr, "p_c_A").ref("c_A");
        u.entry(ptr, "p_v_A").ref("v_A");
        u.entry(ptr, "p_v_c_A").ref("v_c_A");
        u.entry(ptr, "p_A").ref("A");
        u.entry(ptr, "pp_A").ref("p_A");
        u.entry(ref, "r_int").ref("int");
        u.entry(arr, "a_int").ref("int");
        u.entry(ptr, "p_nobase").ref("nobase");
        // Chains that come back: two unnamed typedefs naming each other, a
        // pointer to itself.
        u.entry(anonTypedef, "loop1").ref("loop2");
        u.entry(anonTypedef, "loop2").ref("loop1");
        u.entry(ptr, "p_self").ref("p_self");

        u.entry(fn, "f").str("f");
        u.entry(param).str("a").ref("int");
        u.entry(param).str("b").ref("p_char");
        u.end();
        u.entry(fn, "g").str("g");
        u.entry(self).ref("p_c_A").u8(1);
        u.entry(self).ref("p_v_A").u8(1);
        u.end();
        u.entry(fn, "gv").str("gv");
        u.entry(self).ref("p_v_A").u8(1);
        u.end();
        u.entry(fn, "gcv").str("gcv");
        u.entry(self).ref("p_v_c_A").u8(1);
        u.end();
        u.entry(fn, "gpp").str("gpp");
        u.entry(self).ref("pp_A").u8(1);
        u.end();
        u.entry(fn, "printf").str("printf");
        u.entry(param).str("format").ref("p_cchar");
        u.entry(unspecified);
        u.end();
        u.entry(fn, "main").str("main");
        u.entry(param).str("argc").ref("int");
        u.entry(param).str("argv").ref("pp_char");
        u.end();
        u.entry(fnAnon, "nameless");
        u.end();
        u.entry(fn, "h").str("h");
        u.entry(param).str("s").ref("anon");
        u.end();
        u.entry(fn, "k").str("k");
        u.entry(var).str("local").ref("int");
        u.entry(param).str("late").ref("int");
        u.end();
        u.entry(fn, "e").str("e");
        u.entry(param).str("gone").ref("nobase");
        u.entry(param).str("kept").ref("int");
        u.end();
        u.end();
        image = dwarf_test::blankImage(u.abbrevBytes(), u.infoBytes());
    }
};

class NameBuilder : public ::testing::Test {
protected:
    void SetUp() override {
        dwarf = std::make_unique<dwarf_test::DwarfImage>(names.image, "/tmp/dwarf_names_unit");
        omr = dwarf->unit(0);
        ASSERT_NE(omr, nullptr);
        lock = std::make_unique<CUL_Section_Hold>(omr->getModuleMutex());
    }
    // The entry with that label, gathered and merged.
    DWARF_Entry& at(const std::string& label) {
        entry = std::make_unique<DWARF_Entry>(*omr);
        EXPECT_EQ(1, entry->gatherAt(omr->entryAt(names.u.at(label)))) << label;
        entry->merge();
        return *entry;
    }
    // The spelling of a parameter of that type.
    std::string spell(const std::string& type) {
        DWARF_Entry& e = at(type);
        // A parameter stands in: the entry itself is the type, so a typed
        // stand-in is made from its offset.
        e.hasType = 1;
        e.type = names.u.at(type);
        return text(cpp.getCppTypeName(e));
    }
    std::string function(const DWARF_OMRnameBuilder& builder, const std::string& qualifier, const std::string& label) {
        return text(builder.buildFunctionName(bytes(qualifier), at(label)));
    }

    NamesUnit names;
    std::unique_ptr<dwarf_test::DwarfImage> dwarf;
    DWARF_OMR* omr = nullptr;
    std::unique_ptr<CUL_Section_Hold> lock;
    std::unique_ptr<DWARF_Entry> entry;
    DWARF_OMRcppNameBuilder cpp;
    DWARF_OMRcNameBuilder c;
    DWARF_OMRdfltNameBuilder other;
};

TEST_F(NameBuilder, CppFunctionNamesWithTheirParameterLists) {
    const struct {
        const char* qualifier;
        const char* label;
        const char* name;
    } cases[] = {
        {"", "f", "f(int,char*)"},
        {"N::A", "g", "N::A::g(void) const"},
        {"", "gv", "gv(void) volatile"},
        {"", "gcv", "gcv(void) const"},
        {"", "gpp", "gpp(void)"},
        {"", "printf", "printf(const char*,...)"},
        {"", "main", "main()"},
        {"N", "nameless", "N::??()"},
        {"", "h", "h(struct)"},
        {"", "k", "k(void)"},
        {"", "e", "e(int)"},
    };
    for (const auto& t : cases) EXPECT_EQ(function(cpp, t.qualifier, t.label), t.name) << t.label;
    // The C and default forms ignore the qualifier and the parameters.
    EXPECT_EQ(function(c, "N", "f"), "f()");
    EXPECT_EQ(function(c, "", "nameless"), "??()");
    EXPECT_EQ(function(other, "N", "f"), "f");
    EXPECT_EQ(function(other, "", "nameless"), "??");
    EXPECT_EQ(text(c.addFunctionParms(bytes("f"), at("f"))), "f()");
    EXPECT_EQ(text(other.addFunctionParms(bytes("f"), at("f"))), "f");
}

TEST_F(NameBuilder, CppTypeSpellings) {
    const struct {
        const char* type;
        const char* spelling;
    } cases[] = {
        {"int", "int"},
        {"p_cchar", "const char*"},
        {"c_p_char", "const char*"},
        {"pp_char", "char**"},
        {"v_c_int", "const volatile int"},
        {"size_t", "size_t"},
        {"anon_int", "int"},
        {"p_void", "void*"},
        {"p_c_void", "const void*"},
        {"c_void", "const void"},
        {"anon", "struct"},
        {"A", "A"},
        {"p_c_A", "const A*"},
        {"r_int", "int&"},
        {"a_int", "int[]"},
        {"nobase", ""},
        {"p_nobase", "*"},
    };
    for (const auto& t : cases) EXPECT_EQ(spell(t.type), t.spelling) << t.type;
    // Without a type the parameter is left out.
    DWARF_Entry& untyped = at("int");
    untyped.hasType = 0;
    EXPECT_EQ(text(cpp.getCppTypeName(untyped)), "");

    testing_support::TraceMark mark(trace());
    EXPECT_EQ(spell("p_sub"), "??*");
    EXPECT_NE(mark.since().find("Unexpected tag 21 encountered when getting function parms"), std::string::npos)
        << mark.since();
    // Chains that return to an entry end there, traced.
    testing_support::TraceMark loops(trace());
    EXPECT_EQ(spell("loop1"), "??");
    EXPECT_EQ(spell("p_self"), "??*");
    EXPECT_NE(loops.since().find("Type chain returns to the entry at offset"), std::string::npos) << loops.since();
}

TEST_F(NameBuilder, QualifiedNamesAndQualifiers) {
    EXPECT_EQ(text(cpp.buildQualifiedName(ByteString(), "x")), "x");
    EXPECT_EQ(text(c.buildQualifiedName(ByteString(), "x")), "x");
    EXPECT_EQ(text(other.buildQualifiedName(ByteString(), "x")), "x");
    EXPECT_EQ(text(cpp.buildQualifiedName(bytes("A"), "")), "A");
    EXPECT_EQ(text(c.buildQualifiedName(bytes("A"), "")), "");
    EXPECT_EQ(text(other.buildQualifiedName(bytes("A"), "")), "");
    EXPECT_EQ(text(cpp.buildQualifiedName(bytes("N::A"), "count")), "N::A::count");
    EXPECT_EQ(text(c.buildQualifiedName(bytes("N::A"), "count")), "count");

    // Children of a function are qualified by its full name, of a tag by
    // the tag's name inside the qualifier.
    IRDR_Symbol_Procedure* f = new (*omr) IRDR_Symbol_Procedure(*omr, 0);
    f->entry().body.procedure.demangledName = "f(int,char*)";
    EXPECT_EQ(text(cpp.buildQualifier(*f, bytes("N"))), "f(int,char*)");
    EXPECT_EQ(text(c.buildQualifier(*f, bytes("N"))), "N");
    IRDR_Symbol_MemberFunction* m = new (*omr) IRDR_Symbol_MemberFunction(*omr, 0);
    EXPECT_EQ(text(cpp.buildQualifier(*m, bytes("N"))), "");
    IRDR_Symbol_Block* block = new (*omr) IRDR_Symbol_Block(0u);
    block->setName(*omr, "A");
    EXPECT_EQ(text(cpp.buildQualifier(*block, bytes("N"))), "N::A");
    EXPECT_EQ(text(other.buildQualifier(*block, bytes("N"))), "N");

    EXPECT_EQ(&DWARF_OMRnameBuilder::forLanguage(RDR_C), &DWARF_OMRnameBuilder::forLanguage(RDR_C));
    EXPECT_EQ(text(DWARF_OMRnameBuilder::forLanguage(RDR_CPlusPlus).buildQualifiedName(bytes("A"), "b")), "A::b");
    EXPECT_EQ(text(DWARF_OMRnameBuilder::forLanguage(RDR_NoLanguage).buildFunctionName(ByteString(), at("f"))), "f");
    EXPECT_EQ(text(DWARF_OMRnameBuilder::forLanguage(RDR_C).buildFunctionName(ByteString(), at("f"))), "f()");
}

}  // namespace
