/*
 * Keeps a table of register values, each with a size and a valid flag. Ids reach the table through
 * convertIdtoReg, and the overloads that take a register forward to those that take an id.
 * initializeRegister gives an entry its size and loads its value from the context; setting or
 * invalidating a register later leaves the size alone. A register that was never initialized
 * therefore has size 0 and reads as an empty pattern, even after setRegister.
 */
#include "ppc/register_context.h"

#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "ppc/hsl_register.h"

// maxIndex is the highest index, not a count: 9 makes 10 entries, and a negative value makes an
// empty table.
IHSL_Register_Context::IHSL_Register_Context(const HSL_Machine_Expression_Context& context, int maxIndex)
    : HSL_Register_Context(context), entries_(maxIndex >= 0 ? static_cast<unsigned>(maxIndex) + 1 : 0) {
    const ContextRegister empty = {0, 0, 0};
    for (int i = 0; i <= maxIndex; ++i) entries_.append(empty);
}

IHSL_Register_Context::IHSL_Register_Context(const IHSL_Register_Context& other)
    : HSL_Register_Context(other), entries_(other.entries_) {}

HSL_Register_Context& IHSL_Register_Context::operator=(const HSL_Register_Context& other) {
    if (this == &other) return *this;
    // The other context may be of a different class. The cast then gives null, the table here
    // keeps its entries, and only the fields below are taken over.
    const IHSL_Register_Context* table = dynamic_cast<const IHSL_Register_Context*>(&other);
    if (table != nullptr) entries_ = table->entries_;
    context = other.context;
    returnAddress = other.returnAddress;
    stackPointer = other.stackPointer;
    return *this;
}

// Gives null when the id maps to a negative index or one past the table, so callers need only that
// one check. The pointer leads into entries_ and must not be kept across an assignment of the
// context.
IHSL_Register_Context::ContextRegister* IHSL_Register_Context::entry(unsigned id) {
    const int index = convertIdtoReg(id);
    if (index < 0 || static_cast<unsigned>(index) >= entries_.count()) return nullptr;
    return &entries_[static_cast<unsigned>(index)];
}

const IHSL_Register_Context::ContextRegister* IHSL_Register_Context::entry(unsigned id) const {
    const int index = convertIdtoReg(id);
    if (index < 0 || static_cast<unsigned>(index) >= entries_.count()) return nullptr;
    return &entries_[static_cast<unsigned>(index)];
}

Bit_Pattern IHSL_Register_Context::readRegister(const HSL_Register& reg) const {
    return readRegister(reg.id());
}

// Does not look at the valid flag: an invalidated 32-bit register still gives 4 bytes, all zero.
// Without an entry or a usable size the pattern has no bits.
Bit_Pattern IHSL_Register_Context::readRegister(unsigned id) const {
    Bit_Pattern pattern;
    const ContextRegister* e = entry(id);
    const unsigned size = e != nullptr ? e->size : 0;
    if (size == 8 || size == 16 || size == 32 || size == 64) {
        pattern.allocate(size);
        target_bytes::writeUnsigned(pattern.bytes(), size / 8, e->value);
    } else {
        pattern.allocate(0);
    }
    return pattern;
}

unsigned long long IHSL_Register_Context::registerValue(const HSL_Register& reg) const {
    return registerValue(reg.id());
}

unsigned long long IHSL_Register_Context::registerValue(unsigned id) const {
    const ContextRegister* e = entry(id);
    // A result of 0 can mean a missing entry, an invalidated register or a real zero;
    // isRegisterValid tells the last one apart.
    return e != nullptr ? e->value : 0;
}

unsigned IHSL_Register_Context::registerSize(const HSL_Register& reg) const {
    return registerSize(reg.id());
}

unsigned IHSL_Register_Context::registerSize(unsigned id) const {
    const ContextRegister* e = entry(id);
    return e != nullptr ? e->size : 0;
}

int IHSL_Register_Context::setRegister(const HSL_Register& reg, const Bit_Pattern& value) {
    return setRegister(reg.id(), static_cast<unsigned long long>(value));
}

int IHSL_Register_Context::setRegister(unsigned id, const Bit_Pattern& value) {
    // The cast selects the overload for numbers; without it this method would call itself without
    // end.
    return setRegister(id, static_cast<unsigned long long>(value));
}

// Returns 0 on success and 1 when the id has no entry. The other overloads end up here.
int IHSL_Register_Context::setRegister(unsigned id, unsigned long long value) {
    ContextRegister* e = entry(id);
    if (e == nullptr) return 1;
    e->value = value;
    e->valid = 1;
    return 0;
}

// Sizes are kept, so a later setRegister makes an entry fully readable again.
int IHSL_Register_Context::invalidateAll() {
    for (ContextRegister& e : entries_) {
        e.value = 0;
        e.valid = 0;
    }
    return HSL_Register_Context::invalidateAll();
}

int IHSL_Register_Context::invalidateRegister(const HSL_Register& reg) {
    return invalidateRegister(reg.id());
}

int IHSL_Register_Context::invalidateRegister(unsigned id) {
    ContextRegister* e = entry(id);
    if (e == nullptr) return 1;
    e->value = 0;
    e->valid = 0;
    return 0;
}

bool IHSL_Register_Context::isRegisterValid(const HSL_Register& reg) const {
    return isRegisterValid(reg.id());
}

bool IHSL_Register_Context::isRegisterValid(unsigned id) const {
    const ContextRegister* e = entry(id);
    return e != nullptr && e->valid != 0;
}

// The instruction is not examined. All values are dropped, so that none from before the step is
// taken as current.
HSL_Register_Context& IHSL_Register_Context::undoPrologInstruction(const HSL_Instruction&) {
    invalidateAll();
    return *this;
}

int IHSL_Register_Context::doEpilogInstruction(const HSL_Instruction&) {
    invalidateAll();
    return kNotEpilog;
}

int IHSL_Register_Context::initializeRegister(const HSL_Register* reg) {
    if (reg == nullptr) return 1;
    ContextRegister* e = entry(reg->id());
    const unsigned size = reg->size();
    // Tested before the entry is touched, so a refused register leaves it unchanged. The accepted
    // sizes also fit the unsigned char below.
    if (e == nullptr || (size != 8 && size != 16 && size != 32 && size != 64)) return 1;
    e->size = static_cast<unsigned char>(size);
    e->value = static_cast<unsigned long long>(context->read_register(*reg));
    e->valid = 1;
    return 0;
}
