// DPLX_Part_Packet: the changed and deleted parts of one reply, each with
// the files of its source, disassembly and mixed views.
#ifndef ENGINE_CHANGES_DPLX_PART_PACKET_H
#define ENGINE_CHANGES_DPLX_PART_PACKET_H

#include "engine/protocol/change_packet.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

class DPLX_Part;

class DPLX_Part_Packet : public DPLX_Change_Packet {
public:
    explicit DPLX_Part_Packet(DPLX_Session& session);
    ~DPLX_Part_Packet() override;

    void add_packet_item(DPLX_Part* part);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;
    void reserve(unsigned n);

private:
    // What the item of a deleted part needs.
    struct Deleted {
        FileName name;
        unsigned id;
        unsigned moduleId;
        unsigned flags;
    };
    void writeChanged(DPLX_Command_String& buffer, DPLX_Part& part);
    static void writeDeleted(DPLX_Command_String& buffer, const Deleted& item);

    List<DPLX_Part*> changed_{250};
    List<Deleted*> deleted_;
};

#endif
