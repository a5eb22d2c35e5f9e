// A scripted tree of engine contexts for the scope and symbol tests, laid
// over the scripted engine table: context types, containers, block symbols,
// symbols by name (searched outward as the engine searches), class
// contexts, call-stack frames and the symbols each context owns, registers
// by name.
#ifndef EVALUATOR_TYPES_TESTS_SCOPE_ENGINE_H
#define EVALUATOR_TYPES_TESTS_SCOPE_ENGINE_H

#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "evaluator/services/svc.h"
#include "evaluator/services/tests/scripted_engine.h"

// Answers engine service calls from plain maps, so a test decides what the evaluator sees. The
// static functions read the one instance behind the(), return 0 on success and a nonzero status
// when the maps hold no answer. Call install() first: it swaps in an empty tree and points the
// table slots at these functions, so anything filled in earlier is lost. After that the test fills
// the maps or calls declare(), and reads searches afterwards to see what was asked.
struct Contexts {
    std::map<CONTEXT_INFO*, unsigned short> type;
    // The number beside the container goes out as the isUnit flag. A context with no entry here
    // ends the outward search.
    std::map<CONTEXT_INFO*, std::pair<CONTEXT_INFO*, unsigned>> up;
    std::map<CONTEXT_INFO*, const SYMBOL_ENTRY*> block;
    std::map<std::pair<CONTEXT_INFO*, std::string>, const SYMBOL_ENTRY*> symbols;
    std::vector<std::pair<std::string, unsigned>> searches;  // name, mask
    CONTEXT_INFO* classContext = nullptr;
    std::vector<CALLSTACK_ITEM2> frames;  // 0 the top
    unsigned char realTop = 1;
    std::set<std::pair<const SYMBOL_ENTRY*, CONTEXT_INFO*>> owns;
    std::map<std::string, std::uintptr_t> registers;
    // A deque because growing it at the end leaves earlier elements in place; symbols and owns
    // keep pointers into it.
    std::deque<scripted::SymbolRecord> records;  // what declare() made

    // A 32-bit frame of context at that address.
    static CALLSTACK_ITEM2 frame(CONTEXT_INFO* context, unsigned at) {
        CALLSTACK_ITEM2 f{};
        f.context = context;
        f.first.bits = 32;
        f.first.value32 = at;
        return f;
    }
    // An entry of that kind visible under name from where, owned by owner.
    static SYMBOL_ENTRY& declare(const char* name, unsigned short kind, CONTEXT_INFO* where, CONTEXT_INFO* owner) {
        the().records.emplace_back();
        SYMBOL_ENTRY& e = *the().records.back();
        e.kind = kind;
        // A second declaration of the same name at the same context replaces the first here,
        // though the first entry stays in owns.
        the().symbols[{where, name}] = &e;
        if (owner != nullptr) the().owns.insert({&e, owner});
        return e;
    }

    static Contexts& the() {
        static Contexts c;
        return c;
    }
    // Contexts are bare addresses used as map keys and never read through. n must stay within 0 to
    // 15, the size of places.
    static CONTEXT_INFO* at(int n) {
        static char places[16];
        return reinterpret_cast<CONTEXT_INFO*>(&places[n]);
    }

    // A fresh tree, its slots over the current table.
    static void install() {
        // This also frees the records, so a reference returned by an earlier declare() must not be
        // used afterwards.
        the() = Contexts();
        DBG2_SERVICE_FUNCTIONS& t = SVC::_serviceFunctions;
        t.entry[2] = scripted::entry<ServiceCall::QueryRegisterId>(registerId);
        // Slots 12 and 15 have the same call shape, one word out for a context, and differ just in
        // the function behind them.
        t.entry[12] = scripted::entry<ServiceCall::GetContextWord>(contextType);
        t.entry[13] = scripted::entry<ServiceCall::GetContainingContext>(containing);
        t.entry[15] = scripted::entry<ServiceCall::GetContextWord>(lastFrame);
        t.entry[16] = scripted::entry<ServiceCall::GetCallStackEntry>(frame);
        t.entry[17] = scripted::entry<ServiceCall::SearchForSymbolEntry>(search);
        t.entry[18] = scripted::entry<ServiceCall::SearchForClass>(searchClass);
        t.entry[19] = scripted::entry<ServiceCall::GetBlockSymbol>(blockSymbol);
        t.entry[20] = scripted::entry<ServiceCall::SymbolEntryWithinContext>(within);
        t.entry[37] = scripted::entry<ServiceCall::IsRealTopOfStack>(topOfStack);
    }

    static std::uint16_t contextType(CONTEXT_INFO* c, std::uint16_t* out) {
        const auto f = the().type.find(c);
        if (f == the().type.end()) return 2;
        *out = f->second;
        return 0;
    }
    static std::uint16_t containing(CONTEXT_INFO* c, CONTEXT_INFO** out, std::uint32_t* isUnit) {
        const auto f = the().up.find(c);
        if (f == the().up.end()) return 2;
        *out = f->second.first;
        *isUnit = f->second.second;
        return 0;
    }
    static std::uint16_t blockSymbol(CONTEXT_INFO* c, const SYMBOL_ENTRY** out) {
        const auto f = the().block.find(c);
        if (f == the().block.end()) return 8;
        *out = f->second;
        return 0;
    }
    static std::uint16_t search(CONTEXT_INFO* c, const unsigned char* name, unsigned, unsigned mask,
                                const SYMBOL_ENTRY** out) {
        const std::string n(reinterpret_cast<const char*>(name));
        // Logged before the walk, so a miss counts as well, and once per call however many
        // contexts are climbed. The up map must not loop, or a missing name would keep the walk
        // going forever.
        the().searches.emplace_back(n, mask);
        for (CONTEXT_INFO* at = c; at != nullptr;) {
            const auto f = the().symbols.find({at, n});
            if (f != the().symbols.end()) {
                *out = f->second;
                return 0;
            }
            const auto u = the().up.find(at);
            at = u != the().up.end() ? u->second.first : nullptr;
        }
        return 8;
    }
    static std::uint16_t searchClass(CONTEXT_INFO*, const _TYPE_INDEX*, CONTEXT_INFO** out) {
        *out = the().classContext;
        return the().classContext != nullptr ? 0 : 8;
    }
    static std::uint16_t lastFrame(CONTEXT_INFO*, std::uint16_t* out) {
        // Checked first because size() - 1 would wrap on an empty list. With three frames the
        // answer is 2, the highest index frame() accepts.
        if (the().frames.empty()) return 2;
        *out = static_cast<std::uint16_t>(the().frames.size() - 1);
        return 0;
    }
    static std::uint16_t frame(CONTEXT_INFO*, unsigned short index, CALLSTACK_ITEM2* out) {
        if (index >= the().frames.size()) return 2;
        *out = the().frames[index];
        return 0;
    }
    static std::uint16_t within(const SYMBOL_ENTRY* entry, CONTEXT_INFO* c) {
        // Status 2 marks a null context, 8 a context that does not own the entry.
        if (c == nullptr) return 2;
        return the().owns.count({entry, c}) != 0 ? 0 : 8;
    }
    static std::uint16_t topOfStack(CONTEXT_INFO*, unsigned char* flag) {
        *flag = the().realTop;
        return 0;
    }
    static std::uint16_t registerId(CONTEXT_INFO*, const unsigned char* name, std::uintptr_t* id) {
        *id = 0;
        const auto f = the().registers.find(reinterpret_cast<const char*>(name));
        if (f == the().registers.end()) return 9;
        *id = f->second;
        return 0;
    }
};

#endif
