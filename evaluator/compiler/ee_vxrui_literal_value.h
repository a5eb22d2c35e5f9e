// EE_VxruiLiteralValue: the value of a literal token: its kind (integral,
// floating, character, wide character, string, wide string), its type and
// its text as the code emitter hands it to the run time.
#ifndef EVALUATOR_COMPILER_EE_VXRUI_LITERAL_VALUE_H
#define EVALUATOR_COMPILER_EE_VXRUI_LITERAL_VALUE_H

#include "evaluator/compiler/ee_expression.h"

class EE_VxruiLiteralValue : public EE_LiteralValue {
public:
    enum Kind : int {
        k_integral = 0,
        k_floating = 1,
        k_character = 2,
        k_wideCharacter = 3,
        k_string = 4,
        k_wideString = 5,
    };
    // The text is copied into the arena.
    EE_VxruiLiteralValue(Kind kind, EE_TypeDescriptor* type, const char* text, unsigned int length,
                         EE_StorageArena& arena);

    EE_TypeDescriptor* typeDescriptor() const override { return type_; }
    // Numbers as written, strings in double quotes (L before a wide one),
    // characters empty.
    EE_String signature() const override;

    Kind kind() const { return kind_; }
    const EE_ArenaString& text() const { return *text_; }

private:
    Kind kind_;
    EE_TypeDescriptor* type_;
    EE_ArenaString* text_;
};

#endif
