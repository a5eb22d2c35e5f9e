// DPLX_Register_Manager: the registers one unit shows, made from the
// processor plug-in's groups, read again at every stop and reported to the
// register change packet.
#ifndef ENGINE_SESSION_DPLX_REGISTER_MANAGER_H
#define ENGINE_SESSION_DPLX_REGISTER_MANAGER_H

#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/message.h"

class Command_Processor;
class DPLX_DU;
class DPLX_Part_Manager;
class DPLX_Process;
class DPLX_Register;

class DPLX_Register_Manager {
public:
    DPLX_Register_Manager(DPLX_Process& process, DPLX_DU& unit);
    DPLX_Register_Manager(const DPLX_Register_Manager&) = delete;
    DPLX_Register_Manager& operator=(const DPLX_Register_Manager&) = delete;
    // Deletes the registers without reporting them.
    ~DPLX_Register_Manager();

    // The registers of one group (selector id + 1) or of all (0); a
    // non-zero monitor flag counts a register monitor when any was made.
    // Throws CUL_Exception for a register type it does not know.
    void build(int selector, int monitor);
    // Reports the registers of a group (or all) deleted and deletes them.
    void free(int selector);
    // Deletes every register unreported and uncounts the monitor.
    void release();
    // The per-stop reading.
    void update();
    DPLX_Register* registerById(int id) const;
    DPLX_Register* registerByName(const EncodedString& text) const;
    // Writes a typed value: 0, or 305 with message 189 or 53.
    int setValue(DPLX_Register& reg, const EncodedString& text, CUL_Message& message);

    unsigned count() const { return registers_.count(); }
    DPLX_Register* at(unsigned i) const { return registers_[i]; }

private:
    void report(DPLX_Register& reg);

    Command_Processor* commandProcessor_;
    DPLX_Part_Manager* partManager_;
    DPLX_Process* process_;
    DPLX_DU* unit_;
    List<DPLX_Register*> registers_;
};

#endif
