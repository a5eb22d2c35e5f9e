/*
 * Decodes a breakpoint request from the protocol buffer into plain fields and later counts hits
 * against its from, to and every numbers. The reading constructor starts from the default record
 * and takes the fields strictly in buffer order, so moving one read shifts all that follow. The
 * condition record is reached through an offset: readCondition jumps there and then puts the read
 * position back. Once a record is built, is_true advances hitCount and is_finished tests it.
 */
#include "engine/breakpoints/dplx_breakpoint_request.h"

namespace {

using RO = DPLX_Command_StringRO;

// The text without the blanks (U+0020) at either end.
EncodedString withoutBlanks(const EncodedString& text) {
    const char* p = text;
    unsigned first = 0;
    unsigned end = text.length();
    while (first < end && p[first] == ' ') ++first;
    while (end > first && p[end - 1] == ' ') --end;
    // Text with nothing to trim keeps its own encoding; trimmed text is rebuilt as UTF-8.
    // All-blank text leaves first equal to end and becomes empty.
    if (first == 0 && end == text.length()) return text;
    return EncodedString(ByteString(p + first, end - first), EncodedString::kUTF8);
}

// A module, part or file name: "*" stands for any name and leaves it empty.
FileName nameFrom(const EncodedString& text) {
    const EncodedString name = withoutBlanks(text);
    if (name.length() == 0 || (name.length() == 1 && name[1] == '*')) return FileName();
    return FileName(name);  // validated
}

EncodedString deferredText(RO& request) { return request.read_deferred_std_string(RO::kLength16); }

unsigned word(RO& request) { return static_cast<unsigned>(request.read_integer()); }

}  // namespace

DPLX_Breakpoint_Specification::DPLX_Breakpoint_Specification()
    : id(0),
      entryId(0),
      conditionThread(0),
      conditionStackEntry(0),
      byteCount(0),
      hitCount(0),
      to(0),
      from(1),
      every(1),
      threadId(0),
      autoSetEntry(1),
      action(kNewBreakpoint),
      type(kLineBreakpoint),
      attributes(kEnabled) {}

DPLX_Breakpoint_Specification::DPLX_Breakpoint_Specification(RO& request, int isEvent)
    : DPLX_Breakpoint_Specification() {
    autoSetEntry = 0;
    request.skip_header();
    action = static_cast<unsigned short>(request.read_short());
    type = static_cast<unsigned short>(request.read_short());
    attributes = static_cast<unsigned short>(request.read_short());
    every = word(request);
    to = word(request);
    from = word(request);
    variableText = withoutBlanks(deferredText(request));
    if (isEvent) {
        // Names and condition record: an event breakpoint has none.
        for (int i = 0; i < 4; ++i) request.read_integer();
        byteCount = request.read_integer();
        request.read_context(context);
        threadId = word(request);
        id = word(request);
        eventText = deferredText(request);
    } else {
        moduleName = nameFrom(deferredText(request));
        partName = nameFrom(deferredText(request));
        fileName = nameFrom(deferredText(request));
        // The offset word is read here as the argument, so the position saved inside the call
        // already points at the thread id that follows.
        readCondition(request, word(request));
        threadId = word(request);
        id = word(request);
        entryId = word(request);
        request.read_integer();  // not used
        request.read_context(context);
    }
}

void DPLX_Breakpoint_Specification::readCondition(RO& request, unsigned offset) {
    if (offset == 0) return;
    const unsigned saved = request._buffer_index;
    request._buffer_index = offset;
    const unsigned contextOffset = word(request);
    const unsigned textOffset = word(request);
    conditionThread = word(request);
    conditionStackEntry = word(request);
    // Both offsets must be nonzero for a condition text to be read; conditionThread and
    // conditionStackEntry are set even when one is 0.
    if (contextOffset != 0 && textOffset != 0) {
        request._buffer_index = contextOffset;
        request.read_context(conditionContext);
        conditionText = withoutBlanks(request.read_std_string(textOffset, RO::kLength16));
    }
    // Without this the thread id would be read from wherever the condition left the position.
    request._buffer_index = saved;
}

DPLX_Breakpoint_Specification::DPLX_Breakpoint_Specification(const DPLX_Breakpoint_Specification& other)
    : CUL_Condition(other),
      variableText(other.variableText),
      conditionText(other.conditionText),
      fileName(other.fileName),
      moduleName(other.moduleName),
      partName(other.partName),
      context(other.context),
      conditionContext(other.conditionContext),
      id(other.id),
      entryId(other.entryId),
      conditionThread(other.conditionThread),
      conditionStackEntry(other.conditionStackEntry),
      byteCount(other.byteCount),
      hitCount(0),
      to(other.to),
      from(other.from),
      every(other.every),
      threadId(other.threadId),
      autoSetEntry(other.autoSetEntry),
      action(other.action),
      type(other.type),
      attributes(other.attributes) {}

DPLX_Breakpoint_Specification::~DPLX_Breakpoint_Specification() = default;

// With to 3, the third hit leaves this false; only a fourth counted hit makes it true.
bool DPLX_Breakpoint_Specification::is_finished() const { return to != 0 && hitCount > to; }

// Counting comes first, so the first hit is number 1. With from 2, every 2 and to 6, hits 2, 4 and
// 6 stop, 3 and 5 do not, and hit 7 is past the bound.
bool DPLX_Breakpoint_Specification::is_true(DSL_Thread&) {
    ++hitCount;
    if (to != 0 && hitCount > to) return false;
    // Must precede the subtraction below, whose unsigned result would wrap for an earlier hit.
    if (hitCount < from) return false;
    // 0 is the only multiple of 0.
    if (every == 0) return hitCount == from;
    return (hitCount - from) % every == 0;
}
