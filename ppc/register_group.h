// IHSL_Register_Group: a register group described by one constant row of a
// group table.
#ifndef PPC_REGISTER_GROUP_H
#define PPC_REGISTER_GROUP_H

#include "foundation/list.h"
#include "foundation/message.h"
#include "ppc/hsl_register_group.h"

// The descriptive answers come straight from the table row; what an object adds of its own is the
// list of common registers.
class IHSL_Register_Group final : public HSL_Register_Group {
public:
    enum Type : unsigned {
        kFloatingPoint = 0,
        kGeneralPurpose = 1,
        kSpecialPurpose = 2,
    };

    // One row of a group table.
    struct Data {
        Data(CUL_Message name, unsigned id, Type type, unsigned capacity);
        Data(const Data& other) = default;
        Data& operator=(const Data& other) = default;

        unsigned capacity;  // initial capacity of the common-register list
        unsigned id;
        CUL_Message name;   // a message of the debugger's catalog
        Type type;
    };

    explicit IHSL_Register_Group(const Data& row);
    ~IHSL_Register_Group() = default;

    const List<HSL_Register*>& common_registers() const override { return common_; }
    unsigned id() const override { return row_->id; }
    bool is_floating_point() const override { return row_->type == kFloatingPoint; }
    bool is_general_purpose() const override { return row_->type == kGeneralPurpose; }
    bool is_special_purpose() const override { return row_->type == kSpecialPurpose; }
    // A group counts as absent until add_common_register has put a register in its list, whatever
    // its row says.
    bool is_not_present() const override { return common_.count() == 0; }
    // Compares identity, not content: two groups made from the same row are unequal.
    bool operator==(const HSL_Register_Group& other) const override { return this == &other; }
    bool operator!=(const HSL_Register_Group& other) const override { return !(*this == other); }
    const CUL_Message& name() const override { return row_->name; }

    // Keeps the address of reg, so reg must stay alive as long as the list is used.
    void add_common_register(const HSL_Register& reg);

private:
    List<HSL_Register*> common_;
    // Not owned: the row must outlive the group, as the static rows of powerPCGroupTable do.
    const Data* row_;
};

#endif
