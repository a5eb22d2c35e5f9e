// RemoteRegistersRequest: base of the requests on one unit's registers
// (create, free, enablement); RemoteRegistersDetailsGet (the register
// groups) and RemoteRegistersValueSet (a typed value into one register).
#ifndef ENGINE_REQUESTS_REMOTE_REGISTERS_REQUEST_H
#define ENGINE_REQUESTS_REMOTE_REGISTERS_REQUEST_H

#include "engine/protocol/request.h"

class RemoteRegistersRequest : public DPLX_Command {
public:
    // Chooses the session call the base constructor makes and how many words it reads after the
    // unit id.
    enum Operation { kBuild, kFree, kEnablement };
    // Reads the unit id and the operation's words and runs it.
    RemoteRegistersRequest(int code, DPLX_Command_String& request, DPLX_Session& session, Operation operation);
    ~RemoteRegistersRequest() override;
};

class RemoteRegisters : public RemoteRegistersRequest {
public:
    static constexpr int kCode = 11;
    RemoteRegisters(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteRegisters() override;
};

// Runs the same build as RemoteRegisters under another command code, so a change to the kBuild
// branch affects both.
class RemoteRegisters2 : public RemoteRegistersRequest {
public:
    static constexpr int kCode = 54;
    RemoteRegisters2(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteRegisters2() override;
};

class RemoteRegistersFree : public RemoteRegistersRequest {
public:
    static constexpr int kCode = 12;
    RemoteRegistersFree(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteRegistersFree() override;
};

// The second code for the kFree branch; it reads the same two words as RemoteRegistersFree.
class RemoteRegistersFree2 : public RemoteRegistersRequest {
public:
    static constexpr int kCode = 56;
    RemoteRegistersFree2(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteRegistersFree2() override;
};

// Its word after the unit id is passed to the session whole, as unsigned; no bit is tested here.
class RemoteRegistersEnablementSet : public RemoteRegistersRequest {
public:
    static constexpr int kCode = 55;
    RemoteRegistersEnablementSet(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteRegistersEnablementSet() override;
};

class RemoteRegistersDetailsGet : public DPLX_Command {
public:
    static constexpr int kCode = 216;
    RemoteRegistersDetailsGet(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteRegistersDetailsGet() override;
    // Writes the group count, the table offset and the default ids, then one row of id and
    // deferred name per group.
    void writeReplyBody(DPLX_Command_String& reply) override;
};

// Derives from DPLX_Command directly because its request has a layout of its own: an unused word
// stands between the unit id and the register id, and a deferred text follows.
class RemoteRegistersValueSet : public DPLX_Command {
public:
    static constexpr int kCode = 57;
    RemoteRegistersValueSet(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteRegistersValueSet() override;
};

#endif
