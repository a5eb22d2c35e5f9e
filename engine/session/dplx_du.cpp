/*
 * Follows one debuggee thread from stop to stop and keeps its local-variable, stack and register
 * monitors up to date. The thread's notices go on to the thread manager; a later refresh()
 * rebuilds the stack, matches the locals to the scopes at the present location and updates the
 * registers. Locals live in two parallel lists, the expressions and their scopes, so an entry must
 * join or leave both together. The monitor count decides whether the registers are read, and
 * through addMonitor() and removeMonitor() it also puts the unit on the expression manager's list
 * and takes it off.
 */
#include "engine/session/dplx_du.h"

#include <memory>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_module.h"
#include "engine/session/dplx_expression.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_thread_manager.h"
#include "engine/protocol/command_processor.h"
#include "foundation/relocatable_location.h"
#include "symbols/rdr_symbol.h"

namespace {
constexpr unsigned kFortran = 11;

// The symbol kinds that are shown as local variables.
bool isLocalKind(unsigned kind) {
    switch (kind) {
    case 2: case 3: case 4: case 6: case 7: case 11: case 13: case 18: case 19: case 22: case 23: case 24:
        return true;
    default:
        return false;
    }
}
}  // namespace

// Both managers receive this unit while it is still being built: id_ and monitorCount_ are
// declared after them and so are not yet set. A manager's constructor may keep the reference but
// must not read those two.
DPLX_DU::DPLX_DU(DPLX_Process& process, DPLX_Thread_Manager& manager, USL_Thread& thread, int id)
    : threadManager_(&manager), thread_(&thread), process_(&process), stackManager_(process, *this),
      registerManager_(process, *this), id_(id) {
    views_.zero = static_cast<unsigned>(id);
    thread.add_listener(*this);
}

DPLX_DU::~DPLX_DU() {
    // The unit leaves the thread's listeners first, so no notice arrives during the teardown.
    // destroying_ must be set before freeLocals(), which then deletes the locals instead of
    // reporting them.
    thread_->remove_listener(*this);
    destroying_ = 1;
    removeStackMonitor();
    freeLocals();
    process_->expressionManager().removeMonitoredDU(this);
    registerManager_.release();
}

void DPLX_DU::addRegisterMonitor() { addMonitor(); }

void DPLX_DU::removeRegisterMonitor() { removeMonitor(); }

void DPLX_DU::addMonitor() {
    // Only the step from 0 to 1 enters the unit in the manager's list. With locals and one
    // register monitor the count is 2, and the unit stays listed until both are given back.
    if (monitorCount_ == 0) process_->expressionManager().addMonitoredDU(this);
    ++monitorCount_;
}

void DPLX_DU::removeMonitor() {
    if (monitorCount_ > 0) --monitorCount_;
    if (monitorCount_ == 0) process_->expressionManager().removeMonitoredDU(this);
}

int DPLX_DU::frameAt(int entry, const DSL_Absolute_Location*& location, DPLX_Part*& part) {
    const int count = static_cast<int>(stackManager_.frameCount());
    // Entries count from the bottom of the stack, frames from the top: with 5 frames, entry 5 is
    // frame 0 and entry 1 is frame 4. Entry 0, or an entry above the frame count such as 6, falls
    // through to the thread's current location and gives -1.
    if (entry != 0 && count - entry >= 0) {
        const unsigned index = static_cast<unsigned>(count - entry);
        part = stackManager_.framePart(index);
        location = stackManager_.frameLocation(index);
        return static_cast<int>(index);
    }
    location = &thread_->dsl_thread().location();
    part = process_->partManager().partAt(*location, 0);
    return -1;
}

void DPLX_DU::scopesAt(const DSL_Absolute_Location& location, DPLX_Part& part, List<LCC_Scope*>& out) {
    std::unique_ptr<CUL_Relocatable_Location> relocatable(location.relocatable_location());
    USL_Compiled_Unit* unit = part.unit();
    if (relocatable == nullptr || unit == nullptr || part.module() == nullptr || part.module()->uslModule() == nullptr)
        return;
    LCC_Scope* scope = LCC_Scope::find_innermost(*part.module()->uslModule(), *unit, *relocatable);
    if (scope == nullptr) return;
    // Fortran gives just the innermost scope, even when nothing encloses it; updateLocals() relies
    // on this and compares only the first scope.
    if (part.language() == kFortran) {
        out.append(scope);
        return;
    }
    // The outermost, file-level scope gives no locals.
    for (; scope != nullptr && scope->enclosing_scope() != nullptr; scope = scope->enclosing_scope()) out.append(scope);
}

void DPLX_DU::createLocals(int entry) {
    // Locals of one entry are held at a time, so a different entry replaces the old set before the
    // new one is looked up.
    if (localsActive_ != 0 && entry != localsLevel_) freeLocals();
    const DSL_Absolute_Location* location = nullptr;
    DPLX_Part* part = nullptr;
    const int frame = frameAt(entry, location, part);
    localsPart_ = part;
    if (location == nullptr || part == nullptr) {
        if (localsActive_ != 0) freeLocals();
        localsLevel_ = 0;
        return;
    }
    if (localsActive_ != 0) {
        // The same entry again: the monitors are kept.
        evaluateLocals(frame < 0 ? 0 : frame, false);
        return;
    }
    // Set before the locals are made, as createLocalsForScope() stores the level in each
    // expression.
    localsLevel_ = entry;
    List<LCC_Scope*> scopes;
    scopesAt(*location, *part, scopes);
    for (LCC_Scope* scope : scopes) {
        localScopes_.append(scope);
        createLocalsForScope(*scope, *part);
    }
    // One count is taken for the whole set, not one per local, and also when the frame has no
    // locals. freeLocals() gives it back.
    addMonitor();
    evaluateLocals(frame < 0 ? 0 : frame, true);
    localsActive_ = 1;
}

void DPLX_DU::createLocalsForScope(LCC_Scope& scope, DPLX_Part& part) {
    List<LCCI_Symbol*> symbols;
    scope.collect_symbols(symbols);
    USL_Compiled_Unit* unit = part.unit();
    if (unit == nullptr) return;
    DPLX_Expression_Manager& manager = process_->expressionManager();
    // Symbols are appended backwards and the reporting loops also run backwards, so the two cancel
    // out: symbols a, b, c are stored as c, b, a and reported as a, b, c.
    for (unsigned i = symbols.count(); i-- > 0;) {
        LCCI_Symbol* symbol = symbols[i];
        if (symbol == nullptr || symbol->record() == nullptr || !isLocalKind(symbol->record()->kind)) continue;
        CUL_Message message;
        LCC_Expression* lcc =
            LCC_Expression_Interface::instance()->create_expression_for_symbol(*symbol, *unit, *thread_, message);
        if (lcc == nullptr) continue;
        // The symbol record has no declaration position: file 1, line 0.
        Std_Context context;
        context.view = 1;
        context.partId = part.id();
        context.fileNumber = 1;
        auto* local = new DPLX_Expression(lcc, static_cast<unsigned>(localsLevel_ < 0 ? 0 : localsLevel_), this,
                                          static_cast<unsigned>(id_), part.module(), context, manager.ids().allocate(),
                                          0);
        local->state = DPLX_ExpressionBase::MonNew | DPLX_ExpressionBase::MonEnabled;
        localScopeOf_.append(&scope);
        locals_.append(local);
    }
}

void DPLX_DU::evaluateLocals(int frame, bool every) {
    DPLX_Expression_Manager& manager = process_->expressionManager();
    for (unsigned i = locals_.count(); i-- > 0;) {
        DPLX_Expression* local = locals_[i];
        if (local->lccExpression() == nullptr) continue;
        local->lccExpression()->evaluate_in(*thread_, frame);
        const bool changed = local->lccExpression()->values_changed() || local->lccExpression()->tree_changed();
        // The bit is added, not assigned, so a local that is still marked new stays so.
        if (changed) local->state |= DPLX_ExpressionBase::MonValuesChanged;
        if (every || changed) manager.reportChange(local);
    }
}

void DPLX_DU::freeLocals() {
    if (locals_.count() != 0) {
        DPLX_Expression_Manager& manager = process_->expressionManager();
        for (unsigned i = locals_.count(); i-- > 0;) {
            DPLX_Expression* local = locals_[i];
            locals_.remove(i);
            localScopeOf_.remove(i);
            manager.ids().release(local->id);
            // In the destructor a pending change is dropped before the local is deleted, since the
            // command processor would otherwise keep a pointer to freed memory.
            if (destroying_ != 0) {
                process_->session().commandProcessor().dropExpressionChange(local);
                delete local;
            } else {
                // The assignment wipes the new and changed bits, leaving a plain deletion. The
                // local is not deleted here because the reported change still refers to it.
                local->state = DPLX_ExpressionBase::MonDeleted;
                manager.reportChange(local);
            }
        }
        removeMonitor();
    } else if (localsActive_ != 0) {
        // The count taken for a frame without locals is given back too.
        removeMonitor();
    }
    localsActive_ = 0;
    localScopes_.removeAll();
}

// Leaves the monitor count alone, as that belongs to the whole set. Locals with a null scope never
// match and stay until freeLocals().
void DPLX_DU::freeLocalsOfScope(LCC_Scope* scope) {
    DPLX_Expression_Manager& manager = process_->expressionManager();
    for (unsigned i = locals_.count(); i-- > 0;) {
        if (localScopeOf_[i] != scope) continue;
        DPLX_Expression* local = locals_[i];
        locals_.remove(i);
        localScopeOf_.remove(i);
        manager.ids().release(local->id);
        local->state = DPLX_ExpressionBase::MonDeleted;
        manager.reportChange(local);
    }
}

void DPLX_DU::updateLocals() {
    const DSL_Absolute_Location* location = nullptr;
    DPLX_Part* part = nullptr;
    const int frame = frameAt(localsLevel_, location, part);
    if (location == nullptr || part == nullptr) return;
    // Another part means none of the old scopes can apply, so the set is rebuilt for the current
    // location. thread_stopped() forces this path by clearing localsPart_.
    if (part != localsPart_) {
        freeLocals();
        createLocals(0);
        return;
    }
    List<LCC_Scope*> chain;
    scopesAt(*location, *part, chain);
    if (part->language() == kFortran) {
        if (chain.count() != 0 && localScopes_.count() != 0 && chain[0] != localScopes_[0]) {
            freeLocalsOfScope(localScopes_[0]);
            localScopes_.remove(0);
            createLocalsForScope(*chain[0], *part);
            localScopes_.append(chain[0]);
        }
    } else {
        // Scopes found in both lists keep their locals and ids. Going from scopes B, A to C, A
        // creates the locals of C, frees those of B and leaves those of A untouched.
        for (LCC_Scope* scope : chain) {
            if (localScopes_.findItem(scope) != 0) continue;
            localScopes_.append(scope);
            createLocalsForScope(*scope, *part);
        }
        for (unsigned i = localScopes_.count(); i-- > 0;) {
            if (chain.findItem(localScopes_[i]) != 0) continue;
            freeLocalsOfScope(localScopes_[i]);
            localScopes_.remove(i);
        }
    }
    // New locals are reported as new; the others when they changed.
    DPLX_Expression_Manager& manager = process_->expressionManager();
    for (unsigned i = locals_.count(); i-- > 0;) {
        DPLX_Expression* local = locals_[i];
        if (local->lccExpression() == nullptr) continue;
        local->lccExpression()->evaluate_in(*thread_, frame < 0 ? 0 : frame);
        const bool changed = local->lccExpression()->values_changed() || local->lccExpression()->tree_changed();
        if (changed) local->state |= DPLX_ExpressionBase::MonValuesChanged;
        if (changed || (local->state & DPLX_ExpressionBase::MonNew) != 0) manager.reportChange(local);
    }
}

// The caller takes over the expression: it is neither deleted nor reported here, but its id is
// already released for reuse.
DPLX_Expression* DPLX_DU::takeLocal(unsigned id) {
    for (unsigned i = locals_.count(); i-- > 0;) {
        if (locals_[i]->id != id) continue;
        DPLX_Expression* local = locals_[i];
        locals_.remove(i);
        localScopeOf_.remove(i);
        process_->expressionManager().ids().release(id);
        return local;
    }
    return nullptr;
}

DPLX_Expression* DPLX_DU::findLocal(unsigned id) const {
    for (unsigned i = locals_.count(); i-- > 0;)
        if (locals_[i]->id == id) return locals_[i];
    return nullptr;
}

void DPLX_DU::addLocal(DPLX_Expression* local) {
    locals_.append(local);
    // The null entry keeps the two lists the same length.
    localScopeOf_.append(nullptr);
}

void DPLX_DU::addStackMonitor() {
    stackMonitored = 1;
    stackManager_.build();
    ++monitorCount_;
}

void DPLX_DU::removeStackMonitor() {
    stackMonitored = 0;
    // Read before release(), so that the count is given back only if the stack manager was
    // monitoring up to now.
    const int wasMonitored = stackManager_.monitored();
    stackManager_.release();
    if (wasMonitored != 0 && monitorCount_ > 0) --monitorCount_;
}

void DPLX_DU::updateStack() {
    stackMonitored = 1;
    stackManager_.rebuild();
}

void DPLX_DU::refresh() {
    // The stack comes first because frameAt() finds the locals' frame through the rebuilt frames.
    // The count is tested last, since updateLocals() may change it.
    if (stackMonitored != 0) stackManager_.rebuild();
    if (localsActive_ != 0) updateLocals();
    if (monitorCount_ != 0) registerManager_.update();
}

void DPLX_DU::newStop() {
    viewsValid_ = 0;
    views_ = DPLX_LocationViews();
    views_.zero = static_cast<unsigned>(id_);
}

const DPLX_LocationViews& DPLX_DU::currentContext(int compute) {
    // Without compute the caller gets what is there, which after newStop() is just the unit's id
    // until somebody asks with compute set. Later calls at the same stop reuse the first result.
    if (compute != 0 && viewsValid_ == 0) {
        viewsValid_ = 1;
        views_ = threadManager_->locationViews(thread_->dsl_thread().location(), *this);
    }
    return views_;
}

void DPLX_DU::thread_removed(DSL_Thread_Event_Handler::Thread_Remove_Reason) {
    removed = 1;
    // Neither reason ends the process: a thread that ends leaves a deleted
    // unit for the next stop, and the program's end comes from the process.
    threadManager_->remove_thread(*this, 0);
    // Must stay last: the manager still needs the unit in remove_thread(), and no member may be
    // touched after this.
    delete this;
}

void DPLX_DU::special_trap_hit(const Special_Trap& trap, int flag) { threadManager_->threadException(*this, trap, flag); }

void DPLX_DU::thread_stopped(DSL_Thread_Event_Handler::Thread_Stop_Reason kind) {
    // Other stop kinds have no handler of their own, but they too reset the locals to entry 0 and
    // make this the current unit.
    if (kind == DSL_Thread_Event_Handler::kExec) threadManager_->threadExeced(*this);
    if (kind == DSL_Thread_Event_Handler::kFork) threadManager_->threadForked(*this);
    if (kind == DSL_Thread_Event_Handler::kCountedHit) threadManager_->threadStoppedAtBreakpoint(*this);
    if (localsLevel_ > 0 && localsActive_ != 0) {
        // Locals of a caller's entry come back for entry 0 at the refresh.
        freeLocals();
        // freeLocals() cleared the flag and gave the count back; both are restored so that
        // refresh() still calls updateLocals(). There the null part differs from the current one,
        // and createLocals(0) makes the new set.
        localsActive_ = 1;
        addMonitor();
        localsPart_ = nullptr;
    }
    localsLevel_ = 0;
    threadManager_->setCurrentDU(this);
}
