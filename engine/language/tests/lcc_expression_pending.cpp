// Test-only definitions of the expression and of the call-stack cache
// discard, for the tests that link the language services.
#include "engine/language/tests/lcc_expression_pending.h"

#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/usl_thread.h"

std::vector<std::string>& pending_expression_log() {
    static std::vector<std::string> log;
    return log;
}

LCC_Expression::LCC_Expression(const EncodedString& text) : text_(text) {}

LCC_Expression::~LCC_Expression() = default;

bool LCC_Expression::test(USL_Thread& thread) {
    const std::string text(static_cast<const char*>(text_), text_.length());
    pending_expression_log().push_back("test " + text + " T" + std::to_string(thread.dsl_thread().id()));
    return text == "1";
}

void LCC_Expression_Interface::discard_thread_cache(USL_Thread& thread) {
    pending_expression_log().push_back("discard T" + std::to_string(thread.dsl_thread().id()));
}
