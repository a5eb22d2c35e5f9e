// RemotePartGet: a range of lines of one view of a part (source,
// disassembly or mixed) with their attribute bytes.
#ifndef ENGINE_REQUESTS_REMOTE_PART_GET_H
#define ENGINE_REQUESTS_REMOTE_PART_GET_H

#include "engine/protocol/dplx_command_string.h"
#include "engine/protocol/request.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"

class RemotePartGet : public DPLX_Command {
public:
    static constexpr int kCode = 8;

    // One line record: its attribute byte, then its text (deferred) or a
    // zero word.
    class DeferredLine : public DPLX_Command_String::DeferredItem {
    public:
        DeferredLine(EncodedString* text, unsigned char attributes) : text_(text), attributes_(attributes) {}
        ~DeferredLine() override { delete text_; }
        void write(DPLX_Command_String& packet) override;

    private:
        EncodedString* text_;
        unsigned char attributes_;
    };

    RemotePartGet(DPLX_Command_String& request, DPLX_Session& session);
    ~RemotePartGet() override;
    void writeReplyBody(DPLX_Command_String& reply) override;
    void prepareReply() override;

private:
    List<DeferredLine*> lines_;
    EncodedString fileName_;
    bool hasFileName_ = false;
};

#endif
