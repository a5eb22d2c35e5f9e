/*
 * Copies r_debug and the link-map chain out of debuggee memory, compares the chain with the
 * address space's modules, and adds or removes modules to match. insert() plants the trap at
 * r_brk, or one at the entry point when r_debug is not ready; the hit there calls insert() again.
 * A hit at r_brk, the first hit at the entry point and update() all lead to updateProcessModules,
 * which picks the 32-bit or 64-bit layout by the process's address size. setRDebugPointer has to
 * come before insert(), because every read of r_debug starts from that location.
 */
#include "engine/linux/linux_loader_breakpoint.h"

#include <cstring>
#include <string>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/load_trap.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/user_trap.h"
#include "engine/linux/linux_address_space.h"
#include "engine/linux/linux_loaded_module.h"
#include "engine/linux/linux_ppc_utilities.h"
#include "engine/linux/linux_process.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {

constexpr unsigned kNameLength = 1024;
// A chain longer than this is taken as corrupt.
constexpr unsigned kMaxMaps = 4096;

// The n-byte big-endian word at offset of the bytes read.
std::uint64_t wordAt(const Byte_String& bytes, unsigned offset, unsigned n) {
    // Makes no bounds check of its own; callers first compare the byte count returned by the read
    // with the size they need.
    return target_bytes::readUnsigned(bytes.data() + offset, n);
}

bool isVdso(const FileName& name) {
    const char* text = name.text();
    return std::strcmp(text, "linux-vdso32.so.1") == 0 || std::strcmp(text, "linux-vdso64.so.1") == 0;
}

// The last module of the list with this name and load address, or -1.
int findModule(const List<DSL_Loaded_Module*>& modules, const LINUX_LoaderBreakpoint::MapEntry& entry) {
    for (unsigned i = modules.count(); i-- > 0;) {
        const DSL_Loaded_Module& module = *modules[i];
        // Both parts must agree, so one file loaded at two addresses counts as two modules.
        if (!(module.file_name() != entry.name) && module.load_address() == entry.loadAddress)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

LINUX_LoaderBreakpoint::MapList::~MapList() {
    for (unsigned i = count(); i-- > 0;) delete (*this)[i];
}

LINUX_LoaderBreakpoint::LINUX_LoaderBreakpoint(LINUX_Process& process) : process_(process) {}

// Both traps are planted with conditions that live in this object, so they have to be taken out
// before it goes away.
LINUX_LoaderBreakpoint::~LINUX_LoaderBreakpoint() { remove(); }

bool LINUX_LoaderBreakpoint::wide() const { return process_.addr_size() != 4; }

// word is the debuggee's pointer size, 4 or 8, and every offset is a multiple of it. A null
// r_debug pointer returns 1 just as a failed read does, but without an error trace.
int LINUX_LoaderBreakpoint::readRDebug(unsigned word, RDebug& out) const {
    DSL_Address_Space& space = process_.address_space();
    Byte_String pointer;
    if (space.read(pointer, rDebugPointer_, word) < word) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Error reading r_debug pointer at address 0x%llx",
                   rDebugPointer_.value());
        return 1;
    }
    const Unsigned_Bits at(wordAt(pointer, 0, word));
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Pointer to r_debug is 0x%llx, located at address 0x%llx", at.value(),
             rDebugPointer_.value());
    // The run-time linker has not started its list yet.
    if (at == Unsigned_Bits(0)) return 1;
    const unsigned size = 5 * word;
    Byte_String record;
    if (space.read(record, at, size) < size) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Error reading r_debug at address 0x%llx", at.value());
        return 1;
    }
    // version and r_state are 4-byte ints, padded to the word.
    out.map = wordAt(record, word, word);
    // With 8-byte words the map pointer is at 8, r_brk at 16 and the state at 24; with 4-byte
    // words they are at 4, 8 and 12.
    out.brk = wordAt(record, 2 * word, word);
    // Four bytes even in the 64-bit layout: the data is big-endian, so an 8-byte read would move
    // the state into the upper half and mix in the padding.
    out.state = static_cast<std::uint32_t>(wordAt(record, 3 * word, 4));
    // A change under way is traced but is not a failure here, because insert() needs only r_brk;
    // readMaps is the one that turns it down.
    if (out.state != 0)
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Read %d bytes of r_debug at address 0x%llx; state is inconsistent",
                 size, at.value());
    return 0;
}

int LINUX_LoaderBreakpoint::get32(r_debug32& out) const {
    RDebug r;
    if (readRDebug(4, r) != 0) return 1;
    // version and r_ldbase stay 0, since RDebug does not carry them.
    out = r_debug32();
    out.r_map = static_cast<std::uint32_t>(r.map);
    out.r_brk = static_cast<std::uint32_t>(r.brk);
    out.r_state = r.state;
    return 0;
}

int LINUX_LoaderBreakpoint::get64(r_debug64& out) const {
    RDebug r;
    if (readRDebug(8, r) != 0) return 1;
    out = r_debug64();
    out.r_map = r.map;
    out.r_brk = r.brk;
    out.r_state = r.state;
    return 0;
}

int LINUX_LoaderBreakpoint::readMaps(unsigned word, MapList& out) const {
    RDebug r;
    // A nonzero state means that the linker is in the middle of changing the chain. Giving up
    // leaves the modules as they are until a later call.
    if (readRDebug(word, r) != 0 || r.state != 0) return 1;
    DSL_Address_Space& space = process_.address_space();
    List<std::uint64_t> seen;
    const unsigned size = 5 * word;
    for (std::uint64_t map = r.map; map != 0;) {
        bool loops = false;
        // A map address met before means that the chain loops back on itself; the limit on the
        // count ends a chain that runs on without repeating.
        for (unsigned i = 0; i < seen.count() && !loops; ++i) loops = seen[i] == map;
        if (loops || seen.count() >= kMaxMaps) {
            traceError(__PRETTY_FUNCTION__, __LINE__, "Link map chain does not end; stopped at address 0x%llx",
                       static_cast<unsigned long long>(map));
            break;
        }
        seen.append(map);
        Byte_String record;
        if (space.read(record, Unsigned_Bits(map), size) < size) {
            traceError(__PRETTY_FUNCTION__, __LINE__, "Error reading map at address 0x%llx",
                       static_cast<unsigned long long>(map));
            break;
        }
        const std::uint64_t loadAddress = wordAt(record, 0, word);
        const std::uint64_t nameAddress = wordAt(record, word, word);
        // The next pointer is the fourth word, at 24 for 8-byte words and 12 for 4-byte ones. It
        // is taken before the name is looked at, so that skipping an unnamed map still moves along
        // the chain.
        map = wordAt(record, 3 * word, word);
        Byte_String name;
        // Fewer bytes than asked for are accepted, as a name may lie close to the end of readable
        // memory.
        const unsigned got = space.read(name, Unsigned_Bits(nameAddress), kNameLength);
        if (got == 0 || name.length() == 0) {
            traceError(__PRETTY_FUNCTION__, __LINE__, "Error reading name from address 0x%llx",
                       static_cast<unsigned long long>(nameAddress));
            break;
        }
        const unsigned length = got < name.length() ? got : name.length();
        // length is at least 1 after the check above, so the subtraction cannot wrap. The last
        // byte is left out of the search, which cuts a name filling all 1024 bytes to 1023.
        const unsigned textLength = static_cast<unsigned>(strnlen(name.data(), length - 1));
        // The main program's map normally has an empty name, so this is an ordinary case and not
        // an error.
        if (textLength == 0) continue;
        const std::string text(name.data(), textLength);
        auto* entry = new MapEntry{Unsigned_Bits(loadAddress),
                                   FileName(EncodedString(text.c_str(), EncodedString::kUnknown))};
        out.append(entry);
    }
    // An empty list counts as a failure, so updateProcessModules returns before it can remove
    // anything.
    return out.count() != 0 ? 0 : 1;
}

int LINUX_LoaderBreakpoint::get32(MapList& out) const { return readMaps(4, out); }
int LINUX_LoaderBreakpoint::get64(MapList& out) const { return readMaps(8, out); }

void LINUX_LoaderBreakpoint::updateProcessModules(List<Loaded_Module*>& added) const {
    MapList maps;
    if ((wide() ? get64(maps) : get32(maps)) != 0) return;
    LINUX_AddressSpace& space = process_.linux_space();
    // A copy from which matched modules are struck off; what is left at the end is no longer in
    // the chain. With program, linker, A and B loaded and maps for the linker, A and C, A moves to
    // kept, C is created and B is removed.
    List<DSL_Loaded_Module*> working;
    const List<DSL_Loaded_Module*>& current = space.modules();
    for (unsigned i = 0; i < current.count(); ++i) working.append(current[i]);
    // The first two modules (the program and the run-time linker) are kept
    // whatever the maps say.
    List<DSL_Loaded_Module*> kept;
    for (int n = 0; n < 2 && working.count() != 0; ++n) {
        kept.append(working[0]);
        working.remove(0);
    }
    for (unsigned m = maps.count(); m-- > 0;) {
        const MapEntry& entry = *maps[m];
        const int index = findModule(working, entry);
        if (index >= 0) {
            kept.append(working[static_cast<unsigned>(index)]);
            working.remove(static_cast<unsigned>(index));
            continue;
        }
        // Catches the run-time linker, which has its own map but was moved to kept at the start,
        // and repeated entries.
        if (findModule(kept, entry) >= 0) continue;
        const char* name = entry.name.text();
        if (isVdso(entry.name)) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Skipping module %s at address 0x%llx: it has no file", name,
                     entry.loadAddress.value());
            continue;
        }
        RDR_Module_Reference reader = RDR_Module::module(entry.name);
        if (reader.isNull() || reader->executable_module_reader() == nullptr) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Skipping module %s at address 0x%llx: no reader for it", name,
                     entry.loadAddress.value());
            continue;
        }
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Creating module %s at address 0x%llx", name,
                 entry.loadAddress.value());
        auto* module = new LINUX_Loaded_Module(space, reader, entry.loadAddress.value());
        // The address space takes the module in before the process is told, so that whatever
        // module_added does can already find it there.
        space.add_module(module);
        process_.module_added(*module);
        added.append(module);
        // A later entry for the same file and address repeats it.
        kept.append(module);
    }
    for (unsigned i = working.count(); i-- > 0;) {
        DSL_Loaded_Module* module = working[i];
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Removing module %s at address 0x%llx from process",
                 static_cast<const char*>(module->file_name().text()), module->load_address().value());
        space.remove_module(module);
    }
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Module update complete");
}

bool LINUX_LoaderBreakpoint::rDebugUnpublished() const {
    // An unset or unreadable location does not count as unpublished; insert() then goes on to the
    // full read instead of waiting at the entry point.
    if (rDebugPointer_ == Unsigned_Bits(0)) return false;
    const unsigned word = wide() ? 8 : 4;
    Byte_String pointer;
    if (process_.address_space().read(pointer, rDebugPointer_, word) < word) return false;
    return wordAt(pointer, 0, word) == 0;
}

void LINUX_LoaderBreakpoint::watchEntry() {
    if (entryTrap_ != nullptr) return;
    Unsigned_Bits at;
    if (!process_.entryCode(at) || at == Unsigned_Bits(0)) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "No entry point to wait at for r_debug");
        return;
    }
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "r_debug not yet published; waiting at entry point 0x%llx", at.value());
    // An earlier hit leaves fired_ set, which would make the new trap's condition finished from
    // the start and its hit ignored. The reset therefore comes before the trap is planted.
    entryWatch_.rearm();
    entryTrap_ = process_.trap_manager().add_trap(at, &entryWatch_);
    if (entryTrap_ == nullptr) traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot plant a trap at 0x%llx", at.value());
}

void LINUX_LoaderBreakpoint::insert() {
    if (trap_ != nullptr) return;
    // Caught inside the run-time linker before it set DT_DEBUG: the list
    // is read once the program reaches its entry point.
    if (rDebugUnpublished()) {
        watchEntry();
        return;
    }
    Unsigned_Bits brk;
    if (wide()) {
        r_debug64 r;
        if (get64(r) != 0) return;
        // r_debug can be reachable while r_brk is still unset; that case waits at the entry point
        // as well.
        if (r.r_brk == 0) {
            watchEntry();
            return;
        }
        // r_brk names a function descriptor; the code is at its first doubleword.
        Byte_String descriptor;
        if (process_.address_space().read(descriptor, Unsigned_Bits(r.r_brk), 8) < 8) {
            traceError(__PRETTY_FUNCTION__, __LINE__, "Error reading r_brk descriptor at address 0x%llx",
                       static_cast<unsigned long long>(r.r_brk));
            return;
        }
        brk = Unsigned_Bits(wordAt(descriptor, 0, 8));
    } else {
        r_debug32 r;
        if (get32(r) != 0) return;
        if (r.r_brk == 0) {
            watchEntry();
            return;
        }
        // In a 32-bit process r_brk is the code address itself, with no descriptor in between.
        brk = Unsigned_Bits(static_cast<std::uint64_t>(r.r_brk));
    }
    trap_ = process_.trap_manager().add_trap(brk, this);
    // The entry trap is given up only once the one at r_brk is in place; if planting fails, it
    // stays as the remaining chance to try again. During the entry hit itself entryTrap_ is
    // already null and this is skipped.
    if (trap_ != nullptr && entryTrap_ != nullptr) {
        process_.trap_manager().remove_trap(entryTrap_);
        entryTrap_ = nullptr;
    }
}

void LINUX_LoaderBreakpoint::remove() {
    if (entryTrap_ != nullptr) {
        process_.trap_manager().remove_trap(entryTrap_);
        entryTrap_ = nullptr;
    }
    if (trap_ == nullptr) return;
    process_.trap_manager().remove_trap(trap_);
    trap_ = nullptr;
}

int LINUX_LoaderBreakpoint::trapPresent() {
    if (trap_ == nullptr || trap_->location() == nullptr) return 0;
    const Byte_String& instruction = trapInstructionBytes().trap;
    Byte_String bytes;
    const unsigned got =
        process_.linux_space().system_read(bytes, trap_->location()->address(), instruction.length());
    // Both the returned count and the buffer's length must cover the instruction, or memcmp could
    // run past the bytes.
    if (got < instruction.length() || bytes.length() < instruction.length()) return 0;
    return std::memcmp(bytes.data(), instruction.data(), instruction.length()) == 0 ? 1 : 0;
}

// The same refresh as on a hit, but the list of new modules is dropped, so no load traps are
// looked up.
void LINUX_LoaderBreakpoint::update() {
    List<Loaded_Module*> added;
    updateProcessModules(added);
}

bool LINUX_LoaderBreakpoint::is_true(DSL_Thread& thread) {
    List<Loaded_Module*> added;
    updateProcessModules(added);
    // A hit that only removed modules, or changed none, does not count as true.
    if (added.count() == 0) return false;
    // Copied because a list of Loaded_Module pointers does not convert to a list of base-class
    // pointers.
    List<DSL_Loaded_Module*> modules;
    for (unsigned i = 0; i < added.count(); ++i) modules.append(added[i]);
    return process_.load_trap_table().fired_load_traps(modules, thread).count() != 0;
}

bool LINUX_LoaderBreakpoint::EntryWatch::is_true(DSL_Thread& thread) {
    // A further hit before the trap manager has removed the trap changes nothing.
    if (fired_) return false;
    // The trap is left to the trap manager, which removes it after this hit
    // (the condition is finished); it must not go while it is being handled.
    fired_ = true;
    // Cleared before insert(), which would otherwise remove the very trap whose hit is being
    // handled.
    loader_.entryTrap_ = nullptr;
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "At the entry point: reading r_debug");
    loader_.insert();
    // The libraries loaded at startup were listed before any trap stood at r_brk, so this hit has
    // to collect them itself.
    return loader_.is_true(thread);
}
