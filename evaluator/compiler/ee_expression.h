// EE_Expression and its node classes: the tree that the parser builds and
// analysis and code emission walk; EE_Parameter links a call's arguments;
// EE_LiteralValue is what a literal node holds.
#ifndef EVALUATOR_COMPILER_EE_EXPRESSION_H
#define EVALUATOR_COMPILER_EE_EXPRESSION_H

#include <cstdint>

#include "evaluator/compiler/ee_string.h"
#include "evaluator/compiler/storage_arena.h"

class EE_Name;
class EE_TypeDescriptor;

class EE_NameExpression;
class EE_ThisExpression;
class EE_LiteralExpression;
class EE_UnaryExpression;
class EE_BinaryExpression;
class EE_ConditionalExpression;
class EE_CastExpression;
class EE_SizeofTypeExpression;
class EE_TypeidOfTypeExpression;
class EE_OffsetofExpression;
class EE_MemberExpression;
class EE_ParenthesesExpression;
class EE_ImaginaryExpression;
class EE_FunctionCallExpression;

// The value of a literal token; the front-end services implement it.
class EE_LiteralValue : public EE_ArenaObject {
public:
    // The evaluator refuses the literal when this returns null.
    virtual EE_TypeDescriptor* typeDescriptor() const = 0;
    virtual EE_String signature() const = 0;
};

// Common base of the nodes. It holds a class tag for switching, the type that analysis sets and a
// mark that analysis is done. Nodes refer to their children by plain pointers and declare no
// destructors, so dropping a parent does not release its children.
class EE_Expression : public EE_ArenaObject {
public:
    // The visitor and the evaluator both switch on these tags and then call the as-method of the
    // same class. A new node class needs a tag, an as-method and a case in each of the two
    // switches; without a case the visitor ignores the node and the evaluator throws.
    enum NodeClass : std::uint32_t {
        c_name = 0,
        c_this = 1,
        c_literal = 2,
        c_unary = 3,
        c_binary = 4,
        c_conditional = 5,
        c_cast = 6,
        c_sizeofType = 7,
        c_typeidOfType = 8,
        c_offsetof = 9,
        c_member = 10,
        c_parentheses = 11,
        c_imaginary = 12,
        c_functionCall = 13,
    };

    // A short word for the node with full 0, else the whole subtree.
    virtual EE_String signature(int full);
    // Checked downcasts without RTTI: the base answers null for all of them, and a node class
    // overrides just the one that names it. Callers have to test the result.
    virtual EE_NameExpression* asNameExpression() { return nullptr; }
    virtual EE_ThisExpression* asThisExpression() { return nullptr; }
    virtual EE_LiteralExpression* asLiteralExpression() { return nullptr; }
    virtual EE_UnaryExpression* asUnaryExpression() { return nullptr; }
    virtual EE_BinaryExpression* asBinaryExpression() { return nullptr; }
    virtual EE_ConditionalExpression* asConditionalExpression() { return nullptr; }
    virtual EE_CastExpression* asCastExpression() { return nullptr; }
    virtual EE_SizeofTypeExpression* asSizeofTypeExpression() { return nullptr; }
    virtual EE_TypeidOfTypeExpression* asTypeidOfTypeExpression() { return nullptr; }
    virtual EE_OffsetofExpression* asOffsetofExpression() { return nullptr; }
    virtual EE_MemberExpression* asMemberExpression() { return nullptr; }
    virtual EE_ParenthesesExpression* asParenthesesExpression() { return nullptr; }
    virtual EE_ImaginaryExpression* asImaginaryExpression() { return nullptr; }
    virtual EE_FunctionCallExpression* asFunctionCallExpression() { return nullptr; }

    NodeClass nodeClass() const { return static_cast<NodeClass>(class_); }
    // Null until analysis sets it, except for nodes that get their type when they are made, such
    // as this and casts.
    EE_TypeDescriptor* typeDescriptor() const { return type_; }
    void setTypeDescriptor(EE_TypeDescriptor* type) { type_ = type; }
    // Once this is 1 the evaluator returns the node as it stands, so a node that has been given
    // new unanalysed children must not keep the mark.
    int isAnalyzed() const { return analyzed_; }
    // Any nonzero argument is stored as 1.
    void setAnalyzed(int analyzed) { analyzed_ = analyzed ? 1 : 0; }

protected:
    // Protected, so that a node is made through a subclass, which passes its own tag.
    explicit EE_Expression(NodeClass nodeClass, EE_TypeDescriptor* type = nullptr)
        : class_(nodeClass), type_(type), analyzed_(0) {}

private:
    // Kept as a plain 32-bit integer and cast back to the enum by nodeClass().
    std::uint32_t class_;
    EE_TypeDescriptor* type_;
    int analyzed_;
};

class EE_NameExpression : public EE_Expression {
public:
    // Takes a reference and keeps its address, so the name has to outlive the node. The other node
    // classes treat their operands in the same way.
    explicit EE_NameExpression(EE_Name& name) : EE_Expression(c_name), name_(&name) {}
    EE_String signature(int full) override;
    EE_NameExpression* asNameExpression() override { return this; }
    EE_Name& name() const { return *name_; }

private:
    EE_Name* name_;
};

// The type is the pointer to the enclosing class, given when it is made.
class EE_ThisExpression : public EE_Expression {
public:
    explicit EE_ThisExpression(EE_TypeDescriptor* type) : EE_Expression(c_this, type) {}
    EE_String signature(int full) override;
    EE_ThisExpression* asThisExpression() override { return this; }
};

class EE_LiteralExpression : public EE_Expression {
public:
    explicit EE_LiteralExpression(EE_LiteralValue& value) : EE_Expression(c_literal), value_(&value) {}
    EE_String signature(int full) override;
    EE_LiteralExpression* asLiteralExpression() override { return this; }
    EE_LiteralValue& value() const { return *value_; }

private:
    EE_LiteralValue* value_;
};

class EE_UnaryExpression : public EE_Expression {
public:
    // The values are indexes into _info, so they have to stay dense and in table order.
    enum Kind : std::int32_t {
        k_complement = 0,
        k_not = 1,
        k_negate = 2,
        k_plus = 3,
        k_addressOf = 4,
        k_dereference = 5,
        k_sizeof = 6,
        k_typeid = 7,
        k_creal = 8,
        k_cimag = 9,
        // The side-effect check tests the range from here to k_postDecrement, 10 to 13. A kind put
        // between them would count as a side effect, and one of these moved out would no longer be
        // found.
        k_preIncrement = 10,
        k_postIncrement = 11,
        k_preDecrement = 12,
        k_postDecrement = 13,
    };
    static const char* const _info[14];

    EE_UnaryExpression(Kind kind, EE_Expression& operand) : EE_Expression(c_unary), kind_(kind), operand_(&operand) {}
    EE_String signature(int full) override;
    EE_UnaryExpression* asUnaryExpression() override { return this; }
    // The kind's short text; empty for a kind out of the table.
    static const char* unaryExpressionSignature(Kind kind);

    Kind kind() const { return kind_; }
    EE_Expression& operand() const { return *operand_; }
    // Analysis may return a cast wrapped round the operand, or another node altogether, and stores
    // it back through this.
    void setOperand(EE_Expression& operand) { operand_ = &operand; }

private:
    Kind kind_;
    EE_Expression* operand_;
};

class EE_BinaryExpression : public EE_Expression {
public:
    // Like the unary kinds, these index _info. The evaluator also tests k_assign to k_orAssign, 22
    // to 32, as one range, so assignments have to stay together with nothing else among them.
    enum Kind : std::int32_t {
        k_logicalOr = 0,
        k_logicalAnd = 1,
        k_bitOr = 2,
        k_bitXor = 3,
        k_bitAnd = 4,
        k_equal = 5,
        k_notEqual = 6,
        k_greaterOrEqual = 7,
        k_lessOrEqual = 8,
        k_greater = 9,
        k_less = 10,
        k_shiftLeft = 11,
        k_shiftRight = 12,
        k_add = 13,
        k_subtract = 14,
        k_multiply = 15,
        k_divide = 16,
        k_remainder = 17,
        k_arrowStar = 18,
        k_dotStar = 19,
        k_subscript = 20,
        k_concatenate = 21,
        k_assign = 22,
        k_multiplyAssign = 23,
        k_divideAssign = 24,
        k_remainderAssign = 25,
        k_addAssign = 26,
        k_subtractAssign = 27,
        k_shiftRightAssign = 28,
        k_shiftLeftAssign = 29,
        k_andAssign = 30,
        k_xorAssign = 31,
        k_orAssign = 32,
        // Stands outside the assignment range, so a comma is not itself a side effect, though its
        // operands may hold one.
        k_comma = 33,
    };
    static const char* const _info[34];

    EE_BinaryExpression(Kind kind, EE_Expression& left, EE_Expression& right)
        : EE_Expression(c_binary), kind_(kind), left_(&left), right_(&right) {}
    EE_String signature(int full) override;
    EE_BinaryExpression* asBinaryExpression() override { return this; }
    static const char* binaryExpressionSignature(Kind kind);

    Kind kind() const { return kind_; }
    EE_Expression& left() const { return *left_; }
    EE_Expression& right() const { return *right_; }
    // The evaluator may store the operands in swapped places: for 2 + p it sets p as left and 2 as
    // right.
    void setLeft(EE_Expression& e) { left_ = &e; }
    void setRight(EE_Expression& e) { right_ = &e; }

private:
    Kind kind_;
    EE_Expression* left_;
    EE_Expression* right_;
};

class EE_ConditionalExpression : public EE_Expression {
public:
    EE_ConditionalExpression(EE_Expression& condition, EE_Expression& second, EE_Expression& third)
        : EE_Expression(c_conditional), condition_(&condition), second_(&second), third_(&third) {}
    EE_String signature(int full) override;
    EE_ConditionalExpression* asConditionalExpression() override { return this; }

    EE_Expression& condition() const { return *condition_; }
    EE_Expression& second() const { return *second_; }
    EE_Expression& third() const { return *third_; }
    void setCondition(EE_Expression& e) { condition_ = &e; }
    void setSecond(EE_Expression& e) { second_ = &e; }
    void setThird(EE_Expression& e) { third_ = &e; }

private:
    EE_Expression* condition_;
    EE_Expression* second_;
    EE_Expression* third_;
};

// The target type is the node's type from the start.
class EE_CastExpression : public EE_Expression {
public:
    // Chooses the spelling in signature. The casts that analysis inserts are k_cCast.
    enum Kind : std::int32_t { k_cCast = 0, k_staticCast = 1, k_reinterpretCast = 2, k_constCast = 3 };

    // The target goes to the base as the node's type, so typeDescriptor() is valid before analysis
    // and there is no separate target field.
    EE_CastExpression(Kind kind, EE_TypeDescriptor& target, EE_Expression& operand)
        : EE_Expression(c_cast, &target), kind_(kind), operand_(&operand) {}
    EE_String signature(int full) override;
    EE_CastExpression* asCastExpression() override { return this; }

    Kind kind() const { return kind_; }
    EE_Expression& operand() const { return *operand_; }
    void setOperand(EE_Expression& operand) { operand_ = &operand; }

private:
    Kind kind_;
    EE_Expression* operand_;
};

// Carries two types: measured() is the one inside the parentheses, while typeDescriptor() is the
// type of the result, which analysis sets to size_t.
class EE_SizeofTypeExpression : public EE_Expression {
public:
    explicit EE_SizeofTypeExpression(EE_TypeDescriptor& measured) : EE_Expression(c_sizeofType), measured_(&measured) {}
    EE_String signature(int full) override;
    EE_SizeofTypeExpression* asSizeofTypeExpression() override { return this; }
    EE_TypeDescriptor& measured() const { return *measured_; }

private:
    EE_TypeDescriptor* measured_;
};

class EE_TypeidOfTypeExpression : public EE_Expression {
public:
    explicit EE_TypeidOfTypeExpression(EE_TypeDescriptor& type) : EE_Expression(c_typeidOfType), type_(&type) {}
    EE_String signature(int full) override;
    EE_TypeidOfTypeExpression* asTypeidOfTypeExpression() override { return this; }
    EE_TypeDescriptor& type() const { return *type_; }

private:
    // Separate from the base's private field of the same name: type() reads this one and
    // typeDescriptor() reads the base's.
    EE_TypeDescriptor* type_;
};

// Holds a name and no child expression, so a tree walk ends here. The evaluator has no case for it
// and refuses it.
class EE_OffsetofExpression : public EE_Expression {
public:
    explicit EE_OffsetofExpression(EE_Name& name) : EE_Expression(c_offsetof), name_(&name) {}
    EE_String signature(int full) override;
    EE_OffsetofExpression* asOffsetofExpression() override { return this; }
    EE_Name& name() const { return *name_; }

private:
    EE_Name* name_;
};

class EE_MemberExpression : public EE_Expression {
public:
    // Decides how the evaluator treats the object: as an address for a dot, as a value, which is
    // the pointer itself, for an arrow.
    enum Kind : std::int32_t { k_dot = 0, k_arrow = 1 };

    EE_MemberExpression(Kind kind, EE_Expression& object, EE_Name& member)
        : EE_Expression(c_member), kind_(kind), object_(&object), member_(&member) {}
    EE_String signature(int full) override;
    EE_MemberExpression* asMemberExpression() override { return this; }

    Kind kind() const { return kind_; }
    EE_Expression& object() const { return *object_; }
    void setObject(EE_Expression& object) { object_ = &object; }
    EE_Name& member() const { return *member_; }

private:
    Kind kind_;
    EE_Expression* object_;
    EE_Name* member_;
};

// Parentheses stay in the tree as a node of their own. Code that looks for a certain operand has
// to step through them in a loop, since they can be nested, as in ((a)).
class EE_ParenthesesExpression : public EE_Expression {
public:
    explicit EE_ParenthesesExpression(EE_Expression& inner) : EE_Expression(c_parentheses), inner_(&inner) {}
    EE_String signature(int full) override;
    EE_ParenthesesExpression* asParenthesesExpression() override { return this; }
    EE_Expression& inner() const { return *inner_; }
    void setInner(EE_Expression& inner) { inner_ = &inner; }

private:
    EE_Expression* inner_;
};

// The imaginary unit __I.
class EE_ImaginaryExpression : public EE_Expression {
public:
    EE_ImaginaryExpression() : EE_Expression(c_imaginary) {}
    EE_String signature(int full) override;
    EE_ImaginaryExpression* asImaginaryExpression() override { return this; }
};

// One argument of a call; the parser prepends, so a list runs from the
// last argument to the first.
class EE_Parameter : public EE_ArenaObject {
public:
    // next is the argument written before this one. For f(a, b, c) the list starts at c and goes
    // on to b and then a, whose next is null.
    EE_Parameter(EE_Expression& argument, EE_Parameter* next) : next_(next), argument_(&argument) {}
    // The argument in full, then ", " and the rest of the list.
    EE_String signature();

    EE_Parameter* next() const { return next_; }
    EE_Expression& argument() const { return *argument_; }
    // Replaces the expression and leaves the link alone, so the evaluator can insert conversions
    // while it walks the list.
    void setArgument(EE_Expression& argument) { argument_ = &argument; }

private:
    EE_Parameter* next_;
    EE_Expression* argument_;
};

class EE_FunctionCallExpression : public EE_Expression {
public:
    // arguments is a pointer and not a reference because a call such as f() has none, and null
    // stands for the empty list.
    EE_FunctionCallExpression(EE_Expression& function, EE_Parameter* arguments)
        : EE_Expression(c_functionCall), function_(&function), arguments_(arguments) {}
    EE_String signature(int full) override;
    EE_FunctionCallExpression* asFunctionCallExpression() override { return this; }

    EE_Expression& function() const { return *function_; }
    void setFunction(EE_Expression& function) { function_ = &function; }
    EE_Parameter* arguments() const { return arguments_; }

private:
    EE_Expression* function_;
    EE_Parameter* arguments_;
};

#endif
