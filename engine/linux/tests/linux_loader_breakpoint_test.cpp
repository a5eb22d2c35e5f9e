// Shared-library tracking over the fake debug API: r_debug and link maps
// built by hand in the debuggee's memory at 32- and 64-bit widths, the
// modules made from the PowerPC libraries of the cross tool chain through
// the real symbol reader, and the trap at r_brk.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_loaded_module.h"
#include "engine/linux/linux_loader_breakpoint.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_thread.h"
#include "engine/linux/tests/linux_fake_api.h"
#include "foundation/target_bytes.h"

namespace {

constexpr int kPid = 5151;
constexpr unsigned long long kDebugWord = 0x10020000;
constexpr unsigned long long kRDebug = 0x0FFF0000;
constexpr unsigned long long kMaps = 0x0FFF1000;
constexpr unsigned long long kNames = 0x0FFF8000;
constexpr unsigned long long kBrk = 0x0FFE0100;
constexpr unsigned long long kDescriptor = 0x0FFE0800;

EncodedString utf8(const char* text) { return EncodedString(text, EncodedString::kUTF8); }

const char* libc(bool wide) {
    return wide ? "/usr/powerpc64-linux-gnu/lib/libc.so.6" : "/usr/powerpc-linux-gnu/lib/libc.so.6";
}
const char* libm(bool wide) {
    return wide ? "/usr/powerpc64-linux-gnu/lib/libm.so.6" : "/usr/powerpc-linux-gnu/lib/libm.so.6";
}

constexpr unsigned long long kText = 0x10000000;
constexpr unsigned long long kOpd = 0x10030000;
constexpr unsigned long long kEntryCode = 0x10000100;

// An attached process with its main program and run-time linker, and the
// loader's structures laid out in memory at the process's width. With an
// entry point the program has code at kEntryCode, which is its entry (for
// a 64-bit program through a descriptor in .opd).
struct Debuggee {
    explicit Debuggee(bool isWide, bool withEntry = false)
        : wide(isWide), main("/fake/program", isWide), ld("/lib/ld.so.1", isWide) {
        ld.section(1, ".text", 0x1000, 0x100, RDR_Section::kCode);
        if (withEntry) {
            main.section(1, ".text", kText, 0x1000, RDR_Section::kCode);
            main.section(2, ".opd", kOpd, 0x100, RDR_Section::kData);
            entry.reset(new CUL_Relocatable_Location(main.name(), wide ? 2 : 1,
                                                     Unsigned_Bits(wide ? 0 : kEntryCode - kText)));
            static_cast<toy::Fake_Reader*>(main.executable_module_reader())->entry = entry.get();
        }
        process = new LINUX_ProcessPPC(kPid, 1, CUL_File_Name(utf8("program")), 1, api, handler);
        process->linux_space().add_module(new LINUX_Loaded_Module(process->linux_space(),
                                                                  RDR_Module_Reference(&main), 0));
        process->linux_space().add_module(new LINUX_Loaded_Module(process->linux_space(),
                                                                  RDR_Module_Reference(&ld), kLdBase));
        process->loaderBreakpoint().setRDebugPointer(Unsigned_Bits(kDebugWord));
        api.map(kBrk, {0x60, 0x00, 0x00, 0x00, 0x4E, 0x80, 0x00, 0x20});
        if (withEntry) {
            if (wide) put(kOpd, 8, kEntryCode);
            api.map(kEntryCode, {0x38, 0x60, 0x00, 0x00});
        }
    }
    ~Debuggee() { delete process; }

    unsigned word() const { return wide ? 8 : 4; }
    void put(unsigned long long address, unsigned size, unsigned long long value) {
        std::vector<unsigned char> bytes(size);
        target_bytes::writeUnsigned(bytes.data(), size, value);
        api.map(address, bytes);
    }
    void rDebug(unsigned long long firstMap, unsigned state, unsigned long long brk = kBrk) {
        put(kDebugWord, word(), kRDebug);
        put(kRDebug, 4, 1);
        put(kRDebug + 4, word() - 4, 0);
        put(kRDebug + word(), word(), firstMap);
        put(kRDebug + 2 * word(), word(), brk);
        put(kRDebug + 3 * word(), word(), 0);
        put(kRDebug + 3 * word(), 4, state);
        put(kRDebug + 4 * word(), word(), 0);
    }
    // Link map n at kMaps + n * 0x100, its name at kNames + n * 0x1000;
    // each links to the next, the last to next (0 ends the chain).
    void chain(const std::vector<std::pair<std::string, unsigned long long>>& objects, unsigned long long next = 0) {
        for (unsigned n = 0; n < objects.size(); ++n) {
            const unsigned long long map = kMaps + n * 0x100ull;
            const unsigned long long name = kNames + n * 0x1000ull;
            std::vector<unsigned char> text(objects[n].first.begin(), objects[n].first.end());
            text.push_back(0);
            api.map(name, text);
            put(map, word(), objects[n].second);
            put(map + word(), word(), name);
            put(map + 2 * word(), word(), 0);
            put(map + 3 * word(), word(), n + 1 < objects.size() ? map + 0x100 : next);
            put(map + 4 * word(), word(), n == 0 ? 0 : map - 0x100);
        }
        rDebug(objects.empty() ? 0 : kMaps, 0);
    }
    // The file names and load addresses of the process's modules, in order.
    std::vector<std::pair<std::string, unsigned long long>> modules() {
        std::vector<std::pair<std::string, unsigned long long>> out;
        const List<DSL_Loaded_Module*>& list = process->linux_space().modules();
        for (unsigned i = 0; i < list.count(); ++i)
            out.emplace_back(static_cast<const char*>(list[i]->file_name().text()), list[i]->load_address().value());
        return out;
    }
    int readMaps(LINUX_LoaderBreakpoint::MapList& maps) {
        LINUX_LoaderBreakpoint& loader = process->loaderBreakpoint();
        return wide ? loader.get64(maps) : loader.get32(maps);
    }

    static constexpr unsigned long long kLdBase = 0x0FFC0000;
    bool wide;
    linux_fake::Api api;
    linux_fake::LoadHandler handler;
    toy::Fake_Module main;
    toy::Fake_Module ld;
    std::unique_ptr<CUL_Relocatable_Location> entry;
    LINUX_ProcessPPC* process;
};

std::vector<std::pair<std::string, unsigned long long>> entries(const LINUX_LoaderBreakpoint::MapList& maps) {
    std::vector<std::pair<std::string, unsigned long long>> out;
    for (unsigned i = 0; i < maps.count(); ++i)
        out.emplace_back(static_cast<const char*>(maps[i]->name.text()), maps[i]->loadAddress.value());
    return out;
}

// r_debug and the chain are read at the process's width: all 64 bits of a
// 64-bit load address, the main program's empty name skipped, a long name
// cut to 1023 bytes.
TEST(LinuxLoaderBreakpoint, RDebugAndLinkMapsAtTheProcessWidth) {
    for (bool wide : {false, true}) {
        Debuggee d(wide);
        const unsigned long long high = wide ? 0x00003FFF80000000ull : 0x0F800000ull;
        const std::string longName = "/lib/" + std::string(1995, 'x');
        d.chain({{"", 0}, {"/lib/libone.so", 0x0F000000}, {longName, high}, {"/lib/ld.so.1", Debuggee::kLdBase}});
        LINUX_LoaderBreakpoint& loader = d.process->loaderBreakpoint();
        if (wide) {
            LINUX_LoaderBreakpoint::r_debug64 r;
            ASSERT_EQ(loader.get64(r), 0);
            EXPECT_EQ(r.r_map, kMaps);
            EXPECT_EQ(r.r_brk, kBrk);
            EXPECT_EQ(r.r_state, 0u);
        } else {
            LINUX_LoaderBreakpoint::r_debug32 r;
            ASSERT_EQ(loader.get32(r), 0);
            EXPECT_EQ(r.r_map, kMaps);
            EXPECT_EQ(r.r_brk, kBrk);
        }
        LINUX_LoaderBreakpoint::MapList maps;
        ASSERT_EQ(d.readMaps(maps), 0) << wide;
        const auto got = entries(maps);
        ASSERT_EQ(got.size(), 3u) << wide;
        EXPECT_EQ(got[0], std::make_pair(std::string("/lib/libone.so"), 0x0F000000ull));
        EXPECT_EQ(got[1].first, longName.substr(0, 1023));
        EXPECT_EQ(got[1].second, high) << wide;
        EXPECT_EQ(got[2], std::make_pair(std::string("/lib/ld.so.1"), Debuggee::kLdBase));
    }
}

// A change under way, an unreadable pointer or r_debug, a chain of empty
// names: no entries. A chain that loops, is cut or names unreadable text
// ends there, keeping what came before.
TEST(LinuxLoaderBreakpoint, BrokenChainsStopSafely) {
    for (bool wide : {false, true}) {
        {
            Debuggee d(wide);
            LINUX_LoaderBreakpoint::MapList maps;
            EXPECT_EQ(d.readMaps(maps), 1) << "no r_debug pointer";
            d.put(kDebugWord, d.word(), 0x30000000);
            EXPECT_EQ(d.readMaps(maps), 1) << "no r_debug";
            d.chain({{"/lib/libone.so", 0x0F000000}});
            d.put(kRDebug + 3 * d.word(), 4, 1);
            EXPECT_EQ(d.readMaps(maps), 1) << "adding";
            d.chain({{"", 0}, {"", 0x100}});
            EXPECT_EQ(d.readMaps(maps), 1) << "only empty names";
            EXPECT_EQ(maps.count(), 0u);
        }
        const std::vector<std::pair<std::string, unsigned long long>> three = {
            {"/lib/a.so", 0x0F000000}, {"/lib/b.so", 0x0F100000}, {"/lib/c.so", 0x0F200000}};
        {
            Debuggee d(wide);
            d.chain(three, kMaps + 0x100);  // c links back to b
            LINUX_LoaderBreakpoint::MapList maps;
            EXPECT_EQ(d.readMaps(maps), 0);
            EXPECT_EQ(maps.count(), 3u) << "loop" << wide;
        }
        {
            Debuggee d(wide);
            d.chain(three);
            d.put(kMaps + 0x200 + 3 * d.word(), d.word(), kMaps + 0x200);  // c links to itself
            LINUX_LoaderBreakpoint::MapList maps;
            EXPECT_EQ(d.readMaps(maps), 0);
            EXPECT_EQ(maps.count(), 3u) << "self loop" << wide;
        }
        {
            Debuggee d(wide);
            d.chain(three, 0x30000000);  // cut: the next map is not mapped
            LINUX_LoaderBreakpoint::MapList maps;
            EXPECT_EQ(d.readMaps(maps), 0);
            EXPECT_EQ(maps.count(), 3u) << "cut" << wide;
        }
        {
            Debuggee d(wide);
            d.chain(three);
            d.put(kMaps + 0x100 + d.word(), d.word(), 0x30000000);  // b's name is not mapped
            LINUX_LoaderBreakpoint::MapList maps;
            EXPECT_EQ(d.readMaps(maps), 0);
            ASSERT_EQ(maps.count(), 1u) << "name" << wide;
            EXPECT_EQ(entries(maps)[0].first, "/lib/a.so");
        }
    }
}

// Libraries found in the chain become modules (last entry first) with the
// reader's sections; the vDSO and files the reader does not know are
// skipped; a library gone from the chain is removed; the same file at a new
// address is a new module; the first two modules always stay.
TEST(LinuxLoaderBreakpoint, ModulesFollowTheChain) {
    for (bool wide : {false, true}) {
        Debuggee d(wide);
        const char* vdso = wide ? "linux-vdso64.so.1" : "linux-vdso32.so.1";
        const unsigned long long c = 0x0F000000, m = 0x0F400000;
        d.chain({{"", 0}, {vdso, 0x100000}, {libc(wide), c}, {libm(wide), m}, {libm(wide), m},
                 {"/no/such/libnothere.so", 0x0F800000}, {"/lib/ld.so.1", Debuggee::kLdBase}});
        List<Loaded_Module*> added;
        d.process->loaderBreakpoint().updateProcessModules(added);
        ASSERT_EQ(added.count(), 2u) << wide;
        using Modules = std::vector<std::pair<std::string, unsigned long long>>;
        EXPECT_EQ(d.modules(), (Modules{{"/fake/program", 0}, {"/lib/ld.so.1", Debuggee::kLdBase}, {libm(wide), m},
                                        {libc(wide), c}}));
        EXPECT_NE(added[0]->sections().count(), 0u);
        EXPECT_EQ(added[0]->is_main_program(), 0);
        EXPECT_EQ(added[0]->sections()[0]->begin().address() >= Unsigned_Bits(m), true);

        // Nothing changed: nothing added, nothing removed.
        List<Loaded_Module*> again;
        d.process->loaderBreakpoint().updateProcessModules(again);
        EXPECT_EQ(again.count(), 0u);
        EXPECT_EQ(d.modules().size(), 4u);

        // A change under way leaves the modules alone; once done, libm has
        // gone and comes back elsewhere.
        d.chain({{"", 0}, {libc(wide), c}});
        d.put(kRDebug + 3 * d.word(), 4, 2);
        d.process->loaderBreakpoint().update();
        EXPECT_EQ(d.modules().size(), 4u);
        d.chain({{"", 0}, {libc(wide), c}});
        d.process->loaderBreakpoint().update();
        EXPECT_EQ(d.modules(), (Modules{{"/fake/program", 0}, {"/lib/ld.so.1", Debuggee::kLdBase}, {libc(wide), c}}));
        d.chain({{"", 0}, {libc(wide), c}, {libm(wide), m + 0x200000}});
        d.process->loaderBreakpoint().update();
        EXPECT_EQ(d.modules(), (Modules{{"/fake/program", 0}, {"/lib/ld.so.1", Debuggee::kLdBase}, {libc(wide), c},
                                        {libm(wide), m + 0x200000}}));

        // An empty chain removes nothing, not even the libraries.
        d.chain({{"", 0}});
        d.process->loaderBreakpoint().update();
        EXPECT_EQ(d.modules().size(), 4u);
    }
}

// The trap goes at r_brk (for a 64-bit process at the code address of the
// descriptor r_brk names); a hit stops only when an added module fires a
// load trap; removing the trap restores the code.
TEST(LinuxLoaderBreakpoint, TrapAtRBrkAndTheHitTest) {
    for (bool wide : {false, true}) {
        Debuggee d(wide);
        LINUX_LoaderBreakpoint& loader = d.process->loaderBreakpoint();
        loader.insert();
        EXPECT_EQ(loader.trap(), nullptr) << "no r_debug yet";
        d.chain({{"", 0}});
        if (wide) {
            d.put(kDescriptor, 8, kBrk);
            d.put(kDescriptor + 8, 8, 0x10028000);
            d.rDebug(kMaps, 0, kDescriptor);
        }
        loader.insert();
        ASSERT_NE(loader.trap(), nullptr) << wide;
        EXPECT_EQ(loader.trap()->location()->address(), Unsigned_Bits(kBrk));
        EXPECT_EQ(loader.trapPresent(), 1);
        User_Trap* first = loader.trap();
        loader.insert();
        EXPECT_EQ(loader.trap(), first);

        DSL_Thread& thread = *d.process->firstThread();
        d.chain({{"", 0}, {libc(wide), 0x0F000000}});
        if (wide) d.rDebug(kMaps, 0, kDescriptor);
        EXPECT_FALSE(loader.is_true(thread)) << "added, but no load trap";
        d.process->add_load_trap(CUL_File_Name(utf8(libm(wide))), nullptr);
        EXPECT_FALSE(loader.is_true(thread)) << "nothing added";
        d.chain({{"", 0}, {libc(wide), 0x0F000000}, {libm(wide), 0x0F400000}});
        if (wide) d.rDebug(kMaps, 0, kDescriptor);
        EXPECT_TRUE(loader.is_true(thread)) << wide;

        loader.remove();
        EXPECT_EQ(loader.trap(), nullptr);
        EXPECT_EQ(loader.trapPresent(), 0);
        EXPECT_EQ(d.api.bytes(kBrk, 4), (std::vector<unsigned char>{0x60, 0x00, 0x00, 0x00}));
    }
}

// A process caught inside the run-time linker before it set DT_DEBUG (the
// word still 0) gets its trap at the main program's entry point; the hit
// there lists the libraries, plants the trap at r_brk, never stops the
// program, and leaves the entry trap to the trap manager's clean-up. A
// published r_debug with no r_brk yet waits the same way.
TEST(LinuxLoaderBreakpoint, AProcessCaughtBeforeTheLinkerListIsWatchedAtItsEntry) {
    for (bool wide : {false, true}) {
        for (bool brkMissing : {false, true}) {
            SCOPED_TRACE(std::string(wide ? "64-bit" : "32-bit") + (brkMissing ? ", no r_brk" : ", no DT_DEBUG"));
            Debuggee d(wide, true);
            constexpr unsigned long long kCode = kEntryCode;
            if (brkMissing) {
                d.chain({{"", 0}});
                d.rDebug(kMaps, 0, 0);
            } else {
                d.put(kDebugWord, d.word(), 0);
            }

            LINUX_LoaderBreakpoint& loader = d.process->loaderBreakpoint();
            loader.insert();
            EXPECT_EQ(loader.trap(), nullptr);
            ASSERT_NE(loader.entryTrap(), nullptr);
            EXPECT_EQ(loader.entryTrap()->location()->address(), Unsigned_Bits(kCode));
            EXPECT_EQ(d.api.bytes(kCode, 4), (std::vector<unsigned char>{0x7C, 0x91, 0x88, 0x08}));
            User_Trap* watch = loader.entryTrap();
            loader.insert();
            EXPECT_EQ(loader.entryTrap(), watch) << "one entry trap";

            // By the entry point the linker has listed the libraries.
            d.chain({{"", 0}, {libc(wide), 0x0F000000}});
            if (wide) {
                d.put(kDescriptor, 8, kBrk);
                d.rDebug(kMaps, 0, kDescriptor);
            }
            DSL_Thread& thread = *d.process->firstThread();
            ASSERT_NE(watch->condition(), nullptr);
            EXPECT_FALSE(watch->condition()->is_true(thread)) << "the program goes on";
            ASSERT_NE(loader.trap(), nullptr);
            EXPECT_EQ(loader.trap()->location()->address(), Unsigned_Bits(kBrk));
            EXPECT_EQ(loader.trapPresent(), 1);
            EXPECT_EQ(loader.entryTrap(), nullptr);
            EXPECT_EQ(d.modules().size(), 3u);
            EXPECT_EQ(d.modules().back().first, libc(wide));
            EXPECT_TRUE(watch->condition()->is_finished());
            EXPECT_FALSE(watch->condition()->is_true(thread)) << "fires once";

            d.process->trap_manager().remove_disowned_traps();
            EXPECT_FALSE(d.process->trap_manager().has_trap(Unsigned_Bits(kCode), false));
            EXPECT_EQ(d.api.bytes(kCode, 4), (std::vector<unsigned char>{0x38, 0x60, 0x00, 0x00}));
            EXPECT_TRUE(d.process->trap_manager().has_trap(Unsigned_Bits(kBrk), true));
        }
    }
}

// An entry trap that never fired goes with the loader's trap.
TEST(LinuxLoaderBreakpoint, RemovingTakesTheEntryTrapToo) {
    Debuggee d(false, true);
    constexpr unsigned long long kCode = kEntryCode;
    d.put(kDebugWord, 4, 0);
    LINUX_LoaderBreakpoint& loader = d.process->loaderBreakpoint();
    loader.insert();
    ASSERT_NE(loader.entryTrap(), nullptr);
    loader.remove();
    EXPECT_EQ(loader.entryTrap(), nullptr);
    EXPECT_FALSE(d.process->trap_manager().has_trap(Unsigned_Bits(kCode), false));
    EXPECT_EQ(d.api.bytes(kCode, 4), (std::vector<unsigned char>{0x38, 0x60, 0x00, 0x00}));
}

}  // namespace
