// The records and tables an expression evaluator plug-in shares with the
// engine: host structs in native order and pointer width.
#ifndef ENGINE_LANGUAGE_EVALUATOR_PLUGIN_TYPES_H
#define ENGINE_LANGUAGE_EVALUATOR_PLUGIN_TYPES_H

#include <cstddef>
#include <cstdint>

struct SYMBOL_ENTRY;
struct _TYPE_ENTRY;
class _TYPE_INDEX;
using CONTEXT_INFO = void;

// An address across the interface: bits is 32 or 64, any other width is
// invalid; a 32-bit value lies in the first four bytes of the value.
struct EE_ADDR {
    std::uint32_t bits;
    std::uint32_t unused;
    union {
        std::uint64_t value64;
        std::uint32_t value32;
    };
};

struct CALLSTACK_ITEM {
    CONTEXT_INFO* context;
    std::uint32_t first;
    std::uint32_t second;
};

struct CALLSTACK_ITEM2 {
    CONTEXT_INFO* context;
    EE_ADDR first;
    EE_ADDR second;
};

struct SYMBOL_LIST {
    SYMBOL_ENTRY* entry;
    SYMBOL_LIST* next;
};

// {type table, index}: the table is the reader's type table (an
// RDR_Debug_Type_Table*, 0 for a predefined type), held at pointer width.
struct TYPE_INDEX {
    std::uintptr_t table;
    std::uint32_t index;
};

// The function tables: plain arrays of entries; each entry is cast to its
// own signature where it is called.
using EvaluatorEntry = void (*)();
constexpr unsigned kEvaluator2Entries = 43;
constexpr unsigned kEvaluator1Entries = 36;
constexpr unsigned kServices2Entries = 39;
constexpr unsigned kServices1Entries = 31;
struct DBG2_EVALUATOR_FUNCTIONS {
    EvaluatorEntry entry[kEvaluator2Entries];
};
struct DBG_EVALUATOR_FUNCTIONS {
    EvaluatorEntry entry[kEvaluator1Entries];
};
struct DBG2_SERVICE_FUNCTIONS {
    EvaluatorEntry entry[kServices2Entries];
};
struct DBG_SERVICE_FUNCTIONS {
    EvaluatorEntry entry[kServices1Entries];
};

// The version-2 engine callbacks an evaluator calls, by slot. Both sides
// use these types: a _TYPE_INDEX goes by pointer (what the 32-bit PowerPC
// ABI makes of a structure argument) and a register id is pointer-wide.
namespace ServiceCall {
using UBYTE1 = unsigned char;
using UBYTE2 = std::uint16_t;
using UBYTE4 = std::uint32_t;
using UBYTEP = std::uintptr_t;
using GetTypeEntry = UBYTE2 (*)(CONTEXT_INFO*, const _TYPE_INDEX*, const _TYPE_ENTRY**);      // 1
using QueryRegisterId = UBYTE2 (*)(CONTEXT_INFO*, const UBYTE1*, UBYTEP*);                      // 2
using QueryRegisterInfo = UBYTE2 (*)(CONTEXT_INFO*, UBYTEP, UBYTE2*, UBYTE2*);                  // 3
using GetRegisterValue = UBYTE2 (*)(CONTEXT_INFO*, UBYTEP, UBYTE1*);                            // 4
using SetRegisterValue = UBYTE2 (*)(CONTEXT_INFO*, UBYTEP, const UBYTE1*);                      // 5
using MapSection = UBYTE2 (*)(CONTEXT_INFO*, unsigned, EE_ADDR*);                               // 6
using ReadMemory = UBYTE2 (*)(CONTEXT_INFO*, const EE_ADDR*, unsigned, void*, UBYTE4*);         // 9
using WriteMemory = UBYTE2 (*)(CONTEXT_INFO*, const EE_ADDR*, unsigned, const void*, UBYTE4*);  // 10
using GetContextWord = UBYTE2 (*)(CONTEXT_INFO*, UBYTE2*);                                      // 11, 12, 15
using GetContainingContext = UBYTE2 (*)(CONTEXT_INFO*, CONTEXT_INFO**, UBYTE4*);                // 13
using GetCallStackEntry = UBYTE2 (*)(CONTEXT_INFO*, unsigned short, CALLSTACK_ITEM2*);          // 16
using SearchForSymbolEntry = UBYTE2 (*)(CONTEXT_INFO*, const UBYTE1*, unsigned, unsigned, const SYMBOL_ENTRY**);  // 17
using SearchForClass = UBYTE2 (*)(CONTEXT_INFO*, const _TYPE_INDEX*, CONTEXT_INFO**);          // 18
using GetBlockSymbol = UBYTE2 (*)(CONTEXT_INFO*, const SYMBOL_ENTRY**);                         // 19
using SymbolEntryWithinContext = UBYTE2 (*)(const SYMBOL_ENTRY*, CONTEXT_INFO*);                // 20
using ComputeThreadStaticBase = UBYTE2 (*)(CONTEXT_INFO*, EE_ADDR*);                            // 30
using SearchForSymbolByType = UBYTE2 (*)(CONTEXT_INFO*, const _TYPE_INDEX*, unsigned, const SYMBOL_ENTRY**);  // 31
using TraceEnabled = UBYTE2 (*)();                                                               // 32
using Trace = void (*)(const char*, const char*);                                                // 33
using ComputeDWARFaddress = UBYTE2 (*)(CONTEXT_INFO*, EE_ADDR*, const UBYTE1*, unsigned, const EE_ADDR*);  // 35
using IsRealTopOfStack = UBYTE2 (*)(CONTEXT_INFO*, UBYTE1*);                                    // 37
using HasShowSelfAction = UBYTE2 (*)();                                                          // 38
}  // namespace ServiceCall

// The plug-in's exported entry of each interface version.
using EvaluatorMain2 = int (*)(DBG2_EVALUATOR_FUNCTIONS*);
using EvaluatorInit1 = void (*)(DBG_EVALUATOR_FUNCTIONS*, DBG_SERVICE_FUNCTIONS*);
using EvaluatorMain1 = EvaluatorInit1 (*)(DBG_EVALUATOR_FUNCTIONS*);

static_assert(sizeof(EE_ADDR) == 16 && offsetof(EE_ADDR, value64) == 8, "EE_ADDR layout");
#if UINTPTR_MAX == 0xffffffffu
// The 32-bit layouts the plug-ins of the target are built against.
static_assert(sizeof(CALLSTACK_ITEM) == 12, "CALLSTACK_ITEM layout");
static_assert(sizeof(CALLSTACK_ITEM2) == 40 && offsetof(CALLSTACK_ITEM2, first) == 8 &&
                  offsetof(CALLSTACK_ITEM2, second) == 24,
              "CALLSTACK_ITEM2 layout");
static_assert(sizeof(SYMBOL_LIST) == 8, "SYMBOL_LIST layout");
static_assert(sizeof(TYPE_INDEX) == 8, "TYPE_INDEX layout");
static_assert(sizeof(DBG2_EVALUATOR_FUNCTIONS) == 43 * 4 && sizeof(DBG_EVALUATOR_FUNCTIONS) == 36 * 4,
              "evaluator table layout");
static_assert(sizeof(DBG2_SERVICE_FUNCTIONS) == 39 * 4 && sizeof(DBG_SERVICE_FUNCTIONS) == 31 * 4,
              "service table layout");
#endif

#endif
