/*
 * Prints the request and reply bodies of commands on parts, views, entries and pass-through, and
 * compares the replies that carry source lines. createPartPrinter picks the printer for a packet's
 * command code. The print methods read packet_ as they write, so fields must be taken in packet
 * order, and printing moves the read position. Some replies hold their list inline after the
 * count, others give an offset to jump to. Line comparison keeps one piece of state for the whole
 * process, the hex digit alphabet seen so far, so its outcome can depend on lines compared
 * earlier.
 */
#include "tools/pktview/part_printers.h"

#include <cstring>
#include <string>

#include "tools/pktview/listed_items.h"
#include "tools/pktview/reader_options.h"
#include "tools/pktview/vocabulary.h"

namespace {

// The reader returns signed values; the casts make 0xFFFF print as 65535 and not as -1.
unsigned short u16(DPLX_Command_StringRO& p) { return static_cast<unsigned short>(p.read_short()); }
unsigned u32(DPLX_Command_StringRO& p) { return static_cast<unsigned>(p.read_integer()); }

const char kMixedDigits[] = "0123456789ABCDEFabcdef";
const char kLowerDigits[] = "0123456789abcdef";
const char kUpperDigits[] = "0123456789ABCDEF";
// Must point to one of the three arrays above, because matches() compares it by address. It starts
// mixed, and the first accepted difference between two hex letters narrows it to one case, where
// it stays until reset.
const char* digitAlphabet = kMixedDigits;

// strchr also finds the terminating zero of the set, so without the first test a zero byte would
// count as a digit.
bool inSet(const char* set, unsigned char c) { return c != 0 && std::strchr(set, c) != nullptr; }

// The context's four fields on one line behind `head`, each label with
// the given lead.
void printContextLine(DPLX_Command_StringRO& p, const char* head, const char* lead, std::ostream& out) {
    // Reading into locals fixes the order: declarators in one declaration are evaluated left to
    // right, while reads inside one chained output expression are ordered only since C++17.
    const unsigned part = u16(p), view = u16(p), file = u32(p), line = u32(p);
    out << head << lead << "PartId: " << part << lead << "ViewId: " << view << lead << "SrcFile: " << file << lead
        << "Line: " << line << std::endl;
}

// Part, view and file on one line, as the view-file commands print them.
void printViewFileKey(DPLX_Command_StringRO& p, std::ostream& out) {
    const unsigned part = u16(p), view = u16(p), file = u32(p);
    out << "    PartId: " << part << " ViewId: " << view << " SrcFile: " << file << std::endl;
}

// Looks at the top bit alone; other attribute bits leave no trace in the output.
const char* passThruFlag(unsigned attributes) { return (attributes & 0x80000000u) ? "PassThruEnabled  " : ""; }

}  // namespace

const char* partGetDigitAlphabet() { return digitAlphabet; }
// Without this, the letter case learned in one comparison would decide the next one.
void resetPartGetDigitAlphabetForTest() { digitAlphabet = kMixedDigits; }

Rdr_EStdSourceLine::Rdr_EStdSourceLine(DPLX_Command_StringRO& packet) {
    flags = packet.read_char();
    text = readTextRef(packet);
}

// Equal flags are required in every case. Text that differs can still match if code addresses are
// ignored: the leading address may hold other characters of the same length, and after it only hex
// digits may differ. For "0x10 bl 0x2a" against "0x20 bl 0x3b" the first blank is at index 4, so 1
// and 2 are never compared; from the end, a against b narrows the alphabet to lower case, 2
// against 3 passes, and the rest is equal.
bool Rdr_EStdSourceLine::matches(const Rdr_EStdSourceLine& live) const {
    if (flags != live.flags) return false;
    if (text == live.text) return true;
    if ((ReaderOptions::instance().ignoreFlags & ReaderOptions::kCodeAddresses) == 0) return false;
    const unsigned n = text.length();
    const unsigned char* r = reinterpret_cast<const unsigned char*>(static_cast<const char*>(text));
    const unsigned char* l = reinterpret_cast<const unsigned char*>(static_cast<const char*>(live.text));
    // Only a line that starts with a code address is tolerated.
    if (n <= 2 || r[0] != '0' || (r[1] != 'x' && r[1] != 'X')) return false;
    // The length comes first, since n > 2 is known only for the recorded text; l[1] could
    // otherwise lie past the end of the live one.
    if (live.text.length() != n || l[0] != r[0] || l[1] != r[1]) return false;
    // Gives the index of the first blank after the prefix, or n if there is none; the loop below
    // then has no bytes to compare.
    const auto blankFrom2 = [n](const unsigned char* s) {
        unsigned i = 2;
        while (i < n && s[i] != ' ') ++i;
        return i;
    };
    const unsigned blank = blankFrom2(r);
    // The addresses must be equally long, or the remaining columns would not line up.
    if (blankFrom2(l) != blank) return false;
    for (unsigned i = n; i-- > blank;) {
        const unsigned char a = r[i], b = l[i];
        if (a == b) continue;
        // Uses the alphabet as narrowed so far: once it is lower case, A against B fails although
        // both are hex digits.
        if (!inSet(digitAlphabet, a) || !inSet(digitAlphabet, b)) return false;
        if (digitAlphabet != kMixedDigits) continue;
        const bool digit = (a >= '0' && a <= '9') || (b >= '0' && b <= '9');
        // A decimal digit on either side says nothing certain about the case in use, so 7 against
        // C passes and the alphabet stays mixed.
        if (digit) continue;
        // Both bytes are letters here and must share their case: a against b selects lower case, A
        // against C upper case, and a against B fails.
        if (a >= 'a' && a <= 'f') {
            if (!inSet(kLowerDigits, b)) return false;
            digitAlphabet = kLowerDigits;
        } else {
            if (!inSet(kUpperDigits, b)) return false;
            digitAlphabet = kUpperDigits;
        }
    }
    return true;
}

ERepPartGet::ERepPartGet(DPLX_Command_StringRO& packet, bool withLines) {
    count = u32(packet);
    // With only the count wanted, the lines stay unread in the packet, and linesRead tells the
    // printer that an empty list does not mean an empty reply.
    if (!withLines) return;
    linesRead = true;
    // Lines are kept as they are read, never sized by the count.
    forEachListed(packet, count, [&] { lines.emplace_back(packet); });
}

void Rdr_ECmdPartGet::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Part ID : " << p.read_short() << std::endl;
    out << "  View ID : " << p.read_short() << std::endl;
    out << "  Source File: " << p.read_integer() << std::endl;
    out << "  Start Line : " << p.read_integer() << std::endl;
    out << "  Line Count : " << p.read_integer() << std::endl;
    out << std::endl;
}

void Rdr_ECmdPartGet::printReplyBody(std::ostream& out) {
    const ERepPartGet r(*packet_, ReaderOptions::instance().printAllSource != 0);
    out << "  Lines Returned : " << r.count << std::endl;
    // Three outcomes: lines read are printed, a nonzero count without lines gives the "not
    // printed" note, and a zero count prints neither.
    if (r.linesRead && r.count != 0) {
        out << std::endl << "TEXT LINES:" << std::endl;
        // Flags 0xC0 put " xl " before the text; with neither bit set, four blanks keep the text
        // in the same column.
        for (const Rdr_EStdSourceLine& line : r.lines)
            out << ((line.flags & 0x80) ? " x" : "  ") << ((line.flags & 0x40) ? "l " : "  ") << Shown{line.text}
                << std::endl;
    } else if (r.count != 0) {
        out << std::endl << "TEXT LINES NOT PRINTED" << std::endl;
    }
    out << std::endl;
}

void Rdr_ECmdPartGet::compareReply(DPLX_Command_StringRO& actual) {
    // Lines are read on both sides whatever the print option says, as the comparison needs them.
    const ERepPartGet recorded(*packet_, true);
    const ERepPartGet live(actual, true);
    // Also guards the loop, which indexes the live lines by the recorded size. The throws copy the
    // object, so it outlives these locals; a handler gets either the whole reply or the first line
    // that differs.
    if (recorded.count != live.count || recorded.lines.size() != live.lines.size()) throw recorded;
    for (size_t i = 0; i < recorded.lines.size(); ++i)
        if (!recorded.lines[i].matches(live.lines[i])) throw recorded.lines[i];
}

void Rdr_ECmdEntrySearch::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  PartID: " << u16(p) << std::endl;
    out << "  EntryName: " << Shown{readTextRef(p)} << std::endl;
    out << "  EntryID: " << u32(p) << std::endl;
    // Widened to unsigned so that an unknown type prints as a number and not as a character.
    const unsigned type = p.read_char();
    out << "  Search Type: ";
    if (type == 0) out << "Case Sensitive";
    else if (type == 1) out << "Case Insensitive";
    else out << "Unknown(" << type << ")!!!";
    out << std::endl;
}

void Rdr_ECmdEntrySearch::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned count = u32(p);
    out << "  Entrys: " << count << std::endl;
    if (count == 0) {
        out << "  The list of entries is empty." << std::endl;
        return;
    }
    // An entry is read in full before its first line is written, so a read error does not leave a
    // half-printed entry.
    forEachListed(p, count, [&] {
        const unsigned id = u32(p);
        const EncodedString name = readTextRef(p);
        const EncodedString demangled = readTextRef(p);
        const EncodedString returnType = readTextRef(p);
        const unsigned part = u16(p), view = u16(p), file = u32(p), line = u32(p);
        out << "  Entry ID: " << id << std::endl;
        out << "  Entry Name: " << Shown{name} << std::endl;
        out << "  Demangled Name: " << Shown{demangled} << std::endl;
        out << "  Return Type: " << Shown{returnType} << std::endl;
        out << "  Part ID        : " << part << std::endl;
        out << "    View number  : " << view << std::endl;
        out << "    View file num: " << file << std::endl;
        out << "    View line num: " << line << std::endl;
    });
}

void Rdr_ECmdPartOpen::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Module ID : " << p.read_integer() << std::endl;
    const EncodedString name = readTextRef(p);
    // An empty name leaves out the whole line, not just the value.
    if (name.length() != 0) out << "  PartFileName = " << Shown{name} << std::endl;
    out << std::endl;
}

void Rdr_ECmdPartOpen::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    // Sign-extends, unlike u16: a count of -1 becomes 4294967295 and the loop runs until the
    // reader's error. A part id of -1 likewise prints as 4294967295.
    const unsigned count = static_cast<unsigned>(static_cast<int>(p.read_short()));
    out << "  NumParts : " << count << std::endl;
    out << "  Part IDs Found: ";
    for (unsigned i = 0; i < count; ++i) out << static_cast<unsigned>(static_cast<int>(p.read_short())) << "  ";
    out << std::endl << std::endl;
}

void Rdr_ECmdStringFind::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    printContextLine(p, "  Standard View-", "  ", out);
    out << "  Search EncodedString: " << Shown{readTextRef(p)} << std::endl;
    // The three values are read before the output starts, again to fix their order.
    const unsigned lines = u32(p), column = u32(p), flags = u32(p);
    out << "  Num Lines to Search: " << lines << "  Starting Column: " << column << "  Search Flags:"
        << ((flags & 0x80000000u) ? "  CaseSensitive" : "") << std::endl;
}

void Rdr_ECmdStringFind::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Line Number: " << u32(p) << std::endl;
    out << "  Column Number: " << u32(p) << std::endl;
}

void Rdr_ECmdViewsVerify::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Part Id:    " << u16(p) << std::endl;
    out << "  SourceFile: " << u32(p) << std::endl;
}

void Rdr_ECmdViewsVerify::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned count = u32(p), at = u32(p);
    out << " Number of Paths: " << count << std::endl;
    // Offset 0 means that no list is attached, whatever the count says. Otherwise it is an index
    // from the start of the packet, and the paths lie there one after another. They are numbered
    // from 0 here, but from 1 in the search path reply.
    if (at == 0) return;
    p._buffer_index = at;
    for (unsigned i = 0; i < count; ++i)
        out << "    Path[" << i << "] : " << Shown{p.read_std_string(DPLX_Command_StringRO::kLength16)} << std::endl;
}

void Rdr_ECmdPartSet::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  File Name: " << Shown{readTextRef(p)} << std::endl;
    out << "  Part ID: " << u16(p) << std::endl;
    out << "  View ID: " << u16(p) << std::endl;
    out << "  File Index: " << u32(p) << std::endl;
}

void Rdr_ECmdEntryWhere::printRequestBody(std::ostream& out) {
    out << "  Entry ID: " << u32(*packet_) << std::endl;
}

void Rdr_ECmdEntryWhere::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned count = u32(p);
    // The contexts follow the count directly; this reply has no offset to jump to.
    for (unsigned i = 0; i < count; ++i) {
        const std::string head = "  Standard View " + std::to_string(i) + " -";
        printContextLine(p, head.c_str(), "  ", out);
    }
}

void Rdr_ECmdContextConvert::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    printContextLine(p, "  Standard View-", "  ", out);
    out << "  ViewId: " << u16(p) << std::endl;
}

void Rdr_ECmdContextConvert::printReplyBody(std::ostream& out) {
    printContextLine(*packet_, "  Standard View-", "    ", out);
}

void Rdr_ECmdModuleAdd::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    out << "  Module Name: " << Shown{readTextRef(p)} << std::endl;
    const unsigned type = u32(p);
    out << "  Module Type: ";
    if (type == 1) out << "ServiceModule";
    else out << "Unknown(" << type << ")!!!";
    out << std::endl;
}

void Rdr_ECmdPassThru::printRequestBody(std::ostream& out) {
    out << "  PassThru Attributes: " << passThruFlag(u32(*packet_)) << std::endl;
}

void Rdr_ECmdPassThruEnablementSet::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    // The line limit precedes the attributes in this request, while the plain pass-through request
    // starts with the attributes.
    out << "  Max Num Lines: " << u32(p) << std::endl;
    out << "  PassThru Attributes: " << passThruFlag(u32(p)) << std::endl;
}

void Rdr_ECmdPassThruSendCommand::printRequestBody(std::ostream& out) {
    out << "  Command: " << Shown{readTextRef(*packet_)} << std::endl;
}

void Rdr_ECmdThreadInfoGet::printRequestBody(std::ostream& out) { out << "  DU: " << u32(*packet_) << std::endl; }

void Rdr_ECmdContextQualGet::printRequestBody(std::ostream& out) {
    printContextLine(*packet_, "  Standard View-", "  ", out);
}

void Rdr_ECmdContextQualGet::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned count = u32(p), at = u32(p);
    out << "  Number of Entrys: " << count << std::endl;
    out << "  Entry Array-" << std::endl;
    // The array heading is already out at this point, so a reply without a list still shows it
    // above nothing.
    if (at == 0) return;
    p._buffer_index = at;
    for (unsigned i = 0; i < count; ++i) out << "    Entry ID: " << u32(p) << std::endl;
}

void Rdr_ECmdViewFileInfoSet::printRequestBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    printViewFileKey(p, out);
    // The engine reads the record up to its attribute byte; the record's
    // last byte may be missing when no text follows. The record is then
    // printed from a copy that has the byte.
    constexpr unsigned kRecord = 22;
    // Taken after the key was read, so it marks the start of the record.
    const unsigned at = p._buffer_index;
    // The first test keeps the unsigned subtraction from wrapping. With the record at 40 and a
    // packet of 61 bytes, 21 are left, one short of 22, and the copy is made 62 bytes long.
    if (p.length() >= at && p.length() - at == kRecord - 1) {
        // Copies the whole packet and not just the record, so positions counted from the packet's
        // start mean the same in the copy. The string must stay alive and unchanged while padded
        // and record are in use, as the reader is given a pointer into it.
        std::string bytes(reinterpret_cast<const char*>(p.data()), p.length());
        bytes += '\0';
        const DPLX_Command_StringRO padded(p.string_type(), static_cast<unsigned>(bytes.size()),
                                           reinterpret_cast<const unsigned char*>(bytes.data()));
        Dplx_Rdr_String record(padded);
        record.packet()._buffer_index = at;
        record.printViewFileInfo(1, out);
        // The record was consumed through the copy, so the original is moved to its end by hand;
        // otherwise these bytes would still look unread.
        p._buffer_index = p.length();
        return;
    }
    printViewFileInfo(1, out);
}

void Rdr_ECmdViewSearchPath::printRequestBody(std::ostream& out) { printViewFileKey(*packet_, out); }

void Rdr_ECmdViewSearchPath::printReplyBody(std::ostream& out) {
    DPLX_Command_StringRO& p = *packet_;
    const unsigned count = u32(p), at = u32(p);
    out << "   Number of Paths : " << count << std::endl;
    if (at == 0) return;
    p._buffer_index = at;
    // The second test ends the loop when i wraps: for a count of 4294967295, i <= count holds for
    // every value of i.
    for (unsigned i = 1; i <= count && i != 0; ++i)
        out << "   Path " << i << " : " << Shown{p.read_std_string(DPLX_Command_StringRO::kLength16)} << std::endl;
}

// Deliberately empty override: a live reply is accepted whatever paths it lists, and neither
// packet is read.
void Rdr_ECmdViewSearchPath::compareReply(DPLX_Command_StringRO&) {}

// The caller owns the returned object. A null result means the command code has no printer here,
// so it must be tested before use. A new printer class needs its own case, or its packets end in
// the default.
Dplx_Rdr_String* createPartPrinter(Dplx_Rdr_Packet& packet) {
    switch (packet.command_type()) {
        case Rdr_ECmdPartGet::kCode: return new Rdr_ECmdPartGet(packet);
        case Rdr_ECmdEntrySearch::kCode: return new Rdr_ECmdEntrySearch(packet);
        case Rdr_ECmdPartOpen::kCode: return new Rdr_ECmdPartOpen(packet);
        case Rdr_ECmdStringFind::kCode: return new Rdr_ECmdStringFind(packet);
        case Rdr_ECmdViewsVerify::kCode: return new Rdr_ECmdViewsVerify(packet);
        case Rdr_ECmdPartSet::kCode: return new Rdr_ECmdPartSet(packet);
        case Rdr_ECmdEntryWhere::kCode: return new Rdr_ECmdEntryWhere(packet);
        case Rdr_ECmdContextConvert::kCode: return new Rdr_ECmdContextConvert(packet);
        case Rdr_ECmdModuleAdd::kCode: return new Rdr_ECmdModuleAdd(packet);
        case Rdr_ECmdPassThru::kCode: return new Rdr_ECmdPassThru(packet);
        case Rdr_ECmdPassThruEnablementSet::kCode: return new Rdr_ECmdPassThruEnablementSet(packet);
        case Rdr_ECmdPassThruSendCommand::kCode: return new Rdr_ECmdPassThruSendCommand(packet);
        case Rdr_ECmdThreadInfoGet::kCode: return new Rdr_ECmdThreadInfoGet(packet);
        case Rdr_ECmdContextQualGet::kCode: return new Rdr_ECmdContextQualGet(packet);
        case Rdr_ECmdViewFileInfoSet::kCode: return new Rdr_ECmdViewFileInfoSet(packet);
        case Rdr_ECmdViewSearchPath::kCode: return new Rdr_ECmdViewSearchPath(packet);
        default: return nullptr;
    }
}
