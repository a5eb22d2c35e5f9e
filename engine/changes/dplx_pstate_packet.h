// DPLX_PState_Packet: the state of each debug unit's thread in one reply:
// running, blocked or suspended, frozen or thawed, its system thread id,
// priority and place in the three views; a thread that ended once more as
// deleted.
#ifndef ENGINE_CHANGES_DPLX_PSTATE_PACKET_H
#define ENGINE_CHANGES_DPLX_PSTATE_PACKET_H

#include "engine/protocol/change_packet.h"
#include "engine/protocol/dplx_command_string.h"
#include "foundation/list.h"

class DPLX_DU;

class DPLX_PState_Packet : public DPLX_Change_Packet {
public:
    static constexpr unsigned kTypeCode = 3;

    explicit DPLX_PState_Packet(DPLX_Session& session);
    ~DPLX_PState_Packet() override;

    void add_packet_item(DPLX_DU* du);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;

    // What the user interface is told of a thread that ended.
    struct Deleted {
        int systemThreadId;
        int unitId;
        int priority;
        DPLX_LocationViews views;
        unsigned short state;
        unsigned short enabled;
    };
    unsigned changedCount() const { return changed_.count(); }
    unsigned deletedCount() const { return deleted_.count(); }

private:
    // The values of one item, from a live unit or a record.
    void writeItem(DPLX_Command_String& buffer, const Deleted& item);
    static Deleted snapshot(DPLX_DU& unit);

    List<DPLX_DU*> changed_;
    List<Deleted*> deleted_;
};

#endif
