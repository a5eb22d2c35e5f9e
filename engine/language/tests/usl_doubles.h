// Doubles of the debuggee model for the language services' tests: a
// process, its threads and address space, loaded modules and sections over
// a symbol reader module, and an operating system whose start and attach
// the test scripts. Each records what it was asked.
#ifndef ENGINE_LANGUAGE_TESTS_USL_DOUBLES_H
#define ENGINE_LANGUAGE_TESTS_USL_DOUBLES_H

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/dsl_process_id.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/debuggee/load_trap.h"
#include "engine/debuggee/notice_list.h"
#include "engine/debuggee/operating_system.h"
#include "engine/debuggee/special_trap.h"
#include "foundation/message.h"
#include "foundation/target_byte_string.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace usl_double {

// Ends the test program at once. It stands in for a result that a double cannot make up, such as
// the reference expression_context must return, and noreturn lets such a method do without a
// return statement.
[[noreturn]] inline void unused() { std::abort(); }

// Location and Space need each other: a location reads its space's memory and the space makes
// locations. The Location methods that use Space's members are therefore defined after Space.
class Space;

// An address in a Space, held by pointer, so the space has to outlive its locations. The methods
// that return a pointer to a location make a new object the caller must delete; those that return
// a reference change this one in place.
class Location : public DSL_Absolute_Location {
public:
    Location(Space& space, unsigned long long address) : space_(&space), address_(address) {}
    User_Trap* set_trap(CUL_Condition*) const override { return nullptr; }
    const Unsigned_Bits& address() const override { return address_; }
    DSL_Address_Space& address_space() const override;
    // The copy points to the same space and belongs to the caller.
    DSL_Absolute_Location* clone() const override { return new Location(*this); }
    EncodedString& text(EncodedString& out) const override { return out; }
    DSL_Loaded_Section* section() const override { return nullptr; }
    // Leaves this location alone: 0x1000 plus 0x20 gives a new location at 0x1020 in the same
    // space.
    DSL_Absolute_Location* operator+(const Unsigned_Bits& o) const override {
        return new Location(*space_, address_.value() + o.value());
    }
    DSL_Absolute_Location& operator+=(const Unsigned_Bits& o) override {
        address_ = Unsigned_Bits(address_.value() + o.value());
        return *this;
    }
    DSL_Absolute_Location* operator-(const Unsigned_Bits& o) const override {
        return new Location(*space_, address_.value() - o.value());
    }
    // The distance between two locations, as a plain number: 0x1020 minus 0x1000 gives 0x20. The
    // value is unsigned, so the higher location belongs on the left.
    Unsigned_Bits operator-(const DSL_Absolute_Location& o) const override {
        return Unsigned_Bits(address_.value() - o.address().value());
    }
    DSL_Absolute_Location& operator-=(const Unsigned_Bits& o) override {
        address_ = Unsigned_Bits(address_.value() - o.value());
        return *this;
    }
    DSL_Absolute_Location& operator=(const DSL_Absolute_Location& o) override {
        address_ = o.address();
        return *this;
    }
    // This and the comparisons below look at the address alone, so locations of two spaces with
    // the same address count as equal.
    int operator==(const DSL_Absolute_Location& o) const override { return address_ == o.address(); }
    int operator!=(const DSL_Absolute_Location& o) const override { return !(address_ == o.address()); }
    int operator<(const DSL_Absolute_Location& o) const override { return address_.value() < o.address().value(); }
    int operator<=(const DSL_Absolute_Location& o) const override { return address_.value() <= o.address().value(); }
    int operator>(const DSL_Absolute_Location& o) const override { return address_.value() > o.address().value(); }
    int operator>=(const DSL_Absolute_Location& o) const override { return address_.value() >= o.address().value(); }
    // The bytes of the space's memory from the address on, up to the first
    // one it does not hold.
    unsigned int read(Byte_String& out, unsigned int length) const override;
    CUL_Relocatable_Location* relocatable_location() const override { return nullptr; }
    unsigned int write(const Byte_String&, unsigned int, char) const override { return 0; }

private:
    // Private, so that code outside the class copies a location through clone and gets a heap
    // object it owns.
    Location(const Location&) = default;
    Space* space_;
    Unsigned_Bits address_;
};

// A start and a size in bytes. The range owns its start, so it does not depend on the location it
// was built from.
class Range : public DSL_Address_Range {
public:
    // Clones the start, which lets a caller pass a temporary location, as Space::make_range does.
    Range(const DSL_Absolute_Location& begin, const Unsigned_Bits& size) : begin_(begin.clone()), size_(size) {}
    DSL_Absolute_Location& begin() const override { return *begin_; }
    DSL_Address_Range* clone() const override { return new Range(*begin_, size_); }
    int contains(const Unsigned_Bits& a) const override {
        // The end is exclusive: with start 0x1000 and size 0x20, 0x101f is inside (0x1f < 0x20)
        // and 0x1020 is not. The first test must come first, because the unsigned difference would
        // wrap for an address below the start. Comparing the difference also avoids computing
        // start plus size, which could overflow. A range of size 0 contains nothing.
        return a.value() >= begin_->address().value() && a.value() - begin_->address().value() < size_.value();
    }
    int contains(const DSL_Absolute_Location& l) const override { return contains(l.address()); }
    int operator==(const DSL_Address_Range& o) const override {
        return begin_->address() == o.begin().address() && size_ == o.size();
    }
    const Unsigned_Bits& size() const override { return size_; }

private:
    std::unique_ptr<DSL_Absolute_Location> begin_;
    Unsigned_Bits size_;
};

// An address space whose only content is the memory map a test fills and the lists it hands out.
// Traps, watchpoints and monitors are answered with null, and the calls that remove them do
// nothing.
class Space : public DSL_Address_Space {
public:
    explicit Space(DSL_Process& process) : process_(&process) {}
    // No memory to monitor: a storage monitor over it has no blocks.
    Memory_Monitor* add_monitor(const DSL_Absolute_Location&, unsigned int) override { return nullptr; }
    User_Trap* set_trap(const Unsigned_Bits&, CUL_Condition*) override { return nullptr; }
    Watchpoint* set_watchpoint(CUL_Status::Code&, CUL_Message&, const DSL_Absolute_Location&, unsigned int, int,
                               CUL_Condition*) override {
        return nullptr;
    }
    // Handed out by reference: Process appends to this list and removes from it. The space does
    // not delete the modules; Process does.
    List<DSL_Loaded_Module*>& modules() override { return modules_; }
    // Loading a module does not add to this list. A module's sections are in the list of the
    // Loaded_Module itself.
    List<DSL_Loaded_Section*>& sections() override { return sections_; }
    DSL_Absolute_Location* location_of(const EncodedString&, int) override { return nullptr; }
    // The caller owns the new location; Thread::location, for one, keeps it in a unique_ptr.
    DSL_Absolute_Location* make_location(const Unsigned_Bits& a) override { return new Location(*this, a.value()); }
    DSL_Address_Range* make_range(const DSL_Absolute_Location& b, const Unsigned_Bits& s) override {
        return new Range(b, s);
    }
    DSL_Address_Range* make_range(const Unsigned_Bits& b, const Unsigned_Bits& s) override {
        // A local is enough here, because Range clones its start before this one goes out of
        // scope.
        Location at(*this, b.value());
        return new Range(at, s);
    }
    DSL_Address_Range* readable_range(const DSL_Absolute_Location&) override { return nullptr; }
    List<Memory_Monitor*>& monitors() override { return monitors_; }
    // Spaces are equal only when they are the same object, whatever they contain.
    int operator==(const DSL_Address_Space& o) const override { return this == &o; }
    int operator!=(const DSL_Address_Space& o) const override { return this != &o; }
    Unsigned_Bits page_size() override { return Unsigned_Bits(4096); }
    DSL_Process& process() const override { return *process_; }
    // Gives no bytes even when the memory map holds some. The map is read through a location, in
    // Location::read.
    unsigned int read(Byte_String&, const Unsigned_Bits&, unsigned int) override { return 0; }
    void remove_monitor(Memory_Monitor*) override {}
    void remove_trap(User_Trap*) override {}
    void remove_watchpoint(Watchpoint*) override {}
    int hardware_watchpoints(const DSL_Absolute_Location&, unsigned int, int) override { return -1; }
    List<unsigned int>& watch_kinds() override { return kinds_; }
    List<Watchpoint*>& watchpoints() override { return watchpoints_; }
    unsigned int write(const Byte_String&, const Unsigned_Bits&, unsigned int, char) override { return 0; }

    // Bytes the locations of the space read, by address.
    std::map<unsigned long long, unsigned char> memory;

private:
    DSL_Process* process_;
    List<DSL_Loaded_Module*> modules_;
    List<DSL_Loaded_Section*> sections_;
    List<Memory_Monitor*> monitors_;
    List<unsigned int> kinds_;
    List<Watchpoint*> watchpoints_;
};

// Defined here because turning a Space pointer into a DSL_Address_Space reference needs the
// complete class.
inline DSL_Address_Space& Location::address_space() const { return *space_; }

// Collects bytes one address at a time and returns how many it got, which can be fewer than asked.
// With bytes at 0x1000 to 0x1002, a read of 8 from 0x1001 gives 2. If the first address is not in
// the map, the result is 0 and the output is set to no bytes.
inline unsigned int Location::read(Byte_String& out, unsigned int length) const {
    std::string bytes;
    for (unsigned long long a = address_.value(); bytes.size() < length; ++a) {
        // Uses find, since the map's index operator would insert a zero byte for each address not
        // held, and the read would never come up short.
        const auto at = space_->memory.find(a);
        if (at == space_->memory.end()) break;
        bytes.push_back(static_cast<char>(at->second));
    }
    // Passes the length along with the data, so zero bytes among those read count like others.
    out.assign(bytes.data(), static_cast<unsigned>(bytes.size()));
    return static_cast<unsigned>(bytes.size());
}

// Section and Loaded_Module refer to each other; Section keeps only a pointer until the class is
// complete.
class Loaded_Module;

// A section of a loaded module: the reader's section at the load address.
class Section : public DSL_Loaded_Section {
public:
    // Places the section at the load address plus its virtual address: loaded at 0x10000 with
    // virtual address 0x200, it begins at 0x10200. The range is built from begin_, so begin_ has
    // to stay declared before range_. The reader's record is kept by pointer and must outlive the
    // section.
    Section(Loaded_Module& module, Space& space, const RDR_Section& record, unsigned long long load)
        : module_(&module),
          space_(&space),
          record_(&record),
          begin_(space, load + record.virtualAddress.value()),
          range_(begin_, record.size),
          name_(record.name.text(), EncodedString::kUTF8) {}
    DSL_Address_Space& address_space() const override { return *space_; }
    // The interface asks for a changeable reference from a const method, hence the cast. Moving
    // the location through it would not move range_, which has its own copy of the start.
    DSL_Absolute_Location& begin() const override { return const_cast<Location&>(begin_); }
    DSL_Loaded_Module& module() const override;
    // The id of the reader's record, which is also the key Loaded_Module::section searches by.
    unsigned int section_number() const override { return record_->id; }
    const EncodedString& name() const override { return name_; }
    int reader_flag() const override { return (record_->flags & RDR_Section::kCode) != 0; }
    int has_debug_information() const override { return 1; }
    const RDR_Compiled_Unit* find_symbol(const Unsigned_Bits&) const override { return nullptr; }
    int operator==(const DSL_Loaded_Section& o) const override { return this == &o; }
    int operator!=(const DSL_Loaded_Section& o) const override { return this != &o; }
    DSL_Address_Range& range() const override { return const_cast<Range&>(range_); }
    const RDR_Section& reader_section() const override { return *record_; }
    const Unsigned_Bits& size() const override { return record_->size; }

private:
    Loaded_Module* module_;
    Space* space_;
    const RDR_Section* record_;
    Location begin_;
    Range range_;
    EncodedString name_;
};

// A copy of a reader module (or of none) loaded at an address.
class Loaded_Module : public DSL_Loaded_Module {
public:
    // Builds one Section per section of the reader. The name argument counts only without a
    // reader, since a reader brings its own name. The space and the reader are kept by pointer and
    // must outlive the module.
    Loaded_Module(Space& space, const RDR_Module* reader, unsigned long long load, bool main,
                  const std::string& name = "")
        : space_(&space),
          reader_(reader),
          load_(load),
          main_(main),
          name_(reader != nullptr ? reader->name() : CUL_File_Name(EncodedString(name.c_str(), EncodedString::kUTF8))) {
        const RDR_Executable_Module_Reader* r = reader != nullptr ? reader->executable_module_reader() : nullptr;
        // Without a reader, or with one that has no executable module reader, the module stays
        // without sections, and section() answers null for every number.
        if (r == nullptr) return;
        // The module is still being constructed when it passes itself on, which works because
        // Section just stores the pointer.
        for (const RDR_Section* s : r->sections()) sections_.append(new Section(*this, space, *s, load));
    }
    ~Loaded_Module() override {
        // The sections were created by the constructor and belong to the module, so pointers to
        // them end with it.
        for (DSL_Loaded_Section* s : sections_) delete s;
    }
    DSL_Address_Space& address_space() const override { return *space_; }
    DSL_Loaded_Section* section(unsigned int number) const override {
        // Counts down from the last section: with three it visits 2, 1 and 0, and the test before
        // the decrement ends the loop without wrapping the unsigned index. If two sections have
        // the same number, the one added later is found.
        for (unsigned i = sections_.count(); i-- > 0;)
            if (sections_[i]->section_number() == number) return sections_[i];
        return nullptr;
    }
    // Matches by the record's id and not by its address, so an equal id in a copy of the record
    // finds the section too.
    DSL_Loaded_Section* section(const RDR_Section& record) const override { return section(record.id); }
    int has_debug_information() const override { return 1; }
    Unsigned_Bits load_address() const override { return Unsigned_Bits(load_); }
    int is_main_program() const override { return main_ ? 1 : 0; }
    List<DSL_Loaded_Section*>& sections() override { return sections_; }
    DSL_Absolute_Location* absolute_location(const CUL_Relocatable_Location&) const override { return nullptr; }
    DSL_Address_Range* absolute_range(const CUL_Relocatable_Range&) const override { return nullptr; }
    const CUL_File_Name& file_name() const override { return name_; }
    int operator==(const DSL_Loaded_Module& o) const override { return this == &o; }
    int operator!=(const DSL_Loaded_Module& o) const override { return this != &o; }
    const RDR_Module* reader_module() const override { return reader_; }

private:
    Space* space_;
    const RDR_Module* reader_;
    unsigned long long load_;
    bool main_;
    CUL_File_Name name_;
    List<DSL_Loaded_Section*> sections_;
};

// Has to follow Loaded_Module, because the conversion to its base class needs the complete type.
inline DSL_Loaded_Module& Section::module() const { return *module_; }

// Thread stores a pointer to its process and uses it in process() and location(), which are
// defined after Process.
class Process;

// A thread that records the handlers registered with it and the commands
// it was given.
class Thread : public DSL_Thread {
public:
    // Does not enter the thread in the process; Process::add_thread does that and tells the
    // handlers.
    Thread(Process& process, int id) : process_(&process), id_(id) {}
    // Keeps the handler's address only, so a handler has to stay alive until it is removed. Unlike
    // the process's event handlers, it is not told anything on being added.
    void add_thread_event_handler(DSL_Thread_Event_Handler& h) override { handlers.add(&h); }
    void add_register_change_handler(DSL_Register_Change_Handler& h) override { registerHandlers.add(&h); }
    int state() override { return stateNumber; }
    HSL_Machine_Expression_Context& expression_context() override { unused(); }
    int enabled() override { return enabledFlag; }
    // A location at pc in the process's space.
    DSL_Absolute_Location& location() override;
    int execute_function(Unsigned_Bits, Unsigned_Bits, DSL_Function_Call_Handler&) override { return 1; }
    // Disabled unless disableAnswer is set.
    CUL_Status::Code disable() override {
        if (disableAnswer == 0) enabledFlag = 0;
        return disableAnswer;
    }
    CUL_Status::Code go() override { return 0; }
    CUL_Status::Code go(const List<DSL_Absolute_Location*>&) override { return 0; }
    const EncodedString& name() override { return name_; }
    int find_frame(const DSL_Absolute_Location&) override { return 0; }
    // Steps do not move pc or tell a handler; they only return stepResult, as step_instruction and
    // run_to do. A test that wants the step to have an effect sets pc and calls Process::stopped
    // itself.
    CUL_Status::Code step() override { return stepResult; }
    CUL_Status::Code step_instruction() override { return stepResult; }
    unsigned int frame_count() override { return 0; }
    int id() override { return id_; }
    DSL_Process& process() override;
    CUL_Status::Code read_register(Bit_Pattern&, const HSL_Register&, int&) override { return 0; }
    void recreate_signal_state() override {}
    Unsigned_Bits reserved_address() override { return Unsigned_Bits(0); }
    void remove_thread_event_handler(DSL_Thread_Event_Handler& h) override { handlers.remove_last(&h); }
    void remove_register_change_handler(DSL_Register_Change_Handler& h) override {
        registerHandlers.remove_last(&h);
    }
    void restore_signal_state() override {
        // The check is needed because calling an empty std::function throws.
        if (onRestoreSignalState) onRestoreSignalState();
    }
    CUL_Status::Code jump_to(const DSL_Absolute_Location&) override { return 0; }
    // There are no frames to give: frame_count answers 0, and this leaves the Stack_Frame
    // untouched and returns 13 for every index.
    CUL_Status::Code frame(Stack_Frame&, unsigned int) override { return 13; }
    CUL_Status::Code step_return(unsigned int) override { return 0; }
    CUL_Status::Code run_to(const List<DSL_Address_Range*>&, int, int, Step_Into_Stop_Finder*) override {
        return stepResult;
    }
    CUL_Status::Code step_to_signal_handler() override { return 0; }
    CUL_Status::Code stop_for_command() override { return 0; }
    CUL_Status::Code enable() override {
        enabledFlag = 1;
        return 0;
    }
    int thread_static_base(DSL_Loaded_Module&) override { return 0; }
    CUL_Status::Code write_register(const Bit_Pattern&, const HSL_Register&) override { return 0; }

    // Tells the handlers from the last to the first. Process::removed calls this for each of its
    // threads before it tells its own handlers; a test can also call it for a single thread.
    void removed(DSL_Thread_Event_Handler::Thread_Remove_Reason reason) {
        handlers.tell_backward([reason](DSL_Thread_Event_Handler& h) { h.thread_removed(reason); });
    }

    void setName(const std::string& name) { name_ = EncodedString(name.c_str(), EncodedString::kUTF8); }

    Notice_List<DSL_Thread_Event_Handler> handlers;
    Notice_List<DSL_Register_Change_Handler> registerHandlers;
    int stateNumber = 2;
    int enabledFlag = 1;
    CUL_Status::Code disableAnswer = 0;
    // What the steps answer (0: the thread runs).
    int stepResult = 0;
    // Read anew by each call of location(), so a test moves the thread by setting it.
    unsigned long long pc = 0x1000;
    // Run by restore_signal_state (the Linux layer reports a stop there).
    std::function<void()> onRestoreSignalState;

private:
    Process* process_;
    int id_;
    EncodedString name_;
    // Owns the location last returned by location(), which hands out a reference and so needs an
    // object that outlives the call.
    std::unique_ptr<DSL_Absolute_Location> here_;
};

// A process with its threads and modules. detach and terminate are
// recorded; with removeAtOnce they remove the process during the call.
class Process : public DSL_Process {
public:
    // Passes itself to the space before it is fully constructed, which works because Space only
    // stores the pointer. The pid is kept twice, as text in id_ and as the number pid() answers.
    explicit Process(const std::string& program, int pid = 100)
        : space_(*this),
          id_(EncodedString::number(pid), EncodedString("1", EncodedString::kUTF8),
              FileName(EncodedString(program.c_str(), EncodedString::kUTF8))),
          pid_(pid) {}
    // Deletes the threads and modules, which the process owns, while space_ and its list still
    // exist. Handlers hear nothing of this; a test that wants them to be told calls removed first.
    ~Process() override {
        for (unsigned i = 0; i < threads_.count(); ++i) delete static_cast<Thread*>(threads_[i]);
        for (unsigned i = 0; i < space_.modules().count(); ++i) delete space_.modules()[i];
    }

    DSL_Address_Space& address_space() override { return space_; }
    void add_heap_check_handler(DSL_Heap_Check_Event_Handler& h) override { heapHandlers.add(&h); }
    void add_process_event_handler(DSL_Process_Event_Handler& h) override {
        // A handler that comes late is told of the threads and then the modules already there. It
        // therefore learns of a thread whether it was registered before or after add_thread.
        handlers.add(&h);
        for (unsigned i = 0; i < threads_.count(); ++i) h.thread_created(*threads_[i]);
        for (unsigned i = 0; i < space_.modules().count(); ++i) h.module_added(*space_.modules()[i]);
    }
    void add_process_notice_handler(DSL_Process_Notice_Handler& h) override { noticeHandlers.add(&h); }
    // A load trap only when asked for; it never fires.
    Load_Trap* add_load_trap(const CUL_File_Name& module, CUL_Condition* condition) override {
        // The trap is passed back through remove_load_trap, which deletes it.
        return makeLoadTraps ? new Load_Trap(module, condition) : nullptr;
    }
    const List<int>& special_trap_defaults() override { return defaults_; }
    int pid() override { return pid_; }
    void detach() override {
        // Recorded before the removal, so a handler that looks at calls while being told already
        // finds the entry.
        calls.push_back("detach");
        if (removeAtOnce) removed(DSL_Process_Event_Handler::kDetached);
    }
    void go() override { calls.push_back("go"); }
    void heap_check() override {}
    int reserved1() override { return 0; }
    int command_running() override { return 0; }
    int any_thread(const DSL_Absolute_Location&) override { return 0; }
    int reserved2() override { return 0; }
    DSL_Process_ID& process_id() override { return id_; }
    DSL_Process_ID& parent_process_id() override { return id_; }
    unsigned int addr_size() override { return 4; }
    int reserved3() override { return 0; }
    void remove_process_event_handler(DSL_Process_Event_Handler& h) override { handlers.remove_last(&h); }
    void remove_heap_check_handler(DSL_Heap_Check_Event_Handler& h) override { heapHandlers.remove_last(&h); }
    void remove_process_notice_handler(DSL_Process_Notice_Handler& h) override { noticeHandlers.remove_last(&h); }
    void remove_load_trap(Load_Trap* trap) override {
        // Goes by the same flag as add_load_trap, so makeLoadTraps must not change while a trap is
        // out: if it were cleared, the trap would not be deleted.
        if (makeLoadTraps) delete trap;
    }
    int reserved4() override { return 2; }
    int set_special_trap_state(Special_Trap& trap, int state) override {
        // Only records the request, in order. special_trap_state does not reflect it and goes on
        // answering 0.
        trapStates.emplace_back(&trap, state);
        return 1;
    }
    int special_trap_state(Special_Trap&) override { return 0; }
    int stop_for_command() override {
        // The request alone stops nothing and tells no one. The test reports the stop by calling
        // stopped().
        calls.push_back("stop_for_command");
        return 0;
    }
    void terminate() override {
        calls.push_back("terminate");
        // With removeAtOnce the handlers hear of the removal before terminate returns, so the
        // caller must be ready for its state to change during the call.
        if (removeAtOnce) removed(DSL_Process_Event_Handler::kTerminated);
    }
    List<DSL_Thread*>& threads() override { return threads_; }
    DSL_Address_Range* step_through_range(const Unsigned_Bits&) override { return nullptr; }

    // What the debuggee model would do.
    Thread& add_thread(int id) { return add_thread(new Thread(*this, id)); }
    // Takes the thread over.
    Thread& add_thread(Thread* thread) {
        // Enters the thread before telling the handlers, so one that looks through threads() finds
        // it. The process deletes it in its destructor; the returned reference is only for use.
        threads_.append(thread);
        handlers.tell([thread](DSL_Process_Event_Handler& h) { h.thread_created(*thread); });
        return *thread;
    }
    Loaded_Module& load(const RDR_Module* reader, unsigned long long address, bool main,
                        const std::string& name = "") {
        auto* module = new Loaded_Module(space_, reader, address, main, name);
        // In the list before the handlers are told, as with threads. From here on the module
        // belongs to the process, until unload or the destructor deletes it.
        space_.modules().append(module);
        handlers.tell([module](DSL_Process_Event_Handler& h) { h.module_added(*module); });
        return *module;
    }
    void unload(Loaded_Module& module) {
        // The handlers come first, while the module is still listed and alive. Then it leaves the
        // list and is deleted, so the caller's reference is dead after the call.
        handlers.tell([&module](DSL_Process_Event_Handler& h) { h.module_removed(module); });
        List<DSL_Loaded_Module*>& modules = space_.modules();
        // Going backward, a removal shifts only entries already visited.
        for (unsigned i = modules.count(); i-- > 0;)
            if (modules[i] == &module) modules.remove(i);
        delete &module;
    }
    void stopped() {
        // An empty message that lives until every handler has been told; a handler gets a
        // reference to it.
        const CUL_Message message;
        handlers.tell([&message](DSL_Process_Event_Handler& h) {
            h.process_stopped(message, DSL_Process_Event_Handler::kAllThreadsStopped);
        });
    }
    void child(DSL_Process& child) {
        // The child is only announced; this process neither keeps nor deletes it.
        handlers.tell([&child](DSL_Process_Event_Handler& h) { h.child_created(child); });
    }
    void completed() {
        // Completion is not removal: the threads stay and gone remains false, so a test can call
        // removed afterwards.
        handlers.tell([](DSL_Process_Event_Handler& h) { h.process_completed(); });
    }
    // Threads first, with the reason the model gives them, then the handlers.
    void removed(DSL_Process_Event_Handler::Process_Remove_Reason reason) {
        // The process is removed once, and later calls do nothing. The flag is set before anyone
        // is told, so a handler that calls terminate in answer to the notice, with removeAtOnce
        // set, does not start a second round.
        if (gone) return;
        gone = true;
        // Only a detach leaves the threads alive, out of view; each other reason, such as
        // kTerminated, reaches them as kEnded.
        const auto threadReason = reason == DSL_Process_Event_Handler::kDetached
                                      ? DSL_Thread_Event_Handler::kLeavesView
                                      : DSL_Thread_Event_Handler::kEnded;
        // The threads are told but stay in the list and are not deleted, so references to them
        // hold until the process is destroyed.
        for (unsigned i = threads_.count(); i-- > 0;) static_cast<Thread*>(threads_[i])->removed(threadReason);
        handlers.tell([reason](DSL_Process_Event_Handler& h) { h.process_removed(reason); });
    }
    // The program the process runs now (an exec).
    void exec(const std::string& program) {
        const FileName name(EncodedString(program.c_str(), EncodedString::kUTF8));
        // Replaces the whole record with the same pid and parent pid and the new program name. No
        // handler is told.
        id_ = DSL_Process_ID(id_.pid(), id_.parent_pid(), name);
    }

    Notice_List<DSL_Process_Event_Handler> handlers;
    Notice_List<DSL_Heap_Check_Event_Handler> heapHandlers;
    Notice_List<DSL_Process_Notice_Handler> noticeHandlers;
    std::vector<std::pair<Special_Trap*, int>> trapStates;
    std::vector<std::string> calls;
    // Chooses between a removal during detach or terminate and one the test triggers later by
    // calling removed, so both orders can be tried.
    bool removeAtOnce = false;
    bool makeLoadTraps = false;
    bool gone = false;

private:
    Space space_;
    DSL_Process_ID id_;
    int pid_;
    List<DSL_Thread*> threads_;
    List<int> defaults_;
};

inline DSL_Process& Thread::process() { return *process_; }

inline DSL_Absolute_Location& Thread::location() {
    // Each call replaces the location of the call before, so a reference from an earlier call is
    // no longer valid. Clone the location to keep it.
    here_.reset(process_->address_space().make_location(Unsigned_Bits(pc)));
    return *here_;
}

// An operating system with three special traps whose start and attach run
// what the test sets.
class System : public OperatingSystem {
public:
    System() {
        // The index serves as second and fourth argument; the first is 5 for the middle trap and 1
        // for the other two.
        for (int i = 0; i < 3; ++i)
            signals_.append(
                new Special_Trap(i == 1 ? 5 : 1, i, CUL_Message(), i, allStates(), Special_Trap::kSignalKind));
    }
    ~System() {
        for (Special_Trap* t : signals_) delete t;
        // signals_ is inherited and outlives this destructor body, so it is emptied to leave no
        // pointers to deleted traps.
        signals_.removeAll();
    }
    // Further traps behind the three, owned; dropTraps leaves the three.
    void addTrap(Special_Trap* trap) { signals_.append(trap); }
    void dropTraps() {
        // Takes traps off the end until three are left: of five, it drops index 4 and then 3. Each
        // is deleted before its entry goes, as the entry holds the pointer.
        while (signals_.count() > 3) {
            delete signals_[signals_.count() - 1];
            signals_.remove(signals_.count() - 1);
        }
    }
    // The scripted processes, as new records in the order given.
    struct ProcessRow {
        std::string pid;
        std::string parentPid;
        std::string program;
    };
    List<DSL_Process_ID*>& active_pids(List<DSL_Process_ID*>& out, CUL_Api*) override {
        // Counts the calls, so a test can tell whether the list was asked for again or reused.
        ++processListCalls;
        for (const ProcessRow& row : processRows) {
            const auto text = [](const std::string& t) { return EncodedString(t.c_str(), EncodedString::kUTF8); };
            // Appends to what the list already holds, and the new records are the caller's to
            // delete.
            out.append(new DSL_Process_ID(text(row.pid), text(row.parentPid), FileName(text(row.program))));
        }
        return out;
    }
    std::vector<ProcessRow> processRows;
    int processListCalls = 0;
    using OperatingSystem::attach;
    void attach(DSL_Load_Event_Handler& handler, int processId, const EncodedString&, const EncodedString&, int,
                CUL_Api*) override {
        // The call is recorded before onCall runs, so the script sees the current pid and handler.
        // Without a script nothing is answered, and the test takes the handler up later through
        // takeHandler.
        attachedPid = processId;
        lastHandler = &handler;
        if (onCall) onCall(handler);
    }
    void load(DSL_Load_Event_Handler& handler, const CUL_File_Name& program, const EncodedString&, const void*,
              int flags, const EncodedString&, const CUL_Environment*, StdioPipes*) override {
        // Built from pointer and length, so it does not rely on a zero at the end of the text.
        loadedProgram = std::string(static_cast<const char*>(program.text()), program.text().length());
        loadFlags = flags;
        lastHandler = &handler;
        if (onCall) onCall(handler);
    }
    CUL_File_Name program_name(const CUL_File_Name& file) override { return file; }
    // Clears what attach and load recorded, along with the script, so one test does not see
    // another's calls. The process rows, their call count and the traps stay, and a handler still
    // held is forgotten, not deleted.
    void reset() {
        onCall = nullptr;
        lastHandler = nullptr;
        attachedPid = -1;
        loadedProgram.clear();
        loadFlags = -1;
    }
    void make_environment() override {}

    // The handler of the last start or attach, forgotten here so that a
    // launcher left behind shows as a leak.
    DSL_Load_Event_Handler& takeHandler() {
        // Needs an attach or load since the last take or reset; otherwise the pointer is null and
        // there is nothing to return.
        DSL_Load_Event_Handler* handler = lastHandler;
        lastHandler = nullptr;
        return *handler;
    }

    // Runs inside attach and load, so a script can answer the handler before the call returns.
    // When empty, the answer is left to the test.
    std::function<void(DSL_Load_Event_Handler&)> onCall;
    DSL_Load_Event_Handler* lastHandler = nullptr;
    int attachedPid = -1;
    std::string loadedProgram;
    int loadFlags = -1;
};

// The one the tests' OperatingSystem::instance() answers.
System& test_system();

}  // namespace usl_double

#endif
