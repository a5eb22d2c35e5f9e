// Doubles for location expressions in a context: a thread and a process
// over a test machine with a list of frames.
#ifndef ENGINE_LANGUAGE_TESTS_EVAL_CONTEXT_DOUBLE_H
#define ENGINE_LANGUAGE_TESTS_EVAL_CONTEXT_DOUBLE_H

#include <cstdlib>
#include <vector>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/debuggee/stack_frame.h"
#include "ppc/tests/memory_image_context.h"

namespace eval_context_double {

// Supplies just enough of the debuggee interfaces for a location expression to be evaluated
// without a running process. A Thread holds a process record, a test machine and an address space
// and ties them together in its constructor; a test then fills the machine, pushes frames, and
// hands the thread to the evaluator's context. Registers and memory come from the machine through
// expression_context(), while read and write on a space or location move nothing and return 0. New
// locations come from the space and compute on plain address values. Stubs that must return a
// reference to something the doubles do not hold abort, so a test that reaches one stops there.
class Process : public DSL_Process {
public:
    // Address size in bytes, as answered by addr_size(). It stays 4 unless a test changes it; the
    // fuzz target writes 4 or 8 here before it builds anything over the thread.
    unsigned addrSize = 4;
    // Not owned. Thread's constructor points it at its own space; a Process used alone needs it
    // set before address_space(), which dereferences it without a check.
    DSL_Address_Space* space = nullptr;

    DSL_Address_Space& address_space() override { return *space; }
    void add_heap_check_handler(DSL_Heap_Check_Event_Handler&) override {}
    void add_process_event_handler(DSL_Process_Event_Handler&) override {}
    void add_process_notice_handler(DSL_Process_Notice_Handler&) override {}
    Load_Trap* add_load_trap(const CUL_File_Name&, CUL_Condition*) override { return {}; }
    const List<int>& special_trap_defaults() override { std::abort(); }
    void detach() override {}
    void go() override {}
    void heap_check() override {}
    int reserved1() override { return {}; }
    int command_running() override { return {}; }
    int any_thread(const DSL_Absolute_Location&) override { return {}; }
    int reserved2() override { return {}; }
    DSL_Process_ID& process_id() override { std::abort(); }
    DSL_Process_ID& parent_process_id() override { std::abort(); }
    unsigned int addr_size() override { return addrSize; }
    int reserved3() override { return {}; }
    void remove_process_event_handler(DSL_Process_Event_Handler&) override {}
    void remove_heap_check_handler(DSL_Heap_Check_Event_Handler&) override {}
    void remove_process_notice_handler(DSL_Process_Notice_Handler&) override {}
    void remove_load_trap(Load_Trap*) override {}
    int reserved4() override { return {}; }
    int set_special_trap_state(Special_Trap&, int) override { return {}; }
    int special_trap_state(Special_Trap&) override { return {}; }
    int stop_for_command() override { return {}; }
    void terminate() override {}
    List<DSL_Thread*>& threads() override { std::abort(); }
    DSL_Address_Range* step_through_range(const Unsigned_Bits&) override { return {}; }
};

// A location that is only an address.
class Location : public DSL_Absolute_Location {
public:
    // Copies the address but keeps only a pointer to the space, so the space has to outlive the
    // location and everything made from it by clone(), + or -.
    Location(DSL_Address_Space& space, const Unsigned_Bits& address) : space_(&space), address_(address) {}
    User_Trap* set_trap(CUL_Condition*) const override { return nullptr; }
    const Unsigned_Bits& address() const override { return address_; }
    DSL_Address_Space& address_space() const override { return *space_; }
    // The result is allocated with new and not recorded here, so it belongs to the caller. The
    // private copy constructor is reachable because this is a member.
    DSL_Absolute_Location* clone() const override { return new Location(*this); }
    // Leaves the string as it came in and returns it, so calls can still be chained.
    EncodedString& text(EncodedString& out) const override { return out; }
    DSL_Loaded_Section* section() const override { return nullptr; }
    // Gives a new heap object in the same space and leaves this one unchanged: 0x7fff0040 plus
    // 0x10 gives a location at 0x7fff0050. The caller has to delete it.
    DSL_Absolute_Location* operator+(const Unsigned_Bits& offset) const override {
        return new Location(*space_, address_.value() + offset.value());
    }
    // Moves this location in place, with no allocation, unlike operator+.
    DSL_Absolute_Location& operator+=(const Unsigned_Bits& offset) override {
        address_ = address_.value() + offset.value();
        return *this;
    }
    DSL_Absolute_Location* operator-(const Unsigned_Bits& offset) const override {
        return new Location(*space_, address_.value() - offset.value());
    }
    // The distance from the other address to this one, as a number and not a location: 0x7fff0080
    // less 0x7fff0040 gives 0x40. The spaces of the two are not compared.
    Unsigned_Bits operator-(const DSL_Absolute_Location& other) const override {
        return address_.value() - other.address().value();
    }
    DSL_Absolute_Location& operator-=(const Unsigned_Bits& offset) override {
        address_ = address_.value() - offset.value();
        return *this;
    }
    // Takes over the address only. The location stays in the space it was made with, even when the
    // other one belongs to a different space.
    DSL_Absolute_Location& operator=(const DSL_Absolute_Location& other) override {
        address_ = other.address();
        return *this;
    }
    // This and the comparisons below look at address values alone, so locations in two different
    // spaces are equal when their addresses are.
    int operator==(const DSL_Absolute_Location& o) const override { return address_.value() == o.address().value(); }
    int operator!=(const DSL_Absolute_Location& o) const override { return address_.value() != o.address().value(); }
    int operator<(const DSL_Absolute_Location& o) const override { return address_.value() < o.address().value(); }
    int operator<=(const DSL_Absolute_Location& o) const override { return address_.value() <= o.address().value(); }
    int operator>(const DSL_Absolute_Location& o) const override { return address_.value() > o.address().value(); }
    int operator>=(const DSL_Absolute_Location& o) const override { return address_.value() >= o.address().value(); }
    // Returns 0 and leaves the buffer alone. Test memory is mapped in the thread's machine, not
    // behind locations.
    unsigned int read(Byte_String&, unsigned int) const override { return 0; }
    CUL_Relocatable_Location* relocatable_location() const override { return nullptr; }
    unsigned int write(const Byte_String&, unsigned int, char) const override { return 0; }

private:
    // Private, so that code outside the class copies through clone() and gets a heap object.
    Location(const Location&) = default;
    DSL_Address_Space* space_;
    Unsigned_Bits address_;
};

// Frame records are made by the tests (Stack_Frame over the space).
class Space : public DSL_Address_Space {
public:
    // Binds the process by reference without using it, so the process must outlive the space. The
    // link back from process to space is made by Thread.
    explicit Space(DSL_Process& process) : process_(process) {}
    Memory_Monitor* add_monitor(const DSL_Absolute_Location&, unsigned) override { return nullptr; }
    User_Trap* set_trap(const Unsigned_Bits&, CUL_Condition*) override { return nullptr; }
    Watchpoint* set_watchpoint(CUL_Status::Code&, CUL_Message&, const DSL_Absolute_Location&, unsigned int, int,
                               CUL_Condition*) override {
        return nullptr;
    }
    List<DSL_Loaded_Module*>& modules() override { std::abort(); }
    List<DSL_Loaded_Section*>& sections() override { std::abort(); }
    DSL_Absolute_Location* location_of(const EncodedString&, int) override { return nullptr; }
    DSL_Absolute_Location* make_location(const Unsigned_Bits& address) override;
    DSL_Address_Range* make_range(const DSL_Absolute_Location&, const Unsigned_Bits&) override { return nullptr; }
    DSL_Address_Range* make_range(const Unsigned_Bits&, const Unsigned_Bits&) override { return nullptr; }
    DSL_Address_Range* readable_range(const DSL_Absolute_Location&) override { return nullptr; }
    List<Memory_Monitor*>& monitors() override { std::abort(); }
    // Identity, not content: a space equals only itself, even if another one is over the same
    // process.
    int operator==(const DSL_Address_Space& other) const override { return this == &other; }
    int operator!=(const DSL_Address_Space& other) const override { return this != &other; }
    Unsigned_Bits page_size() override { return Unsigned_Bits(4096); }
    DSL_Process& process() const override { return process_; }
    unsigned int read(Byte_String&, const Unsigned_Bits&, unsigned int) override { return 0; }
    void remove_monitor(Memory_Monitor*) override {}
    void remove_trap(User_Trap*) override {}
    void remove_watchpoint(Watchpoint*) override {}
    int hardware_watchpoints(const DSL_Absolute_Location&, unsigned int, int) override { return -1; }
    List<unsigned int>& watch_kinds() override { std::abort(); }
    List<Watchpoint*>& watchpoints() override { std::abort(); }
    unsigned int write(const Byte_String&, const Unsigned_Bits&, unsigned int, char) override { return 0; }

private:
    DSL_Process& process_;
};

// The process record, machine, space and frames are public so that a test can set them up
// directly. Keep a Thread where it was built: its process record points at its own space, and the
// frame list owns raw pointers, so a copy would share both.
class Thread : public DSL_Thread {
public:
    // Members are initialized in the order of their declaration, so process_record exists when
    // space binds to it. The pointer back can be set only in the body, once both are there.
    Thread() : space(process_record) { process_record.space = &space; }
    // Runs before the members are destroyed, so the frames go while the space and machine they
    // were built over still exist.
    ~Thread() override {
        for (Stack_Frame* f : frames) delete f;
    }
    Process process_record;
    // Holds the registers and memory an expression sees. The fuzz target also creates the frames'
    // register contexts over it, so it must live as long as they do.
    MemoryImageContext machine;
    Space space;
    // The position in the list is the index frame() takes; the fuzz target puts the inner frame at
    // 0 and the outer one at 1. Entries must come from new, since the destructor deletes them.
    std::vector<Stack_Frame*> frames;  // owned
    // Counts calls of frame(), failed ones included, so a test can tell how often frames were
    // fetched.
    unsigned frameCalls = 0;

    void add_thread_event_handler(DSL_Thread_Event_Handler&) override {}
    void add_register_change_handler(DSL_Register_Change_Handler&) override {}
    int state() override { return {}; }
    HSL_Machine_Expression_Context& expression_context() override { return machine; }
    int enabled() override { return {}; }
    DSL_Absolute_Location& location() override { std::abort(); }
    int execute_function(Unsigned_Bits, Unsigned_Bits, DSL_Function_Call_Handler&) override { return {}; }
    CUL_Status::Code disable() override { return {}; }
    CUL_Status::Code go() override { return {}; }
    CUL_Status::Code go(const List<DSL_Absolute_Location*>&) override { return {}; }
    const EncodedString& name() override { std::abort(); }
    int find_frame(const DSL_Absolute_Location&) override { return {}; }
    CUL_Status::Code step() override { return {}; }
    CUL_Status::Code step_instruction() override { return {}; }
    unsigned int frame_count() override { return static_cast<unsigned>(frames.size()); }
    int id() override { return {}; }
    DSL_Process& process() override { return process_record; }
    CUL_Status::Code read_register(Bit_Pattern&, const HSL_Register&, int&) override { return {}; }
    void recreate_signal_state() override {}
    Unsigned_Bits reserved_address() override { return {}; }
    void remove_thread_event_handler(DSL_Thread_Event_Handler&) override {}
    void remove_register_change_handler(DSL_Register_Change_Handler&) override {}
    void restore_signal_state() override {}
    CUL_Status::Code jump_to(const DSL_Absolute_Location&) override { return {}; }
    CUL_Status::Code frame(Stack_Frame& out, unsigned int index) override;
    CUL_Status::Code step_return(unsigned int) override { return {}; }
    CUL_Status::Code run_to(const List<DSL_Address_Range*>&, int, int, Step_Into_Stop_Finder*) override { return {}; }
    CUL_Status::Code step_to_signal_handler() override { return {}; }
    CUL_Status::Code stop_for_command() override { return {}; }
    CUL_Status::Code enable() override { return {}; }
    int thread_static_base(DSL_Loaded_Module&) override { return {}; }
    CUL_Status::Code write_register(const Bit_Pattern&, const HSL_Register&) override { return {}; }
};

// Hands out a heap object bound to this space; the caller has to delete it.
inline DSL_Absolute_Location* Space::make_location(const Unsigned_Bits& address) {
    return new Location(*this, address);
}

// Copies the frame into the caller's object, so the list keeps its own. With two frames, index 1
// gives 0 and a copy; index 2 gives the nonzero status 13 and leaves the caller's frame as it was.
// An empty list therefore fails at index 0 too.
inline CUL_Status::Code Thread::frame(Stack_Frame& out, unsigned int index) {
    ++frameCalls;
    if (index >= frames.size()) return 13;
    out = *frames[index];
    return 0;
}

}  // namespace eval_context_double

#endif
