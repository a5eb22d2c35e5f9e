/*
 * Carries a stepping thread through longjmp by way of two traps: one at the branch that ends
 * longjmp, then a temporary one at the address that branch goes to. module_added finds and records
 * the exits, arm plants traps on them and notes the thread's stack pointer, and disarm takes the
 * traps out again. When an exit trap is hit, is_true filters by thread and stack depth, then
 * setBpAtLongjmpTgt decodes the branch and plants the second trap. Exits stay recorded after
 * disarm, so arming does not search the code again.
 */
#include "engine/debuggee/longjmp_routine.h"

#include <memory>

#include "engine/debuggee/address_space.h"
#include "engine/debuggee/loaded_module.h"
#include "engine/debuggee/process.h"
#include "engine/debuggee/thread.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/trap_tag.h"
#include "foundation/cul_exception.h"
#include "foundation/encoded_string.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"
#include "ppc/hsl_disassembler.h"
#include "ppc/hsl_machine_expression.h"

namespace {

// The C library's longjmp leaves through its register-restore routine,
// some 600 bytes past the entry.
constexpr unsigned kExitWindow = 1024;

const char* const kWhere = "LongjmpRoutine::setBpAtLongjmpTgt()";

const EncodedString& longjmpName() {
    static const EncodedString name("longjmp", EncodedString::kUTF8);
    return name;
}

int modeAt(Address_Space& space, const Unsigned_Bits& address) {
    auto* section = dynamic_cast<Loaded_Section*>(space.section_at(address));
    return section != nullptr ? section->width() : 0;
}

struct Decoded {
    List<HSL_Instruction*> list;
    // Frees the instructions on each way out of the scope, including a throw in setBpAtLongjmpTgt
    // once the list is filled.
    ~Decoded() {
        for (unsigned i = 0; i < list.count(); ++i) delete list[i];
    }
};

// An exit leaves for good: an unconditional branch, not a call, whose
// target is not in the instruction (through LR or CTR, or stored in memory).
bool isExit(const HSL_Instruction& instruction) {
    return instruction.is_branch_transfer() && !instruction.can_fall_thru() && !instruction.is_call() &&
           (instruction.transfer_location() == nullptr || instruction.transfer_location_indirect());
}

}  // namespace

Unsigned_Bits* getLongjmpEnd(Process& process, const Unsigned_Bits& address) {
    HSL_Disassembler& decoder = process.disassembler();
    Address_Space& space = static_cast<Address_Space&>(process.address_space());
    // At least 1024 bytes are asked for: a maximum instruction length of 4 gives 400, raised to
    // 1024, while 15 gives 1500 and stays. A shorter read is still searched; only one of no bytes
    // fails.
    unsigned length = 100 * decoder.maximum_instruction_length();
    if (length < kExitWindow) length = kExitWindow;
    Byte_String bytes;
    const unsigned got = space.read(bytes, address, length);
    if (got == 0) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Cannot read memory starting at location 0x%llx", address.value());
        return nullptr;
    }
    // Without a section modeAt would answer 0, and the bytes would be decoded with no known width.
    if (space.section_at(address) == nullptr) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Cannot determine section for memory starting at location 0x%llx",
                 address.value());
        return nullptr;
    }
    Decoded decoded;
    decoder.disassemble(decoded.list, bytes, address, got, 0,
                        static_cast<HSL_Disassembler::Mode>(modeAt(space, address)),
                        static_cast<HSL_Disassembler::Optimization>(1), nullptr,
                        static_cast<int>(process.addr_size()));
    Unsigned_Bits* exit = nullptr;
    for (unsigned i = 0; i < decoded.list.count() && exit == nullptr; ++i) {
        const HSL_Instruction& instruction = *decoded.list[i];
        // Words that do not decode are data between routines (the 64-bit
        // traceback table after longjmp itself): passed over.
        if (!instruction.is_valid()) continue;
        // The address is copied, because the instruction goes away with decoded on return; the
        // caller owns the copy. The first exit ends the loop, so branches of routines further on
        // in the window are not considered.
        if (isExit(instruction)) exit = new Unsigned_Bits(instruction.address());
    }
    if (exit == nullptr)
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Cannot determine exit location of longjmp routine starting at location 0x%llx",
                 address.value());
    return exit;
}

LongjmpRoutine::LongjmpRoutine(Process& process)
    : armed_(nullptr), process_(process), planted_(0), strict_(0) {}

LongjmpRoutine::~LongjmpRoutine() = default;

// The routine is itself the condition, so is_true decides for every exit trap; the handle is kept
// for disarm.
void LongjmpRoutine::plant(Exit& exit) { exit.trap = process_.trap_manager().add_trap(exit.address, this); }

void LongjmpRoutine::module_added(DSL_Loaded_Module& module) {
    auto* common = dynamic_cast<Loaded_Module*>(&module);
    if (common == nullptr) return;
    List<DSL_Absolute_Location*> locations;
    common->find_function_locations(longjmpName(), locations);
    for (unsigned i = locations.count(); i-- > 0;) {
        std::unique_ptr<Unsigned_Bits> end(getLongjmpEnd(process_, locations[i]->address()));
        if (end == nullptr) continue;
        exits_.append(Exit{&module, *end, nullptr});
        // While a step is under way a newly loaded module gets its trap at once, since arm has
        // already run through the list. The list's own element is passed, so that the handle is
        // stored where disarm will find it.
        if (planted_) plant(exits_[exits_.count() - 1]);
    }
    for (unsigned i = locations.count(); i-- > 0;) delete locations[i];
}

void LongjmpRoutine::module_removed(const DSL_Loaded_Module& module) {
    for (unsigned i = exits_.count(); i-- > 0;)
        if (exits_[i].module == &module) exits_.remove(i);
}

void LongjmpRoutine::arm(DSL_Thread& thread, int strict) {
    armed_ = &thread;
    strict_ = strict;
    // Planting happens once until disarm; a further arm only changes the thread, the strictness
    // and the saved stack pointer.
    if (!planted_) {
        for (unsigned i = exits_.count(); i-- > 0;)
            if (exits_[i].trap == nullptr) plant(exits_[i]);
        planted_ = 1;
    }
    savedStack_ = static_cast<Thread&>(thread).stack_pointer();
}

void LongjmpRoutine::disarm() {
    for (unsigned i = exits_.count(); i-- > 0;) {
        if (exits_[i].trap == nullptr) continue;
        process_.trap_manager().remove_trap(exits_[i].trap);
        // The exit itself stays listed; a null handle lets the next arm plant it again.
        exits_[i].trap = nullptr;
    }
    planted_ = 0;
    armed_ = nullptr;
}

bool LongjmpRoutine::is_true(DSL_Thread& thread) {
    if (&thread != armed_) return false;
    const Unsigned_Bits stack = static_cast<Thread&>(thread).stack_pointer();
    // On a stack that grows downwards, a lower stack pointer means the jump lands in a deeper
    // frame than the one being stepped. With 0x1000 saved, 0xFF0 is passed by, 0x1040 is followed,
    // and 0x1000 itself is followed only when strict is zero.
    if (stack < savedStack_) return false;
    if (strict_ && stack == savedStack_) return false;
    // True, which stops the thread at the exit, is the answer only when no trap could be planted
    // at the target.
    return setBpAtLongjmpTgt(thread) == 0;
}

int LongjmpRoutine::setBpAtLongjmpTgt(DSL_Thread& dslThread) {
    Thread& thread = static_cast<Thread&>(dslThread);
    Address_Space& space = static_cast<Address_Space&>(process_.address_space());
    Trap_Manager& traps = thread.trap_manager();
    HSL_Disassembler& decoder = process_.disassembler();
    const unsigned length = decoder.maximum_instruction_length();
    const Unsigned_Bits at = thread.current_address();
    const int mode = modeAt(space, at);
    Decoded decoded;
    try {
        const unsigned preread = decoder.preread_length(at);
        Byte_String bytes;
        const unsigned got = space.read(bytes, at - Unsigned_Bits(preread), preread + length);
        // The read starts preread bytes before the branch. With a preread of 4 and a length of 4,
        // 8 bytes are asked for; if 4 or fewer arrive, none belongs to the branch. The test also
        // keeps got - preread below from wrapping.
        if (got <= preread) throw StdException(kWhere, __LINE__, "Memory read failed");
        decoder.disassemble(decoded.list, bytes, at, got - preread, preread, static_cast<HSL_Disassembler::Mode>(mode),
                            static_cast<HSL_Disassembler::Optimization>(1), nullptr,
                            static_cast<int>(process_.addr_size()));
        if (decoded.list.count() == 0) throw StdException(kWhere, __LINE__, "No instructions disassembled");
        const HSL_Instruction& exit = *decoded.list[0];
        if (!exit.is_branch_transfer()) throw StdException(kWhere, __LINE__, "Instruction is not branch transfer");
        // An expression is evaluated in the thread's own context, so its result holds only while
        // the thread still stands on the branch.
        if (const HSL_Machine_Expression* expression = exit.transfer_location_expression()) {
            const Unsigned_Bits target = expression->evaluate(thread.expression_context());
            if (target == Unsigned_Bits(0))
                throw StdException(kWhere, __LINE__, "Failed to add DEST trap (expression evaluates to 0)");
            if (traps.add_temp_trap(TrapTag::kDestination, target, Unsigned_Bits(0)) != 0)
                throw StdException(kWhere, __LINE__, "Failed to add DEST trap (expression provided)");
        } else if (exit.transfer_location_indirect()) {
            const unsigned size = process_.addr_size();
            Byte_String word;
            const Unsigned_Bits* where = exit.transfer_location();
            // A null location counts as zero bytes read and so ends in the last throw of this
            // branch, as does a partial read such as 4 bytes of 8.
            const unsigned read = where != nullptr ? space.read(word, *where, size) : 0;
            if (read == 4 && size == 4) {
                const Unsigned_Bits target(target_bytes::readU32(word.data()));
                if (traps.add_temp_trap(TrapTag::kDestination, target, Unsigned_Bits(0)) != 0)
                    throw StdException(kWhere, __LINE__, "Failed to add DEST trap (32 bit indirect addr)");
            } else if (read == 8 && size == 8) {
                const Unsigned_Bits target(static_cast<unsigned long long>(target_bytes::readU64(word.data())));
                if (traps.add_temp_trap(TrapTag::kDestination, target, Unsigned_Bits(0)) != 0)
                    throw StdException(kWhere, __LINE__, "Failed to add DEST trap (64 bit indirect addr)");
            } else {
                throw StdException(kWhere, __LINE__, "Cannot read indirect transfer address");
            }
        } else {
            throw StdException(kWhere, __LINE__, "Cannot determine transfer address");
        }
    } catch (const StdException&) {
        // Made with its trace line.
        return 0;
    }
    return 1;
}
