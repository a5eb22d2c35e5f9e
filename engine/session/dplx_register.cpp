/*
 * Holds the text shown for each register of a thread and works out whether it has changed. An
 * update reads the register, sorts the outcome by result and status, and leaves the new text and
 * the change flags for the caller to report. The derived classes supply the conversion between
 * bits and text, one for integers and one for floating point. Setting a value writes to the thread
 * only and leaves the shown text to the next update.
 */
#include "engine/session/dplx_register.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/debuggee/dsl_thread.h"
#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_register_manager.h"
#include "engine/session/dplx_session.h"
#include "foundation/assertion.h"
#include "foundation/message.h"
#include "foundation/target_bytes.h"
#include "ppc/hsl_register.h"

namespace {
// This 5 is compared with the return value of read_register, the 5 below with the status it fills
// in. They are separate scales and must not be swapped.
constexpr int kNotAllocatedResult = 5;
constexpr int kNotUsedStatus = 5;
constexpr int kNotAvailableStatus = 3;

// The catalog texts, read once.
const EncodedString& catalogText(int number) {
    static const EncodedString notUsed = CUL_Message(2).text();
    static const EncodedString notAvailable = CUL_Message(3).text();
    static const EncodedString notAllocated = CUL_Message(4).text();
    return number == 2 ? notUsed : number == 3 ? notAvailable : notAllocated;
}

const char* textOf(const EncodedString& s) { return s.length() != 0 ? static_cast<const char*>(s) : ""; }

// The text without the blanks at both ends.
std::string trimmed(const EncodedString& text) {
    // For two blanks, 1F and one more blank, first is 2 and the last kept index is 3, so two
    // characters from index 2 remain. Text of blanks alone gives an empty string.
    std::string s(textOf(text), text.length());
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The sizes are compared first, so an emptied pattern does not equal one read from a register.
// update() relies on this after a failed read.
bool sameValue(const Bit_Pattern& a, const Bit_Pattern& b) {
    return a.bit_count() == b.bit_count() && a.byte_count() == b.byte_count() &&
           (a.byte_count() == 0 || std::memcmp(a.bytes(), b.bytes(), a.byte_count()) == 0);
}
}  // namespace

// Does not call update(): that needs the format() of the derived class, which virtual calls do not
// reach while the base is being constructed. Each derived constructor makes the first update
// itself.
DPLX_Register::DPLX_Register(const HSL_Register& reg, DPLX_DU& unit, int id, DPLX_Register_Manager& manager,
                             int group)
    : manager_(&manager), hslRegister_(&reg), unit_(&unit), kind_(static_cast<int>(reg.type())), group_(group),
      id_(id) {
    value_.allocate(reg.size());
    if (reg.size() == 1) typeBits_ |= kSingleBit;
    if (!reg.is_writable()) typeBits_ |= kConstant;
    // Stored now so that the first update() does not take the name for a changed one.
    if (reg.is_virtual()) physicalName_ = currentPhysicalName();
}

// Withdraws any change still queued for this register, so the command processor keeps no pointer
// to it.
DPLX_Register::~DPLX_Register() { unit_->process().session().commandProcessor().removeRegisterChange(this); }

// The physical register behind a virtual one depends on the thread's expression context, so it is
// asked for anew each time.
const EncodedString& DPLX_Register::currentPhysicalName() const {
    return hslRegister_->physical_name(unit_->thread().dsl_thread().expression_context());
}

// A virtual register shows both names: FP held in R31 becomes FP (R31).
EncodedString DPLX_Register::name() const {
    EncodedString n = hslRegister_->name();
    if (hslRegister_->is_virtual())
        n += EncodedString(" (", EncodedString::kUTF8) + physicalName_ + EncodedString(")", EncodedString::kUTF8);
    return n;
}

// Answers 2 when the register is deleted, 1 when there is something to report and 0 when there is
// not. A deleted register is not read again.
int DPLX_Register::update() {
    if (flags == kDeleted) {
        refreshPending_ = 0;
        return 2;
    }
    unsigned change = 0;
    if (hslRegister_->is_virtual()) {
        const EncodedString& now = currentPhysicalName();
        if (now != physicalName_) {
            physicalName_ = now;
            change |= kNameChanged;
        }
    }
    Bit_Pattern read;
    read.allocate(hslRegister_->size());
    int status = 0;
    const CUL_Status::Code result = unit_->thread().dsl_thread().read_register(read, *hslRegister_, status);
    EncodedString text;
    // The register does not exist for this thread. Assigning flags, instead of adding a bit, drops
    // all earlier marks and makes the test at the top hold from now on.
    if (result == kNotAllocatedResult) {
        valueText_ = catalogText(4);
        value_ = Bit_Pattern();
        refreshPending_ = 0;
        flags = kDeleted;
        return 2;
    }
    // Another failed read shows the text for not available. The emptied value_ differs from the
    // next good read, so that read is not taken for unchanged.
    if (result != 0) {
        text = catalogText(3);
        value_ = Bit_Pattern();
    } else if (status == kNotUsedStatus) {
        refreshPending_ = 0;
        if (lastStatus_ == kNotUsedStatus) return 0;
        lastStatus_ = kNotUsedStatus;
        text = catalogText(2);
        // A new register shows it from the start, not as a change.
        if ((flags & kNew) != 0) valueText_ = text;
    } else {
        // Nothing to do when bits, status and physical name are all as before. refreshPending_,
        // set by setValue, forces the way through even for equal bits.
        if (sameValue(read, value_) && status == lastStatus_ && refreshPending_ == 0 && change == 0) return 0;
        if (status == kNotAvailableStatus) {
            refreshPending_ = 0;
            if (lastStatus_ == kNotAvailableStatus) return 0;
            value_ = read;
            text = catalogText(3);
            lastStatus_ = kNotAvailableStatus;
        } else {
            lastStatus_ = status;
            EncodedString formatted;
            if (format(read, formatted)) {
                value_ = read;
                text = formatted;
            } else {
                // value_ keeps its earlier bits here, since the new ones have no text to go with
                // them.
                CUL_assert(__FILE__, __LINE__, "format_value(new_bit_value, newValue)");
                text = catalogText(3);
            }
        }
    }
    refreshPending_ = 0;
    if (text != valueText_) {
        valueText_ = text;
        change |= kValueChanged;
    }
    flags |= change;
    // A new register answers 1 only if its value changed as well; one that is no longer new
    // answers 1 whenever it gets this far.
    return (flags & kValueChanged) != 0 || (flags & kNew) == 0 ? 1 : 0;
}

// Looks only at the name and does not read the register. Both change bits are set, although
// valueText_ stays as it was.
int DPLX_Register::refreshPhysicalName() {
    if (!hslRegister_->is_virtual()) return 0;
    const EncodedString& now = currentPhysicalName();
    if (now == physicalName_) return 0;
    physicalName_ = now;
    flags = kNameChanged | kValueChanged;
    return 1;
}

// Answers 0 for success, 2 for a register that cannot be written, and 1 for empty or unreadable
// text or a failed write.
int DPLX_Register::setValue(const EncodedString& text) {
    if (!hslRegister_->is_writable()) return 2;
    if (text.length() == 0) return 1;
    Bit_Pattern parsed;
    if (!parse(parsed, text)) return 1;
    DSL_Thread& thread = unit_->thread().dsl_thread();
    Bit_Pattern current;
    current.allocate(hslRegister_->size());
    int status = 0;
    // The write is left out when the register already holds these bits. If the read fails, the two
    // count as different and the write is tried.
    const bool same = thread.read_register(current, *hslRegister_, status) == 0 && sameValue(current, parsed);
    if (!same && thread.write_register(parsed, *hslRegister_) != 0) return 1;
    // Set even when nothing was written, so the next update() does not stop at its test for an
    // unchanged value.
    refreshPending_ = 1;
    return 0;
}

// ---- integer and sub-registers ----

DPLX_Integer_Register::DPLX_Integer_Register(const HSL_Register& reg, DPLX_DU& unit, int id,
                                             DPLX_Register_Manager& manager, int group)
    : DPLX_Register(reg, unit, id, manager, group) {
    update();
}

// Leaves out the first update(), so that a derived class can run it once its own part is
// constructed.
DPLX_Integer_Register::DPLX_Integer_Register(const HSL_Register& reg, DPLX_DU& unit, int id,
                                             DPLX_Register_Manager& manager, int group, NoRead)
    : DPLX_Register(reg, unit, id, manager, group) {}

// Cuts the pattern's text to one digit for every four bits, rounded up: 32 bits give 8 digits, 5
// bits give 2. Only zeros may be cut off in front. For a one-bit register 01 becomes 1, while 10
// makes the method fail.
bool DPLX_Integer_Register::format(const Bit_Pattern& value, EncodedString& out) const {
    EncodedString all;
    value.format(all);
    const unsigned digits = (hslRegister().size() + 3) / 4;
    const unsigned length = all.length();
    if (length <= digits) {
        out = all;
        return true;
    }
    const char* text = all;
    for (unsigned i = 0; i < length - digits; ++i)
        if (text[i] != '0') return false;
    out = EncodedString(text + (length - digits), EncodedString::kUTF8);
    return true;
}

bool DPLX_Integer_Register::parse(Bit_Pattern& value, const EncodedString& text) const {
    // A pattern without bits is the sign that the text could not be converted.
    value = Bit_Pattern(hslRegister().size(), trimmed(text).c_str());
    return value.bit_count() != 0;
}

DPLX_Sub_Register::DPLX_Sub_Register(const HSL_Register& reg, DPLX_DU& unit, int id, DPLX_Register_Manager& manager,
                                     int group)
    : DPLX_Integer_Register(reg, unit, id, manager, group, NoRead{}) {
    update();
}

// ---- floating-point registers ----

DPLX_Float_Register::DPLX_Float_Register(const HSL_Register& reg, DPLX_DU& unit, int id,
                                         DPLX_Register_Manager& manager, int group)
    : DPLX_Register(reg, unit, id, manager, group) {
    update();
}

// Takes the first eight bytes as a double, also for a register wider than 64 bits. The bytes pass
// through an integer and memcpy, which avoids reading them through a pointer of another type.
bool DPLX_Float_Register::format(const Bit_Pattern& value, EncodedString& out) const {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, value.bytes(), value.byte_count() < 8 ? value.byte_count() : 8);
    const std::uint64_t bits = target_bytes::readU64(bytes);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    char text[64];
    // The narrow form needs up to 24 characters: sign, one digit, point, 16 digits, E, exponent
    // sign and three exponent digits. Shorter text is padded with blanks on the right, so 1.5
    // takes 23 characters and one blank.
    if (hslRegister().size() > 64)
        std::snprintf(text, sizeof text, "%-+28.19LE", static_cast<long double>(d));
    else
        std::snprintf(text, sizeof text, "%-+24.16lE", d);
    out = EncodedString(text, EncodedString::kUTF8);
    return true;
}

// The register gets a double in its first eight bytes, even when the text was read as a long
// double.
bool DPLX_Float_Register::parse(Bit_Pattern& value, const EncodedString& text) const {
    const bool wide = hslRegister().size() > 64;
    char extra[2];
    double d = 0;
    int converted;
    if (wide) {
        // Read into a long double: "%LE" stores one, which a double cannot hold.
        long double wideValue = 0;
        converted = std::sscanf(textOf(text), "%28LE %1s", &wideValue, extra);
        d = static_cast<double>(wideValue);
    } else {
        converted = std::sscanf(textOf(text), "%24lE %1s", &d, extra);
    }
    // Exactly one conversion means a number with nothing but blanks after it. For 1.5 x the extra
    // field matches too and the count is 2; empty text gives EOF. Both are refused, and so is a
    // number longer than the field width, whose rest lands in extra.
    if (converted != 1) return false;
    value.allocate(hslRegister().size());
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // A register of fewer than eight bytes cannot take the double, so setValue answers 1 for it.
    if (value.byte_count() < 8) return false;
    target_bytes::writeU64(value.bytes(), bits);
    return true;
}
