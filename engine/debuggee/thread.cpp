/*
 * Carries out the commands of one debuggee thread by turning them into temporary traps, machine
 * single steps and resumes. A command goes to the thread that owns the commands, is refused while
 * another one runs, and calls begin_command to drop the old step state before it plants traps. For
 * range steps, step_thru_internal walks the code and traps its exits, and step_ends_at decides
 * whether a stop ends the command; both work on runToRanges_. Function calls in the debuggee run
 * with traps and watchpoints taken out and the other threads frozen. The current address is cached
 * until something moves the thread.
 */
#include "engine/debuggee/thread.h"

#include "engine/debuggee/address_space.h"
#include "engine/debuggee/heap_checker.h"
#include "engine/debuggee/loaded_module.h"
#include "engine/debuggee/operating_system.h"
#include "engine/debuggee/process.h"
#include "engine/debuggee/stack_frame.h"
#include "engine/debuggee/step_into_stop_finder.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/watchpoint_manager.h"
#include "foundation/assertion.h"
#include "foundation/cul_exception.h"
#include "foundation/debugger_settings.h"
#include "foundation/message.h"
#include "foundation/trace.h"
#include "ppc/hsl_disassembler.h"
#include "ppc/hsl_machine_expression.h"
#include "ppc/hsl_register.h"

#include <memory>
#include <vector>

namespace {

constexpr int kRefused = 1;
constexpr int kRegisterNotAvailable = 2;
constexpr int kTrapForbidden = 15;
constexpr int kNoRange = 999;
// From here to kCannotSave the numbers are message numbers given to failure handlers, not statuses
// returned to a caller.
constexpr int kNoCodeSpace = 117;
constexpr int kCannotResolve = 233;
constexpr int kCallNotRegistered = 234;
constexpr int kCannotRestore = 235;
constexpr int kCannotSave = 236;
constexpr int kCallRunning = 2;
// Bounds the stack walk of plant_return_traps, so a damaged or very deep stack cannot keep it
// going.
constexpr unsigned kMaxReturnFrames = 50;
// Memory is decoded in blocks of this many maximum instruction lengths.
constexpr unsigned kBlockLengths = 32;

// Null when no section covers the address or when it is of another kind; callers have to expect
// both.
Loaded_Section* sectionAt(DSL_Address_Space& space, const Unsigned_Bits& address) {
    return dynamic_cast<Loaded_Section*>(static_cast<Address_Space&>(space).section_at(address));
}

// Gives the disassembler mode for the address, with 0 as the mode for code outside a known
// section.
int modeAt(DSL_Address_Space& space, const Unsigned_Bits& address) {
    Loaded_Section* section = sectionAt(space, address);
    return section != nullptr ? section->width() : 0;
}

using Decoded = std::vector<std::unique_ptr<HSL_Instruction>>;

// Decodes length bytes at the address (with the disassembler's pre-read
// bytes when there is no previous instruction) into the list; the last
// instruction is dropped when it is invalid and others remain. False when
// nothing could be read or decoded.
bool decodeBlock(Decoded& out, DSL_Address_Space& space, HSL_Disassembler& decoder, const Unsigned_Bits& address,
                 unsigned length, int mode, const HSL_Instruction* previous, unsigned addrSize) {
    // Pre-read bytes are needed only at the start of a walk; later blocks pass the previous
    // instruction instead.
    const unsigned preread = previous == nullptr ? decoder.preread_length(address) : 0;
    Byte_String bytes;
    unsigned offset = 0;
    unsigned got = 0;
    // The read must reach beyond the pre-read bytes, or there is nothing at the address itself. If
    // it does not, the block is read again without them, as the memory before the address may be
    // unreadable.
    if (preread != 0 && space.read(bytes, address - Unsigned_Bits(preread), length + preread) > preread) {
        offset = preread;
        // Counts only the bytes from the address on: with 8 pre-read bytes and 100 bytes in the
        // buffer, got is 92.
        got = bytes.length() - preread;
    } else {
        bytes = Byte_String();
        got = space.read(bytes, address, length);
    }
    if (got == 0) return false;
    List<HSL_Instruction*> decoded;
    decoder.disassemble(decoded, bytes, address, got, offset, static_cast<HSL_Disassembler::Mode>(mode),
                        static_cast<HSL_Disassembler::Optimization>(1), previous, static_cast<int>(addrSize));
    unsigned count = decoded.count();
    // An invalid last instruction may just be cut off by the end of the block. Without it the
    // caller's next block starts at its address and decodes it whole. A lone invalid instruction
    // is kept, so that the caller sees it and moves on.
    if (count > 1 && !decoded[count - 1]->is_valid()) {
        delete decoded[count - 1];
        --count;
    }
    // Ownership passes to the list here, which frees the instructions when the walk ends.
    for (unsigned i = 0; i < count; ++i) out.emplace_back(decoded[i]);
    return count != 0;
}

}  // namespace

unsigned Thread_Machine_Expression_Context::read_memory(Byte_String& buffer, const Unsigned_Bits& address,
                                                        unsigned count) const {
    return thread_.process().address_space().read(buffer, address, count);
}

// A register that is not available reads as zero in the register's own size, so an expression can
// still be evaluated; any other failure is raised.
Bit_Pattern Thread_Machine_Expression_Context::read_register(const HSL_Register& reg) const {
    Bit_Pattern value;
    int status = 0;
    const CUL_Status::Code result = thread_.read_register(value, reg, status);
    if (result == 0) return value;
    if (result != kRegisterNotAvailable) throw CUL_Exception(StdException("quen/src/dsl/idsl/idcmxpcn", 61, result));
    Bit_Pattern zero;
    zero.allocate(reg.size());
    return zero;
}

Thread::Thread(Process& process, const EncodedString& name)
    : space_(process.address_space()),
      location_(process.address_space(), Unsigned_Bits(0)),
      context_(*this),
      process_(process),
      table_(OperatingSystem::instance().special_trap_table()),
      name_(name),
      trapManager_(process.trap_manager()) {}

Thread::~Thread() {
    process_.remove_thread(this);
    drop_step_state();
}

// The thread owns the ranges, which are clones or come from the stop condition, and the stop
// condition itself. The pointer is cleared because this runs at each new command and again in the
// destructor.
void Thread::drop_step_state() {
    for (unsigned i = runToRanges_.count(); i-- > 0;) delete runToRanges_[i];
    runToRanges_.removeAll();
    delete stopCondition_;
    stopCondition_ = nullptr;
}

void Thread::add_thread_event_handler(DSL_Thread_Event_Handler& handler) { eventHandlers_.add(&handler); }

void Thread::add_register_change_handler(DSL_Register_Change_Handler& handler) { registerHandlers_.add(&handler); }

DSL_Absolute_Location& Thread::location() {
    // Called for its effect: it has the platform read the location again when the cached one is
    // out of date.
    current_address();
    return location_;
}

// Walks outward until frame() fails and returns 1 if the location lies in a frame's stack area.
// The end is exclusive: a frame at 0x7000 of size 0x40 covers 0x7000 to 0x703f.
int Thread::find_frame(const DSL_Absolute_Location& location) {
    for (unsigned index = 0;; ++index) {
        Stack_Frame record;
        if (frame(record, index) != 0) return 0;
        const DSL_Absolute_Location* stack = record.stack_location();
        // A frame without a stack location cannot contain the address, but frames further out
        // still may.
        if (stack == nullptr) continue;
        const Unsigned_Bits begin = stack->address();
        const Unsigned_Bits at = location.address();
        if (at >= begin && at < begin + Unsigned_Bits(static_cast<unsigned long long>(record.frame_size())))
            return 1;
    }
}

unsigned int Thread::frame_count() {
    unsigned count = 0;
    for (;; ++count) {
        Stack_Frame record;
        if (frame(record, count) != 0) return count;
    }
}

DSL_Process& Thread::process() { return process_; }

CUL_Status::Code Thread::read_register(Bit_Pattern& value, const HSL_Register& reg, int& status) {
    return register_manager().read(reg, value, status);
}

void Thread::remove_thread_event_handler(DSL_Thread_Event_Handler& handler) {
    eventHandlers_.remove_first(&handler);
}

void Thread::remove_register_change_handler(DSL_Register_Change_Handler& handler) {
    registerHandlers_.remove_first(&handler);
}

// Moves the thread without running it, then reports a plain stop so that the handlers pick up the
// new place. A location from another address space or an exiting thread is refused before anything
// changes.
CUL_Status::Code Thread::jump_to(const DSL_Absolute_Location& location) {
    if (&location.address_space() != &space_ || exiting_) return kRefused;
    set_location(location.address());
    thread_stopped(DSL_Thread_Event_Handler::kPlainStop, CUL_Message());
    return 0;
}

CUL_Status::Code Thread::write_register(const Bit_Pattern& value, const HSL_Register& reg) {
    const CUL_Status::Code result = register_manager().write(reg, value);
    if (result == 0) notify_register_change(reg);
    return result;
}

// Decodes one instruction, which the caller then owns. Null means that the full maximum
// instruction length could not be read at the address or that nothing was decoded.
HSL_Instruction* Thread::instruction_at(const Unsigned_Bits& address, const HSL_Instruction* previous) {
    HSL_Disassembler& decoder = disassembler();
    const unsigned length = decoder.maximum_instruction_length();
    const unsigned preread = previous == nullptr ? decoder.preread_length(address) : 0;
    Byte_String bytes;
    unsigned offset = 0;
    // Unlike decodeBlock, a partial read is not accepted here; it falls back to reading without
    // the pre-read bytes.
    if (preread != 0 && space_.read(bytes, address - Unsigned_Bits(preread), length + preread) == length + preread) {
        offset = preread;
    } else {
        bytes = Byte_String();
        if (space_.read(bytes, address, length) != length) return nullptr;
    }
    int mode = 0;
    if (auto* section = dynamic_cast<Loaded_Section*>(static_cast<Address_Space&>(space_).section_at(address)))
        mode = section->width();
    List<HSL_Instruction*> decoded;
    decoder.disassemble(decoded, bytes, address, length, offset, static_cast<HSL_Disassembler::Mode>(mode),
                        static_cast<HSL_Disassembler::Optimization>(1), previous,
                        static_cast<int>(process_.addr_size()));
    HSL_Instruction* first = decoded.count() != 0 ? decoded[0] : nullptr;
    // The buffer can hold several short instructions; the caller gets the first and the rest are
    // freed here.
    for (unsigned i = 1; i < decoded.count(); ++i) delete decoded[i];
    return first;
}

HSL_Disassembler& Thread::disassembler() { return HSL_Disassembler::instance(); }

// Disables the other threads for a step or a call. Threads already disabled are passed over and
// not marked, so thawing does not enable a thread that was disabled before.
void Thread::internally_freeze_threads() {
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Called...");
    List<DSL_Thread*>& threads = process_.threads();
    for (unsigned i = 0; i < threads.count(); ++i) {
        auto* other = static_cast<Thread*>(threads[i]);
        if (other == this || other->enabled() == 0 || other->exiting_ || other->hidden_) continue;
        other->internallyFrozen_ = true;
        other->disable();
    }
}

void Thread::notify_register_change(const HSL_Register& reg) {
    if (hidden_) return;
    registerHandlers_.tell([this, &reg](DSL_Register_Change_Handler& handler) { handler.register_changed(*this, reg); });
}

// Tells whether a stop belongs to a deeper recursive call: the frame with this stack value must
// still be live with the stack pointer strictly below it, and a frame beyond the innermost must
// return to the current address.
bool Thread::is_recursive_hit(const Unsigned_Bits& stack) {
    if (!frame_is_live(stack, true)) return false;
    const Unsigned_Bits address = current_address();
    for (unsigned index = 1;; ++index) {
        Stack_Frame record;
        if (frame(record, index) != 0) return false;
        const DSL_Absolute_Location* back = record.return_location();
        if (back != nullptr && back->address() == address) return true;
    }
}

// The stack grows downwards, so a frame is live while the stack pointer has not risen above it.
// For 0x7000, a pointer of 0x6ff0 is live, 0x7000 only when not strict, and 0x7010 not at all. A
// stack value of 0 counts as no frame.
bool Thread::frame_is_live(const Unsigned_Bits& stack, bool strict) {
    if (stack == Unsigned_Bits(0)) return false;
    const Unsigned_Bits sp = stack_pointer();
    if (sp > stack) return false;
    return !(strict && sp == stack);
}

int Thread::never_called() { return CUL_assert("quen/src/dsl/idsl/idcthrd", 830, "0"); }

void Thread::thaw_internally_frozen_threads() {
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Called...");
    // Walks a copy, so a change to the process's own list while threads are enabled cannot upset
    // the loop.
    const List<DSL_Thread*> threads(process_.threads());
    for (unsigned i = threads.count(); i-- > 0;) {
        auto* thread = static_cast<Thread*>(threads[i]);
        if (!thread->internallyFrozen_) continue;
        thread->enable();
        thread->internallyFrozen_ = false;
    }
}

void Thread::report_special_trap_hit(const Special_Trap& trap, int value) {
    show_again();
    eventHandlers_.tell_backward([&trap, value](DSL_Thread_Event_Handler& handler) {
        handler.special_trap_hit(trap, value);
    });
}

// The order matters: a hidden thread is shown first, then its own handlers hear of the stop, and
// the process reports its stop last.
void Thread::thread_stopped(DSL_Thread_Event_Handler::Thread_Stop_Reason reason, const CUL_Message& message) {
    show_again();
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Signalling thread stop");
    eventHandlers_.tell_backward([reason](DSL_Thread_Event_Handler& handler) { handler.thread_stopped(reason); });
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Signalling process stop");
    process_.all_threads_stopped(this, message);
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Exiting %s", "thread_stopped");
}

bool Thread::watchpoint_hit(int value) { return static_cast<Address_Space&>(space_).watchpoint_manager().watchpoint_hit(*this, value); }

// To the handlers the thread looks removed, but the object lives on and show_again can bring it
// back. It also stops being the command thread, so later commands are not passed to it.
void Thread::hide_as_system_thread() {
    if (hidden_ || DebuggerSettings::instance()->number(DebuggerSettings::kHIDE_SYSTEM_THREADS) == 0) return;
    state_ = kHidden;
    hidden_ = true;
    eventHandlers_.tell_backward([](DSL_Thread_Event_Handler& handler) {
        handler.thread_removed(DSL_Thread_Event_Handler::kLeavesView);
    });
    trapManager_.forget_command_thread(this);
}

void Thread::show_again() {
    if (!hidden_) return;
    // Cleared before the process announces the thread, so handlers that look at it find it
    // visible.
    hidden_ = false;
    state_ = kStopped;
    process_.thread_created(*this);
}

Unsigned_Bits Thread::current_address() {
    if (!locationValid_) system_read_location();
    return currentAddress_;
}

// The only place here that marks the cache valid; the address and location_ must change together.
void Thread::set_current_address(const Unsigned_Bits& address) {
    currentAddress_ = address;
    location_ = Absolute_Location(space_, address);
    locationValid_ = true;
}

void Thread::set_location(const Unsigned_Bits& address) {
    // Invalidated before the platform call, so an address recorded during that call would stay
    // valid.
    locationValid_ = false;
    system_set_location(address);
}

// A thread on its own gives false, since there are no others that could be disabled.
bool Thread::all_others_disabled() {
    List<DSL_Thread*>& threads = process_.threads();
    if (threads.count() < 2) return false;
    for (unsigned i = 0; i < threads.count(); ++i)
        if (threads[i] != this && threads[i]->enabled() != 0) return false;
    return true;
}

void Thread::thread_removed(DSL_Thread_Event_Handler::Thread_Remove_Reason reason) {
    state_ = kRemoved;
    // A hidden thread's handlers were already told of its removal when it was hidden, so they are
    // not told twice.
    if (!hidden_)
        eventHandlers_.tell_backward([reason](DSL_Thread_Event_Handler& handler) { handler.thread_removed(reason); });
    trapManager_.forget_command_thread(this);
    // The object ends here, so it must live on the heap and the caller must not touch it after
    // this call.
    delete this;
}

// Starts a function in the debuggee. It returns 2 when the function is running, 3 when the call
// could not be set up but the registers were restored, and 1 on the other failures. In the first
// case the result reaches the handler later, through end_function_call.
int Thread::execute_function(Unsigned_Bits function, Unsigned_Bits value, DSL_Function_Call_Handler& handler) {
    if (function == Unsigned_Bits(0) || value == Unsigned_Bits(0)) {
        handler.function_call_failed(CUL_Message(kCannotResolve));
        return 1;
    }
    Register_Manager& registers = register_manager();
    // Must come before set_function_call changes registers; the saved set is what brings the
    // thread back afterwards.
    if (registers.save_all() != 0) {
        handler.function_call_failed(CUL_Message(kCannotSave));
        return 1;
    }
    Watchpoint_Manager& watcher = static_cast<Address_Space&>(space_).watchpoint_manager();
    // Traps and watchpoints come out and the other threads are frozen, so the called function runs
    // through without stops meant for the user's code.
    trapManager_.uninstall_all(nullptr);
    watcher.remove_all_from_debuggee();
    internally_freeze_threads();
    std::uint64_t returnAddress = 0;
    const int setUp = set_function_call(value.value(), function.value(), &returnAddress);
    // Setting up the call may have moved the thread, so neither the cached address nor the
    // platform's own may be used again.
    locationValid_ = false;
    system_invalidate_current_location();
    // Here a nonzero result means success, the reverse of the status codes elsewhere.
    if (setUp != 0) {
        callHandler_ = &handler;
        callReturn_ = Unsigned_Bits(returnAddress);
        process_.run_execute_function(*this, callReturn_);
        // Every trap is out, the one under the old address too: there is
        // nothing to step over, and a step's end would be a stray trap stop.
        lastStepWasCall_ = false;
        system_go();
        callState_ = kCallRunning;
        return 2;
    }
    handler.function_call_failed(CUL_Message(kCallNotRegistered));
    const bool restored = registers.restore_all() == 0;
    // The debuggee gets its traps and its other threads back at once.
    trapManager_.install_all(0);
    watcher.restore_all_to_debuggee();
    thaw_internally_frozen_threads();
    if (restored) return 3;
    callReturn_ = Unsigned_Bits(0);
    return 1;
}

// Undoes execute_function once the function has returned. The registers come first; without them
// the traps stay out and the handler is told of the failure.
void Thread::end_function_call() {
    if (register_manager().restore_all() != 0) {
        if (callHandler_ != nullptr) callHandler_->function_call_failed(CUL_Message(kCannotRestore));
        return;
    }
    trapManager_.install_all(0);
    static_cast<Address_Space&>(space_).watchpoint_manager().restore_all_to_debuggee();
    thaw_internally_frozen_threads();
    locationValid_ = false;
    system_invalidate_current_location();
    // Picked up before the command ends. The call state is cleared before the handler runs,
    // because a new command started by the handler may set it again.
    DSL_Function_Call_Handler* handler = callHandler_;
    process_.end_command();
    callState_ = 0;
    callReturn_ = Unsigned_Bits(0);
    // Last: the handler may start the next command at once.
    if (handler != nullptr) handler->function_call_ended();
}

// After a hop the thread has left the instruction it had to get past and can run freely. After
// another stop it first makes a hop step.
void Thread::continue_function_call() {
    if (trapManager_.winner().type() == TrapTag::kHop) {
        system_go();
    } else {
        single_step(nullptr, true);
    }
}

// Both tests are needed: the thread can also reach the return address while no call is running.
bool Thread::at_function_call_return() { return callState_ == kCallRunning && current_address() == callReturn_; }

// Sets nothing up; the result 0 makes execute_function report the failure and put everything back.
int Thread::set_function_call(std::uint64_t, std::uint64_t, std::uint64_t*) { return 0; }

void Thread::start_heap_check() {
    Heap_Checker* checker = process_.heap_checker();
    if (checker != nullptr && checker->ready()) {
        process_.run_heap_check();
        resume();
        return;
    }
    process_.heap_check_failed(CUL_Message(kNoCodeSpace));
}

// Code outside a known section may hold a trap; only a section that forbids traps says no.
bool Thread::may_hold_trap(const Unsigned_Bits& address) {
    Loaded_Section* section = sectionAt(space_, address);
    return section == nullptr || !section->trap_forbidden();
}

// Used once begin_command has run and the command cannot go on. Without it the process would still
// have a current command and refuse the next one.
void Thread::abandon_command() {
    trapManager_.clear_temp_traps(true);
    process_.end_command();
}

CUL_Status::Code Thread::go() { return go(List<DSL_Absolute_Location*>()); }

CUL_Status::Code Thread::go(const List<DSL_Absolute_Location*>& stopLocations) {
    Thread* runner = command_thread();
    // Another thread may own the commands; the request is then passed on whole, and that thread
    // makes the checks.
    if (runner != nullptr && runner != this) return runner->go(stopLocations);
    if (!process_.noCurrentCommand()) return kRefused;
    // No command thread is named, as go is not tied to one thread.
    begin_command(kStepOver, nullptr);
    for (unsigned i = stopLocations.count(); i-- > 0;) {
        const Unsigned_Bits at = stopLocations[i]->address();
        // Places that may not hold a trap are passed over without failing the command.
        if (!may_hold_trap(at)) continue;
        // Ending the command doubles as the error flag: the test after the loop sees that no
        // command is current, removes the traps planted so far and refuses.
        if (trapManager_.add_temp_trap(TrapTag::kDestination, at, stack_pointer()) != 0) process_.end_command();
    }
    if (process_.noCurrentCommand()) {
        trapManager_.clear_temp_traps(true);
        return kRefused;
    }
    resume();
    return 0;
}

CUL_Status::Code Thread::step() {
    Thread* runner = command_thread();
    if (runner != nullptr && runner != this) return runner->step();
    if (!process_.noCurrentCommand()) return kRefused;
    if (!may_hold_trap(current_address())) return kTrapForbidden;
    begin_command(kStepInto, this);
    // Steps into calls, because a plain machine step follows the call; step_instruction goes
    // through step_over_call instead.
    const int rc = single_step(nullptr, false);
    if (rc != 0) abandon_command();
    return rc;
}

CUL_Status::Code Thread::step_instruction() {
    Thread* runner = command_thread();
    if (runner != nullptr && runner != this) return runner->step_instruction();
    if (!process_.noCurrentCommand()) return kRefused;
    if (!may_hold_trap(current_address())) return kTrapForbidden;
    begin_command(kStepOver, this);
    const int rc = step_over_call(nullptr, false);
    if (rc != 0) abandon_command();
    return rc;
}

// Takes ownership of stopCondition, so the refusals delete it too. The ranges are cloned and stay
// the caller's.
CUL_Status::Code Thread::run_to(const List<DSL_Address_Range*>& ranges, int kind, int flag,
                                Step_Into_Stop_Finder* stopCondition) {
    Thread* runner = command_thread();
    if (runner != nullptr && runner != this) return runner->run_to(ranges, kind, flag, stopCondition);
    if (!process_.noCurrentCommand()) {
        delete stopCondition;
        return kRefused;
    }
    if (!may_hold_trap(current_address())) {
        delete stopCondition;
        return kTrapForbidden;
    }
    begin_command(kind, this);
    runToFlag_ = flag != 0;
    // Has to come after begin_command, which deletes the stop condition and the ranges of the step
    // before.
    stopCondition_ = stopCondition;
    for (unsigned i = 0; i < ranges.count(); ++i) runToRanges_.append(ranges[i]->clone());
    // step_thru_internal abandons the command itself when it fails, so its result is returned as
    // it is.
    if (runToRanges_.count() != 0) return step_thru_internal(current_address());
    const int rc = single_step(nullptr, false);
    if (rc != 0) abandon_command();
    return rc;
}

CUL_Status::Code Thread::step_return(unsigned int frames) {
    Thread* runner = command_thread();
    if (runner != nullptr && runner != this) return runner->step_return(frames);
    if (!process_.noCurrentCommand() || frames == 0) return kRefused;
    begin_command(kStepOver, this);
    process_.arm_longjmp_routine(*this, 1);
    // For two or more frames the traps go straight to the return addresses, with no run inside the
    // current function first.
    if (frames >= 2) return set_return_trap(frames);
    // Run to the next branch, call or epilog instruction first.
    HSL_Disassembler& decoder = disassembler();
    const unsigned length = decoder.maximum_instruction_length();
    const Unsigned_Bits here = current_address();
    const int mode = modeAt(space_, here);
    Decoded decoded;
    Unsigned_Bits at = here;
    const HSL_Instruction* found = nullptr;
    while (found == nullptr) {
        const std::size_t from = decoded.size();
        // Points to an instruction held by decoded, so it stays valid while the list grows.
        const HSL_Instruction* previous = from != 0 ? decoded.back().get() : nullptr;
        if (length == 0 || !decodeBlock(decoded, space_, decoder, at, kBlockLengths * length, mode, previous,
                                        process_.addr_size()))
            break;
        for (std::size_t i = from; i < decoded.size() && found == nullptr; ++i) {
            const HSL_Instruction& in = *decoded[i];
            if (in.is_branch_transfer() || in.is_call_transfer() || in.is_epilog_instruction()) found = &in;
            // Each instruction moves the start of the next block on. A size of 0 counts as 1, so
            // the search cannot stand still.
            at = in.address() + Unsigned_Bits(in.size() != 0 ? in.size() : 1);
        }
    }
    // Nothing was found, or the thread already stands on such an instruction, so the traps go to
    // the return addresses at once.
    if (found == nullptr || found->address() == here) return set_return_trap(1);
    if (trapManager_.add_temp_trap(TrapTag::kReturn, found->address(), Unsigned_Bits(0)) != 0) {
        abandon_command();
        return kRefused;
    }
    resume();
    return 0;
}

// If the current address has a trap, running on would hit it again at once, so the thread first
// hops one instruction past it.
void Thread::resume() {
    trapManager_.step_over_trap_at(current_address());
    if (trapManager_.stepped_over_trap() == nullptr) {
        lastStepWasCall_ = false;
        system_go();
    } else {
        single_step(nullptr, true);
    }
}

// Resets what the last command left behind. Callers set their ranges, flag and stop condition
// after this call, or they would be lost.
void Thread::begin_command(int kind, Thread* commandThread) {
    drop_step_state();
    commandKind_ = kind;
    runToFlag_ = false;
    lastStepWasCall_ = false;
    trapManager_.clear_temp_traps(true);
    trapManager_.set_command_thread(commandThread);
    process_.run_step(commandThread);
    command_started();
}

DSL_Address_Range* Thread::run_to_range_at(const Unsigned_Bits& address) const {
    for (unsigned i = 0; i < runToRanges_.count(); ++i)
        if (runToRanges_[i]->contains(address)) return runToRanges_[i];
    return nullptr;
}

// Steps one machine instruction, decoding it at the current address if none is passed in. With hop
// set, the step only gets the thread past a trap and is not the user's step.
int Thread::single_step(HSL_Instruction* instruction, bool hop) {
    std::unique_ptr<HSL_Instruction> own;
    if (instruction == nullptr) {
        own.reset(instruction_at(current_address(), nullptr));
        instruction = own.get();
    }
    lastStepWasCall_ = false;
    if (instruction != nullptr) {
        if (instruction->is_trap()) {
            // A trap compiled into the program cannot be single-stepped: it
            // runs with a trap after it.
            trap_after_instruction(*instruction, hop ? TrapTag::kHop : TrapTag::kDestination, stack_pointer());
            trapManager_.step_over_trap_at(current_address());
            lastStepWasCall_ = false;
            system_go();
            return 0;
        }
        // step_ends_at reads this later to tell whether the thread has just entered a called
        // function.
        lastStepWasCall_ = instruction->is_call_transfer();
        // The trap after the call lets a step into code that may not be stopped in run on until
        // the call returns; step_ends_at looks for it.
        if (lastStepWasCall_ && commandKind_ != kStepOver && !skips_failsafe())
            trap_after_instruction(*instruction, TrapTag::kFailsafe, stack_pointer());
    }
    trapManager_.prepare_single_step(current_address(), hop);
    internally_freeze_threads();
    return system_machine_step(hop ? 1 : 0, instruction, stack_pointer());
}

// Runs a call or a compiled-in trap as one step. For a 5-byte call at 0x1000 the trap goes to
// 0x1005, noted with the current stack pointer, and the thread runs to it. Other instructions take
// a plain machine step.
int Thread::step_over_call(HSL_Instruction* instruction, bool hop) {
    // Armed before the thread moves, since a longjmp in the called function would pass by the trap
    // after the call.
    process_.arm_longjmp_routine(*this, 0);
    std::unique_ptr<HSL_Instruction> own;
    if (instruction == nullptr) {
        own.reset(instruction_at(current_address(), nullptr));
        instruction = own.get();
    }
    if (instruction == nullptr) return single_step(nullptr, hop);
    if (!instruction->is_call_transfer() && !instruction->is_trap()) return single_step(instruction, hop);
    trap_after_instruction(*instruction, hop ? TrapTag::kHop : TrapTag::kDestination, stack_pointer());
    resume();
    return 0;
}

int Thread::set_return_trap(unsigned int firstFrame) {
    if (plant_return_traps(firstFrame) == 0) {
        // Nothing would stop the thread on its way back.
        abandon_command();
        return kRefused;
    }
    resume();
    return 0;
}

// Plants a trap at the return address of up to 50 frames, starting with firstFrame; for 1 these
// are frames 1 to 50. Returns the number planted, where 0 means that nothing would stop the
// thread.
unsigned Thread::plant_return_traps(unsigned int firstFrame) {
    unsigned planted = 0;
    for (unsigned index = firstFrame; index < firstFrame + kMaxReturnFrames; ++index) {
        Stack_Frame record;
        if (frame(record, index) != 0) break;
        const DSL_Absolute_Location* back = record.return_location();
        const DSL_Absolute_Location* stack = record.stack_location();
        if (back == nullptr) break;
        const Unsigned_Bits returnAddress = back->address();
        const Unsigned_Bits stackValue = stack != nullptr ? stack->address() : Unsigned_Bits(0);
        std::unique_ptr<HSL_Instruction> there(instruction_at(returnAddress, nullptr));
        // The instruction at the return address cannot carry a trap, so the trap goes after it.
        if (there != nullptr && !there->is_trap_valid()) {
            if (trap_after_instruction(*there, TrapTag::kDestination, stackValue) == 0) ++planted;
            continue;
        }
        if (trapManager_.add_temp_trap(TrapTag::kDestination, returnAddress, stackValue) != 0) break;
        ++planted;
    }
    return planted;
}

// Looks for the first place behind the instruction that can carry a trap. If a 5-byte instruction
// at 0x1000 is followed by a 2-byte one that cannot, the trap goes to 0x1007.
int Thread::trap_after_instruction(const HSL_Instruction& instruction, int kind, const Unsigned_Bits& stack) {
    Unsigned_Bits at = instruction.address() + Unsigned_Bits(instruction.size());
    for (;;) {
        std::unique_ptr<HSL_Instruction> next(instruction_at(at, nullptr));
        // An undecodable or empty instruction ends the search too; add_temp_trap then decides
        // about that address.
        if (next == nullptr || next->is_trap_valid() || next->size() == 0) break;
        at = at + Unsigned_Bits(next->size());
    }
    return trapManager_.add_temp_trap(kind, at, stack);
}

// Plants traps wherever the instruction can lead: at the transfer target, and behind it if it can
// fall through. It returns 1 only when there is no valid instruction to work from.
int Thread::trap_next_instrs(int kind, HSL_Instruction* instruction, const Unsigned_Bits& stack) {
    std::unique_ptr<HSL_Instruction> own;
    if (instruction == nullptr) {
        own.reset(instruction_at(current_address(), nullptr));
        instruction = own.get();
    }
    if (instruction == nullptr) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Cannot create instruction for location 0x%llx.  No breakpoint set",
                 static_cast<unsigned long long>(current_address().value()));
        return 1;
    }
    if (!instruction->is_valid()) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Instruction at location 0x%llx is invalid.  No breakpoint set",
                 static_cast<unsigned long long>(instruction->address().value()));
        return 1;
    }
    bool fallThrough = instruction->can_fall_thru();
    if (instruction->is_call_transfer() || instruction->is_branch_transfer()) {
        if (const Unsigned_Bits* target = instruction->transfer_location()) {
            trapManager_.add_temp_trap(kind, *target, stack);
        } else if (const HSL_Machine_Expression* expression = instruction->transfer_location_expression()) {
            // The target depends on registers or memory, so it is worked out from the thread's
            // present values and holds only until the thread moves.
            trapManager_.add_temp_trap(kind, expression->evaluate(context_), stack);
        } else {
            // No target can be told, so at least the following instruction gets a trap.
            fallThrough = true;
        }
    }
    if (fallThrough) trap_after_instruction(*instruction, kind, stack);
    return 0;
}

// Returns 1 when the step ends at the address and 0 when it goes on. Several of the paths that go
// on add a range holding the address, because step_thru_internal raises a fault when none contains
// it.
int Thread::step_ends_at(const Unsigned_Bits& address) {
    Loaded_Section* section = sectionAt(space_, address);
    // The thread may not stop here, so the step goes on only if a failsafe trap is waiting to
    // catch it.
    if (section != nullptr && section->trap_forbidden()) return trapManager_.has_failsafe_entries() ? 0 : 1;
    if (runToRanges_.count() == 0) return 1;
    if (lastStepWasCall_ && commandKind_ == kStepLine) return 1;
    if (run_to_range_at(address) != nullptr) return 0;
    const bool overCalls = commandKind_ == kStepInto || commandKind_ == kStepOver;
    if (section == nullptr) {
        if (overCalls) return 1;
        // Unknown code has no section to run through, so one byte is enough of a range to carry
        // the step on.
        runToRanges_.append(space_.make_range(address, Unsigned_Bits(1)));
        return 0;
    }
    if (trapManager_.has_failsafe_entries() &&
        (commandKind_ == kStepLine || commandKind_ == kStepLineInto2) && section->no_step(address))
        return 0;
    if (commandKind_ == kStepLine) {
        // The whole section becomes a range, so the step goes on until the thread leaves it.
        runToRanges_.append(section->range().clone());
        return 0;
    }
    if (section->reader_flag() == 0) {
        if (overCalls) return 1;
        runToRanges_.append(section->range().clone());
        return 0;
    }
    if (stopCondition_ == nullptr) return 1;
    DSL_Address_Range* range = stopCondition_->range_after_entry(*section, address, *this);
    if (range == nullptr) {
        // The new function replaces the old ranges, so a return to the old line would count as
        // leaving the range.
        for (unsigned i = runToRanges_.count(); i-- > 0;) delete runToRanges_[i];
        runToRanges_.removeAll();
        range = stopCondition_->range_after_prolog(*section, address, *this);
        if (range == nullptr) return 1;
        // From here on calls are stepped over: the thread is in the function it was to enter, and
        // only the rest of the way to the stop is left.
        commandKind_ = kStepOver;
    }
    // The range came from the stop condition; the thread now owns it and frees it with the others.
    runToRanges_.append(range);
    return 0;
}

// Walks the instructions from the address to the end of its range and plants traps where control
// can leave the range or where the walk cannot follow. Then it lets the thread run, so most of the
// range needs no single steps.
int Thread::step_thru_internal(const Unsigned_Bits& address) {
    const DSL_Address_Range* range = run_to_range_at(address);
    if (range == nullptr) {
        // The command cannot go on: it ends before the fault is raised.
        abandon_command();
        throw CUL_Exception(StdException("quen/src/dsl/idsl/idcthrd", 1116, kNoRange));
    }
    if (commandKind_ == kStepLineInto || commandKind_ == kStepLineInto2) {
        if (Loaded_Section* section = sectionAt(space_, address)) {
            auto* module = dynamic_cast<Loaded_Module*>(&section->module());
            // A module with symbols that is marked as not to be stepped is left through its
            // caller, without walking its code.
            if (module != nullptr && module->reader_module() != nullptr && module->is_nostep_module())
                return set_return_trap(1);
        }
    }
    HSL_Disassembler& decoder = disassembler();
    const unsigned length = decoder.maximum_instruction_length() != 0 ? decoder.maximum_instruction_length() : 1;
    // Exclusive: a range at 0x1000 of size 0x20 ends at 0x1020.
    const Unsigned_Bits end = range->begin().address() + range->size();
    const Unsigned_Bits sp = stack_pointer();
    const int mode = modeAt(space_, address);
    // True only while the walk is on the instruction the thread stands on. A step trap is not
    // planted there; that instruction is stepped directly at the end.
    bool first = address == current_address();
    bool trapSeen = false;
    int result = 0;
    Decoded decoded;
    std::size_t next = 0;
    // Forward branches within the range whose targets the walk has not reached. Only branches with
    // a known target go in, so settle can read the target without a check.
    std::vector<const HSL_Instruction*> pending;
    std::vector<Unsigned_Bits> walked;
    const HSL_Instruction* firstInstruction = nullptr;
    enum { kEarly, kReachedEnd, kUnreadable } how = kReachedEnd;
    Unsigned_Bits a = address;

    auto stepTrapAt = [this](const Unsigned_Bits& at) {
        return trapManager_.add_temp_trap(TrapTag::kStep, at, Unsigned_Bits(0));
    };
    // Drops the branches whose target the walk has reached. Take a branch to 0x1006: if the walk
    // goes from 0x1004 to 0x1008, the target lies inside an instruction and the branch gets a step
    // trap. If the walk comes to 0x1006 itself, nothing is needed.
    auto settle = [&](const Unsigned_Bits& at) {
        for (std::size_t i = 0; i < pending.size();) {
            const Unsigned_Bits target = *pending[i]->transfer_location();
            if (target > at) {
                ++i;
                continue;
            }
            // A target inside the instruction walked last: the thread stops
            // on the branch and single-steps it.
            if (target != at) stepTrapAt(pending[i]->address());
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        }
    };

    while (a < end) {
        if (next == decoded.size()) {
            const Unsigned_Bits left = end - a;
            unsigned blockLength = kBlockLengths * length;
            // Up to two blocks before the end the rest is read in one go, but at least one
            // instruction length. With a length of 15, 700 bytes left are read at once, and 3
            // bytes left become 15.
            if (left <= Unsigned_Bits(2ull * kBlockLengths * length))
                blockLength = left < Unsigned_Bits(length) ? length : static_cast<unsigned>(left.value());
            const HSL_Instruction* previous = decoded.empty() ? nullptr : decoded.back().get();
            if (!decodeBlock(decoded, space_, decoder, a, blockLength, mode, previous, process_.addr_size())) {
                how = kUnreadable;
                break;
            }
        }
        const HSL_Instruction& in = *decoded[next++];
        settle(a);
        if (first) firstInstruction = &in;
        if (in.is_trap()) trapSeen = true;
        bool goOn = true;
        if (!in.is_valid()) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Invalid instruction detected at location 0x%llx",
                     static_cast<unsigned long long>(a.value()));
            // The walk cannot see past this point, so the thread has to stop here. If it already
            // stands here, the direct step after the loop takes over.
            if (!first) stepTrapAt(a);
            goOn = false;
        } else if (!in.is_branch_transfer()) {
            if (in.is_call_transfer()) {
                // The walk does not follow calls; the thread stops on the call, and the next step
                // goes into it or over it.
                if (!first) result = stepTrapAt(a);
                goOn = false;
            }
        } else if (in.transfer_location() == nullptr) {
            // The target is known only when the branch runs, so the thread stops on it.
            if (!first) stepTrapAt(a);
            goOn = false;
        } else {
            const Unsigned_Bits target = *in.transfer_location();
            // A backward branch is harmless when it leads to an instruction already walked,
            // because the exits from there are trapped. A target between two walked starts would
            // run instructions the walk has not seen.
            if (target >= address && target <= a) {
                bool known = target == a;
                for (const Unsigned_Bits& seen : walked) known = known || seen == target;
                if (!known) {
                    if (!first) stepTrapAt(a);
                    goOn = false;
                }
            } else if (target > a && target < end) {
                // The target lies ahead in the range; settle checks it when the walk gets there.
                pending.push_back(&in);
                goOn = in.can_fall_thru();
            } else if (target == current_address()) {
                // The branch leads back to where the thread stands now, outside the part walked,
                // so the thread stops on the branch.
                if (!first) stepTrapAt(a);
                goOn = false;
            } else {
                // The branch leaves the range, so its target is a possible end of the step. The
                // walk goes on only if the branch can fall through.
                result = trapManager_.add_temp_trap(TrapTag::kDestination, target, sp);
                goOn = in.can_fall_thru();
            }
        }
        if (!goOn) {
            how = kEarly;
            break;
        }
        walked.push_back(a);
        a = a + Unsigned_Bits(in.size() != 0 ? in.size() : 1);
        first = false;
    }

    if (how == kEarly) {
        // The walk stopped before it reached these targets, so the code behind them is unchecked
        // and each one gets a trap.
        for (const HSL_Instruction* branch : pending)
            trapManager_.add_temp_trap(TrapTag::kDestination, *branch->transfer_location(), sp);
    } else if (how == kReachedEnd) {
        settle(a);
        // The address after the last instruction, which can lie beyond end: a 4-byte instruction
        // at 0x101e in a range ending at 0x1020 puts the trap at 0x1022.
        result = trapManager_.add_temp_trap(TrapTag::kDestination, a, sp);
    } else {
        // The rest of the range could not be read, so the trap goes to the end of the range.
        result = trapManager_.add_temp_trap(TrapTag::kDestination, end, sp);
    }

    if (result == 0) {
        // The walk ended on the very instruction the thread stands on, and no trap was put on it.
        // It is run as a single step, or over the call when the command asks for that or the
        // instruction is a trap.
        if (how == kEarly && first && firstInstruction != nullptr) {
            HSL_Instruction* at = const_cast<HSL_Instruction*>(firstInstruction);
            result = commandKind_ == kStepOver || trapSeen ? step_over_call(at, false) : single_step(at, false);
        } else {
            // The other threads stay free when the range holds a compiled-in trap; otherwise they
            // are held while this one runs.
            if (!trapSeen) internally_freeze_threads();
            resume();
        }
    }
    // Covers failed traps and failed steps alike, so the callers do not have to abandon the
    // command again.
    if (result != 0) abandon_command();
    return result;
}
