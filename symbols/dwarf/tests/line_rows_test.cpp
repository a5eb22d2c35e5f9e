// The line rows and source files of the units of cross-compiled fixtures
// against readelf's decoded rows: every row at its address with its line
// and file (the end of a sequence at its address - 1, the later of two rows
// at one address), files under the include directory, the assembler's
// version 3 programs read as version 2 ones, and no rows from a version 5
// program, which the module lists as not read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/elf/linux_cu.h"
#include "symbols/elf/linux_emr.h"
#include "symbols/elf/tests/readelf_listing.h"
#include "symbols/linux_module.h"

namespace {

std::string fixture(const std::string& name) { return std::string(VXR_FIXTURE_DIR) + "/" + name; }

std::string baseOf(const char* path) {
    const std::string p(path);
    return p.substr(p.rfind('/') + 1);
}

class Opened {
public:
    explicit Opened(const std::string& path)
        : module_(new LINUX_Module(CUL_File_Name(EncodedString(path.c_str(), EncodedString::kUTF8)), -1)) {
        module_->clone();
        reader_ = module_->executable_module_reader();
    }
    ~Opened() { module_->destroy(); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    const RDR_Executable_Module_Reader& reader() const { return *reader_; }

private:
    LINUX_Module* module_;
    RDR_Executable_Module_Reader* reader_;
};

std::vector<readelf_listing::Row> rowsOf(const RDR_Executable_Module_Reader& reader, const DWARF_OMR& omr) {
    std::vector<readelf_listing::Row> out;
    for (const RDR_Source_Line* row : omr.source_lines()) {
        const RDR_Section* section = reader.get_section(row->_relative_location._section->id);
        out.push_back(readelf_listing::Row{
            section->virtualAddress.value() + row->_relative_location._offset.value(),
            row->_file_location._line_number,
            baseOf(row->_file_location._file_inclusion->_source_file->_name.text())});
    }
    return out;
}

void expectRowsAsReadelf(const std::string& name) {
    SCOPED_TRACE(name);
    const std::vector<readelf_listing::Program> programs = readelf_listing::programs(fixture(name) + ".decodedline");
    Opened opened(fixture(name));
    const List<const RDR_Compiled_Unit*>& units = opened.reader().compiled_units();
    unsigned int compared = 0;
    for (const RDR_Compiled_Unit* unit : units) {
        const LINUX_CU* cu = dynamic_cast<const LINUX_CU*>(unit);
        if (cu == nullptr) continue;
        const DWARF_OMR* omr = cu->dwarfReader();
        ASSERT_NE(nullptr, omr);
        const std::string unitName = static_cast<const char*>(omr->unitFileName().text());
        SCOPED_TRACE(unitName);
        const readelf_listing::Program* program = nullptr;
        for (const readelf_listing::Program& p : programs)
            if (p.unitName == unitName) program = &p;
        ASSERT_NE(nullptr, program);
        EXPECT_FALSE(program->rows.empty());
        EXPECT_EQ(program->rows, rowsOf(opened.reader(), *omr));
        // The files are the program's, with their directories.
        std::vector<std::string> files;
        for (const RDR_Source_File* f : omr->source_files()) files.push_back(f->_name.text());
        for (const std::string& path : program->paths) EXPECT_THAT(files, testing::Contains(path));
        // The first inclusion is the unit's own file; the others come from it.
        const List<const RDR_File_Inclusion*>& inclusions = omr->file_inclusions();
        ASSERT_NE(0u, inclusions.count());
        EXPECT_EQ(unitName, inclusions[0]->_source_file->_name.text());
        for (unsigned i = 1; i < inclusions.count(); ++i) EXPECT_EQ(inclusions[0], inclusions[i]->_included_from);
        ++compared;
    }
    EXPECT_NE(0u, compared);
}

TEST(LineRows, AsReadelfDecodesThem) {
    for (const char* name : {"cu_c32", "cu_c64", "cu_cxx32", "cu_fsect32", "cu_v3line32", "cu_o2_32", "cu_o2_64"})
        expectRowsAsReadelf(name);
}

TEST(LineRows, IncludeDirectoryFiles) {
    Opened opened(fixture("cu_c32"));
    bool header = false;
    for (const RDR_Compiled_Unit* unit : opened.reader().compiled_units()) {
        const LINUX_CU* cu = dynamic_cast<const LINUX_CU*>(unit);
        if (cu == nullptr) continue;
        for (const RDR_Source_File* f : cu->dwarfReader()->source_files())
            header = header || std::string(f->_name.text()).find("/cu_include/cu_shared.h") != std::string::npos;
    }
    EXPECT_TRUE(header);
}

TEST(LineRows, VersionFiveProgramGivesNoRowsAndIsListedAsNotRead) {
    // The units of this fixture have no address range, so without
    // ".debug_aranges" none is kept; their readers are asked directly.
    Opened opened(fixture("cu_v5line32"));
    const LINUX_EMR& reader = dynamic_cast<const LINUX_EMR&>(opened.reader());
    EXPECT_EQ(0u, reader.debug_compiled_units().count());
    ASSERT_EQ(3u, reader.unitSpans().size());
    std::vector<std::string> want;
    for (const LINUX_EMR::Unit_Span& span : reader.unitSpans()) {
        LINUX_CU* unit = new (reader) LINUX_CU(const_cast<LINUX_EMR&>(reader), static_cast<unsigned>(span.offset),
                                               static_cast<unsigned>(span.size), RDR_Module_Reference());
        EXPECT_EQ(1, unit->has_debug_information());
        EXPECT_EQ(0u, unit->dwarfReader()->source_lines().count());
        EXPECT_EQ(0u, unit->dwarfReader()->source_files().count());
        EXPECT_EQ(0u, unit->subsections().count());
        char text[64];
        std::snprintf(text, sizeof text, "unit at 0x%llx of .debug_info, line program at",
                      static_cast<unsigned long long>(span.offset));
        want.push_back(text);
        delete unit;
    }
    // Once per unit, however often its program is asked for.
    const std::vector<std::string> unread = reader.unread_information();
    ASSERT_EQ(want.size(), unread.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_THAT(unread[i], testing::HasSubstr(want[i]));
        EXPECT_THAT(unread[i], testing::HasSubstr("of .debug_line: DWARF version 5 is not read"));
        EXPECT_THAT(unread[i], testing::HasSubstr(fixture("cu_v5line32")));
    }
}

}  // namespace
