// Binding a version-1 evaluator plug-in (the fake one beside this program,
// with no version-2 module) and where the version-1 adapter differs.
#include <gtest/gtest.h>

#include <memory>

#include "engine/language/lcci_expression_services.h"
#include "engine/language/tests/evaluator_test_support.h"

using namespace evaluator_test;
using testing_support::str;

namespace {

const char kModule[] = "vxrdxcx1.so";

TEST(Version1Binding, BindsCAndCxxAfterTheMissingVersion2Module) {
    DemanglerListMark demanglers;
    testing_support::TraceMark mark(trace());
    LCC_Expression_Interface expressions;
    EXPECT_EQ((std::vector<int>{128, 1, 2}), items(expressions.supported_languages()));
    EXPECT_EQ(1, expressions.default_language());
    LCC_Expression_Evaluator* c = expressions.expression_evaluator(1);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(1, adapter(c)->version());
    EXPECT_EQ(2u, demanglers.added());
    const std::string text = mark.since();
    EXPECT_NE(std::string::npos, text.find("vxrdecx1 not loaded")) << text;
    EXPECT_NE(std::string::npos, text.find("vxrdxcx1 successfully loaded")) << text;
    // The initialisation function got the version-1 service table.
    EXPECT_EQ(static_cast<void*>(LCCI_Expression_Services::instance()->version1_table()), servicesSeen(kModule));
}

TEST(Version1Adapter, DiffersFromVersion2) {
    DemanglerListMark demanglers;
    LCC_Expression_Interface expressions;
    LCC_Expression_Evaluator* e = expressions.expression_evaluator(2);
    ASSERT_NE(nullptr, e);
    LCC_Eval_Internal_Representation* rep = nullptr;
    ASSERT_EQ(0, e->make_internal_representation(EncodedString("x", EncodedString::kUTF8), nullptr, rep));
    EXPECT_EQ(2, probe(kModule, 0));
    EXPECT_EQ(0, LCCI_Expression_Services::instance()->text_encoding());
    // Entries shifted by two: validate, evaluate, the nodes.
    LCC_Eval_Validate_Result_Info* info = nullptr;
    EXPECT_EQ(2, e->validate(rep, nullptr, info));
    EncodedString text;
    LCC_Eval_Evaluate_Result_Info* result = nullptr;
    EXPECT_EQ(32, e->evaluate(rep, nullptr, text, result));
    EXPECT_EQ("value of x", str(text));
    LCC_Eval_Node_Info* root = e->make_root_node(info);
    EncodedString name;
    EXPECT_NE(nullptr, e->get_struct_element(info, root, 4, name));
    EXPECT_EQ("member4", str(name));
    EXPECT_NE(nullptr, e->get_baseclass(info, root, 1, name, nullptr));
    EXPECT_EQ("base1", str(name));
    EncodedString full1;
    EXPECT_EQ("*p", str(e->make_dereference_item_full_name(full1, info, root, EncodedString("p", EncodedString::kUTF8))));
    // No extended error text, no member function address, no 64-bit item address.
    EXPECT_EQ(nullptr, e->extended_error_info(rep));
    EXPECT_EQ(74, e->member_function_address("f", root, nullptr));
    std::uint64_t wide = 9;
    TYPE_INDEX type{};
    EXPECT_EQ(0, e->calc_item_address2(nullptr, result, root, &wide, type));
    EXPECT_EQ(9u, wide);
    void* address = nullptr;
    EXPECT_EQ(56, e->calc_item_address(nullptr, result, root, address, type));
    EXPECT_EQ(reinterpret_cast<void*>(0x1234), address);
    // A 32-bit result address with a zero high word.
    Unsigned_Bits at(0xffffffff00000000ull);
    EXPECT_EQ(61, e->result_address(rep, nullptr, at));
    EXPECT_EQ(0x2000ull, at.value());
    // A failed format empties the output.
    EncodedString value("previous", EncodedString::kUTF8);
    EXPECT_EQ(40, e->format_node_value(result, root, 7, value));
    EXPECT_EQ("", str(value));
    // The demangler is entry 34 of this table.
    ByteString full, base;
    EXPECT_EQ(66, e->demangler()->demangle(0, "_Z1hv", full, base));
    EXPECT_EQ("full _Z1hv", plainText(full));
    // Node types: no actions, no data type; none at all is the error type.
    std::unique_ptr<LCC_Type> t(e->query_type(info, root));
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(4u, t->representation_count());
    EXPECT_EQ(0u, t->actions().count());
    EXPECT_EQ(0, t->data_type());
    EXPECT_EQ(19, t->default_representation());
    std::unique_ptr<LCC_Classification> array(e->query_classification(info, root, *t, 1));
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(7u, static_cast<LCC_Array_Classification*>(array.get())->element_count());
    LCC_Eval_Internal_Representation* zero = nullptr;
    ASSERT_EQ(0, e->make_internal_representation(EncodedString("zero", EncodedString::kUTF8), nullptr, zero));
    testing_support::TraceMark mark(trace());
    std::unique_ptr<LCC_Type> none(e->query_type(nullptr, reinterpret_cast<LCC_Eval_Node_Info*>(zero)));
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(1u, none->representation_count());
    EXPECT_NE(std::string::npos, mark.since().find("No Representations!")) << mark.since();
    e->free_internal_representation(zero);
    e->free_internal_representation(rep);
}

}  // namespace
