// LCC_Scope_Contents: what lies in one scope: the scopes nested directly in
// it and the unit's functions whose code starts inside it.
#ifndef ENGINE_LANGUAGE_LCC_SCOPE_CONTENTS_H
#define ENGINE_LANGUAGE_LCC_SCOPE_CONTENTS_H

#include "foundation/list.h"

class LCC_Scope;

class LCC_Scope_Contents {
public:
    explicit LCC_Scope_Contents(LCC_Scope& scope);

    const List<LCC_Scope*>& items() const { return items_; }
    const List<LCC_Scope*>& functions() const { return functions_; }

    // The scope is a function's (a procedure, an entry, a function of a
    // namespace or a member function).
    static bool isFunction(LCC_Scope& scope);

private:
    List<LCC_Scope*> items_;
    List<LCC_Scope*> functions_;
};

#endif
