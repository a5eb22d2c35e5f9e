// EE_VxruiServices: the front-end services of one build over the run time's
// types, scopes and symbols: its arena, the declaration stores and name
// lookup, the type descriptors, nodes, literals and code emission.
#ifndef EVALUATOR_COMPILER_EE_VXRUI_SERVICES_H
#define EVALUATOR_COMPILER_EE_VXRUI_SERVICES_H

#include <cstdint>

#include "evaluator/compiler/ee_debugger_services.h"
#include "evaluator/compiler/ee_keyed_hash_table.h"
#include "evaluator/compiler/ee_vxrui_declaration.h"
#include "evaluator/compiler/ee_vxrui_type_descriptor.h"
#include "evaluator/compiler/instruction_stream.h"

// One object serves one build and holds its shared state: the arena, the stores by scope, the
// current store, the descriptor table and the stream. Types, names and nodes can be made as soon
// as it is constructed, but emission needs setInstructionStream first. What the factories return
// lives in the arena, so it must not be used after this object is destroyed.
class EE_VxruiServices : public EE_DebuggerServices {
public:
    using StoreTable = EE_KeyedHashTable<EE_VxruiDeclarationStore, const ScopeItem*, 97>;
    // How far a walk over enclosing stores or base classes goes; the
    // engine's scopes could otherwise hold a loop.
    static constexpr unsigned kScopeDepth = 256;

    // The current store is the context scope's, the global store the file scope's.
    EE_VxruiServices(const ScopeItem* contextScope, const ScopeItem* fileScope);
    ~EE_VxruiServices() override;
    // A copy would hold pointers into the other object's arena, and its descriptor table would
    // have been built around the other object's services, so copying is ruled out.
    EE_VxruiServices(const EE_VxruiServices&) = delete;
    EE_VxruiServices& operator=(const EE_VxruiServices&) = delete;

    int mblen(const char* text) override;
    EE_StorageArena& storageArena() override { return arena_; }
    // Valid from the end of the constructor on, which sets both store pointers.
    EE_DeclarationStore& globalStore() override { return *globalStore_; }
    EE_DeclarationStore& currentStore() override { return *currentStore_; }
    // Affects later name lookups and the class that this refers to; keep the returned store to
    // restore it.
    EE_DeclarationStore& setCurrentStore(EE_DeclarationStore& store) override;

    // Null when no class encloses the current store, so check the result before using it.
    EE_TypeDescriptor* typeDescriptorOfClosestEnclosingClass() override;
    // This and the similar accessors below ask the table by kind on each call, so no descriptor
    // has to be made before it is needed.
    EE_TypeDescriptor& boolTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_bool); }
    EE_TypeDescriptor& charTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_char); }
    EE_TypeDescriptor& wchar_tTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_wchar_t); }
    EE_TypeDescriptor& signedCharTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_signedChar); }
    EE_TypeDescriptor& unsignedCharTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_unsignedChar); }
    EE_TypeDescriptor& signedShortIntTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_short); }
    EE_TypeDescriptor& unsignedShortIntTypeDescriptor() override {
        return predefined(EE_TypeDescriptor::k_unsignedShort);
    }
    EE_TypeDescriptor& signedIntTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_int); }
    EE_TypeDescriptor& unsignedIntTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_unsignedInt); }
    EE_TypeDescriptor& signedLongIntTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_long); }
    EE_TypeDescriptor& unsignedLongIntTypeDescriptor() override {
        return predefined(EE_TypeDescriptor::k_unsignedLong);
    }
    EE_TypeDescriptor& signedLongLongIntTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_longLong); }
    EE_TypeDescriptor& unsignedLongLongIntTypeDescriptor() override {
        return predefined(EE_TypeDescriptor::k_unsignedLongLong);
    }
    // size_t and ptrdiff_t have no kind of their own, since they stand for some integer type, so
    // the table is asked for them directly instead of through predefined().
    EE_TypeDescriptor& sizetTypeDescriptor() override { return types_.sizetTypeDescriptor(); }
    EE_TypeDescriptor& ptrdifftTypeDescriptor() override { return types_.ptrdifftTypeDescriptor(); }
    EE_TypeDescriptor& floatTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_float); }
    EE_TypeDescriptor& doubleTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_double); }
    EE_TypeDescriptor& longDoubleTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_longDouble); }
    EE_TypeDescriptor& complexFloatTypeDescriptor() override { return predefined(EE_TypeDescriptor::k_complexFloat); }
    EE_TypeDescriptor& complexDoubleTypeDescriptor() override {
        return predefined(EE_TypeDescriptor::k_complexDouble);
    }
    EE_TypeDescriptor& complexLongDoubleTypeDescriptor() override {
        return predefined(EE_TypeDescriptor::k_complexLongDouble);
    }
    EE_TypeDescriptor& pointerToCharTypeDescriptor() override { return types_.pointerToCharTypeDescriptor(); }
    EE_TypeDescriptor& pointerToWchartTypeDescriptor() override { return types_.pointerToWchartTypeDescriptor(); }

    // The result may be the argument itself with its const removed, so treat it as shared and do
    // not alter it.
    EE_TypeDescriptor& underlyingTypeDescriptor(const EE_TypeDescriptor& type) override;
    std::uint64_t sizeOfInt() override;
    std::uint64_t sizeOfLongInt() override;
    std::uint64_t sizeOf(const EE_TypeDescriptor& type) override;
    // Nonzero means the same type. Use this and not a comparison of descriptor addresses.
    int isSameAs(const EE_TypeDescriptor& a, const EE_TypeDescriptor& b) override;

    EE_TypeDescriptor& findOrCreatePredefinedTypeDescriptor(Kind kind, int) override;
    // Makes references and pointers only: a kind other than k_reference is treated as a pointer.
    // Arrays and named types have their own methods below.
    EE_TypeDescriptor& findOrCreateTypeDescriptor(Kind kind, const EE_TypeDescriptor& type, int) override;
    // Throws an EE_Exception when the dimension comes out negative.
    EE_TypeDescriptor& findOrCreateArrayTypeDescriptor(const EE_TypeDescriptor& element,
                                                       EE_Expression& dimension) override;
    EE_TypeDescriptor& findOrCreateNamedTypeDescriptor(Kind kind, EE_Declaration& declaration, int) override;

    EE_Expression& createConditionalExpression(EE_Expression& condition, EE_Expression& second,
                                               EE_Expression& third) override;
    EE_Expression& createUnaryExpression(EE_UnaryExpression::Kind kind, EE_Expression& operand) override;
    EE_Expression& createBinaryExpression(EE_BinaryExpression::Kind kind, EE_Expression& left,
                                          EE_Expression& right) override;
    EE_Expression& createCastExpression(EE_CastExpression::Kind kind, const EE_TypeDescriptor& type,
                                        EE_Expression& operand) override;
    EE_Expression& createSizeofTypeExpression(const EE_TypeDescriptor& type) override;
    EE_Expression& createTypeidOfTypeExpression(const EE_TypeDescriptor& type) override;
    EE_Expression& createOffsetofExpression(EE_Name& name) override;
    EE_Expression& createMemberExpression(EE_MemberExpression::Kind kind, EE_Expression& object,
                                          EE_Name& member) override;
    EE_Expression& createLiteralExpression(EE_LiteralValue& value) override;
    // Throws an EE_Exception when the current store is not inside a class.
    EE_Expression& createThisExpression() override;
    EE_Expression& createNameExpression(EE_Name& name) override;
    EE_Expression& createParenthesesExpression(EE_Expression& inner) override;
    EE_Expression& createImaginaryExpression() override;
    EE_Parameter& createParameter(EE_Expression& argument, EE_Parameter* next) override;
    EE_Expression& createFunctionCallExpression(EE_Expression& function, EE_Parameter* arguments) override;

    // Null means that the token's type has no literal form here or that its spelling is shorter
    // than its delimiters; the caller has to report that.
    EE_LiteralValue* findOrCreateLiteralValue(EE_Token& token) override;
    EE_LiteralValue& findOrCreateTrueLiteralValue() override;
    EE_LiteralValue& findOrCreateFalseLiteralValue() override;
    // Reads decimal text and holds values out of range at the 64-bit limits, so a result equal to
    // a limit may stand for a larger number.
    std::int64_t integerValue(const EE_LiteralValue& value) override;

    // From here to skipUntil the methods append instructions in call order, so operands have to be
    // emitted before the operation that uses them. Those that emit throw InvalidOp while no stream
    // is attached.
    void logicalNot(const EE_TypeDescriptor&) override;
    void negate(const EE_TypeDescriptor&) override;
    // Emits nothing, because the operand already is the result; it works even without a stream.
    void unaryPlus(const EE_TypeDescriptor&) override {}
    void dereference(const EE_TypeDescriptor& type) override;
    void index(const EE_TypeDescriptor& type) override;
    void realPart(const EE_TypeDescriptor&) override;
    void imaginaryPart(const EE_TypeDescriptor&) override;
    void convertTo(const EE_TypeDescriptor& type) override;
    void add(const EE_TypeDescriptor&) override;
    void subtract(const EE_TypeDescriptor&) override;
    void multiply(const EE_TypeDescriptor&) override;
    void divide(const EE_TypeDescriptor&) override;
    void remainder(const EE_TypeDescriptor&) override;
    void concatenate(const EE_TypeDescriptor&) override;
    void addressAdd(const EE_TypeDescriptor&) override;
    void addressSubtract(const EE_TypeDescriptor&) override;
    void bitwiseNot(const EE_TypeDescriptor&) override;
    void bitwiseOr(const EE_TypeDescriptor&) override;
    void bitwiseXor(const EE_TypeDescriptor&) override;
    void bitwiseAnd(const EE_TypeDescriptor&) override;
    void shiftLeft(const EE_TypeDescriptor&) override;
    void shiftRight(const EE_TypeDescriptor& type) override;
    void compareNotEqual(const EE_TypeDescriptor&) override;
    void compareEqual(const EE_TypeDescriptor&) override;
    void compareGreater(const EE_TypeDescriptor&) override;
    void compareLess(const EE_TypeDescriptor&) override;
    void compareGreaterOrEqual(const EE_TypeDescriptor&) override;
    void compareLessOrEqual(const EE_TypeDescriptor&) override;
    void load(EE_Declaration& declaration) override;
    void loadAddress(EE_Declaration& declaration) override;
    // A base address is reached by the same steps along the lookup chain that member access uses,
    // only without the member at the end.
    void loadBaseAddress(const EE_Name& name, const EE_TypeDescriptor& type) override {
        loadOwningClassAddress(name, type);
    }
    void loadMember(const EE_Name& name, const EE_TypeDescriptor& type) override;
    void loadMemberAddress(const EE_Name& name, const EE_TypeDescriptor& type) override;
    void loadThisPointer() override;
    void loadSizeOf(const EE_TypeDescriptor& type) override;
    void loadOneLiteral(const EE_TypeDescriptor&) override;
    void loadImaginaryILiteral(const EE_TypeDescriptor& type) override;
    // Loads a zero of type size_t and converts it only for floating and complex types; with an
    // integer type it stays a size_t.
    void loadZeroLiteral(const EE_TypeDescriptor&) override;
    // Throws an EE_ParseException when the stream cannot take the literal.
    void loadConstant(EE_LiteralValue& literal) override;
    void store() override;
    void storeMember(EE_Declaration& declaration) override;
    void duplicate() override;
    void pop() override;
    void functionCall(unsigned long count) override;

    // A label is created first, may then be the target of skips, and takes its place in the stream
    // only with defineLabel.
    EE_Label& createLabel() override;
    void defineLabel(EE_Label& label) override;
    void skipIfTrueUntil(EE_Label& label) override;
    void skipIfFalseUntil(EE_Label& label) override;
    void skipUntil(EE_Label& label) override;

    EE_Name& createName(EE_Declaration& declaration) override;
    // A nonzero typesOnly leaves out the lookup chain, so such a name leads to no base class steps
    // when code is emitted.
    EE_MemberName& createMemberName(EE_Declaration& declaration, int typesOnly, EE_DeclarationStore& store) override;
    EE_MemberLookupChainComponent& createMemberNameLookupChainComponent(EE_DeclarationStore& store) override;
    EE_Name* lookup(EE_String& name, EE_DeclarationStore* qualifier, int typesOnly) override;
    // May return null, for instance when the derived type has no declaration.
    EE_MemberName* lookupBase(const EE_TypeDescriptor& base, const EE_TypeDescriptor& derived) override;

    // An arena entry of a function descriptor's parameter list.
    virtual EE_ParamType& createTypeParameter(EE_TypeDescriptor* type, EE_ParamType* next);
    // The scope of the global store, which is the file scope given to the constructor.
    virtual const ScopeItem* globalScopeHandle() { return globalStore_->scope(); }

    // The descriptor of a run-time type, made once per type.
    EE_VxruiTypeDescriptor& findOrCreateTypeDescriptor(const TypeItem* type);
    // Accepts null, which like a file scope leads to the global store.
    EE_VxruiDeclarationStore& findOrCreateDeclarationStore(const ScopeItem* scope);
    EE_VxruiDeclarationStore& findOrCreateDeclarationStoreFromSymbol(const SymbolItem* symbol);
    EE_VxruiDeclaration& findOrCreateDeclaration(const SymbolItem* symbol, const char* name,
                                                 EE_DeclarationStore* store);
    EE_VxruiDeclaration& findOrCreateDeclaration(const TypeItem* type, const char* name, EE_DeclarationStore* store);
    // The same as findOrCreateDeclaration for a type, under a name that is not overloaded for
    // symbols.
    EE_VxruiDeclaration& findOrCreateVxruiDeclaration(const TypeItem* type, const char* name,
                                                      EE_DeclarationStore* store) {
        return findOrCreateDeclaration(type, name, store);
    }
    // The type declaration of a predefined descriptor, in the global store.
    EE_VxruiDeclaration& findOrCreatePredefinedDeclaration(const TypeItem* type, EE_TypeDescriptor& descriptor);
    // Only builds the store; making it the global one is left to the caller, as the constructor
    // does.
    EE_VxruiDeclarationStore& createGlobalDeclarationStore(const ScopeItem* fileScope);

    // With a member lookup chain: the steps from the chain's first class to
    // each following one.
    void loadOwningClassAddress(const EE_Name& name, const EE_TypeDescriptor& type);

    // The stream that emission appends to; the driver attaches it.
    void setInstructionStream(EE_InstructionStream* stream) { stream_ = stream; }
    const ScopeItem* contextScope() const { return contextScope_; }
    EE_VxruiTypeDescriptorTable& typeDescriptorTable() { return types_; }

private:
    // Emitters should use this and not stream_ itself, as it throws when nothing is attached.
    EE_InstructionStream& stream();
    static const SymbolItem* symbolOf(const EE_Declaration& declaration);
    EE_TypeDescriptor& predefined(Kind kind) { return types_.findOrCreatePredefinedTypeDescriptor(kind); }

    // Declared first on purpose of order: members are constructed from top to bottom and destroyed
    // in reverse, so the arena exists before types_ is built from it and outlives both types_ and
    // stores_.
    EE_StorageArena arena_;
    const ScopeItem* contextScope_;
    // Holds the stores of inner scopes, keyed by scope. The global store is kept apart in
    // globalStore_, so a search here does not find it.
    StoreTable stores_;
    EE_VxruiDeclarationStore* globalStore_ = nullptr;
    EE_VxruiDeclarationStore* currentStore_ = nullptr;
    // Built from arena_ and *this, so it must stay below arena_ in this list.
    EE_VxruiTypeDescriptorTable types_;
    // Zero means not asked yet, for this size and the next; sizeOfInt and sizeOfLongInt fill them
    // in on first use.
    std::uint64_t sizeOfInt_ = 0;
    std::uint64_t sizeOfLong_ = 0;
    // The width handed over with the constants loaded by loadOneLiteral and loadZeroLiteral.
    short literalSize_ = 8;
    // Null until the literal is first asked for; like false_ it lies in the arena and is not
    // deleted singly.
    EE_LiteralValue* true_ = nullptr;
    EE_LiteralValue* false_ = nullptr;
    // The number given out last. It is raised before use, so 0 is never the number of a label.
    unsigned labels_ = 0;
    // Not owned: the destructor leaves it alone, so whoever attaches a stream has to keep it alive
    // while code is emitted.
    EE_InstructionStream* stream_ = nullptr;
};

#endif
