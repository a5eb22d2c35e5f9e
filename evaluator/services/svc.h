// SVC: the evaluator's only way to the engine. Keeps the copy of the
// engine's callback table, wraps each callback it uses (result codes to
// values or InvalidOp, failure trace lines) and formats every trace line of
// the evaluator under the component "DARAZUR2".
#ifndef EVALUATOR_SERVICES_SVC_H
#define EVALUATOR_SERVICES_SVC_H

#include <cstdarg>
#include <cstdint>

#include "engine/language/evaluator_plugin_types.h"
#include "symbols/rdr_type_entry.h"

using UBYTE1 = unsigned char;
using UBYTE2 = std::uint16_t;
using UBYTE4 = std::uint32_t;
using UBYTEP = std::uintptr_t;

class SVC {
public:
    // Copies the table, reads the trace switch, sets the indentation to 0;
    // returns 1.
    static int InitializeServiceFunctions(DBG2_SERVICE_FUNCTIONS* services);

    // Slot 32's answer, 0 when the slot is empty.
    static int Expr2TraceEnabled();
    // Hands both texts to slot 33 when it is there.
    static void Expr2Trace(const char* component, const char* text);

    // One trace line each; nothing and 0 when tracing is off, else the
    // number of characters formatted (the line is cut at the buffer).
    // fTrace prefixes the function text up to its first "(" and the line.
    static int fTrace(const char* function, unsigned line, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static int pTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static int vTrace(const char* prefix1, const char* prefix2, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));

    static bool tracing() { return _traceEnabled != 0; }

    // The callback wrappers. Each raises InvalidOp RTRC_IntfRoutineFailed
    // for an empty slot and for a result code it does not take as success.
    static const TYPE_ENTRY* ExprGetTypeEntry(CONTEXT_INFO* context, const _TYPE_INDEX& index);
    static UBYTEP ExprQueryRegisterId(CONTEXT_INFO* context, const UBYTE1* name);
    static void ExprQueryRegisterInfo(CONTEXT_INFO* context, UBYTEP id, UBYTE2* kind, UBYTE2* size);
    static UBYTE2 ExprGetRegisterValue(CONTEXT_INFO* context, UBYTEP id, UBYTE1* buffer);  // 0, 10 or 12
    static void ExprSetRegisterValue(CONTEXT_INFO* context, UBYTEP id, const UBYTE1* buffer);
    static EE_ADDR Expr2MapSection(CONTEXT_INFO* context, unsigned section);
    static UBYTE4 Expr2ReadMemory(CONTEXT_INFO* context, const EE_ADDR& address, unsigned count, void* buffer);
    static UBYTE4 Expr2WriteMemory(CONTEXT_INFO* context, const EE_ADDR& address, unsigned count,
                                   const void* buffer);
    static UBYTE2 ExprGetContextLocationType(CONTEXT_INFO* context);
    static UBYTE2 ExprGetContextType(CONTEXT_INFO* context);
    static UBYTE4 ExprGetContainingContextInfo(CONTEXT_INFO* context, CONTEXT_INFO*& container);
    static UBYTE2 ExprGetNumCallStackItems(CONTEXT_INFO* context);
    static void Expr2GetCallStackEntry(CONTEXT_INFO* context, unsigned short index, CALLSTACK_ITEM2* item);
    // Entry 0, and 1 when it is the real top of the stack.
    static int Expr2GetTopStackEntry(CONTEXT_INFO* context, CALLSTACK_ITEM2* item);
    // Null when not found.
    static const SYMBOL_ENTRY* ExprSearchForSymbolEntry(CONTEXT_INFO* context, const UBYTE1* name, unsigned flag,
                                                        unsigned kinds);
    // Null for any non-zero code.
    static CONTEXT_INFO* ExprSearchForClass(CONTEXT_INFO* context, const _TYPE_INDEX& index);
    static const SYMBOL_ENTRY* ExprGetBlockSymbol(CONTEXT_INFO* context);
    static int ExprSymbolEntryWithinContext(const SYMBOL_ENTRY& entry, CONTEXT_INFO* context);
    static EE_ADDR Expr2ComputeThreadStaticBase(CONTEXT_INFO* context);
    // Whether the engine offers the show_self action; 0 without the service.
    static UBYTE2 Expr2HasShowSelfAction();
    static EE_ADDR Expr2ComputeDWARFaddress(CONTEXT_INFO* context, const UBYTE1* block, unsigned length,
                                            const EE_ADDR& base);

    // "0x%8.8x" for 32 bits, "0x" and 16 digits for 64, empty otherwise;
    // the buffer holds at least 24 bytes.
    static const char* formatAddress(const EE_ADDR& address, char* buffer);

    // The substitute type entry: a user-defined type over void, no name.
    static const TYPE_ENTRY* substituteTypeEntry();

    static DBG2_SERVICE_FUNCTIONS _serviceFunctions;
    static int _traceEnabled;
    static unsigned _traceIndent;
};

#endif
