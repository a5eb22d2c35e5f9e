// LCC_Scope: one scope of a compiled unit's debug information (the unit
// itself, a function, a block, a namespace), with its enclosing scope and
// the search for the innermost scope at a code location.
#ifndef ENGINE_LANGUAGE_LCC_SCOPE_H
#define ENGINE_LANGUAGE_LCC_SCOPE_H

class CUL_Relocatable_Location;
class USL_Compiled_Unit;
class USL_Module;

class LCC_Scope {
public:
    // 1 for the outermost scope of a unit, else 0.
    int outermost() const;
    // The scope this one is nested in, or null.
    LCC_Scope* enclosing_scope() const;

    // The innermost scope of the unit at the location, or null.
    static LCC_Scope* find_innermost(USL_Module& module, USL_Compiled_Unit& unit,
                                     const CUL_Relocatable_Location& location);
};

#endif
