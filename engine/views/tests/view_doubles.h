// Test-only views of a part until the views exist: a source view keeps its
// file inclusion, number and name and locates nothing; the disassembly
// answers line 0 and no location; neither has lines.
// Include in exactly one source file of a program.
#ifndef ENGINE_VIEWS_TESTS_VIEW_DOUBLES_H
#define ENGINE_VIEWS_TESTS_VIEW_DOUBLES_H

#include "engine/language/lcc_file_inclusion.h"
#include "engine/views/dplx_disassembly.h"
#include "engine/views/dplx_source_view.h"

DPLX_Disassembly::DPLX_Disassembly(DPLX_Part* part) : part_(part) {}
DPLX_Disassembly::DPLX_Disassembly(DPLX_Part* part, const DSL_Absolute_Location&, const Unsigned_Bits&)
    : part_(part) {}
DPLX_Disassembly::~DPLX_Disassembly() = default;
unsigned DPLX_Disassembly::lineOfAddress(const DSL_Absolute_Location&) { return 0; }
DSL_Absolute_Location* DPLX_Disassembly::locationOfLine(unsigned) { return nullptr; }
unsigned DPLX_Disassembly::lineOfLocation(const DSL_Absolute_Location&) { return 0; }
unsigned DPLX_Disassembly::recordLength() { return 0; }
unsigned DPLX_Disassembly::lineCount() { return 0; }
void DPLX_Disassembly::invalidate() {}
void DPLX_Disassembly::buildMap(const DSL_Absolute_Location&, const Unsigned_Bits&) {}
DPLX_Disassembly_Unavailable::DPLX_Disassembly_Unavailable(DPLX_Part* part) : DPLX_Disassembly(part) {}

DPLX_Source_View::DPLX_Source_View(const LCC_File_Inclusion* inclusion, DPLX_Part* part, int number)
    : inclusion_(inclusion), part_(part), number_(number), loaded_(0) {
    CUL_File_Name name;
    fileName_ = inclusion->file_name(name);
}
DPLX_Source_View::~DPLX_Source_View() = default;
int DPLX_Source_View::isLoaded() const { return loaded_; }
void DPLX_Source_View::locate() {}
const LCC_File_Inclusion* DPLX_Source_View::fileInclusion() const { return inclusion_; }
const FileName& DPLX_Source_View::fileName() const { return fileName_; }
int DPLX_Source_View::number() const { return number_; }
unsigned DPLX_Source_View::recordLength() const { return 0; }
unsigned DPLX_Source_View::startLine() const { return 1; }
unsigned DPLX_Source_View::lineCount() const { return 0; }
unsigned DPLX_Source_View::attributes() const { return 0; }
void DPLX_Source_View::setSourceFile(const EncodedString& fileName) { fileName_ = FileName(fileName); }

#endif
