/*
 * Base printer of the reader: it prints a packet, checks a recorded reply against a live one, and
 * reads the view and expression records that other printers share. print picks the output by print
 * level and string type, prints the header and then calls a virtual body method, which reads on
 * from where the header left the index. compare parses both reply headers and passes the rest to
 * the virtual compareReply; a difference is reported by throwing. Protocol level, view count and
 * last time stamp are static, so all printers share them and the order in which printers are built
 * matters.
 */
#include "tools/pktview/dplx_rdr_string.h"

#include <cstdio>
#include <cstring>

#include "engine/protocol/dplx_command_string.h"
#include "tools/pktview/change_data.h"
#include "tools/pktview/reader_options.h"
#include "tools/pktview/vocabulary.h"

unsigned Dplx_Rdr_String::lastTimeStamp_ = Dplx_Rdr_Packet::kNoTimeStamp;
// 0 means that no level has been set yet. It is below 309, so the older field layouts apply until
// a version request sets the level.
int Dplx_Rdr_String::protocolLevel_ = 0;
int Dplx_Rdr_String::numberOfViews_ = 0;

namespace {

constexpr unsigned kVersionCode = 66;

// std::hex stays set on a stream, so it is switched back to decimal here; otherwise later numbers
// would print in hex too.
std::ostream& hex(std::ostream& out, unsigned v) { return out << std::hex << v << std::dec; }

// An offset of 0 stands for no string and gives an empty one. Without the test, the packet's own
// first bytes would be read as text.
EncodedString textAt(const DPLX_Command_StringRO& packet, unsigned offset) {
    if (offset == 0) return EncodedString();
    return packet.read_std_string(offset, DPLX_Command_StringRO::kLength16);
}

}  // namespace

// startIndex_ keeps the place the header methods rewind to, so print can run more than once. The
// time is noted here and not in print; a second printer built for the same stamped packet would
// therefore get a delta of 0.
Dplx_Rdr_String::Dplx_Rdr_String(Dplx_Rdr_Packet& packet)
    : packet_(&packet), startIndex_(packet._buffer_index) {
    noteTime();
}

// Wraps a plain buffer in a packet of its own, which the destructor deletes. Members are
// initialised in the order of their declaration, so ownedPacket_ has to be declared ahead of the
// two members that read it.
Dplx_Rdr_String::Dplx_Rdr_String(const DPLX_Command_StringRO& buffer)
    : ownedPacket_(new Dplx_Rdr_Packet(buffer)), packet_(ownedPacket_), startIndex_(ownedPacket_->_buffer_index) {}

// The copy shares the packet but does not take over ownedPacket_, so two destructors can't delete
// the same packet. It must not be used once the packet's owner is gone.
Dplx_Rdr_String::Dplx_Rdr_String(const Dplx_Rdr_String& other)
    : packet_(other.packet_),
      startIndex_(other.startIndex_),
      delta_(other.delta_),
      status_(other.status_),
      statusText_(other.statusText_) {}

Dplx_Rdr_String::~Dplx_Rdr_String() { delete ownedPacket_; }

// Change packets are left out, so a delta spans from one stamped request or reply to the next.
// Stamps of 1000 and 1250 give the second printer a delta of 250; the first stamped packet has
// nothing to subtract from and keeps its initial delta.
void Dplx_Rdr_String::noteTime() {
    if (!packet_->hasTimeStamp() || packet_->string_type() == DPLX_Command_StringRO::CHANGED_INFO) return;
    if (lastTimeStamp_ != Dplx_Rdr_Packet::kNoTimeStamp) delta_ = packet_->timeStamp() - lastTimeStamp_;
    lastTimeStamp_ = packet_->timeStamp();
}

// Setter and getter in one: 0 asks for the level without changing it. The level can therefore not
// be put back to 0 through this method; resetForTest does that directly.
int Dplx_Rdr_String::protocolLevel(int level) {
    if (level != 0) protocolLevel_ = level;
    return protocolLevel_;
}

void Dplx_Rdr_String::resetForTest() {
    protocolLevel_ = 0;
    numberOfViews_ = 0;
    lastTimeStamp_ = Dplx_Rdr_Packet::kNoTimeStamp;
}

void Dplx_Rdr_String::setStatus(int status, const char* text) {
    status_ = status;
    statusText_ = text != nullptr ? ByteString(text, static_cast<unsigned>(std::strlen(text))) : ByteString();
}

// A text given to setStatus wins over the standard wording. An empty text counts as none, which is
// also what a null text becomes.
ByteString Dplx_Rdr_String::resultText() const {
    if (statusText_.length() != 0) return statusText_;
    const char* text = "Other error (probable internal error in test tool)";
    switch (status_) {
        case kNoError: text = "No error"; break;
        case kContentMismatch: text = "Packet content does not match expected"; break;
        case kUnexpectedType: text = "Type of packet not expected"; break;
        case kInternalError: text = "Internal error in test tool"; break;
        default: break;
    }
    return ByteString(text, static_cast<unsigned>(std::strlen(text)));
}

// Level 2 dumps bytes, level 3 prints headers with their timing, and other levels print in full.
// At level 3 a change packet yields just the closing blank line. The read index is put back at the
// end, so a caller can print a packet and still go on parsing it from the same place.
void Dplx_Rdr_String::print(std::ostream& out) {
    const unsigned saved = packet_->_buffer_index;
    const int level = ReaderOptions::instance().printLevel;
    const int type = packet_->string_type();
    if (level == 2) {
        printHex(out);
    } else if (level == 3) {
        if (type == DPLX_Command_StringRO::REQUEST) printRequestHeader(out, true);
        else if (type == DPLX_Command_StringRO::REPLY) printReplyHeader(out, true);
    } else if (type == DPLX_Command_StringRO::REPLY) {
        if (printReplyHeader(out)) printReplyBody(out);
    } else if (type == DPLX_Command_StringRO::CHANGED_INFO) {
        printChangeInfo(out);
    } else if (type == DPLX_Command_StringRO::REQUEST) {
        printRequestHeader(out);
        printRequestBody(out);
    } else {
        printHex(out);
    }
    out << std::endl;
    packet_->_buffer_index = saved;
}

DPLX_Command_StringRO Dplx_Rdr_String::requestBytes() {
    if (packet_->string_type() != DPLX_Command_StringRO::REQUEST) {
        setStatus(kInternalError);
        // The thrown object is a plain Dplx_Rdr_String, even when this is a derived printer. It
        // carries the status and the packet pointer, but printing it in a handler uses the base
        // methods, without the derived body.
        throw Dplx_Rdr_String(*this);
    }
    return DPLX_Command_StringRO(*packet_);
}

// The decoders of change packets override this. For a change packet without a decoder, the last
// branch applies and dumps the bytes.
void Dplx_Rdr_String::printChangeInfo(std::ostream& out) {
    const int type = packet_->string_type();
    if (type == DPLX_Command_StringRO::REQUEST) {
        printRequestHeader(out);
        printRequestBody(out);
    } else if (type == DPLX_Command_StringRO::REPLY) {
        if (printReplyHeader(out)) printReplyBody(out);
    } else {
        printHex(out);
    }
}

void Dplx_Rdr_String::printRequestBody(std::ostream&) {}
void Dplx_Rdr_String::printReplyBody(std::ostream&) {}

// Default comparison: the bytes behind both read indexes must match in number and content. compare
// has parsed the headers by then, so with 40-byte replies and indexes at 24, 16 bytes are
// compared. An index at or past the end counts as nothing left, which keeps the unsigned
// subtraction from wrapping.
void Dplx_Rdr_String::compareReply(DPLX_Command_StringRO& actual) {
    const unsigned from = packet_->_buffer_index;
    const unsigned actualFrom = actual._buffer_index;
    const unsigned mine = packet_->length() > from ? packet_->length() - from : 0;
    const unsigned theirs = actual.length() > actualFrom ? actual.length() - actualFrom : 0;
    if (mine != theirs || (mine != 0 && std::memcmp(packet_->data() + from, actual.data() + actualFrom, mine) != 0)) {
        setStatus(kContentMismatch);
        throw Dplx_Rdr_String(*this);
    }
}

// The outcome is recorded in expected, and a copy of it is what gets thrown. The type test comes
// first, so a packet of the wrong kind is reported as such and not as a content mismatch. On
// failure both read indexes go back to where they were; on success they stay where the parsing
// ended.
void Dplx_Rdr_String::compare(Dplx_Rdr_String& expected, Dplx_Rdr_String& actual) {
    Dplx_Rdr_Packet& e = *expected.packet_;
    Dplx_Rdr_Packet& a = *actual.packet_;
    if (e.string_type() != a.string_type()) {
        expected.setStatus(kUnexpectedType);
        throw Dplx_Rdr_String(expected);
    }
    if (e.string_type() != DPLX_Command_StringRO::REPLY) {
        expected.setStatus(kInternalError);
        throw Dplx_Rdr_String(expected);
    }
    const unsigned eIndex = e._buffer_index;
    const unsigned aIndex = a._buffer_index;
    try {
        const DPLX_ReplyHeader eh(e);
        const DPLX_ReplyHeader ah(a);
        eh.check(ah);
        expected.compareReply(a);
    } catch (...) {
        e._buffer_index = eIndex;
        a._buffer_index = aIndex;
        expected.setStatus(kContentMismatch);
        throw Dplx_Rdr_String(expected);
    }
    expected.setStatus(kNoError);
}

// Parses from index 0, whatever the index was. An ordinary reply has the code at 0, return code at
// 4, change flags at 8, message offset at 12, mode at 16, three reserved bytes and the length at
// 20. The body thus starts at 24, where the index is left for compareReply.
Dplx_Rdr_String::DPLX_ReplyHeader::DPLX_ReplyHeader(DPLX_Command_StringRO& packet) {
    packet._buffer_index = 0;
    commandCode = static_cast<unsigned>(packet.read_integer());
    // A version reply puts its length second and has no change flags or mode, so it needs its own
    // order of reads.
    if (commandCode == kVersionCode) {
        length = static_cast<unsigned>(packet.read_integer());
        returnCode = static_cast<unsigned>(packet.read_integer());
        versionWord = static_cast<unsigned>(packet.read_integer());
        packet.read_integer();  // reserved zero
        message = textAt(packet, static_cast<unsigned>(packet.read_integer()));
        return;
    }
    returnCode = static_cast<unsigned>(packet.read_integer());
    changeFlags = static_cast<unsigned>(packet.read_integer());
    message = textAt(packet, static_cast<unsigned>(packet.read_integer()));
    mode = packet.read_char();
    for (unsigned char& r : reserved) r = packet.read_char();
    length = static_cast<unsigned>(packet.read_integer());
}

// Change flags and length are parsed but not compared, so a difference in them alone passes here.
// Messages are compared as text, so their offsets may differ. Two replies that agree on a nonzero
// reserved byte still fail, as reserved bytes must also be zero.
void Dplx_Rdr_String::DPLX_ReplyHeader::check(const DPLX_ReplyHeader& actual) const {
    const bool same = commandCode == actual.commandCode && returnCode == actual.returnCode &&
                      mode == actual.mode && std::memcmp(reserved, actual.reserved, 3) == 0 &&
                      reserved[0] == 0 && reserved[1] == 0 && reserved[2] == 0 &&
                      versionWord == actual.versionWord && message == actual.message;
    if (!same) throw this;
}

void Dplx_Rdr_String::printTimeStamp(std::ostream& out) {
    if (!packet_->hasTimeStamp() || packet_->string_type() == DPLX_Command_StringRO::CHANGED_INFO) return;
    out << " ******* TimeStamp = " << packet_->timeStamp() << " ms. *** Delta = " << delta_ << " ms.";
}

// Leaves the index behind the length word, where printRequestBody starts reading.
void Dplx_Rdr_String::printRequestHeader(std::ostream& out, bool timingOnly) {
    packet_->_buffer_index = startIndex_;
    const unsigned code = static_cast<unsigned>(packet_->read_integer());
    out << std::endl << ">>>>> REQUEST " << commandName(code);
    printTimeStamp(out);
    out << std::endl << std::endl;
    if (!timingOnly) {
        const unsigned length = static_cast<unsigned>(packet_->read_integer());
        out << "Request length:   " << length << std::endl;
    }
    out << std::endl;
}

// Returns whether a body is left to print; print calls printReplyBody on true alone. A version
// reply gives false here because the words that follow don't fit the layout below.
bool Dplx_Rdr_String::printReplyHeader(std::ostream& out, bool timingOnly) {
    packet_->_buffer_index = startIndex_;
    const unsigned code = static_cast<unsigned>(packet_->read_integer());
    out << std::endl << "+++++ REPLY " << commandName(code);
    printTimeStamp(out);
    out << std::endl << std::endl;
    if (code == kVersionCode || timingOnly) {
        out << std::endl;
        return false;
    }
    out << "Return code:        " << returnCodeName(static_cast<unsigned>(packet_->read_integer())) << std::endl;
    const unsigned flags = static_cast<unsigned>(packet_->read_integer());
    out << "Changed info bits:  0x";
    hex(out, flags) << std::endl;
    if (flags != 0) printChangeFlags(out, flags);
    const EncodedString message = textAt(*packet_, static_cast<unsigned>(packet_->read_integer()));
    if (message.length() != 0) out << "Error message:      " << Shown{message} << std::endl;
    // Below 309 these four bytes are one integer; from 309 on they are a mode byte and three
    // reserved bytes. Both branches must consume exactly four bytes, or the length after them
    // would be read from the wrong place.
    if (protocolLevel_ < 309) {
        out << "GX Debug status: " << packet_->read_integer() << std::endl;
    } else {
        const unsigned mode = packet_->read_char();
        out << "Flags:              ";
        switch (mode) {
            case 0: out << "REPLY_FINAL"; break;
            case 1: out << "REPLY_PENDING"; break;
            case 2: out << "REPLY_NOTIFY"; break;
            default: hex(out << "<unknown> = 0x", mode); break;
        }
        out << std::endl;
        for (unsigned i = 0; i < 3; ++i) {
            const unsigned r = packet_->read_char();
            if (r != 0) hex(out << "Invalid reserved field " << i << " = 0x", r) << std::endl;
        }
    }
    const unsigned length = static_cast<unsigned>(packet_->read_integer());
    out << "Reply length:       " << length << std::endl << std::endl;
    // With the header read from index 0, the index is now 24: a length of 24 means no body, and a
    // length of 40 means 16 bytes follow.
    return packet_->_buffer_index < length;
}

void Dplx_Rdr_String::printHex(std::ostream& out) {
    const int type = packet_->string_type();
    const unsigned length = packet_->length();
    if (type == DPLX_Command_StringRO::REQUEST || type == DPLX_Command_StringRO::REPLY) {
        // The code is read by explicit offset, so the dump doesn't depend on how far the packet
        // has been read. A change packet has its type in the second word, at offset 4.
        const unsigned code = static_cast<unsigned>(packet_->read_integer(0));
        out << (type == DPLX_Command_StringRO::REQUEST ? "Request Header = " : "Reply Header = ") << code << " ("
            << commandName(code) << ")";
    } else if (type == DPLX_Command_StringRO::CHANGED_INFO) {
        const unsigned kind = static_cast<unsigned>(packet_->read_integer(4));
        out << "ChangeBitPacket = " << kind << " (" << changeTypeName(kind) << ")";
    } else {
        out << "UNKNOWN PACKET TYPE =  << _string.string_type()";
    }
    out << "  Length = " << length << " (0x";
    hex(out, length) << ")" << std::endl;
    const unsigned char* bytes = packet_->data();
    // Eight hex digits and the five characters after them make 13, so 16 bytes hold the longest
    // line label with its terminator.
    char cell[16];
    for (unsigned line = 0; line < length; line += 16) {
        std::snprintf(cell, sizeof cell, "%5x :   ", line);
        out << cell;
        for (unsigned i = 0; i < 16; ++i) {
            if (line + i < length) {
                std::snprintf(cell, sizeof cell, "%02X ", bytes[line + i]);
                out << cell;
            } else {
                // Blank cells fill a short last line so that its text column lines up. For 20
                // bytes, the second line has four values and twelve blanks.
                out << "   ";
            }
            if (i % 4 == 3) out << ' ';
        }
        out << ' ';
        for (unsigned i = 0; i < 16 && line + i < length; ++i) {
            const unsigned char c = bytes[line + i];
            out << (c >= 32 && c <= 127 ? static_cast<char>(c) : '.');
        }
        out << std::endl;
    }
    out << "\nEnd of Buffer \n" << std::endl;
    out << std::endl << "***** END *************************************" << std::endl;
}

// Takes the widest read that still fits: 7 bytes are read as 4, 2 and 1. A nonzero value is
// reported with its offset and printing goes on, with the index moved past the whole field.
void Dplx_Rdr_String::checkReserved(std::ostream& out, unsigned bytes) {
    unsigned left = bytes;
    while (left > 0) {
        const unsigned at = packet_->_buffer_index;
        long value;
        unsigned width;
        if (left >= 4) {
            value = packet_->read_integer();
            width = 4;
        } else if (left >= 2) {
            value = packet_->read_short();
            width = 2;
        } else {
            value = packet_->read_char();
            width = 1;
        }
        left -= width;
        if (value != 0)
            out << "  **** Unexpected non-null in reserved field at offset " << at << ": " << value << std::endl;
    }
}

void Dplx_Rdr_String::printExpressionInfo(unsigned offset, std::ostream& out) {
    if (offset == 0) {
        out << "  Expr Info - NULL expression" << std::endl;
        return;
    }
    out << "  Expr Info- " << std::endl;
    // The index moves to the expression and is not put back, so a caller with more fields to read
    // must save it first.
    packet_->_buffer_index = offset;
    Rdr_EStdExpression2(*packet_).print(out);
}

// Each record is five integers and two bytes, 22 bytes in all, and the records follow one another.
// The table order sets the print order: an attribute of 0x50 prints VIEW_VERIFY_ATTEMPTED, then
// VIEW_LOCAL.
void Dplx_Rdr_String::printViewFileInfo(unsigned count, std::ostream& out) {
    static const struct {
        unsigned bit;
        const char* word;
    } attributes[] = {{0x80, " VIEW_VERIFIED  "},     {0x40, "VIEW_VERIFY_ATTEMPTED  "},
                      {0x10, "VIEW_LOCAL  "},         {0x08, "VIEW_VERIFY_ATTEMPTED_FE  "},
                      {0x20, "VIEW_CHANGE_TEXT_VALID  "}, {0x04, " VIEW_NO_SWITCH"}};
    for (unsigned n = 1; n <= count; ++n) {
        const unsigned recordLength = static_cast<unsigned>(packet_->read_integer());
        const unsigned startLine = static_cast<unsigned>(packet_->read_integer());
        const unsigned endLine = static_cast<unsigned>(packet_->read_integer());
        const unsigned sourceAt = static_cast<unsigned>(packet_->read_integer());
        const unsigned baseAt = static_cast<unsigned>(packet_->read_integer());
        const unsigned attr = packet_->read_char();
        // This byte isn't printed, but it has to be consumed or the next record would start one
        // byte early.
        packet_->read_char();
        const EncodedString source = textAt(*packet_, sourceAt);
        const EncodedString base = textAt(*packet_, baseAt);
        if (count > 1) out << "    File ID:  " << n;
        out << "    Source File:  " << Shown{source} << "    Base Name:    "
            << Shown{base} << std::endl
            << "  ";
        out << "    RecordLength: " << recordLength << "    Start_line:   " << startLine
            << "    End_line:     " << endLine << std::endl
            << "  ";
        out << "    ViewAttr:";
        for (const auto& a : attributes)
            if ((attr & a.bit) != 0) out << a.word;
        out << std::endl;
    }
}

EncodedString Dplx_Rdr_String::deferredText() {
    const unsigned offset = static_cast<unsigned>(packet_->read_integer());
    return textAt(*packet_, offset);
}

// For a field that changed meaning between levels. With a minimum of 309, a word of 7 read at
// level 305 is the number itself turned into text; at 309 it is the offset of a string. Either way
// one integer is consumed.
EncodedString Dplx_Rdr_String::levelText(int minimumLevel) {
    if (protocolLevel_ < minimumLevel) return EncodedString::number(packet_->read_integer());
    return deferredText();
}

// Starts a request with the recorded command code and a zero in the place of the length word.
void Dplx_Rdr_String::beginRequest(DPLX_Command_String& buffer) {
    buffer.write_integer(static_cast<unsigned>(packet_->read_integer(0)));
    buffer.write_integer(0);
}

// Call this after the last fixed field: strings and contexts that were deferred are written out
// here, behind the fixed part.
void Dplx_Rdr_String::endRequest(DPLX_Command_String& buffer) {
    buffer.write_deferred_items();
    buffer.write_repeated_integer(0, 4);
}

void printExpectedPacket(Dplx_Rdr_String& printer, std::ostream& out) {
    printBanner(out, "EXPECTED PACKET");
    printer.print(out);
}

Rdr_EStdView::Rdr_EStdView(DPLX_Command_StringRO& packet) {
    // The cast to unsigned short keeps large ids positive: the bytes FFFE give 65534, not -2.
    partId = static_cast<unsigned short>(packet.read_short());
    view = static_cast<unsigned short>(packet.read_short());
    sourceFile = static_cast<unsigned>(packet.read_integer());
    line = static_cast<unsigned>(packet.read_integer());
}

void Rdr_EStdView::check(const Rdr_EStdView& actual) const {
    if (partId != actual.partId || view != actual.view || sourceFile != actual.sourceFile || line != actual.line)
        throw this;
}

void Rdr_EStdView::print(std::ostream& out) const {
    out << "    PartId: " << partId << "  ViewId: " << view << "  SrcFile: " << sourceFile << "  Line: " << line
        << std::endl;
}

void Rdr_EStdView::write(DPLX_Command_String& buffer) const {
    Std_Context c;
    c.partId = partId;
    c.view = view;
    c.fileNumber = sourceFile;
    c.line = line;
    buffer.write_context(c);
}

Rdr_EStdViews::Rdr_EStdViews(DPLX_Command_StringRO& packet, unsigned count) {
    for (unsigned i = 0; i < count; ++i) views.emplace_back(packet);
}

void Rdr_EStdViews::check(const Rdr_EStdViews& actual) const {
    // The sizes must agree before the loop, since it uses one index for both lists. It runs from
    // the last view to the first, so with several differences the last one is thrown.
    if (views.size() != actual.views.size()) throw this;
    for (size_t i = views.size(); i-- > 0;) views[i].check(actual.views[i]);
}

void Rdr_EStdViews::print(std::ostream& out) const {
    for (const Rdr_EStdView& v : views) v.print(out);
}

Rdr_EStdExpression2::Rdr_EStdExpression2(DPLX_Command_StringRO& packet) {
    const unsigned contextAt = static_cast<unsigned>(packet.read_integer());
    // The context lies elsewhere in the packet and is reached through its offset. The index has to
    // return here afterwards, because the text offset, du and stack entry follow the context
    // offset.
    const unsigned behind = packet._buffer_index;
    packet._buffer_index = contextAt;
    context = Rdr_EStdView(packet);
    packet._buffer_index = behind;
    text = textAt(packet, static_cast<unsigned>(packet.read_integer()));
    du = packet.read_integer();
    stackEntry = packet.read_integer();
}

// An engine may number these ids differently in each run, so they are paired in shared tables and
// not compared directly. Recorded 1 with live 7 adds a pair; a later 1 with 8, or 2 with 7,
// throws. Context and text are checked first, so an expression that differs there adds no pair.
void Rdr_EStdExpression2::check(const Rdr_EStdExpression2& actual) const {
    context.check(actual.context);
    if (text != actual.text) throw this;
    duIdXref().add(du, actual.du);
    entryIdXref().add(stackEntry, actual.stackEntry);
}

void Rdr_EStdExpression2::print(std::ostream& out) const {
    out << "    Expr Info- " << std::endl;
    context.print(out);
    out << "    Expression String: " << Shown{text} << std::endl << std::endl;
    out << "    DU: " << du << std::endl << "    StackEntryNum: " << stackEntry << std::endl;
}

// Writes the fields in the order the constructor reads them: context, text, du, stack entry. The
// two must change together.
void Rdr_EStdExpression2::write(DPLX_Command_String& buffer) const {
    Std_Context c;
    c.partId = context.partId;
    c.view = context.view;
    c.fileNumber = context.sourceFile;
    c.line = context.line;
    buffer.write_deferred_context(c);
    buffer.write_deferred_string(text, DPLX_Command_StringRO::kLength16);
    buffer.write_integer(static_cast<unsigned>(du));
    buffer.write_integer(static_cast<unsigned>(stackEntry));
}
