// A test-only engine callback table: every slot the evaluator calls answers
// the code and outputs scripted for it and counts its calls; trace lines are
// captured.
#ifndef EVALUATOR_SERVICES_TESTS_SCRIPTED_ENGINE_H
#define EVALUATOR_SERVICES_TESTS_SCRIPTED_ENGINE_H

#include <cstring>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "engine/language/evaluator_plugin_types.h"
#include "symbols/rdr_symbol.h"
#include "symbols/rdr_type_entry.h"

namespace scripted {

// Holds all state of a fake engine whose callbacks are plain functions reading one shared Script.
// table() resets that Script and hands out a callback table. A test then sets result codes and
// outputs, and each callback copies out its scripted output, records chosen arguments and returns
// its slot's code through count(). Scripting must therefore come after table(), which wipes
// whatever was set before. Filling types or memory switches the type-entry, read and write
// callbacks to those maps, and they then ignore their scripted codes.
struct Script {
    unsigned short rc[kServices2Entries] = {};
    unsigned calls[kServices2Entries] = {};
    int traceOn = 1;
    std::vector<std::string> lines;  // "component: text"
    // Outputs.
    const TYPE_ENTRY* typeEntry = nullptr;
    std::uintptr_t registerId = 0;
    std::uintptr_t lastRegisterId = 0;
    unsigned short registerKind = 1;
    unsigned short registerBits = 32;
    std::vector<unsigned char> registerBytes;  // copied out by a read answering 0
    std::vector<unsigned char> written;         // what the last write passed (registerBytes' size)
    // The count that memory reads and writes report while the memory map is empty. It is
    // independent of the result code, so code 6 with 4 here plays a read that stopped after four
    // bytes.
    unsigned bytesDone = 0;
    EE_ADDR address{};
    EE_ADDR lastAddress{};
    // Shared by slots 11, 12 and 15, which differ only in their codes and call counts.
    unsigned short word = 0;
    CALLSTACK_ITEM2 item{};
    // Starts at 0xffff so that a recorded 0 proves entry 0 was really asked for.
    unsigned short lastIndex = 0xffff;
    unsigned char topFlag = 0;
    const SYMBOL_ENTRY* symbol = nullptr;
    CONTEXT_INFO* classContext = nullptr;
    // Only the address the caller passed, which may dangle once the call returns; lastTypeValue is
    // the copy to inspect afterwards.
    const _TYPE_INDEX* lastType = nullptr;
    _TYPE_INDEX lastTypeValue;
    // Records by index; when any is set, the type-entry slot answers from
    // here (code 4 and no record for an index not listed).
    std::map<std::pair<const void*, unsigned>, const TYPE_ENTRY*> types;
    // Debuggee memory by address; when any is set, reads copy from here
    // (code 6 and the bytes up to the first missing one) and writes store.
    std::map<std::uint64_t, unsigned char> memory;
    CONTEXT_INFO* lastContext = nullptr;  // of the last section, memory, thread-static or DWARF call
    std::vector<unsigned char> expression;  // the last DWARF expression asked for
};


// A static local of an inline function is one object for the whole program, so callbacks and tests
// see the same script from whichever source file they are used.
inline Script& script() {
    static Script s;
    return s;
}

// Places bytes in the scripted memory.
inline void poke(std::uint64_t at, const std::vector<unsigned char>& bytes) {
    // Bytes go to consecutive addresses: poke(0x1000, {1, 2}) sets 0x1000 and 0x1001. The first
    // byte stored also makes reads and writes use the map.
    for (unsigned char b : bytes) script().memory[at++] = b;
}

// A zeroed symbol record (the reader's constructor is not linked here).
struct SymbolRecord {
    // Views the zeroed, suitably aligned bytes as a symbol; no constructor or destructor of
    // SYMBOL_ENTRY runs, so a test sets the fields it needs itself.
    SYMBOL_ENTRY& operator*() { return *reinterpret_cast<SYMBOL_ENTRY*>(raw); }
    SYMBOL_ENTRY* operator->() { return &**this; }
    alignas(SYMBOL_ENTRY) unsigned char raw[sizeof(SYMBOL_ENTRY)] = {};
};

// The usual last step of a callback. The slot number is not range-checked and must be below
// kServices2Entries.
inline std::uint16_t count(unsigned n) {
    ++script().calls[n];
    return script().rc[n];
}

inline std::uint16_t getTypeEntry(CONTEXT_INFO*, const _TYPE_INDEX* index, const _TYPE_ENTRY** out) {
    script().lastType = index;
    script().lastTypeValue = *index;
    // The map decides both output and code here: a listed index gives its record and 0, another
    // one gives null and 4. The call is counted by hand because rc[1] plays no part.
    if (!script().types.empty()) {
        const auto found = script().types.find({index->table, index->code});
        ++script().calls[1];
        *out = found != script().types.end() ? found->second : nullptr;
        return found != script().types.end() ? 0 : 4;
    }
    *out = script().typeEntry;
    return count(1);
}
inline std::uint16_t queryRegisterId(CONTEXT_INFO*, const unsigned char*, std::uintptr_t* id) {
    *id = script().registerId;
    return count(2);
}
inline std::uint16_t queryRegisterInfo(CONTEXT_INFO*, std::uintptr_t id, std::uint16_t* kind, std::uint16_t* size) {
    script().lastRegisterId = id;
    *kind = script().registerKind;
    *size = script().registerBits;
    return count(3);
}
// The bytes are copied for code 0 only; codes such as 10 or 12 leave the buffer untouched. The
// caller's buffer must hold all of registerBytes.
inline std::uint16_t getRegisterValue(CONTEXT_INFO*, std::uintptr_t id, unsigned char* buffer) {
    script().lastRegisterId = id;
    const std::uint16_t rc = count(4);
    if (rc == 0 && buffer != nullptr && !script().registerBytes.empty())
        std::memcpy(buffer, script().registerBytes.data(), script().registerBytes.size());
    return rc;
}
inline std::uint16_t setRegisterValue(CONTEXT_INFO*, std::uintptr_t id, const unsigned char* buffer) {
    script().lastRegisterId = id;
    // The call carries no length, so the size of registerBytes says how much to record; while that
    // is empty, the write is counted but no bytes are kept.
    if (buffer != nullptr) script().written.assign(buffer, buffer + script().registerBytes.size());
    return count(5);
}
inline std::uint16_t mapSection(CONTEXT_INFO* context, unsigned, EE_ADDR* out) {
    script().lastContext = context;
    *out = script().address;
    return count(6);
}
// Any width other than 32 is read from the 64-bit value.
inline std::uint64_t addressValue(const EE_ADDR& a) { return a.bits == 32 ? a.value32 : a.value64; }
// With three bytes stored from 0x1000 on, a read of eight at 0x1000 copies three, reports 3 done
// and answers 6. The call is counted before the mode is chosen, so calls[9] is right in both
// modes.
inline std::uint16_t readMemory(CONTEXT_INFO* context, const EE_ADDR* at, unsigned n, void* buffer,
                                std::uint32_t* done) {
    script().lastAddress = *at;
    script().lastContext = context;
    *done = script().bytesDone;
    const std::uint16_t rc = count(9);
    if (script().memory.empty()) return rc;
    unsigned got = 0;
    for (; got < n; ++got) {
        const auto cell = script().memory.find(addressValue(*at) + got);
        if (cell == script().memory.end()) break;
        static_cast<unsigned char*>(buffer)[got] = cell->second;
    }
    *done = got;
    return got == n ? 0 : 6;
}
inline std::uint16_t writeMemory(CONTEXT_INFO* context, const EE_ADDR* at, unsigned n, const void* buffer,
                                 std::uint32_t* done) {
    script().lastAddress = *at;
    script().lastContext = context;
    *done = script().bytesDone;
    const std::uint16_t rc = count(10);
    // With the map in use a write succeeds whatever rc[10] says, and creates cells for addresses
    // that had none. An empty map stays empty, so a test must poke something before writes are
    // stored.
    if (script().memory.empty()) return rc;
    for (unsigned i = 0; i < n; ++i)
        script().memory[addressValue(*at) + i] = static_cast<const unsigned char*>(buffer)[i];
    *done = n;
    return 0;
}
// One body serves several slots; the template argument gives each slot its own function and thus
// its own count and code.
template <unsigned N>
std::uint16_t contextWord(CONTEXT_INFO*, std::uint16_t* word) {
    *word = script().word;
    return count(N);
}
// Names the context itself as its container and sets the flag to 1, whatever the script holds.
inline std::uint16_t containingContext(CONTEXT_INFO* context, CONTEXT_INFO** up, std::uint32_t* isUnit) {
    *up = context;
    *isUnit = 1;
    return count(13);
}
// Each index gets the same item, so only lastIndex shows which entry was wanted.
inline std::uint16_t callStackEntry(CONTEXT_INFO*, unsigned short index, CALLSTACK_ITEM2* item) {
    script().lastIndex = index;
    *item = script().item;
    return count(16);
}
inline std::uint16_t searchSymbol(CONTEXT_INFO*, const unsigned char*, unsigned, unsigned, const SYMBOL_ENTRY** out) {
    *out = script().symbol;
    return count(17);
}
inline std::uint16_t searchClass(CONTEXT_INFO*, const _TYPE_INDEX* index, CONTEXT_INFO** out) {
    script().lastTypeValue = *index;
    *out = script().classContext;
    return count(18);
}
inline std::uint16_t blockSymbol(CONTEXT_INFO*, const SYMBOL_ENTRY** out) {
    *out = script().symbol;
    return count(19);
}
inline std::uint16_t withinContext(const SYMBOL_ENTRY*, CONTEXT_INFO*) { return count(20); }
inline std::uint16_t threadStaticBase(CONTEXT_INFO* context, EE_ADDR* out) {
    script().lastContext = context;
    *out = script().address;
    return count(30);
}
// Answers traceOn rather than rc[32], so tracing is on by default although all codes start at 0.
inline std::uint16_t traceEnabled() {
    ++script().calls[32];
    return static_cast<std::uint16_t>(script().traceOn);
}
inline void trace(const char* component, const char* text) {
    ++script().calls[33];
    script().lines.push_back(std::string(component) + ": " + text);
}
inline std::uint16_t dwarfAddress(CONTEXT_INFO* context, EE_ADDR* out, const unsigned char* bytes, unsigned n,
                                  const EE_ADDR* base) {
    script().lastAddress = *base;
    script().lastContext = context;
    // Copied because the caller's bytes need not outlive the call.
    script().expression.assign(bytes, bytes + n);
    *out = script().address;
    return count(35);
}
inline std::uint16_t topOfStack(CONTEXT_INFO*, unsigned char* flag) {
    *flag = script().topFlag;
    return count(37);
}

// F is named explicitly at each use, so a callback whose signature does not match its slot fails
// to compile instead of being cast silently. The stored pointer must be cast back to that same F
// before it is called.
template <class F>
EvaluatorEntry entry(F f) {
    return reinterpret_cast<EvaluatorEntry>(f);
}

// A fresh script and the table over it, every used slot filled.
inline DBG2_SERVICE_FUNCTIONS& table() {
    script() = Script();
    static DBG2_SERVICE_FUNCTIONS t;
    // The table is a single static object. Each call refills it, which also restores slots a test
    // had emptied and changes what earlier references see.
    t = DBG2_SERVICE_FUNCTIONS{};
    t.entry[1] = entry<ServiceCall::GetTypeEntry>(getTypeEntry);
    t.entry[2] = entry<ServiceCall::QueryRegisterId>(queryRegisterId);
    t.entry[3] = entry<ServiceCall::QueryRegisterInfo>(queryRegisterInfo);
    t.entry[4] = entry<ServiceCall::GetRegisterValue>(getRegisterValue);
    t.entry[5] = entry<ServiceCall::SetRegisterValue>(setRegisterValue);
    t.entry[6] = entry<ServiceCall::MapSection>(mapSection);
    t.entry[9] = entry<ServiceCall::ReadMemory>(readMemory);
    t.entry[10] = entry<ServiceCall::WriteMemory>(writeMemory);
    t.entry[11] = entry<ServiceCall::GetContextWord>(contextWord<11>);
    t.entry[12] = entry<ServiceCall::GetContextWord>(contextWord<12>);
    t.entry[13] = entry<ServiceCall::GetContainingContext>(containingContext);
    t.entry[15] = entry<ServiceCall::GetContextWord>(contextWord<15>);
    t.entry[16] = entry<ServiceCall::GetCallStackEntry>(callStackEntry);
    t.entry[17] = entry<ServiceCall::SearchForSymbolEntry>(searchSymbol);
    t.entry[18] = entry<ServiceCall::SearchForClass>(searchClass);
    t.entry[19] = entry<ServiceCall::GetBlockSymbol>(blockSymbol);
    t.entry[20] = entry<ServiceCall::SymbolEntryWithinContext>(withinContext);
    t.entry[30] = entry<ServiceCall::ComputeThreadStaticBase>(threadStaticBase);
    t.entry[32] = entry<ServiceCall::TraceEnabled>(traceEnabled);
    t.entry[33] = entry<ServiceCall::Trace>(trace);
    t.entry[35] = entry<ServiceCall::ComputeDWARFaddress>(dwarfAddress);
    t.entry[37] = entry<ServiceCall::IsRealTopOfStack>(topOfStack);
    return t;
}

inline std::string joined() {
    std::string all;
    for (const std::string& l : script().lines) all += l + "\n";
    return all;
}

}  // namespace scripted

#endif
