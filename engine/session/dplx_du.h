// DPLX_DU: one thread of the debuggee on the protocol side, named by a small
// id; keeps the thread's position in the views and forwards the thread's
// stops, exceptions and removal to the thread manager; owns the thread's
// stack manager.
#ifndef ENGINE_SESSION_DPLX_DU_H
#define ENGINE_SESSION_DPLX_DU_H

#include "engine/language/usl_thread.h"
#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_register_manager.h"
#include "engine/session/dplx_stack_manager.h"

class DPLX_Expression;
class DPLX_Part;
class DPLX_Process;
class DPLX_Thread_Manager;
class LCC_Scope;

class DPLX_DU final : public USL_Thread_Listener {
public:
    // Registers with the thread.
    DPLX_DU(DPLX_Process& process, DPLX_Thread_Manager& manager, USL_Thread& thread, int id);
    DPLX_DU(const DPLX_DU&) = delete;
    DPLX_DU& operator=(const DPLX_DU&) = delete;
    ~DPLX_DU();

    int id() const { return id_; }
    USL_Thread& thread() const { return *thread_; }
    DPLX_Process& process() const { return *process_; }

    // A new stop: the views are computed again when asked.
    void newStop();
    // The unit's position (word 0 its id); with compute non-zero the views
    // are filled from the thread's location once per stop.
    const DPLX_LocationViews& currentContext(int compute);

    // The stack monitor of RemoteStack and RemoteStackFree: the frames are
    // walked, or released and reported deleted.
    void addStackMonitor();
    void removeStackMonitor();
    // The stack is monitored again and rebuilt.
    void updateStack();
    // The per-stop update of what is monitored.
    void refresh();

    // The local-variable monitors of a stack entry (0: the current
    // location; entry n is frame count - n): made, reported, kept up to
    // date at each stop; freed and reported deleted.
    void createLocals(int entry);
    void freeLocals();
    // The local with that id, taken out of the list; null for none.
    DPLX_Expression* takeLocal(unsigned id);
    DPLX_Expression* findLocal(unsigned id) const;
    // A monitor made for a local's target joins the locals.
    void addLocal(DPLX_Expression* local);
    const List<DPLX_Expression*>& locals() const { return locals_; }
    int localsLevel() const { return localsLevel_; }
    // The frame index of a stack entry (-1: the current location), with its
    // location and part.
    int frameAt(int entry, const DSL_Absolute_Location*& location, DPLX_Part*& part);
    // A monitor user of the unit's refresh (also the expression manager's
    // list of monitored units).
    void addMonitor();
    void removeMonitor();
    DPLX_Stack_Manager& stackManager() { return stackManager_; }
    // A register monitor counted and uncounted: the registers are read at
    // every stop while any monitor is counted.
    void addRegisterMonitor();
    void removeRegisterMonitor();
    DPLX_Register_Manager& registerManager() { return registerManager_; }
    int monitorCount() const { return monitorCount_; }

    // The thread's notices.
    void thread_removed(DSL_Thread_Event_Handler::Thread_Remove_Reason reason) override;
    void special_trap_hit(const Special_Trap& trap, int flag) override;
    void thread_stopped(DSL_Thread_Event_Handler::Thread_Stop_Reason kind) override;

    // Set by the program state packet once the unit went to the user
    // interface: a deleted item is then owed when the thread ends.
    unsigned char reported = 0;
    // The stack is rebuilt at every stop.
    unsigned char stackMonitored = 0;
    // Set while the unit's thread is being removed: the unit is then gone
    // for the program state packet, whatever state its thread reports.
    unsigned char removed = 0;

private:
    void createLocalsForScope(LCC_Scope& scope, DPLX_Part& part);
    void freeLocalsOfScope(LCC_Scope* scope);
    void updateLocals();
    // The scopes that give locals at a location, innermost first.
    void scopesAt(const DSL_Absolute_Location& location, DPLX_Part& part, List<LCC_Scope*>& out);
    // Evaluated at the frame; the changed ones (all when every) reported.
    void evaluateLocals(int frame, bool every);

    List<DPLX_Expression*> locals_;
    List<LCC_Scope*> localScopes_;
    // The scope of each local (null for a target's monitor), by position.
    List<LCC_Scope*> localScopeOf_;
    DPLX_Part* localsPart_ = nullptr;
    int localsLevel_ = -1;
    unsigned char destroying_ = 0;
    unsigned char localsActive_ = 0;
    DPLX_LocationViews views_;
    DPLX_Thread_Manager* threadManager_;
    USL_Thread* thread_;
    DPLX_Process* process_;
    DPLX_Stack_Manager stackManager_;
    DPLX_Register_Manager registerManager_;
    int monitorCount_ = 0;
    int id_;
    unsigned char viewsValid_ = 0;
};

#endif
