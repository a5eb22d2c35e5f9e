// EE_TypeDescriptor: the front end's view of a type: its kind, the type it
// points to, refers to or holds, the declaration that names it and an
// array's bound; written out as C spells it.
#ifndef EVALUATOR_COMPILER_EE_TYPE_DESCRIPTOR_H
#define EVALUATOR_COMPILER_EE_TYPE_DESCRIPTOR_H

#include <cstdint>

#include "evaluator/compiler/ee_string.h"
#include "evaluator/compiler/storage_arena.h"

class EE_Declaration;

class EE_TypeDescriptor : public EE_ArenaObject {
public:
    enum Kind : std::int32_t {
        k_pointer = 0,
        k_reference = 1,
        k_array = 2,
        k_class = 3,
        k_function = 4,
        k_otherClass = 5,
        k_enum = 6,
        k_bool = 7,
        k_char = 8,
        k_signedChar = 9,
        k_unsignedChar = 10,
        k_short = 11,
        k_unsignedShort = 12,
        k_int = 13,
        k_unsignedInt = 14,
        k_long = 15,
        k_unsignedLong = 16,
        k_longLong = 17,
        k_unsignedLongLong = 18,
        k_float = 19,
        k_double = 20,
        k_longDouble = 21,
        k_complexFloat = 22,
        k_complexDouble = 23,
        k_complexLongDouble = 24,
        k_void = 25,
        k_wchar_t = 26,
    };

    EE_TypeDescriptor(Kind kind, EE_TypeDescriptor* base = nullptr, EE_Declaration* declaration = nullptr,
                      std::int64_t bound = 0, int isConst = 0)
        : base_(base), declaration_(declaration), bound_(bound), kind_(kind), const_(isConst ? 1 : 0) {}

    EE_TypeDescriptor* base() const { return base_; }
    EE_Declaration* declaration() const { return declaration_; }
    std::int64_t bound() const { return bound_; }
    Kind kind() const { return static_cast<Kind>(kind_); }
    int isConst() const { return const_; }

    void setBase(EE_TypeDescriptor* base) { base_ = base; }
    void setDeclaration(EE_Declaration* declaration) { declaration_ = declaration; }
    void setBound(std::int64_t bound) { bound_ = bound; }
    void setConst(int isConst) { const_ = isConst ? 1 : 0; }

    // The type written out: "int *", "char ** const", "int (*)[3]", "::A &".
    EE_String signature() const;
    // Writes the type from this descriptor inwards into text, which starts
    // as what the outer descriptors wrote; qualified names with qualified
    // not 0; pointerWritten says an outer pointer or reference was written.
    void buildSignature(EE_String& text, int qualified, int pointerWritten) const;

    // The text of a built-in kind (7 to 26), else empty.
    static const char* kindText(Kind kind);

private:
    EE_TypeDescriptor* base_;
    EE_Declaration* declaration_;
    std::int64_t bound_;
    std::int32_t kind_;
    std::int32_t const_;
};

#endif
