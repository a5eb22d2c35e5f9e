/*
 * Answers scope queries from one shared table that the test fills. An unlisted scope gets a
 * default entry: not outermost, nothing enclosing.
 */
#include "engine/language/tests/scope_double.h"

#include "foundation/relocatable_location.h"

scope_double::Table& scope_double::table() {
    static Table t;
    return t;
}

int LCC_Scope::outermost() const { return scope_double::table().info[this].outermost; }

LCC_Scope* LCC_Scope::enclosing_scope() const { return scope_double::table().info[this].enclosing; }

LCC_Scope* LCC_Scope::find_innermost(USL_Module&, USL_Compiled_Unit&, const CUL_Relocatable_Location& location) {
    scope_double::Table& t = scope_double::table();
    ++t.innermostAsked;
    // The first matching range wins, so nested ranges must be listed innermost first; end is
    // exclusive.
    for (const scope_double::Range& r : t.ranges)
        if (location.offset().value() >= r.begin && location.offset().value() < r.end) return r.scope;
    return nullptr;
}
