// Breakpoint request records read from location and event requests written
// here byte by byte at the protocol's offsets, their copies and defaults,
// and the hit-count rule.
#include "engine/breakpoints/dplx_breakpoint_request.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/breakpoints/tests/no_thread.h"
#include "foundation/cul_exception.h"

namespace {

using RO = DPLX_Command_StringRO;
using Bkp = DPLX_Breakpoint_Specification;

// Writes request buffers in memory, lets the record's constructor read them and compares the
// fields, or the error text when the read fails. Builders return the offset of what they wrote, so
// a word can be written as 0 and patched once its target's place is known. Two complete requests,
// one for locations and one for events, serve both the field checks and the failure checks, which
// cut or spoil copies of them. The last tests need no buffer: they set the counters of a default
// record and count hits through is_true(). Strings are compared by their stored length, not up to
// a terminator.
std::string str(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

// A request: the 8-byte header, then the body; strings, contexts and
// records go behind the body at offsets patched into their words.
class Request {
public:
    // The two header words put the first body field at offset 8, and every literal offset in the
    // tests counts from the start of this header.
    explicit Request(unsigned code) {
        word(code);
        word(0);
    }
    // The current length is also the offset of whatever is written next.
    unsigned at() const { return static_cast<unsigned>(bytes_.size()); }
    unsigned half(unsigned v) {
        const unsigned where = at();
        // The high byte goes first whatever the host's byte order. Word values are built from two
        // of these: 0xDEADBEEF becomes DE AD BE EF.
        bytes_.push_back(static_cast<unsigned char>(v >> 8));
        bytes_.push_back(static_cast<unsigned char>(v));
        return where;
    }
    unsigned word(unsigned v) {
        const unsigned where = half(v >> 16);
        half(v & 0xFFFF);
        return where;
    }
    // The part goes before the view, as in the buffer. The helper ctx() below takes the view
    // first, so the same context reads (8, 3, ...) here and ctx(3, 8, ...) there.
    void context(unsigned part, unsigned view, unsigned file, unsigned line) {
        half(part);
        half(view);
        word(file);
        word(line);
    }
    // A 2-byte-length string here; returns its offset.
    unsigned string(const std::string& s) {
        // The length word counts only the characters, and no terminator is written. The returned
        // offset is that of the length word, which is what an offset field has to hold.
        const unsigned where = half(static_cast<unsigned>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return where;
    }
    void patch(unsigned where, unsigned v) {
        // Overwrites four bytes that must already exist, high byte first, with shifts of 24, 16, 8
        // and 0. The buffer does not grow.
        for (int i = 0; i < 4; ++i) bytes_[where + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    }
    void truncate(unsigned length) { bytes_.resize(length); }
    RO buffer() const { return RO(RO::REQUEST, at(), bytes_.data()); }

private:
    std::vector<unsigned char> bytes_;
};

// Offsets of the body words that hold offsets.
struct LocationWords {
    // These are the places of the words inside the request, not the offsets stored in them. Each
    // is meant for patch().
    unsigned variable, module, part, file, condition;
};

// A location request's common head and tail; the offsets are left 0.
LocationWords locationHead(Request& r, unsigned short action, unsigned short type, unsigned short attributes,
                           unsigned every, unsigned to, unsigned from) {
    // Three halves and three words after the header put the variable word at 26, module at 30,
    // part at 34, file at 38 and condition at 42. The spoiling cases further down use these
    // numbers directly.
    r.half(action);
    r.half(type);
    r.half(attributes);
    r.word(every);
    r.word(to);
    r.word(from);
    LocationWords w;
    w.variable = r.word(0);
    w.module = r.word(0);
    w.part = r.word(0);
    w.file = r.word(0);
    w.condition = r.word(0);
    return w;
}

// The text of the reader's error when reading the request fails; "" when
// it does not.
std::string readFailure(const Request& r, int isEvent) {
    RO buffer = r.buffer();
    // Only the reader's exception type is turned into text. Anything else escapes and fails the
    // calling test, so an empty result means that the record was read completely.
    try {
        Bkp record(buffer, isEvent);
    } catch (const CUL_Exception& e) {
        return e.text();
    }
    return "";
}

Std_Context ctx(unsigned view, unsigned part, unsigned file, unsigned line) {
    Std_Context c;
    c.view = view;
    c.partId = part;
    c.fileNumber = file;
    c.line = line;
    return c;
}

// Every field of a location request with names, a condition and a context;
// record is the offset of the condition record.
Request fullLocation(unsigned* record = nullptr) {
    Request r(1);
    // Every field gets its own value, so a field read from a neighbour's place would be noticed.
    const LocationWords w = locationHead(r, 3, 2, 0xE000, 2, 7, 3);
    r.word(9);           // threadId
    r.word(42);          // id
    r.word(77);          // entryId
    r.word(0xDEADBEEF);  // not used
    r.context(3, 1, 2, 40);
    // The argument is evaluated before patch() runs, so the string is already appended when its
    // offset is stored. The blanks around the names are there to be trimmed.
    r.patch(w.variable, r.string("  main  "));
    r.patch(w.module, r.string(" /lib/libx.so "));
    r.patch(w.part, r.string("prog.c"));
    r.patch(w.file, r.string("src/prog.c"));
    // The condition record is four words: context offset, text offset, thread and stack entry. The
    // first two are filled in below once the context and the text have been written.
    const unsigned at = r.word(0);
    const unsigned textWord = r.word(0);
    r.word(4);  // conditionThread
    r.word(5);  // conditionStackEntry
    r.patch(at, r.at());
    r.context(8, 3, 1, 12);
    r.patch(textWord, r.string(" i == 3  "));
    // The condition text was the last thing written, so it ends the buffer. The test that shortens
    // requests relies on that.
    r.patch(w.condition, at);
    // Lets a caller spoil the words of the condition record, whose place depends on the strings
    // written before it.
    if (record != nullptr) *record = at;
    return r;
}

TEST(BreakpointRequest, LocationRequestFillsEveryField) {
    const Request r = fullLocation();
    RO buffer = r.buffer();
    // The 0 selects the location layout; 1 selects the event layout.
    const Bkp s(buffer, 0);
    EXPECT_EQ(s.action, 3);
    EXPECT_EQ(s.type, 2);
    EXPECT_EQ(s.attributes, 0xE000);
    EXPECT_EQ(s.every, 2u);
    EXPECT_EQ(s.to, 7u);
    EXPECT_EQ(s.from, 3u);
    EXPECT_EQ(str(s.variableText), "main");
    EXPECT_EQ(str(s.moduleName.text()), "/lib/libx.so");
    // The base name is available only if the path was split, so this shows more than a copied
    // text.
    EXPECT_EQ(str(s.moduleName.base().text()), "libx.so");  // validated
    EXPECT_EQ(str(s.partName.text()), "prog.c");
    EXPECT_EQ(str(s.fileName.text()), "src/prog.c");
    EXPECT_EQ(str(s.fileName.directory()), "src/");
    EXPECT_EQ(str(s.conditionText), "i == 3");
    EXPECT_EQ(s.conditionContext, ctx(3, 8, 1, 12));
    EXPECT_EQ(s.conditionThread, 4u);
    EXPECT_EQ(s.conditionStackEntry, 5u);
    EXPECT_EQ(s.threadId, 9u);
    EXPECT_EQ(s.id, 42u);
    EXPECT_EQ(s.entryId, 77u);
    EXPECT_EQ(s.context, ctx(1, 3, 2, 40));
    // What a location request does not carry.
    EXPECT_EQ(s.byteCount, 0);
    EXPECT_EQ(str(s.eventText), "");
    EXPECT_EQ(s.hitCount, 0u);
    EXPECT_EQ(s.autoSetEntry, 0u);
    // The body was read to its end.
    EXPECT_EQ(buffer._buffer_index, 74u);
}

TEST(BreakpointRequest, AStarStandsForAnyNameAndLeavesItEmpty) {
    // The blanks show that the name is trimmed before it is compared with the wildcard.
    for (const char* any : {"*", "  *", "*  ", " * "}) {
        Request r(1);
        const LocationWords w = locationHead(r, 1, 0, 0x8000, 1, 0, 1);
        // Thread, id, entry id and the unused word, all 0; the context follows.
        for (int i = 0; i < 4; ++i) r.word(0);
        r.context(0, 0, 0, 0);
        r.patch(w.module, r.string(any));
        r.patch(w.part, r.string(any));
        r.patch(w.file, r.string("**"));  // not the wildcard
        RO buffer = r.buffer();
        const Bkp s(buffer, 0);
        EXPECT_EQ(str(s.moduleName.text()), "") << '"' << any << '"';
        EXPECT_EQ(str(s.partName.text()), "") << '"' << any << '"';
        EXPECT_EQ(str(s.fileName.text()), "**");
    }
}

TEST(BreakpointRequest, AbsentTextsAndNamesAreEmpty) {
    Request r(1);
    locationHead(r, 1, 1, 0x8000, 1, 0, 1);
    // No offset is patched here, so all five stay 0. Zero has to mean absent: followed as an
    // offset, it would lead into the header.
    for (int i = 0; i < 4; ++i) r.word(0);
    r.context(0, 0, 0, 0);
    RO buffer = r.buffer();
    const Bkp s(buffer, 0);
    EXPECT_EQ(str(s.variableText), "");
    EXPECT_EQ(str(s.moduleName.text()), "");
    EXPECT_EQ(s.moduleName.basePos(), 0u);
    EXPECT_EQ(str(s.conditionText), "");
    EXPECT_EQ(s.conditionThread, 0u);
}

TEST(BreakpointRequest, ConditionRecordWithAnOffsetZeroGivesOnlyItsNumbers) {
    struct Case {
        bool context, text;
    } cases[] = {{false, true}, {true, false}, {false, false}};
    // The context and the text count only together: with either offset 0, the other is dropped
    // too, even when it points to valid data. The thread and stack entry are taken in all three
    // cases.
    for (const Case& c : cases) {
        Request r(1);
        const LocationWords w = locationHead(r, 1, 0, 0x8000, 1, 0, 1);
        for (int i = 0; i < 4; ++i) r.word(0);
        r.context(0, 0, 0, 0);
        const unsigned record = r.word(0);
        const unsigned textWord = r.word(0);
        r.word(6);
        // All bits set, to show that the stack entry is stored without being cut or changed.
        r.word(0xFFFFFFFF);
        if (c.context) {
            r.patch(record, r.at());
            r.context(5, 1, 1, 9);
        }
        if (c.text) r.patch(textWord, r.string("x > 1"));
        r.patch(w.condition, record);
        RO buffer = r.buffer();
        const Bkp s(buffer, 0);
        EXPECT_EQ(s.conditionThread, 6u) << c.context << c.text;
        EXPECT_EQ(s.conditionStackEntry, 0xFFFFFFFFu);
        // Holds for the first case as well, where a text is present but the context is missing.
        EXPECT_EQ(str(s.conditionText), "");
        EXPECT_EQ(s.conditionContext, Std_Context());
    }
}

// An event request; words 8 to 11 hold offsets that would fail if read.
Request fullEvent(const std::string& eventText) {
    // An event body has the same length as a location body but other contents from 30 on: four
    // words to skip, byte count at 46, context at 50, thread at 62, id at 66 and event text at 70.
    Request r(35);
    r.half(3);
    r.half(6);
    r.half(0xC000);
    r.word(0);  // every
    r.word(4);  // to
    r.word(2);  // from
    const unsigned variable = r.word(0);
    // Following one of these would run past the end and throw, so a successful read proves that
    // the names and the condition are skipped.
    for (int i = 0; i < 4; ++i) r.word(0xFFFFFF00);
    r.word(static_cast<unsigned>(-1));  // byteCount
    r.context(7, 2, 1, 15);
    r.word(11);  // threadId
    r.word(12);  // id
    const unsigned event = r.word(0);
    r.patch(variable, r.string("  buffer[3] "));
    // Written last, so the event text ends the buffer and cutting even one byte damages it.
    r.patch(event, r.string(eventText));
    return r;
}

TEST(BreakpointRequest, EventRequestFillsItsFieldsAndIgnoresNamesAndCondition) {
    const Request r = fullEvent("  *p  ");
    RO buffer = r.buffer();
    const Bkp s(buffer, 1);
    EXPECT_EQ(s.action, 3);
    EXPECT_EQ(s.type, 6);
    EXPECT_EQ(s.attributes, 0xC000);
    EXPECT_EQ(s.every, 0u);
    EXPECT_EQ(s.to, 4u);
    EXPECT_EQ(s.from, 2u);
    EXPECT_EQ(str(s.variableText), "buffer[3]");
    EXPECT_EQ(str(s.eventText), "  *p  ");  // kept as read
    // Sent as an unsigned word with all bits set and read back as a signed number.
    EXPECT_EQ(s.byteCount, -1);
    EXPECT_EQ(s.context, ctx(2, 7, 1, 15));
    EXPECT_EQ(s.threadId, 11u);
    EXPECT_EQ(s.id, 12u);
    EXPECT_EQ(str(s.moduleName.text()), "");
    EXPECT_EQ(str(s.partName.text()), "");
    EXPECT_EQ(str(s.fileName.text()), "");
    EXPECT_EQ(str(s.conditionText), "");
    EXPECT_EQ(s.entryId, 0u);
    EXPECT_EQ(s.conditionThread, 0u);
    EXPECT_EQ(s.conditionStackEntry, 0u);
    EXPECT_EQ(s.hitCount, 0u);
    EXPECT_EQ(s.autoSetEntry, 0u);
    // The skipped words still move the index, so it ends behind the event text's offset word at
    // 70.
    EXPECT_EQ(buffer._buffer_index, 74u);
}

TEST(BreakpointRequest, ShortRequestsFailWithTheReadersError) {
    const Request location = fullLocation();
    const Request event = fullEvent("e");
    for (int isEvent = 0; isEvent < 2; ++isEvent) {
        const Request& whole = isEvent ? event : location;
        // The whole request must be readable first. Otherwise the cuts below would fail for some
        // other reason and prove nothing.
        ASSERT_EQ(readFailure(whole, isEvent), "");
        // Cut anywhere before the last byte something is read from.
        for (unsigned length = 0; length < whole.at(); ++length) {
            // Each length works on a fresh copy, since truncating destroys what it cuts off.
            Request cut = whole;
            cut.truncate(length);
            const std::string failure = readFailure(cut, isEvent);
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for the prefix; the numbers after it vary with the cut.
            EXPECT_EQ(failure.rfind("Bad DPLX buffer.", 0), 0u) << isEvent << " " << length << ": " << failure;
        }
    }
    // The first field of a body that ends after the header.
    Request empty(1);
    // With only the 8 header bytes present, the first read already fails: two bytes for the action
    // at offset 8.
    EXPECT_EQ(readFailure(empty, 0),
              "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST 1).  Reqested 2 bytes at offset 8 (0x8).");
}

TEST(BreakpointRequest, OffsetsPastTheEndFailWithTheReadersError) {
    // Each case spoils one offset of a complete request (record: the
    // condition record's offset).
    struct Case {
        const char* name;
        int isEvent;
        // The second parameter matters only to the two cases that spoil a word inside the
        // condition record; the others ignore it.
        std::function<void(Request&, unsigned record)> spoil;
    } cases[] = {
        {"variable text", 0, [](Request& r, unsigned) { r.patch(26, 500); }},
        {"module name", 0, [](Request& r, unsigned) { r.patch(30, 500); }},
        {"part name", 0, [](Request& r, unsigned) { r.patch(34, 0x7FFFFFFF); }},
        {"file name", 0, [](Request& r, unsigned) { r.patch(38, 0xFFFFFFFF); }},
        {"condition record", 0, [](Request& r, unsigned) { r.patch(42, r.at() - 8); }},
        {"condition context", 0, [](Request& r, unsigned record) { r.patch(record, r.at() - 4); }},
        {"condition text", 0, [](Request& r, unsigned record) { r.patch(record + 4, r.at()); }},
        {"string longer than the rest", 0,
         [](Request& r, unsigned) {
             // The offset is taken before the half is appended, so it points at the new length
             // word. That word promises 256 characters, and none follow.
             r.patch(26, r.at());
             r.half(0x100);
         }},
        {"event text", 1, [](Request& r, unsigned) { r.patch(70, r.at() + 1); }},
        {"event variable text", 1, [](Request& r, unsigned) { r.patch(26, 0x80000000); }},
    };
    for (const Case& c : cases) {
        unsigned record = 0;
        // For event cases `record` stays 0, which is harmless because their spoil functions do not
        // use it.
        Request r = c.isEvent ? fullEvent("e") : fullLocation(&record);
        c.spoil(r, record);
        const std::string failure = readFailure(r, c.isEvent);
        EXPECT_EQ(failure.rfind("Bad DPLX buffer.", 0), 0u) << c.name << ": " << failure;
    }
    // The module name's offset one byte short of its string.
    Request r = fullLocation();
    // One byte is left at this offset, while the string's length word needs two. The read fails on
    // the length, before any character is asked for.
    r.patch(30, r.at() - 1);
    EXPECT_EQ(readFailure(r, 0),
              "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST 1).  Reqested 2 bytes at offset " +
                  std::to_string(r.at() - 1) + " (0x" + [&] {
                      char hex[16];
                      // Plain hexadecimal without leading zeros, to match the form in the reader's
                      // message.
                      std::snprintf(hex, sizeof hex, "%x", r.at() - 1);
                      return std::string(hex);
                  }() + ").");
}

TEST(BreakpointRequest, EngineMadeDefaults) {
    const Bkp s;
    EXPECT_EQ(str(s.variableText), "");
    EXPECT_EQ(str(s.eventText), "");
    EXPECT_EQ(str(s.conditionText), "");
    EXPECT_EQ(str(s.moduleName.text()), "");
    EXPECT_EQ(s.context, Std_Context());
    EXPECT_EQ(s.conditionContext, Std_Context());
    EXPECT_EQ(s.id + s.entryId + s.conditionThread + s.conditionStackEntry + s.hitCount + s.to + s.threadId, 0u);
    EXPECT_EQ(s.byteCount, 0);
    // From 1 and every 1, together with `to` 0 for no upper limit, make an untouched record stop
    // at each hit.
    EXPECT_EQ(s.from, 1u);
    EXPECT_EQ(s.every, 1u);
    // Set only in records the engine makes; the records read from requests above have 0.
    EXPECT_EQ(s.autoSetEntry, 1u);
    EXPECT_EQ(s.action, 1);
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.attributes, 0x8000);
}

TEST(BreakpointRequest, ACopyHasNoEventTextAndCountsFromZero) {
    const Request r = fullEvent("*q");
    RO buffer = r.buffer();
    Bkp original(buffer, 1);
    breakpoint_tests::NoThread thread;
    // Each call counts one hit, so two calls give the original a count that the copy must not take
    // over.
    original.is_true(thread);
    original.is_true(thread);
    ASSERT_EQ(original.hitCount, 2u);
    const Bkp copy(original);
    // The event text is the one text left out of the copy; the variable text beside it is taken
    // over, and the original keeps its own.
    EXPECT_EQ(str(copy.eventText), "");
    EXPECT_EQ(copy.hitCount, 0u);
    EXPECT_EQ(str(copy.variableText), "buffer[3]");
    EXPECT_EQ(copy.byteCount, -1);
    EXPECT_EQ(copy.context, original.context);
    EXPECT_EQ(copy.threadId, 11u);
    EXPECT_EQ(copy.id, 12u);
    EXPECT_EQ(copy.to, 4u);
    EXPECT_EQ(copy.from, 2u);
    EXPECT_EQ(copy.every, 0u);
    EXPECT_EQ(copy.type, 6);
    EXPECT_EQ(copy.action, 3);
    EXPECT_EQ(copy.attributes, 0xC000);
    // Taken from the original, which was read from a request, not reset to the default of 1.
    EXPECT_EQ(copy.autoSetEntry, 0u);
    EXPECT_EQ(str(original.eventText), "*q");

    RO locationBuffer = fullLocation().buffer();
    const Bkp location(locationBuffer, 0);
    const Bkp locationCopy(location);
    EXPECT_EQ(str(locationCopy.moduleName.text()), "/lib/libx.so");
    EXPECT_EQ(str(locationCopy.moduleName.base().text()), "libx.so");
    EXPECT_EQ(str(locationCopy.fileName.text()), "src/prog.c");
    EXPECT_EQ(str(locationCopy.partName.text()), "prog.c");
    EXPECT_EQ(str(locationCopy.conditionText), "i == 3");
    EXPECT_EQ(locationCopy.conditionContext, location.conditionContext);
    EXPECT_EQ(locationCopy.conditionThread, 4u);
    EXPECT_EQ(locationCopy.conditionStackEntry, 5u);
    EXPECT_EQ(locationCopy.entryId, 77u);
    // Braces are needed here: with parentheses the line would declare a function.
    const Bkp defaultsCopy{Bkp()};
    EXPECT_EQ(defaultsCopy.autoSetEntry, 1u);
}

// The rows follow one rule. Hit n stops when n is at least `from`, not above a nonzero `to`, and n
// - from is a multiple of `every`. For 3/7/2 that gives 3, 5 and 7; hit 9 would fit the step but
// lies past 7.
TEST(BreakpointRequest, HitsStopByFromToAndEvery) {
    struct Case {
        unsigned from, to, every;
        std::vector<unsigned> stops;  // among hits 1 to 12
        unsigned expiresAt;           // first hit after which it is finished; 0 never
    } cases[] = {
        {1, 0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0},
        {3, 7, 2, {3, 5, 7}, 8},
        {2, 0, 3, {2, 5, 8, 11}, 0},
        {1, 4, 1, {1, 2, 3, 4}, 5},
        {5, 4, 1, {}, 5},  // refused by the request; still never stops
        // Every 0: only the hit numbered `from`, never a division by 0.
        {2, 0, 0, {2}, 0},
        {0, 0, 0, {}, 0},
        {4, 9, 0, {4}, 10},
        {0, 0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0},
    };
    breakpoint_tests::NoThread thread;
    for (const Case& c : cases) {
        Bkp s;
        s.from = c.from;
        s.to = c.to;
        s.every = c.every;
        std::vector<unsigned> stops;
        for (unsigned hit = 1; hit <= 12; ++hit) {
            // The call counts the hit first and then decides, so the first hit is number 1 and
            // hits that do not stop are counted too.
            if (s.is_true(thread)) stops.push_back(hit);
            EXPECT_EQ(s.hitCount, hit);
            // The record is finished only once a hit beyond `to` has been counted. With `to` 7,
            // hit 7 still stops and leaves it unfinished, and hit 8 finishes it. With `to` 0 it
            // never finishes.
            EXPECT_EQ(s.is_finished(), c.expiresAt != 0 && hit >= c.expiresAt)
                << c.from << "/" << c.to << "/" << c.every << " hit " << hit;
        }
        EXPECT_EQ(stops, c.stops) << c.from << "/" << c.to << "/" << c.every;
    }
}

TEST(BreakpointRequest, ACountingConditionForTheLowLevelBreakpoints) {
    Bkp s;
    s.from = 2;
    s.to = 2;
    // Used through the base type, as the low-level breakpoints see it, so the calls must reach the
    // record's own counting.
    CUL_Condition& condition = s;
    breakpoint_tests::NoThread thread;
    EXPECT_FALSE(condition.is_true(thread));
    EXPECT_FALSE(condition.is_finished());
    // Hit 2 is both the first and the last that stops. The condition is still unfinished after it,
    // and only the third hit, which does not stop, finishes it.
    EXPECT_TRUE(condition.is_true(thread));
    EXPECT_FALSE(condition.is_finished());
    EXPECT_FALSE(condition.is_true(thread));
    EXPECT_TRUE(condition.is_finished());
}

}  // namespace
