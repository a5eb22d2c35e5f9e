/*
 * Builds the loaded sections of one module from its reader's section records and turns function
 * symbols into code addresses. The constructor adds a section for each record that passes its
 * filter; find_function_locations later pairs export symbols with those sections by section
 * number. It and the static code_address both go through readCodeAddress, which takes a
 * descriptor's word from the module's file and not from debuggee memory. The check that a
 * descriptor leads into a code section is made by code_address alone.
 */
#include "engine/linux/linux_loaded_module.h"

#include "engine/debuggee/address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "foundation/cul_api.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {

constexpr unsigned kDescriptorWord = 8;

const RDR_Executable_Module_Reader* readerOf(const RDR_Module_Reference& module) {
    return module.isNull() ? nullptr : module->executable_module_reader();
}

// A module without a reader counts as not being the main program. The constructor passes this
// result to its base class before its own test for a missing reader, so null has to be handled
// here.
int isMainProgram(const RDR_Module_Reference& module) {
    const RDR_Executable_Module_Reader* reader = readerOf(module);
    return reader != nullptr && reader->is_shared_library() == 0;
}

// The first doubleword of a descriptor as the module's file holds it: the
// code's link-time address. The copy in memory may not be relocated yet
// (a library is announced before the run-time linker has relocated it).
bool fileDescriptorWord(DSL_Loaded_Section& section, const RDR_Link_Symbol& symbol, unsigned long long& word) {
    const RDR_Section& record = section.reader_section();
    const CUL_File_Name& file = section.module().file_name();
    int fd = -1;
    if (CUL_Api::open(file.text(), fd) != 0) return false;
    unsigned char bytes[kDescriptorWord] = {0};
    CUL_Api::Offset at = 0;
    int got = 0;
    // The section's file offset plus the symbol's offset in the section is the descriptor's place
    // in the file: 0x1f000 and 0x30 give 0x1f030. A short read counts as a failure, and word is
    // then left as it was.
    const bool read = CUL_Api::lseek(fd, at, static_cast<CUL_Api::Offset>((record.fileOffset + symbol.offset).value()),
                                     CUL_Api::kFromStart) == 0 &&
                      CUL_Api::read(fd, bytes, kDescriptorWord, got) == 0 && got == static_cast<int>(kDescriptorWord);
    CUL_Api::close(fd);
    if (read) word = target_bytes::readU64(bytes);
    return read;
}

// The symbol's address in the section, or for a descriptor the code address
// it names: its first doubleword in the file plus the module's load bias.
bool readCodeAddress(DSL_Loaded_Section& section, const RDR_Link_Symbol& symbol, bool descriptor,
                     Unsigned_Bits& out) {
    // Symbol offsets count from the start of their section, so the section's loaded start is the
    // base, not the module's load address.
    const Unsigned_Bits address = section.begin().address() + symbol.offset;
    if (!descriptor) {
        out = address;
        return true;
    }
    unsigned long long word = 0;
    if (!fileDescriptorWord(section, symbol, word)) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Cannot read the descriptor of %s in %s",
                 static_cast<const char*>(symbol.name), static_cast<const char*>(section.module().file_name().text()));
        return false;
    }
    // Loaded start minus link-time start is the bias. A section linked at 0x10000 and loaded at
    // 0x7f010000 has bias 0x7f000000, so a descriptor word of 0x10400 becomes 0x7f010400.
    const Unsigned_Bits bias = section.begin().address() - section.reader_section().virtualAddress;
    out = Unsigned_Bits(word) + bias;
    return true;
}

}  // namespace

bool LINUX_Loaded_Module::code_address(DSL_Loaded_Section& section, const RDR_Link_Symbol& symbol, bool descriptor,
                                       Unsigned_Bits& out) {
    if (!readCodeAddress(section, symbol, descriptor, out)) return false;
    if (!descriptor) return true;
    // By now out holds the computed address, and it keeps it even when the checks below return
    // false; callers must go by the result.
    auto* space = dynamic_cast<Address_Space*>(&section.address_space());
    DSL_Loaded_Section* code = space != nullptr ? space->section_at(out) : nullptr;
    if (code == nullptr || (code->reader_section().flags & RDR_Section::kCode) == 0) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "The descriptor of %s names 0x%llx, which is not code",
                 static_cast<const char*>(symbol.name), out.value());
        return false;
    }
    return true;
}

LINUX_Loaded_Module::LINUX_Loaded_Module(Address_Space& addressSpace, RDR_Module_Reference module,
                                         unsigned long long loadAddress)
    : Loaded_Module(addressSpace, module, isMainProgram(module), Unsigned_Bits(loadAddress)) {
    const RDR_Executable_Module_Reader* reader = readerOf(module);
    // Without a reader the module still exists with its name and load address, but no sections are
    // added here.
    if (reader == nullptr) return;
    const List<const RDR_Section*>& records = reader->sections();
    const unsigned kinds = RDR_Section::kCode | RDR_Section::kData | RDR_Section::kLinkageTable;
    for (unsigned i = records.count(); i-- > 0;) {
        const RDR_Section& record = *records[i];
        // Linkage tables are kept beside code and data; empty records and those flagged as not
        // loaded would only describe address ranges that hold nothing.
        if (record.size == Unsigned_Bits(0) || (record.flags & kinds) == 0 ||
            (record.flags & RDR_Section::kNotLoaded) != 0)
            continue;
        auto* section = new Loaded_Section(addressSpace, Unsigned_Bits(loadAddress), record);
        add_section(section);
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Adding loaded section %d at location 0x%llx; size = 0x%llx to module %s",
                 record.id, section->begin().address().value(), record.size.value(),
                 static_cast<const char*>(file_name().text()));
    }
}

LINUX_Loaded_Module::~LINUX_Loaded_Module() = default;

unsigned int LINUX_Loaded_Module::find_function_locations(const EncodedString& name,
                                                          List<DSL_Absolute_Location*>& out) {
    const RDR_Module* module = reader_module();
    const RDR_Executable_Module_Reader* reader = module != nullptr ? module->executable_module_reader() : nullptr;
    if (reader == nullptr) return 0;
    List<const RDR_Export_Symbol*> exports;
    // Data sections too: a 64-bit module's functions are descriptors in .opd.
    reader->find_export_symbols(exports, name, 1, RDR_Section::kCode | RDR_Section::kData);
    if (exports.count() == 0) return 0;
    List<const RDR_Link_Symbol*> symbols;
    // Exports with no link symbol are dropped, since section and offset are known only through it.
    for (unsigned i = exports.count(); i-- > 0;)
        if (exports[i]->linkSymbol != nullptr) symbols.append(exports[i]->linkSymbol);

    // A 64-bit module's function symbols name descriptors outside the code;
    // the code address is the descriptor's first doubleword.
    const bool descriptors = reader->is_64bit() != 0;
    DSL_Address_Space& space = address_space();
    // Runs parallel to symbols, so that a symbol yields at most one location even if two loaded
    // sections carry the same number.
    List<bool> matched;
    for (unsigned i = 0; i < symbols.count(); ++i) matched.append(false);
    unsigned found = 0;
    for (unsigned s = sections().count(); s-- > 0;) {
        DSL_Loaded_Section& section = *sections()[s];
        for (unsigned i = symbols.count(); i-- > 0;) {
            const RDR_Link_Symbol& symbol = *symbols[i];
            if (matched[i] || symbol.section == nullptr || symbol.section->id != section.section_number()) continue;
            // Set before the address is worked out, so a symbol whose descriptor cannot be read is
            // not tried again in a later section.
            matched[i] = true;
            Unsigned_Bits address;
            // The descriptor choice is made per symbol: in a 64-bit module, a symbol that lies in
            // a code section is taken as the code address itself.
            if (!readCodeAddress(section, symbol, descriptors && (symbol.section->flags & RDR_Section::kCode) == 0,
                                 address))
                continue;
            out.append(space.make_location(address));
            ++found;
        }
    }
    // Counts the locations appended by this call, not what out held before.
    return found;
}
