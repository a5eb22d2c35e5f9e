/*
 * Turns the bodies of engine start-up, program preparation, process, input, job and settings
 * packets into labelled text, and checks a recorded PreparePgm reply against a live one. Each
 * print method walks its packet with one shared cursor, _buffer_index, so the order of the read
 * calls is the layout of the packet. Arrays and many texts lie elsewhere and are reached through
 * offset words, where the explicit tests here take 0 as absent. A method that jumps to such an
 * offset puts the cursor back only if more fixed fields follow. The static protocol level decides
 * which form some fields have, and the Initialize reply stores the view count for later packets.
 */
#include "tools/pktview/engine_printers.h"

#include <cstdio>
#include <sstream>

#include "tools/pktview/change_data.h"
#include "tools/pktview/vocabulary.h"

namespace {

// The cast gives a value from 0 to 65535, so a field with its top bit set, such as 0x8000, counts
// as 32768 and not as a negative number.
unsigned short u16(DPLX_Command_StringRO& p) { return static_cast<unsigned short>(p.read_short()); }
// Offsets, counts and flag words go through here so that a set top bit stays an ordinary large
// value, as the 0x80000000 tests below need.
unsigned u32(DPLX_Command_StringRO& p) { return static_cast<unsigned>(p.read_integer()); }

// The null test is needed because streaming a null character pointer is undefined; codes without a
// name get a fixed text instead.
const char* platformText(unsigned value) {
    const char* name = platformName(value);
    return name != nullptr ? name : "*UNKNOWN*";
}

// The last name is the catch-all: 3 and any larger value print Repaint.
const char* gxAction(unsigned a) {
    return a == 0 ? "NoPaint" : a == 1 ? "ColorInvalidArea" : a == 2 ? "Restore" : "Repaint";
}

const char* replyDisposition(unsigned d) {
    return d == 0 ? "ProcessRelease" : d == 1 ? "ProcessKeep" : d == 2 ? "ProcessKill" : "Uknown Process Disposition!!!";
}

const char* viewType(unsigned short t) {
    return t == 1 ? "Viewtype_simp" : t == 2 ? "Viewtype_prefix" : t == 3 ? "Viewtype_dynam" : "UNKNOWN VIEW_TYPE";
}

// Class codes start at 1, so code 4 picks names[3], View_Class_Disasm. The range test comes first
// and keeps 0 and 7 upwards away from the table.
const char* viewClass(unsigned short c) {
    static const char* const names[] = {"View_Class_Struc",  "View_Class_Source",  "View_Class_Mixed",
                                        "View_Class_Disasm", "View_Class_Listing", "View_Class_Annotated"};
    return c >= 1 && c <= 6 ? names[c - 1] : "View_Class UNKNOWN";
}

// The three known names are padded to 14 characters so that the columns of the process details
// line up. Note the coding: 0 is centered, 1 left, 2 right.
const char* alignment(unsigned a) {
    return a == 1 ? "LeftJustified " : a == 0 ? "Centered      " : a == 2 ? "RightJustified" : "Uknown Alignment!!!";
}

// Consumes exactly one offset word and yields an empty string for 0. Callers chain these calls,
// relying on the cursor standing at the next word after the text has been fetched from its offset.
EncodedString textAtOffset(DPLX_Command_StringRO& p) {
    const unsigned at = u32(p);
    return at == 0 ? EncodedString() : p.read_std_string(at, DPLX_Command_StringRO::kLength16);
}

// Takes the values smallest unit first and prints them largest first: {5, 30, 14, 9, 3, 2001}
// becomes "2001/03/09  14:30:05". Nothing is range checked, but six shorts of at most 6 characters
// plus 6 separators need 42 characters, which fits the buffer.
void printDateOf(const short* v, std::ostream& out) {
    char text[64];
    std::snprintf(text, sizeof text, "%d/%02d/%02d  %02d:%02d:%02d", v[5], v[4], v[3], v[2], v[1], v[0]);
    out << text;
}

// Six shorts: second, minute, hour, day, month, year.
void printDate(DPLX_Command_StringRO& p, std::ostream& out) {
    short v[6];
    for (short& x : v) x = p.read_short();
    printDateOf(v, out);
}

// The GX information at its offset: lock message, handle, handle type.
void printGx(DPLX_Command_StringRO& p, unsigned at, std::ostream& out) {
    // The callers still have fixed fields to read after the GX offset word, so the cursor is saved
    // before the jump.
    const unsigned next = p._buffer_index;
    p._buffer_index = at;
    // Declarators are initialised from left to right, so this one line reads the three words in
    // packet order. Reordering the names would change which word each one gets.
    const unsigned lock = u32(p), handle = u32(p), type = u32(p);
    p._buffer_index = next;
    out << "    GX Lock Message: " << lock << std::endl;
    // The hex setting sticks to the stream; without the switch back to dec, later numbers would
    // print in hexadecimal too.
    out << "    GX Handle: 0x" << std::hex << handle << std::dec << std::endl;
    out << "    GX Handle Type: " << (type == 1 ? "GXDBWindowHandle" : type == 2 ? "GXDBQueueHandle" : "Unknown!!!")
        << std::endl;
}

// Consumes one byte. languageName writes to the stream itself and returns it, which is why the
// label goes out in a separate statement.
void printLanguage(DPLX_Command_StringRO& p, std::ostream& out) {
    out << "  Dominant Language setting : ";
    languageName(p.read_char(), out) << std::endl;
}

// The attach replies; the first form closes the process id with ".".
void printAttachReply(Dplx_Rdr_String& printer, std::ostream& out, const char* idEnd) {
    // The direct reads through p and the printer's deferredText and levelText move along the same
    // packet, so the statements below must keep their order: date, name, id, DU, stop reason,
    // message, profile.
    DPLX_Command_StringRO& p = printer.packet();
    out << "  Date: ";
    printDate(p, out);
    out << std::endl;
    out << "  Process Name: " << Shown{printer.deferredText()} << std::endl;
    out << "  Process ID: " << Shown{printer.levelText(308)} << idEnd << std::endl;
    out << "  Process DU: " << u32(p) << std::endl;
    out << "  Why Stop: " << Shown{stopReasonName(u16(p))} << std::endl;
    out << "  Exception Message: " << Shown{printer.deferredText()} << std::endl;
    out << "  Profile Name: " << Shown{printer.deferredText()} << std::endl;
}

// The settings text of the engine-settings commands is never shown.
void printSettings(DPLX_Command_StringRO& p, std::ostream& out) {
    // A nonzero word only triggers the notice; what it refers to is not read. For zero nothing is
    // printed.
    if (u32(p) != 0) out << std::endl << "XML STRING NOT PRINTED" << std::endl << std::endl;
}

}  // namespace

// Codes start at 1, so 4 picks names[3], "Unix". Code 0 is turned away before the unsigned
// subtraction could wrap round.
const char* engineTypeName(unsigned code) {
    // Kind 4 is the engine this reader comes with.
    static const char* const names[] = {"Host",       "Remote host", "Midrange",  "Unix",
                                        "Mainframe",  "Embedded",    "Java",      "Workstation"};
    return code >= 1 && code <= 8 ? names[code - 1] : "*UNKNOWN*";
}

const char* enabledText(bool set) { return set ? "ENABLED" : "DISABLED"; }

// Reads a flag byte, the platform, the language byte or its reserved successor, and then five
// offset words for optional texts.
void Rdr_ECmdInitializeDebugEngine::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned encoding = p.read_char();
    out << "  FE string encoding : ";
    // The two encoding bits are tested separately, so a byte of 0xC0 prints both names and one
    // with neither bit prints an empty list.
    if (encoding & 0x80) out << "  Extended ASCII";
    if (encoding & 0x40) out << "  UTF-8";
    out << std::endl;
    checkReserved(out, 3);
    out << "  Front End Platform : " << platformText(u16(p)) << std::endl;
    if (protocolLevel() < 306) {
        out << "  Dominant Language setting : ";
        languageName(p.read_char(), out) << std::endl;
    } else {
        // From level 306 on the byte that held the language is reserved. It still has to be
        // stepped over, or the offset words below would be read one byte too early.
        checkReserved(out, 1);
    }
    // The labels stand in the order of the offset words in the packet, so a label may not be moved
    // without changing what it describes.
    static const char* const labels[] = {"  CodePage of front end : ", "  Locale of front end : ",
                                         "  Prefix characters : ", "  Command line arguments : ",
                                         "  Remote search path : "};
    for (const char* label : labels) {
        const unsigned at = u32(p);
        // An absent text prints no line, but its offset word has already been consumed and the
        // next label still meets its own word.
        if (at == 0) continue;
        out << label << Shown{p.read_std_string(at, DPLX_Command_StringRO::kLength16)} << std::endl;
    }
}

// Works in two stages: the fixed part with flags, counts and four array offsets is read from front
// to back, then each array is visited through its offset.
void Rdr_ECmdInitializeDebugEngine::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    checkReserved(out, 4);
    out << "  Back End Engine Type : " << engineTypeName(u16(p)) << std::endl;
    out << "  Back End Platform : " << platformText(u16(p)) << std::endl;
    const unsigned settings = u32(p);
    out << std::endl << "  Default settings : " << std::endl;
    static const struct {
        unsigned bit;
        const char* label;
    } bits[] = {{0x80000000u, "    Storage Usage Check        "},
                {0x40000000u, "    Debugger Busy Box          "},
                {0x20000000u, "    Auto Set Entry Breakpoints "},
                {0x10000000u, "    Run Minimized              "},
                {0x08000000u, "    Date Breakpoint            "}};
    // Each bit gives one line whether set or not. With settings 0x88000000, Storage Usage Check
    // and Date Breakpoint show ENABLED and the other three DISABLED.
    for (const auto& b : bits) out << b.label << enabledText((settings & b.bit) != 0) << std::endl;
    out << std::endl;
    out << "  GX Debugging Action: " << gxAction(u32(p)) << std::endl;
    out << "  GX Debugging Color: " << p.read_integer() << std::endl;
    out << "  GX Debugging mode: " << (u32(p) == 0 ? "Syncronous" : "Asynchronous") << std::endl;
    out << "  Process Disposition:       " << replyDisposition(u32(p)) << std::endl;
    // Widened from the signed short: the part, thread and stack items of
    // the packets that follow read this many views.
    setNumberOfViews(static_cast<short>(p.read_short()));
    // The count stays signed, so a negative one makes the view loop below run zero times.
    const int views = numberOfViews();
    const unsigned representations = u16(p), languages = u32(p), exceptions = u32(p);
    out << "  Number of views:            " << views << std::endl;
    out << "  Number of representations:  " << representations << std::endl;
    out << "  Number of languages:        " << languages << std::endl;
    out << "  Number of exceptions:       " << exceptions << std::endl;
    checkReserved(out, 8);
    // All four offsets must be in hand before the first array is visited, because the jumps below
    // move the cursor and do not restore it.
    const unsigned viewsAt = u32(p), representationsAt = u32(p), languagesAt = u32(p), exceptionsAt = u32(p);
    checkReserved(out, 16);
    // Each array is read entry by entry: a count that runs past the packet
    // ends in the buffer reader's error.
    if (viewsAt != 0) {
        p._buffer_index = viewsAt;
        for (int i = 0; i < views; ++i) {
            // The whole entry is read into locals before any of it is printed: type, class, name,
            // attribute byte and a filler byte.
            const unsigned short type = u16(p), cls = u16(p);
            const EncodedString name = deferredText();
            const unsigned attributes = p.read_char();
            // The byte is dropped, but reading it is what brings the cursor to the type code of
            // the next view.
            p.read_char();
            out << std::endl << "    Viewtype:  " << viewType(type) << std::endl;
            out << "    Viewclass: " << viewClass(cls) << std::endl;
            out << "    ViewName:  " << Shown{name} << std::endl;
            out << "    ViewAttr:  ";
            if (attributes & 0x80) out << "Monitor_Capable  ";
            if (attributes & 0x40) out << "LineBP_Capable";
        }
        out << std::endl;
    }
    if (representationsAt != 0) {
        p._buffer_index = representationsAt;
        // Representation names lie back to back, and the one-argument read takes each where the
        // cursor stands. The language and exception arrays hold pairs of a number and a name
        // offset instead.
        for (unsigned i = 0; i < representations; ++i)
            out << "    Representation name[" << i << "]: "
                << Shown{p.read_std_string(DPLX_Command_StringRO::kLength16)} << std::endl;
        out << std::endl;
    }
    if (languagesAt != 0) {
        p._buffer_index = languagesAt;
        for (unsigned i = 0; i < languages; ++i) {
            out << "    LangID: " << u32(p);
            // The name is fetched from its own offset while the cursor stays in the array, ready
            // for the next pair.
            const unsigned nameAt = u32(p);
            if (nameAt != 0)
                out << "    LangName: " << Shown{p.read_std_string(nameAt, DPLX_Command_StringRO::kLength16)}
                    << std::endl;
        }
        out << std::endl;
    }
    if (exceptionsAt != 0) {
        p._buffer_index = exceptionsAt;
        for (unsigned i = 0; i < exceptions; ++i) {
            out << "    ExceptionStatus: " << u32(p);
            const unsigned nameAt = u32(p);
            if (nameAt != 0)
                out << "    Name: " << Shown{p.read_std_string(nameAt, DPLX_Command_StringRO::kLength16)}
                    << std::endl;
        }
        out << std::endl;
    }
    out << std::endl;
}

// The header is the first member and is built first, which leaves the packet at the date when the
// body starts. The reads below follow the packet order and must not be rearranged.
ERepPreparePgm::ERepPreparePgm(DPLX_Command_StringRO& packet) : header(packet) {
    for (short& v : date) v = packet.read_short();
    machineName = textAtOffset(packet);
    programName = textAtOffset(packet);
    // Below level 308 the id is an integer in the packet, from 308 on a text at an offset. Both
    // end as an EncodedString, so printing and comparing need no level test of their own.
    processId = Dplx_Rdr_String::protocolLevel() < 308 ? EncodedString::number(packet.read_integer())
                                                       : textAtOffset(packet);
    profileName = textAtOffset(packet);
}

void Rdr_ECmdPreparePgm::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    static const char* const labels[] = {"  Program name:  ",        "  Program parms: ", "  Command name:  ",
                                         "  Command parms: ",        "  Child Process names: ", "  Job name: ",
                                         "  Host address: "};
    // The label is printed even if its text is empty, unlike in the Initialize request, where
    // absent texts leave no line.
    for (const char* label : labels) out << label << Shown{deferredText()} << std::endl;
    const unsigned gx = u32(p);
    out << "  GX Information " << std::endl;
    if (gx != 0) {
        // The program type and the level-dependent field come after the GX offset word, so the
        // cursor must return there after the detour.
        const unsigned next = p._buffer_index;
        p._buffer_index = gx;
        const unsigned lock = u32(p), handle = u32(p), type = u32(p);
        p._buffer_index = next;
        out << "    GXLockMessage: " << lock << std::endl;
        out << "    GXHandle:      0x" << std::hex << handle << std::dec << std::endl;
        out << "    GXHandleType:  " << type << std::endl;
    }
    const unsigned type = u32(p);
    out << "  Program type: ";
    if (type == 0) out << "Default";
    else if (type == 0x80000000u) out << "Service program";
    else out << "Unknown program type: " << type;
    out << std::endl;
    // The last field depends on the level: a language byte from 306 on, before that an offset to a
    // platform record, with 0 for none.
    if (protocolLevel() >= 306) {
        printLanguage(p, out);
    } else if (const unsigned platform = u32(p)) {
        // Nothing is read after the platform record, so the cursor is not saved here.
        p._buffer_index = platform;
        const unsigned short code = u16(p);
        // Only platform code 4 is read further, as one word with the invocation mode. For other
        // codes just the number is reported.
        if (code == 4) {
            out << "  Midrange platform information" << std::endl;
            const int mode = p.read_integer();
            out << "    Invocation Mode:  ";
            if (mode == 0) out << "Default";
            else if (mode == 1) out << "Threads";
            else if (mode == 2) out << "Java";
            else out << "Unknown mode: " << mode;
            out << std::endl;
        } else {
            out << "  Unknown platform: " << code << std::endl;
        }
    }
    out << std::endl;
}

void Rdr_ECmdPreparePgm::printReplyBody(std::ostream& out) {
    // The reply is decoded completely before printing, since the date comes first in the packet
    // but is shown last.
    const ERepPreparePgm r(*packet_);
    out << "  Machine Name:  " << Shown{r.machineName} << std::endl;
    out << "  Program name:  " << Shown{r.programName} << std::endl;
    out << "  Process ID:    " << Shown{r.processId} << std::endl;
    out << "  Profile name:  " << Shown{r.profileName} << std::endl;
    out << "  Date:  ";
    printDateOf(r.date, out);
    out << std::endl << std::endl;
}

// Decodes both replies at the same protocol level and treats the fields differently: program names
// and process ids are paired in the cross-reference tables, and the profile name must match.
// Machine name and date take no part.
void Rdr_ECmdPreparePgm::compareReply(DPLX_Command_StringRO& actual) {
    const ERepPreparePgm recorded(*packet_);
    const ERepPreparePgm live(actual);
    programNameXref().add(recorded.programName, live.programName);
    // A mismatch leaves by an exception of type ERepPreparePgm holding a copy of the recorded
    // reply. By then the program names have been handed over for pairing, but the process ids have
    // not.
    if (!(recorded.profileName == live.profileName)) throw recorded;
    processIdXref().add(recorded.processId, live.processId);
}

void Rdr_ECmdPrepareChild::printRequestBody(std::ostream& out) {
    const EncodedString next = deferredText();
    if (next.length() != 0) out << "  NextChild: " << Shown{next} << std::endl;
}

void Rdr_ECmdPrepareChild::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    // The date precedes the names in the packet but is printed after them, so it is formatted into
    // a string first.
    std::ostringstream date;
    printDate(p, date);
    out << "  Program name:  " << Shown{deferredText()} << std::endl;
    out << "  Process ID:    " << Shown{levelText(308)} << std::endl;
    out << "  Date:  " << date.str() << std::endl << std::endl;
}

void Rdr_ECmdProcessAttach::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Process ID: " << Shown{levelText(308)} << "." << std::endl;
    out << "  Process Path: " << Shown{deferredText()} << std::endl;
    const unsigned gx = u32(p);
    // The word between the GX offset and the language byte is not shown, but it must be consumed
    // or the language would be taken from it.
    p.read_integer();
    out << "  GX Debug Info:" << std::endl;
    if (gx != 0) printGx(p, gx, out);
    else out << "    <not specified>" << std::endl;
    if (protocolLevel() >= 306) printLanguage(p, out);
}

void Rdr_ECmdProcessAttach::printReplyBody(std::ostream& out) { printAttachReply(*this, out, "."); }

void Rdr_ECmdProcessAttach2::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    // This form names the process by a plain number, and its language byte follows the GX offset
    // directly, with no word to skip.
    out << "  Process Index: " << u32(p) << std::endl;
    out << "  Process Path: " << Shown{deferredText()} << std::endl;
    const unsigned gx = u32(p);
    out << "  GX Debug Info:" << std::endl;
    if (gx != 0) printGx(p, gx, out);
    if (protocolLevel() >= 306) printLanguage(p, out);
}

void Rdr_ECmdProcessAttach2::printReplyBody(std::ostream& out) { printAttachReply(*this, out, ""); }

void Rdr_ECmdProcessDetach::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << " Process Id: " << Shown{levelText(308)} << std::endl;
    // Read as signed and kept in a local, so that an unknown disposition can be reported with its
    // value.
    const int disposition = p.read_integer();
    if (disposition == 0) out << " ProcessRelease";
    else if (disposition == 1) out << " ProcessKeep";
    else if (disposition == 2) out << " KillProcess";
    else out << " Illegal Disposition: " << disposition;
    out << std::endl;
}

void Rdr_ECmdProcessDetach::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << " Why stop: " << Shown{stopReasonName(u16(p))} << std::endl;
    out << "  Message: " << Shown{deferredText()} << std::endl;
}

void Rdr_ECmdProcessListGet::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned processes = u32(p), columns = u32(p);
    out << "  Number of Processes: " << processes << std::endl;
    out << "  Number of Columns: " << columns << std::endl;
    out << "  Column Information-" << std::endl;
    // One row stands in place; otherwise each row has its offset word.
    const auto row = [&] {
        // Reads one string per column from wherever the cursor stands; the caller positions it.
        // The lambda holds p by reference, so its reads advance the real cursor.
        out << "    ";
        for (unsigned c = 0; c < columns; ++c)
            out << Shown{p.read_std_string(DPLX_Command_StringRO::kLength16)} << '\t';
        out << std::endl;
    };
    // With exactly one process there is no offset table: the row follows the two counts, and
    // reading an offset word here would eat into its first string.
    if (processes == 1) {
        row();
        return;
    }
    for (unsigned i = 0; i < processes; ++i) {
        const unsigned at = u32(p);
        // Saved after the offset word was read, so it points to the next one. For three processes
        // the cursor leaves the table and returns three times.
        const unsigned next = p._buffer_index;
        p._buffer_index = at;
        row();
        p._buffer_index = next;
    }
}

void Rdr_ECmdProcessDetailsGet::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned columns = u32(p), at = u32(p);
    out << "  Number of Columns: " << columns << std::endl << "  Column Info Array-" << std::endl;
    if (at == 0) return;
    p._buffer_index = at;
    for (unsigned i = 0; i < columns; ++i) {
        const unsigned id = u32(p);
        // The name sits between the id and the two alignment codes in the packet, although it is
        // printed last.
        const EncodedString name = deferredText();
        const unsigned first = u32(p), second = u32(p);
        out << "    " << id << "  " << alignment(first) << "  " << alignment(second) << "  " << Shown{name}
            << std::endl;
    }
}

void Rdr_ECmdProgramInput::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    // The leading word is consumed without being shown; the offset of the text comes second.
    p.read_integer();
    const unsigned at = u32(p);
    // This text is read in the kLength32 form, while the other explicit string reads here use
    // kLength16. The wrong form would misjudge where the characters begin.
    const EncodedString input = at == 0 ? EncodedString() : p.read_std_string(at, DPLX_Command_StringRO::kLength32);
    out << "Program input string: \"" << Shown{input} << '"' << std::endl;
}

void Rdr_ECmdJobsListGet::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned at = u32(p);
    // A zero offset gives an empty qualification, so the line is still printed.
    const EncodedString qualification =
        at == 0 ? EncodedString() : p.read_std_string(at, DPLX_Command_StringRO::kLength16);
    out << "  List Qualification: " << Shown{qualification} << std::endl;
}

void Rdr_ECmdJobsListGet::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned count = u32(p), at = u32(p);
    out << "  Number of Jobs: " << count << std::endl << "  Job Name Array-" << std::endl;
    if (at == 0) return;
    p._buffer_index = at;
    for (unsigned i = 0; i < count; ++i) out << "    Job Name: " << u32(p) << std::endl;
}

// Get has settings to print in its reply only, Put in both directions, and all three bodies begin
// with the same single word.
void Rdr_ECmdGetEngineSettings::printReplyBody(std::ostream& out) { printSettings(*packet_, out); }
void Rdr_ECmdPutEngineSettings::printRequestBody(std::ostream& out) { printSettings(*packet_, out); }
void Rdr_ECmdPutEngineSettings::printReplyBody(std::ostream& out) { printSettings(*packet_, out); }
