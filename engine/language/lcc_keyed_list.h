// LCC_Keyed_Link: the link record that places an object in its parent's
// list of children, kept in ascending key order, and heads the list of its
// own children. Scopes and expression result nodes hold one each.
#ifndef ENGINE_LANGUAGE_LCC_KEYED_LIST_H
#define ENGINE_LANGUAGE_LCC_KEYED_LIST_H

class LCC_Keyed_Link {
public:
    explicit LCC_Keyed_Link(void* owner)
        : owner_(owner), key_(1), count_(0), parent_(nullptr), first_(nullptr), last_(nullptr),
          previous_(nullptr), next_(nullptr) {}
    // Leaves the parent's list and detaches the children.
    ~LCC_Keyed_Link() { clear(); }
    LCC_Keyed_Link(const LCC_Keyed_Link&) = delete;
    LCC_Keyed_Link& operator=(const LCC_Keyed_Link&) = delete;

    // Places child under this record with that key, after any child of an
    // equal key; the child first leaves any list it is in.
    void insert(LCC_Keyed_Link& child, unsigned key);
    // Leaves the parent's list; the key becomes 1.
    void unlink();
    // Leaves the parent's list and detaches every child without deleting it.
    void clear();
    // The child of that key (the first of equal ones), or null.
    LCC_Keyed_Link* find(unsigned key) const;

    template <typename T>
    T* owner() const {
        return static_cast<T*>(owner_);
    }
    unsigned key() const { return key_; }
    unsigned count() const { return count_; }
    LCC_Keyed_Link* parent() const { return parent_; }
    LCC_Keyed_Link* first() const { return first_; }
    LCC_Keyed_Link* last() const { return last_; }
    LCC_Keyed_Link* previous() const { return previous_; }
    LCC_Keyed_Link* next() const { return next_; }

private:
    void* owner_;
    unsigned key_;
    unsigned count_;
    LCC_Keyed_Link* parent_;
    LCC_Keyed_Link* first_;
    LCC_Keyed_Link* last_;
    LCC_Keyed_Link* previous_;
    LCC_Keyed_Link* next_;
};

#endif
