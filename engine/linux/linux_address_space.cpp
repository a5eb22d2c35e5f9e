/*
 * Gives the general address space its Linux parts: reads and writes go to the traced process,
 * traps are made for this space, and watchpoint questions go to a manager it owns. Since the
 * process reads as many bytes as the buffer holds, system_read sizes the buffer first. The manager
 * is made with the object and deleted last.
 */
#include "engine/linux/linux_address_space.h"

#include "engine/debuggee/dsl_location.h"
#include "engine/linux/linux_machine_trap.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_watchpoint_manager.h"
#include "foundation/trace.h"

LINUX_AddressSpace::LINUX_AddressSpace(LINUX_Process& process, int pid)
    : Address_Space(process), process_(process), pid_(pid), watcher_(nullptr) {
    watcher_ = new LINUX_Watchpoint_Manager(*this);
}

LINUX_AddressSpace::~LINUX_AddressSpace() {
    // Runs while watcher_ is still alive, since watchpoint_manager hands out a reference to it.
    release();
    delete watcher_;
}

DSL_Address_Range* LINUX_AddressSpace::readable_range(const DSL_Absolute_Location& location) {
    Byte_String bytes;
    // Asks for a whole page and takes the count read as the size: if 100 of 4096 bytes come back,
    // the range is 100 bytes long.
    const unsigned count = location.read(bytes, static_cast<unsigned>(system_page_size().value()));
    if (count == 0) return nullptr;
    return make_range(location, Unsigned_Bits(count));
}

int LINUX_AddressSpace::hardware_watchpoints(const DSL_Absolute_Location&, unsigned int, int) {
    return watcher_->hardware_watchpoints();
}

Machine_Trap* LINUX_AddressSpace::make_machine_trap(const Unsigned_Bits& address) {
    return new LINUX_MachineTrap(trap_manager(), *this, address);
}

Watchpoint_Manager& LINUX_AddressSpace::watchpoint_manager() { return *watcher_; }

unsigned int LINUX_AddressSpace::system_read(Byte_String& out, const Unsigned_Bits& address, unsigned int length) {
    if (length == 0) return 0;
    out = Byte_String(length, '\0');
    return process_.read(out, address);
}

unsigned int LINUX_AddressSpace::system_write(const Byte_String& bytes, const Unsigned_Bits& address,
                                              unsigned int length) {
    if (length == 0) return 0;
    // The length is just an upper bound: 4 bytes with a length of 8 are written as 4.
    if (bytes.length() > length) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Buffer size is %d; declared write size is %d;  shorter length used",
                   bytes.length(), length);
        return process_.write(Byte_String(bytes.data(), length), address);
    }
    return process_.write(bytes, address);
}
