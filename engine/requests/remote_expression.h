// The expression requests: RemoteExpression makes a monitor; disable,
// enable and free act on one; subtree, subtree delete, representation,
// value modify, pointer dereference and node action act on a node of its
// result tree. The changes travel in the expression change packet.
#ifndef ENGINE_REQUESTS_REMOTE_EXPRESSION_H
#define ENGINE_REQUESTS_REMOTE_EXPRESSION_H

#include "engine/language/lcc_expression.h"
#include "engine/protocol/request.h"
#include "engine/session/dplx_session.h"

class RemoteExpression : public DPLX_Command {
public:
    static constexpr int kCode = 3;
    // The separator of a qualified text: newline, module, newline, part,
    // newline, expression.
    static constexpr char kSeparator = '\n';

    RemoteExpression(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteExpression() override;
    void echoRequest(Command_Processor& processor) override;
    void echoResult(Command_Processor& processor) override;

    static EncodedString qualifiedExpressionText(const EncodedString& module, const EncodedString& part,
                                                 const EncodedString& expression);
    unsigned monitorId() const { return monitorId_; }

private:
    unsigned short type_ = 0;
    EncodedString text_;
    unsigned duId_ = 0;
    Std_Context context_;
    unsigned monitorId_ = 0;
};

// Reads the monitor id of the request (2 bytes up to 308, 4 above).
unsigned readMonitorId(DPLX_Command_String& request);

// Disable, enable and free: the monitor of the id.
class RemoteExpressionState : public DPLX_Command {
public:
    RemoteExpressionState(int code, DPLX_Command_String& request, DPLX_Session& session,
                          DPLX_Session::MonitorOperation operation);
    ~RemoteExpressionState() override;

protected:
    // "monitor <verb> <id>" when the monitor is a program monitor.
    void echoVerb(Command_Processor& processor, const char* verb);

    unsigned id_ = 0;
    bool echo_ = false;
};

class RemoteExpressionDisable : public RemoteExpressionState {
public:
    static constexpr int kCode = 4;
    RemoteExpressionDisable(DPLX_Command_String& request, DPLX_Session& session);
    void echoRequest(Command_Processor& processor) override;
};

class RemoteExpressionEnable : public RemoteExpressionState {
public:
    static constexpr int kCode = 5;
    RemoteExpressionEnable(DPLX_Command_String& request, DPLX_Session& session);
    void echoRequest(Command_Processor& processor) override;
};

class RemoteExpressionFree : public RemoteExpressionState {
public:
    static constexpr int kCode = 6;
    RemoteExpressionFree(DPLX_Command_String& request, DPLX_Session& session);
    void echoRequest(Command_Processor& processor) override;
};

// Subtree and subtree delete: a node's children first to last.
class RemoteExpressionSubtreeRequest : public DPLX_Command {
public:
    RemoteExpressionSubtreeRequest(int code, DPLX_Command_String& request, DPLX_Session& session, bool build);
    ~RemoteExpressionSubtreeRequest() override;
};

class RemoteExpressionSubtree : public RemoteExpressionSubtreeRequest {
public:
    static constexpr int kCode = 37;
    RemoteExpressionSubtree(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteExpressionSubtreeDelete : public RemoteExpressionSubtreeRequest {
public:
    static constexpr int kCode = 38;
    RemoteExpressionSubtreeDelete(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteExpressionRepTypeSet : public DPLX_Command {
public:
    static constexpr int kCode = 39;
    RemoteExpressionRepTypeSet(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteExpressionValueModify : public DPLX_Command {
public:
    static constexpr int kCode = 7;
    RemoteExpressionValueModify(DPLX_Command_String& request, DPLX_Session& session);
    void prepareReply() override;
};

class RemotePointerDeref : public DPLX_Command {
public:
    static constexpr int kCode = 9;
    RemotePointerDeref(DPLX_Command_String& request, DPLX_Session& session);
};

// Runs a node action on the dispatcher thread; the reply waits for it.
class RemoteExpressionNodeAction : public DPLX_Command, public LCC_Node_Action_Handler {
public:
    static constexpr int kCode = 74;
    RemoteExpressionNodeAction(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteExpressionNodeAction() override;

    void failed(int code) override;
    void done() override;
    void function_call_failed(const CUL_Message& message) override;
    void function_call_ended() override { done(); }

private:
    void actionFailed(const CUL_Message& message);

    unsigned monitorId_ = 0;
    unsigned nodeId_ = 0;
    unsigned short action_ = 0;
};

#endif
