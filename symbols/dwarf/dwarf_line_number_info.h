// DWARF_LineNumberInfo: the ".debug_line" program of one compilation unit,
// read into the unit's source files, file inclusions and line rows, with
// the unit's code ranges (subsections named ".") that its sequences cover.
// Row addresses become (section, offset) pairs as they are made. Damaged
// programs are traced and cut: nothing is read outside ".debug_line".
#ifndef SYMBOLS_DWARF_DWARF_LINE_NUMBER_INFO_H
#define SYMBOLS_DWARF_DWARF_LINE_NUMBER_INFO_H

#include <cstddef>
#include <vector>

#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"
#include "symbols/module_heap.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_source_line.h"

class File_Debug_Section;
class IRDR_Object_Module_Reader;
class RDR_Object_Module_Reader;

class DWARF_LineNumberInfo {
public:
    // The program at programOffset of lineSection (null: no program);
    // addressSize 4 or 8 (any other is traced and gives nothing); lowAddress
    // the unit's low address (0 when none); compilationDirectory the unit's
    // DW_AT_comp_dir. The records go to the module of reader, the unit's
    // DWARF reader. Takes the whole ".debug_line" buffer for good.
    DWARF_LineNumberInfo(const File_Debug_Section* lineSection, unsigned long long programOffset,
                         unsigned int addressSize, unsigned long long lowAddress,
                         const RDR_String& compilationDirectory, const IRDR_Object_Module_Reader& reader);
    ~DWARF_LineNumberInfo();
    // Made on the module's heap of a unit reader (new (reader) ...); delete
    // runs the destructor and leaves the memory to the module.
    static void* operator new(std::size_t size, const RDR_Object_Module_Reader& owner) {
        return ::operator new(size, owner);
    }
    static void operator delete(void*, const RDR_Object_Module_Reader&) noexcept {}
    static void operator delete(void*) noexcept {}
    DWARF_LineNumberInfo(const DWARF_LineNumberInfo&) = delete;
    DWARF_LineNumberInfo& operator=(const DWARF_LineNumberInfo&) = delete;

    // Reads the program header once: the files and inclusions.
    void readPrologue();
    // Runs the program once (reading the header first): the rows and the
    // subsections.
    void runStateMachine();

    // The lists, made on first use; the first inclusion is the unit's
    // primary file, the others are included from it. Rows are in (section
    // id, offset) order, one per address.
    const List<const RDR_Source_File*>& sourceFiles();
    const List<const RDR_File_Inclusion*>& fileInclusions();
    const List<RDR_Source_Line*>& sourceLines();
    // The code ranges of the sequences, sorted by offset and trimmed so that
    // none runs into the next; runs the program when needed.
    const List<const RDR_Subsection*>& subsections();
    // The same ranges without the rows: before the program has run, a run
    // of its own that makes no rows and reads no file names, leaving the
    // program to run in full when the rows are wanted.
    const List<const RDR_Subsection*>& sequenceRanges();

    // Whether the header or the program was read yet.
    bool prologueRead() const { return prologueRead_; }
    bool programRun() const { return programRun_; }

    // Gives back the work lists of the run; twice is harmless.
    void cleanupWorkAreas();

private:
    // The header's fixed fields and opcode lengths, once; false when it
    // cannot be read (the cursor is then null).
    bool readHeader();
    // Runs the program from the cursor: see the definition.
    void runProgram(bool rows);
    // One file entry at the cursor, read no further than limit.
    void addFileName(const unsigned char* limit);
    // Steps over one file entry at the cursor.
    void skipFileName(const unsigned char* limit);
    void placeRow(bool rows);
    // The section and offset of the address register; grows the current
    // subsection or starts one, appended to into. False when the row is
    // dropped. Traces its problems when traced.
    bool placeAddress(List<const RDR_Subsection*>& into, bool traced, unsigned long long& offset);
    void appendRowToMatrix();
    void makeSubsection(List<const RDR_Subsection*>& into);
    const char* unitName() const;
    // The bounded readers of the program: they never pass `limit`; a read
    // that would is traced and ends the program (cursor_ null).
    bool readByte(const unsigned char* limit, unsigned int& value);
    bool readUnsignedLEB(const unsigned char* limit, unsigned long long& value);
    bool readSignedLEB(const unsigned char* limit, long long& value);
    bool readString(const unsigned char* limit, const char*& text);

    const IRDR_Object_Module_Reader& reader_;
    const List<const RDR_Section*>& sections_;
    const RDR_Section* currentSection_;
    RDR_Subsection* currentSubsection_;
    List<const RDR_Source_File*> sourceFiles_;
    List<RDR_Source_Line*> sourceLines_;
    List<const RDR_File_Inclusion*> fileInclusions_;
    List<unsigned int> fileMap_;
    List<EncodedString*> includeDirectories_;  // owned until cleanupWorkAreas
    List<const RDR_Subsection*> lineSubsections_;
    std::vector<RDR_Source_Line*>* rowTable_;  // in program order, during the run only
    bool subsectionsSorted_;
    bool prologueRead_;
    bool programRun_;
    bool headerRead_;
    bool sequencesScanned_;
    const unsigned char* tablesStart_;  // the include directories
    List<const RDR_Subsection*> scanSubsections_;  // of sequenceRanges
    const unsigned char* cursor_;  // null: nothing (more) to read
    const unsigned char* sectionEnd_;
    unsigned long long programOffset_;  // in .debug_line
    unsigned long long address_;
    unsigned long long file_;
    unsigned long long line_;
    const unsigned char* programStart_;
    const unsigned char* programEnd_;
    bool is64_;
    unsigned char* standardOpcodeLengths_;
    unsigned long long headerLength_;
    signed char lineBase_;
    unsigned char lineRange_;
    unsigned char opcodeBase_;
    unsigned char minimumInstructionLength_;
    unsigned int addressSize_;
};

#endif
