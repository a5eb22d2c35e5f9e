// usl_call_stack_probe: the call-stack guest program. It starts a program
// through the language services' launcher, stops it once at an address and
// prints the thread's call stack as the evaluator's services see it, then
// lets it run to its end:
//   usl_call_stack_probe <program> <stop address>
// Lines, besides the program's own: "entry <k> base <frame base> sp <stack
// pointer> code <code address> count <count asked with frame k's context>
// scope <the name of the entry's scope, "?" without one, "-" without a
// scope>" for every frame, "completed", "removed <reason>", "failed ...",
// "timeout", "end".
#include <cstdio>
#include <cstdlib>

#include "engine/debuggee/dsl_location.h"
#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/lcci_call_stack.h"
#include "engine/language/tests/usl_stop_session.h"

namespace {

void print(USL_Thread& thread) {
    LCCI_Call_Stack& stack = LCCI_Call_Stack::for_thread(thread);
    const unsigned frames = stack.count(nullptr);
    for (unsigned k = 0; k < frames; ++k) {
        const LCCI_Call_Stack_Entry* e = stack.entry(k, nullptr);
        LCC_Eval_Context_Info context(nullptr, nullptr, thread, static_cast<int>(k));
        const DSL_Absolute_Location* code = context.frame().code_location();
        const LCC_Scope* scope = e->context() != nullptr ? e->context()->scope() : nullptr;
        const char* name = scope == nullptr                                        ? "-"
                           : scope->name() != nullptr && *scope->name() != 0 ? scope->name()
                                                                              : "?";
        std::printf("entry %u base 0x%llx sp 0x%llx code 0x%llx count %u scope %s\n", k,
                    e->first_address().value(), e->second_address().value(),
                    code != nullptr ? code->address().value() : 0ull, stack.count(&context), name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: usl_call_stack_probe <program> <stop address>\n");
        return 2;
    }
    usl_guest::Stop_Session session(std::strtoull(argv[2], nullptr, 16), print);
    return session.run(argv[1]);
}
