#include "engine/debuggee/thread.h"

#include "engine/debuggee/address_space.h"
#include "engine/debuggee/loaded_module.h"
#include "engine/debuggee/operating_system.h"
#include "engine/debuggee/process.h"
#include "engine/debuggee/stack_frame.h"
#include "engine/debuggee/trap_manager.h"
#include "engine/debuggee/watchpoint_manager.h"
#include "foundation/assertion.h"
#include "foundation/cul_exception.h"
#include "foundation/debugger_settings.h"
#include "foundation/message.h"
#include "foundation/trace.h"
#include "ppc/hsl_disassembler.h"
#include "ppc/hsl_register.h"

namespace {

constexpr int kRefused = 1;
constexpr int kRegisterNotAvailable = 2;

}  // namespace

unsigned Thread_Machine_Expression_Context::read_memory(Byte_String& buffer, const Unsigned_Bits& address,
                                                        unsigned count) const {
    return thread_.process().address_space().read(buffer, address, count);
}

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

Thread::~Thread() { process_.remove_thread(this); }

void Thread::add_thread_event_handler(DSL_Thread_Event_Handler& handler) { eventHandlers_.add(&handler); }

void Thread::add_register_change_handler(DSL_Register_Change_Handler& handler) { registerHandlers_.add(&handler); }

DSL_Absolute_Location& Thread::location() {
    current_address();
    return location_;
}

int Thread::find_frame(const DSL_Absolute_Location& location) {
    for (unsigned index = 0;; ++index) {
        Stack_Frame record;
        if (frame(record, index) != 0) return 0;
        const DSL_Absolute_Location* stack = record.stack_location();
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

HSL_Instruction* Thread::instruction_at(const Unsigned_Bits& address, const HSL_Instruction* previous) {
    HSL_Disassembler& decoder = disassembler();
    const unsigned length = decoder.maximum_instruction_length();
    const unsigned preread = previous == nullptr ? decoder.preread_length(address) : 0;
    Byte_String bytes;
    unsigned offset = 0;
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
    for (unsigned i = 1; i < decoded.count(); ++i) delete decoded[i];
    return first;
}

HSL_Disassembler& Thread::disassembler() { return HSL_Disassembler::instance(); }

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

bool Thread::frame_is_live(const Unsigned_Bits& stack, bool strict) {
    if (stack == Unsigned_Bits(0)) return false;
    const Unsigned_Bits sp = stack_pointer();
    if (sp > stack) return false;
    return !(strict && sp == stack);
}

int Thread::never_called() { return CUL_assert("quen/src/dsl/idsl/idcthrd", 830, "0"); }

void Thread::thaw_internally_frozen_threads() {
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Called...");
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

void Thread::thread_stopped(DSL_Thread_Event_Handler::Thread_Stop_Reason reason, const CUL_Message& message) {
    show_again();
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Signalling thread stop");
    eventHandlers_.tell_backward([reason](DSL_Thread_Event_Handler& handler) { handler.thread_stopped(reason); });
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Signalling process stop");
    process_.all_threads_stopped(this, message);
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Exiting %s", "thread_stopped");
}

bool Thread::watchpoint_hit(int value) { return static_cast<Address_Space&>(space_).watchpoint_manager().watchpoint_hit(*this, value); }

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
    hidden_ = false;
    state_ = kStopped;
    process_.thread_created(*this);
}

Unsigned_Bits Thread::current_address() {
    if (!locationValid_) system_read_location();
    return currentAddress_;
}

void Thread::set_current_address(const Unsigned_Bits& address) {
    currentAddress_ = address;
    location_ = Absolute_Location(space_, address);
    locationValid_ = true;
}

void Thread::set_location(const Unsigned_Bits& address) {
    locationValid_ = false;
    system_set_location(address);
}

bool Thread::all_others_disabled() {
    List<DSL_Thread*>& threads = process_.threads();
    if (threads.count() < 2) return false;
    for (unsigned i = 0; i < threads.count(); ++i)
        if (threads[i] != this && threads[i]->enabled() != 0) return false;
    return true;
}

void Thread::thread_removed(DSL_Thread_Event_Handler::Thread_Remove_Reason reason) {
    state_ = kRemoved;
    if (!hidden_)
        eventHandlers_.tell_backward([reason](DSL_Thread_Event_Handler& handler) { handler.thread_removed(reason); });
    trapManager_.forget_command_thread(this);
    delete this;
}
