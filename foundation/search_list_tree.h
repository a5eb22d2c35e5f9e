// SearchList_Tree: an ordered binary tree of copies of T, found by a key K.
// The tree is kept height-balanced, so additions and look-ups stay
// logarithmic whatever the order of the additions (a table that lists its
// names in order is the common case). Elements come from a
// SearchListMemoryManager over a ListHeap, or the general heap.
//
// T needs `a == b` and `a < b` between two elements, and `key == element`
// and `key < element` for a key; T is copied in and assigned when an element
// with two children is removed.
#ifndef FOUNDATION_SEARCH_LIST_TREE_H
#define FOUNDATION_SEARCH_LIST_TREE_H

#include <new>

#include "foundation/list_memory.h"

template <typename T, typename K = T>
class SearchList_Tree {
    struct Node {
        explicit Node(const T& i) : item(i), left(nullptr), right(nullptr), parent(nullptr), height(1) {}
        T item;
        Node* left;
        Node* right;
        Node* parent;
        int height;
    };
    static_assert(alignof(Node) <= SearchListMemoryManager::kCellSize, "elements are cell-aligned");

public:
    // Walks the elements in order, smallest first.
    class Cursor {
    public:
        explicit Cursor(const SearchList_Tree& tree) : tree_(&tree), node_(nullptr) { setToFirst(); }
        bool setToFirst() {
            node_ = tree_->root_ == nullptr ? nullptr : leftmost(tree_->root_);
            return node_ != nullptr;
        }
        bool setToNext() {
            if (node_ != nullptr) node_ = successor(node_);
            return node_ != nullptr;
        }
        bool isValid() const { return node_ != nullptr; }
        const T& element() const { return node_->item; }

    private:
        friend class SearchList_Tree;
        const SearchList_Tree* tree_;
        Node* node_;
    };

    // duplicatesAllowed 0: an element equal to one present is not added.
    SearchList_Tree(int duplicatesAllowed, ListHeap* heap, unsigned short elementsPerBlock)
        : memory_(heap, static_cast<unsigned short>(sizeof(Node)), elementsPerBlock),
          root_(nullptr),
          count_(0),
          duplicatesAllowed_(duplicatesAllowed) {}
    virtual ~SearchList_Tree() { destroy(root_); }
    SearchList_Tree(const SearchList_Tree&) = delete;
    SearchList_Tree& operator=(const SearchList_Tree&) = delete;

    // A cursor on the first element.
    virtual Cursor cursor() const { return Cursor(*this); }

    // 1 when the copy was added; 0 when an equal element is present and
    // duplicates are not allowed. An equal element goes to the right, after
    // those already present.
    virtual int add(const T& item) {
        Node* parent = nullptr;
        Node** link = &root_;
        while (*link != nullptr) {
            parent = *link;
            if (!duplicatesAllowed_ && item == parent->item) return 0;
            link = item < parent->item ? &parent->left : &parent->right;
        }
        void* memory = memory_.getElement();
        if (memory == nullptr) throw std::bad_alloc();
        Node* node = new (memory) Node(item);
        node->parent = parent;
        *link = node;
        ++count_;
        rebalanceFrom(parent);
        return 1;
    }

    virtual void removeAll() {
        destroy(root_);
        root_ = nullptr;
        count_ = 0;
    }

    // Removes the cursor's element and moves the cursor on to the element
    // that followed it. 0 when the cursor is on no element.
    virtual int remove(Cursor& c) {
        Node* node = c.node_;
        if (node == nullptr || c.tree_ != this) return 0;
        // With two children the successor's item moves into this node.
        c.node_ = node->left != nullptr && node->right != nullptr ? node : successor(node);
        erase(node);
        return 1;
    }

    // Removes one element equal to item; 0 when there is none.
    virtual int remove(const T& item) {
        Node* node = findNode(item);
        if (node == nullptr) return 0;
        erase(node);
        return 1;
    }

    // The first element met on the way down that equals the key, or null.
    virtual const T* find(const K& key) const {
        const Node* node = findNode(key);
        return node == nullptr ? nullptr : &node->item;
    }

    unsigned count() const { return count_; }
    // Levels of the tree; 0 when empty.
    int height() const { return heightOf(root_); }

private:
    template <typename Key>
    Node* findNode(const Key& key) const {
        Node* node = root_;
        while (node != nullptr) {
            if (key == node->item) return node;
            node = key < node->item ? node->left : node->right;
        }
        return nullptr;
    }

    static Node* leftmost(Node* node) {
        while (node->left != nullptr) node = node->left;
        return node;
    }

    static Node* successor(Node* node) {
        if (node->right != nullptr) return leftmost(node->right);
        Node* parent = node->parent;
        while (parent != nullptr && node == parent->right) {
            node = parent;
            parent = parent->parent;
        }
        return parent;
    }

    static int heightOf(const Node* node) { return node == nullptr ? 0 : node->height; }

    static void updateHeight(Node* node) {
        const int l = heightOf(node->left);
        const int r = heightOf(node->right);
        node->height = (l > r ? l : r) + 1;
    }

    void replaceChild(Node* parent, Node* from, Node* to) {
        if (parent == nullptr)
            root_ = to;
        else if (parent->left == from)
            parent->left = to;
        else
            parent->right = to;
        if (to != nullptr) to->parent = parent;
    }

    // The right child takes the node's place; answers it.
    Node* rotateLeft(Node* node) {
        Node* up = node->right;
        node->right = up->left;
        if (up->left != nullptr) up->left->parent = node;
        replaceChild(node->parent, node, up);
        up->left = node;
        node->parent = up;
        updateHeight(node);
        updateHeight(up);
        return up;
    }

    Node* rotateRight(Node* node) {
        Node* up = node->left;
        node->left = up->right;
        if (up->right != nullptr) up->right->parent = node;
        replaceChild(node->parent, node, up);
        up->right = node;
        node->parent = up;
        updateHeight(node);
        updateHeight(up);
        return up;
    }

    // Restores the heights and the balance from node up to the root.
    void rebalanceFrom(Node* node) {
        while (node != nullptr) {
            updateHeight(node);
            const int balance = heightOf(node->left) - heightOf(node->right);
            if (balance > 1) {
                if (heightOf(node->left->left) < heightOf(node->left->right)) rotateLeft(node->left);
                node = rotateRight(node);
            } else if (balance < -1) {
                if (heightOf(node->right->right) < heightOf(node->right->left)) rotateRight(node->right);
                node = rotateLeft(node);
            }
            node = node->parent;
        }
    }

    void erase(Node* node) {
        if (node->left != nullptr && node->right != nullptr) {
            Node* next = leftmost(node->right);
            node->item = next->item;
            node = next;
        }
        Node* child = node->left != nullptr ? node->left : node->right;
        Node* parent = node->parent;
        replaceChild(parent, node, child);
        release(node);
        --count_;
        rebalanceFrom(parent);
    }

    void release(Node* node) {
        node->~Node();
        memory_.releaseElement(node);
    }

    // Post-order, without recursion.
    void destroy(Node* node) {
        while (node != nullptr) {
            if (node->left != nullptr) {
                node = node->left;
            } else if (node->right != nullptr) {
                node = node->right;
            } else {
                Node* parent = node->parent;
                if (parent != nullptr) (parent->left == node ? parent->left : parent->right) = nullptr;
                release(node);
                node = parent;
            }
        }
    }

    SearchListMemoryManager memory_;
    Node* root_;
    unsigned count_;
    int duplicatesAllowed_;
};

#endif
