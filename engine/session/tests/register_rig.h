// Registers over the scripted operating system: a thread whose register
// values, read results and statuses a test sets; a small scripted processor
// for the register kinds the PowerPC model lacks (sub-registers, virtual,
// single-bit and constant registers, unknown types); the real PowerPC model
// otherwise. Binds the processor and disassembler entries: include in
// exactly one source file of a program.
#ifndef ENGINE_SESSION_TESTS_REGISTER_RIG_H
#define ENGINE_SESSION_TESTS_REGISTER_RIG_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/tests/usl_doubles.h"
#include "engine/session/tests/session_rig.h"
#include "foundation/bit_pattern.h"
#include "ppc/hsl_disassembler.h"
#include "ppc/hsl_machine_expression_context.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "ppc/hsl_register_group.h"
#include "ppc/processor.h"

namespace register_rig {

// Lets a session test decide what every register read and write yields. A test fills a Processor
// with groups and registers and points scripted() at it, and HSL_Processor::instance then hands
// that processor to the engine. start() puts a Thread into the rig's program, and that thread
// answers reads from maps keyed by register name and logs writes. The Processor owns its groups
// and registers, which refer to each other by plain pointers, so it must outlive every use of
// them.
class Group;

// One scripted register.
class Register final : public HSL_Register {
public:
    Register(const char* name, unsigned id, unsigned size, unsigned type, const Group& group)
        : name_(name, EncodedString::kUTF8), id_(id), size_(size), type_(type), group_(&group) {}
    const HSL_Register* containing_register() const override { return containing; }
    const HSL_Register_Group& group() const override;
    unsigned id() const override { return id_; }
    bool is_common() const override { return true; }
    bool is_instruction_pointer() const override { return false; }
    bool is_readable() const override { return true; }
    // Derived from the physical pointer alone. physical_name() dereferences that pointer, so call
    // it only when this returns true.
    bool is_virtual() const override { return physical != nullptr; }
    bool is_writable() const override { return writable; }
    const EncodedString& name() const override { return name_; }
    const EncodedString& physical_name(const HSL_Machine_Expression_Context&) const override { return *physical; }
    unsigned size() const override { return size_; }
    const List<HSL_Register*>& sub_registers() const override { return subs; }
    // The type is kept as a plain number and cast here, which lets a test pass a value that
    // matches no enumerator.
    Type type() const override { return static_cast<Type>(type_); }

    // Null for a top-level register; Processor::part() sets it and adds the matching entry to the
    // parent's subs.
    const HSL_Register* containing = nullptr;
    const EncodedString* physical = nullptr;  // set: a virtual register
    bool writable = true;
    List<HSL_Register*> subs;

private:
    EncodedString name_;
    unsigned id_, size_, type_;
    const Group* group_;
};

class Group final : public HSL_Register_Group {
public:
    Group(unsigned id, int message, bool general) : id_(id), name_(message), general_(general) {}
    const List<HSL_Register*>& common_registers() const override { return registers; }
    unsigned id() const override { return id_; }
    bool is_floating_point() const override { return false; }
    bool is_general_purpose() const override { return general_; }
    bool is_special_purpose() const override { return !general_; }
    // A group counts as absent until its first register is added, so an empty group is how a test
    // gets this case.
    bool is_not_present() const override { return registers.count() == 0; }
    // Groups compare by address: two groups made with the same id are still different.
    bool operator==(const HSL_Register_Group& o) const override { return this == &o; }
    bool operator!=(const HSL_Register_Group& o) const override { return this != &o; }
    const CUL_Message& name() const override { return name_; }
    List<HSL_Register*> registers;

private:
    unsigned id_;
    CUL_Message name_;
    bool general_;
};

// Defined after Group because converting a Group to its base class needs the complete type.
inline const HSL_Register_Group& Register::group() const { return *group_; }

// A processor of the groups and registers a test makes.
class Processor final : public HSL_Processor {
public:
    // This lookup and the ones below find nothing, so scripted registers are reached by walking
    // register_groups() and then sub_registers().
    const HSL_Register* defaultFrameBaseRegister() const override { return nullptr; }
    const HSL_Register* find_register(const EncodedString&) const override { return nullptr; }
    const HSL_Register* find_register(unsigned) const override { return nullptr; }
    const HSL_Register* findDWARFregister(unsigned) const override { return nullptr; }
    const HSL_Register* instruction_pointer() const override { return nullptr; }
    const List<HSL_Register_Group*>& register_groups() const override { return groupList; }
    HSL_Register_Context* createRegisterContext(const HSL_Machine_Expression_Context&) const override {
        return nullptr;
    }

    // The returned reference stays valid as more groups are made, since the vector holds pointers
    // to separately allocated objects. Each group gets the same message number, so tell them apart
    // by id.
    Group& group(unsigned id, bool general = false) {
        groups.push_back(std::make_unique<Group>(id, 82, general));
        groupList.append(groups.back().get());
        return *groups.back();
    }
    Register& add(Group& g, const char* name, unsigned size, unsigned type) {
        // The id is the count of registers before this one, across all groups and parts: the first
        // gets 0, the third gets 2.
        registers.push_back(std::make_unique<Register>(name, unsigned(registers.size()), size, type, g));
        g.registers.append(registers.back().get());
        return *registers.back();
    }
    // A register only reachable as a part of another.
    Register& part(Register& whole, const char* name, unsigned size) {
        // The part takes its parent's group but is not appended to that group's list, so walking
        // common_registers() alone misses it. The downcast holds because a Register can only be
        // built with a Group.
        registers.push_back(std::make_unique<Register>(name, unsigned(registers.size()), size, 0,
                                                       static_cast<const Group&>(whole.group())));
        registers.back()->containing = &whole;
        whole.subs.append(registers.back().get());
        return *registers.back();
    }

    std::vector<std::unique_ptr<Group>> groups;
    std::vector<std::unique_ptr<Register>> registers;
    List<HSL_Register_Group*> groupList;
};

// The processor the engine asks for: the scripted one while set, else the
// PowerPC model.
inline Processor*& scripted() {
    static Processor* p = nullptr;
    return p;
}

class NoContext final : public HSL_Machine_Expression_Context {
public:
    unsigned read_memory(Byte_String&, const Unsigned_Bits&, unsigned) const override { return 0; }
    Bit_Pattern read_register(const HSL_Register& reg) const override {
        Bit_Pattern b;
        b.allocate(reg.size());
        return b;
    }
};

// A thread with register values by name (hexadecimal text), read results
// and statuses; writes are recorded and stored.
class Thread : public usl_double::Thread {
public:
    struct Answer {
        int result = 0;
        int status = 0;
    };
    Thread(usl_double::Process& p, int id) : usl_double::Thread(p, id) {}
    HSL_Machine_Expression_Context& expression_context() override { return context_; }
    // Counts the read and sets status before looking at the result, so failed reads are counted
    // too and leave value untouched. With answers["r3"] = {5, 2}, the call returns 5 with status
    // 2.
    CUL_Status::Code read_register(Bit_Pattern& value, const HSL_Register& reg, int& status) override {
        const std::string n = nameOf(reg);
        ++reads[n];
        // Checking count() first keeps operator[] from inserting empty entries into the maps a
        // test may inspect.
        const Answer a = answers.count(n) != 0 ? answers[n] : Answer{};
        status = a.status;
        if (a.result != 0) return a.result;
        value = values.count(n) != 0 ? Bit_Pattern(reg.size(), values[n].c_str()) : zero(reg);
        return 0;
    }
    // The write is logged even when writeResult refuses it, but values changes only on success, so
    // a later read still gives the old contents. The stored text is the formatted value that
    // read_register parses back.
    CUL_Status::Code write_register(const Bit_Pattern& value, const HSL_Register& reg) override {
        EncodedString hex;
        value.format(hex);
        const std::string n = nameOf(reg);
        writes.push_back(n + "=" + std::string(static_cast<const char*>(hex), hex.length()));
        if (writeResult != 0) return writeResult;
        values[n] = std::string(static_cast<const char*>(hex), hex.length());
        return 0;
    }
    // The name is the key for values, answers and reads, so registers sharing a name share all
    // three.
    static std::string nameOf(const HSL_Register& reg) {
        return std::string(static_cast<const char*>(reg.name()), reg.name().length());
    }
    static Bit_Pattern zero(const HSL_Register& reg) {
        Bit_Pattern b;
        b.allocate(reg.size());
        return b;
    }

    std::map<std::string, std::string> values;
    std::map<std::string, Answer> answers;
    std::map<std::string, int> reads;
    std::vector<std::string> writes;
    int writeResult = 0;

private:
    NoContext context_;
};

// The rig's program started with one register thread (unit 1), stopped,
// nothing left to send.
inline Thread& start(session_tests::Rig& rig) {
    // The thread joins the program before process_loaded reports it, so it is already present when
    // the session handles the load.
    Thread* thread = new Thread(rig.debuggee, 1);
    rig.debuggee.add_thread(thread).setName("4242");
    rig.session.setState(0);
    rig.session.prepareProgram(EncodedString("/bin/sh", EncodedString::kUTF8), EncodedString(), 0, EncodedString(),
                               0);
    rig.system.takeHandler().process_loaded(rig.debuggee);
    rig.debuggee.stopped();
    // From here on, the traces of starting up are dropped, so a test sees only what its own
    // actions cause.
    rig.session.commandProcessor().resetChangePackets();
    rig.debuggee.calls.clear();
    // take() empties the dispatcher's list, so its destructor no longer frees these events and
    // they must be deleted here.
    for (CUL_Event* e : rig.dispatcher.take()) delete e;
    return *thread;
}

}  // namespace register_rig

// Looks at scripted() on every call, so a test can switch processors between calls. The size
// matters only to the PowerPC model.
HSL_Processor& HSL_Processor::instance(unsigned size) {
    if (register_rig::scripted() != nullptr) return *register_rig::scripted();
    return IHSL_Processor::instance(size);
}
// There is no scripted disassembler; this one is used even while a scripted processor is set.
HSL_Disassembler& HSL_Disassembler::instance() { return IHSL_Disassembler::instance(); }

#endif
