/*
 * Serves one storage monitor: set, setRange, setStyle and setEnablement take over the request's
 * fields, readContents fetches the window's bytes through a memory monitor, and report() queues
 * the object with the command processor. lineAddress and lineUnits then give the text of the
 * reported lines. Later memory changes come in through monitor_changed, while refresh() follows an
 * expression's address at a stop. These paths share flags, firstLine and lineCount, which describe
 * the next report. update goes the other way and writes typed text into the debuggee.
 */
#include "engine/session/dplx_storage_manager.h"

#include <cstring>
#include <string>

#include "engine/changes/dplx_storage_packet.h"
#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/language/lcc_expression.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/dplx_command_string_ro.h"
#include "engine/protocol/request.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_storage_unit_formatter.h"
#include "engine/views/dplx_disassembly.h"
#include "foundation/unsigned_bits.h"

namespace {
// Status of a unit that can be shown; lineUnits and update test only its 0x4 bit, and lineUnits
// also passes the whole value on as the unit's attribute byte.
constexpr unsigned kReadable = 7;

// Cuts blanks at both ends only; an inner blank stays, so "12 34" still fails in readHex. Text of
// blanks alone gives an empty string.
std::string stripped(const EncodedString& text) {
    std::string s(text.length() != 0 ? static_cast<const char*>(text) : "", text.length());
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    // For "  1F " first is 2 and the last non-blank is at 3, so 3 - 2 + 1 = 2 characters are kept.
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The whole text one hexadecimal number, an optional 0x prefix allowed.
bool readHex(const std::string& text, unsigned long long& out) {
    std::size_t p = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) p = 2;
    // A bare "0x" or an empty text is no number. At most 16 digits, leading zeros included, keep
    // the value within 64 bits.
    if (p == text.size() || text.size() - p > 16) return false;
    unsigned long long v = 0;
    for (; p < text.size(); ++p) {
        const char c = text[p];
        unsigned d;
        if (c >= '0' && c <= '9') d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
        else return false;
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 + 15 = 31.
        v = v << 4 | d;
    }
    // Written only on success, so a failed call leaves the caller's variable as it was.
    out = v;
    return true;
}
bool readHex(const EncodedString& text, unsigned long long& out) { return readHex(stripped(text), out); }

// One content style: the bytes of a unit and the factories of its formatters. A null chars means
// that the style has no character column.
struct StyleEntry {
    unsigned size;
    DPLX_Storage_Unit_Formatter* (*unit)();
    DPLX_Storage_Unit_Formatter* (*chars)();
};
// Gives every formatter class a factory of the same signature, so that the table can hold them;
// the caller owns the object made.
template <class F>
DPLX_Storage_Unit_Formatter* make() {
    return new F();
}
const StyleEntry kStyles[] = {
    {0, nullptr, nullptr},
    {1, make<DPLX_Hex_Byte_Formatter>, make<DPLX_Ascii_Char_Formatter>},
    {1, make<DPLX_Ascii_Char_Formatter>, nullptr},
    {2, make<DPLX_Int16_Formatter>, nullptr},
    {2, make<DPLX_UInt16_Formatter>, nullptr},
    {2, make<DPLX_Hex16_Formatter>, nullptr},
    {4, make<DPLX_Int32_Formatter>, nullptr},
    {4, make<DPLX_UInt32_Formatter>, nullptr},
    {4, make<DPLX_Hex32_Formatter>, nullptr},
    {4, make<DPLX_Float32_Formatter>, nullptr},
    {8, make<DPLX_Float64_Formatter>, nullptr},
    {16, make<DPLX_Extended_Float_Formatter>, nullptr},
    {0, nullptr, nullptr},
    {0, nullptr, nullptr},
    {4, make<DPLX_Flat32_Formatter>, nullptr},
    {1, make<DPLX_Hex_Byte_Formatter>, make<DPLX_Ebcdic_Char_Formatter>},
    {1, make<DPLX_Ebcdic_Char_Formatter>, nullptr},
    {0, nullptr, nullptr},
    {0, nullptr, nullptr},
    {0, nullptr, nullptr},
    {0, nullptr, nullptr},
    {0, nullptr, nullptr},
    {8, make<DPLX_Int64_Formatter>, nullptr},
    {8, make<DPLX_UInt64_Formatter>, nullptr},
    {8, make<DPLX_Hex64_Formatter>, nullptr},
    {8, make<DPLX_Flat64_Formatter>, nullptr},
};
constexpr int kStyleCount = int(sizeof kStyles / sizeof kStyles[0]);
}  // namespace

unsigned DPLX_Storage_Address_Formatter::digits() const { return 2 * monitor_->addressSize(); }

void DPLX_Storage_Address_Formatter::text(unsigned long long address, EncodedString& out) const {
    formatHex(Unsigned_Bits(address), out, monitor_->addressSize());
}

// The window starts at the process's data section, or at address 0 when there is none. contents
// exists from here on, so the line and compare methods can use it before the first read.
DPLX_Storage_Manager::DPLX_Storage_Manager(DPLX_Process& owner, unsigned storageId)
    : process(&owner), contents(new Byte_String()), id(storageId), addressText("0", EncodedString::kUTF8) {
    const DSL_Absolute_Location* start = owner.dataSectionLocation();
    if (start != nullptr) {
        EncodedString text;
        start->text(text);
        addressText = text;
    }
}

DPLX_Storage_Manager::~DPLX_Storage_Manager() {
    delete contents;
    delete expression;
    delete addressFormatter;
    delete unitFormatter;
    delete charFormatter;
}

unsigned DPLX_Storage_Manager::addressSize() const { return process->dslProcess().addr_size(); }

// A style outside the table counts as 0 bytes, which makes lineBytes() and rangeBytes() 0 as well.
unsigned DPLX_Storage_Manager::unitSize() const {
    return unitStyle >= 0 && unitStyle < kStyleCount ? kStyles[unitStyle].size : 0;
}

// Both end lines belong to the range: offsets -2 to 5 are 8 lines, or 128 bytes with 16-byte
// lines. The subtraction is done in long long because the difference of two int offsets can
// overflow int.
unsigned long long DPLX_Storage_Manager::rangeBytes() const {
    const long long lines = static_cast<long long>(endOffset) - startOffset + 1;
    return lines <= 0 ? 0 : static_cast<unsigned long long>(lines) * lineBytes();
}

// Text that is not a hexadecimal number counts as address 0, so set checks addressText itself
// before it reads.
unsigned long long DPLX_Storage_Manager::addressValue() const {
    unsigned long long v = 0;
    if (!readHex(addressText, v)) v = 0;
    return v;
}

// A disabled monitor queues nothing. The paths that report a deletion therefore set attributes to
// StorageEnabled first.
void DPLX_Storage_Manager::report() {
    if ((attributes & StorageEnabled) != 0) process->session().commandProcessor().addStorageChange(this);
}

void DPLX_Storage_Manager::setAddressStyle(int style) {
    addressStyle = style;
    delete addressFormatter;
    addressFormatter = new DPLX_Storage_Address_Formatter(*this);
}

void DPLX_Storage_Manager::setUnitStyle(int style, int units) {
    delete unitFormatter;
    delete charFormatter;
    // Cleared before the range check below, so that an unknown style leaves null pointers and not
    // the deleted formatters.
    unitFormatter = charFormatter = nullptr;
    unitStyle = style;
    unitsPerLine = units;
    if (style < 0 || style >= kStyleCount) return;
    if (kStyles[style].unit != nullptr) unitFormatter = kStyles[style].unit();
    if (kStyles[style].chars != nullptr) charFormatter = kStyles[style].chars();
}

unsigned DPLX_Storage_Manager::addressDigits() const { return addressFormatter != nullptr ? addressFormatter->digits() : 0; }
unsigned DPLX_Storage_Manager::unitWidth() const { return unitFormatter != nullptr ? unitFormatter->width : 0; }
unsigned DPLX_Storage_Manager::charWidth() const { return charFormatter != nullptr ? charFormatter->width : 0; }

// A unit named by the request wins. Without one the answer follows the current unit and can differ
// from stop to stop; 0 means there is no unit.
int DPLX_Storage_Manager::duId() const {
    if (unitId != 0) return unitId;
    DPLX_DU* du = process->threadManager().currentDU();
    return du != nullptr ? du->id() : 0;
}

// The offset counts from the start of the range, with the monitor's blocks laid end to end in list
// order. With two blocks of 16 bytes, a 4-byte unit at offset 14 would end at 18, beyond the first
// block, and gets 0 even if both are readable.
unsigned DPLX_Storage_Manager::unitStatus(unsigned long long offset, unsigned long long size) const {
    if (memoryMonitor == nullptr) return 0;
    unsigned long long begin = 0;
    for (const Memory_Block* b : memoryMonitor->blocks()) {
        const unsigned long long end = begin + b->length();
        if (offset >= begin && offset < end) return offset + size <= end && b->readable() != 0 ? kReadable : 0;
        begin = end;
    }
    return 0;
}

// Answers 0 when the expression was evaluated, a positive return code on failure, and -1 when the
// block names no context or no text. The callers treat -1 as "no new expression" and go on with
// the address they have.
int DPLX_Storage_Manager::readExpressionBlock(DPLX_Command_StringRO& request, unsigned block, CUL_Message& message,
                                              bool inSet) {
    // Moves the read position to the block and does not move it back, so callers must have read
    // all their own fields before.
    request._buffer_index = block;
    const unsigned contextOffset = static_cast<unsigned>(request.read_integer());
    const unsigned textOffset = static_cast<unsigned>(request.read_integer());
    unitId = request.read_integer();
    stackEntry = static_cast<unsigned>(request.read_integer());
    if (contextOffset == 0 || textOffset == 0) return -1;
    request._buffer_index = contextOffset;
    request.read_context(context);
    const EncodedString raw = request.read_std_string(textOffset, DPLX_Command_StringRO::kLength16);
    const std::string text = stripped(raw);
    if (text.empty()) return ExecRc_BadExpr;
    expressionText = EncodedString(text.c_str(), EncodedString::kUTF8);
    DPLX_Thread_Manager& threads = process->threadManager();
    // Unit id 0 stands for the current unit, which may be null; evaluation then goes on without a
    // unit.
    DPLX_DU* du = unitId == 0 ? threads.currentDU() : threads.duById(unitId);
    // A unit named by id must exist; without units a typed address still reads.
    if (du == nullptr && unitId != 0 && inSet) return ExecRc_BadParm;
    DPLX_Expression_Manager::MonitorPlace place{&context, &stackEntry};
    const int rc = process->expressionManager().evaluateStorageAddress(
        evaluatedAddress, EncodedString(text.c_str(), EncodedString::kUTF8), place, expression, du, message);
    if (rc != 0) return rc;
    // An address may have two digits for each byte, so 8 for a debuggee with 4-byte addresses;
    // longer text is refused before it can replace addressText.
    if (evaluatedAddress.length() > 2 * addressSize()) return ExecRc_BadAddress;
    // An empty address is no error: the expression has no storage now, the window stays at its
    // earlier address, and the flag tells so. refresh() picks up the address once there is one.
    if (evaluatedAddress.length() == 0)
        flags |= MonStorExprNotAllocated;
    else
        addressText = evaluatedAddress;
    return 0;
}

// Reads the fields in the order the request holds them. Both styles and the unit count are checked
// before the formatters are replaced, so a refused style leaves those in place.
int DPLX_Storage_Manager::set(DPLX_Command_StringRO& request, CUL_Message& message) {
    startOffset = request.read_integer();
    endOffset = request.read_integer();
    DPLX_Engine* engine = DPLX_Engine::instance();
    const int aStyle = static_cast<unsigned short>(request.read_short());
    if (engine != nullptr && !engine->storageAddressStyleSupported(unsigned(aStyle))) return ExecRc_BadData;
    const int uStyle = static_cast<unsigned short>(request.read_short());
    if (engine != nullptr && !engine->storageContentStyleSupported(unsigned(uStyle))) return ExecRc_BadParm;
    const int units = request.read_integer();
    // A line of no units cannot be shown.
    if (units < 1) return ExecRc_BadParm;
    setAddressStyle(aStyle);
    setUnitStyle(uStyle, units);
    attributes = static_cast<unsigned>(request.read_integer());
    // Assigned, not added, so that flags of an earlier report are dropped. It has to come before
    // readContents, which looks at this flag to decide whether to listen for changes.
    if ((attributes & StorageEnabled) != 0) flags = MonStorEnabled;
    const unsigned block = static_cast<unsigned>(request.read_integer());
    if (block != 0) {
        const int rc = readExpressionBlock(request, block, message, true);
        if (rc > 0) {
            attributes = static_cast<unsigned>(rc);
            return rc;
        }
        // Only an expression with its enable bit set is followed at later stops; otherwise the
        // window stays at the address evaluated here.
        if (expression != nullptr && (attributes & StorageExprEnabled) != 0) {
            process->expressionManager().addStorageMonitor(this);
            flags |= MonStorExprEnabled;
        }
    }
    unsigned long long value;
    // readContents would take unreadable text as address 0 and show the wrong memory, so it is
    // refused here.
    if (!readHex(addressText, value)) return ExecRc_BadAddress;
    if (!DPLX_Storage_Packet::acceptsRange(*this)) return ExecRc_ExpTooLarge;
    readContents();
    firstLine = 0;
    flags |= MonStorNew | MonStorContentsChanged;
    report();
    return 0;
}

int DPLX_Storage_Manager::setRange(DPLX_Command_StringRO& request, CUL_Message& message) {
    const int newStart = request.read_integer();
    const int newEnd = request.read_integer();
    attributes = static_cast<unsigned>(request.read_integer());
    if ((attributes & StorageEnabled) != 0) flags = MonStorEnabled;
    const unsigned block = static_cast<unsigned>(request.read_integer());
    if (block == 0) return 0;
    // The old expression is set aside because readExpressionBlock evaluates into the member; it is
    // deleted only once the new one has succeeded.
    LCC_Expression* old = expression;
    expression = nullptr;
    const EncodedString oldAddress = addressText;
    const int rc = readExpressionBlock(request, block, message, false);
    if (rc > 0) {
        delete expression;
        expression = old;
        addressText = oldAddress;
        return rc;
    }
    // The block named no expression, so the old one stays and so does its registration with the
    // expression manager.
    if (rc < 0) {
        expression = old;
    } else {
        delete old;
        if (expression != nullptr && (attributes & StorageExprEnabled) != 0) {
            process->expressionManager().addStorageMonitor(this);
            flags |= MonStorExprEnabled;
        } else {
            process->expressionManager().removeStorageMonitor(this);
        }
    }
    // acceptsRange judges the object's own fields, so the new offsets are stored first and put
    // back if the range is refused.
    const int keptStart = startOffset, keptEnd = endOffset;
    startOffset = newStart;
    endOffset = newEnd;
    if (!DPLX_Storage_Packet::acceptsRange(*this)) {
        startOffset = keptStart;
        endOffset = keptEnd;
        return ExecRc_ExpTooLarge;
    }
    readContents();
    firstLine = 0;
    lineCount = endOffset - startOffset + 1;
    flags |= MonStorContentsChanged | MonStorAddressChanged | MonStorNewLinesReturned;
    report();
    return 0;
}

int DPLX_Storage_Manager::setStyle(DPLX_Command_StringRO& request) {
    // Line size and address are taken before the request changes them; the test for a new read
    // further down compares against these values.
    const unsigned long long oldB = lineBytes();
    const long long oldFirst = static_cast<long long>(addressValue()) - static_cast<long long>(startOffset) * static_cast<long long>(oldB);
    DPLX_Engine* engine = DPLX_Engine::instance();
    const int aStyle = static_cast<unsigned short>(request.read_short());
    if (engine != nullptr && !engine->storageAddressStyleSupported(unsigned(aStyle))) return ExecRc_BadData;
    const int uStyle = static_cast<unsigned short>(request.read_short());
    if (engine != nullptr && !engine->storageContentStyleSupported(unsigned(uStyle))) return ExecRc_BadParm;
    const int units = request.read_integer();
    const unsigned textOffset = static_cast<unsigned>(request.read_integer());
    if (textOffset != 0) {
        if (units < 1) return ExecRc_BadParm;
        std::string text = stripped(request.read_std_string(textOffset, DPLX_Command_StringRO::kLength16));
        // A question mark anywhere in the text means that the address stays and only the style
        // changes.
        if (text.find('?') != std::string::npos) text = stripped(addressText);
        // The prefix is dropped, so addressText holds bare digits: "0x1F" is stored as "1F".
        if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
        unsigned long long value;
        if (!readHex(text, value)) return ExecRc_BadAddress;
        // Kept for the way back: acceptsRange needs the new style and address in place, and a
        // refusal must restore all four values and rebuild the formatters.
        const int keptAddressStyle = addressStyle, keptUnitStyle = unitStyle, keptUnits = unitsPerLine;
        const EncodedString keptText = addressText;
        addressText = EncodedString(text.c_str(), EncodedString::kUTF8);
        setAddressStyle(aStyle);
        setUnitStyle(uStyle, units);
        // Read again when the first address or the line's size changes.
        const long long newFirst = static_cast<long long>(value) - static_cast<long long>(startOffset) * static_cast<long long>(oldB);
        // Going from 16 one-byte units to 4 four-byte units keeps the line at 16 bytes, so at the
        // same address the bytes already held are just formatted anew. Without a memory monitor
        // they are always read.
        if (newFirst != oldFirst || lineBytes() != oldB || memoryMonitor == nullptr) {
            if (!DPLX_Storage_Packet::acceptsRange(*this)) {
                addressText = keptText;
                setAddressStyle(keptAddressStyle);
                setUnitStyle(keptUnitStyle, keptUnits);
                return ExecRc_ExpTooLarge;
            }
            readContents();
        }
    }
    if (expression != nullptr && (attributes & StorageExprEnabled) != 0) flags |= MonStorExprEnabled;
    firstLine = 0;
    flags |= MonStorContentsChanged | MonStorAddressChanged | MonStorNewLinesReturned | MonStorStyleChanged;
    report();
    return 0;
}

void DPLX_Storage_Manager::setEnablement(DPLX_Command_StringRO& request) {
    const unsigned w = static_cast<unsigned>(request.read_integer());
    // An unchanged word has no effect and queues no report.
    if (w == attributes) return;
    attributes = w;
    if ((w & StorageEnabled) != 0) {
        flags = MonStorEnabled | MonStorEnablementChanged;
        // A monitor still held keeps contents up to date, so a read is needed only after disabling
        // or a failed read has left none. flags already holds MonStorEnabled here, so the new
        // monitor gets its listener.
        if (memoryMonitor == nullptr) readContents();
        if (expression != nullptr && (w & StorageExprEnabled) != 0) flags |= MonStorExprEnabled;
        firstLine = 0;
        lineCount = endOffset - startOffset + 1;
        flags |= MonStorContentsChanged | MonStorAddressChanged | MonStorNewLinesReturned;
    } else {
        lineCount = 0;
        flags = MonStorEnablementChanged;
        firstLine = 0;
        // A freed monitor is reported deleted by monitor_removed, once.
        const bool reportsDeleted = (state & kFreed) != 0 && memoryMonitor != nullptr;
        removeMemoryMonitor();
        // monitor_removed overwrites attributes with StorageEnabled to get its report through; the
        // requested word is put back here.
        if (reportsDeleted) attributes = w;
    }
    // MonStorDeleted is in flags when monitor_removed has already reported the deletion, which
    // must not be followed by a second report.
    if ((flags & MonStorDeleted) == 0) report();
    if ((w & StorageExprEnabled) != 0)
        process->expressionManager().addStorageMonitor(this);
    else if (w != 0)
        process->expressionManager().removeStorageMonitor(this);
}

// The member is cleared before the address space is told, so a call back into this object during
// the removal finds no monitor to remove again.
void DPLX_Storage_Manager::removeMemoryMonitor() {
    if (memoryMonitor == nullptr) return;
    Memory_Monitor* m = memoryMonitor;
    memoryMonitor = nullptr;
    process->dslProcess().address_space().remove_monitor(m);
}

// Replaces the memory monitor and the bytes held, and marks the whole range for the next report.
// Address, offsets, unit style and MonStorEnabled must be set before the call.
void DPLX_Storage_Manager::readContents() {
    removeMemoryMonitor();
    firstLine = 0;
    lineCount = endOffset - startOffset + 1;
    const unsigned long long B = lineBytes();
    // Unsigned arithmetic wraps, so negative offsets work: address 0x1000, start offset -2 and
    // 16-byte lines give 0xFE0.
    unsigned long long start = addressValue() + B * static_cast<unsigned long long>(static_cast<long long>(startOffset));
    // Keeps the wrapped start within a 4-byte address: 0x10 less 32 bytes becomes 0xFFFFFFF0.
    if (addressSize() == 4) start &= 0xFFFFFFFFull;
    DSL_Address_Space& space = process->dslProcess().address_space();
    DSL_Absolute_Location* at = space.make_location(Unsigned_Bits(start));
    delete contents;
    contents = new Byte_String();
    state &= ~kUnreadable;
    blockCount = 0;
    // Without a location or a monitor the object is left with empty contents; lineCount still
    // covers the range, and unitStatus answers 0 for each unit.
    if (at == nullptr) return;
    memoryMonitor = space.add_monitor(*at, static_cast<unsigned>(rangeBytes()));
    delete at;
    if (memoryMonitor == nullptr) return;
    // A window read while disabled gets its bytes but no monitor_changed calls.
    if ((flags & MonStorEnabled) != 0) memoryMonitor->add_listener(this);
    blockCount = static_cast<int>(memoryMonitor->blocks().count());
    // The blocks are joined in list order, the order in which unitStatus adds up their lengths; an
    // offset into contents and one into the blocks must mean the same byte. One unreadable block
    // is enough to set kUnreadable.
    for (const Memory_Block* b : memoryMonitor->blocks()) {
        if (b->readable() == 0) state |= kUnreadable;
        *contents += b->contents();
    }
}

// Narrows the report to the lines that differ when the layout is the same, and otherwise reports
// the whole range.
void DPLX_Storage_Manager::monitor_changed(Memory_Monitor& monitor) {
    Byte_String joined;
    bool unreadable = false;
    const int n = static_cast<int>(monitor.blocks().count());
    for (const Memory_Block* b : monitor.blocks()) {
        if (b->readable() == 0) unreadable = true;
        joined += b->contents();
    }
    const unsigned long long B = lineBytes();
    // Equal length, block count and readability are needed before the bytes can be compared one by
    // one.
    if (joined.length() == contents->length() && n == blockCount && unreadable == ((state & kUnreadable) != 0)) {
        unsigned i = 0, j = joined.length();
        while (i < j && joined.data()[i] == contents->data()[i]) ++i;
        // No byte differs, so nothing is reported.
        if (i == j) return;
        while (j > i && joined.data()[j - 1] == contents->data()[j - 1]) --j;
        flags |= MonStorContentsChanged | MonStorNewLinesReturned;
        // i is the first changed byte and j one past the last. With 16-byte lines and changes at
        // bytes 18 and 35, i is 18 and j is 36: firstLine is 1 and lineCount is 35 / 16 - 1 + 1 =
        // 2.
        firstLine = B == 0 ? 0 : static_cast<int>(i / B);
        lineCount = B == 0 ? 0 : static_cast<int>((j - 1) / B) - firstLine + 1;
    } else {
        firstLine = 0;
        lineCount = endOffset - startOffset + 1;
        flags |= MonStorContentsChanged | MonStorAddressChanged | MonStorNewLinesReturned;
        blockCount = n;
        state = unreadable ? (state | kUnreadable) : (state & ~kUnreadable);
    }
    *contents = joined;
    // A followed expression may move the window at this stop, so the report waits for refresh(),
    // which sends address and contents together.
    if (expression != nullptr && (attributes & StorageExprEnabled) != 0) {
        state |= kReportPending;
        flags |= MonStorExprEnabled;
    } else {
        report();
    }
}

// Forgets the monitor in any case, but reports a deletion only after markDeleted(); other
// removals, such as those before a new read, stay silent.
void DPLX_Storage_Manager::monitor_removed(Memory_Monitor& monitor) {
    if (memoryMonitor == &monitor) memoryMonitor = nullptr;
    if ((state & kFreed) == 0) return;
    firstLine = 0;
    attributes = StorageEnabled;
    flags = MonStorDeleted | MonStorEnabled;
    lineCount = 0;
    report();
}

// Evaluates the followed expression again and moves the window when its address text differs; then
// sends whatever is pending, including changes that monitor_changed put off.
void DPLX_Storage_Manager::refresh() {
    if (expression != nullptr && (attributes & StorageExprEnabled) != 0) {
        DPLX_Thread_Manager& threads = process->threadManager();
        DPLX_DU* du = unitId != 0 ? threads.duById(unitId) : threads.currentDU();
        const bool wasEmpty = evaluatedAddress.length() == 0;
        // Without a unit the expression cannot be evaluated and counts as having no storage.
        if (du == nullptr)
            evaluatedAddress = EncodedString();
        else
            process->expressionManager().addressText(evaluatedAddress, *expression, du, 0);
        const bool isEmpty = evaluatedAddress.length() == 0;
        // Losing or regaining storage counts as a change even if the address comes back the same,
        // since the client was told that the expression is not allocated.
        if (wasEmpty != isEmpty || (!isEmpty && evaluatedAddress != addressText)) {
            // MonStorEnabled has to be among the flags before readContents, or the new memory
            // monitor would get no listener.
            flags = MonStorEnabled | MonStorContentsChanged | MonStorNewLinesReturned | MonStorExprEnabled;
            if (!isEmpty) {
                addressText = evaluatedAddress;
                readContents();
                flags |= MonStorAddressChanged;
            } else {
                flags |= MonStorExprNotAllocated;
            }
            state |= kReportPending;
        }
    }
    if ((state & kReportPending) != 0) {
        report();
        state &= ~kReportPending;
    }
}

// The window itself survives: it stays at the last address and is no longer moved by refresh().
void DPLX_Storage_Manager::moduleRemoved(DPLX_Module* module) {
    if (expression == nullptr || module == nullptr) return;
    for (DPLX_Part* part : module->parts()) {
        if (part->isPartOf(expression->compiled_unit()) == 0) continue;
        delete expression;
        expression = nullptr;
        attributes &= ~StorageExprEnabled;
        flags &= static_cast<unsigned short>(~MonStorExprEnabled);
        // The expression is gone, so the loop must not go on to ask for its compiled unit.
        return;
    }
}

// Writes text typed over one or more units into the debuggee. Units that cannot be read are
// skipped, and neighbouring ones are written together.
int DPLX_Storage_Manager::update(DPLX_Command_StringRO& request) {
    if ((flags & MonStorEnabled) == 0) return ExecRc_BadStorParm;
    const unsigned addressOffset = static_cast<unsigned>(request.read_integer());
    const int line = request.read_integer();
    const int unit = request.read_integer();
    const int column = request.read_integer();
    // This field is not used, but reading it moves on to the text offset behind it.
    request.read_integer();
    const int textOffset = request.read_integer();
    if (addressOffset == 0 || textOffset <= 0) return ExecRc_BadStorParm;
    const long long S = unitSize();
    const long long B = static_cast<long long>(lineBytes());
    const long long d = static_cast<long long>(line) * B + static_cast<long long>(unit) * S;
    unsigned long long base = 0;
    if (!readHex(request.read_std_string(addressOffset, DPLX_Command_StringRO::kLength16), base)) base = 0;
    const unsigned long long A = base + static_cast<unsigned long long>(d);
    std::string text(static_cast<const char*>(request.read_std_string(unsigned(textOffset), DPLX_Command_StringRO::kLength16)));
    EncodedString typed(text.c_str(), EncodedString::kUTF8);
    // In the character styles and the character column a blank is data, so only other text is
    // stripped.
    if (unitStyle != 2 && unitStyle != 16 && column != 2) typed = EncodedString(stripped(typed).c_str(), EncodedString::kUTF8);
    const ByteString native = typed.convert(EncodedString::kNative);
    const unsigned char* nativeBytes = native;
    const std::string nativeText(nativeBytes != nullptr ? reinterpret_cast<const char*>(nativeBytes) : "",
                                 nativeBytes != nullptr ? native.length() : 0);
    DPLX_Storage_Unit_Formatter* f = column == 1 ? unitFormatter : column == 2 ? charFormatter : nullptr;
    if (column != 1 && column != 2) return ExecRc_BadStorParm;
    const unsigned n = f != nullptr ? f->unitCount(nativeText.c_str()) : 0;
    if (contents == nullptr || n == 0 || S == 0) return ExecRc_BadStorParm;
    // The text is parsed into a copy, so contents keeps the old bytes and monitor_changed can
    // still see the difference. units points into this copy, which must not be resized while they
    // are in use.
    Byte_String copy(*contents);
    List<unsigned char*> units;
    for (unsigned k = 0; k < n; ++k) {
        // Turns the distance from the address into an index into contents, which begins at
        // startOffset. With startOffset -2, 16-byte lines and d of 12, the first unit is at 12 +
        // 32 = 44.
        const long long o = d - static_cast<long long>(startOffset) * B + static_cast<long long>(k) * S;
        if (o >= 0 && (unitStatus(static_cast<unsigned long long>(o), static_cast<unsigned long long>(S)) & 0x4) != 0 &&
            static_cast<unsigned long long>(o + S) <= copy.length())
            units.append(reinterpret_cast<unsigned char*>(copy.data() + o));
        else
            units.append(nullptr);
    }
    int result = 0;
    if (f->parseLine(units, nativeText.c_str()) != 0) result = ExecRc_BadStorParm;
    DSL_Address_Space& space = process->dslProcess().address_space();
    DPLX_Engine* engine = DPLX_Engine::instance();
    const bool codeWrites = engine != nullptr && (engine->optionBits & DPLX_Engine::kStorageOption) != 0;
    // Each pass writes one run of units without a gap. If unit 2 of 0 to 3 is null, units 0 and 1
    // go out in one write and unit 3 in another, at A + 3 * S. A failed run sets the result but
    // does not stop the next ones.
    for (unsigned k = 0; k < n;) {
        if (units[k] == nullptr) {
            ++k;
            continue;
        }
        const unsigned first = k;
        Byte_String bytes;
        while (k < n && units[k] != nullptr) {
            bytes += Byte_String(reinterpret_cast<const char*>(units[k]), static_cast<unsigned>(S));
            ++k;
        }
        DSL_Absolute_Location* at = space.make_location(Unsigned_Bits(A + static_cast<unsigned long long>(first) * S));
        if (at == nullptr) {
            result = ExecRc_BadData;
            continue;
        }
        DSL_Loaded_Section* section = at->section();
        // A loaded section with a non-zero reader flag holds code.
        const bool code = section != nullptr && section->reader_flag() != 0;
        // Code is written only when the engine's storage option is on; otherwise the run is
        // answered with ExecRc_BadData.
        if (!code || codeWrites) {
            if (at->write(bytes, bytes.length(), 0) != bytes.length()) result = ExecRc_BadData;
            if (code) {
                DPLX_Part* part = process->partManager().partAt(*at, 0);
                // The disassembly was made from the old instructions, so it is given up after a
                // write to code.
                if (part != nullptr) part->disassembly().release();
            }
        } else {
            result = ExecRc_BadData;
        }
        delete at;
    }
    // Monitored expressions and locals may lie in the written bytes, so they are evaluated again,
    // even after an error, as some runs may have been written.
    process->expressionManager().updateAll();
    process->threadManager().updateLocals();
    return result;
}

void DPLX_Storage_Manager::lineAddress(int line, EncodedString& address, EncodedString&) const {
    if (line < 1 || line > lineCount || addressFormatter == nullptr) return;
    const long long lineNumber = static_cast<long long>(startOffset) + firstLine + line - 1;
    const unsigned long long at =
        addressValue() + static_cast<unsigned long long>(lineNumber * static_cast<long long>(lineBytes()));
    addressFormatter->text(at, address);
}

void DPLX_Storage_Manager::lineUnits(int line, ByteString& units, ByteString& chars, ByteString& attributeBytes) const {
    if (line < 1 || line > lineCount) return;
    const unsigned S = unitSize();
    // startOffset is left out here because contents already begins at the first line of the range.
    unsigned long long o = static_cast<unsigned long long>(firstLine + line - 1) * lineBytes();
    std::string status;
    List<unsigned char*> list;
    for (int k = 0; k < unitsPerLine; ++k, o += S) {
        const unsigned s = unitStatus(o, S);
        status += static_cast<char>(s);
        // A null entry keeps the place of a unit that cannot be shown, so the later units stay in
        // their columns.
        if ((s & 0x4) != 0 && o + S <= contents->length())
            list.append(reinterpret_cast<unsigned char*>(contents->data() + o));
        else
            list.append(nullptr);
    }
    attributeBytes = ByteString(status.data(), static_cast<unsigned>(status.size()));
    if (unitFormatter != nullptr) unitFormatter->formatLine(units, list);
    if (charFormatter != nullptr) charFormatter->formatLine(chars, list);
}

// markDeleted() has to come first if the deletion is to be reported, as both ways of reporting it
// test kFreed.
void DPLX_Storage_Manager::release() {
    if (expression != nullptr) process->expressionManager().removeStorageMonitor(this);
    if (memoryMonitor != nullptr)
        removeMemoryMonitor();
    else if (attributes == 0) {
        // No memory monitor will tell of the removal.
        if ((state & kFreed) != 0) {
            firstLine = 0;
            // attributes is 0 on this path, and report() would drop the deletion without the
            // enable bit.
            attributes = StorageEnabled;
            flags = MonStorDeleted | MonStorEnabled;
            lineCount = 0;
            report();
        }
    }
    // Comes last because the steps above can queue this object with the command processor again.
    process->session().commandProcessor().removeStorageChange(this);
}
