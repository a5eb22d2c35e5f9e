// DPLX_Expression_Manager: the monitored expressions of one debuggee
// process, deferred and activated with the modules they belong to.
#ifndef ENGINE_SESSION_DPLX_EXPRESSION_MANAGER_H
#define ENGINE_SESSION_DPLX_EXPRESSION_MANAGER_H

class DPLX_Module;

class DPLX_Expression_Manager {
public:
    // Activates the deferred expressions of a module loaded again.
    void moduleLoaded(DPLX_Module* module);
    // Drops what it holds on a module that is gone.
    void moduleRemoved(DPLX_Module* module);
};

#endif
