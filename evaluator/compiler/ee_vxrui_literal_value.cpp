/*
 * Keeps a literal's text in the arena and spells it back with the quotes or L prefix its kind
 * calls for.
 */
#include "evaluator/compiler/ee_vxrui_literal_value.h"

EE_VxruiLiteralValue::EE_VxruiLiteralValue(Kind kind, EE_TypeDescriptor* type, const char* text, unsigned int length,
                                           EE_StorageArena& arena)
    : kind_(kind), type_(type), text_(new (arena) EE_ArenaString("", arena)) {
    // Appending by length means the source text needs no terminating NUL.
    text_->append(text, length);
}

EE_String EE_VxruiLiteralValue::signature() const {
    EE_String s;
    switch (kind_) {
    case k_integral:
    case k_floating:
        s << *text_;
        break;
    case k_string:
        s << "\"" << *text_ << "\"";
        break;
    case k_wideString:
        s << "L\"" << *text_ << "\"";
        break;
    default:
        break;
    }
    return s;
}
