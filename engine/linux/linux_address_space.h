// LINUX_AddressSpace: the address space of one traced Linux process. Memory
// is read and written through the process (its memory handle, then each of
// its threads); machine traps are LINUX_MachineTrap; the watchpoint manager
// is the Linux one, which watches nothing.
#ifndef ENGINE_LINUX_LINUX_ADDRESS_SPACE_H
#define ENGINE_LINUX_LINUX_ADDRESS_SPACE_H

#include "engine/debuggee/address_space.h"

class LINUX_Process;
class LINUX_Watchpoint_Manager;

class LINUX_AddressSpace : public Address_Space {
public:
    static constexpr unsigned kPageSize = 4096;

    LINUX_AddressSpace(LINUX_Process& process, int pid);
    // Deletes the watchpoint manager after the base's release.
    ~LINUX_AddressSpace() override;

    // Up to one page from the location; null when nothing can be read.
    DSL_Address_Range* readable_range(const DSL_Absolute_Location& location) override;
    int hardware_watchpoints(const DSL_Absolute_Location& location, unsigned int length, int kind) override;

    Machine_Trap* make_machine_trap(const Unsigned_Bits& address) override;
    Watchpoint_Manager& watchpoint_manager() override;
    // 4096, whatever the kernel's page size.
    Unsigned_Bits system_page_size() override { return Unsigned_Bits(kPageSize); }
    // out becomes the bytes read (its length the count).
    unsigned int system_read(Byte_String& out, const Unsigned_Bits& address, unsigned int length) override;
    // A buffer longer than length is cut to length (traced).
    unsigned int system_write(const Byte_String& bytes, const Unsigned_Bits& address, unsigned int length) override;

    LINUX_Process& linux_process() const { return process_; }
    int pid() const { return pid_; }

private:
    LINUX_Process& process_;
    int pid_;
    LINUX_Watchpoint_Manager* watcher_;
};

#endif
