/*
 * Prints the packets that set breakpoints, run or start the program, pass logged commands and
 * change exception states. The larger request printers first read the fixed fields into locals, in
 * packet order, and print afterwards, because the output order differs and following a condition
 * offset moves the shared cursor. Codes become names through small lookup functions that also
 * accept unknown values. The replies to Execute and CommandLogExecute share one routine for the
 * list of breakpoints hit.
 */
#include "tools/pktview/execution_printers.h"

#include "tools/pktview/vocabulary.h"

namespace {

// The known action codes are 1 and 3; 2 is not among them and prints as unknown, like 0.
const char* locationAction(unsigned short a) {
    return a == 1 ? "Set Breakpoint" : a == 3 ? "Replace Breakpoint" : "UNKNOWN!!!";
}

const char* locationType(unsigned short t) {
    // Type codes count from 0 here, so the position in the table is the code: 0 is a line
    // breakpoint, 11 a statement breakpoint.
    static const char* const names[] = {"Line Breakpoint",           "Address Breakpoint",
                                        "Entry Breakpoint",          "Exit Breakpoint",
                                        "Expression Breakpoint",     "Load Breakpoint",
                                        "Change Address Breakpoint", "Change Variable Breakpoint",
                                        "Occurrence Breakpoint",     "Termination Breakpoint",
                                        "Event Breakpoint",          "Statement Breakpoint"};
    // The bound comes from the table itself, so a name added at the end is accepted without
    // another change. With twelve names, 12 is the first unknown code.
    return t < sizeof names / sizeof names[0] ? names[t] : "UNKNOWN!!!";
}

// Writes to the stream instead of returning a name, so that an unknown code can be shown with its
// number. The returned stream lets the caller carry on in the same statement.
std::ostream& eventAction(std::ostream& out, unsigned short a) {
    if (a == 1) return out << "SetBkp";
    if (a == 3) return out << "ReplaceBkp";
    return out << "Unknown(" << a << ")!!!";
}

std::ostream& eventType(std::ostream& out, unsigned short t) {
    static const char* const names[] = {"ExpressionBkpType", "LoadBkpType",        "ChangeAddrBkpType",
                                        "ChangeVarBkpType",  "OccurrenceBkpType", "TerminationBkpType"};
    // The event types are codes 4 to 9 of the same numbering as in locationType, so the index is
    // shifted by 4: type 7 picks names[3], ChangeVarBkpType.
    if (t >= 4 && t <= 9) return out << names[t - 4];
    return out << "Unknown(" << t << ")!!!";
}

std::ostream& executionMode(std::ostream& out, unsigned mode) {
    // The null entries at 0 and 9 hold places without a name, so that each mode stays at its own
    // index. Removing the one at 9 would shift the four names after it.
    static const char* const names[] = {nullptr,
                                        "EXEC_STEP",
                                        "EXEC_STEPOVER",
                                        "EXEC_STEPINTO",
                                        "EXEC_STEPRETRN",
                                        "EXEC_GO",
                                        "EXEC_GO_BYPASS",
                                        "EXEC_GoTo",
                                        "EXEC_RUNTOCURSOR",
                                        nullptr,
                                        "EXEC_GO_EXCEPTION",
                                        "EXEC_GO_EXCEPTION_RUN",
                                        "EXEC_FORK_FOLLOW_CHILD",
                                        "EXEC_FORK_FOLLOW_PARENT"};
    // The bound is tested before the entry is looked at, and the null test sends the two gaps to
    // the unknown text.
    if (mode < sizeof names / sizeof names[0] && names[mode] != nullptr) return out << names[mode];
    return out << "Unknown execution mode(" << mode << ")!!!";
}

// The unsigned result keeps codes and attribute words non-negative, so 0x8000 stays 32768.
unsigned short u16(DPLX_Command_StringRO& p) { return static_cast<unsigned short>(p.read_short()); }
unsigned u32(DPLX_Command_StringRO& p) { return static_cast<unsigned>(p.read_integer()); }

// The hit list of an execute reply: a count, then per hit an id, a kind
// byte and three reserved bytes, read one hit at a time.
void printHits(DPLX_Command_StringRO& p, std::ostream& out, const char* kindLabel) {
    const unsigned count = u32(p);
    out << "  Breakpoints hit: " << count << std::endl;
    // A hit takes 8 bytes, 4 for the id, 1 for the kind and 3 reserved, so two hits occupy 16
    // bytes after the count. A count of 0 leaves just the heading line.
    for (unsigned i = 0; i < count; ++i) {
        const int id = p.read_integer();
        const unsigned kind = p.read_char();
        // The reserved bytes are not checked, only stepped over, so that the next id is read from
        // its start.
        for (int r = 0; r < 3; ++r) p.read_char();
        out << "     Breakpoint ID: " << id << kindLabel << kind << std::endl;
    }
}

}  // namespace

void Rdr_ECmdBreakpointLocation::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    // Here and below, several reads share one declaration; they run from left to right, so the
    // order of the names is the order in the packet.
    const unsigned short action = u16(p), type = u16(p), attributes = u16(p);
    const int every = p.read_integer(), to = p.read_integer(), from = p.read_integer();
    const EncodedString info = deferredText(), module = deferredText(), source = deferredText(),
                        include = deferredText();
    // The engine reads this word as the offset of the condition record.
    const unsigned conditionAt = u32(p);
    const int du = p.read_integer(), replaced = p.read_integer(), entry = p.read_integer();
    const EncodedString statement = deferredText();
    // The view is built from the place where the cursor stands, so it has to come after all the
    // fields before it have been read.
    const Rdr_EStdView context(p);
    out << "  Breakpoint Action:      " << locationAction(action) << std::endl;
    out << "  Breakpoint Type:        " << locationType(type) << std::endl;
    out << "  Breakpoint Attributes: ";
    // The attributes are independent bits from the top down: 0xC000 prints BkpEnable and BkpDefer.
    if ((attributes & 0x8000) != 0) out << " BkpEnable";
    if ((attributes & 0x4000) != 0) out << " BkpDefer";
    if ((attributes & 0x2000) != 0) out << " BkpCaseSensitive";
    if ((attributes & 0x1000) != 0) out << " BkpSearchAll";
    out << std::endl;
    out << "  Breakpoint Every:  " << every << std::endl
        << "             To:     " << to << std::endl
        << "             From:   " << from << std::endl;
    const struct {
        const char* label;
        // The table refers to the strings read above and copies none of them; they outlive it
        // because they are locals of the same function.
        const EncodedString& text;
    } texts[] = {{" Breakpoint info:  ", info},
                 {" EXE / DLL name:   ", module},
                 {" Source Filename:  ", source},
                 {" Include Filename: ", include}};
    for (const auto& t : texts)
        if (t.text.length() != 0) out << t.label << Shown{t.text} << std::endl;
    // Done after the last fixed field has been read, so nothing here depends on where the cursor
    // is left.
    if (conditionAt != 0) printExpressionInfo(conditionAt, out);
    if (statement.length() != 0) out << " Stmt Num Bkpts:   " << Shown{statement} << std::endl;
    out << " Dispatchable unit for Breakpoint:  " << du << std::endl
        << " Breakpoint ID to be replaced:      " << replaced << std::endl
        << " Entry ID to set Breakpoint:        " << entry << std::endl;
    // The casts make file and line print as signed numbers. The event printer streams the same
    // members without a cast.
    out << " Standard View-" << "  PartId: " << context.partId << "  ViewId: " << context.view
        << "  SrcFile: " << static_cast<int>(context.sourceFile) << "  Line: " << static_cast<int>(context.line)
        << std::endl;
}

void Rdr_ECmdBreakpointLocation::printReplyBody(std::ostream& out) {
    out << " Duplicate Breakpoint ID:  " << packet_->read_integer() << std::endl;
}

void Rdr_ECmdBreakpointEvent::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned short action = u16(p), type = u16(p), attributes = u16(p);
    // These three are read as unsigned here, while the location request reads and prints them as
    // signed.
    const unsigned every = u32(p), to = u32(p), from = u32(p);
    const EncodedString info = deferredText(), module = deferredText(), part = deferredText(), file = deferredText();
    const unsigned conditionAt = u32(p);
    const unsigned byteCount = u32(p);
    // Unlike in the location request, the view is not the last field: the DU, the breakpoint id
    // and the address follow it and have to be read before any jump.
    const Rdr_EStdView context(p);
    const unsigned du = u32(p), id = u32(p);
    const EncodedString address = deferredText();
    out << "  Breakpoint Action: ";
    // The action and type printers write to the stream themselves, so each label has to be sent
    // out before its call.
    eventAction(out, action) << std::endl << "  Breakpoint Type: ";
    eventType(out, type) << std::endl;
    out << "  Breakpoint Attributes:  " << std::endl;
    if ((attributes & 0x8000) != 0) out << "    Enable" << std::endl;
    if ((attributes & 0x4000) != 0) out << "    Defer" << std::endl;
    if ((attributes & 0x2000) != 0) out << "    Case Sensitive" << std::endl;
    out << "  Breakpoint Every:" << every << std::endl
        << "             To: " << to << std::endl
        << "             From: " << from << std::endl;
    out << "  Bkp specific info: " << Shown{info} << std::endl
        << "  Module Name: " << Shown{module} << std::endl
        << "  Part Name: " << Shown{part} << std::endl
        << "  File Name: " << Shown{file} << std::endl;
    out << "  Conditional Expression: " << std::endl;
    if (conditionAt != 0) {
        // The cursor is moved without being saved, which is possible because all fixed fields are
        // already in locals.
        p._buffer_index = conditionAt;
        const unsigned contextAt = u32(p);
        const EncodedString text = deferredText();
        // These words must be read before the jump to the expression context below, which takes
        // the cursor out of the condition record.
        const unsigned conditionDu = u32(p), entry = u32(p);
        out << "    Expression Context-" << std::endl;
        if (contextAt != 0) {
            p._buffer_index = contextAt;
            const Rdr_EStdView c(p);
            out << "      Standard View-" << "  PartId: " << c.partId << "  ViewId: " << c.view
                << "  SrcFile: " << c.sourceFile << "  Line: " << c.line << std::endl;
        }
        out << "    Expression EncodedString: " << Shown{text} << std::endl
            << "    Expr DU: " << conditionDu << std::endl
            << "    Entry ID: " << entry << std::endl;
    }
    out << "  Byte Count: " << byteCount << std::endl;
    out << "  Standard View-" << "    PartId: " << context.partId << "    ViewId: " << context.view
        << "    SrcFile: " << context.sourceFile << "    Line: " << context.line << std::endl;
    out << "  Breakpoint DU: " << du << std::endl
        << "  Breakpoint ID: " << id << std::endl
        << "  Computed Address: " << Shown{address} << std::endl;
}

void Rdr_ECmdBreakpointEntryAutoSet2::printRequestBody(std::ostream& out) {
    const unsigned flags = u32(*packet_);
    out << "  Breakpoint Attributes: ";
    // The two bits match those labelled Auto Set Entry Breakpoints and Date Breakpoint in the
    // Initialize reply. A word of 0x28000000 prints both names, other bits are ignored.
    if ((flags & 0x20000000u) != 0) out << "AutoSetEntryBkpEnable ";
    if ((flags & 0x08000000u) != 0) out << "DateBkpEnable ";
    out << std::endl;
}

void Rdr_ECmdExecute::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << " Disp. Unit for Execute:  " << p.read_integer() << std::endl;
    const unsigned mode = p.read_char();
    // The byte after the mode is dropped; without this read the part number would start one byte
    // early.
    p.read_char();
    // The position is read field by field, part, view, file and line, and then held back until the
    // execution mode has been printed.
    const short part = p.read_short(), view = p.read_short();
    const int file = p.read_integer(), line = p.read_integer();
    out << " How to Execute:          ";
    executionMode(out, mode) << std::endl;
    out << "    PartId: " << part << " ViewId: " << view << " SrcFile: " << file << " Line: " << line << std::endl;
    out << " Number of steps to execute:  " << p.read_integer() << std::endl;
}

void Rdr_ECmdExecute::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << " Disp. unit for execute:  " << p.read_integer() << std::endl;
    out << " Why stop:                " << Shown{stopReasonName(u16(p))} << std::endl;
    // The message is fetched before the hit list is read, because its field comes first in the
    // packet; an empty one leaves no line.
    const EncodedString message = deferredText();
    if (message.length() != 0) out << "  EXCEPTION MESSAGE : " << Shown{message} << std::endl;
    printHits(p, out, "  Breakpoint Kind: ");
}

void Rdr_ECmdStartPgm::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "   DU id:    " << u32(p) << std::endl;
    out << "   Why_stop: " << Shown{stopReasonName(u16(p))} << std::endl << std::endl;
}

void Rdr_ECmdCommandLogExecute::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    // The first word is consumed but not shown; the offset of the command text is the second.
    p.read_integer();
    const unsigned at = u32(p);
    // A zero offset leaves an empty pair of quotes in the output. The text is read in the
    // kLength32 form, like the program input string.
    const EncodedString command = at == 0 ? EncodedString() : p.read_std_string(at, DPLX_Command_StringRO::kLength32);
    out << "  Command: \"" << Shown{command} << '"' << std::endl;
}

void Rdr_ECmdCommandLogExecute::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "   DU id:          " << p.read_integer() << std::endl;
    out << "   Why_stop:       " << Shown{stopReasonName(u16(p))} << std::endl;
    // Same field order as in the Execute reply, but the message line is printed even when the text
    // is empty.
    out << "   Message:        " << Shown{deferredText()} << std::endl;
    printHits(p, out, "   Breakpoint Kind: ");
}

void Rdr_ECmdExceptionStatusChange::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned count = u32(p);
    out << "  Number of Exceptions: " << count << std::endl << "  Exception Array:";
    for (unsigned i = 0; i < count; ++i) {
        const unsigned value = u32(p);
        // Lays the values out in lines of 16, with a wider gap after every fourth. Twenty values
        // give a full line of four groups and a second line of four. The break at i = 0 moves the
        // first value below the heading.
        if (i % 16 == 0) out << std::endl << "     ";
        else if (i % 4 == 0) out << "  ";
        out << ' ' << value;
    }
    out << std::endl;
}
