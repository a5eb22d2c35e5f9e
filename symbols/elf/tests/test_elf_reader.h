// Test_ELF_Reader: the ELF reader for tests, which makes no units with
// debug information (so every code section gets a gap unit).
#ifndef SYMBOLS_ELF_TESTS_TEST_ELF_READER_H
#define SYMBOLS_ELF_TESTS_TEST_ELF_READER_H

#include "symbols/elf/elf_executable_module_reader.h"
#include "symbols/irdr_module.h"

class Test_ELF_Reader : public ELF_Executable_Module_Reader {
public:
    Test_ELF_Reader(const IRDR_Module& module, int memberOffset) : ELF_Executable_Module_Reader(module, memberOffset) {}
    void create_compiled_units() override { ++createCalls; }
    int createCalls = 0;
};

#endif
