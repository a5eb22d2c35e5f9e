// The attach requests: bring a running process under control, named by its
// id or by its place in the session's process list; answered when it has
// stopped or the attach failed.
#ifndef ENGINE_REQUESTS_REMOTE_PROCESS_ATTACH_H
#define ENGINE_REQUESTS_REMOTE_PROCESS_ATTACH_H

#include "engine/protocol/request.h"

class RemoteProcessAttachBase : public DPLX_Command {
public:
    void prepareReply() override;
    void writeReplyBody(DPLX_Command_String& reply) override;

protected:
    RemoteProcessAttachBase(int code, DPLX_Session& session);
    // Reads the path string at offset (none when 0) and the language; sets
    // the language, then asks the session to attach. A string that cannot
    // be read gives 128 and the reply at once.
    void attach(DPLX_Command_String& request, const EncodedString& processId, unsigned pathAt,
                const EncodedString& resume, int line);
    // 128 and the reply at once.
    void refuse();
};

class RemoteProcessAttach : public RemoteProcessAttachBase {
public:
    static constexpr int kCode = 46;
    RemoteProcessAttach(DPLX_Command_String& request, DPLX_Session& session);
};

class RemoteProcessAttach2 : public RemoteProcessAttachBase {
public:
    static constexpr int kCode = 49;
    RemoteProcessAttach2(DPLX_Command_String& request, DPLX_Session& session);
};

#endif
