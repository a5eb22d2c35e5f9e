/*
 * Builds, rereads, writes and discards the registers shown for one unit, and passes their changes
 * to the command processor. The list owns the register objects: build fills it with ids drawn from
 * a counter in the process's thread manager, and update reads each one again. free, release and
 * the destructor all delete registers, but only free reports them first, and the destructor leaves
 * the unit's monitor alone. Loops that remove entries run from last to first, so the indices still
 * to be visited stay valid.
 */
#include "engine/session/dplx_register_manager.h"

#include "engine/debuggee/dsl_process.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/request.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_register.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_thread_manager.h"
#include "foundation/cul_exception.h"
#include "foundation/trace.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "ppc/hsl_register_group.h"

namespace {
const char kSource[] = "DPLX_Register_Manager";
constexpr int kNotUpdatable = 189;
constexpr int kUpdateFailed = 53;
}  // namespace

DPLX_Register_Manager::DPLX_Register_Manager(DPLX_Process& process, DPLX_DU& unit)
    : commandProcessor_(&process.session().commandProcessor()), partManager_(&process.partManager()),
      process_(&process), unit_(&unit), registers_(16) {}

DPLX_Register_Manager::~DPLX_Register_Manager() {
    // The test comes before the decrement, so the unsigned index never wraps inside the body: a
    // count of 3 visits 2, 1, 0 and an empty list visits nothing.
    for (unsigned i = registers_.count(); i-- > 0;) delete registers_[i];
    registers_.removeAll();
}

void DPLX_Register_Manager::report(DPLX_Register& reg) { commandProcessor_->addRegisterChange(&reg); }

void DPLX_Register_Manager::build(int selector, int monitor) {
    DPLX_Thread_Manager& threads = process_->threadManager();
    int id = threads.nextRegisterId;
    const int first = id;
    const HSL_Processor& processor = HSL_Processor::instance(process_->dslProcess().addr_size());
    for (const HSL_Register_Group* g : processor.register_groups()) {
        // Selector 0 means every group, so group ids are shifted by one: selector 3 picks the
        // group with id 2, and its registers store group 3, which free compares with its selector
        // directly.
        if (selector != 0 && static_cast<unsigned>(selector - 1) != g->id()) continue;
        const int group = static_cast<int>(g->id()) + 1;
        for (const HSL_Register* r : g->common_registers()) {
            // Contained registers are passed over here; those of a kFixedPointOther register are
            // made below, as its parts.
            if (r->containing_register() != nullptr) continue;
            DPLX_Register* reg = nullptr;
            switch (r->type()) {
                case HSL_Register::kFixedPoint:
                case HSL_Register::kFixedPointOther:
                    reg = new DPLX_Integer_Register(*r, *unit_, id, *this, group);
                    break;
                case HSL_Register::kFloatingPoint:
                case HSL_Register::kFloatingPointOther:
                    reg = new DPLX_Float_Register(*r, *unit_, id, *this, group);
                    break;
                case HSL_Register::kNotPresent:
                    // Continues the register loop, not the switch, so no object is made and no id
                    // is used up.
                    continue;
                default:
                    traceError(kSource, __LINE__, "Invalid register flag 0x%x for HSL RegisterID + %d",
                               static_cast<unsigned>(r->type()), r->id());
                    throw CUL_Exception("Invalid register flag");
            }
            // Tests the whole word, not one bit: a register whose flags are exactly kDeleted after
            // construction is dropped before it enters the list, and its id goes to the next
            // register.
            if (reg->flags == DPLX_Register::kDeleted) {
                delete reg;
                continue;
            }
            registers_.append(reg);
            if ((reg->flags & DPLX_Register::kValueChanged) != 0) report(*reg);
            ++id;
            if (r->type() != HSL_Register::kFixedPointOther) continue;
            for (const HSL_Register* part : r->sub_registers()) {
                // Parts take the ids right after their container: a container with id 10 and two
                // parts uses 10, 11 and 12, and the next register gets 13. Unlike the container, a
                // part is reported whatever its flags say.
                DPLX_Register* sub = new DPLX_Sub_Register(*part, *unit_, id++, *this, group);
                registers_.append(sub);
                report(*sub);
            }
        }
    }
    // When nothing was made, neither the monitor count nor the shared id counter changes.
    if (id == first) return;
    if (monitor != 0) unit_->addRegisterMonitor();
    threads.nextRegisterId = id;
}

void DPLX_Register_Manager::free(int selector) {
    for (unsigned i = registers_.count(); i-- > 0;) {
        DPLX_Register* reg = registers_[i];
        if (selector != 0 && reg->group() != selector) continue;
        // Replaces the whole word, dropping the new and changed bits, before the report; the
        // report in turn needs the object still alive.
        reg->flags = DPLX_Register::kDeleted;
        report(*reg);
        registers_.remove(i);
        delete reg;
    }
    // Freeing one group keeps the monitor counted as long as registers of other groups remain.
    if (registers_.count() == 0) unit_->removeRegisterMonitor();
}

void DPLX_Register_Manager::release() {
    for (unsigned i = registers_.count(); i-- > 0;) delete registers_[i];
    registers_.removeAll();
    unit_->removeRegisterMonitor();
}

void DPLX_Register_Manager::update() {
    for (unsigned i = registers_.count(); i-- > 0;) {
        DPLX_Register* reg = registers_[i];
        const int result = reg->update();
        if (result == 1) {
            // The name is refreshed before the report; its result is not needed, since the
            // register is reported anyway.
            reg->refreshPhysicalName();
            report(*reg);
        } else if (result == 0) {
            // An unchanged value still needs a report when the virtual register now stands for
            // another physical one.
            if (reg->refreshPhysicalName() == 1) report(*reg);
        } else {
            // Reported once: the packet keeps what it needs of it.
            report(*reg);
            registers_.remove(i);
            delete reg;
        }
    }
}

DPLX_Register* DPLX_Register_Manager::registerById(int id) const {
    for (unsigned i = registers_.count(); i-- > 0;)
        if (registers_[i]->id() == id) return registers_[i];
    return nullptr;
}

DPLX_Register* DPLX_Register_Manager::registerByName(const EncodedString& text) const {
    // Compares the full shown name, so a virtual register is found only with its physical suffix;
    // among equal names the one latest in the list wins.
    for (unsigned i = registers_.count(); i-- > 0;)
        if (registers_[i]->name() == text) return registers_[i];
    return nullptr;
}

int DPLX_Register_Manager::setValue(DPLX_Register& reg, const EncodedString& text, CUL_Message& message) {
    switch (reg.setValue(text)) {
        case 0:
            // Expressions and the unit's other views may depend on the register, so both are
            // brought up to date after a successful write only.
            process_->expressionManager().updateAll();
            unit_->refresh();
            return 0;
        case 2:
            message = CUL_Message(kNotUpdatable);
            return ExecRc_BadData;
        default:
            message = CUL_Message(kUpdateFailed);
            return ExecRc_BadData;
    }
}
