// The PowerPC group table, register tables and register aliases.
#ifndef PPC_REGISTER_TABLE_H
#define PPC_REGISTER_TABLE_H

#include "ppc/processor.h"

// The four groups: general, floating point, special purpose, vector.
const IHSL_Register_Group::Data* powerPCGroupTable();
// The 106 rows for 32-bit or 64-bit debuggees; the types of MQ and the
// vector registers follow the availability word. Built once per combination.
const IHSL_Register::Data* powerPCRegisterTable(unsigned bits, unsigned availableRegs);
// "SP", "RTOC", then "R0" ... "R31".
const IHSL_Processor::Register_Alias* powerPCRegisterAliases();
constexpr unsigned kPowerPCGroupCount = 4;
constexpr unsigned kPowerPCAliasCount = 34;

#endif
