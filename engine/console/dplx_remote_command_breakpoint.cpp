/*
 * Reads the optional clauses of a console breakpoint command and turns the collected values into
 * one engine request. The parse methods share the cursor of the command line: each takes the
 * tokens of its own clause, and most step back over a word that belongs to another, so the next
 * method can try it. Their results stay in the object's fields until issue writes them out. It
 * writes them unchecked, so the parse results have to be heeded before it is called.
 */
#include "engine/console/dplx_remote_command_breakpoint.h"

#include "engine/console/dplx_command_log_keywords.h"
#include "engine/console/dplx_remote_command_line.h"
#include "engine/console/dplx_remote_command_log.h"
#include "engine/protocol/dplx_command_string.h"

namespace {

constexpr auto kShort = DPLX_Command_StringRO::kLength16;
constexpr unsigned kNone = DPLX_CommandLogKeywords::kNotFound;
// These numbers are positions in the keyword table and must change along with it. The range
// matters because spellings repeat: "to" is found at 63 in range 12, but at 21 when the whole
// table is searched.
constexpr unsigned kCountRange = 12;
constexpr unsigned kStopRange = 5;
constexpr unsigned kFrom = 62;
constexpr unsigned kTo = 63;
constexpr unsigned kEvery = 64;
constexpr unsigned kIf = 33;
constexpr unsigned kId = 34;
constexpr unsigned kSize = 35;

constexpr unsigned short kNewBreakpoint = 1;
constexpr unsigned short kReplaceBreakpoint = 3;
constexpr unsigned short kEnabled = 0x8000;
constexpr unsigned short kEnabledDeferred = 0xC000;

bool tokensLeft(const DPLX_RemoteCommandLine& line) { return line.next < line.tokenCount(); }

// Undoes one nextToken, so giving up a keyword and its number takes two calls.
void putBack(DPLX_RemoteCommandLine& line) {
    if (line.next > 0) --line.next;
}

unsigned lookup(const EncodedString& word, unsigned range) {
    return DPLX_CommandLogKeywords::instance()->lookup(word, range);
}

}  // namespace

DPLX_RemoteCommandBreakpoint::DPLX_RemoteCommandBreakpoint(int k) : kind(k) {}

// Takes keyword and number pairs in any order, a later one replacing an earlier one, and stops at
// the first token that doesn't fit. The result judges the values, not the stop: "from 2 to 10
// every 3" passes, "from 5 to 3" fails.
bool DPLX_RemoteCommandBreakpoint::parseFrequency(DPLX_RemoteCommandLine& line) {
    while (tokensLeft(line)) {
        const EncodedString word = line.nextToken();
        // A last token on its own cannot be a pair, so it is left for the next clause.
        if (!tokensLeft(line)) {
            putBack(line);
            break;
        }
        const unsigned index = lookup(word, kCountRange);
        if (index == kNone) {
            putBack(line);
            break;
        }
        unsigned number = 0;
        if (!DPLX_RemoteCommandLog::readNumber(line.nextToken(), number)) {
            putBack(line);
            putBack(line);
            break;
        }
        if (index == kFrom)
            from = number;
        else if (index == kTo)
            to = number;
        else if (index == kEvery)
            every = number;
    }
    if (from == 0) return false;
    // An upper bound of 0 skips the order check.
    if (to != 0 && to < from) return false;
    return every != 0;
}

// The clause is optional: without "if" nothing is consumed and the answer is true. An "if" with no
// token after it fails.
bool DPLX_RemoteCommandBreakpoint::parseCondition(DPLX_RemoteCommandLine& line) {
    if (!tokensLeft(line)) return true;
    if (lookup(line.nextToken(), kStopRange) != kIf) {
        putBack(line);
        return true;
    }
    if (!tokensLeft(line)) return false;
    condition = line.nextToken();
    return true;
}

// Stricter than the condition and size clauses: any leftover word other than "id" is an error. On
// failure the cursor is back where it started.
bool DPLX_RemoteCommandBreakpoint::parseId(DPLX_RemoteCommandLine& line) {
    if (!tokensLeft(line)) return true;
    if (lookup(line.nextToken(), kStopRange) != kId || !tokensLeft(line)) {
        putBack(line);
        return false;
    }
    unsigned number = 0;
    if (!DPLX_RemoteCommandLog::readNumber(line.nextToken(), number)) {
        putBack(line);
        putBack(line);
        return false;
    }
    id = number;
    return true;
}

bool DPLX_RemoteCommandBreakpoint::parseSize(DPLX_RemoteCommandLine& line) {
    // Set first, so a missing clause leaves -1 rather than an earlier size.
    byteCount = -1;
    if (!tokensLeft(line)) return true;
    if (lookup(line.nextToken(), kStopRange) != kSize) {
        putBack(line);
        return true;
    }
    if (!tokensLeft(line)) return false;
    unsigned number = 0;
    if (!DPLX_RemoteCommandLog::readNumber(line.nextToken(), number)) return false;
    byteCount = static_cast<int>(number);
    return true;
}

DPLX_Command* DPLX_RemoteCommandBreakpoint::issue(Command_Processor& processor) {
    DPLX_RemoteCommandLog::Request request(requestCode());
    DPLX_Command_String& b = request.buffer;
    const bool deferred = fileName.text().length() != 0;
    // Works on a copy, so clearing parts of the place leaves the object's own context intact.
    Std_Context place = context;
    if (deferred) {
        // Names instead of a place: the line stays.
        place.view = 0;
        place.partId = 0;
        place.fileNumber = 0;
    }
    b.write_short(id != 0 ? kReplaceBreakpoint : kNewBreakpoint);
    b.write_short(type);
    b.write_short(deferred ? kEnabledDeferred : kEnabled);
    b.write_integer(every);
    b.write_integer(to);
    b.write_integer(from);
    b.write_deferred_string(expression, kShort);
    b.write_deferred_string(moduleName.text(), kShort);
    b.write_deferred_string(partName.text(), kShort);
    b.write_deferred_string(fileName.text(), kShort);
    // Remembers where the condition's offset goes. It stays 0 unless a record is written below.
    const unsigned conditionWord = b._buffer_index;
    b.write_integer(0);
    if (kind == 0) {
        b.write_integer(threadId);
        b.write_integer(id);
        b.write_integer(0);  // entry id
        b.write_integer(0);  // not read
        b.write_context(place);
        if (condition.length() != 0) {
            // The record: its context's offset, the text, unit and stack
            // entry (the current ones), then the context.
            constexpr unsigned kRecordSize = 16;
            const unsigned record = b._buffer_index;
            b.write_integer_at(conditionWord, record);
            // The context follows the record's four words, 16 bytes. With the record at 100, the
            // condition word holds 100 and this word 116.
            b.write_integer(record + kRecordSize);
            b.write_deferred_string(condition, kShort);
            b.write_integer(0);
            b.write_integer(0);
            b.write_context(Std_Context());
        }
    } else {
        // A size of -1 goes out as 0xFFFFFFFF. This form carries neither the place nor the
        // condition, and its thread and id follow the context instead of preceding it.
        b.write_integer(static_cast<unsigned>(byteCount));
        b.write_context(Std_Context());
        b.write_integer(threadId);
        b.write_integer(id);
        b.write_integer(0);  // no computed-address text
    }
    return DPLX_RemoteCommandLog::buildRequest(b, processor);
}
