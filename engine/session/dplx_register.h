// DPLX_Register: one register of a unit's register view, with its value as
// text and its change flags; the kinds format and parse values their way.
#ifndef ENGINE_SESSION_DPLX_REGISTER_H
#define ENGINE_SESSION_DPLX_REGISTER_H

#include "foundation/bit_pattern.h"
#include "foundation/encoded_string.h"

class DPLX_DU;
class DPLX_Register_Manager;
class HSL_Register;

class DPLX_Register {
public:
    // Flag word.
    static constexpr unsigned kDeleted = 0x80000000u;
    static constexpr unsigned kNew = 0x40000000u;
    static constexpr unsigned kNameChanged = 0x20000000u;
    static constexpr unsigned kValueChanged = 0x10000000u;
    // Type bits.
    static constexpr unsigned kSingleBit = 0x80000000u;
    static constexpr unsigned kConstant = 0x40000000u;

    DPLX_Register(const DPLX_Register&) = delete;
    DPLX_Register& operator=(const DPLX_Register&) = delete;
    // Leaves the pending register packet.
    virtual ~DPLX_Register();

    // The value as text; false when it cannot be shown.
    virtual bool format(const Bit_Pattern& value, EncodedString& out) const = 0;
    // A typed text as a value of the register's size; false when it is none.
    virtual bool parse(Bit_Pattern& value, const EncodedString& text) const = 0;

    // Reads the register again: 2 deleted, 1 to report, 0 unchanged.
    int update();
    // 1 when a virtual register now stands for another physical register.
    int refreshPhysicalName();
    // Writes a typed value: 0 done, 1 failed, 2 not writable.
    int setValue(const EncodedString& text);
    // The plug-in's name; a virtual register adds " (physical)".
    EncodedString name() const;

    const HSL_Register& hslRegister() const { return *hslRegister_; }
    DPLX_DU& unit() const { return *unit_; }
    int kind() const { return kind_; }
    int group() const { return group_; }
    int id() const { return id_; }
    unsigned typeBits() const { return typeBits_; }
    const EncodedString& valueText() const { return valueText_; }
    const EncodedString& physicalName() const { return physicalName_; }

    unsigned flags = kNew | kNameChanged;

protected:
    DPLX_Register(const HSL_Register& reg, DPLX_DU& unit, int id, DPLX_Register_Manager& manager, int group);

private:
    const EncodedString& currentPhysicalName() const;

    DPLX_Register_Manager* manager_;
    const HSL_Register* hslRegister_;
    DPLX_DU* unit_;
    int kind_;
    EncodedString valueText_;
    EncodedString physicalName_;
    Bit_Pattern value_;
    int group_;
    unsigned typeBits_ = 0;
    int id_;
    int lastStatus_ = 0;
    unsigned char refreshPending_ = 1;
};

// Registers of types 0 and 2: hexadecimal digits of the register's width.
class DPLX_Integer_Register : public DPLX_Register {
public:
    DPLX_Integer_Register(const HSL_Register& reg, DPLX_DU& unit, int id, DPLX_Register_Manager& manager, int group);
    bool format(const Bit_Pattern& value, EncodedString& out) const override;
    bool parse(Bit_Pattern& value, const EncodedString& text) const override;

protected:
    // For the sub-register, which reads after its own construction.
    struct NoRead {};
    DPLX_Integer_Register(const HSL_Register& reg, DPLX_DU& unit, int id, DPLX_Register_Manager& manager, int group,
                          NoRead);
};

// The parts of a register of type 2, shown like integer registers.
class DPLX_Sub_Register : public DPLX_Integer_Register {
public:
    DPLX_Sub_Register(const HSL_Register& reg, DPLX_DU& unit, int id, DPLX_Register_Manager& manager, int group);
};

// Registers of types 1 and 3: a double in exponent notation.
class DPLX_Float_Register : public DPLX_Register {
public:
    DPLX_Float_Register(const HSL_Register& reg, DPLX_DU& unit, int id, DPLX_Register_Manager& manager, int group);
    bool format(const Bit_Pattern& value, EncodedString& out) const override;
    bool parse(Bit_Pattern& value, const EncodedString& text) const override;
};

#endif
