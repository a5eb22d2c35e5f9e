/*
 * Decodes, prints and compares two kinds of change item: a log item with lines of program output,
 * and a table of function bits. A log item keeps its lines in packet order for printing and also
 * sorts them by kind for checking, so that the kinds are compared independently of each other. One
 * reader option takes the console kinds out of both ignorable and check. The function table is a
 * fixed row of words whose position selects the heading and the bit names to print. Both check
 * methods are called on the recorded item with the live one as argument and report a difference by
 * throwing.
 */
#include "tools/pktview/log_items.h"

#include <string>

#include "tools/pktview/reader_options.h"
#include "tools/pktview/vocabulary.h"

namespace {

// Passes the length along, so a text with embedded zero bytes is kept whole.
ByteString bytes(const std::string& s) { return ByteString(s.data(), static_cast<unsigned>(s.size())); }

// The option is looked up on each call, so ignorable and check follow its current value.
bool consoleIgnored() { return (ReaderOptions::instance().ignoreFlags & ReaderOptions::kLocalConsole) != 0; }

}  // namespace

// Reads three words in place, then follows the third to the lines and returns the index behind the
// three words, where the next data of the packet is expected.
Rdr_ECPLog::Rdr_ECPLog(DPLX_Command_StringRO& packet) : RdrChangeData(kType, 0) {
    header = packet.read_integer();
    lineCount = packet.read_integer();
    const unsigned first = static_cast<unsigned>(packet.read_integer());
    const unsigned saved = packet._buffer_index;
    packet._buffer_index = first;
    // The lines lie end to end with texts of varying length, so each can only be found by reading
    // the one before it. A count of 0 reads nothing, whatever the offset holds.
    for (int i = 0; i < lineCount; ++i) {
        std::unique_ptr<Rdr_EStdLogLine> line(new Rdr_EStdLogLine);
        line->reserved = packet.read_integer();
        line->reservedByte = packet.read_char();
        line->flags = packet.read_char();
        line->kind = static_cast<unsigned short>(packet.read_short());
        line->text = packet.read_std_string(DPLX_Command_StringRO::kLength32);
        // The kind lists borrow plain pointers while the lines vector owns the objects. Moving the
        // unique_ptr or growing the vector does not move the line itself, so the pointers stay
        // valid as long as the item keeps its lines.
        const Rdr_EStdLogLine* p = line.get();
        switch (p->kind) {
            case 1: logLines.push_back(p); break;
            case 2: stdoutLines.push_back(p); break;
            case 3: stderrLines.push_back(p); break;
            case 4: stdinLines.push_back(p); break;
            case 5: echoLines.push_back(p); break;
            // Unknown kinds are kept and compared too; they are never covered by the console
            // option.
            default: otherLines.push_back(p); break;
        }
        lines.push_back(std::move(line));
    }
    packet._buffer_index = saved;
}

void Rdr_ECPLog::print(std::ostream& out) const {
    out << "  Log Data:" << std::endl << "     " << lineCount << " Lines of output" << std::endl;
    // Walks the owning list, not the lists by kind, so the output shows the kinds interleaved as
    // they came.
    for (const auto& line : lines) {
        switch (line->kind) {
            case 1: out << "       Log: "; break;
            case 2: out << "    stdout: "; break;
            case 3: out << "    stderr: "; break;
            case 4: out << "     stdin: "; break;
            case 5: out << "      Echo: "; break;
            default: out << " OTHER(" << line->kind << "): "; break;
        }
        // The angle brackets make leading and trailing blanks of the text visible.
        out << '>' << Shown{line->text} << '<' << std::endl;
        if (line->flags != 0) {
            out << "            Flags =";
            if ((line->flags & 1) != 0) out << " SuppressNewLine";
            // The bits other than bit 0 are shown as one decimal number: flags of 5 print "
            // SuppressNewLine ? = 4".
            if ((line->flags & 0xFE) != 0) out << " ? = " << static_cast<unsigned>(line->flags & 0xFE);
            out << std::endl;
        }
    }
}

// True when the option is set and there is nothing but console lines, which includes an item
// without lines.
bool Rdr_ECPLog::ignorable() const {
    if (!consoleIgnored()) return false;
    return logLines.empty() && echoLines.empty() && otherLines.empty();
}

// Called on the recorded line. Its reserved fields must be zero as well as equal to the live ones,
// so two lines with the same non-zero value still differ.
bool Rdr_ECPLog::Rdr_EStdLogLine::sameAs(const Rdr_EStdLogLine& live) const {
    return reserved == 0 && reservedByte == 0 && reserved == live.reserved && reservedByte == live.reservedByte &&
           flags == live.flags && kind == live.kind && text == live.text;
}

// Compares the header and the number of lines of each kind first, then the lines in pairs. The
// order between kinds is not checked: a stdout line before a log line matches the same two lines
// the other way round.
void Rdr_ECPLog::check(const Rdr_ECPLog& live) const {
    const bool console = !consoleIgnored();
    // Equal sizes are required before the pairs are walked, because pairwise indexes both lists by
    // the recorded size. With console lines ignored, their sizes may differ and the lists are
    // skipped below as well. The total line count is not compared, since it would include the
    // ignored lines.
    const bool headerOk = header == 0 && live.header == 0 &&
                          (!console || (stdinLines.size() == live.stdinLines.size() &&
                                        stdoutLines.size() == live.stdoutLines.size() &&
                                        stderrLines.size() == live.stderrLines.size())) &&
                          logLines.size() == live.logLines.size() && echoLines.size() == live.echoLines.size() &&
                          otherLines.size() == live.otherLines.size();
    if (!headerOk) throw bytes("Mismatch on ECPLog header");
    auto pairwise = [](const std::vector<const Rdr_EStdLogLine*>& mine,
                       const std::vector<const Rdr_EStdLogLine*>& theirs) {
        for (size_t i = 0; i < mine.size(); ++i)
            if (!mine[i]->sameAs(*theirs[i])) {
                const EncodedString& t = mine[i]->text;
                // The first differing line ends the check, and the message carries the recorded
                // text, not the live one.
                throw bytes("Error in ECPLog packet.  Text = " +
                            std::string(static_cast<const char*>(t), t.length()));
            }
    };
    if (console) {
        pairwise(stdinLines, live.stdinLines);
        pairwise(stdoutLines, live.stdoutLines);
        pairwise(stderrLines, live.stderrLines);
    }
    pairwise(logLines, live.logLines);
    pairwise(echoLines, live.echoLines);
    pairwise(otherLines, live.otherLines);
}

namespace {

// Pairs a mask with its printed name; the order of the entries in a table is the order of the
// output.
struct Bit {
    unsigned mask;
    const char* name;
};

// Bits named from bit 31 down.
std::vector<Bit> fromTop(std::initializer_list<const char*> names, unsigned top = 31) {
    // The first name gets bit top and each further one the next lower bit: three names from 31
    // give 0x80000000, 0x40000000 and 0x20000000. A list must not hold more than top + 1 names, or
    // the shift count would wrap past the word.
    std::vector<Bit> bits;
    unsigned bit = top;
    for (const char* n : names) bits.push_back(Bit{1u << bit--, n});
    return bits;
}

// Names of the bits of one word; word must be below kWords, as it is not checked. Inserting a name
// in the middle of a list moves all names behind it to other bits, so new ones belong at the end
// or in an entry with its own mask.
const std::vector<Bit>& bitTable(unsigned word) {
    // Built once, on the first call, and never freed, so the returned references stay good until
    // the program ends.
    static const std::vector<Bit>* tables = [] {
        auto* t = new std::vector<Bit>[Rdr_ERepGetFCT::kWords];
        t[0] = fromTop({"FCT_PROCEDURE_NAME_ACCEPTED", "FCT_DEBUG_APPLICATION_INIT", "FCT_JOB_NAME",
                        "FCT_PROGRAM_FILELIST", "FCT_HOST_ADDRESS", "FCT_SERVICE_PGM", "FCT_ZEL_THREADS",
                        "FCT_ZEL_JAVA", "FCT_OPTION_BUTTON", "FCT_USE_OPTION_DLL", "FCT_USE_BROWSE_DLL"});
        t[1] = fromTop({"FCT_MULTIPLE_THREADS", "FCT_MULTIPLE_PROCESSES", "FCT_GX_DEBUGGING",
                        "FCT_FILE_LIST_AVAILABLE", "FCT_CHILD_PROCESSES", "FCT_INCLUDE_FILES",
                        "FCT_ENVIRONMENT_MODIFY", "FCT_FILE_PATH_AVAILABLE", "FCT_DEBUG_ON_DEMAND", "FCT_STARTUP",
                        "FCT_PROCESS_LIST_STARTUP", "FCT_POST_MORTEM_DEBUG", "FCT_POST_MORTEM_CAPABLE",
                        "FCT_ENHANCED_STORAGE"});
        t[2] = fromTop({"FCT_CHANGE_SOURCE_FILE", "FCT_FILE_RESTART", "FCT_MODULE_ADD", "FCT_MODULE_REMOVE",
                        "FCT_PROCESS_ATTACH", "FCT_PROCESS_DETACH", "FCT_PROCESS_DETACH_KILL",
                        "FCT_PROCESS_DETACH_KEEP", "FCT_PROCESS_DETACH_RELEASE", "FCT_PROCESS_ATTACH_PATH",
                        "FCT_LOCAL_SOURCE_FILES"});
        t[3] = fromTop({"FCT_STORAGE_ADDRESS_FLAT", "FCT_STORAGE_ADDRESS_1616", "FCT_STORAGE_ADDRESS_FLAT_1616",
                        "FCT_STORAGE_CONTENT_HEX_CHAR", "FCT_STORAGE_CONTENT_CHAR", "FCT_STORAGE_CONTENT_16INT",
                        "FCT_STORAGE_CONTENT_16UINT", "FCT_STORAGE_CONTENT_16INTHEX", "FCT_STORAGE_CONTENT_32INT",
                        "FCT_STORAGE_CONTENT_32UINT", "FCT_STORAGE_CONTENT_32INTHEX", "FCT_STORAGE_CONTENT_32FLOAT",
                        "FCT_STORAGE_CONTENT_64FLOAT", "FCT_STORAGE_CONTENT_80FLOAT", "FCT_STORAGE_CONTENT_16PTR",
                        "FCT_STORAGE_CONTENT_1616PTR", "FCT_STORAGE_CONTENT_32PTR",
                        "FCT_STORAGE_CONTENT_HEX_EBCDIC", "FCT_STORAGE_CONTENT_EBCDIC",
                        "FCT_STORAGE_CONTENT_HEX_ASCII", "FCT_STORAGE_CONTENT_ASCII", "FCT_STORAGE_CONTENT_IEEE_32",
                        "FCT_STORAGE_CONTENT_IEEE_64", "FCT_STORAGE_CONTENT_64INT", "FCT_STORAGE_CONTENT_64UINT",
                        "FCT_STORAGE_CONTENT_64INTHEX", "FCT_STORAGE_CONTENT_64PTR"});
        // The list above ends at bit 5. Bits 4 to 2 have no name, so the last two entries carry
        // their own masks instead of following on.
        t[3].push_back(Bit{1u << 1, "FCT_STORAGE_EXPR_ENABLE_TOGGLE"});
        t[3].push_back(Bit{1u << 0, "FCT_STORAGE_ENABLE_TOGGLE"});
        t[4] = fromTop({"FCT_LINE_BREAKPOINT", "FCT_STATEMENT_BREAKPOINT", "FCT_FUNCTION_BREAKPOINT",
                        "FCT_ADDRESS_BREAKPOINT", "FCT_CHANGE_ADDRESS_BREAKPOINT", "FCT_LOAD_BREAKPOINT",
                        "FCT_EVENT_BREAKPOINT", "FCT_BREAKPOINT_ENABLE_TOGGLE", "FCT_BREAKPOINT_MODIFY",
                        "FCT_BREAKPOINT_DEFERRED", "FCT_BREAKPOINT_ENTRY_AUTOSET", "FCT_BREAKPOINT_EXPRESSION",
                        "FCT_BREAKPOINT_MONITOR_8BYTES", "FCT_BREAKPOINT_MONITOR_4BYTES",
                        "FCT_BREAKPOINT_MONITOR_2BYTES", "FCT_BREAKPOINT_MONITOR_1BYTES",
                        "FCT_BREAKPOINT_MONITOR_0_128", "FCT_BREAKPOINT_DATE", "FCT_BREAKPOINT_NO_THREADS",
                        "FCT_BREAKPOINT_NO_FREQUENCY", "FCT_BREAKPOINT_AMBIGUOUS", "FCT_BREAKPOINT_AMBIGUOUS_ALL"});
        // The 22 names above cover bits 31 to 10; bit 9 is left unnamed, which is why bits 8 and 7
        // are added by hand.
        t[4].push_back(Bit{1u << 8, "FCT_BREAKPOINT_MONITOR_AUTO"});
        t[4].push_back(Bit{1u << 7, "FCT_BREAKPOINT_CHGADDR_CONDITIONAL"});
        t[5] = fromTop({"FCT_MONITOR_ENABLE_TOGGLE", "FCT_MONITOR_ANY_LOCALS", "FCT_MONITOR_LOCALFILTER",
                        "FCT_MONITOR_GLOBALLIST", "FCT_MONITOR_GLOBALSYMBOL"});
        // The named bits have gaps at 27 to 25 and at 23, so each mask is written out.
        t[6] = {{1u << 31, "FCT_LOCAL_VARIABLES"}, {1u << 30, "FCT_REGISTERS"},  {1u << 29, "FCT_STACK"},
                {1u << 28, "FCT_STORAGE"},         {1u << 24, "FCT_COMMAND_LOG"}, {1u << 22, "FCT_PROGRAMIO"},
                {1u << 21, "FCT_MODULES_VIEW"}};
        t[7] = fromTop({"FCT_THREAD_ENABLED", "FCT_STEP_OVER", "FCT_STEP_INTO", "FCT_STEP_DEBUG", "FCT_STEP_RETURN",
                        "FCT_RUN_TO_LOCATION", "FCT_JUMP_TO_LOCATION", "FCT_HALT", "FCT_STORAGE_USAGE_CHECK"});
        t[8] = fromTop({"FCT_EXCEPTION_FILTER", "FCT_EXCEPTION_EXAMINE", "FCT_EXCEPTION_STEP", "FCT_EXCEPTION_RUN",
                        "FCT_EXCEPTIONS_SELECT_ONE"});
        t[9] = fromTop({"FCT_STACK_REMAINING_SIZE", "FCT_STACK_SET_BREAKPOINT", "FCT_STACK_OPEN_STORAGE"});
        return t;
    }();
    return tables[word];
}

}  // namespace

Rdr_ERepGetFCT::Rdr_ERepGetFCT(DPLX_Command_StringRO& packet) : RdrChangeData(kType, 0) {
    // The words stand in place, one after the other, and their order must match both the labels
    // and the bit tables.
    for (unsigned& w : table.words) w = static_cast<unsigned>(packet.read_integer());
}

// Lists each named bit of a word, set or not, with an X before the set ones, so outputs of two
// tables line up for comparison.
void Rdr_ERepGetFCT::print(std::ostream& out) const {
    static const char* const labels[kWords] = {"DE startup options", "General Function options", "File options",
                                               "Storage options",    "Breakpoint options",       "Monitor options",
                                               "Window options",     "Run options",              "Exception options",
                                               "Stack options"};
    for (unsigned w = 0; w < kWords; ++w) {
        out << std::endl << "    " << labels[w] << std::endl;
        // Starts as the whole word and loses each named bit; what remains was set without having a
        // name.
        unsigned left = table.words[w];
        for (const Bit& b : bitTable(w)) {
            out << ((table.words[w] & b.mask) != 0 ? "        X " : "          ") << "        " << b.name
                << std::endl;
            left &= ~b.mask;
        }
        if (left != 0) {
            std::string bits(32, '_');
            // Position 0 of the text is bit 31. A window word of 0x82000000 marks
            // FCT_LOCAL_VARIABLES for bit 31, leaves 0x02000000, which is bit 25, and puts an X at
            // position 6.
            for (unsigned i = 0; i < 32; ++i)
                if ((left & (1u << (31 - i))) != 0) bits[i] = 'X';
            out << "        " << "Unknown bits = " << bits << std::endl;
        }
    }
}

// Compares whole words, so a difference in an unnamed bit counts too. What is thrown is a copy of
// the recorded table, at the first word that differs, and it does not depend on this item living
// on.
void Rdr_ERepGetFCT::check(const Rdr_ERepGetFCT& live) const {
    for (unsigned w = 0; w < kWords; ++w)
        if (table.words[w] != live.table.words[w]) throw Rdr_EFunctCustTable(table);
}
