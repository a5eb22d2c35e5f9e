// RemoteTypesNumGet: the data types of a language with their
// representations and defaults; RemoteRepForTypeSet: a type's default
// representation.
#ifndef ENGINE_REQUESTS_REMOTE_TYPES_NUM_GET_H
#define ENGINE_REQUESTS_REMOTE_TYPES_NUM_GET_H

#include "engine/protocol/request.h"
#include "foundation/list.h"

class LCC_Data_Type;

class RemoteTypesNumGet : public DPLX_Command {
public:
    static constexpr int kCode = 209;
    RemoteTypesNumGet(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteTypesNumGet() override;
    void writeReplyBody(DPLX_Command_String& reply) override;

private:
    List<LCC_Data_Type*> types_;
};

class RemoteRepForTypeSet : public DPLX_Command {
public:
    static constexpr int kCode = 210;
    RemoteRepForTypeSet(DPLX_Command_String& request, DPLX_Session& session);
    ~RemoteRepForTypeSet() override;
};

#endif
