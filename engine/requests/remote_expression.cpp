#include "engine/requests/remote_expression.h"

#include "engine/language/lcc_classification.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcc_type.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_expression.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_reply_event.h"
#include "engine/session/dplx_session.h"

namespace {
constexpr auto kShort = DPLX_Command_String::kLength16;
constexpr int kInvalidExpression = 39;
constexpr int kUpdateFailed = 53;
constexpr int kNullNode = 47;
constexpr int kMonitorIdMessage = 260;
constexpr int kPointerAndTarget = 19;
constexpr unsigned kHighestCreateType = 4;

DPLX_Expression_Manager* managerOf(DPLX_Session& session) {
    return session.process() != nullptr ? &session.process()->expressionManager() : nullptr;
}

DPLX_Expression* ordinary(DPLX_ExpressionBase* monitor) {
    return monitor != nullptr && !monitor->special() ? static_cast<DPLX_Expression*>(monitor) : nullptr;
}

EncodedString utf8(const char* text) { return EncodedString(text, EncodedString::kUTF8); }

// The three names of a qualified text, then the expression.
bool splitQualified(const EncodedString& text, EncodedString& module, EncodedString& part,
                    EncodedString& expression) {
    EncodedString rest = text.allAfter(RemoteExpression::kSeparator);
    module = rest.splitAt(RemoteExpression::kSeparator);
    part = rest.splitAt(RemoteExpression::kSeparator);
    expression = rest;
    return expression.length() != 0;
}
}  // namespace

unsigned readMonitorId(DPLX_Command_String& request) {
    if (protocolLevel > 308) return static_cast<unsigned>(request.read_integer());
    return static_cast<unsigned short>(request.read_short());
}

RemoteExpression::RemoteExpression(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const unsigned char flags = request.read_char();
    request.read_char();
    type_ = static_cast<unsigned short>(request.read_short());
    const unsigned record = static_cast<unsigned>(request.read_integer());
    if (record == 0 || type_ > kHighestCreateType) {
        returnCode = ExecRc_BadExpr;
        setMessage(kInvalidExpression);
        return;
    }
    EncodedString module = request.read_deferred_std_string(kShort);
    EncodedString part = request.read_deferred_std_string(kShort);
    const EncodedString file = request.read_deferred_std_string(kShort);
    request._buffer_index = record;
    const unsigned contextOffset = request.read_deferred_context(context_);
    text_ = request.read_deferred_std_string(kShort);
    duId_ = static_cast<unsigned>(request.read_integer());
    unsigned entryId = static_cast<unsigned>(request.read_integer());
    if (contextOffset == 0 || text_.length() == 0) {
        returnCode = ExecRc_BadExpr;
        setMessage(kInvalidExpression);
        return;
    }
    DPLX_Process* process = session.process();
    if (text_[1u] == static_cast<unsigned char>(kSeparator)) {
        EncodedString expression;
        const bool named = splitQualified(text_, module, part, expression);
        DPLX_Module* found = nullptr;
        if (named && process != nullptr) {
            found = process->partManager().moduleByFileName(FileName(module));
            if (found == nullptr) found = process->partManager().moduleByDebuggeeName(FileName(module));
        }
        DPLX_Part* inModule = nullptr;
        if (found != nullptr) {
            inModule = found->findPartByFileName(FileName(part));
            if (inModule == nullptr) inModule = found->findPartBySourceName(FileName(part));
        }
        if (inModule == nullptr) {
            returnCode = ExecRc_BadExpr;
            setMessage(kInvalidExpression);
            return;
        }
        // The expression alone is the monitor's text.
        text_ = expression;
        context_.partId = inModule->id();
        context_.view = 1;
        context_.fileNumber = 1;
        context_.line = 1;
    }
    if (process == nullptr) {
        returnCode = ExecRc_BadExpr;
        setMessage(kInvalidExpression);
        return;
    }
    DPLX_Expression_Manager& manager = process->expressionManager();
    DPLX_ExpressionBase* monitor = nullptr;
    returnCode = manager.createExpression(flags, type_, context_, duId_, text_, module, part, file, entryId,
                                          replyMessage, monitor);
    if (returnCode == ExecRc_OK && monitor != nullptr) {
        if (DPLX_Expression* e = ordinary(monitor)) {
            LCC_Expression_Node* root = e->rootNode();
            if (root != nullptr && root->representation() != kPointerAndTarget) {
                e->expandNode(root->node_number(), 1, 2);
                e->state |= DPLX_ExpressionBase::MonTreeStructChanged;
                manager.reportChange(e);
            }
        }
        monitorId_ = monitor->id;
        return;
    }
    if (monitor == nullptr) {
        if (DPLX_ExpressionSpecial* special = manager.addSpecialExpression(type_, context_, duId_, text_)) {
            replyMessage = CUL_Message();
            returnCode = ExecRc_OK;
            monitorId_ = special->id;
        }
        return;
    }
    monitorId_ = monitor->id;
}

RemoteExpression::~RemoteExpression() = default;

EncodedString RemoteExpression::qualifiedExpressionText(const EncodedString& module, const EncodedString& part,
                                                        const EncodedString& expression) {
    const EncodedString separator = utf8("\n");
    return separator + module + separator + part + separator + expression;
}

void RemoteExpression::echoRequest(Command_Processor& processor) {
    if (returnCode != ExecRc_OK || type_ != DPLX_ExpressionBase::MonTypeProgram) return;
    const EncodedString line = utf8("monitor create ") + text_ + utf8(" thread ") + EncodedString::number(duId_);
    processor.addLogLine(line, 5, 1);
}

void RemoteExpression::echoResult(Command_Processor& processor) {
    if (returnCode != ExecRc_OK || monitorId_ == 0) return;
    const EncodedString id = EncodedString::number(monitorId_);
    CUL_Message message(kMonitorIdMessage);
    message.set_inserts(&id, static_cast<const EncodedString*>(nullptr));
    processor.addLogLine(message.text(), 1, 1);
}

RemoteExpressionState::RemoteExpressionState(int c, DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(c, s, kSynchronous) {
    request.skip_header();
    id_ = readMonitorId(request);
    manager_ = managerOf(session);
    monitor_ = manager_ != nullptr ? manager_->findExpression(id_) : nullptr;
    if (monitor_ == nullptr) {
        returnCode = ExecRc_BadExpr;
        return;
    }
    echo_ = monitor_->monitorType == DPLX_ExpressionBase::MonTypeProgram;
}

RemoteExpressionState::~RemoteExpressionState() = default;

void RemoteExpressionState::echoVerb(Command_Processor& processor, const char* verb) {
    if (!echo_) return;
    processor.addLogLine(utf8("monitor ") + utf8(verb) + utf8(" ") + EncodedString::number(id_), 5, 1);
}

RemoteExpressionDisable::RemoteExpressionDisable(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteExpressionState(kCode, request, s) {
    if (monitor_ == nullptr) return;
    monitor_->disable();
    manager_->reportChange(monitor_);
}

void RemoteExpressionDisable::echoRequest(Command_Processor& processor) { echoVerb(processor, "disable"); }

RemoteExpressionEnable::RemoteExpressionEnable(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteExpressionState(kCode, request, s) {
    if (monitor_ == nullptr) return;
    monitor_->enable();
    manager_->reportChange(monitor_);
}

void RemoteExpressionEnable::echoRequest(Command_Processor& processor) { echoVerb(processor, "enable"); }

RemoteExpressionFree::RemoteExpressionFree(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteExpressionState(kCode, request, s) {
    if (monitor_ == nullptr) return;
    // The packet destroys the monitor.
    monitor_ = nullptr;
    returnCode = manager_->freeExpression(id_);
}

void RemoteExpressionFree::echoRequest(Command_Processor& processor) { echoVerb(processor, "delete"); }

RemoteExpressionSubtreeRequest::RemoteExpressionSubtreeRequest(int c, DPLX_Command_String& request,
                                                               DPLX_Session& s)
    : DPLX_Command(c, s, kSynchronous) {
    request.skip_header();
    const unsigned id = readMonitorId(request);
    nodeId_ = static_cast<unsigned>(request.read_integer());
    first_ = request.read_integer();
    last_ = request.read_integer();
    manager_ = managerOf(session);
    monitor_ = manager_ != nullptr ? manager_->findExpression(id) : nullptr;
    if (monitor_ == nullptr) returnCode = ExecRc_BadExpr;
}

RemoteExpressionSubtreeRequest::~RemoteExpressionSubtreeRequest() = default;

RemoteExpressionSubtree::RemoteExpressionSubtree(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteExpressionSubtreeRequest(kCode, request, s) {
    if (monitor_ == nullptr) return;
    if (!monitor_->enabled()) {
        returnCode = ExecRc_OpNotSupported;
        return;
    }
    monitor_->buildSubtree(nodeId_, first_, last_);
    manager_->reportChange(monitor_);
}

RemoteExpressionSubtreeDelete::RemoteExpressionSubtreeDelete(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteExpressionSubtreeRequest(kCode, request, s) {
    if (monitor_ == nullptr) return;
    LCC_Expression_Node* node = monitor_->special() ? nullptr : monitor_->findNode(nodeId_);
    const LCC_Type* type = node != nullptr ? node->type() : nullptr;
    if (node != nullptr && node->representation() == kPointerAndTarget && type != nullptr &&
        type->representations().count() != 0) {
        // Back to a plain pointer rather than losing the target.
        int back = type->default_representation();
        if (back == kPointerAndTarget) {
            for (int rep : type->representations()) {
                if (rep == kPointerAndTarget) continue;
                back = rep;
                break;
            }
        }
        bool treeChanged = false;
        node->set_representation(back, treeChanged);
        monitor_->state |= DPLX_ExpressionBase::MonValuesChanged;
        if (treeChanged) monitor_->state |= DPLX_ExpressionBase::MonTreeStructChanged;
    } else {
        monitor_->deleteSubtree(nodeId_, first_, last_);
    }
    manager_->reportChange(monitor_);
}

RemoteExpressionRepTypeSet::RemoteExpressionRepTypeSet(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const unsigned id = readMonitorId(request);
    const unsigned nodeId = static_cast<unsigned>(request.read_integer());
    const unsigned index = static_cast<unsigned short>(request.read_short());
    DPLX_Expression_Manager* manager = managerOf(session);
    DPLX_ExpressionBase* monitor = manager != nullptr ? manager->findExpression(id) : nullptr;
    if (monitor == nullptr) {
        returnCode = ExecRc_BadExpr;
        return;
    }
    if (!monitor->enabled() || monitor->special()) {
        returnCode = ExecRc_OpNotSupported;
        return;
    }
    LCC_Expression_Node* node = monitor->findNode(nodeId);
    if (node == nullptr) {
        returnCode = ExecRc_BadExpr;
        return;
    }
    const LCC_Type* type = node->type();
    const unsigned count = type != nullptr ? type->representations().count() : 0;
    if (index == 0 || index > count) {
        returnCode = ExecRc_BadExpr;
        return;
    }
    const int rep = type->representations()[index - 1];
    bool treeChanged = false;
    const int rc = node->set_representation(rep, treeChanged);
    if (rc != 0) {
        returnCode = rc;
        return;
    }
    monitor->state |= DPLX_ExpressionBase::MonValuesChanged;
    if (treeChanged) monitor->state |= DPLX_ExpressionBase::MonTreeStructChanged;
    if (rep == kPointerAndTarget) monitor->buildSubtree(nodeId, 1, 2);
    manager->reportChange(monitor);
}

RemoteExpressionValueModify::RemoteExpressionValueModify(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const unsigned id = readMonitorId(request);
    const unsigned nodeId = static_cast<unsigned>(request.read_integer());
    const EncodedString value = request.read_deferred_std_string(kShort);
    if (value.length() == 0) {
        returnCode = ExecRc_BadValue;
        setMessage(kUpdateFailed);
        return;
    }
    DPLX_Expression_Manager* manager = managerOf(session);
    DPLX_ExpressionBase* monitor = manager != nullptr ? manager->findExpression(id) : nullptr;
    if (monitor == nullptr) {
        returnCode = ExecRc_BadExpr;
        setMessage(kUpdateFailed);
        return;
    }
    if (!monitor->enabled() || monitor->special()) {
        returnCode = ExecRc_OpNotSupported;
        setMessage(kUpdateFailed);
        return;
    }
    LCC_Expression_Node* node = monitor->findNode(nodeId);
    if (node == nullptr) {
        returnCode = ExecRc_BadMonId;
        setMessage(kNullNode);
        return;
    }
    DPLX_Thread_Manager& threads = session.process()->threadManager();
    threads.flags &= static_cast<unsigned short>(~DPLX_Thread_Manager::kReportStops);
    returnCode = manager->modifyValue(*node, value, replyMessage);
    threads.flags |= DPLX_Thread_Manager::kReportStops;
}

void RemoteExpressionValueModify::prepareReply() {
    if (!replyMessage.isBlank() || session.process() == nullptr) return;
    DPLX_DU* du = session.process()->threadManager().currentDU();
    if (du == nullptr) return;
    CUL_Message pending;
    du->stackManager().takeMessage(pending);
    if (pending.isBlank()) return;
    replyMessage = pending;
    returnCode = du->stackManager().clearReturnCode();
}

RemotePointerDeref::RemotePointerDeref(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const unsigned id = readMonitorId(request);
    const unsigned nodeId = static_cast<unsigned>(request.read_integer());
    DPLX_Expression_Manager* manager = managerOf(session);
    DPLX_ExpressionBase* monitor = manager != nullptr ? manager->findExpression(id) : nullptr;
    if (monitor == nullptr) {
        returnCode = ExecRc_BadExpr;
        return;
    }
    if (monitor->special()) {
        returnCode = ExecRc_OpNotSupported;
        setMessage(kUpdateFailed);
        return;
    }
    auto* parent = static_cast<DPLX_Expression*>(monitor);
    LCC_Expression_Node* node = parent->findNode(nodeId);
    if (node == nullptr || parent->lccExpression() == nullptr) {
        returnCode = ExecRc_BadExpr;
        return;
    }
    if (node->show_pointer_and_target()) {
        parent->buildSubtree(nodeId, 1, 2);
        LCC_Expression_Node* first = node->first_child();
        const unsigned kind = first != nullptr && first->classification() != nullptr
                                  ? first->classification()->kind()
                                  : LCC_Classification::kScalar;
        if (kind == LCC_Classification::kStructure || kind == LCC_Classification::kClass)
            parent->buildSubtree(first->node_number(), 1, static_cast<int>(first->child_count()));
        manager->reportChange(parent);
        return;
    }
    LCC_Expression& lcc = *parent->lccExpression();
    EncodedString target;
    node->dereference_name(target);
    LCC_Expression* made = nullptr;
    if (lcc.compiled_unit() != nullptr && lcc.source_location() != nullptr)
        made = LCC_Expression_Interface::instance()->create_expression_in_context(
            *lcc.source_location(), target, *lcc.compiled_unit(), lcc.context(), replyMessage);
    if (made == nullptr) {
        returnCode = ExecRc_BadExpr;
        return;
    }
    made->evaluate();
    const unsigned newId = manager->ids().allocate();
    if (parent->monitorType == DPLX_ExpressionBase::MonTypeLocal && parent->du != nullptr) {
        auto* local = new DPLX_Expression(made, parent->stackEntry(), parent->du, parent->duId, parent->module,
                                          parent->context, newId, parent->entryId);
        local->state = DPLX_ExpressionBase::kAdded;
        parent->du->addLocal(local);
        manager->reportChange(local);
        return;
    }
    manager->add(new DPLX_Expression(made, parent->du, parent->duId, parent->module, parent->context, newId,
                                     parent->monitorType, parent->entryId),
                 false);
}

RemoteExpressionNodeAction::RemoteExpressionNodeAction(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kAsynchronous) {
    session.setState(0);
    request.skip_header();
    const unsigned id = static_cast<unsigned>(request.read_integer());
    nodeId_ = static_cast<unsigned>(request.read_integer());
    action_ = static_cast<unsigned short>(request.read_short());
    manager_ = managerOf(session);
    monitor_ = manager_ != nullptr ? manager_->findExpression(id) : nullptr;
    if (monitor_ == nullptr) {
        returnCode = ExecRc_BadExpr;
    } else if (!monitor_->enabled() || monitor_->special()) {
        returnCode = ExecRc_OpNotSupported;
    } else if ((node_ = monitor_->findNode(nodeId_)) == nullptr) {
        returnCode = ExecRc_BadExpr;
    } else {
        LCC_Node_Action_Event::post(*node_, action_, *this);
    }
    if (returnCode != 0) session.setState(1);
}

RemoteExpressionNodeAction::~RemoteExpressionNodeAction() = default;

void RemoteExpressionNodeAction::failed(int) { actionFailed(CUL_Message()); }

void RemoteExpressionNodeAction::function_call_failed(const CUL_Message& message) { actionFailed(message); }

void RemoteExpressionNodeAction::done() { actionDone(); }

void RemoteExpressionNodeAction::actionFailed(const CUL_Message& message) {
    returnCode = ExecRc_Error;
    replyMessage = message;
    session.setState(1);
}

void RemoteExpressionNodeAction::actionDone() {
    if (node_ != nullptr && monitor_ != nullptr && (node_->action_done() || node_->value_changed()))
        manager_->reportChange(monitor_);
    // The reply goes now; the request is gone after it.
    DPLX_Session& kept = session;
    DPLX_ReplyEvent reply(kept, 0);
    reply.handle_it();
    kept.setState(1);
}
