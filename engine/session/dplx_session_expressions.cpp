// The session's side of the expression and local-variable requests: the
// monitors of the current process.
#include "engine/language/lcc_classification.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcc_type.h"
#include "engine/protocol/request.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_expression.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_reply_event.h"
#include "engine/session/dplx_session.h"

namespace {
constexpr int kInvalidExpression = 39;
constexpr int kUpdateFailed = 53;
constexpr int kNullNode = 47;
constexpr int kPointerAndTarget = 19;
constexpr char kSeparator = '\n';

// The downcast is valid only for a monitor that is not special, so special and null monitors both
// give null.
DPLX_Expression* ordinary(DPLX_ExpressionBase* monitor) {
    return monitor != nullptr && !monitor->special() ? static_cast<DPLX_Expression*>(monitor) : nullptr;
}

// The three names of a qualified text, then the expression.
bool splitQualified(const EncodedString& text, EncodedString& module, EncodedString& part,
                    EncodedString& expression) {
    // For example, "\nM\nP\nx+1" loses its leading separator, then gives module M, part P and
    // expression x+1. Separators after the second name stay in the expression.
    EncodedString rest = text.allAfter(kSeparator);
    module = rest.splitAt(kSeparator);
    part = rest.splitAt(kSeparator);
    expression = rest;
    // The names have already been written when this fails, so callers must go by the result.
    return expression.length() != 0;
}
}  // namespace

// Makes a monitor from plain or qualified text. An ordinary expression is tried first and a
// special one only if no monitor comes of it. The text, names and context are passed by reference,
// and qualified text overwrites them.
int DPLX_Session::createMonitor(unsigned char flags, unsigned short type, Std_Context& context, unsigned duId,
                                EncodedString& text, EncodedString& module, EncodedString& part,
                                const EncodedString& file, unsigned entryId, CUL_Message& message,
                                unsigned& monitorId) {
    // Cleared first, so an early refusal cannot leave the caller with a stale id.
    monitorId = 0;
    // A separator here marks text that carries its own module and part names, which then replace
    // the ones passed in.
    if (text.length() != 0 && text[1u] == static_cast<unsigned char>(kSeparator)) {
        EncodedString expression;
        const bool named = splitQualified(text, module, part, expression);
        DPLX_Module* found = nullptr;
        if (named && process_ != nullptr) {
            // The module's file name has priority; the name known to the debuggee is tried only
            // when that finds nothing. The part below is looked up in the same two steps.
            found = process_->partManager().moduleByFileName(FileName(module));
            if (found == nullptr) found = process_->partManager().moduleByDebuggeeName(FileName(module));
        }
        DPLX_Part* inModule = nullptr;
        if (found != nullptr) {
            inModule = found->findPartByFileName(FileName(part));
            if (inModule == nullptr) inModule = found->findPartBySourceName(FileName(part));
        }
        // This one test covers an empty expression, no process, an unknown module and an unknown
        // part, since each leaves inModule null.
        if (inModule == nullptr) {
            message = CUL_Message(kInvalidExpression);
            return ExecRc_BadExpr;
        }
        // The expression alone is the monitor's text.
        text = expression;
        context.partId = inModule->id();
        context.view = 1;
        context.fileNumber = 1;
        context.line = 1;
    }
    // Plain text skips the block above, so the process still has to be tested before it is used.
    if (process_ == nullptr) {
        message = CUL_Message(kInvalidExpression);
        return ExecRc_BadExpr;
    }
    DPLX_Expression_Manager& manager = process_->expressionManager();
    DPLX_ExpressionBase* monitor = nullptr;
    const int rc = manager.createExpression(flags, type, context, duId, text, module, part, file, entryId, message,
                                            monitor);
    if (monitor == nullptr) {
        DPLX_ExpressionSpecial* special = manager.addSpecialExpression(type, context, duId, text);
        // When the special route fails too, the caller gets the code and message of the first
        // attempt.
        if (special == nullptr) return rc;
        // Drops the message of the failed first attempt, since the request has now succeeded.
        message = CUL_Message();
        monitorId = special->id;
        return ExecRc_OK;
    }
    // Set before rc is tested, so a monitor that was made with an error code can still be named by
    // the caller.
    monitorId = monitor->id;
    if (rc != ExecRc_OK) return rc;
    if (DPLX_Expression* e = ordinary(monitor)) {
        LCC_Expression_Node* root = e->rootNode();
        // Only a root that does not already show pointer and target is expanded here.
        if (root != nullptr && root->representation() != kPointerAndTarget) {
            e->expandNode(root->node_number(), 1, 2);
            // The state is marked before reportChange, so the change is on the monitor when it is
            // reported.
            e->state |= DPLX_ExpressionBase::MonTreeStructChanged;
            manager.reportChange(e);
        }
    }
    return ExecRc_OK;
}

// Disables, enables or frees one monitor and tells the caller whether it is a program monitor. An
// unknown id gives ExecRc_BadExpr with programMonitor false.
int DPLX_Session::changeMonitor(unsigned monitorId, MonitorOperation operation, bool& programMonitor) {
    programMonitor = false;
    if (process_ == nullptr) return ExecRc_BadExpr;
    DPLX_Expression_Manager& manager = process_->expressionManager();
    DPLX_ExpressionBase* monitor = manager.findExpression(monitorId);
    if (monitor == nullptr) return ExecRc_BadExpr;
    // Read before the switch, because the monitor may not be used again after a free.
    programMonitor = monitor->monitorType == DPLX_ExpressionBase::MonTypeProgram;
    switch (operation) {
    case kMonitorDisable:
        monitor->disable();
        manager.reportChange(monitor);
        return ExecRc_OK;
    case kMonitorEnable:
        monitor->enable();
        manager.reportChange(monitor);
        return ExecRc_OK;
    case kMonitorFree:
        // Freeing goes through the manager by id, and its result is returned directly with no
        // reportChange on the monitor.
        return manager.freeExpression(monitorId);
    }
    // Reached only by an operation value outside the three cases.
    return ExecRc_BadExpr;
}

// Builds or removes the children first to last of a node. Removal has a special case: a node
// showing pointer and target changes its representation instead, and first and last are then
// ignored.
int DPLX_Session::monitorSubtree(unsigned monitorId, unsigned nodeId, int first, int last, bool build) {
    DPLX_Expression_Manager* manager = process_ != nullptr ? &process_->expressionManager() : nullptr;
    DPLX_ExpressionBase* monitor = manager != nullptr ? manager->findExpression(monitorId) : nullptr;
    if (monitor == nullptr) return ExecRc_BadExpr;
    if (build) {
        // Only building needs an enabled monitor; a disabled one can still be collapsed.
        if (!monitor->enabled()) return ExecRc_OpNotSupported;
        monitor->buildSubtree(nodeId, first, last);
        manager->reportChange(monitor);
        return ExecRc_OK;
    }
    // Nodes are not looked up on a special monitor, so it always takes the deleteSubtree branch.
    LCC_Expression_Node* node = monitor->special() ? nullptr : monitor->findNode(nodeId);
    const LCC_Type* type = node != nullptr ? node->type() : nullptr;
    if (node != nullptr && node->representation() == kPointerAndTarget && type != nullptr &&
        type->representations().count() != 0) {
        // Back to the pointer alone rather than losing the target.
        int back = type->default_representation();
        // If the default is the very representation being left, the first different one is taken.
        // With default 19 and the list 19, 5, 8 the node goes back to 5; if 19 is the only entry,
        // it stays at 19.
        if (back == kPointerAndTarget) {
            for (int rep : type->representations()) {
                if (rep == kPointerAndTarget) continue;
                back = rep;
                break;
            }
        }
        bool treeChanged = false;
        node->set_representation(back, treeChanged);
        // The values count as changed every time, but the tree structure only when
        // set_representation says so.
        monitor->state |= DPLX_ExpressionBase::MonValuesChanged;
        if (treeChanged) monitor->state |= DPLX_ExpressionBase::MonTreeStructChanged;
    } else {
        monitor->deleteSubtree(nodeId, first, last);
    }
    manager->reportChange(monitor);
    return ExecRc_OK;
}

// Sets a node's representation by its position in the type's list. The node must exist, and the
// monitor must be enabled and not special.
int DPLX_Session::setMonitorRepresentation(unsigned monitorId, unsigned nodeId, unsigned index) {
    DPLX_Expression_Manager* manager = process_ != nullptr ? &process_->expressionManager() : nullptr;
    DPLX_ExpressionBase* monitor = manager != nullptr ? manager->findExpression(monitorId) : nullptr;
    if (monitor == nullptr) return ExecRc_BadExpr;
    if (!monitor->enabled() || monitor->special()) return ExecRc_OpNotSupported;
    LCC_Expression_Node* node = monitor->findNode(nodeId);
    if (node == nullptr) return ExecRc_BadExpr;
    const LCC_Type* type = node->type();
    const unsigned count = type != nullptr ? type->representations().count() : 0;
    // The index counts from 1: with three representations 1 to 3 pass, and 1 reads element 0. A
    // missing type gives a count of 0, so every index is refused and type is not null below.
    if (index == 0 || index > count) return ExecRc_BadExpr;
    const int rep = type->representations()[index - 1];
    bool treeChanged = false;
    const int rc = node->set_representation(rep, treeChanged);
    // A failed change returns before any state is marked or reported.
    if (rc != 0) return rc;
    monitor->state |= DPLX_ExpressionBase::MonValuesChanged;
    if (treeChanged) monitor->state |= DPLX_ExpressionBase::MonTreeStructChanged;
    // This representation shows the target below the pointer, so the node's children are built
    // before the change is reported.
    if (rep == kPointerAndTarget) monitor->buildSubtree(nodeId, 1, 2);
    manager->reportChange(monitor);
    return ExecRc_OK;
}

// Gives a node a new value. Each refusal made here sets a message as well as a code; after that,
// modifyValue supplies both.
int DPLX_Session::modifyMonitorValue(unsigned monitorId, unsigned nodeId, const EncodedString& value,
                                     CUL_Message& message) {
    if (value.length() == 0) {
        message = CUL_Message(kUpdateFailed);
        return ExecRc_BadValue;
    }
    DPLX_Expression_Manager* manager = process_ != nullptr ? &process_->expressionManager() : nullptr;
    DPLX_ExpressionBase* monitor = manager != nullptr ? manager->findExpression(monitorId) : nullptr;
    if (monitor == nullptr) {
        message = CUL_Message(kUpdateFailed);
        return ExecRc_BadExpr;
    }
    if (!monitor->enabled() || monitor->special()) {
        message = CUL_Message(kUpdateFailed);
        return ExecRc_OpNotSupported;
    }
    LCC_Expression_Node* node = monitor->findNode(nodeId);
    if (node == nullptr) {
        message = CUL_Message(kNullNode);
        return ExecRc_BadMonId;
    }
    // The process cannot be null here, since the monitor was found through it.
    DPLX_Thread_Manager& threads = process_->threadManager();
    // Stops are not to be reported while the value is being changed. No return may be put between
    // this line and the one that sets the flag again, or reporting would stay off.
    threads.flags &= static_cast<unsigned short>(~DPLX_Thread_Manager::kReportStops);
    const int rc = manager->modifyValue(*node, value, message);
    threads.flags |= DPLX_Thread_Manager::kReportStops;
    return rc;
}

// Lets a message left by the current unit's stack manager override the result of a request. With
// no process, no current unit or a blank message, both arguments keep their values.
void DPLX_Session::takeStackMessage(CUL_Message& message, int& returnCode) {
    DPLX_DU* du = process_ != nullptr ? process_->threadManager().currentDU() : nullptr;
    if (du == nullptr) return;
    CUL_Message pending;
    du->stackManager().takeMessage(pending);
    if (pending.isBlank()) return;
    message = pending;
    // The code is fetched only along with a message, so a blank message leaves the stack manager's
    // code alone.
    returnCode = du->stackManager().clearReturnCode();
}

// Shows what a pointer node points to. If the node can show pointer and target together, its own
// tree grows; otherwise a new monitor is made for the dereferenced expression.
int DPLX_Session::dereferenceMonitorNode(unsigned monitorId, unsigned nodeId, CUL_Message& message) {
    DPLX_Expression_Manager* manager = process_ != nullptr ? &process_->expressionManager() : nullptr;
    DPLX_ExpressionBase* monitor = manager != nullptr ? manager->findExpression(monitorId) : nullptr;
    if (monitor == nullptr) return ExecRc_BadExpr;
    if (monitor->special()) {
        message = CUL_Message(kUpdateFailed);
        return ExecRc_OpNotSupported;
    }
    auto* parent = static_cast<DPLX_Expression*>(monitor);
    LCC_Expression_Node* node = parent->findNode(nodeId);
    if (node == nullptr || parent->lccExpression() == nullptr) return ExecRc_BadExpr;
    if (node->show_pointer_and_target()) {
        parent->buildSubtree(nodeId, 1, 2);
        LCC_Expression_Node* first = node->first_child();
        // A missing child or classification counts as scalar. Any other kind therefore proves that
        // first is not null, which the subtree call below relies on.
        const unsigned kind = first != nullptr && first->classification() != nullptr
                                  ? first->classification()->kind()
                                  : LCC_Classification::kScalar;
        if (kind == LCC_Classification::kStructure || kind == LCC_Classification::kClass)
            parent->buildSubtree(first->node_number(), 1, static_cast<int>(first->child_count()));
        manager->reportChange(parent);
        return ExecRc_OK;
    }
    LCC_Expression& lcc = *parent->lccExpression();
    EncodedString target;
    node->dereference_name(target);
    LCC_Expression* made = nullptr;
    // Both pointers are dereferenced in the call, so both must be present. The new expression is
    // created in the parent's location, unit and context, so its names mean the same there.
    if (lcc.compiled_unit() != nullptr && lcc.source_location() != nullptr)
        made = LCC_Expression_Interface::instance()->create_expression_in_context(
            *lcc.source_location(), target, *lcc.compiled_unit(), lcc.context(), message);
    if (made == nullptr) return ExecRc_BadExpr;
    made->evaluate();
    // Allocated only once the expression exists, so a failed dereference uses up no id.
    const unsigned newId = manager->ids().allocate();
    // A child of a local joins the locals of the same unit, not the manager's list. A local parent
    // without a unit falls through to the manager.
    if (parent->monitorType == DPLX_ExpressionBase::MonTypeLocal && parent->du != nullptr) {
        auto* local = new DPLX_Expression(made, parent->stackEntry(), parent->du, parent->duId, parent->module,
                                          parent->context, newId, parent->entryId);
        // Assigned rather than combined, so the new local starts with this state alone.
        local->state = DPLX_ExpressionBase::kAdded;
        parent->du->addLocal(local);
        manager->reportChange(local);
        return ExecRc_OK;
    }
    // The new monitor takes over the parent's type and place, so it is handled as the same kind of
    // monitor.
    manager->add(new DPLX_Expression(made, parent->du, parent->duId, parent->module, parent->context, newId,
                                     parent->monitorType, parent->entryId),
                 false);
    return ExecRc_OK;
}

// Posts an action on a node. ExecRc_OK says only that it was posted; the outcome belongs to the
// handler.
int DPLX_Session::startNodeAction(unsigned monitorId, unsigned nodeId, int action, LCC_Node_Action_Handler& handler) {
    DPLX_Expression_Manager* manager = process_ != nullptr ? &process_->expressionManager() : nullptr;
    DPLX_ExpressionBase* monitor = manager != nullptr ? manager->findExpression(monitorId) : nullptr;
    if (monitor == nullptr) return ExecRc_BadExpr;
    if (!monitor->enabled() || monitor->special()) return ExecRc_OpNotSupported;
    LCC_Expression_Node* node = monitor->findNode(nodeId);
    if (node == nullptr) return ExecRc_BadExpr;
    LCC_Node_Action_Event::post(*node, action, handler);
    return ExecRc_OK;
}

// Finishes a node action. The monitor is looked up again by id, since it may have been freed in
// the meantime. In that case nothing is reported, but the reply still goes out and the state is
// still set.
void DPLX_Session::nodeActionEnded(unsigned monitorId, unsigned nodeId) {
    DPLX_Expression_Manager* manager = process_ != nullptr ? &process_->expressionManager() : nullptr;
    DPLX_ExpressionBase* monitor = manager != nullptr ? manager->findExpression(monitorId) : nullptr;
    LCC_Expression_Node* node = monitor != nullptr ? monitor->findNode(nodeId) : nullptr;
    // A node is found only through a monitor, so monitor is not null when it is reported.
    if (node != nullptr && (node->action_done() || node->value_changed())) manager->reportChange(monitor);
    // The reply goes at once; then the session is ready again.
    DPLX_ReplyEvent reply(*this, 0);
    reply.handle_it();
    setState(1);
}

// Creates or frees the local-variable monitors of one unit. The entry matters only for creating;
// freeing takes no entry and covers the unit as a whole.
int DPLX_Session::setLocalVariables(int unitId, int entry, bool create) {
    DPLX_DU* du = process_ != nullptr ? process_->threadManager().duById(unitId) : nullptr;
    if (du == nullptr) return ExecRc_BadThdId;
    if (create)
        du->createLocals(entry);
    else
        du->freeLocals();
    return ExecRc_OK;
}
