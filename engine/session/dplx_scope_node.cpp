/*
 * Fills a scope node's two lists together when either is first asked for, taking the nodes from
 * the part's manager.
 */
#include "engine/session/dplx_scope_node.h"

#include "engine/language/lcc_scope_contents.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"

DPLX_Scope_Node::DPLX_Scope_Node(LCC_Scope* scope, DPLX_Part* part, unsigned id)
    : scope_(scope), part_(part), id_(id) {}

List<DPLX_Scope_Node*>& DPLX_Scope_Node::functionNodes() {
    if (linked_ == 0) link();
    return functions_;
}

List<DPLX_Scope_Node*>& DPLX_Scope_Node::itemNodes() {
    if (linked_ == 0) link();
    return items_;
}

void DPLX_Scope_Node::link() {
    // Set before the lists are filled, so a request reaching this node meanwhile does not start
    // linking again.
    linked_ = 1;
    const LCC_Scope_Contents contents(*scope_);
    DPLX_Part_Manager& manager = *part_->manager();
    for (LCC_Scope* item : contents.items()) items_.append(manager.scopeNodeFor(item));
    for (LCC_Scope* function : contents.functions()) functions_.append(manager.scopeNodeFor(function));
}
