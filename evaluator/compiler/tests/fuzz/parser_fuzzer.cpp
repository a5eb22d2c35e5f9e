// Arbitrary text through the parser, analysis and code emission over a
// scripted debuggee with a few variables: an answer or an error, never a
// crash, an over-read or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "evaluator/compiler/ee_exception.h"
#include "evaluator/compiler/ee_expression_evaluator.h"
#include "evaluator/compiler/ee_parser.h"
#include "evaluator/compiler/ee_vxrui_services.h"
#include "evaluator/compiler/instruction_stream.h"
#include "evaluator/compiler/tests/debuggee_world_for_tests.h"

namespace {

// Built by the lambda on the first call and kept for the whole run. Every input works on this one
// world, and nothing deletes it, so its destructor does not run at exit.
world::World& scripted() {
    static world::World* w = [] {
        auto* made = new world::World();
        const ScopeItem* file = made->fileScope();
        const TypeItem* intType = made->predefined(t_signedInt);
        made->variable(file, "i", intType);
        made->variable(file, "d", made->predefined(t_double));
        made->variable(file, "p", made->type(t_pointer, "int *", 4, intType));
        made->variable(file, "a", made->type(t_array, "int [3]", 12, intType));
        const TypeItem* s = made->classType("S", file);
        made->variable(world::World::of(s).scope, "m", intType);
        made->variable(file, "s", s);
        made->variable(file, "sp", made->type(t_pointer, "S *", 4, s));
        made->typedefName(file, "T", intType);
        return made;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    world::World& w = scripted();
    // The fuzzer's bytes need not end in a zero. The copy supplies the NUL that c_str() promises
    // after the last byte.
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Made anew for each input, unlike the world, and outside the try block, so it outlives the
    // stream declared inside.
    EE_VxruiServices services(w.fileScope(), w.fileScope());
    try {
        EE_Parser parser(services);
        EE_Expression* tree = parser.parseTheExpression(text.c_str(), 0);
        EE_ExpressionEvaluator evaluator(services);
        EE_Expression& analysed = evaluator.analyze(*tree);
        EE_InstructionStream stream;
        // Set before evaluate, which emits the code. The stream is closed with genEnd afterwards
        // but not executed here.
        services.setInstructionStream(&stream);
        evaluator.evaluate(analysed);
        stream.genEnd();
        services.setInstructionStream(nullptr);
    } catch (const EE_ParseException&) {
    } catch (const EE_TraceBackInformation&) {
    } catch (const char*) {
    }
    // The three exception types above count as an ordinary outcome; one of another type would
    // escape and end the run.
    return 0;
}
