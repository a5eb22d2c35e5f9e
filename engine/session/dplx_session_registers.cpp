// The session's part of the register requests.
#include "engine/language/lcc_expression.h"
#include "engine/protocol/dplx_command_string_ro.h"
#include "engine/protocol/request.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_register.h"
#include "engine/session/dplx_register_manager.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_stack_manager.h"
#include "engine/session/dplx_thread_manager.h"
#include "ppc/hsl_register.h"

namespace {
// Passes register requests to the register manager of one unit, found by its id in the current
// process; with no process or unit they answer ExecRc_BadThdId. Setting a value has two routes: a
// floating-point register takes the text as given, while for other types the text is first
// evaluated as an expression. If no message results, the stack manager is asked for a pending one,
// and its code then becomes the result.
constexpr int kInvalidThreadMessage = 143;
constexpr int kInvalidValueMessage = 177;
// Cleared while a register text is evaluated.
constexpr unsigned short kEvaluatingFlag = 0x400;

// Sets the message only when the lookup fails, so callers need to add just the return code.
DPLX_DU* registerUnit(DPLX_Process* process, int id, CUL_Message& message) {
    DPLX_DU* du = process != nullptr ? process->threadManager().duById(id) : nullptr;
    if (du == nullptr) message = CUL_Message(kInvalidThreadMessage);
    return du;
}
}  // namespace

int DPLX_Session::buildRegisters(int unitId, int group, int attributes, CUL_Message& message) {
    DPLX_DU* du = registerUnit(process_, unitId, message);
    if (du == nullptr) return ExecRc_BadThdId;
    du->registerManager().build(group, attributes);
    return 0;
}

int DPLX_Session::freeRegisters(int unitId, int group, CUL_Message& message) {
    DPLX_DU* du = registerUnit(process_, unitId, message);
    if (du == nullptr) return ExecRc_BadThdId;
    du->registerManager().free(group);
    return 0;
}

int DPLX_Session::setRegisterEnablement(int unitId, unsigned attributes, CUL_Message& message) {
    DPLX_DU* du = registerUnit(process_, unitId, message);
    if (du == nullptr) return ExecRc_BadThdId;
    // Only the top bit decides: 0x80000001 adds the monitor and 0x7fffffff removes it.
    if ((attributes & 0x80000000u) != 0)
        du->addRegisterMonitor();
    else
        du->removeRegisterMonitor();
    return 0;
}

int DPLX_Session::setRegisterValue(int unitId, int registerId, const EncodedString& text, CUL_Message& message) {
    // Does not go through registerUnit, so an unknown unit leaves the message as it was.
    DPLX_DU* du = process_ != nullptr ? process_->threadManager().duById(unitId) : nullptr;
    if (du == nullptr) return ExecRc_BadThdId;
    // Remains the result when the register id is unknown, unless the stack manager replaces it
    // below.
    int rc = ExecRc_BadExpr;
    DPLX_Register* reg = du->registerManager().registerById(registerId);
    if (reg != nullptr) {
        DPLX_Thread_Manager& threads = process_->threadManager();
        // The flag must stay cleared for the whole evaluation and is set again below. A return
        // added in between would leave it cleared for later work.
        threads.flags &= static_cast<unsigned short>(~kEvaluatingFlag);
        if (reg->hslRegister().type() == HSL_Register::kFloatingPoint) {
            rc = du->registerManager().setValue(*reg, text, message);
        } else {
            EncodedString value;
            Std_Context context{};
            LCC_Expression* lcc = nullptr;
            if (process_->expressionManager().evaluateAddress(value, text, context, lcc, du, message, 2) != 0) {
                rc = ExecRc_Error;
                message = CUL_Message(kInvalidValueMessage);
            } else {
                // Drops whatever text a successful evaluation left, so that only setValue can fill
                // the message tested below.
                message = CUL_Message();
                rc = du->registerManager().setValue(*reg, value, message);
            }
            // Runs after success and failure alike; lcc starts as null, so deleting it is harmless
            // if no expression was created.
            delete lcc;
        }
        threads.flags |= kEvaluatingFlag;
    }
    // A message from the steps above has priority. Only when there is none is the stack manager's
    // message taken, and rc is replaced only if that one has text.
    if (message.isBlank()) {
        DPLX_Stack_Manager& stack = du->stackManager();
        stack.takeMessage(message);
        if (!message.isBlank()) rc = stack.clearReturnCode();
    }
    return rc;
}
