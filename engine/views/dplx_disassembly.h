// DPLX_Disassembly: the disassembly view of a part, one line per
// instruction of the part's code, decoded in windows of at most 127 lines;
// DPLX_Disassembly_Unavailable: the one-line view shown where no code can be
// read.
#ifndef ENGINE_VIEWS_DPLX_DISASSEMBLY_H
#define ENGINE_VIEWS_DPLX_DISASSEMBLY_H

#include <string>
#include <vector>

#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"
#include "ppc/hsl_disassembler.h"

class DPLX_Entry;
class DPLX_Part;
class DSL_Absolute_Location;
class DSL_Address_Space;

// One block of the view, for the mixed view: where its code lies in its
// section and the byte offset of each instruction.
struct DPLX_Disassembly_Block {
    unsigned firstLine = 0;
    unsigned section = 0;
    unsigned size = 0;
    Unsigned_Bits offset;
    List<unsigned> offsets;
};

class DPLX_Disassembly {
public:
    // Lines decoded at one time.
    static constexpr unsigned kWindow = 127;

    // Over the code of the part's unit.
    explicit DPLX_Disassembly(DPLX_Part* part);
    // Over one range of debuggee code (a part without a unit of its own).
    DPLX_Disassembly(DPLX_Part* part, const DSL_Absolute_Location& start, const Unsigned_Bits& size);
    virtual ~DPLX_Disassembly();
    DPLX_Disassembly(const DPLX_Disassembly&) = delete;
    DPLX_Disassembly& operator=(const DPLX_Disassembly&) = delete;

    // The line at or after an address (1 in a message view, 0 outside).
    virtual unsigned lineOfAddress(const DSL_Absolute_Location& location);
    // The location of a line (new, the caller's); null when none.
    virtual DSL_Absolute_Location* locationOfLine(unsigned line);
    // The line whose instruction starts at the location; 0 when none.
    virtual unsigned lineOfLocation(const DSL_Absolute_Location& location);
    // The text of a line (new, the caller's); null past the last line.
    virtual EncodedString* lineText(unsigned line, int withAddress);

    void buildMap(const DSL_Absolute_Location& start, const Unsigned_Bits& size);
    // Appends the texts of the lines from first on and one 0x80 each.
    void getLines(List<EncodedString*>& texts, List<unsigned char>& flags, unsigned first, unsigned count);
    // The found line or 0; column (1-based) in and out.
    unsigned findString(const EncodedString& text, unsigned& column, unsigned start, unsigned count,
                        int caseSensitive);
    // Worked out once.
    unsigned lineWidth();
    unsigned recordLength() { return lineWidth(); }
    unsigned lineCount();
    const List<DPLX_Disassembly_Block*>& blockRecords();
    DPLX_Entry* entryAtLine(unsigned line);
    DPLX_Entry* entryStartingAt(unsigned line);
    // Drops the decoded instructions; the lines stay.
    void release();
    // Forgets the blocks; the view is built again when next used.
    void invalidate();

    bool isMessageView() const { return (flags_ & kMessageView) != 0; }

protected:
    static constexpr unsigned kMessageView = 0x80000000u;
    static constexpr unsigned kHexColumn = 0x40000000u;
    static constexpr unsigned kRebuildPending = 0x20000000u;
    static constexpr unsigned kEntriesSorted = 0x10000000u;

    void buildPart();
    int buildMapInternal(const Unsigned_Bits& start, const Unsigned_Bits& size);
    void rebuildIfPending();
    void fillCache(unsigned line);
    void makeEntryList();
    unsigned addressSize() const;
    // Block and index of a line; false past the last line.
    bool blockOfLine(unsigned line, unsigned& block, unsigned& index) const;
    unsigned searchLines(const std::string& text, unsigned& column, unsigned first, unsigned last,
                         int caseSensitive);
    static std::string invalidAddressText(const DSL_Absolute_Location& start);

    List<HSL_Instruction*> cache_;
    List<DPLX_Entry*> entries_;
    // The disassembly line of each entry's start, in the order of entries_.
    std::vector<unsigned> entryLines_;
    unsigned labelWidth_ = 0;
    unsigned cacheFirstLine_ = 0;
    List<HSL_Instruction_Map*> blocks_;
    unsigned lineCount_ = 0;
    unsigned maxInstructionSize_ = 0;
    unsigned lineWidth_ = 0;
    DSL_Address_Space* space_;
    DPLX_Part* part_;
    std::string message_;
    HSL_Disassembler::Mode mode_ = static_cast<HSL_Disassembler::Mode>(2);
    unsigned flags_ = 0;
    List<DPLX_Disassembly_Block*> blockRecords_;
    bool blockRecordsMade_ = false;
    bool entryListMade_ = false;
};

// Shown for a location whose code range is unknown.
class DPLX_Disassembly_Unavailable : public DPLX_Disassembly {
public:
    explicit DPLX_Disassembly_Unavailable(DPLX_Part* part);

    unsigned lineOfAddress(const DSL_Absolute_Location&) override { return 1; }
    DSL_Absolute_Location* locationOfLine(unsigned) override { return nullptr; }
    unsigned lineOfLocation(const DSL_Absolute_Location&) override { return 1; }
    EncodedString* lineText(unsigned line, int withAddress) override;

private:
    std::string text_;
};

#endif
