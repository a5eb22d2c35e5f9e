/*
 * Turns numeric protocol codes into printable names and compares file names. Sparse code sets go
 * through NameTable objects that are built on first use and then shared, dense style codes index
 * plain arrays, and languages use a switch. These lookups put an unknown number into the text they
 * give, so odd input stays visible in the output, whereas platformName reports it as null and
 * printChangeFlags throws after printing. Nothing here changes a table once it is built.
 */
#include "tools/pktview/vocabulary.h"

#include <string>
#include <vector>

#include "foundation/file_name.h"

namespace {

// A number with its text. In the name tables the number is a slot index, in printChangeFlags a bit
// mask.
struct Named {
    unsigned code;
    const char* name;
};

// A table of slots indexed by code, built on first use.
class NameTable {
public:
    // Each row's code must be below slots, since the rows are stored without a range check; the
    // highest command, 230, fits its 256 slots. If a code appears twice, the later row wins. Only
    // the pointers are kept, so the texts must live as long as the table, as string literals do.
    NameTable(unsigned slots, std::initializer_list<Named> rows) : names_(slots, nullptr) {
        for (const Named& r : rows) names_[r.code] = r.name;
    }
    // A code beyond the table and a code in an empty slot get the same treatment: command 68 has
    // no row and command 600 has no slot, so they give "Unknown DPLX Command (68)" and "Unknown
    // DPLX Command (600)".
    EncodedString name(unsigned code, const char* before, const char* after) const {
        if (code < names_.size() && names_[code] != nullptr) return EncodedString(names_[code], EncodedString::kUTF8);
        const std::string text = before + std::to_string(code) + after;
        return EncodedString(text.c_str(), EncodedString::kUTF8);
    }

private:
    // A null entry marks a code without a name.
    std::vector<const char*> names_;
};

// The table is allocated once and not deleted, so it stays usable even while other static objects
// are being destroyed at exit. The language makes the first initialization of the local static
// thread-safe. The other three tables are built in the same way.
const NameTable& changeTypes() {
    static const NameTable* t = new NameTable(32, {
        {1, "Parts Table"}, {2, "Breakpoint Table"}, {3, "Program State"}, {4, "Monitored Variable"},
        {8, "Thread State"}, {9, "Storage"}, {10, "Stack"}, {12, "Module Entry"}, {13, "Command Log"},
        {14, "Register"}, {15, "Passthru"}, {16, "Process"}, {17, "FCT"}});
    return *t;
}

// Unlike the change types and commands, code 0 has a name here. The names run from 0 to 16 and
// resume at 126, so 17 gives "Unknown reason (17)".
const NameTable& stopReasons() {
    static const NameTable* t = new NameTable(512, {
        {0, "Why_none"}, {1, "Why_break"}, {2, "Why_Watchpoint"}, {3, "Why_done"}, {4, "Why_ChildDone"},
        {5, "Why_PgmExcept"}, {6, "Why_PgmExcept_Nohandler"}, {7, "Why_PgmExcept_NoRetry"},
        {8, "Why_PgmExcept_OnlyRun"}, {9, "Why_StorageUsageCheck"}, {10, "Why_ResourceInterlock"},
        {11, "Why_DoneNoStop"}, {12, "Why_ProcessChanged"}, {13, "Why_ProcessDone"},
        {14, "Why_DoneCloseDebugger"}, {15, "Why_PgmForked"}, {16, "Why_PgmExeced"},
        {126, "Why_RemoteCall"}, {127, "Why_Other"}, {128, "Why_msg"}});
    return *t;
}

// The numbering has gaps, such as 68, 70 and 74 to 203, which stay null and print as unknown. A
// command above 255 would need a larger slot count as well as its row.
const NameTable& commands() {
    static const NameTable* t = new NameTable(256, {
        {1, "Remote_BreakpointLocation"}, {2, "Remote_Execute"}, {3, "Remote_Expression"},
        {4, "Remote_ExpressionDisable"}, {5, "Remote_ExpressionEnable"}, {6, "Remote_ExpressionFree"},
        {7, "Remote_ExpressionValueModify"}, {8, "Remote_PartGet"}, {9, "Remote_PointerDeref"},
        {10, "Remote_EntrySearch"}, {11, "Remote_Registers"}, {12, "Remote_RegistersFree"},
        {13, "Remote_Stack"}, {14, "Remote_StackFree"}, {15, "Remote_StackBuildView"},
        {16, "Remote_FilePathVerify"}, {17, "Remote_PartOpen"}, {18, "Remote_Storage2"},
        {19, "Remote_StorageEnablementSet"}, {20, "Remote_StorageFree"}, {21, "Remote_StorageRangeSet2"},
        {22, "Remote_StorageStyleSet"}, {23, "Remote_StorageUpdate"}, {24, "Remote_StringFind"},
        {25, "Remote_TerminatePgm"}, {26, "Remote_ThreadFreeze"}, {27, "Remote_ThreadThaw"},
        {28, "Remote_ViewsVerify"}, {29, "Remote_Initialize_Debug_Engine"}, {30, "Remote_PreparePgm"},
        {31, "Remote_StartPgm"}, {32, "Remote_BreakpointClear"}, {33, "Remote_BreakpointDisable"},
        {34, "Remote_BreakpointEnable"}, {35, "Remote_BreakpointEvent"}, {36, "Remote_PartSet"},
        {37, "Remote_ExpressionSubTree"}, {38, "Remote_ExpressionSubTreeDelete"},
        {39, "Remote_ExpressionRepTypeSet"}, {40, "Remote_LocalVariable"}, {41, "Remote_LocalVariableFree"},
        {42, "Remote_Terminate_Debug_Engine"}, {43, "Remote_EntryWhere"}, {44, "Remote_CommandLogExecute"},
        {45, "Remote_PrepareChild"}, {46, "Remote_ProcessAttach"}, {47, "Remote_ProcessDetach"},
        {48, "Remote_ProcessListGet"}, {49, "Remote_ProcessAttach2"}, {50, "Remote_ContextConvert"},
        {51, "Remote_BreakpointEntryAutoSet2"}, {52, "Remote_ModuleAdd"}, {53, "Remote_ModuleRemove"},
        {54, "Remote_Registers2"}, {55, "Remote_RegistersEnablementSet"}, {56, "Remote_RegistersFree2"},
        {57, "Remote_RegistersValueSet"}, {58, "Remote_StackEnablementSet"}, {59, "Remote_StackOpenStorage"},
        {60, "Remote_StackSetBreakpoint"}, {61, "Remote_PassThru"}, {62, "Remote_PassThruEnablementSet"},
        {63, "Remote_PassThruFree"}, {64, "Remote_PassThruSendCommand"}, {65, "Remote_ThreadInfoGet"},
        {66, "Remote_Version"}, {67, "Remote_ProgramInput"}, {69, "Remote_GlobalList"},
        {71, "Remote_StorageGetBlock"}, {72, "Remote_StoragePutBlock"}, {73, "Remote_StorageConvertToAddress"},
        {204, "Remote_Halt"}, {209, "Remote_TypesNumGet"}, {210, "Remote_RepForTypeSet"},
        {211, "Remote_ContextQualGet"}, {213, "Remote_ExceptionStatusChange"},
        {214, "Remote_StorageUsageCheckSet"}, {215, "Remote_JobsListGet"}, {216, "Remote_RegistersDetailsGet"},
        {217, "Remote_GXDebuggingModeSet"}, {218, "Remote_StackDetailsGet"}, {219, "Remote_ProcessDetailsGet"},
        {226, "Remote_ViewFileInfoSet"}, {227, "Remote_ViewSearchPath"}, {228, "Remote_GetStatusInfo"},
        {229, "Remote_GetEngineSettings"}, {230, "Remote_PutEngineSettings"}});
    return *t;
}

// The codes reach 329, so 256 slots would be too few. Gaps such as 17 to 27 and 139 to 238 print
// as unknown codes.
const NameTable& returnCodes() {
    static const NameTable* t = new NameTable(512, {
        {0, "ExecRc_OK"}, {1, "ExecRc_Error"}, {2, "ExecRc_NotInit"}, {3, "ExecRc_BadParm"},
        {4, "ExecRc_NoNameMatch"}, {5, "ExecRc_InvalidPPid"}, {6, "ExecRc_FileOpenErr"},
        {7, "ExecRc_FileNotFound"}, {8, "ExecRc_UnRecogFileFm"}, {9, "ExecRc_FileLoadErr"},
        {10, "ExecRc_PartNotInVwFile"}, {11, "ExecRc_ViewNotAvail"}, {12, "ExecRc_GotoOutOfBlock"},
        {13, "ExecRc_TriggerBkp"}, {14, "ExecRc_BkptInRdOnlyMem"}, {15, "ExecRc_NoFreqDataAvail"},
        {16, "ExecRc_ExpTooLarge"}, {28, "ExecRc_NoRegister"}, {29, "ExecRc_NoThreadInfo"},
        {126, "ExecRc_TerminateDebugger"}, {127, "ExecRc_JobName"}, {128, "ExecRc_ProgName"},
        {129, "ExecRc_CmdName"}, {130, "ExecRc_BadExpr"}, {131, "ExecRc_BadValue"}, {132, "ExecRc_BadType"},
        {133, "ExecRc_BadSelector"}, {134, "ExecRc_BadContext"}, {136, "ExecRc_NoNew"},
        {137, "ExecRc_NoChangedParts"}, {138, "ExecRc_PartialTreeRtd"}, {239, "ExecRc_NoClue"},
        {240, "ExecRc_NewProg"}, {241, "ExecRc_PgmExcep"}, {242, "ExecRc_AttnInt"},
        {243, "ExecRc_ParentTerminated"}, {255, "ExecRc_OpNotSupported"}, {300, "ExecRc_FindFailed"},
        {301, "ExecRc_ThreadBlocked"}, {302, "ExecRc_NoMemory"}, {303, "ExecRc_BadStack"},
        {304, "ExecRc_PageReadError"}, {305, "ExecRc_BadData"}, {306, "ExecRc_BadLineNum"},
        {307, "ExecRc_BadBrkId"}, {308, "ExecRc_BadBrkType"}, {309, "ExecRc_BadBrkAction"},
        {310, "ExecRc_BadBrkEvery"}, {311, "ExecRc_BadOperand"}, {312, "ExecRc_BadOperator"},
        {313, "ExecRc_BadMonId"}, {314, "ExecRc_BadThdId"}, {315, "ExecRc_BadAddress"},
        {316, "ExecRc_Exception"}, {317, "ExecRc_DupBrkPt"}, {318, "ExecRc_InitFailure"},
        {319, "ExecRc_BadStorParm"}, {320, "ExecRc_InvalidSrcFileIndex"}, {321, "ExecRc_BadEntryId"},
        {322, "ExecRc_AmbiguousContext"}, {323, "ExecRc_BPonStack"}, {324, "ExecRc_BadDllName"},
        {325, "ExecRc_StkPtrBad"}, {326, "ExecRc_BadBrkFrom"}, {327, "ExecRc_BadBrkTo"},
        {328, "ExecRc_DllNotFound"}, {329, "ExecRc_InvalidStringFormat"}});
    return *t;
}

}  // namespace

// Each of these wrappers picks a table and the words around an unknown number; change type 5, for
// example, gives "Unknown (5)".
EncodedString changeTypeName(unsigned code) { return changeTypes().name(code, "Unknown (", ")"); }
EncodedString commandName(unsigned code) { return commands().name(code, "Unknown DPLX Command (", ")"); }
EncodedString returnCodeName(unsigned code) { return returnCodes().name(code, "Unknown return code (", ")"); }
EncodedString stopReasonName(unsigned code) { return stopReasons().name(code, "Unknown reason (", ")"); }

// Writes straight to the stream and returns it, so that the caller can go on chaining output. Code
// 0 is a known value and prints plain "UNKNOWN", while an unlisted code such as 12 prints
// "*UNKNOWN* (12)".
std::ostream& languageName(unsigned code, std::ostream& out) {
    switch (code) {
        case 0: return out << "UNKNOWN";
        case 1: return out << "C";
        case 2: return out << "CPP";
        case 3: return out << "Quarl86";
        case 4: return out << "PLI";
        case 5: return out << "Tolvar";
        case 6: return out << "COBOL";
        case 7: return out << "VENTH_ASM";
        case 8: return out << "MIDRANGE_CL";
        case 9: return out << "MIDRANGE_RPG";
        case 10: return out << "JAVA";
        case 11: return out << "FORTRAN";
        case 128: return out << "SYSTEM";
        default: return out << "*UNKNOWN* (" << code << ")";
    }
}

namespace {
// N is deduced from the array, so the valid range follows the table when a name is appended. The
// sign is tested before the cast to unsigned, and a negative style keeps its sign in the text: -1
// gives "Unknown(-1)!!!".
template <size_t N>
std::string styleName(long style, const char* const (&names)[N]) {
    if (style >= 0 && static_cast<unsigned long>(style) < N) return names[style];
    return "Unknown(" + std::to_string(style) + ")!!!";
}
}  // namespace

// The position in the array is the style code, so a name inserted in the middle would shift all
// later codes. The valid range is 0 to 25.
std::string unitStyleName(long style) {
    // 11 has the same name as 8.
    static const char* const names[] = {
        "StorageStyleUnknown",          "StorageStyleByteHexCharacter", "StorageStyleByteCharacter",
        "StorageStyle16BitIntSigned",   "StorageStyle16BitIntUnsigned", "StorageStyle16BitIntHex",
        "StorageStyle32BitIntSigned",   "StorageStyle32BitIntUnsigned", "StorageStyle32BitIntHex",
        "StorageStyle32BitFloat",       "StorageStyle64BitFloat",       "StorageStyle32BitIntHex",
        "StorageStyle16BitNear",        "StorageStyle16BitFar",         "StorageStyle32BitFlat",
        "StorageStyleByteHexEBCDIC",    "StorageStyleByteEBCDIC",       "StorageStyleByteHexDisasm",
        "StorageStyleByteHexASCII",     "StorageStyleByteASCII",        "StorageStyle32IEEE",
        "StorageStyle64IEEE",           "StorageStyle64BitIntSigned",   "StorageStyle64BitIntUnsigned",
        "StorageStyle64BitIntHex",      "StorageStyle64BitFlat"};
    return styleName(style, names);
}

// Codes 0 to 5 are valid, again by position; 6 gives "Unknown(6)!!!".
std::string addressStyleName(long style) {
    static const char* const names[] = {"StorageAddrStyleUnknown",       "StorageAddrStyleFlat",
                                        "StorageAddrStyleSegmented",     "StorageAddrStyleFlatSegmented",
                                        "StorageAddrStyleAddress",       "StorageAddrStyleAlet"};
    return styleName(style, names);
}

// Only the low two bytes are looked at, and the second one counts only when the low byte is 10. So
// 0x020A has row 10 and sub-row 2 and gives "LINUX IA64", while 0x0205 is simply row 5, "UNIX OS".
const char* platformName(unsigned platform) {
    static const char* const systems[] = {nullptr,     "MIDRANGE OS", "MAINFRAME OS", "MAINFRAME VM",
                                          "DESKTOP OS", "UNIX OS",     "NT-W95",       "JVM",
                                          "HPUX",       "SUN",         "LINUX Generic"};
    // The null at index 0 lets the sub-codes 1 to 6 index the array directly.
    static const char* const linuxes[] = {nullptr,          "LINUX IA32",        "LINUX IA64",
                                          "LINUX MAINFRAME 31 bit", "LINUX MAINFRAME 64 bit",
                                          "LINUX PPC 32 bit", "LINUX PPC 64 bit"};
    const unsigned low = platform & 0xFFu;
    // Keeps the index inside the eleven entries of systems and skips its null first entry. The
    // limit must move with the array.
    if (low == 0 || low > 10) return nullptr;
    if (low == 10) {
        const unsigned sub = (platform >> 8) & 0xFFu;
        // A sub-code of 0 or above 6 is no error: 0x000A and 0x070A both fall through to "LINUX
        // Generic".
        if (sub >= 1 && sub <= 6) return linuxes[sub];
    }
    return systems[low];
}

// The rows and kKnownChangeFlags must cover the same bits. A bit only in the mask would be
// accepted without a line of its own, and a bit only in the rows would be listed and then reported
// as unknown. The output follows the order of the rows.
std::ostream& printChangeFlags(std::ostream& out, unsigned flags) {
    static const Named lines[] = {
        {0x80000000u, "    Part Table"},   {0x40000000u, "    Breakpoint Table"},
        {0x20000000u, "    Program State"}, {0x10000000u, "    Monitored Variable"},
        {0x01000000u, "    Thread State"}, {0x00800000u, "    Storage"},
        {0x00400000u, "    Stack"},        {0x00100000u, "    Module Entry"},
        {0x00040000u, "    Register"},     {0x00008000u, "    FCT"},
        {0x00004000u, "    Command Log"}};
    out << "  Packets Expected: " << std::endl;
    if (flags == 0) return out << "    <none>" << std::endl;
    for (const Named& l : lines)
        if ((flags & l.code) != 0) out << l.name << std::endl;
    // What remains are the bits outside the mask. For 0x80200000 the loop prints "Part Table",
    // then 0x00200000 is left and appears as 2097152 on a stream in its default decimal format.
    const unsigned unknown = flags & ~kKnownChangeFlags;
    if (unknown != 0) {
        out << "    UNKNOWN CHANGE PACKET FLAG!   " << unknown << std::endl;
        throw "UNKNOWN CHANGE PACKET FLAG!";
    }
    return out;
}

// Identical texts are settled without building any FileName. Otherwise the directories are dropped
// from local objects, which leaves the arguments untouched, so files of the same name in different
// directories count as equal.
bool sameFileName(const EncodedString& a, const EncodedString& b) {
    if (a == b) return true;
    FileName fa(a), fb(b);
    fa.change_path(EncodedString());
    fb.change_path(EncodedString());
    return fa == fb;
}
