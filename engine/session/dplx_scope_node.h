// DPLX_Scope_Node: a numbered node for a function scope of a part's unit,
// linked to the nodes of the scopes and functions that lie in it, so that
// scopes are named by id across the parts of a process.
#ifndef ENGINE_SESSION_DPLX_SCOPE_NODE_H
#define ENGINE_SESSION_DPLX_SCOPE_NODE_H

#include "foundation/list.h"

class DPLX_Part;
class LCC_Scope;

class DPLX_Scope_Node {
public:
    DPLX_Scope_Node(LCC_Scope* scope, DPLX_Part* part, unsigned id);
    DPLX_Scope_Node(const DPLX_Scope_Node&) = delete;
    DPLX_Scope_Node& operator=(const DPLX_Scope_Node&) = delete;

    // Linked on first use; null where a function or item has no node.
    List<DPLX_Scope_Node*>& functionNodes();
    unsigned functionCount() { return functionNodes().count(); }
    List<DPLX_Scope_Node*>& itemNodes();
    unsigned itemCount() { return itemNodes().count(); }

    LCC_Scope* scope() const { return scope_; }
    DPLX_Part* part() const { return part_; }
    unsigned id() const { return id_; }

private:
    void link();

    LCC_Scope* scope_;
    DPLX_Part* part_;
    int linked_ = 0;
    unsigned id_;
    List<DPLX_Scope_Node*> functions_{8};
    List<DPLX_Scope_Node*> items_{8};
};

#endif
