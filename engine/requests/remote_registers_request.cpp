/*
 * Carries out requests on a unit's registers by reading the words in request order and handing
 * them to the session, which supplies the return code and message. The build, free and enablement
 * classes differ only in command code and in the Operation they give the shared base constructor,
 * so the work is done once the object exists. The details request reads nothing and builds its
 * answer in writeReplyBody from the register groups of the processor and the engine.
 */
#include "engine/requests/remote_registers_request.h"

#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"
#include "foundation/message.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register_group.h"

// The operation alone picks the branch; the code c is just passed on to DPLX_Command. Each branch
// must read exactly its own words after the unit id: two for a build, one for the others.
RemoteRegistersRequest::RemoteRegistersRequest(int c, DPLX_Command_String& request, DPLX_Session& s,
                                               Operation operation)
    : DPLX_Command(c, s, kSynchronous) {
    request.skip_header();
    const int id = request.read_integer();
    switch (operation) {
        case kBuild: {
            // The two words are read in separate statements because C++ leaves the order of
            // evaluation of call arguments open; two reads inside one call could swap group and
            // attributes.
            const int group = request.read_integer();
            const int attributes = request.read_integer();
            returnCode = session.buildRegisters(id, group, attributes, replyMessage);
            break;
        }
        case kFree:
            returnCode = session.freeRegisters(id, request.read_integer(), replyMessage);
            break;
        case kEnablement:
            returnCode =
                session.setRegisterEnablement(id, static_cast<unsigned>(request.read_integer()), replyMessage);
            break;
    }
}

RemoteRegistersRequest::~RemoteRegistersRequest() = default;

RemoteRegisters::RemoteRegisters(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteRegistersRequest(kCode, request, s, kBuild) {}
RemoteRegisters::~RemoteRegisters() = default;

RemoteRegisters2::RemoteRegisters2(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteRegistersRequest(kCode, request, s, kBuild) {}
RemoteRegisters2::~RemoteRegisters2() = default;

RemoteRegistersFree::RemoteRegistersFree(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteRegistersRequest(kCode, request, s, kFree) {}
RemoteRegistersFree::~RemoteRegistersFree() = default;

RemoteRegistersFree2::RemoteRegistersFree2(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteRegistersRequest(kCode, request, s, kFree) {}
RemoteRegistersFree2::~RemoteRegistersFree2() = default;

RemoteRegistersEnablementSet::RemoteRegistersEnablementSet(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteRegistersRequest(kCode, request, s, kEnablement) {}
RemoteRegistersEnablementSet::~RemoteRegistersEnablementSet() = default;

RemoteRegistersDetailsGet::RemoteRegistersDetailsGet(DPLX_Command_String&, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {}
RemoteRegistersDetailsGet::~RemoteRegistersDetailsGet() = default;

void RemoteRegistersDetailsGet::writeReplyBody(DPLX_Command_String& reply) {
    const List<HSL_Register_Group*>& groups = HSL_Processor::instance(0).register_groups();
    const List<HSL_Register_Group*>& defaults = DPLX_Engine::instance()->registerGroups();
    reply.write_integer(groups.count());
    // Keeps the place of the table offset, which is not known until the default ids are written.
    // The zero put there stays when there are no groups.
    const unsigned tableWord = reply._buffer_index;
    reply.write_integer(0);
    reply.write_integer(defaults.count());
    // Ids go out one higher than g->id(), here and in the table rows, so that a default can be
    // matched to its row: id 0 is sent as 1 in both.
    for (const HSL_Register_Group* g : defaults) reply.write_integer(g->id() + 1);
    if (groups.count() == 0) return;
    reply.write_integer_at(tableWord, reply._buffer_index);
    for (const HSL_Register_Group* g : groups) {
        reply.write_integer(g->id() + 1);
        reply.write_deferred_string(g->name(), DPLX_Command_String::kLength16);
    }
}

RemoteRegistersValueSet::RemoteRegistersValueSet(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const int id = request.read_integer();
    // Skips a word that is not used; without this read the register id would be taken from the
    // wrong place.
    request.read_integer();
    const int registerId = request.read_integer();
    const EncodedString text = request.read_deferred_std_string(DPLX_Command_String::kLength16);
    returnCode = session.setRegisterValue(id, registerId, text, replyMessage);
}

RemoteRegistersValueSet::~RemoteRegistersValueSet() = default;
