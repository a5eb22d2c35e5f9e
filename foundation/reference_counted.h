// ReferenceCounted: an object with an intrusive, thread-safe reference count,
// deleted with its last reference. Reference<T>: a handle that holds one
// reference of such an object (copying adds one, destruction gives it back).
#ifndef FOUNDATION_REFERENCE_COUNTED_H
#define FOUNDATION_REFERENCE_COUNTED_H

#include <atomic>

class ReferenceCounted {
public:
    virtual ~ReferenceCounted() = default;
    virtual void addReference() const { count_.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the object when the count reaches 0.
    virtual void removeReference() const {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int referenceCount() const { return count_.load(std::memory_order_acquire); }

protected:
    ReferenceCounted() : count_(0) {}
    ReferenceCounted(const ReferenceCounted&) : count_(0) {}
    ReferenceCounted& operator=(const ReferenceCounted&) { return *this; }

private:
    mutable std::atomic<int> count_;
};

template <typename T>
class Reference {
public:
    Reference() : object_(nullptr) {}
    // Takes a new reference of object (none for null).
    explicit Reference(T* object) : object_(object) {
        if (object_ != nullptr) object_->addReference();
    }
    Reference(const Reference& other) : Reference(other.object_) {}
    template <typename U>
    Reference(const Reference<U>& other) : Reference(other.get()) {}
    ~Reference() {
        if (object_ != nullptr) object_->removeReference();
    }
    Reference& operator=(const Reference& other) {
        Reference copy(other);
        T* old = object_;
        object_ = copy.object_;
        copy.object_ = old;
        return *this;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const Reference& other) const { return object_ == other.object_; }
    bool operator!=(const Reference& other) const { return object_ != other.object_; }

private:
    T* object_;
};

#endif
