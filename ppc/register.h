// IHSL_Register: a register described by one constant row of a register table.
#ifndef PPC_REGISTER_H
#define PPC_REGISTER_H

#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "ppc/hsl_register.h"

class IHSL_Machine_Expression;

class IHSL_Register final : public HSL_Register {
public:
    enum Attribute : unsigned {
        kReadable = 1,
        kWritable = 2,
        kCommon = 4,  // listed in its group's common registers
        kVirtual = 8,
        kInstructionPointer = 16,
    };
    static constexpr unsigned kNone = 0x7FFFFFFF;  // no containing register

    // One row of a register table.
    struct Data {
        Data(const char* name, unsigned id, unsigned size, HSL_Register::Type type,
             IHSL_Register::Attribute attribute, unsigned group, unsigned containing,
             unsigned subRegisterCount, const IHSL_Machine_Expression* expression,
             const EncodedString* physicalNames);
        Data(const Data& other) = default;
        Data& operator=(const Data& other) = default;

        IHSL_Register::Attribute attribute;
        unsigned containing;
        unsigned group;
        unsigned id;
        EncodedString name;
        const IHSL_Machine_Expression* physicalNameExpression;  // null: none
        const EncodedString* physicalNames;  // indexed by the expression's value
        unsigned size;                       // bits
        unsigned subRegisterCount;
        HSL_Register::Type type;
    };

    // Joins its group's common registers when common, and the containing
    // register's sub-registers.
    IHSL_Register(const Data& row, const HSL_Register_Group& group, HSL_Register* containing);
    ~IHSL_Register() = default;

    const HSL_Register* containing_register() const override { return containing_; }
    const HSL_Register_Group& group() const override { return *group_; }
    unsigned id() const override { return row_->id; }
    bool is_common() const override { return (row_->attribute & kCommon) != 0; }
    bool is_instruction_pointer() const override { return (row_->attribute & kInstructionPointer) != 0; }
    bool is_readable() const override { return (row_->attribute & kReadable) != 0; }
    bool is_virtual() const override { return (row_->attribute & kVirtual) != 0; }
    bool is_writable() const override { return (row_->attribute & kWritable) != 0; }
    const EncodedString& name() const override { return row_->name; }
    // Without a physical-name expression the register's own name.
    const EncodedString& physical_name(const HSL_Machine_Expression_Context& context) const override;
    unsigned size() const override { return row_->size; }
    const List<HSL_Register*>& sub_registers() const override { return subRegisters_; }
    Type type() const override { return row_->type; }

    void add_sub_register(const IHSL_Register& reg);

private:
    HSL_Register* containing_;
    const Data* row_;
    const HSL_Register_Group* group_;
    List<HSL_Register*> subRegisters_;
};

#endif
