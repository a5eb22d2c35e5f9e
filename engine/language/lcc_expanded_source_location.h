// LCC_Expanded_Source_Location: a source position (compiled unit, file
// inclusion, line), optionally pinned to one code location, which then
// stands for the line's code in the function that holds that location.
#ifndef ENGINE_LANGUAGE_LCC_EXPANDED_SOURCE_LOCATION_H
#define ENGINE_LANGUAGE_LCC_EXPANDED_SOURCE_LOCATION_H

#include "foundation/list.h"
#include "foundation/relocatable_location.h"

class LCC_Compiled_Unit;
class LCC_File_Inclusion;
class LCC_Scope;

class LCC_Expanded_Source_Location {
public:
    // location, when given, is copied.
    LCC_Expanded_Source_Location(LCC_Compiled_Unit& unit, const LCC_File_Inclusion& inclusion, int line,
                                 const CUL_Relocatable_Location* location);
    // The function starts are not copied.
    LCC_Expanded_Source_Location(const LCC_Expanded_Source_Location& other);
    LCC_Expanded_Source_Location& operator=(const LCC_Expanded_Source_Location&) = delete;
    ~LCC_Expanded_Source_Location();

    // Sets the line; a different location pointer replaces the stored one
    // by a copy of it (null unpins).
    void set(int line, const CUL_Relocatable_Location* location);
    // Non-zero when the line has code in more than one function and the
    // position is not pinned.
    int is_ambiguous();
    // The starts of the functions that hold the line's code (the pinned
    // location itself when pinned); owned by the position.
    void function_starts(List<CUL_Relocatable_Location*>& out);

    // The innermost scope where the line's code begins (the unit's
    // outermost scope for a line without code before the next function);
    // null for an ambiguous position. Kept once found.
    LCC_Scope* scope();

    LCC_Compiled_Unit& unit() const { return *unit_; }
    const LCC_File_Inclusion& inclusion() const { return *inclusion_; }
    int line() const { return line_; }
    // Null when not pinned.
    const CUL_Relocatable_Location* location() const { return location_; }

private:
    static constexpr unsigned kStartsComputed = 1;

    LCC_Compiled_Unit* unit_;
    const LCC_File_Inclusion* inclusion_;
    int line_;
    CUL_Relocatable_Location* location_;
    unsigned flags_;
    List<CUL_Relocatable_Location*> functionStarts_;
    LCC_Scope* scope_;
};

#endif
