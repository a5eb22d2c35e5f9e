/*
 * Reports module changes, sorting them on entry by the module's state. Removed modules are copied
 * into records the packet owns, while others stay as pointers and are read only when their item is
 * written. Both kinds go through writeItem, so they share one layout.
 */
#include "engine/changes/dplx_module_packet.h"

#include "engine/language/usl_module.h"
#include "engine/session/dplx_module.h"
#include "foundation/trace.h"
#include "symbols/rdr_module.h"

namespace {
const char kSource[] = "DPLX_Module_Packet";
constexpr unsigned kTypeCode = 12;

// The reader module's base name with the display name's archive member.
FileName itemName(const DPLX_Module& module) {
    FileName name = module.uslModule()->reader_module().base_name();
    name.change_member(module.displayName().member());
    return name;
}
}  // namespace

DPLX_Module_Packet::DPLX_Module_Packet(DPLX_Session& session) : DPLX_Change_Packet(kTypeCode, session) {}

DPLX_Module_Packet::~DPLX_Module_Packet() { clear(); }

void DPLX_Module_Packet::clear() {
    changed_.removeAll();
    // Only the records are owned; the modules in the changed list are not deleted.
    for (Unloaded* record : deleted_) delete record;
    deleted_.removeAll();
}

void DPLX_Module_Packet::add_packet_item(DPLX_Module* module) {
    if (module == nullptr) return;
    if (module->state() == DPLX_Module::kRemoved) {
        traceDPLX(kSource, __LINE__, "Add item - unloaded module");
        // Copies all the item needs, so writing it later does not touch the module. The new flag
        // is dropped and the deleted flag set, so a module removed before it was ever reported
        // does not go out as new.
        deleted_.append(new Unloaded{module->displayName(), itemName(*module), module->id(),
                                     (module->flags() & ~DPLX_Module::kEntryNew) | DPLX_Module::kEntryDeleted});
    } else {
        traceDPLX(kSource, __LINE__, "Add item - new/changed module");
        changed_.append(module);
    }
    ++pendingCount_;
}

void DPLX_Module_Packet::writeItem(DPLX_Command_String& buffer, const Unloaded& item) {
    buffer.write_char(static_cast<int>(item.flags));
    buffer.write_integer(item.id);
    buffer.write_deferred_string(item.name, DPLX_Command_String::kLength16);
    buffer.write_deferred_string(item.displayName, DPLX_Command_String::kLength16);
    // The part count: a 32-bit 0 at every level, as the packet-log reader reads it.
    buffer.write_integer(0);
}

// Indexes run through the changed modules, then the deleted ones: with 2 changed and 1 deleted,
// index 2 is deleted_[0]. The subtraction cannot wrap, as the first test has failed by then.
void DPLX_Module_Packet::append_reply(DPLX_Command_String& buffer, unsigned index) {
    if (index < changed_.count()) {
        traceDPLX(kSource, __LINE__, "Append reply index %d", index);
        DPLX_Module* module = changed_[index];
        writeItem(buffer, Unloaded{module->displayName(), itemName(*module), module->id(), module->flags()});
        // Must follow writeItem, which needs the flag still set; later items for this module then
        // go out without it.
        module->clearNew();
    } else if (index - changed_.count() < deleted_.count()) {
        traceDPLX(kSource, __LINE__, "Append reply deleted module index %d", index);
        writeItem(buffer, *deleted_[index - changed_.count()]);
    }
    // Both names were written as deferred strings, so this call has to end the item.
    buffer.write_deferred_items();
    traceDPLX(kSource, __LINE__, "Done append reply");
}
