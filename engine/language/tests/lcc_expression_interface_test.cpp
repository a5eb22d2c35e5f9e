// The expression interface as the initialization reply uses it: the
// supported languages with no evaluator installed, and the catalogue names
// and numbers of languages, representations, data types and node actions.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/language/lcc_expression_interface.h"
#include "foundation/file_name.h"
#include "foundation/product.h"
#include "testing/test_support.h"
#include "testing/test_trace.h"

using testing_support::str;

namespace {

// Copies the list into a vector, which gtest can compare and print as a whole.
std::vector<int> items(const List<int>& list) { return std::vector<int>(list.begin(), list.end()); }

// Registers are supported without a plug-in, so 128 is in the list although asking for its
// evaluator gives null. Being supported and having an evaluator are separate facts.
TEST(SupportedLanguages, RegistersAloneWithoutAnEvaluator) {
    LCC_Expression_Interface expressions;
    EXPECT_EQ(std::vector<int>{128}, items(expressions.supported_languages()));
    // Probed once: asking again gives the same list.
    EXPECT_EQ(std::vector<int>{128}, items(expressions.supported_languages()));
    // 0 means no default language. Registers do not become the default by themselves, although
    // they can be chosen below.
    EXPECT_EQ(0, expressions.default_language());
    for (int language : {1, 2, 3, 4, 5, 6, 7, 10, 11}) {
        EXPECT_EQ(nullptr, expressions.expression_evaluator(language)) << language;
    }
    EXPECT_EQ(nullptr, expressions.expression_evaluator(0));
    EXPECT_EQ(nullptr, expressions.expression_evaluator(128));
    // Only a supported language becomes the default.
    expressions.set_default_language(2);
    EXPECT_EQ(0, expressions.default_language());
    // An unsupported language leaves the default as it was, while 128 is in the list and is
    // accepted.
    expressions.set_default_language(128);
    EXPECT_EQ(128, expressions.default_language());
}

// One trace file for the process, created at the first use. Tests separate their own output with a
// TraceMark, whose since() returns what was written after the mark.
const testing_support::TraceFile& trace() {
    static const testing_support::TraceFile file("lcc_expression_trace", "LCC");
    return file;
}

// The text after the first occurrence of key in each line that holds it.
std::vector<std::string> linesWith(const std::string& text, const std::string& key) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // With the key "loaded for language ", a line ending in "loaded for language C" yields
        // "C". Anything in front of the key is dropped, and lines without the key are skipped.
        const std::string::size_type at = line.find(key);
        if (at != std::string::npos) out.push_back(line.substr(at + key.size()));
    }
    return out;
}

// Takes the name from the product descriptor, as a module's name depends on both language and
// version, so the expected trace does not repeat the naming rule.
std::string moduleName(int language, int version) {
    FileName module;
    productDescriptor->languageModuleName(module, language, version);
    return str(module.text());
}

TEST(SupportedLanguages, ProbesEachLanguageOnceInItsOrderAndTracesWhatWasTried) {
    testing_support::TraceMark mark(trace());
    LCC_Expression_Interface expressions;
    // Requesting the list starts the probing, so the mark has to be set before it.
    EXPECT_EQ(std::vector<int>{128}, items(expressions.supported_languages()));
    const std::string text = mark.since();

    // Probing order 1, 2, 6, 11, 10, 5, 3, 4, 7, each language named.
    const std::vector<std::string> order = {"C", "C++", "COBOL", "Fortran", "Java", "Tolvar", "Unknown", "PL/I", "Venth"};
    // Each language leaves two lines, one for the attempt and one for the failure, and both must
    // follow the probing order. The seventh name, "Unknown", is the catalogue's text for language
    // 3 and not an error.
    EXPECT_EQ(order, linesWith(text, "Attempting to load an expression evaluator for ")) << text;
    EXPECT_EQ(order, linesWith(text, "No expression evaluator module loaded for language ")) << text;
    // Version 2, then version 1, of every probed language's module.
    std::vector<std::string> tried;
    // Nine languages with two versions each make 18 entries, starting with C version 2, C version
    // 1, C++ version 2.
    for (int language : {1, 2, 6, 11, 10, 5, 3, 4, 7}) {
        for (int version : {2, 1}) tried.push_back(moduleName(language, version) + " not loaded");
    }
    EXPECT_EQ(tried, linesWith(text, "LCC_Expression evaluator module ")) << text;
    // The closing message belongs to the whole probe, so it appears once and not once for each
    // language.
    EXPECT_EQ(1u, linesWith(text, "No LCC_Expression Evaluators were loaded").size()) << text;

    // Neither the list nor a language that failed is probed again.
    testing_support::TraceMark again(trace());
    EXPECT_EQ(std::vector<int>{128}, items(expressions.supported_languages()));
    EXPECT_EQ(nullptr, expressions.expression_evaluator(2));
    expressions.set_default_language(2);
    EXPECT_EQ(0, expressions.default_language());
    EXPECT_EQ("", again.since());
}

// Uses the shared instance, which the catalogue tests use too, so nothing here changes its state
// beyond the probing that the list request may start.
TEST(SupportedLanguages, TheProcessWideInterfaceStartsWithoutNodeActions) {
    LCC_Expression_Interface* expressions = LCC_Expression_Interface::instance();
    EXPECT_EQ(expressions, LCC_Expression_Interface::instance());
    EXPECT_EQ(0, expressions->nodeActions());
    EXPECT_EQ(128, expressions->supported_languages()[0]);
}

struct NameCase {
    // Selects the catalogue function to call. A kind that is none of the first three is looked up
    // as an action.
    const char* kind;
    int number;
    const char* text;
};

// Each catalogue is also tried just outside its range: 0 and 20 for representations, 0 and 23 for
// data types, 0 and 3 for actions. Language numbers have gaps, so 9 is checked as well as 0.
// Numbers without an entry read "Unknown", except for actions, which read "Not available."
const NameCase kNames[] = {
    {"language", 1, "C"},
    {"language", 2, "C++"},
    {"language", 3, "Unknown"},
    {"language", 4, "PL/I"},
    {"language", 5, "Tolvar"},
    {"language", 6, "COBOL"},
    {"language", 7, "Venth"},
    {"language", 10, "Java"},
    {"language", 11, "Fortran"},
    {"language", 128, "Registers"},
    {"language", 0, "Unknown"},
    {"language", 9, "Unknown"},
    {"representation", 1, "Hexadecimal"},
    {"representation", 8, "Floating point"},
    {"representation", 19, "Pointer and dereferenced value"},
    {"representation", 0, "Unknown"},
    {"representation", 20, "Unknown"},
    {"data type", 1, "Character"},
    {"data type", 2, "Float"},
    {"data type", 18, "Boolean"},
    {"data type", 19, "wchar_t"},
    {"data type", 20, "Pointer to wchar_t"},
    {"data type", 21, "Array of wchar_t"},
    {"data type", 22, "Pointer to void"},
    {"data type", 0, "Unknown"},
    {"data type", 23, "Unknown"},
    {"action", 1, "Dereference"},
    {"action", 2, "show_self"},
    {"action", 0, "Not available."},
    {"action", 3, "Not available."},
};

class CatalogueNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(CatalogueNames, TextOfTheNumber) {
    const NameCase& c = GetParam();
    LCC_Expression_Interface* expressions = LCC_Expression_Interface::instance();
    EncodedString out;
    // Made a std::string so that the comparisons below look at the characters and not at pointers.
    const std::string kind = c.kind;
    EncodedString* returned = nullptr;
    if (kind == "language") returned = &expressions->language_name(out, c.number);
    else if (kind == "representation") returned = &expressions->representation_name(out, c.number);
    else if (kind == "data type") returned = &expressions->data_type_name(out, c.number);
    else returned = &expressions->action_name(out, c.number);
    // The functions fill the caller's string and return a reference to that same string, not to
    // one of their own.
    EXPECT_EQ(&out, returned);
    EXPECT_EQ(c.text, str(out)) << c.kind << " " << c.number;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueNames, ::testing::ValuesIn(kNames));

TEST(CatalogueNumbers, RepresentationsAndActions) {
    std::vector<int> one_to_19;
    for (int n = 1; n <= 19; ++n) one_to_19.push_back(n);
    // The numbers have to match the range of the names above, where 19 is the last representation
    // with a text and 20 has none.
    EXPECT_EQ(one_to_19, items(LCC_Expression_Interface::representation_numbers()));
    EXPECT_EQ((std::vector<int>{1, 2}), items(LCC_Expression_Interface::action_numbers()));
    // Every representation number has its own name.
    LCC_Expression_Interface* expressions = LCC_Expression_Interface::instance();
    std::vector<std::string> names;
    for (int n : LCC_Expression_Interface::representation_numbers()) {
        EncodedString out;
        names.push_back(str(expressions->representation_name(out, n)));
        // "Unknown" is the text for a number without an entry, so finding it here would mean that
        // a listed number has no name.
        EXPECT_NE("Unknown", names.back()) << n;
    }
    for (size_t i = 1; i < names.size(); ++i) EXPECT_NE(names[i - 1], names[i]);
}

}  // namespace
