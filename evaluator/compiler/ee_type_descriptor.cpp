/*
 * Writes a chain of type descriptors as C text by walking base_ from the outermost type to the
 * innermost. What the outer types wrote is held in text, and each inner type puts its part around,
 * before or after it, so a named type comes in front of the finished declarator. signature()
 * starts the walk with empty text and qualified names.
 */
#include "evaluator/compiler/ee_type_descriptor.h"

#include "evaluator/compiler/ee_declaration.h"

const char* EE_TypeDescriptor::kindText(Kind kind) {
    // The order must follow Kind from k_bool on: k_int is 13, and 13 - 7 gives index 6, "int".
    static const char* const texts[] = {
        "bool",         "char",          "signed char",      "unsigned char",  "short",
        "unsigned short", "int",         "unsigned int",     "long",           "unsigned long",
        "long long",    "unsigned long long", "float",       "double",         "long double",
        "complex float", "complex double", "complex long double", "void",      "wchar_t",
    };
    if (kind < k_bool || kind > k_wchar_t) return "";
    return texts[kind - k_bool];
}

EE_String EE_TypeDescriptor::signature() const {
    EE_String text;
    buildSignature(text, 1, 0);
    return text;
}

void EE_TypeDescriptor::buildSignature(EE_String& text, int qualified, int pointerWritten) const {
    for (const EE_TypeDescriptor* d = this; d != nullptr; d = d->base_) {
        EE_String next;
        switch (d->kind()) {
        case k_pointer:
            next << "*";
            if (d->const_ != 0) {
                next << " const";
                if (text.length() != 0) next << " ";
            }
            next << text;
            text = next;
            pointerWritten = 1;
            break;
        case k_reference:
            next << "&" << text;
            text = next;
            pointerWritten = 1;
            break;
        case k_array:
            // Brackets bind tighter than * or &, so an outer pointer needs parentheses: for a
            // pointer to int[3], "*" becomes "(*)", then "(*)[3]", and at last "int (*)[3]".
            // Clearing the flag keeps a further dimension from adding a second pair.
            if (pointerWritten != 0) {
                next << "(" << text << ")";
                text = next;
                pointerWritten = 0;
            }
            text << "[";
            if (d->bound_ != 0) text << static_cast<long long>(d->bound_);
            text << "]";
            break;
        case k_class:
        case k_otherClass:
        case k_enum:
            if (d->const_ != 0) next << "const ";
            if (d->declaration_ != nullptr) {
                if (qualified != 0) {
                    d->declaration_->fullyQualifiedName(next);
                } else {
                    d->declaration_->id(next);
                }
            }
            if (text.length() != 0) next << " " << text;
            text = next;
            break;
        case k_function:
            break;
        default:
            if (d->kind() < k_bool || d->kind() > k_wchar_t) break;
            if (d->const_ != 0) next << "const ";
            next << kindText(d->kind());
            if (text.length() != 0) next << " " << text;
            text = next;
            break;
        }
    }
}
