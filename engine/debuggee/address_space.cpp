/*
 * Keeps what is loaded in one debuggee process and stands between memory requests and the
 * platform's raw access. Reads and writes go to system_read and system_write, after which the trap
 * manager makes its adjustment for planted traps; a write then refreshes the monitors it meets.
 * Modules and their sections sit in two lists that add_module and remove_module change together.
 * Section lookups, which set_trap also relies on, try one remembered section before they scan.
 */
#include "engine/debuggee/address_space.h"

#include "engine/debuggee/loaded_module.h"
#include "engine/debuggee/load_trap.h"
#include "engine/debuggee/memory_monitor.h"
#include "engine/debuggee/process.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/watchpoint_manager.h"
#include "foundation/char_string.h"
#include "foundation/trace.h"

namespace {

constexpr int kHexRadix = 16;

// The end of the closed range [address, address + count], held at the top.
Unsigned_Bits closedEnd(const Unsigned_Bits& address, unsigned count) {
    // Unsigned overflow shows as an end below the start: 0xFFFFFFFFFFFFFFFE + 4 wraps to 2, so the
    // highest address is returned instead. 0x1000 + 4 stays 0x1004.
    const unsigned long long end = address.value() + count;
    return end < address.value() ? Unsigned_Bits(~0ull) : Unsigned_Bits(end);
}

}  // namespace

// Members are initialised in the order the header declares them, so the lists and process_ are
// ready when Trap_Manager receives *this. The platform's part is not built yet at that point.
Address_Space::Address_Space(Process& process)
    : loadTraps_(new Load_Trap_Table()),
      monitors_(new Memory_Monitor_Table()),
      process_(process),
      trapManager_(new Trap_Manager(*this)) {}

Address_Space::~Address_Space() {
    release();
    loadTraps_->clear();
    delete loadTraps_;
    delete monitors_;
    delete trapManager_;
}

// The loop ends because remove_module takes a listed module out of modules_ on each pass. Traps in
// module sections go with their modules; the call after the loop deals with those still left
// elsewhere.
void Address_Space::release() {
    while (modules_.count() > 0) remove_module(modules_[modules_.count() - 1]);
    trapManager_->uninstall_all(nullptr);
}

Memory_Monitor* Address_Space::add_monitor(const DSL_Absolute_Location& location, unsigned int length) {
    return monitors_->add(location, length);
}

// Null means the address lies in a section that forbids traps. An address in no known section is
// not refused here and goes on to the trap manager.
User_Trap* Address_Space::set_trap(const Unsigned_Bits& address, CUL_Condition* condition) {
    const Loaded_Section* section = dynamic_cast<const Loaded_Section*>(section_at(address));
    if (section != nullptr && section->trap_forbidden()) return nullptr;
    return trapManager_->add_trap(address, condition);
}

Watchpoint* Address_Space::set_watchpoint(CUL_Status::Code& status, CUL_Message& message,
                                          const DSL_Absolute_Location& location, unsigned int length, int kind,
                                          CUL_Condition* condition) {
    return watchpoint_manager().add(status, message, location, length, kind, condition);
}

DSL_Absolute_Location* Address_Space::location_of(const EncodedString& text, int radix) {
    CharString number;
    number.loadFrom(text, EncodedString::kUTF8);
    number.stripLeading(L' ');
    number.stripTrailing(L' ');
    // CharString counts from 1, so the prefix is characters 1 and 2 and the digits start at 3:
    // "0x1F" becomes "1F". The prefix is accepted for radix 16 alone; "0x1F" with radix 10 gives
    // null.
    if (number.length() >= 2 && number[1] == L'0' && (number[2] == L'x' || number[2] == L'X')) {
        if (radix != kHexRadix) return nullptr;
        number = CharString(number, 3);
    }
    Unsigned_Bits address;
    if (!parseUnsignedBits(address, number.encoded(), radix)) return nullptr;
    return make_location(address);
}

DSL_Absolute_Location* Address_Space::make_location(const Unsigned_Bits& address) {
    return new Absolute_Location(*this, address);
}

DSL_Address_Range* Address_Space::make_range(const DSL_Absolute_Location& begin, const Unsigned_Bits& size) {
    return new Address_Range(begin, size);
}

DSL_Address_Range* Address_Space::make_range(const Unsigned_Bits& begin, const Unsigned_Bits& size) {
    // A local is enough, since Address_Range clones its begin.
    const Absolute_Location at(*this, begin);
    return make_range(at, size);
}

List<Memory_Monitor*>& Address_Space::monitors() { return monitors_->monitors(); }

DSL_Process& Address_Space::process() const { return process_; }

unsigned int Address_Space::read(Byte_String& out, const Unsigned_Bits& address, unsigned int length) {
    // A large read is traced but still carried out in full.
    if (length > kLargeRead)
        traceError(__PRETTY_FUNCTION__, __LINE__, "WARNING: Reading %d bytes from debuggee", static_cast<int>(length));
    const unsigned count = system_read(out, address, length);
    if (count > 0) trapManager_->adjust_read(address, out);
    return count;
}

void Address_Space::remove_monitor(Memory_Monitor* monitor) { monitors_->remove(monitor); }

void Address_Space::remove_trap(User_Trap* trap) { trapManager_->remove_trap(trap); }

void Address_Space::remove_watchpoint(Watchpoint* watchpoint) { watchpoint_manager().remove(watchpoint); }

List<Watchpoint*>& Address_Space::watchpoints() { return watchpoint_manager().watchpoints(); }

unsigned int Address_Space::write(const Byte_String& bytes, const Unsigned_Bits& address, unsigned int length,
                                  char fill) {
    Byte_String filled;
    const Byte_String* buffer = &bytes;
    // Short input is padded at the end: 2 bytes with length 4 and fill 0 are written as those 2
    // bytes and two zeros. Input that is long enough is used without a copy.
    if (bytes.length() < length) {
        filled = Byte_String(length, fill);
        filled.overlay_with(bytes, 0);
        buffer = &filled;
    }
    unsigned count = system_write(*buffer, address, length);
    // More than was asked is no count (the platform's failure value): nothing
    // was written.
    if (count > length) count = 0;
    // Works from the count really written, so a partial write does not touch traps beyond it, and
    // comes before the monitors are refreshed.
    if (count > 0) trapManager_->adjust_write(address, *buffer, count);
    if (count < length)
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Unable to write 0x%x bytes at location 0x%llx.  Only 0x%x bytes written.",
                 length, address.value(), count);
    if (count > 0) monitors_->refresh_meeting(address, closedEnd(address, count));
    return count;
}

// Appending puts the newest sections last, where section_at starts its scan. The section pointers
// are copied now, so a section the module gains later is not listed by this call.
void Address_Space::add_module(DSL_Loaded_Module* module) {
    modules_.append(module);
    List<DSL_Loaded_Section*>& own = module->sections();
    for (unsigned i = 0; i < own.count(); ++i) sections_.append(own[i]);
}

// The process is told and the traps are removed while the module and its sections still exist. The
// own list lives in the module, so it must be walked before the delete.
void Address_Space::remove_module(DSL_Loaded_Module* module) {
    if (modules_.findItem(module) == 0) return;
    process_.module_removed(*module);
    trapManager_->remove_module_traps(*module);
    List<DSL_Loaded_Section*>& own = module->sections();
    for (unsigned i = 0; i < own.count(); ++i) {
        // findItem gives a position from 1, with 0 for absent, while remove counts from 0: the
        // third section is found at 3 and removed at 2.
        const unsigned at = sections_.findItem(own[i]);
        if (at != 0) sections_.remove(at - 1);
    }
    delete module;
    const unsigned at = modules_.findItem(module);
    if (at != 0) modules_.remove(at - 1);
}

DSL_Loaded_Section* Address_Space::section_at(const Unsigned_Bits& address) {
    if (remembered_ != nullptr && remembered_->range().contains(address)) return remembered_;
    for (unsigned i = sections_.count(); i-- > 0;) {
        if (sections_[i]->range().contains(address)) {
            remembered_ = sections_[i];
            return remembered_;
        }
    }
    return nullptr;
}

// Has to be called before a section dies: section_at dereferences the remembered pointer before it
// scans the list.
void Address_Space::forget_section(const DSL_Loaded_Section* section) {
    if (remembered_ == section) remembered_ = nullptr;
}

void Address_Space::refresh_monitors() { monitors_->refresh_all(); }
