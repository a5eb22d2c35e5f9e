/*
 * Builds a processor model from constant tables and finds its registers by name, id or DWARF
 * number. Groups are made first, then registers, then the instruction pointer is picked, because
 * each step refers to objects of the one before. instance hands out one shared model per register
 * width.
 */
#include "ppc/processor.h"

#include "foundation/cul_exception.h"
#include "ppc/processor_powerpc.h"

IHSL_Processor::IHSL_Processor(const char* name, unsigned groupCount,
                               const IHSL_Register_Group::Data* groups, unsigned registerCount,
                               const IHSL_Register::Data* registers,
                               unsigned instructionPointerIndex, unsigned aliasCount,
                               const Register_Alias* aliases)
    : instructionPointer_(nullptr), name_(name, EncodedString::kUTF8), aliases_(aliases),
      aliasCount_(aliasCount) {
    for (unsigned i = 0; i < groupCount; ++i) groups_.append(new IHSL_Register_Group(groups[i]));
    for (unsigned i = 0; i < registerCount; ++i) {
        const IHSL_Register::Data& row = registers[i];
        // Only registers already made can be looked up, so a containing register must stand in an
        // earlier row than its parts; kNone fails the test and gives null.
        HSL_Register* containing = row.containing < i ? registers_[row.containing] : nullptr;
        // The register keeps a pointer to its row, so the table must outlive the processor.
        registers_.append(new IHSL_Register(row, *groups_[row.group], containing));
    }
    if (instructionPointerIndex < registers_.count()) instructionPointer_ = registers_[instructionPointerIndex];
}

IHSL_Processor::~IHSL_Processor() {
    for (HSL_Register* reg : registers_) delete static_cast<IHSL_Register*>(reg);
    for (HSL_Register_Group* group : groups_) delete static_cast<IHSL_Register_Group*>(group);
}

const HSL_Register* IHSL_Processor::find_register(const EncodedString& name) const {
    // Searches from the highest id down, so the later of two equal names wins. Aliases are tried
    // only afterwards and cannot hide a register's own name.
    for (unsigned id = registers_.count(); id > 0; --id) {
        if (compareCaseInsensitive(registers_[id - 1]->name(), name)) return registers_[id - 1];
    }
    for (unsigned i = 0; i < aliasCount_; ++i) {
        // Going through the id lookup gives null for an alias whose register is not in this model.
        if (compareCaseInsensitive(*aliases_[i].name, name)) return find_register(aliases_[i].id);
    }
    return nullptr;
}

const HSL_Register* IHSL_Processor::find_register(unsigned id) const {
    return id < registers_.count() ? registers_[id] : nullptr;
}

const HSL_Register* IHSL_Processor::findDWARFregister(unsigned dwarfNumber) const {
    // The map is empty after the base constructor; a derived class fills it, and unassigned
    // numbers inside it give null.
    return dwarfNumber < dwarfMap_.count() ? dwarfMap_[dwarfNumber] : nullptr;
}

HSL_Processor& IHSL_Processor::instance(unsigned size) {
    // Made once even when several threads ask first at the same time (the
    // symbol reader's background thread asks too).
    switch (size) {
    case 4: {
        // Never deleted, so references handed out stay valid until the process ends.
        static PowerPCProcessor* const processor32 = new PowerPCProcessor(32);
        return *processor32;
    }
    case 0:
    case 8: {
        static PowerPCProcessor* const processor64 = new PowerPCProcessor(64);
        return *processor64;
    }
    default:
        throw CUL_Exception(StdException(__FILE__, __LINE__, "Incorrect size specificaton"));
    }
}
