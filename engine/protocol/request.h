// DPLX_Command: base of every protocol command object. A subclass constructor
// decodes the request and does the work; the base builds the reply.
#ifndef ENGINE_PROTOCOL_REQUEST_H
#define ENGINE_PROTOCOL_REQUEST_H

#include "engine/protocol/dplx_command_string.h"
#include "foundation/list.h"
#include "foundation/message.h"

class Command_Processor;
class DPLX_Session;
class RemoteExecute;

// Return codes of the protocol.
enum DPLX_ExecRc : int {
    ExecRc_OK = 0,
    ExecRc_Error = 1,
    ExecRc_NotInit = 2,
    ExecRc_BadParm = 3,
    ExecRc_NoNameMatch = 4,
    ExecRc_InvalidPPid = 5,
    ExecRc_FileOpenErr = 6,
    ExecRc_FileNotFound = 7,
    ExecRc_UnRecogFileFm = 8,
    ExecRc_FileLoadErr = 9,
    ExecRc_PartNotInVwFile = 10,
    ExecRc_ViewNotAvail = 11,
    ExecRc_GotoOutOfBlock = 12,
    ExecRc_TriggerBkp = 13,
    ExecRc_BkptInRdOnlyMem = 14,
    ExecRc_NoFreqDataAvail = 15,
    ExecRc_ExpTooLarge = 16,
    ExecRc_NoRegister = 28,
    ExecRc_NoThreadInfo = 29,
    ExecRc_TerminateDebugger = 126,
    ExecRc_JobName = 127,
    ExecRc_ProgName = 128,
    ExecRc_CmdName = 129,
    ExecRc_BadExpr = 130,
    ExecRc_BadValue = 131,
    ExecRc_BadType = 132,
    ExecRc_BadSelector = 133,
    ExecRc_BadContext = 134,
    ExecRc_NoNew = 136,
    ExecRc_NoChangedParts = 137,
    ExecRc_PartialTreeRtd = 138,
    ExecRc_NoClue = 239,
    ExecRc_NewProg = 240,
    ExecRc_PgmExcep = 241,
    ExecRc_AttnInt = 242,
    ExecRc_ParentTerminated = 243,
    ExecRc_OpNotSupported = 255,
    ExecRc_FindFailed = 300,
    ExecRc_ThreadBlocked = 301,
    ExecRc_NoMemory = 302,
    ExecRc_BadStack = 303,
    ExecRc_PageReadError = 304,
    ExecRc_BadData = 305,
    ExecRc_BadLineNum = 306,
    ExecRc_BadBrkId = 307,
    ExecRc_BadBrkType = 308,
    ExecRc_BadBrkAction = 309,
    ExecRc_BadBrkEvery = 310,
    ExecRc_BadOperand = 311,
    ExecRc_BadOperator = 312,
    ExecRc_BadMonId = 313,
    ExecRc_BadThdId = 314,
    ExecRc_BadAddress = 315,
    ExecRc_Exception = 316,
    ExecRc_DupBrkPt = 317,
    ExecRc_InitFailure = 318,
    ExecRc_BadStorParm = 319,
    ExecRc_InvalidSrcFileIndex = 320,
    ExecRc_BadEntryId = 321,
    ExecRc_AmbiguousContext = 322,
    ExecRc_BPonStack = 323,
    ExecRc_BadDllName = 324,
    ExecRc_StkPtrBad = 325,
    ExecRc_BadBrkFrom = 326,
    ExecRc_BadBrkTo = 327,
    ExecRc_DllNotFound = 328,
    ExecRc_InvalidStringFormat = 329,
};

class DPLX_Command {
public:
    enum Mode : int {
        kSynchronous = 0,
        kAsynchronous = 1,
        kEngineInitiated = 2,
    };
    // The change mask of a reply while no asynchronous command is pending:
    // every change packet.
    static constexpr unsigned kFullChangeMask = 0xF1D4C000u;

    class DefineRequestBase;
    template <typename T>
    class DefineRequest;
    template <typename T>
    class DefineHalt;

    // Every definition but Invalid's, each made once and kept for the
    // process; Invalid's definition.
    static const List<const DefineRequestBase*>& commandDefinitions();
    static const DefineRequestBase& invalidDefinition();

    DPLX_Command(int code, DPLX_Session& session, int mode);
    DPLX_Command(const DPLX_Command&) = delete;
    DPLX_Command& operator=(const DPLX_Command&) = delete;

    virtual RemoteExecute* executeCommand();
    virtual void echoRequest(Command_Processor& processor);
    virtual void echoResult(Command_Processor& processor);
    // The reply packet; the caller owns it.
    virtual DPLX_Command_String* buildReply();
    virtual unsigned changeMask();
    virtual ~DPLX_Command();
    virtual void writeReplyBody(DPLX_Command_String& reply);
    virtual void prepareReply();
    virtual void setError(int messageNumber);
    virtual void setMessage(int messageNumber);
    virtual void setMessageInserts(int messageNumber, const List<const EncodedString*>& inserts);

    // The interim reply of an asynchronous command (levels above 308).
    DPLX_Command_String* buildPendingReply();

    CUL_Message replyMessage;  // empty: neither a number nor a text
    int mode;
    DPLX_Session& session;
    int returnCode;
    int code;
};

#endif
