// DPLX_Module_Packet: the changed and deleted modules of one reply.
#ifndef ENGINE_CHANGES_DPLX_MODULE_PACKET_H
#define ENGINE_CHANGES_DPLX_MODULE_PACKET_H

#include "engine/protocol/change_packet.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

class DPLX_Module;

class DPLX_Module_Packet : public DPLX_Change_Packet {
public:
    explicit DPLX_Module_Packet(DPLX_Session& session);
    ~DPLX_Module_Packet() override;

    void add_packet_item(DPLX_Module* module);
    void append_reply(DPLX_Command_String& buffer, unsigned index) override;
    void clear() override;

private:
    // What the item of an unloaded module needs.
    struct Unloaded {
        FileName displayName;
        FileName name;
        unsigned id;
        unsigned flags;
    };
    static void writeItem(DPLX_Command_String& buffer, const Unloaded& item);

    List<DPLX_Module*> changed_{1};
    List<Unloaded*> deleted_;
};

#endif
