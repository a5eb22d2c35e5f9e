// DPLX_Session: the debug session, as far as the protocol core uses it: its
// command processor and its state.
#ifndef ENGINE_SESSION_DPLX_SESSION_H
#define ENGINE_SESSION_DPLX_SESSION_H

class Command_Processor;

class DPLX_Session {
public:
    // The session's command processor.
    Command_Processor& commandProcessor();
    // 0 while an asynchronous command runs, 1 when ready; a change to 1
    // posts the reply event of the pending command.
    void setState(int state);
};

#endif
