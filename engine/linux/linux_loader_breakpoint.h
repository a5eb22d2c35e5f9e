// LINUX_LoaderBreakpoint: follows the run-time linker's list of loaded
// objects (r_debug and its link maps in the debuggee's memory) with a trap
// at r_brk, and keeps the process's modules in step with it. A process
// caught before the linker has published r_debug is watched at the main
// program's entry point until it has.
#ifndef ENGINE_LINUX_LINUX_LOADER_BREAKPOINT_H
#define ENGINE_LINUX_LINUX_LOADER_BREAKPOINT_H

#include <cstdint>

#include "foundation/condition.h"
#include "foundation/file_name.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class DSL_Loaded_Module;
class LINUX_Process;
class Loaded_Module;
class User_Trap;

class LINUX_LoaderBreakpoint : public CUL_Condition {
public:
    // r_debug of a 32-bit debuggee (20 bytes in memory) and of a 64-bit one (40).
    struct r_debug32 {
        std::uint32_t version = 0;
        std::uint32_t r_map = 0;
        std::uint32_t r_brk = 0;
        std::uint32_t r_state = 0;
        std::uint32_t r_ldbase = 0;
    };
    struct r_debug64 {
        std::uint32_t version = 0;
        std::uint64_t r_map = 0;
        std::uint64_t r_brk = 0;
        std::uint32_t r_state = 0;
        std::uint64_t r_ldbase = 0;
    };
    // One named link map.
    struct MapEntry {
        Unsigned_Bits loadAddress;
        FileName name;
    };
    // Owns its entries, in chain order.
    class MapList : public List<MapEntry*> {
    public:
        MapList() = default;
        MapList(const MapList&) = delete;
        MapList& operator=(const MapList&) = delete;
        ~MapList();
    };

    explicit LINUX_LoaderBreakpoint(LINUX_Process& process);
    // Removes the trap when one is planted.
    ~LINUX_LoaderBreakpoint() override;

    bool is_finished() const override { return false; }
    // The hit at r_brk: modules brought up to date; true when a load trap fired.
    bool is_true(DSL_Thread& thread) override;

    // Plants the trap at r_brk unless one is planted. While the DT_DEBUG
    // word is still 0 (the run-time linker has not started its list), a
    // trap at the main program's entry point waits instead: its hit lists
    // the modules and plants the trap at r_brk.
    void insert();
    // Removes both traps.
    void remove();
    // 1 when the trap is planted and its instruction is in memory.
    int trapPresent();
    void update();
    // Where the main program's DT_DEBUG word lies; set by the process.
    void setRDebugPointer(const Unsigned_Bits& location) { rDebugPointer_ = location; }
    const Unsigned_Bits& rDebugPointer() const { return rDebugPointer_; }
    User_Trap* trap() const { return trap_; }
    // The trap at the entry point while it waits for r_debug, or null.
    User_Trap* entryTrap() const { return entryTrap_; }

    // 0 on success, 1 when r_debug cannot be read.
    int get32(r_debug32& out) const;
    int get64(r_debug64& out) const;
    // 0 when at least one named link map was collected, else 1 (also while
    // a change is under way).
    int get32(MapList& out) const;
    int get64(MapList& out) const;
    // The address space's modules brought in line with the link maps;
    // every module made is appended to added.
    void updateProcessModules(List<Loaded_Module*>& added) const;

private:
    // The condition of the entry-point trap: finished once it has fired,
    // so that the trap manager removes the trap after the hit.
    class EntryWatch : public CUL_Condition {
    public:
        explicit EntryWatch(LINUX_LoaderBreakpoint& loader) : loader_(loader) {}
        bool is_finished() const override { return fired_; }
        bool is_true(DSL_Thread& thread) override;
        void rearm() { fired_ = false; }

    private:
        LINUX_LoaderBreakpoint& loader_;
        bool fired_ = false;
    };

    struct RDebug {
        std::uint64_t map = 0;
        std::uint64_t brk = 0;
        std::uint32_t state = 0;
    };
    bool wide() const;
    int readRDebug(unsigned word, RDebug& out) const;
    int readMaps(unsigned word, MapList& out) const;
    // Whether the DT_DEBUG word can be read and is still 0.
    bool rDebugUnpublished() const;
    void watchEntry();

    LINUX_Process& process_;
    Unsigned_Bits rDebugPointer_;
    User_Trap* trap_ = nullptr;
    User_Trap* entryTrap_ = nullptr;
    EntryWatch entryWatch_{*this};
};

#endif
