// The debuggee the evaluator services are tested over: a process of the
// language doubles whose address space and thread share one memory image,
// a thread with a scripted stack and registers, and readelf's symbols and
// sections of a fixture.
#ifndef ENGINE_LANGUAGE_TESTS_SERVICES_DOUBLES_H
#define ENGINE_LANGUAGE_TESTS_SERVICES_DOUBLES_H

#include <sstream>
#include <string>
#include <vector>

#include "engine/debuggee/stack_frame.h"
#include "engine/language/tests/line_fixture.h"
#include "engine/language/tests/usl_doubles.h"
#include "foundation/bit_pattern.h"
#include "ppc/tests/memory_image_context.h"

namespace services_double {

using usl_double::Space;

// A memory image plays the running program: Memory_Process owns it, its Memory_Space reads and
// writes it byte by byte, and Test_Thread hands the same image out as the expression context, so a
// change made by one route shows in the others. Locations made by the space write back through it.
// The test fills in stack frames, register values and statuses beforehand; the thread replays them
// and records what it was asked. Two helpers at the end look up expected addresses in saved
// readelf text.
class Memory_Space;

// A location that knows the loaded section holding it and writes through
// the space.
class Memory_Location : public usl_double::Location {
public:
    Memory_Location(Memory_Space& space, unsigned long long address);
    DSL_Absolute_Location* clone() const override { return new Memory_Location(*space_, address().value()); }
    DSL_Loaded_Section* section() const override;
    unsigned int write(const Byte_String& bytes, unsigned int length, char fill) const override;

private:
    // Not owned, and shared by clones, so the space must outlive each location made from it.
    Memory_Space* space_;
};

class Memory_Space : public Space {
public:
    // Modules and sections still come from base; only the bytes come from image. Both are kept by
    // pointer and must outlive the space.
    Memory_Space(DSL_Process& process, DSL_Address_Space& base, MemoryImageContext& image)
        : Space(process), base_(&base), image_(&image) {}
    List<DSL_Loaded_Module*>& modules() override { return base_->modules(); }
    List<DSL_Loaded_Section*>& sections() override { return base_->sections(); }
    DSL_Absolute_Location* make_location(const Unsigned_Bits& a) override { return new Memory_Location(*this, a.value()); }
    // Stops at the first address the image does not hold and reports the shorter count. With
    // length 8 and only the first 3 bytes present, out holds 3 bytes and the result is 3.
    unsigned int read(Byte_String& out, const Unsigned_Bits& address, unsigned int length) override {
        std::vector<char> bytes;
        for (unsigned i = 0; i < length; ++i) {
            const unsigned char* p = image_->at(address.value() + i);
            if (p == nullptr) break;
            bytes.push_back(static_cast<char>(*p));
        }
        out = Byte_String(bytes.data(), static_cast<unsigned>(bytes.size()));
        return static_cast<unsigned>(bytes.size());
    }
    // Writes the lesser of length and bytes.length(), up to the first address the image lacks; the
    // fill character is ignored, so nothing is padded. Length 8 with 4 bytes given writes 4 and
    // returns 4. The call is counted even when no byte gets written.
    unsigned int write(const Byte_String& bytes, const Unsigned_Bits& address, unsigned int length, char) override {
        ++writes;
        unsigned done = 0;
        for (; done < length && done < bytes.length(); ++done) {
            unsigned char* p = image_->at(address.value() + done);
            if (p == nullptr) break;
            *p = static_cast<unsigned char>(bytes.data()[done]);
        }
        return done;
    }

    int writes = 0;

private:
    DSL_Address_Space* base_;
    MemoryImageContext* image_;
};

inline Memory_Location::Memory_Location(Memory_Space& space, unsigned long long address)
    : Location(space, address), space_(&space) {}

inline DSL_Loaded_Section* Memory_Location::section() const {
    // Sections of size zero are passed over before their range is asked for; the first section
    // that contains the address wins.
    for (DSL_Loaded_Module* m : space_->modules())
        for (DSL_Loaded_Section* s : m->sections())
            if (s->size().value() != 0 && s->range().contains(address())) return s;
    return nullptr;
}

inline unsigned int Memory_Location::write(const Byte_String& bytes, unsigned int length, char fill) const {
    // Going through the space rather than the image makes this write count in the space's writes
    // too.
    return space_->write(bytes, address(), length, fill);
}

class Memory_Process : public usl_double::Process {
public:
    // The qualified Process::address_space() is needed: a plain call would reach the override
    // below and give memory itself as its own base, and modules() would then recurse without end.
    explicit Memory_Process(unsigned size)
        : Process("/fixture/program"), size_(size), memory(*this, Process::address_space(), image) {}
    DSL_Address_Space& address_space() override { return memory; }
    unsigned int addr_size() override { return size_; }

    unsigned size_;
    MemoryImageContext image;
    Memory_Space memory;
};

// A code location that knows its place in the fixture module.
class Code_Location : public usl_double::Location {
public:
    Code_Location(Space& space, unsigned long long address, const line_fixture::Module* module)
        : Location(space, address), space_(&space), module_(module) {}
    DSL_Absolute_Location* clone() const override { return new Code_Location(*space_, address().value(), module_); }
    CUL_Relocatable_Location* relocatable_location() const override {
        // Null for an address outside the module's sections as well as for no module; otherwise
        // the caller gets a new object.
        if (module_ == nullptr || module_->sectionAt(address().value()) == nullptr) return nullptr;
        return new CUL_Relocatable_Location(module_->at(address().value()));
    }

private:
    Space* space_;
    const line_fixture::Module* module_;
};

// One frame as the stack walk gives it.
struct Walked {
    unsigned long long frameBase, code, returnAddress, stack;
    int size;
};

class Test_Thread : public usl_double::Thread {
public:
    Test_Thread(Memory_Process& process, int id) : Thread(process, id), process_(&process) {}
    HSL_Machine_Expression_Context& expression_context() override { return process_->image; }
    CUL_Status::Code frame(Stack_Frame& out, unsigned int index) override {
        // An index past the scripted frames returns 13 and leaves out untouched.
        if (index >= frames.size()) return 13;
        const Walked& w = frames[index];
        DSL_Address_Space& space = process_->address_space();
        // The cast holds because Memory_Process always answers with its Memory_Space, which
        // derives from Space.
        Space& s = static_cast<Space&>(space);
        // Only the code address becomes a Code_Location, so it alone can be mapped back to a place
        // in the fixture module.
        out = Stack_Frame(usl_double::Location(s, w.frameBase), Code_Location(s, w.code, module),
                          usl_double::Location(s, w.returnAddress), usl_double::Location(s, w.stack), w.size, 0,
                          nullptr);
        return 0;
    }
    // Value and state are handed over even when registerStatus reports a failure.
    CUL_Status::Code read_register(Bit_Pattern& value, const HSL_Register& reg, int& state) override {
        readFrom = &reg;
        value = registerValue;
        state = registerState;
        return registerStatus;
    }
    // Leaves registerValue alone, so a later read still gives the scripted value and not the one
    // written here.
    CUL_Status::Code write_register(const Bit_Pattern& value, const HSL_Register& reg) override {
        written = value;
        writtenTo = &reg;
        return writeStatus;
    }
    int thread_static_base(DSL_Loaded_Module& module) override {
        staticBaseAsked = &module;
        return 0;
    }

    std::vector<Walked> frames;
    const line_fixture::Module* module = nullptr;
    Bit_Pattern registerValue;
    int registerState = 0;
    CUL_Status::Code registerStatus = 0;
    CUL_Status::Code writeStatus = 0;
    const HSL_Register* readFrom = nullptr;
    const HSL_Register* writtenTo = nullptr;
    Bit_Pattern written;
    DSL_Loaded_Module* staticBaseAsked = nullptr;

private:
    Memory_Process* process_;
};

// readelf's view of the fixture.

struct Sym {
    unsigned long long value = 0;
    bool found = false;
};

inline Sym readelfSymbol(const std::string& fixture, const std::string& wanted, const std::string& type) {
    for (const std::string& text : line_fixture::lines(fixture + ".symbols")) {
        std::istringstream in(text);
        std::string number, value, size, kind, bind, visibility, index, name;
        // A line with fewer than eight fields, such as a symbol without a name, is skipped.
        if (!(in >> number >> value >> size >> kind >> bind >> visibility >> index >> name)) continue;
        // The value is converted only after the match, so a heading line never reaches stoull.
        // Undefined entries (UND) are passed over; the first defined match wins, and "00001234"
        // gives 0x1234.
        if (name == wanted && kind == type && index != "UND") return Sym{std::stoull(value, nullptr, 16), true};
    }
    return Sym{};
}

// readelf -S: the address of a section.
inline Sym readelfSection(const std::string& fixture, const std::string& wanted) {
    for (std::string text : line_fixture::lines(fixture + ".sections")) {
        const size_t close = text.find(']');
        if (text.find('[') == std::string::npos || close == std::string::npos) continue;
        // Reading starts after the bracket because "[ 1]" would split into two words and "[10]"
        // into one, shifting the fields.
        std::istringstream in(text.substr(close + 1));
        std::string name, type, address;
        if (!(in >> name >> type >> address)) continue;
        if (name == wanted) return Sym{std::stoull(address, nullptr, 16), true};
    }
    return Sym{};
}

}  // namespace services_double

#endif
