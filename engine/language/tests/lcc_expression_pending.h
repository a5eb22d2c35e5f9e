// Test-only expressions: a condition made from the text "1" holds, any
// other text does not. Each test and each call-stack cache discard is
// logged with the thread's id.
#ifndef ENGINE_LANGUAGE_TESTS_LCC_EXPRESSION_PENDING_H
#define ENGINE_LANGUAGE_TESTS_LCC_EXPRESSION_PENDING_H

#include <string>
#include <vector>

std::vector<std::string>& pending_expression_log();

#endif
