// RemoteExecute: runs or steps one thread of the debuggee; answered when the
// debuggee has stopped and the stop processing is done, or at once when the
// run cannot start.
#ifndef ENGINE_REQUESTS_REMOTE_EXECUTE_H
#define ENGINE_REQUESTS_REMOTE_EXECUTE_H

#include "engine/protocol/request.h"
#include "foundation/list.h"
#include "foundation/message.h"

class DPLX_Execute;

class RemoteExecute : public DPLX_Command {
public:
    static constexpr int kCode = 2;
    // Stop reasons this command sets itself.
    static constexpr unsigned short kWhyNone = 0;
    static constexpr unsigned short kWhyDone = 3;
    static constexpr unsigned short kWhyResourceInterlock = 10;

    // One breakpoint that stopped the debuggee, as the reply lists it.
    struct BreakpointHit {
        int id;
        int type;  // the low byte goes on the wire
    };

    RemoteExecute(DPLX_Command_String& request, DPLX_Session& session);
    // For subclasses that run a command of their own.
    RemoteExecute(int code, DPLX_Session& session, int mode);
    ~RemoteExecute() override;

    RemoteExecute* executeCommand() override { return this; }
    void echoRequest(Command_Processor& processor) override;
    void writeReplyBody(DPLX_Command_String& reply) override;
    // The stop completion; runs once.
    void prepareReply() override;

    // Called for each breakpoint that stopped the debuggee, in the order
    // reported; the first non-blank message is kept.
    void addBreakpointHit(int id, int type, const CUL_Message& message);
    const List<BreakpointHit>& breakpointsHit();
    unsigned short stopReason();

    const DPLX_Execute* executeRequest() const { return execute_; }
    const CUL_Message& exceptionMessage() const { return exceptionMessage_; }

private:
    List<BreakpointHit> hits_;
    DPLX_Execute* execute_ = nullptr;
    CUL_Message exceptionMessage_;
    CUL_Message breakpointMessage_;
    unsigned short stopReason_ = kWhyDone;
    bool completed_ = false;
};

#endif
