// DPLX_Mixed_View: one source file of a part with the machine code of each
// line under it, numbered through one sequence; it keeps only its segments
// and takes every text from the source view and the disassembly.
#ifndef ENGINE_VIEWS_DPLX_MIXED_VIEW_H
#define ENGINE_VIEWS_DPLX_MIXED_VIEW_H

#include <string>
#include <vector>

#include "foundation/encoded_string.h"
#include "foundation/list.h"

class DPLX_Disassembly;
class DPLX_Part;
class DPLX_Source_View;
class DSL_Absolute_Location;
class LCC_Expanded_Source_Location;

// A source line and the disassembly lines of one of its code ranges.
struct DPLX_Mixed_Segment {
    unsigned sourceLine;
    unsigned firstDisassemblyLine;
    unsigned disassemblyLineCount;
};

class DPLX_Mixed_View {
public:
    DPLX_Mixed_View(DPLX_Part* part, DPLX_Source_View* source, DPLX_Disassembly* disassembly, unsigned fileNumber);
    ~DPLX_Mixed_View();
    DPLX_Mixed_View(const DPLX_Mixed_View&) = delete;
    DPLX_Mixed_View& operator=(const DPLX_Mixed_View&) = delete;

    void verify_mixed_view();
    // Attributes, width and line count back to 0; the segments stay.
    void invalidate();
    int getLines(List<EncodedString*>& texts, List<unsigned char>& flags, unsigned first, unsigned count);
    unsigned findString(const EncodedString& text, unsigned& column, unsigned start, unsigned count,
                        int caseSensitive);
    unsigned lineOfAddress(const DSL_Absolute_Location& location);
    unsigned lineOfLocation(const DSL_Absolute_Location& location);
    unsigned map_dasm_line_number_to_mixed(unsigned disassemblyLine) const;
    // Null for a source line.
    DSL_Absolute_Location* addressOfLine(unsigned line);
    void disassemblyLines(List<unsigned>& out, unsigned first, unsigned count) const;
    // New, the caller's; null without a compiled unit.
    LCC_Expanded_Source_Location* contextOfLine(unsigned line);

    unsigned attributes() const { return attributes_; }
    unsigned fileNumber() const { return fileNumber_; }
    unsigned startLine() const { return 1; }
    unsigned width() const { return width_; }
    unsigned lineCount() const { return lineCount_; }
    const std::vector<DPLX_Mixed_Segment>& segments() const { return segments_; }
    DPLX_Source_View* sourceView() const { return source_; }

    // One run of mixed lines: source lines first..first+count-1, or
    // disassembly lines; segment is the index of the segment it belongs to
    // (the segment count for the source lines after the last one).
    struct Run {
        bool source;
        unsigned first;
        unsigned count;
        unsigned segment;
    };
    // The runs in numbering order.
    std::vector<Run> runs() const;

private:
    void setup_mixed_view_info();
    void regroup();
    unsigned addressSize() const;
    unsigned searchLines(const std::string& text, unsigned& column, unsigned first, unsigned last,
                         int caseSensitive);

    DPLX_Part* part_;
    DPLX_Source_View* source_;
    DPLX_Disassembly* disassembly_;
    unsigned char attributes_ = 0;
    unsigned fileNumber_;
    unsigned width_ = 0;
    unsigned lineCount_ = 0;
    std::vector<DPLX_Mixed_Segment> segments_;
    bool segmentsMade_ = false;
};

#endif
