// LCC_Classification and its five kinds: what shape an evaluator gives a
// result node's value (scalar, pointer, structure, array, class), and so
// how many children the node has.
#ifndef ENGINE_LANGUAGE_LCC_CLASSIFICATION_H
#define ENGINE_LANGUAGE_LCC_CLASSIFICATION_H

#include <cstdint>

#include "engine/language/evaluator_plugin_types.h"

// Base of the five shapes. The kind number is set once by the derived constructor and tells which
// derived class the object is, so code can branch on it without a runtime type test. Copying is
// disabled, so an object is passed by pointer or reference and keeps its derived part. The
// destructor is virtual so that deleting through this base type runs the derived one.
class LCC_Classification {
public:
    enum Kind : std::uint32_t { kScalar = 0, kPointer = 1, kStructure = 2, kArray = 3, kClass = 4 };

    explicit LCC_Classification(std::uint32_t kind) : kind_(kind) {}
    LCC_Classification(const LCC_Classification&) = delete;
    LCC_Classification& operator=(const LCC_Classification&) = delete;
    virtual ~LCC_Classification() = default;

    std::uint32_t kind() const { return kind_; }

private:
    std::uint32_t kind_;
};

class LCC_Scalar_Classification : public LCC_Classification {
public:
    LCC_Scalar_Classification() : LCC_Classification(kScalar) {}
};

// A pointer has no children of its own.
class LCC_Pointer_Classification : public LCC_Classification {
public:
    LCC_Pointer_Classification() : LCC_Classification(kPointer) {}
};

// Holds just the number of members, not the members themselves.
class LCC_Struct_Classification : public LCC_Classification {
public:
    explicit LCC_Struct_Classification(std::uint32_t members) : LCC_Classification(kStructure), members_(members) {}
    virtual std::uint32_t member_count() const { return members_; }

private:
    std::uint32_t members_;
};

// Keeps the bound and the element count as two separate values, the bound signed; neither is
// worked out from the other here.
class LCC_Array_Classification : public LCC_Classification {
public:
    LCC_Array_Classification(std::int32_t bound, std::uint32_t elements)
        : LCC_Classification(kArray), bound_(bound), elements_(elements) {}
    std::int32_t bound() const { return bound_; }
    std::uint32_t element_count() const { return elements_; }

private:
    std::int32_t bound_;
    std::uint32_t elements_;
};

// Counts base classes and data members separately, since both can be children of a class node. The
// context pointer is stored as given and not freed here, so it must stay valid as long as it is
// used; the type index is a copy.
class LCC_Class_Classification : public LCC_Classification {
public:
    // Marks a base-class child's class; kBaseFlagged when the evaluator
    // flagged the base class.
    static constexpr unsigned char kBaseClass = 0x80;
    // Includes the bit of kBaseClass (0xC0 is 0x80 plus 0x40), so a test for 0x80 finds both kinds
    // of base-class child.
    static constexpr unsigned char kBaseFlagged = 0xC0;

    LCC_Class_Classification(CONTEXT_INFO* classContext, std::uint32_t baseClasses, std::uint32_t dataMembers,
                             const TYPE_INDEX& type)
        : LCC_Classification(kClass), context_(classContext), baseClasses_(baseClasses), dataMembers_(dataMembers),
          type_(type), marks_(0) {}

    CONTEXT_INFO* class_context() const { return context_; }
    std::uint32_t base_class_count() const { return baseClasses_; }
    std::uint32_t data_member_count() const { return dataMembers_; }
    const TYPE_INDEX& type() const { return type_; }
    unsigned char marks() const { return marks_; }
    // Replaces all the marks and does not add to them; until the first call they are 0.
    void set_marks(unsigned char marks) { marks_ = marks; }

private:
    CONTEXT_INFO* context_;
    std::uint32_t baseClasses_;
    std::uint32_t dataMembers_;
    TYPE_INDEX type_;
    unsigned char marks_;
};

#endif
