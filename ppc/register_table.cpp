/*
 * Supplies the constant tables that describe the PowerPC registers: their groups, one row per
 * register, and alternative names. Each table is built when first asked for and stays in static
 * storage, so the returned pointers remain usable while the program runs. A register's row
 * position is also its id, and the register contexts use the same ids as indexes, so the order of
 * the rows must not change.
 */
#include "ppc/register_table.h"

#include <cstdio>
#include <vector>

#include "ppc/cpu_probe.h"

namespace {

// These ids have to match the row order in powerPCGroupTable.
constexpr unsigned kGeneral = 0;
constexpr unsigned kFloating = 1;
constexpr unsigned kSpecial = 2;
constexpr unsigned kVectorGroup = 3;

const IHSL_Register::Attribute kPlain =
    static_cast<IHSL_Register::Attribute>(IHSL_Register::kReadable | IHSL_Register::kWritable |
                                          IHSL_Register::kCommon);
const IHSL_Register::Attribute kPointer =
    static_cast<IHSL_Register::Attribute>(kPlain | IHSL_Register::kInstructionPointer);

std::vector<IHSL_Register::Data> buildRegisterTable(unsigned bits, unsigned availableRegs) {
    const unsigned word = bits == 32 ? 32 : 64;
    // A register the machine lacks still gets its row, only typed as not present; leaving it out
    // would shift the ids of all rows after it.
    const HSL_Register::Type mqType =
        (availableRegs & PowerPCproctype::kMQ) != 0 ? HSL_Register::kFixedPoint : HSL_Register::kNotPresent;
    const HSL_Register::Type vectorType = (availableRegs & PowerPCproctype::kVector) != 0
                                              ? HSL_Register::kFixedPoint
                                              : HSL_Register::kNotPresent;
    std::vector<IHSL_Register::Data> rows;
    // 32 general, 32 floating-point, 8 special, 2 vector control and 32 vector registers make 106.
    // IAR thus gets id 64, LR 67, V0 74 and V31 105.
    rows.reserve(106);
    auto add = [&rows](const char* name, unsigned size, HSL_Register::Type type, unsigned group,
                       IHSL_Register::Attribute attribute) {
        // Taken before the row is added, so the first row gets id 0.
        const unsigned id = static_cast<unsigned>(rows.size());
        rows.emplace_back(name, id, size, type, attribute, group, IHSL_Register::kNone, 0u, nullptr, nullptr);
    };
    char name[8];
    for (unsigned i = 0; i < 32; ++i) {
        std::snprintf(name, sizeof name, "GPR%u", i);
        add(name, word, HSL_Register::kFixedPoint, kGeneral, kPlain);
    }
    for (unsigned i = 0; i < 32; ++i) {
        std::snprintf(name, sizeof name, "FPR%u", i);
        add(name, 64, HSL_Register::kFloatingPoint, kFloating, kPlain);
    }
    add("IAR", word, HSL_Register::kFixedPoint, kSpecial, kPointer);
    add("MSR", word, HSL_Register::kFixedPoint, kSpecial, kPlain);
    add("CR", word, HSL_Register::kFixedPoint, kSpecial, kPlain);
    add("LR", word, HSL_Register::kFixedPoint, kSpecial, kPlain);
    add("CTR", word, HSL_Register::kFixedPoint, kSpecial, kPlain);
    add("XER", word, HSL_Register::kFixedPoint, kSpecial, kPlain);
    add("MQ", 32, mqType, kSpecial, kPlain);
    add("FPSCR", 32, HSL_Register::kFixedPoint, kSpecial, kPlain);
    add("VRSAVE", 32, vectorType, kVectorGroup, kPlain);
    add("VSCR", 32, vectorType, kVectorGroup, kPlain);
    for (unsigned i = 0; i < 32; ++i) {
        std::snprintf(name, sizeof name, "V%u", i);
        add(name, 128, vectorType, kVectorGroup, kPlain);
    }
    return rows;
}

}  // namespace

const IHSL_Register_Group::Data* powerPCGroupTable() {
    static const IHSL_Register_Group::Data groups[kPowerPCGroupCount] = {
        {CUL_Message(82), 0, IHSL_Register_Group::kGeneralPurpose, 32},   // "General"
        {CUL_Message(92), 1, IHSL_Register_Group::kFloatingPoint, 32},    // "Floating Point"
        {CUL_Message(90), 2, IHSL_Register_Group::kSpecialPurpose, 11},   // "Special Purpose"
        {CUL_Message(102), 3, IHSL_Register_Group::kSpecialPurpose, 32},  // "AltiVec"
    };
    return groups;
}

const IHSL_Register::Data* powerPCRegisterTable(unsigned bits, unsigned availableRegs) {
    // Only these two bits change a table; dropping the others keeps the index within the mask + 1
    // slots.
    const unsigned mask = PowerPCproctype::kMQ | PowerPCproctype::kVector;
    static std::vector<IHSL_Register::Data> tables[2][mask + 1];
    std::vector<IHSL_Register::Data>& table = tables[bits == 32 ? 0 : 1][availableRegs & mask];
    // An empty vector marks a combination not yet built. Once filled it is not touched again, so
    // pointers handed out earlier stay valid.
    if (table.empty()) table = buildRegisterTable(bits, availableRegs & mask);
    return table.data();
}

namespace {

// The alias table and the names it owns.
struct AliasTable {
    // The entries hold plain pointers to names allocated here, which the destructor frees.
    // Registers 1 and 2 appear twice, as SP and R1 and as RTOC and R2.
    AliasTable() {
        aliases.push_back({new EncodedString(L"SP"), 1});
        aliases.push_back({new EncodedString(L"RTOC"), 2});
        static const wchar_t* const names[32] = {
            L"R0",  L"R1",  L"R2",  L"R3",  L"R4",  L"R5",  L"R6",  L"R7",
            L"R8",  L"R9",  L"R10", L"R11", L"R12", L"R13", L"R14", L"R15",
            L"R16", L"R17", L"R18", L"R19", L"R20", L"R21", L"R22", L"R23",
            L"R24", L"R25", L"R26", L"R27", L"R28", L"R29", L"R30", L"R31"};
        for (unsigned i = 0; i < 32; ++i) aliases.push_back({new EncodedString(names[i]), i});
    }
    ~AliasTable() {
        for (const IHSL_Processor::Register_Alias& alias : aliases) delete alias.name;
    }
    std::vector<IHSL_Processor::Register_Alias> aliases;
};

}  // namespace

const IHSL_Processor::Register_Alias* powerPCRegisterAliases() {
    // Being a function-local static, the table is constructed once, on the first call.
    static const AliasTable table;
    return table.aliases.data();
}
