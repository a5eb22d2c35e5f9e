// Code emission: the instructions each kind of expression compiles to, as
// the recording run-time calls receive them (pointer operands left out),
// over a scripted debuggee; every jump has one label defined after it.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "evaluator/compiler/ee_exception.h"
#include "evaluator/compiler/ee_expression_evaluator.h"
#include "evaluator/compiler/ee_parser.h"
#include "evaluator/compiler/ee_vxrui_services.h"
#include "evaluator/compiler/instruction_stream.h"
#include "evaluator/compiler/tests/debuggee_world_for_tests.h"
#include "evaluator/compiler/tests/runtime_calls_for_tests.h"

namespace {

using world::World;

// A recorded line without its host-address operands.
std::string plain(const std::string& line) {
    // Splits the line at white space and joins the kept words with one blank each, so the spacing
    // of the recorded line does not matter to the comparison.
    std::istringstream in(line);
    std::string word;
    std::string out;
    while (in >> word) {
        // A word counts as an address when it has six or more characters, all of them hexadecimal
        // digits: "7ffe1234" is dropped, "4" is kept. A decimal operand of six digits would be
        // dropped too, so the expected numbers must stay shorter.
        bool address = word.size() >= 6;
        for (char c : word) address = address && std::isxdigit(static_cast<unsigned char>(c));
        // The first word is the instruction's name and is kept whatever it looks like.
        if (address && !out.empty()) continue;
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// Declares the variables the tested expressions use at file scope, and a class S whose only member
// is m. The int size of 4 is where the 4 in genIndex and in the pointer arithmetic comes from.
class EmissionTest : public ::testing::Test {
protected:
    EmissionTest() {
        const ScopeItem* file = w.fileScope();
        const TypeItem* intType = w.predefined(t_signedInt);
        for (const char* v : {"i", "j"}) w.variable(file, v, intType);
        w.variable(file, "d", w.predefined(t_double));
        w.variable(file, "p", w.type(t_pointer, "int *", 4, intType));
        w.variable(file, "q", w.type(t_pointer, "int *", 4, intType));
        w.variable(file, "a", w.type(t_array, "int [3]", 12, intType));
        w.variable(file, "r", w.type(t_reference, "int &", 4, intType));
        const TypeItem* s = w.classType("S", file);
        w.variable(World::of(s).scope, "m", intType);
        w.variable(file, "s", s);
        w.variable(file, "sp", w.type(t_pointer, "S *", 4, s));
    }

    // Takes one text through parsing, analysis and emission, then executes the stream so that the
    // recording calls write down what they receive. Services and stream are new for each text, and
    // the expected lists number their labels from 1.
    std::vector<std::string> emitted(const std::string& text) {
        // The parser gets a pointer into this stored copy, which outlives the tree built from it.
        texts.push_back(text);
        services.reset(new EE_VxruiServices(w.fileScope(), w.fileScope()));
        EE_Parser parser(*services);
        EE_Expression* tree = parser.parseTheExpression(texts.back().c_str(), 0);
        EE_ExpressionEvaluator evaluator(*services);
        EE_Expression& analysed = evaluator.analyze(*tree);
        EE_InstructionStream stream;
        // The stream has to be set before evaluate, which emits into it through the services.
        services->setInstructionStream(&stream);
        evaluator.evaluate(analysed);
        // Ends the code before it is executed; the expected lists have no line for it.
        stream.genEnd();
        // The stream is local while the services live on in the fixture, so the pointer is taken
        // back before it would dangle.
        services->setInstructionStream(nullptr);
        // Cleared right before execution so that only the lines of this run are returned.
        recorded_calls::clear();
        stream.execute();
        std::vector<std::string> out;
        for (const std::string& l : recorded_calls::lines()) out.push_back(plain(l));
        return out;
    }

    World w;
    std::vector<std::string> texts{};
    std::unique_ptr<EE_VxruiServices> services;
};

TEST_F(EmissionTest, SequencesPerKind) {
    struct Case {
        const char* text;
        std::vector<std::string> code;
    };
    // In "i || j" a nonzero i falls through genFalseJump, loads 1 and jumps to label 2. A zero i
    // goes to label 1, where j is compared with 0. "i && j" mirrors this with genTrueJump and the
    // constant 0. In "p - q" the byte difference is divided by the element size 4, and "p + 1"
    // multiplies by it.
    const Case cases[] = {
        {"i", {"genLoad"}},
        {"i + j", {"genLoad", "genLoad", "genAdd"}},
        {"-i", {"genLoad", "genNegate"}},
        {"a[i]", {"genLoad", "genLoad", "genIndex 4", "genLoadIndirect 0"}},
        {"p[i]", {"genLoad", "genLoad", "genIndex 4", "genLoadIndirect 0"}},
        {"*p", {"genLoad", "genLoadIndirect 0"}},
        {"&i", {"genLoadAddress"}},
        {"p - q", {"genLoad", "genConvert", "genLoad", "genConvert", "genPointerSubtract", "genLoadIntegralConstant 4 0 4", "genDivide"}},
        {"i || j", {"genLoad", "genLoadIntegralConstant 0 0 8", "genNE", "genFalseJump 1", "genLoadIntegralConstant 1 0 8",
                    "genJump 2", "genLabel 1", "genLoad", "genLoadIntegralConstant 0 0 8", "genNE", "genLabel 2"}},
        {"i && j", {"genLoad", "genLoadIntegralConstant 0 0 8", "genNE", "genTrueJump 1", "genLoadIntegralConstant 0 0 8",
                    "genJump 2", "genLabel 1", "genLoad", "genLoadIntegralConstant 0 0 8", "genNE", "genLabel 2"}},
        {"i ? j : 1", {"genLoad", "genLoadIntegralConstant 0 0 8", "genNE", "genFalseJump 1", "genLoad", "genConvert",
                       "genJump 2", "genLabel 1", "genLoadIntegralValue 1", "genLabel 2"}},
        // The zero takes the floating type before the comparison.
        {"(bool)d", {"genLoad", "genLoadIntegralConstant 0 0 8", "genConvert", "genNE"}},
        // No store: the value plus one.
        {"++i", {"genLoad", "genLoadIntegralConstant 1 0 8", "genConvert", "genAdd"}},
        {"i++", {"genLoad"}},
        {"r", {"genLoad"}},
        {"r + 1", {"genLoad", "genLoadIndirect 0", "genConvert", "genLoadIntegralValue 1", "genAdd"}},
        {"s.m", {"genLoadAddress", "genLoadMemberSym"}},
        {"sp->m", {"genLoad", "genLoadMemberSym"}},
        {"sizeof i", {"genLoadIntegralConstant 4 0 4"}},
        {"sizeof(int)", {"genLoadIntegralConstant 4 0 4"}},
        {"i, j", {"genLoad", "genPop", "genLoad"}},
        {"i = 1", {"genLoadAddress", "genDupValue", "genLoadIntegralValue 1", "genConvert", "genStore", "genLoadIndirect 0"}},
        {"i += 1", {"genLoadAddress", "genDupValue", "genDupValue", "genLoadIndirect 0", "genConvert",
                    "genLoadIntegralValue 1", "genAdd", "genConvert", "genStore", "genLoadIndirect 0"}},
        {"p + 1", {"genLoad", "genLoadIntegralValue 1", "genLoadIntegralConstant 4 0 4", "genMult", "genPointerAdd"}},
        {"\"ab\" \"cd\"", {"genString 2 [ab]", "genString 2 [cd]", "genConcatenate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string> got = emitted(c.text);
        EXPECT_EQ(c.code, got);
        // Forward jumps only, each to one label defined later.
        std::map<std::string, int> pending;
        // Counts the definitions of each label met so far; a label not met yet reads as 0.
        std::map<std::string, int> defined;
        for (const std::string& l : got) {
            const std::size_t blank = l.find(' ');
            const std::string op = l.substr(0, blank);
            const std::string arg = blank == std::string::npos ? "" : l.substr(blank + 1);
            if (op == "genJump" || op == "genTrueJump" || op == "genFalseJump") {
                // A count above 0 here would mean the label came before the jump, which makes it a
                // backward jump.
                EXPECT_EQ(0, defined[arg]) << l;
                ++pending[arg];
            } else if (op == "genLabel") {
                // Compares the count before the increment, so a second definition of the same
                // label fails.
                EXPECT_EQ(0, defined[arg]++) << l;
            }
        }
        // Catches a jump whose label never follows; several jumps may share a label, but it must
        // be defined once.
        for (const auto& p : pending) EXPECT_EQ(1, defined[p.first]) << p.first;
    }
}

TEST_F(EmissionTest, RefusalsOfEmission) {
    // A compound assignment other than += and -= to a pointer.
    EXPECT_THROW(emitted("p *= 2"), EE_Exception);
}

}  // namespace
