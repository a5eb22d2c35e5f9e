// DPLX_Stack_Manager: the frames of one debug unit's stack as the stack
// view shows them.
#ifndef ENGINE_SESSION_DPLX_STACK_MANAGER_H
#define ENGINE_SESSION_DPLX_STACK_MANAGER_H

class DPLX_Process;

class DPLX_Stack_Manager {
public:
    // The process whose thread the stack belongs to.
    DPLX_Process& process() const;
};

#endif
