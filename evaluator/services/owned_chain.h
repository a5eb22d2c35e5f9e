// deleteChain: deletes a singly linked chain whose items own their
// successors item by item, so that a long chain never recurses through the
// destructors.
#ifndef EVALUATOR_SERVICES_OWNED_CHAIN_H
#define EVALUATOR_SERVICES_OWNED_CHAIN_H

// Deletes first and every item after it, each as a T; link is the member
// holding the next item, cleared before each delete.
template <class T, class Link>
void deleteChain(Link* first, Link* Link::*link) {
    while (first != nullptr) {
        Link* after = first->*link;
        first->*link = nullptr;
        delete static_cast<T*>(first);
        first = after;
    }
}

#endif
