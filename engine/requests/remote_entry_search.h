// RemoteEntrySearch: the function entries of one part or of all parts, by
// id or by name, with each entry's place in its part's views.
#ifndef ENGINE_REQUESTS_REMOTE_ENTRY_SEARCH_H
#define ENGINE_REQUESTS_REMOTE_ENTRY_SEARCH_H

#include <vector>

#include "engine/protocol/request.h"
#include "engine/session/dplx_session.h"

class RemoteEntrySearch : public DPLX_Command {
public:
    static constexpr int kCode = 10;

    RemoteEntrySearch(DPLX_Command_String& request, DPLX_Session& session);
    void prepareReply() override;
    void writeReplyBody(DPLX_Command_String& reply) override;

private:
    std::vector<DPLX_Entry_Found> entries_;
    bool allEntries_;
};

#endif
