// EE_DebuggerServices: what the compiler knows of the debuggee, through one
// interface: declaration stores and name lookup, type descriptors, node
// factories, literal values, labels and code emission.
#ifndef EVALUATOR_COMPILER_EE_DEBUGGER_SERVICES_H
#define EVALUATOR_COMPILER_EE_DEBUGGER_SERVICES_H

#include <cstdint>

#include "evaluator/compiler/ee_declaration.h"
#include "evaluator/compiler/ee_expression.h"
#include "evaluator/compiler/ee_name.h"
#include "evaluator/compiler/ee_token.h"
#include "evaluator/compiler/ee_type_descriptor.h"

// A jump target of the byte code: its number.
struct EE_Label : EE_ArenaObject {
    explicit EE_Label(unsigned number) : number(number) {}
    unsigned number;
};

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

    // Node factories: each node untyped and not analysed, a cast typed by
    // its target, "this" by the pointer to the enclosing class.
    virtual EE_Expression& createConditionalExpression(EE_Expression& condition, EE_Expression& second,
                                                       EE_Expression& third) = 0;
    virtual EE_Expression& createUnaryExpression(EE_UnaryExpression::Kind kind, EE_Expression& operand) = 0;
    virtual EE_Expression& createBinaryExpression(EE_BinaryExpression::Kind kind, EE_Expression& left,
                                                  EE_Expression& right) = 0;
    virtual EE_Expression& createCastExpression(EE_CastExpression::Kind kind, const EE_TypeDescriptor& type,
                                                EE_Expression& operand) = 0;
    virtual EE_Expression& createSizeofTypeExpression(const EE_TypeDescriptor& type) = 0;
    virtual EE_Expression& createTypeidOfTypeExpression(const EE_TypeDescriptor& type) = 0;
    virtual EE_Expression& createOffsetofExpression(EE_Name& name) = 0;
    virtual EE_Expression& createMemberExpression(EE_MemberExpression::Kind kind, EE_Expression& object,
                                                  EE_Name& member) = 0;
    virtual EE_Expression& createLiteralExpression(EE_LiteralValue& value) = 0;
    // EE_Exception code 2 outside a class's member function.
    virtual EE_Expression& createThisExpression() = 0;
    virtual EE_Expression& createNameExpression(EE_Name& name) = 0;
    virtual EE_Expression& createParenthesesExpression(EE_Expression& inner) = 0;
    virtual EE_Expression& createImaginaryExpression() = 0;
    virtual EE_Parameter& createParameter(EE_Expression& argument, EE_Parameter* next) = 0;
    virtual EE_Expression& createFunctionCallExpression(EE_Expression& function, EE_Parameter* arguments) = 0;

    // A new value of a literal token; none for a token of another type.
    virtual EE_LiteralValue* findOrCreateLiteralValue(EE_Token& token) = 0;
    virtual EE_LiteralValue& findOrCreateTrueLiteralValue() = 0;
    virtual EE_LiteralValue& findOrCreateFalseLiteralValue() = 0;
    // The text read as strtoll reads it in base 10.
    virtual std::int64_t integerValue(const EE_LiteralValue& value) = 0;

    // Code emission into the build's instruction stream.
    virtual void logicalNot(const EE_TypeDescriptor& type) = 0;
    virtual void negate(const EE_TypeDescriptor& type) = 0;
    virtual void unaryPlus(const EE_TypeDescriptor& type) = 0;
    virtual void dereference(const EE_TypeDescriptor& type) = 0;
    virtual void index(const EE_TypeDescriptor& type) = 0;
    virtual void realPart(const EE_TypeDescriptor& type) = 0;
    virtual void imaginaryPart(const EE_TypeDescriptor& type) = 0;
    virtual void convertTo(const EE_TypeDescriptor& type) = 0;
    virtual void add(const EE_TypeDescriptor& type) = 0;
    virtual void subtract(const EE_TypeDescriptor& type) = 0;
    virtual void multiply(const EE_TypeDescriptor& type) = 0;
    virtual void divide(const EE_TypeDescriptor& type) = 0;
    virtual void remainder(const EE_TypeDescriptor& type) = 0;
    virtual void concatenate(const EE_TypeDescriptor& type) = 0;
    virtual void addressAdd(const EE_TypeDescriptor& type) = 0;
    virtual void addressSubtract(const EE_TypeDescriptor& type) = 0;
    virtual void bitwiseNot(const EE_TypeDescriptor& type) = 0;
    virtual void bitwiseOr(const EE_TypeDescriptor& type) = 0;
    virtual void bitwiseXor(const EE_TypeDescriptor& type) = 0;
    virtual void bitwiseAnd(const EE_TypeDescriptor& type) = 0;
    virtual void shiftLeft(const EE_TypeDescriptor& type) = 0;
    virtual void shiftRight(const EE_TypeDescriptor& type) = 0;
    virtual void compareNotEqual(const EE_TypeDescriptor& type) = 0;
    virtual void compareEqual(const EE_TypeDescriptor& type) = 0;
    virtual void compareGreater(const EE_TypeDescriptor& type) = 0;
    virtual void compareLess(const EE_TypeDescriptor& type) = 0;
    virtual void compareGreaterOrEqual(const EE_TypeDescriptor& type) = 0;
    virtual void compareLessOrEqual(const EE_TypeDescriptor& type) = 0;
    virtual void load(EE_Declaration& declaration) = 0;
    virtual void loadAddress(EE_Declaration& declaration) = 0;
    virtual void loadBaseAddress(const EE_Name& name, const EE_TypeDescriptor& type) = 0;
    virtual void loadMember(const EE_Name& name, const EE_TypeDescriptor& type) = 0;
    virtual void loadMemberAddress(const EE_Name& name, const EE_TypeDescriptor& type) = 0;
    virtual void loadThisPointer() = 0;
    virtual void loadSizeOf(const EE_TypeDescriptor& type) = 0;
    virtual void loadOneLiteral(const EE_TypeDescriptor& type) = 0;
    virtual void loadImaginaryILiteral(const EE_TypeDescriptor& type) = 0;
    virtual void loadZeroLiteral(const EE_TypeDescriptor& type) = 0;
    // A literal too long for one instruction is EE_ParseException kind 3.
    virtual void loadConstant(EE_LiteralValue& literal) = 0;
    virtual void store() = 0;
    virtual void storeMember(EE_Declaration& declaration) = 0;
    virtual void duplicate() = 0;
    virtual void pop() = 0;
    virtual void functionCall(unsigned long count) = 0;

    virtual EE_Label& createLabel() = 0;
    virtual void defineLabel(EE_Label& label) = 0;
    virtual void skipIfTrueUntil(EE_Label& label) = 0;
    virtual void skipIfFalseUntil(EE_Label& label) = 0;
    virtual void skipUntil(EE_Label& label) = 0;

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

    // The type predicates, by kind.
    int isArithmetic(const EE_TypeDescriptor& type);
    int isIntegral(const EE_TypeDescriptor& type);
    // wchar_t answers for its underlying type.
    int isSigned(const EE_TypeDescriptor& type);
    int isFloatingPoint(const EE_TypeDescriptor& type);
    int isComplex(const EE_TypeDescriptor& type);
    // float and double for their complex kinds, long double for all others.
    Kind nonComplexKind(const EE_TypeDescriptor& type);

    // The value of an integral constant expression, each node's value as
    // its C type holds it (unsigned operands as unsigned), as signed 64-bit
    // values; EE_Exception code 3 for a kind that does not fold, code 2 for
    // an operator without a constant value (division by zero among them).
    std::int64_t computeIntegralConstant(EE_Expression& e);
    std::int64_t computeIntegralConstant(EE_LiteralExpression& e);
    std::int64_t computeIntegralConstant(EE_UnaryExpression& e);
    std::int64_t computeIntegralConstant(EE_BinaryExpression& e);
    std::int64_t computeIntegralConstant(EE_ParenthesesExpression& e);
    std::int64_t computeIntegralConstant(EE_SizeofTypeExpression& e);
    std::int64_t computeIntegralConstant(EE_OffsetofExpression& e);

private:
    std::int64_t foldedValue(EE_Expression& e);
    const EE_TypeDescriptor* foldingType(EE_Expression& e);
    std::int64_t atType(std::int64_t value, const EE_TypeDescriptor* type);
};

#endif
