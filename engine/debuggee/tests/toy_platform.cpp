/*
 * Runs the debuggee model against an in-memory target. Traps work through the same system_read and
 * system_write as other accesses, so a planted trap shows up in what is read back from memory.
 * Each process makes and owns its address space and registers with the single toy operating
 * system, which must exist first and is made on first use. Modules are loaded into that space and
 * then announced to the process.
 */
#include "engine/debuggee/tests/toy_platform.h"

#include "engine/debuggee/special_trap.h"
#include "engine/debuggee/stack_frame.h"
#include "engine/debuggee/step_into_stop_finder.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_machine.h"
#include "engine/debuggee/trap_manager.h"
#include "foundation/char_string.h"
#include "foundation/environment.h"
#include "ppc/hsl_register.h"

// The debuggee model's tests run on the toy operating system.
OperatingSystem& OperatingSystem::instance() { return toy::system(); }

namespace toy {

int Machine_Trap::made = 0;
int Machine_Trap::deleted = 0;

Machine_Trap::Machine_Trap(Trap_Manager& manager, Address_Space& space, const Unsigned_Bits& address)
    : ::Machine_Trap(manager, space, address), toySpace_(space) {
    ++made;
}

// Puts the original byte back if the trap is still installed, so the address space must outlive
// its traps.
Machine_Trap::~Machine_Trap() {
    uninstall(nullptr);
    ++deleted;
}

// A nonzero override plants the byte again even when the trap counts as installed. The original is
// read only when it is not installed; otherwise the trap byte itself could be saved as the
// original. A gap at the address leaves the trap uninstalled.
void Machine_Trap::install(int override) {
    if (installed_ && !override) return;
    if (!installed_) {
        Byte_String original;
        if (toySpace_.system_read(original, address_, 1) < 1) return;
        saved_ = original;
    }
    const char trap = static_cast<char>(kTrapByte);
    if (toySpace_.system_write(Byte_String(&trap, 1), address_, 1) == 1) {
        usable_ = 1;
        installed_ = 1;
        end_ = address_ + Unsigned_Bits(1);
    }
}

// Given another space, this writes the saved byte there and leaves the trap installed in its own
// space.
void Machine_Trap::uninstall(::Address_Space* other) {
    if (other != nullptr && other != &toySpace_) {
        other->system_write(saved_, address_, saved_.length());
        return;
    }
    if (!installed_) return;
    toySpace_.system_write(saved_, address_, saved_.length());
    installed_ = 0;
}

Address_Space::Address_Space(Process& process) : ::Address_Space(process), watcher(*this) {}

// The base destructor runs only after memory and watcher are destroyed, so the release happens
// here while both still exist.
Address_Space::~Address_Space() { release(); }

// Stops at the first gap and answers the bytes got: with 0x1000 to 0x1003 mapped, asking for 8 at
// 0x1002 gives 2. Starting in a gap gives 0 and an empty result.
unsigned int Address_Space::system_read(Byte_String& out, const Unsigned_Bits& address, unsigned int length) {
    ++reads;
    std::vector<char> bytes;
    for (unsigned long long a = address.value(); bytes.size() < length && memory.mapped(a); ++a)
        bytes.push_back(static_cast<char>(memory.at(a)));
    out.clear();
    if (!bytes.empty()) out.assign(bytes.data(), static_cast<unsigned>(bytes.size()));
    return static_cast<unsigned>(bytes.size());
}

unsigned int Address_Space::system_write(const Byte_String& bytes, const Unsigned_Bits& address,
                                         unsigned int length) {
    unsigned limit = length < bytes.length() ? length : bytes.length();
    // A forced count can only shorten the real write. With 4 mapped bytes to write, a count of 2
    // writes 2 and answers 2, while a count of 9 writes 4 and answers 9.
    if (forceWriteCount && forcedCount < limit) limit = forcedCount;
    unsigned count = 0;
    for (unsigned long long a = address.value(); count < limit && memory.mapped(a); ++a, ++count)
        memory.bytes()[a] = static_cast<unsigned char>(bytes.data()[count]);
    return forceWriteCount ? forcedCount : count;
}

Thread::Thread(::Process& process, int state, const char* name)
    : ::Thread(process, EncodedString(name, EncodedString::kUTF8)) {
    set_state(state);
}

HSL_Disassembler& Thread::disassembler() { return owner().disassembler(); }

HSL_Disassembler& Process::disassembler() { return decoder != nullptr ? *decoder : toy::disassembler(); }

CUL_Status::Code Thread::frame(Stack_Frame& out, unsigned int index) {
    // An index past the last frame answers 13 and leaves out untouched.
    if (index >= frames.size()) return 13;
    const Frame& f = frames[index];
    DSL_Address_Space& space = process().address_space();
    out = Stack_Frame(space, Unsigned_Bits(f.stack), Unsigned_Bits(f.code), Unsigned_Bits(f.returnAddress),
                      Unsigned_Bits(f.stack), f.size, 0, nullptr, nullptr, nullptr);
    return 0;
}

CUL_Status::Code Thread::Registers::read(const HSL_Register& reg, Bit_Pattern& value, int&) {
    auto found = values.find(reg.id());
    // A register without a stored value leaves the caller's value as it was, whatever readResult
    // says.
    if (found == values.end()) return readResult;
    value = found->second;
    return 0;
}

CUL_Status::Code Thread::Registers::write(const HSL_Register& reg, const Bit_Pattern& value) {
    if (writeResult == 0) values[reg.id()] = value;
    return writeResult;
}

Process::Process(int pid, int specialTrapsDeferred)
    : ::Process(EncodedString::number(pid), EncodedString("1", EncodedString::kUTF8), *new Address_Space(*this), pid,
                FileName(EncodedString("toy", EncodedString::kUTF8)), specialTrapsDeferred) {
    system().add_process(this);
}

// Deletes the space made in the constructor before the base destructor runs, so the test must not
// use the space after deleting the process.
Process::~Process() {
    if (deletedFlag != nullptr) *deletedFlag = true;
    delete &toy_space();
}

Operating_System::Operating_System() { specialTrapTable_ = new Special_Trap_Table(List<Special_Trap*>()); }

CUL_File_Name Operating_System::program_name(const CUL_File_Name& file) {
    FileName base = file.base();
    const EncodedString extension = base.extension();
    if (extension.length() > 1) {
        unsigned int number = 0;
        CharString digits;
        digits.loadFrom(static_cast<const char*>(extension) + 1, EncodedString::kUTF8);
        // Only an all-digit extension above 0 is dropped: prog.12 becomes prog, while prog.0 and
        // prog.so stay whole.
        if (digits.isDigits() && digits.asValue(number) && number > 0) base.change_extension(EncodedString());
    }
    return base;
}

void Operating_System::make_environment() {
    ++environmentsMade;
    environment_ = CUL_Environment::newEnvironment();
}

// Replaces the table and signals_ together so that both hold the same traps. References into the
// old table end here.
void Operating_System::set_special_traps(const List<Special_Trap*>& traps) {
    delete specialTrapTable_;
    specialTrapTable_ = new Special_Trap_Table(traps);
    signals_ = traps;
}

Loaded_Module* load_module(Process& process, Fake_Module& module, unsigned long long loadAddress, int mainProgram) {
    Loaded_Module* loaded =
        new Loaded_Module(process.toy_space(), RDR_Module_Reference(&module), mainProgram, loadAddress);
    const RDR_Executable_Module_Reader* reader = module.executable_module_reader();
    // A module without an executable reader is still loaded, but with no sections.
    if (reader != nullptr)
        for (const RDR_Section* section : reader->sections())
            loaded->add_section(new Loaded_Section(process.toy_space(), loadAddress, *section));
    process.toy_space().add_module(loaded);
    // Announced last, so the process hears of a module that already has its sections and is in the
    // address space.
    process.module_added(*loaded);
    return loaded;
}

Operating_System& system() {
    // Allocated once and not deleted, so it can still be used while other static objects are
    // destroyed at exit.
    static Operating_System* os = new Operating_System();
    return *os;
}

}  // namespace toy


// The platform's stop finder is the common one on the toy platform.
Step_Into_Stop_Finder* Step_Into_Stop_Finder::create() { return new Step_Into_Stop_Finder(); }
