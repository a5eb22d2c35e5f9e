/*
 * Lists the protocol commands and hands out their definitions. makeDefinitions() runs once, on the
 * first call of commandDefinitions(), and ties each code to a name, a level range, async flags, a
 * mode and the class that construct() creates. Each Command_Processor enters the pointers in its
 * own table by code, so the order of the list does not matter while the codes differ. Invalid is
 * kept apart from the list, because it fills the slots that no entry claims.
 */
#include "engine/protocol/command_table.h"

#include "engine/console/dplx_remote_command_log.h"
#include "engine/protocol/request_invalid.h"
#include "engine/protocol/version.h"
#include "engine/requests/engine_requests.h"
#include "engine/requests/remote_breakpoint_requests.h"
#include "engine/requests/remote_context_convert.h"
#include "engine/requests/remote_context_qual_get.h"
#include "engine/requests/remote_entry_search.h"
#include "engine/requests/remote_entry_where.h"
#include "engine/requests/remote_exception_status_change.h"
#include "engine/requests/remote_expression.h"
#include "engine/requests/remote_execute.h"
#include "engine/requests/remote_initialize_debug_engine.h"
#include "engine/requests/remote_local_variable.h"
#include "engine/requests/remote_part_get.h"
#include "engine/requests/remote_part_open.h"
#include "engine/requests/remote_part_set.h"
#include "engine/requests/remote_prepare_pgm.h"
#include "engine/requests/remote_process_attach.h"
#include "engine/requests/remote_process_detach.h"
#include "engine/requests/remote_process_list_get.h"
#include "engine/requests/remote_program_input.h"
#include "engine/requests/remote_registers_request.h"
#include "engine/requests/remote_stack_request.h"
#include "engine/requests/remote_start_pgm.h"
#include "engine/requests/remote_storage_get_block.h"
#include "engine/requests/remote_storage_request.h"
#include "engine/requests/remote_string_find.h"
#include "engine/requests/remote_thread_request.h"
#include "engine/requests/remote_types_num_get.h"
#include "engine/requests/remote_view_file_info_set.h"
#include "engine/requests/remote_view_search_path.h"
#include "engine/requests/remote_views_verify.h"

namespace {

using Base = DPLX_Command::DefineRequestBase;
template <typename T>
using Define = DPLX_Command::DefineRequest<T>;
// DefineHalt differs from Define in construct(): up to level 308 it deletes the command and
// returns null, which processCommand() takes as nothing to answer.
template <typename T>
using DefineHalt = DPLX_Command::DefineHalt<T>;

// Used as flags, it requires every bit. asyncMask_ never has them all, so such a command is
// answered as Invalid while asyncPending_ is set. Entries with 0 require none and may run then.
constexpr unsigned kAll = 0xFFFFFFFFu;
constexpr int kSync = DPLX_Command::kSynchronous;
// Makes buildCommand() refuse the command while another is pending, provided the level is in
// range. Once the object exists, processCommand() goes by the object's own mode.
constexpr int kAsync = DPLX_Command::kAsynchronous;

// Commands whose classes are not there yet construct Invalid, which answers
// them as unsupported; each keeps its own name, code, range and flags.
using Unsupported = Define<Invalid>;

// A new entry needs a code from 1 to 255 that the list does not use yet: a second entry with the
// same code would replace the first in the table, and code 0 must stay Invalid, since
// buildCommand() falls back to it. The entries are never deleted, so the pointers in the tables
// stay valid until the process ends.
List<const Base*>* makeDefinitions() {
    List<const Base*>* d = new List<const Base*>(80);
    // With four arguments the constructor fills in kAnyLevel, so the command exists at all levels.
    // Entries with a range pass it as the third of five arguments.
    d->append(new Define<RemoteBreakpointLocation>("RemoteBreakpointLocation", 1, kAll, kSync));
    // Entered as asynchronous, like 25, 30, 31, 46, 47, 49 and 74. Above level 308 an object of
    // that mode is answered with a pending reply at once and with its final reply by a later
    // sendReply(0).
    d->append(new Define<RemoteExecute>("RemoteExecute", 2, kAll, kAsync));
    d->append(new Define<RemoteExpression>("RemoteExpression", 3, kAll, kSync));
    d->append(new Define<RemoteExpressionDisable>("RemoteExpressionDisable", 4, kAll, kSync));
    d->append(new Define<RemoteExpressionEnable>("RemoteExpressionEnable", 5, kAll, kSync));
    d->append(new Define<RemoteExpressionFree>("RemoteExpressionFree", 6, kAll, kSync));
    d->append(new Define<RemoteExpressionValueModify>("RemoteExpressionValueModify", 7, kAll, kSync));
    d->append(new Define<RemotePartGet>("RemotePartGet", 8, kAll, kSync));
    d->append(new Define<RemotePointerDeref>("RemotePointerDeref", 9, kAll, kSync));
    d->append(new Define<RemoteEntrySearch>("RemoteEntrySearch", 10, kAll, kSync));
    d->append(new Define<RemoteRegisters>("RemoteRegisters", 11, kAll, kSync));
    d->append(new Define<RemoteRegistersFree>("RemoteRegistersFree", 12, kAll, kSync));
    d->append(new Define<RemoteStack>("RemoteStack", 13, kAll, kSync));
    d->append(new Define<RemoteStackFree>("RemoteStackFree", 14, kAll, kSync));
    d->append(new Define<RemoteStackBuildView>("RemoteStackBuildView", 15, kAll, kSync));
    // Code 16 has no entry, like the other gaps in the numbering, so its slot keeps Invalid.
    d->append(new Define<RemotePartOpen>("RemotePartOpen", 17, kAll, kSync));
    // The entries from 18 to 23 carry kLevelsUpTo308. Outside that range the entry stays in the
    // table, but construct() falls back to the base class and returns Invalid, with a trace that
    // names the command and the level.
    d->append(new Define<RemoteStorage2>("RemoteStorage2", 18, kLevelsUpTo308, kAll, kSync));
    d->append(new Define<RemoteStorageEnablementSet>("RemoteStorageEnablementSet", 19, kLevelsUpTo308, kAll, kSync));
    d->append(new Define<RemoteStorageFree>("RemoteStorageFree", 20, kLevelsUpTo308, kAll, kSync));
    d->append(new Define<RemoteStorageRangeSet2>("RemoteStorageRangeSet2", 21, kLevelsUpTo308, kAll, kSync));
    d->append(new Define<RemoteStorageStyleSet>("RemoteStorageStyleSet", 22, kLevelsUpTo308, kAll, kSync));
    d->append(new Define<RemoteStorageUpdate>("RemoteStorageUpdate", 23, kLevelsUpTo308, kAll, kSync));
    d->append(new Define<RemoteStringFind>("RemoteStringFind", 24, kAll, kSync));
    d->append(new Define<RemoteTerminatePgm>("RemoteTerminatePgm", 25, kAll, kAsync));
    d->append(new Define<RemoteThreadFreeze>("RemoteThreadFreeze", 26, kAll, kSync));
    d->append(new Define<RemoteThreadThaw>("RemoteThreadThaw", 27, kAll, kSync));
    d->append(new Define<RemoteViewsVerify>("RemoteViewsVerify", 28, kAll, kSync));
    d->append(new Define<RemoteInitializeDebugEngine>("RemoteInitializeDebugEngine", 29, kAll, kSync));
    d->append(new Define<RemotePreparePgm>("RemotePreparePgm", 30, kAll, kAsync));
    d->append(new Define<RemoteStartPgm>("RemoteStartPgm", 31, kAll, kAsync));
    d->append(new Define<RemoteBreakpointClear>("RemoteBreakpointClear", 32, kAll, kSync));
    d->append(new Define<RemoteBreakpointDisable>("RemoteBreakpointDisable", 33, kAll, kSync));
    d->append(new Define<RemoteBreakpointEnable>("RemoteBreakpointEnable", 34, kAll, kSync));
    d->append(new Define<RemoteBreakpointEvent>("RemoteBreakpointEvent", 35, kAll, kSync));
    d->append(new Define<RemotePartSet>("RemotePartSet", 36, kAll, kSync));
    d->append(new Define<RemoteExpressionSubtree>("RemoteExpressionSubtree", 37, kAll, kSync));
    d->append(new Define<RemoteExpressionSubtreeDelete>("RemoteExpressionSubtreeDelete", 38, kAll, kSync));
    d->append(new Define<RemoteExpressionRepTypeSet>("RemoteExpressionRepTypeSet", 39, kAll, kSync));
    d->append(new Define<RemoteLocalVariable>("RemoteLocalVariable", 40, kAll, kSync));
    d->append(new Define<RemoteLocalVariableFree>("RemoteLocalVariableFree", 41, kAll, kSync));
    // sendReply() compares with this code to end the reply queue, so the number must stay equal to
    // kTerminateEngineCode. Code 44 is tied to kConsoleCommandCode in the same way.
    d->append(new Define<RemoteTerminateDebugEngine>("RemoteTerminateDebugEngine", 42, kAll, kSync));
    d->append(new Define<RemoteEntryWhere>("RemoteEntryWhere", 43, kAll, kSync));
    // Takes the mode of the command it runs.
    d->append(new Define<DPLX_RemoteCommandLog>("DPLX_RemoteCommandLog", 44, kLevels309AndAbove, 0, kSync));
    d->append(new Define<RemoteProcessAttach>("RemoteProcessAttach", 46, kAll, kAsync));
    d->append(new Define<RemoteProcessDetach>("RemoteProcessDetach", 47, kAll, kAsync));
    d->append(new Define<RemoteProcessListGet>("RemoteProcessListGet", 48, kAll, kSync));
    d->append(new Define<RemoteProcessAttach2>("RemoteProcessAttach2", 49, kAll, kAsync));
    d->append(new Define<RemoteContextConvert>("RemoteContextConvert", 50, kAll, kSync));
    d->append(new Define<RemoteBreakpointEntryAutoSet2>("RemoteBreakpointEntryAutoSet2", 51, kAll, kSync));
    d->append(new Define<RemoteRegisters2>("RemoteRegisters2", 54, kAll, kSync));
    d->append(new Define<RemoteRegistersEnablementSet>("RemoteRegistersEnablementSet", 55, kAll, kSync));
    d->append(new Define<RemoteRegistersFree2>("RemoteRegistersFree2", 56, kAll, kSync));
    d->append(new Define<RemoteRegistersValueSet>("RemoteRegistersValueSet", 57, kAll, kSync));
    d->append(new Define<RemoteStackEnablementSet>("RemoteStackEnablementSet", 58, kAll, kSync));
    d->append(new Define<RemoteThreadInfoGet>("RemoteThreadInfoGet", 65, kAll, kSync));
    d->append(new Define<RemoteVersion>("RemoteVersion", 66, kAll, kSync));
    // Flags of 0 let it run while an asynchronous command is outstanding, as with 44, 75 and 204.
    d->append(new Define<RemoteProgramInput>("RemoteProgramInput", 67, kLevels309AndAbove, 0, kSync));
    d->append(new Define<RemoteGlobalList>("RemoteGlobalList", 69, kLevels308AndAbove, kAll, kSync));
    d->append(new Define<RemoteStorageGetBlock>("RemoteStorageGetBlock", 71, kLevels308AndAbove, kAll, kSync));
    d->append(new Define<RemoteStoragePutBlock>("RemoteStoragePutBlock", 72, kLevels308AndAbove, kAll, kSync));
    d->append(new Define<RemoteStorageConvertToAddress>("RemoteStorageConvertToAddress", 73, kLevels308AndAbove, kAll, kSync));
    // Asynchronous and bound to a level range. Outside the range buildCommand() skips its refusal,
    // as construct() gives Invalid in any case.
    d->append(new Define<RemoteExpressionNodeAction>("RemoteExpressionNodeAction", 74, kLevels309AndAbove, kAll, kAsync));
    d->append(new Define<RemoteAsynchronousChange>("RemoteAsynchronousChange", 75, kLevels309AndAbove, 0, kSync));
    // The 0 is the flags, not a level, so a halt gets through while an asynchronous command is
    // pending. The command exists at all levels; the cut at 308 is made in
    // DefineHalt::construct(), after the command object has been created.
    d->append(new DefineHalt<RemoteHalt>("RemoteHalt", 204, 0, kSync));
    d->append(new Define<RemoteTypesNumGet>("RemoteTypesNumGet", 209, kAll, kSync));
    d->append(new Define<RemoteRepForTypeSet>("RemoteRepForTypeSet", 210, kAll, kSync));
    d->append(new Define<RemoteContextQualGet>("RemoteContextQualGet", 211, kAll, kSync));
    d->append(new Define<RemoteExceptionStatusChange>("RemoteExceptionStatusChange", 213, kAll, kSync));
    d->append(new Define<RemoteStorageUsageCheckSet>("RemoteStorageUsageCheckSet", 214, kAll, kSync));
    d->append(new Define<RemoteRegistersDetailsGet>("RemoteRegistersDetailsGet", 216, kAll, kSync));
    d->append(new Define<RemoteStackDetailsGet>("RemoteStackDetailsGet", 218, kAll, kSync));
    d->append(new Define<RemoteProcessDetailsGet>("RemoteProcessDetailsGet", 219, kAll, kSync));
    d->append(new Define<RemoteViewFileInfoSet>("RemoteViewFileInfoSet", 226, kAll, kSync));
    d->append(new Define<RemoteViewSearchPath>("RemoteViewSearchPath", 227, kAll, kSync));
    d->append(new Define<RemoteGetStatusInfo>("RemoteGetStatusInfo", 228, kAll, kSync));
    return d;
}

}  // namespace

const List<const DPLX_Command::DefineRequestBase*>& DPLX_Command::commandDefinitions() {
    // Since C++11 the static pointer is set only once, even if several threads call at the same
    // time. The processors share these definitions; disabling a command changes only the table of
    // one processor.
    static const List<const Base*>* const definitions = makeDefinitions();
    return *definitions;
}

const DPLX_Command::DefineRequestBase& DPLX_Command::invalidDefinition() {
    // The kAll flags keep unassigned and disabled codes out of allowedCommands(). As the
    // definition covers all levels, construct() creates Invalid directly and does not take the
    // fallback with its trace about the level.
    static const Define<Invalid>* const definition = new Define<Invalid>("Invalid", 0, kAll, kSync);
    return *definition;
}
