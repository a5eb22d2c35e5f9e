// EE_DebuggerServices: what the compiler knows of the debuggee, through one
// interface: declaration stores and name lookup, and the type descriptors of
// the predefined and derived types.
#ifndef EVALUATOR_COMPILER_EE_DEBUGGER_SERVICES_H
#define EVALUATOR_COMPILER_EE_DEBUGGER_SERVICES_H

#include <cstdint>

#include "evaluator/compiler/ee_declaration.h"
#include "evaluator/compiler/ee_expression.h"
#include "evaluator/compiler/ee_name.h"
#include "evaluator/compiler/ee_type_descriptor.h"

class EE_DebuggerServices {
public:
    using Kind = EE_TypeDescriptor::Kind;

    virtual ~EE_DebuggerServices() {}

    // The bytes of the multibyte character that starts the text.
    virtual int mblen(const char* text) = 0;
    virtual EE_StorageArena& storageArena() = 0;
    virtual EE_DeclarationStore& globalStore() = 0;
    virtual EE_DeclarationStore& currentStore() = 0;
    // Returns the store current before.
    virtual EE_DeclarationStore& setCurrentStore(EE_DeclarationStore& store) = 0;

    // The class around the current store, or none.
    virtual EE_TypeDescriptor* typeDescriptorOfClosestEnclosingClass() = 0;
    virtual EE_TypeDescriptor& boolTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& charTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& wchar_tTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& signedCharTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& unsignedCharTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& signedShortIntTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& unsignedShortIntTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& signedIntTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& unsignedIntTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& signedLongIntTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& unsignedLongIntTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& signedLongLongIntTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& unsignedLongLongIntTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& sizetTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& ptrdifftTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& floatTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& doubleTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& longDoubleTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& complexFloatTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& complexDoubleTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& complexLongDoubleTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& pointerToCharTypeDescriptor() = 0;
    virtual EE_TypeDescriptor& pointerToWchartTypeDescriptor() = 0;

    // The predefined type under an enumeration or wchar_t; others their own.
    virtual EE_TypeDescriptor& underlyingTypeDescriptor(const EE_TypeDescriptor& type) = 0;
    virtual std::uint64_t sizeOfInt() = 0;
    virtual std::uint64_t sizeOfLongInt() = 0;
    virtual std::uint64_t sizeOf(const EE_TypeDescriptor& type) = 0;
    virtual int isSameAs(const EE_TypeDescriptor& a, const EE_TypeDescriptor& b) = 0;

    virtual EE_TypeDescriptor& findOrCreatePredefinedTypeDescriptor(Kind kind, int) = 0;
    // A pointer (kind 0) or reference (kind 1) to the type.
    virtual EE_TypeDescriptor& findOrCreateTypeDescriptor(Kind kind, const EE_TypeDescriptor& type, int) = 0;
    EE_TypeDescriptor& findOrCreatePointerTypeDescriptor(const EE_TypeDescriptor& type, int flag) {
        return findOrCreateTypeDescriptor(EE_TypeDescriptor::k_pointer, type, flag);
    }
    EE_TypeDescriptor& findOrCreateReferenceTypeDescriptor(const EE_TypeDescriptor& type, int flag) {
        return findOrCreateTypeDescriptor(EE_TypeDescriptor::k_reference, type, flag);
    }
    // An array of the folded dimension.
    virtual EE_TypeDescriptor& findOrCreateArrayTypeDescriptor(const EE_TypeDescriptor& element,
                                                               EE_Expression& dimension) = 0;
    virtual EE_TypeDescriptor& findOrCreateNamedTypeDescriptor(Kind kind, EE_Declaration& declaration, int) = 0;

    virtual EE_Name& createName(EE_Declaration& declaration) = 0;
    // A member name whose chain starts with the store unless typesOnly.
    virtual EE_MemberName& createMemberName(EE_Declaration& declaration, int typesOnly,
                                            EE_DeclarationStore& store) = 0;
    virtual EE_MemberLookupChainComponent& createMemberNameLookupChainComponent(EE_DeclarationStore& store) = 0;
    // The name in the qualifier store, or unqualified from the current one;
    // none when nothing declares it.
    virtual EE_Name* lookup(EE_String& name, EE_DeclarationStore* qualifier, int typesOnly) = 0;
    // The path from the derived class to its base, as a member name of the
    // base's class declaration; none when the base is no base of it.
    virtual EE_MemberName* lookupBase(const EE_TypeDescriptor& base, const EE_TypeDescriptor& derived) = 0;

    // The value of an integral constant expression.
    std::int64_t computeIntegralConstant(EE_Expression& e);
};

#endif
