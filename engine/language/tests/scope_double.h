// Test-only definition of the scope operations the evaluation contexts use:
// each scope's outermost mark and enclosing scope, and the innermost scope
// from a table of code ranges.
#ifndef ENGINE_LANGUAGE_TESTS_SCOPE_DOUBLE_H
#define ENGINE_LANGUAGE_TESTS_SCOPE_DOUBLE_H

#include <map>
#include <vector>

#include "engine/language/lcc_scope.h"

namespace scope_double {

struct Info {
    int outermost = 0;
    LCC_Scope* enclosing = nullptr;
};
struct Range {
    unsigned long long begin, end;  // offsets in the location's section
    LCC_Scope* scope;
};

struct Table {
    std::map<const LCC_Scope*, Info> info;
    std::vector<Range> ranges;
    int innermostAsked = 0;
};
Table& table();

}  // namespace scope_double

#endif
