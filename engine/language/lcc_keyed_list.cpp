/*
 * Keeps children in ascending key order in a doubly linked list threaded through the records
 * themselves, so nothing is allocated. A record is in one list at a time: insert first takes the
 * child out through unlink. The count and both end pointers of the parent must change together
 * with the links.
 */
#include "engine/language/lcc_keyed_list.h"

void LCC_Keyed_Link::insert(LCC_Keyed_Link& child, unsigned key) {
    if (&child == this) return;
    child.unlink();
    child.parent_ = this;
    child.key_ = key;
    ++count_;
    if (first_ == nullptr) {
        first_ = last_ = &child;
        return;
    }
    if (key >= last_->key_) {
        child.previous_ = last_;
        last_->next_ = &child;
        last_ = &child;
        return;
    }
    LCC_Keyed_Link* before = first_;
    if (key >= first_->key_) {
        // Equal keys are passed over as well: inserting 2 among 1, 2, 5 stops at 5.
        before = first_->next_;
        while (before != nullptr && before->key_ <= key) before = before->next_;
    }
    // before is not null: the last record's key is greater than key.
    child.next_ = before;
    child.previous_ = before->previous_;
    if (before->previous_ != nullptr)
        before->previous_->next_ = &child;
    else
        first_ = &child;
    before->previous_ = &child;
}

void LCC_Keyed_Link::unlink() {
    key_ = 1;
    if (parent_ == nullptr) return;
    --parent_->count_;
    if (previous_ != nullptr)
        previous_->next_ = next_;
    else
        parent_->first_ = next_;
    if (next_ != nullptr)
        next_->previous_ = previous_;
    else
        parent_->last_ = previous_;
    parent_ = previous_ = next_ = nullptr;
}

void LCC_Keyed_Link::clear() {
    unlink();
    for (LCC_Keyed_Link* child = first_; child != nullptr;) {
        LCC_Keyed_Link* next = child->next_;
        child->parent_ = child->previous_ = child->next_ = nullptr;
        child = next;
    }
    first_ = last_ = nullptr;
    count_ = 0;
}

LCC_Keyed_Link* LCC_Keyed_Link::find(unsigned key) const {
    // Ascending order lets the walk stop at the first key that is not below the one sought.
    LCC_Keyed_Link* at = first_;
    while (at != nullptr && key > at->key_) at = at->next_;
    return at != nullptr && at->key_ == key ? at : nullptr;
}
