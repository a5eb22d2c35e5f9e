// Arbitrary text through validation, test and evaluation in a bare unit
// context of a scripted engine: every entry answers one of its codes, with
// no crash, over-read or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "evaluator/interface/evaluator_entry.h"
#include "evaluator/interface/internal_representation.h"
#include "evaluator/interface/validation_entry.h"
#include "evaluator/services/tests/scripted_engine.h"

namespace {

// Runs arbitrary bytes through the life of an expression handle: build, validate, ask for the
// error text, then test and evaluate, and free. Test and evaluation run only after validation
// answers 2. A code outside the set accepted for an entry traps, which the fuzzer reports as a
// crash.
CONTEXT_INFO* const kContext = reinterpret_cast<CONTEXT_INFO*>(0x1000);

void initialise() {
    // The static makes initialisation happen once per process, not once per input.
    static const bool done = [] {
        DBG2_SERVICE_FUNCTIONS& t = scripted::table();
        scripted::script().traceOn = 0;
        scripted::script().word = 1;
        for (unsigned slot : {17u, 18u, 19u, 28u, 31u}) scripted::script().rc[slot] = 8;
        return DbgInitialize(&t) == 1;
    }();
    if (!done) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    initialise();
    // The entry takes no length, so the copy supplies the closing zero; for empty input &text[0]
    // points at that zero.
    std::string text(reinterpret_cast<const char*>(data), size);
    EXPR_INT_REP* h = nullptr;
    if (DbgBuildExprIntRep(reinterpret_cast<unsigned char*>(&text[0]), kContext, 2, 0, &h) != 0) __builtin_trap();
    TYPE_RESULT_INFO* type = nullptr;
    const UBYTE2 valid = DbgValidateExpr(h, kContext, &type);
    if (valid < 2 || valid > 7 || valid == 5) __builtin_trap();
    DbgExtendedErrorInfo(h, nullptr);
    if (valid == 2) {
        const UBYTE2 tested = DbgTestExpr(h, kContext);
        if (tested < 8 || tested > 13) __builtin_trap();
        EVAL_RESULT_INFO* value = nullptr;
        UBYTE1* source = nullptr;
        const UBYTE2 evaluated = DbgEvaluateExpr(h, kContext, &value, &source);
        if (evaluated != 73 && (evaluated < 32 || evaluated > 36)) __builtin_trap();
        DbgFreeEvalResultInfo(value);
    }
    DbgFreeTypeResultInfo(type);
    DbgFreeExprIntRep(h);
    return 0;
}
