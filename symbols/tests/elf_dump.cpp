// symbols_elf_dump FILE [--lookup NAME]... [--locals N]...
// Prints what the ELF reader makes of an image (FILE is a path or
// archive(member)): header, loadable segments, sections, entry location,
// default data section, export symbols, the units and their link symbols,
// global look-ups and the local symbols of units. One record a line, numbers
// in lowercase hexadecimal (counts, ids and kinds in decimal). Exits 0 when
// it ran, 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/byte_string.h"
#include "foundation/critical_section.h"
#include "foundation/demangler.h"
#include "foundation/relocatable_location.h"
#include "symbols/elf/elf_executable_module_reader.h"
#include "symbols/elf/tests/test_elf_reader.h"
#include "symbols/linux_module.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_module.h"
#include "symbols/tests/cxx_demangler.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: symbols_elf_dump FILE [--lookup NAME]... [--locals N]...\n");
    return 2;
}

// Widens the value to the type that the %llx conversions need, since a class object can't be
// passed through printf's variable arguments.
unsigned long long hexValue(const Unsigned_Bits& v) { return v.value(); }

// Null and empty text both become "-", so a record keeps its number of blank-separated fields
// when, say, a section has no name.
const char* orDash(const char* text) { return text != nullptr && *text != 0 ? text : "-"; }

// Answers the requests in the order given, with the record kinds that dump uses, so a reader of
// the output finds one lookup or locals line per request even for a bad image. In a locals line
// the first field is the number asked for; the count and the three addresses after it are 0.
void dumpInvalid(const std::vector<std::pair<bool, std::string>>& requests) {
    std::printf("header invalid\nentry -\ndefaultdata -\n");
    for (const auto& r : requests) {
        if (r.first)
            std::printf("lookup %s -\n", r.second.c_str());
        else
            std::printf("locals %s 0 0 0 0\n", r.second.c_str());
    }
}

// A request is a pair: true with a symbol name for a look-up, false with a unit number in decimal
// for local symbols. Requests are answered last, in command line order, after the records that
// describe the whole image.
void dump(const Test_ELF_Reader& reader, const std::vector<std::pair<bool, std::string>>& requests) {
    if (!reader.headerValid()) {
        dumpInvalid(requests);
        return;
    }
    // Held to the end of the function because the calls with a leading double underscore are made
    // directly and the lists are walked by reference. Public calls made meanwhile take the same
    // mutex again, which works because it is recursive.
    CUL_Section_Hold lock(reader.getModuleMutex());
    std::printf("header %d %u %d %llx\n", reader.is_64bit() ? 64 : 32, reader.elfType(), reader.is_shared_library(),
                hexValue(reader.entryPoint()));
    const List<ELF_Segment*>& segments = reader.__segments();
    for (unsigned int i = 0; i < segments.count(); ++i) {
        const ELF_Segment& s = *segments[i];
        std::printf("segment %u %llx %llx %llx %llx %llx %lld %x %u\n", i, static_cast<unsigned long long>(s.offset),
                    s.vaddr, s.paddr, s.filesz, s.memsz, s.flags, s.align, s.kind);
    }
    // Turns a section's segment pointer into the number used in the segment records, by comparing
    // addresses along the list. A pointer that matches none of them, null included, gives "-".
    auto segmentNumber = [&](const void* segment) -> std::string {
        for (unsigned int i = 0; i < segments.count(); ++i)
            if (segments[i] == segment) return std::to_string(i);
        return "-";
    };
    for (const RDR_Section* s : reader.sections()) {
        std::printf("section %u %s %llx %llx %llx %u %u %s\n", s->id, orDash(s->name.text()), hexValue(s->size),
                    hexValue(s->virtualAddress), hexValue(s->fileOffset), s->notLoaded, s->flags,
                    segmentNumber(s->segment).c_str());
    }
    const CUL_Relocatable_Location* entry = reader.entry_point();
    if (entry != nullptr)
        std::printf("entry %u %llx\n", entry->section(), hexValue(entry->offset()));
    else
        std::printf("entry -\n");
    const RDR_Section* data = reader.default_data_section();
    if (data != nullptr)
        std::printf("defaultdata %u\n", data->id);
    else
        std::printf("defaultdata -\n");
    for (const RDR_Export_Symbol* e : reader.export_symbols()) {
        const RDR_Link_Symbol* l = e->linkSymbol;
        std::printf("export %s %u %llx %llx %s\n", e->name.text(), l->section->id, hexValue(l->offset),
                    hexValue(l->size), orDash(l->demangledName.text()));
    }
    for (const RDR_Compiled_Unit* unit : reader.compiled_units()) {
        const char* name = unit->name().text();
        for (const RDR_Subsection* s : unit->subsections())
            std::printf("unit %s %s %u %llx %llx\n", name, orDash(s->name.text()), s->section->id,
                        hexValue(s->offset), hexValue(s->size));
        for (const RDR_Link_Symbol* l : unit->link_symbols()) {
            // A link symbol may have no section. It then gets a single "-" in place of section id,
            // offset and size, and the id is not read through the null pointer.
            if (l->section == nullptr)
                std::printf("unitlink %s %s -\n", name, l->name.text());
            else
                std::printf("unitlink %s %s %u %llx %llx\n", name, l->name.text(), l->section->id,
                            hexValue(l->offset), hexValue(l->size));
        }
    }
    for (const auto& r : requests) {
        if (r.first) {
            const ByteString name(r.second.data(), static_cast<unsigned>(r.second.size()));
            // Doubles as the result flag: it starts out null, and offset and size are printed only
            // if the look-up has set it.
            const RDR_Section* section = nullptr;
            Unsigned_Bits offset;
            Unsigned_Bits size;
            reader.__lookup_global_symbol(name, section, offset, size);
            if (section == nullptr)
                std::printf("lookup %s -\n", r.second.c_str());
            else
                std::printf("lookup %s %u %llx %llx\n", r.second.c_str(), section->id, hexValue(offset),
                            hexValue(size));
        } else {
            // main has checked that the text is a whole decimal number of at most 32 bits, so
            // neither the conversion nor the cast can lose anything here.
            const unsigned int n = static_cast<unsigned int>(std::strtoul(r.second.c_str(), nullptr, 10));
            List<const Elf_Sym*> functions;
            Unsigned_Bits bss, dataStart, rodata;
            const unsigned int count = reader.lookup_local_symbols(n, functions, bss, dataStart, rodata);
            std::printf("locals %u %u %llx %llx %llx\n", n, count, hexValue(bss), hexValue(dataStart),
                        hexValue(rodata));
            // The look-up hands over heap objects that belong to the caller, so each one is
            // deleted once its line is printed.
            for (const Elf_Sym* f : functions) {
                std::printf("local %u %s %llx %llx\n", n, f->name(), static_cast<unsigned long long>(f->st_value()),
                            static_cast<unsigned long long>(f->st_size()));
                delete f;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // FILE has to come first; a leading dash there is taken for a misplaced option.
    if (argc < 2 || argv[1][0] == '-') return usage();
    std::vector<std::pair<bool, std::string>> requests;
    // Options are read as pairs of flag and value, and a flag without a value ends in usage. The
    // whole command line is checked before the image is opened, so a bad one prints no records.
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc) return usage();
        if (std::strcmp(argv[i], "--lookup") == 0) {
            requests.emplace_back(true, argv[i + 1]);
        } else if (std::strcmp(argv[i], "--locals") == 0) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(argv[i + 1], &end, 10);
            // Refuses an empty value, trailing characters ("12x" stops at the x) and numbers
            // beyond 32 bits, which the unsigned int in dump could not hold.
            if (*argv[i + 1] == 0 || *end != 0 || n > 0xFFFFFFFFul) return usage();
            // Writing the number back in plain form makes 007 come out as 7 from dumpInvalid too,
            // which prints the string as it stands.
            requests.emplace_back(false, std::to_string(n));
        } else {
            return usage();
        }
    }
    registerCxxDemangler();

    const RDR_Module_Reference module = RDR_Module::module(CUL_File_Name(EncodedString(argv[1], EncodedString::kUTF8)));
    // The cast gives null for a module of another kind as well as for no module, and both end in
    // the invalid records below.
    LINUX_Module* linux = dynamic_cast<LINUX_Module*>(module.get());
    unsigned int offset = 0;
    bool found = false;
    if (linux != nullptr) {
        // The mutex covers just the direct call of the double-underscore method; dump takes it
        // again for itself.
        CUL_Section_Hold lock(linux->getModuleMutex());
        found = linux->__object_offset(offset);
    }
    // An image that can't be read is a result and not a usage error, hence exit code 0.
    if (!found) {
        dumpInvalid(requests);
        return 0;
    }
    // main owns this reader and dump merely borrows it. It is deleted while the module reference
    // above still keeps alive the module it was built on.
    Test_ELF_Reader* reader = new (*linux) Test_ELF_Reader(*linux, static_cast<int>(offset));
    dump(*reader, requests);
    delete reader;
    return 0;
}
