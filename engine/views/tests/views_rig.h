// What the views' tests over the real symbol reader share: the fixture's
// sections placed in a toy process, a session over it, and the readers of
// objdump's and readelf's output beside the fixtures.
#ifndef ENGINE_VIEWS_TESTS_VIEWS_RIG_H
#define ENGINE_VIEWS_TESTS_VIEWS_RIG_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuggee/loaded_module.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/language/usl_process.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace views_rig {

// These functions are defined without inline, so only one source file of a program can include
// this header. VXR_FIXTURE_DIR must be a string that the build defines.
std::string fixturePath(const std::string& name) { return std::string(VXR_FIXTURE_DIR) + "/" + name; }
EncodedString es(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }
// A null text becomes an empty string. The length is passed along, so a NUL inside the text does
// not cut it short.
std::string str(const EncodedString& s) {
    const char* t = s;
    return t != nullptr ? std::string(t, s.length()) : std::string();
}
// Takes ownership: the string is deleted on return, so the caller must not use the pointer again.
// Null gives the visible text "<null>", which a comparison can tell from an empty string.
std::string take(EncodedString* s) {
    std::unique_ptr<EncodedString> owned(s);
    return owned ? str(*owned) : std::string("<null>");
}
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}
// Pads with zeros to at least the given digits, in upper case: hex(0x1a, 8) gives "0000001A". A
// longer value keeps all its digits.
std::string hex(unsigned long long v, unsigned digits) {
    char b[32];
    snprintf(b, sizeof b, "%0*llX", static_cast<int>(digits), v);
    return b;
}

// The allocated sections of a big-endian ELF file: address and bytes.
std::vector<std::pair<unsigned long long, std::vector<unsigned char>>> elfSections(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reads n bytes with the highest first, so 01 02 gives 0x0102. It stops at the end of the
    // file, so an offset out of range yields a small or zero value instead of a read past the
    // buffer.
    auto be = [&](size_t at, unsigned n) {
        unsigned long long v = 0;
        for (unsigned i = 0; i < n && at + i < f.size(); ++i) v = v << 8 | f[at + i];
        return v;
    };
    std::vector<std::pair<unsigned long long, std::vector<unsigned char>>> out;
    // A file that could not be opened leaves the buffer empty and also ends here, with no
    // sections.
    if (f.size() < 64) return out;
    // Byte 4 of the ELF header is the class, 2 for 64-bit. It decides both the offset and the size
    // of the fields read below.
    const bool wide = f[4] == 2;
    const unsigned long long shoff = wide ? be(0x28, 8) : be(0x20, 4);
    const unsigned shentsize = static_cast<unsigned>(wide ? be(0x3A, 2) : be(0x2E, 2));
    const unsigned shnum = static_cast<unsigned>(wide ? be(0x3C, 2) : be(0x30, 2));
    for (unsigned i = 0; i < shnum; ++i) {
        const size_t h = static_cast<size_t>(shoff) + static_cast<size_t>(i) * shentsize;
        const unsigned type = static_cast<unsigned>(be(h + 4, 4));
        const unsigned long long flags = wide ? be(h + 8, 8) : be(h + 8, 4);
        const unsigned long long addr = wide ? be(h + 16, 8) : be(h + 12, 4);
        const unsigned long long off = wide ? be(h + 24, 8) : be(h + 16, 4);
        const unsigned long long size = wide ? be(h + 32, 8) : be(h + 20, 4);
        // Sections without bytes in the file, such as .bss, are not PROGBITS and drop out. The
        // size check keeps the copy below inside the buffer.
        if (type != 1 || (flags & 2) == 0 || off + size > f.size()) continue;  // PROGBITS, ALLOC
        out.push_back({addr, std::vector<unsigned char>(f.begin() + static_cast<long>(off),
                                                        f.begin() + static_cast<long>(off + size))});
    }
    return out;
}

// objdump -d: each instruction's word, the labels, the bl targets' names.
struct Objdump {
    std::map<unsigned long long, std::string> words;
    std::map<unsigned long long, std::string> labels;
    std::map<unsigned long long, std::string> callees;
    explicit Objdump(const std::string& file) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            unsigned long long address = 0;
            char name[512];
            // sscanf returns 2 once both values are read, whether or not the closing ">:" follows,
            // so that is looked for separately. A leading dot is dropped: "<.main>:" is stored as
            // "main".
            if (sscanf(line.c_str(), "%llx <%511[^>]>:", &address, name) == 2 && line.find(">:") != std::string::npos) {
                std::string n = name;
                if (!n.empty() && n[0] == '.') n = n.substr(1);
                labels[address] = n;
                continue;
            }
            const std::string::size_type colon = line.find(":\t");
            if (colon == std::string::npos) continue;
            address = std::stoull(line.substr(0, colon), nullptr, 16);
            std::istringstream rest(line.substr(colon + 2));
            std::string word, b;
            // Stops after four byte pairs, before the mnemonic: "4e 80 00 20" becomes "4E800020".
            for (int i = 0; i < 4 && rest >> b; ++i) word += b;
            words[address] = upper(word);
            // The tab before and the space after keep out longer mnemonics such as blr or blt.
            const std::string::size_type bl = line.find("\tbl ");
            const std::string::size_type lt = line.find('<');
            if (bl != std::string::npos && lt != std::string::npos) {
                std::string callee = line.substr(lt + 1, line.find('>') - lt - 1);
                if (!callee.empty() && callee[0] == '.') callee = callee.substr(1);
                // A name with an offset, such as "main+0x10", is a place inside a function and not
                // a callee.
                if (callee.find('+') == std::string::npos) callees[address] = callee;
            }
        }
    }
};

// readelf's decoded lines of one file name.
std::set<unsigned> decodedLines(const std::string& file, const std::string& source) {
    std::ifstream in(file);
    std::set<unsigned> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name, number;
        words >> name >> number;
        // Headings and end rows have no digit here and are skipped; the set folds repeated lines
        // into one.
        if (name == source && !number.empty() && isdigit(static_cast<unsigned char>(number[0])))
            out.insert(static_cast<unsigned>(std::stoul(number)));
    }
    return out;
}

// readelf's decoded rows of one file: address and line, the end rows
// (line "-") as line 0.
std::map<unsigned long long, unsigned> decodedRows(const std::string& file, const std::string& source) {
    std::ifstream in(file);
    std::map<unsigned long long, unsigned> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name, number, address;
        words >> name >> number >> address;
        // A row with too few words has an empty address and is skipped here, so number is not
        // empty below.
        if (name != source || address.compare(0, 2, "0x") != 0) continue;
        // Where rows share an address the last one wins, so a sequence that starts where another
        // ended replaces its 0.
        out[std::stoull(address, nullptr, 16)] =
            isdigit(static_cast<unsigned char>(number[0])) ? static_cast<unsigned>(std::stoul(number)) : 0;
    }
    return out;
}

// Added to every address from the file: a section at 0x100 lies at 0x10000100 in the toy process.
// Addresses from objdump or readelf need it too before they are passed to at().
constexpr unsigned long long kBias = 0x10000000;

struct Rig {
    Rig() {
        usl = new USL_Process(dsl, nullptr);
        session.processCreated(*usl, 1);
        process = session.process();
    }
    // The end of the process is announced while its modules are still in the toy space; only then
    // are they removed.
    ~Rig() {
        usl->process_removed(DSL_Process_Event_Handler::kEnded);
        for (Loaded_Module* m : loaded) dsl.toy_space().remove_module(m);
    }
    // A failed assertion leaves only this method, so the calling test runs on without the module.
    void load(const std::string& path) {
        RDR_Module_Reference module = RDR_Module::module(CUL_File_Name(es(path)));
        ASSERT_FALSE(module.isNull()) << path;
        Loaded_Module* copy = new Loaded_Module(dsl.toy_space(), module, 1, Unsigned_Bits(kBias));
        for (const RDR_Section* section : module->executable_module_reader()->sections())
            if (section->notLoaded == 0)
                copy->add_section(new Loaded_Section(dsl.toy_space(), Unsigned_Bits(kBias), *section));
        // The copy has all its sections before it joins the space and module_added announces it.
        dsl.toy_space().add_module(copy);
        dsl.module_added(*copy);
        loaded.push_back(copy);
        // The bytes arrive after module_added, so code handling that event cannot count on reading
        // them.
        for (const auto& s : elfSections(path)) dsl.toy_space().memory.put(kBias + s.first, s.second);
    }
    // Searches the first module only, so a load must have succeeded before. The first part with
    // that base name wins; null means none has it.
    DPLX_Part* part(const std::string& baseName) {
        for (DPLX_Part* p : process->partManager().modules()[0]->parts())
            if (str(p->baseName().text()) == baseName) return p;
        return nullptr;
    }
    std::unique_ptr<DSL_Absolute_Location> at(unsigned long long address) {
        return std::unique_ptr<DSL_Absolute_Location>(dsl.toy_space().make_location(Unsigned_Bits(address)));
    }
    // Declared before the session so that it is built first and destroyed last.
    toy::Process dsl;
    DPLX_Session session{true};
    USL_Process* usl;
    DPLX_Process* process;
    std::vector<Loaded_Module*> loaded;
};


}  // namespace views_rig

#endif
