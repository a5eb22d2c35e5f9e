/*
 * Checks the ELF reader against small fixture images, loaded whole into memory and in places
 * patched before the reader sees them. Each case wraps the bytes in a Reader, which ties a
 * Test_ELF_Reader to a Memory_Module, and then compares sections, symbols, addresses and names
 * with the expected values or with what ElfImage reads from the same bytes. Operations that begin
 * with two underscores are mostly called with the module's mutex held by the case itself. Some
 * cases change state shared by the process, the demangler list and the TZ variable, and put it
 * back before they end.
 */
#include "symbols/elf/elf_executable_module_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cul_exception.h"
#include "foundation/demangler.h"
#include "foundation/relocatable_location.h"
#include "symbols/elf/elf_time_date_stamp.h"
#include "symbols/elf/file_debug_section.h"
#include "symbols/elf/tests/elf_image.h"
#include "symbols/elf/tests/test_elf_reader.h"

namespace {

// VXR_FIXTURE_DIR has to be defined by the build as a string literal.
std::string fixture(const char* name) { return std::string(VXR_FIXTURE_DIR) + "/" + name; }

// A reader over bytes in memory, with the test's module reference.
class Reader {
public:
    // Takes a reference on the module before the reader is made from it. memberOffset is where the
    // ELF image begins inside bytes, 0 for a plain file.
    explicit Reader(const std::string& bytes, int memberOffset = 0)
        : module_(new Memory_Module("/tmp/elf_reader_test_image", bytes)) {
        module_->clone();
        reader_ = new (*module_) Test_ELF_Reader(*module_, memberOffset);
    }
    ~Reader() {
        // The reader was made from the module and refers to it, so it goes first; destroy then
        // gives back the reference taken in the constructor.
        delete reader_;
        module_->destroy();
    }
    Test_ELF_Reader& operator*() const { return *reader_; }
    Test_ELF_Reader* operator->() const { return reader_; }
    Memory_Module& module() const { return *module_; }

private:
    Memory_Module* module_;
    Test_ELF_Reader* reader_;
};

// Gives the first record of that name in table order, or null; callers that dereference the result
// at once rely on the fixture having the section.
const RDR_Section* sectionNamed(const Test_ELF_Reader& r, const char* name) {
    for (const RDR_Section* s : r.sections())
        if (std::strcmp(s->name.text(), name) == 0) return s;
    return nullptr;
}

struct Lookup {
    // Stays null when the name is not found, which is what the cases test for.
    const RDR_Section* section = nullptr;
    unsigned long long offset = 0;
    unsigned long long size = 0;
};

// Takes the module's mutex itself. It is also called by a case that already holds that mutex, so
// the mutex must let the same thread enter twice.
Lookup lookup(const Test_ELF_Reader& r, const char* name) {
    CUL_Section_Hold lock(r.getModuleMutex());
    Lookup l;
    Unsigned_Bits offset, size;
    r.__lookup_global_symbol(ByteString(name, static_cast<unsigned>(std::strlen(name))), l.section, offset, size);
    l.offset = offset.value();
    l.size = size.value();
    return l;
}

// Identification checks: every bad header gives no sections, no segments
// and no entry location.
struct HeaderCase {
    const char* what;
    // Edits the image in place; each case starts from a freshly loaded one.
    std::function<void(std::string&)> change;
};

class BadIdentification : public ::testing::TestWithParam<HeaderCase> {};

// Apart from its one change the image is good, so an empty reader can only be due to that change.
// The queries must also answer with empty results instead of failing when there is no valid
// header.
TEST_P(BadIdentification, GivesAnEmptyReader) {
    std::string bytes = ElfImage::load(fixture("elf_c32")).bytes;
    // Makes sure that the image is the real fixture and that the byte edits, at offsets below 64,
    // fall inside it.
    ASSERT_GT(bytes.size(), 1000u);
    GetParam().change(bytes);
    Reader r(bytes);
    EXPECT_FALSE(r->headerValid());
    EXPECT_EQ(0u, r->sections().count());
    EXPECT_EQ(0u, r->__segments().count());
    EXPECT_EQ(nullptr, r->entry_point());
    EXPECT_EQ(0u, r->export_symbols().count());
    EXPECT_EQ(0u, r->compiled_units().count());
    EXPECT_EQ(nullptr, lookup(*r, "main").section);
}

// The bytes edited belong to e_ident: 1 is part of the magic, 4 the class (1 or 2 is valid), 5 the
// data encoding and 6 the version. Encoding 1 is a legal little-endian ELF file, so that case
// shows that only big-endian images are taken. A 32-bit header needs just 52 bytes, yet 63 are
// refused: the limit of 64 holds for both classes. Cases are named by index because their labels
// have spaces, which gtest names may not contain.
INSTANTIATE_TEST_SUITE_P(
    ElfReader, BadIdentification,
    ::testing::Values(HeaderCase{"shorter than 64 bytes", [](std::string& b) { b.resize(63); }},
                      HeaderCase{"wrong magic", [](std::string& b) { b[1] = 'F'; }},
                      HeaderCase{"class 0", [](std::string& b) { b[4] = 0; }},
                      HeaderCase{"class 3", [](std::string& b) { b[4] = 3; }},
                      HeaderCase{"version 0", [](std::string& b) { b[6] = 0; }},
                      HeaderCase{"least significant byte first", [](std::string& b) { b[5] = 1; }},
                      HeaderCase{"encoding 0", [](std::string& b) { b[5] = 0; }}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return "case" + std::to_string(i.index); });

TEST(ElfReader, AcceptsAValidIdentificationWhateverTheMachine) {
    ElfImage image = ElfImage::load(fixture("elf_c32"));
    // e_machine is the 2-byte field at offset 18, outside e_ident; a foreign value there must not
    // empty the reader.
    image.setWord(18, 2, 3);  // EM_386
    Reader r(image.bytes);
    EXPECT_TRUE(r->headerValid());
    EXPECT_EQ(image.shnum(), r->sections().count());
}

// Either field being 0 leaves the section table unusable, one for lack of entries and the other
// for lack of names. The program headers are a table of their own and must still give both
// segments.
TEST(ElfReader, NoSectionTableKeepsTheSegments) {
    for (const char* what : {"shnum", "shstrndx"}) {
        // Loaded anew in each round, so only one of the two fields is 0 at a time.
        ElfImage image = ElfImage::load(fixture("elf_c64"));
        image.setWord(std::string(what) == "shnum" ? image.shnumAt() : image.shstrndxAt(), 2, 0);
        Reader r(image.bytes);
        EXPECT_TRUE(r->headerValid()) << what;
        EXPECT_EQ(0u, r->sections().count()) << what;
        EXPECT_EQ(2u, r->__segments().count()) << what;
        EXPECT_EQ(nullptr, r->getDebugSection(".symtab")) << what;
    }
}

TEST(ElfReader, SectionRecordsOfAnExecutable) {
    const ElfImage image = ElfImage::load(fixture("elf_c32"));
    Reader r(image.bytes);
    ASSERT_EQ(image.shnum(), r->sections().count());
    // Entry 0 of a section table is the reserved null section. It still gets a record, so that the
    // index in the list equals the section number used by symbols.
    const RDR_Section* null = r->sections()[0];
    EXPECT_EQ(0u, null->id);
    EXPECT_EQ(1u, null->notLoaded);
    EXPECT_EQ(4u, null->flags);
    const RDR_Section* text = sectionNamed(*r, ".text");
    const RDR_Section* bss = sectionNamed(*r, ".bss");
    const RDR_Section* data = sectionNamed(*r, ".data");
    // Stops here if one is missing, since the checks below dereference all three.
    ASSERT_TRUE(text && bss && data);
    // The flags seen in these cases are bits: 1 for code, 2 for data and 4 for a section that is
    // not loaded.
    EXPECT_EQ(1u, text->flags);
    EXPECT_EQ(2u, bss->flags);
    EXPECT_EQ(32u, text->wordSize);
    // .bss lies past its segment's file bytes: its file offset comes from its address.
    const ELF_Segment* segment = static_cast<const ELF_Segment*>(bss->segment);
    ASSERT_NE(nullptr, segment);
    // The distance from the segment's start in memory is carried over to the file: with a segment
    // at address 0x10020000 and file offset 0x10000, a ".bss" at 0x10020100 gets 0x10100.
    EXPECT_EQ(bss->virtualAddress.value() - segment->vaddr + static_cast<unsigned long long>(segment->offset),
              bss->fileOffset.value());
    EXPECT_EQ(1u, segment->kind);
    // The entry point lies at the start of .text.
    const CUL_Relocatable_Location* entry = r->entry_point();
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(text->id, entry->section());
    // The location holds an offset within its section, while entryPoint() is the full address.
    EXPECT_EQ(r->entryPoint().value() - text->virtualAddress.value(), entry->offset().value());
    EXPECT_EQ(0, r->is_shared_library());
    EXPECT_EQ(0, r->is_stripped());
    // Only the data bit is tested, so the section may carry others as well.
    EXPECT_EQ(2u, r->default_data_section()->flags & 2u);
}

// A position-independent executable has an entry address in its header, but it is relative to a
// load base not yet known. The reader therefore reports the address and gives no location for it.
TEST(ElfReader, SharedImageHasNoEntryLocation) {
    Reader r(ElfImage::load(fixture("elf_pie32")).bytes);
    EXPECT_EQ(1, r->is_shared_library());
    EXPECT_NE(0u, r->entryPoint().value());
    EXPECT_EQ(nullptr, r->entry_point());
}

// Both values contain bit 8; the rest tells where ".plt" lies. 9 is 8 + 1, counted as code, and 10
// is 8 + 2, counted as data.
TEST(ElfReader, PltFlagsFollowItsSegment) {
    Reader bssPlt(ElfImage::load(fixture("elf_bssplt32")).bytes);
    EXPECT_EQ(9u, sectionNamed(*bssPlt, ".plt")->flags);
    Reader securePlt(ElfImage::load(fixture("elf_c32")).bytes);
    EXPECT_EQ(10u, sectionNamed(*securePlt, ".plt")->flags);
}

// An object file has no segments, so every section is marked as not loaded. Its sections have
// address 0, and 0x10 would fall inside the larger ones if the conversion did not leave them out;
// the result 1 means failure.
TEST(ElfReader, RelocatableObjectHasNothingLoaded) {
    Reader r(ElfImage::load(fixture("ar_a.o")).bytes);
    ASSERT_GT(r->sections().count(), 3u);
    for (const RDR_Section* s : r->sections()) EXPECT_EQ(4u, s->flags) << s->name.text();
    EXPECT_EQ(nullptr, r->default_data_section());
    const RDR_Section* section = nullptr;
    Unsigned_Bits offset;
    EXPECT_EQ(1, r->__convert_virtual_address(section, offset, 0x10ull));
}

TEST(ElfReader, ArchiveMemberIsReadAtItsOffset) {
    const std::string image = ElfImage::load(fixture("elf_c32")).bytes;
    Reader plain(image);
    // The filler of 1000 bytes stands in front of the image, as other archive contents would.
    Reader member(std::string(1000, 'x') + image, 1000);
    // The file offsets in the records count from the member's start, so they must equal those of
    // the plain image.
    ASSERT_EQ(plain->sections().count(), member->sections().count());
    for (unsigned int i = 0; i < plain->sections().count(); ++i)
        EXPECT_EQ(plain->sections()[i]->fileOffset, member->sections()[i]->fileOffset);
    EXPECT_EQ(plain->export_symbols().count(), member->export_symbols().count());
    EXPECT_EQ(lookup(*plain, "main").offset, lookup(*member, "main").offset);
    CUL_Section_Hold lock(member->getModuleMutex());
    unsigned char a[16], b[16];
    // Reading the same bytes from both shows that the member's offset is added when the file is
    // read, although the records do not include it.
    ASSERT_EQ(16u, plain->getDebugSection(".text")->read(0, 16, a));
    ASSERT_EQ(16u, member->getDebugSection(".text")->read(0, 16, b));
    EXPECT_EQ(0, std::memcmp(a, b, 16));
}

TEST(ElfReader, DebugSectionsAreMadeOncePerName) {
    ElfImage image = ElfImage::load(fixture("elf_c32"));
    // A second ".debug_info": rename .debug_abbrev's name offset to it.
    const unsigned int info = image.find(".debug_info");
    const unsigned int abbrev = image.find(".debug_abbrev");
    // The renamed section must come later in the table, because the check below expects the later
    // of two equal names to win.
    ASSERT_TRUE(info != 0 && abbrev > info);
    image.setWord(image.nameAt(abbrev), 4, image.word(image.nameAt(info), 4));
    Reader r(image.bytes);
    CUL_Section_Hold lock(r->getModuleMutex());
    const File_Debug_Section* found = r->getDebugSection(".debug_info");
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(image.sectionOffset(abbrev), found->section_offset().value());
    // The second request must give the same object, not an equal one. For an absent name the
    // answer has to stay null when it is asked again.
    EXPECT_EQ(found, r->getDebugSection(".debug_info"));
    EXPECT_EQ(nullptr, r->getDebugSection(".no_such"));
    EXPECT_EQ(nullptr, r->getDebugSection(".no_such"));
}

TEST(ElfReader, ConvertsAddressesBothWays) {
    Reader r(ElfImage::load(fixture("elf_c32")).bytes);
    CUL_Section_Hold lock(r->getModuleMutex());
    const RDR_Section* text = sectionNamed(*r, ".text");
    const RDR_Section* section = nullptr;
    Unsigned_Bits offset;
    EXPECT_EQ(0, r->__convert_virtual_address(section, offset, text->virtualAddress + 8ull));
    EXPECT_EQ(text, section);
    EXPECT_EQ(8u, offset.value());
    // 0x100 lies below the image's sections. section and offset still hold ".text" and 8 from the
    // call before, so this also proves that a failed conversion clears both.
    EXPECT_EQ(1, r->__convert_virtual_address(section, offset, 0x100ull));
    EXPECT_EQ(nullptr, section);
    EXPECT_EQ(0u, offset.value());
    Unsigned_Bits address;
    EXPECT_EQ(0, r->__create_virtual_address(address, text, 8ull));
    EXPECT_EQ(text->virtualAddress.value() + 8, address.value());
    // Without a section there is nothing to add the offset to; the address left by the call before
    // must be reset to 0.
    EXPECT_EQ(1, r->__create_virtual_address(address, nullptr, 8ull));
    EXPECT_EQ(0u, address.value());
    // Sections and subsections without a name of their own are called by their number in decimal.
    EXPECT_STREQ("12", ELF_Executable_Module_Reader::section_name(12));
    EXPECT_STREQ("7", ELF_Executable_Module_Reader::__subsection_name(7));
}

// Global look-ups in both classes: objects in data sections, functions in
// code sections; weak, local and absent names give nothing.
TEST(ElfReader, GlobalLookupsOfBothClasses) {
    for (const char* name : {"elf_c32", "elf_c64"}) {
        Reader r(ElfImage::load(fixture(name)).bytes);
        const Lookup counter = lookup(*r, "global_counter");
        ASSERT_NE(nullptr, counter.section) << name;
        // In .data, or .sdata of the 32-bit ABI.
        EXPECT_EQ(2u, counter.section->flags) << name;
        EXPECT_NE(nullptr, std::strstr(counter.section->name.text(), "data")) << name;
        EXPECT_EQ(4u, counter.size) << name;
        EXPECT_STREQ(".bss", lookup(*r, "global_bss").section->name.text()) << name;
        EXPECT_EQ(64u, lookup(*r, "global_bss").size) << name;
        EXPECT_EQ(nullptr, lookup(*r, "weak_function").section) << name;
        EXPECT_EQ(nullptr, lookup(*r, "local_helper").section) << name;
        EXPECT_EQ(nullptr, lookup(*r, "no_such_symbol").section) << name;
        const Lookup add = lookup(*r, "util_add");
        if (std::string(name) == "elf_c32") {
            ASSERT_NE(nullptr, add.section);
            EXPECT_STREQ(".text", add.section->name.text());
        } else {
            // ELFv1: the function symbol is a descriptor in the data section ".opd".
            EXPECT_EQ(nullptr, add.section);
        }
        CUL_Section_Hold lock(r->getModuleMutex());
        // The size of one symbol table entry, which differs between the 64-bit and the 32-bit
        // class.
        EXPECT_EQ(name == std::string("elf_c64") ? 24u : 16u, r->symbolSize());
        // This overload returns a new object that the caller owns. An absent name gives a symbol
        // that answers is_null(), not a null pointer, and it still refers to the reader's string
        // table.
        std::unique_ptr<Elf_Sym> absent(r->__lookup_global_symbol(ByteString("nothing", 7)));
        EXPECT_TRUE(absent->is_null());
        EXPECT_EQ(r->strtabStart(), absent->strtab());
        std::unique_ptr<Elf_Sym> found(r->__lookup_global_symbol(ByteString("main", 4)));
        EXPECT_STREQ("main", found->name());
        EXPECT_EQ(elf::STB_GLOBAL, found->elf_st_bind());
    }
}

TEST(ElfReader, SubsectionOfASymbol) {
    Reader r(ElfImage::load(fixture("elf_c32")).bytes);
    CUL_Section_Hold lock(r->getModuleMutex());
    std::unique_ptr<Elf_Sym> main(r->__lookup_global_symbol(ByteString("main", 4)));
    const RDR_Subsection* s = r->makeSubsection(*main);
    EXPECT_STREQ("main", s->name.text());
    ASSERT_NE(nullptr, s->section);
    EXPECT_STREQ(".text", s->section->name.text());
    // The subsection takes its extent from the symbol's own size.
    EXPECT_EQ(main->st_size(), s->size.value());
    // An SHN_ABS symbol names no section record.
    unsigned char entry[16] = {};
    // Offset 14 is st_shndx in a 32-bit entry. SHN_ABS is a reserved number and not an index into
    // the section table, so a subsection cannot be made and the call has to throw.
    target_bytes::writeU16(entry + 14, elf::SHN_ABS);
    EXPECT_THROW(r->makeSubsection(Elf_Sym(r->strtabStart(), r->strtabSize(), entry, false)), CUL_Exception);
}

TEST(ElfReader, LocalSymbolsOfAUnit) {
    const ElfImage image = ElfImage::load(fixture("elf_c32"));
    Reader r(image.bytes);
    List<const Elf_Sym*> functions;
    // Started at 1 so that the sum of 0 below proves that the call resets all three even when it
    // finds nothing.
    Unsigned_Bits bss(1ull), data(1ull), rodata(1ull);
    EXPECT_EQ(0u, r->lookup_local_symbols(0, functions, bss, data, rodata));
    EXPECT_EQ(0u, bss.value() + data.value() + rodata.value());
    // The file symbol of elf_util.c.
    const unsigned int symtab = image.find(".symtab");
    const unsigned int strtab = image.find(".strtab");
    unsigned int file = 0;
    // Starts at 1, since entry 0 of a symbol table is the null symbol.
    for (unsigned int k = 1; k < image.symbolCount(symtab); ++k) {
        const char* name = reinterpret_cast<const char*>(
            image.at(static_cast<size_t>(image.sectionOffset(strtab)) + image.word(image.symbol(symtab, k), 4)));
        // Byte 12 of a 32-bit entry is st_info: the low four bits hold the type and the high four
        // the binding.
        if ((image.at(image.symbol(symtab, k))[12] & 15) == elf::STT_FILE && std::strstr(name, "elf_util.c")) file = k;
    }
    ASSERT_NE(0u, file);
    // Local symbols that follow a file symbol belong to that source file, so the index of the file
    // symbol is enough to pick the unit. The call returns the number of functions and also fills
    // in one address each for bss, data and rodata.
    EXPECT_EQ(1u, r->lookup_local_symbols(file, functions, bss, data, rodata));
    ASSERT_EQ(1u, functions.count());
    EXPECT_STREQ("util_square", functions[0]->name());
    // The symbols in the list belong to the caller; removeAll below is left with only the stale
    // pointer to drop.
    delete functions[0];
    const RDR_Section* section = nullptr;
    Unsigned_Bits offset;
    CUL_Section_Hold lock(r->getModuleMutex());
    // The three results are addresses, so converting them back to sections shows what each one
    // points at.
    r->__convert_virtual_address(section, offset, data);
    ASSERT_NE(nullptr, section);
    EXPECT_EQ(2u, section->flags);
    r->__convert_virtual_address(section, offset, bss);
    EXPECT_STREQ(".bss", section->name.text());
    r->__convert_virtual_address(section, offset, rodata);
    EXPECT_STREQ(".rodata", section->name.text());
    // Past the table: nothing.
    functions.removeAll();
    EXPECT_EQ(0u, r->lookup_local_symbols(100000, functions, bss, data, rodata));
}

TEST(ElfSym, HashAndNameOrder) {
    const ByteString empty;
    EXPECT_EQ(0u, Elf_Sym(0, empty).hashValue());
    // The bytes are packed from the low end: 'a' is 0x61, 'b' 0x62 and 'c' 0x63. The fourth
    // character comes round to the lowest byte and is added there, 0x61 + 0x64 = 0xC5, while the
    // top byte stays 0.
    EXPECT_EQ(0x00636261u, Elf_Sym(0, ByteString("abc", 3)).hashValue());
    EXPECT_EQ(0x006362C5u, Elf_Sym(0, ByteString("abcd", 4)).hashValue());
    // The literal's own closing NUL ends "other", so the table is 12 bytes long and "main" starts
    // at offset 1.
    unsigned char strtab[] = "\0main\0other";
    unsigned char entry[16] = {};
    target_bytes::writeU32(entry, 1);
    const Elf_Sym view(strtab, sizeof strtab, entry, false);
    // A symbol made from a name alone and one that views a table entry must compare by name, since
    // look-ups search for the one among the other.
    EXPECT_TRUE(Elf_Sym(0, ByteString("main", 4)) == view);
    EXPECT_TRUE(view < Elf_Sym(0, ByteString("other", 5)));
    EXPECT_FALSE(view.is_64bit());
    EXPECT_TRUE(Elf_Sym().is_64bit());
    // A name offset outside the table, or a name without its zero byte: empty.
    target_bytes::writeU32(entry, sizeof strtab);
    // The view reads the entry afresh at each call, so the offset of 12 written after it was made
    // takes effect: that is one past the last byte of the table.
    EXPECT_STREQ("", view.name());
    unsigned char unterminated[] = {'a', 'b', 'c'};
    const Elf_Sym open(unterminated, sizeof unterminated, entry, false);
    target_bytes::writeU32(entry, 1);
    // Offset 1 is inside the table, but "bc" runs to its end without a NUL, so the name is given
    // as empty and nothing past the array is read.
    EXPECT_STREQ("", open.name());
}

// Demanglers: the list is tried from its last entry, the first that answers
// is kept for every later name of the reader.
class ScriptedDemangler : public CUL_Demangler {
public:
    // Answers names with the prefix (as "<tag>:<name>"), nothing for others.
    ScriptedDemangler(const char* tag, const char* prefix) : tag_(tag), prefix_(prefix) {}
    // The full name carries the tag, so a case can see from the text which demangler answered; 0
    // with the outputs untouched means no answer.
    int demangle(int, const char* name, ByteString& full, ByteString& base) override {
        ++asked;
        if (std::strncmp(name, prefix_.c_str(), prefix_.size()) != 0) return 0;
        const std::string text = tag_ + ":" + name;
        full = ByteString(text.data(), static_cast<unsigned>(text.size()));
        base = ByteString(name, static_cast<unsigned>(std::strlen(name)));
        return 1;
    }
    int remangle(int, int, const char*, ByteString&, ByteString&, ByteString&) override { return 0; }
    int language() override { return 0; }
    int asked = 0;

private:
    std::string tag_;
    std::string prefix_;
};

struct DemangleCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> demanglers;  // tag, prefix; registration order
    // Matched with full by position, so both lists must have the same length.
    std::vector<const char*> names;
    std::vector<const char*> full;  // expected, in name order
    const char* remembered;          // tag, or null
};

class DemanglerChoice : public ::testing::TestWithParam<DemangleCase> {};

TEST_P(DemanglerChoice, IsFixedAtTheFirstAnswer) {
    const DemangleCase& c = GetParam();
    // The list is shared by the whole process. The case appends to its end and cuts it back to the
    // earlier count afterwards, because the demanglers in owned die with the case and would leave
    // dangling entries.
    List<CUL_Demangler*>& list = CUL_Demangler::demanglerList();
    const unsigned int before = list.count();
    std::vector<std::unique_ptr<ScriptedDemangler>> owned;
    for (const auto& d : c.demanglers) {
        owned.emplace_back(new ScriptedDemangler(d.first, d.second));
        list.append(owned.back().get());
    }
    {
        // A new reader for each case, since the chosen demangler is kept in the reader; the inner
        // block ends its life before the list is cut back.
        Reader r(ElfImage::load(fixture("elf_c32")).bytes);
        CUL_Section_Hold lock(r->getModuleMutex());
        for (size_t i = 0; i < c.names.size(); ++i) {
            RDR_String full, base;
            r->demangle_name(c.names[i], full, base);
            EXPECT_STREQ(c.full[i], full.text()) << c.what << " " << c.names[i];
        }
        if (c.remembered == nullptr) {
            EXPECT_EQ(nullptr, r->rememberedDemangler()) << c.what;
        } else {
            bool found = false;
            // Finds which of the case's own demanglers was kept, by address, and then compares its
            // tag; one from elsewhere leaves found false.
            for (size_t i = 0; i < owned.size(); ++i)
                if (r->rememberedDemangler() == owned[i].get())
                    found = std::strcmp(c.demanglers[i].first, c.remembered) == 0;
            EXPECT_TRUE(found) << c.what;
        }
    }
    while (list.count() > before) list.remove(list.count() - 1);
}

// In the last case "plain" has no taker and keeps its own text, then "_Z1fv" is answered and fixes
// "a". From there on only "a" is asked, so "other", just as unanswered as "plain", comes back
// empty. In the case before it "b" could answer "_Q1g" but is no longer asked.
INSTANTIATE_TEST_SUITE_P(
    ElfReader, DemanglerChoice,
    ::testing::Values(
        DemangleCase{"none registered", {}, {"_Z1fv", "plain"}, {"_Z1fv", "plain"}, nullptr},
        DemangleCase{"none answers", {{"a", "_Q"}}, {"_Z1fv"}, {"_Z1fv"}, nullptr},
        DemangleCase{"the last registered is asked first", {{"a", "_Z"}, {"b", "_Z"}}, {"_Z1fv"}, {"b:_Z1fv"}, "b"},
        DemangleCase{"the first answers after the last fails", {{"a", "_Z"}, {"b", "_Q"}}, {"_Z1fv"}, {"a:_Z1fv"}, "a"},
        DemangleCase{"the kept one is asked alone, empty results stay empty",
                     {{"a", "_Z"}, {"b", "_Q"}}, {"_Z1fv", "_Q1g"}, {"a:_Z1fv", ""}, "a"},
        DemangleCase{"unanswered names before the first answer keep their own",
                     {{"a", "_Z"}}, {"plain", "_Z1fv", "other"}, {"plain", "a:_Z1fv", ""}, "a"}),
    [](const ::testing::TestParamInfo<DemangleCase>& i) { return "case" + std::to_string(i.index); });

TEST(ElfReader, ExportSymbolsOfBothTablesInOrder) {
    Reader r(ElfImage::load(fixture("elf_cxx32.so")).bytes);
    const List<const RDR_Export_Symbol*>& exports = r->export_symbols();
    ASSERT_GT(exports.count(), 5u);
    // The dynamic table's symbols come first, then those of .symtab again.
    unsigned int circleCount = 0;
    for (const RDR_Export_Symbol* e : exports) {
        EXPECT_NE(nullptr, e->linkSymbol->section);
        // Compares the pointers, not the characters: the export symbol and its link symbol must
        // share one text.
        EXPECT_EQ(e->name.text(), e->linkSymbol->name.text());
        const unsigned int flags = e->linkSymbol->section->flags;
        EXPECT_TRUE(flags == 1 || flags == 2) << e->name.text();
        if (std::strcmp(e->name.text(), "_ZN6shapes6Circle5countE") == 0) ++circleCount;
    }
    // The variable is in both tables and duplicates are not merged, so it is counted once for
    // each.
    EXPECT_EQ(2u, circleCount);
    // .dynsym and .dynstr are given back; .symtab stays loaded.
    CUL_Section_Hold lock(r->getModuleMutex());
    EXPECT_EQ(0, r->getDebugSection(".dynsym")->useCount());
    EXPECT_EQ(1, r->getDebugSection(".symtab")->useCount());
    // The list is built once, and the same object is handed out again.
    EXPECT_EQ(&exports, &r->export_symbols());
}

TEST(ElfReader, DebugUnitsAreAskedForAgainWhileNone) {
    Reader r(ElfImage::load(fixture("elf_c32")).bytes);
    EXPECT_EQ(0u, r->debug_compiled_units().count());
    EXPECT_EQ(0u, r->debug_compiled_units().count());
    // An empty list does not count as done: each request that finds no units runs the creation
    // again, hence two calls for two requests.
    EXPECT_EQ(2, r->createCalls);
}

TEST(ElfTimeDateStamp, EpochInUtc) {
    const char* old = std::getenv("TZ");
    // A copy of the value, because setenv may overwrite or free what getenv pointed to; afterwards
    // old is only tested for null.
    const std::string saved = old != nullptr ? old : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ; it is called again at the end for the restored
    // one.
    tzset();
    const ELF_Time_Date_Stamp stamp(0);
    EXPECT_EQ(1u, stamp.month());
    EXPECT_EQ(1u, stamp.day());
    EXPECT_EQ(1970u, stamp.year());
    EXPECT_EQ(0u, stamp.hour() + stamp.minutes() + stamp.seconds());
    // 31 days after 1 January is 1 February; 3600 seconds make one hour, and 61 seconds one minute
    // and one second.
    const ELF_Time_Date_Stamp later(86400 * 31 + 3600 + 61);
    EXPECT_EQ(2u, later.month());
    EXPECT_EQ(1u, later.day());
    EXPECT_EQ(1u, later.hour());
    EXPECT_EQ(1u, later.minutes());
    EXPECT_EQ(1u, later.seconds());
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// An ELF image carries no time: the reader gives no stamp, not the epoch.
TEST(ElfReader, ImagesHaveNoTimeStamp) {
    for (const char* file : {"elf_c32", "elf_cxx64", "linux_stripped32"}) {
        SCOPED_TRACE(file);
        Reader r(ElfImage::load(fixture(file)).bytes);
        CUL_Section_Hold lock(r->getModuleMutex());
        EXPECT_EQ(nullptr, r->__time_date_stamp());
        EXPECT_EQ(nullptr, r->__time_date_stamp());
    }
}

// Stripped means no ".symtab": images linked with -s, and an image whose
// table is renamed; debug information and ".dynsym" do not count.
TEST(ElfReader, StrippedWhenThereIsNoSymbolTable) {
    const struct {
        const char* file;
        int stripped;
    } cases[] = {{"elf_c32", 0},          {"elf_c64", 0},          {"elf_cxx32.so", 0}, {"elf_nodebug32", 0},
                 {"linux_stripped32", 1}, {"linux_stripped_lib64.so", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ElfImage image = ElfImage::load(fixture(c.file));
        // Checks the fixture before the reader: find gives 0 for an absent section, so a wrongly
        // built image stops the case here.
        ASSERT_EQ(c.stripped == 0, image.find(".symtab") != 0);
        Reader r(image.bytes);
        EXPECT_EQ(c.stripped, r->is_stripped());
    }
    ElfImage renamed = ElfImage::load(fixture("elf_c32"));
    const unsigned int symtab = renamed.find(".symtab");
    ASSERT_NE(0u, symtab);
    // The file offset of the section's name: the start of the section name table plus the name
    // offset in the header.
    const size_t name = static_cast<size_t>(renamed.sectionOffset(renamed.shstrndx()) + renamed.word(renamed.nameAt(symtab), 4));
    renamed.at(name)[6] = 'x';  // ".symtax"
    Reader r(renamed.bytes);
    EXPECT_EQ(1, r->is_stripped());
    // The rest of the image is untouched, so ".debug_info" is still found although the module now
    // counts as stripped.
    EXPECT_NE(nullptr, r->getDebugSection(".debug_info"));
    // No image at all: nothing to read symbols from either.
    Reader none(std::string(100, 'x'));
    EXPECT_EQ(1, none->is_stripped());
}

}  // namespace

namespace {

// Public operations from several threads at once: each takes the module's
// mutex, so what is built on first use is built once.
TEST(ElfReader, PublicOperationsFromSeveralThreads) {
    Reader r(ElfImage::load(fixture("elf_cxx32.so")).bytes);
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized afterwards; each thread adds only to its own
    // element, so the sums need no lock.
    std::vector<unsigned long> seen(4, 0);
    for (unsigned int t = 0; t < seen.size(); ++t)
        threads.emplace_back([&r, &seen, t] {
            for (int round = 0; round < 3; ++round) {
                seen[t] += r->export_symbols().count();
                seen[t] += r->compiled_units().count();
                List<const Elf_Sym*> functions;
                Unsigned_Bits bss, data, rodata;
                seen[t] += r->lookup_local_symbols(1, functions, bss, data, rodata);
                // Each call makes new symbols for its caller, so every thread deletes its own.
                for (const Elf_Sym* f : functions) delete f;
                seen[t] += r->getDebugSection(".text") != nullptr;
                seen[t] += r->entryPoint().value() != 0;
            }
        });
    // All threads must have ended before the sums are read and before the reader they use is
    // destroyed.
    for (std::thread& t : threads) t.join();
    // Each thread does the same work, so a list seen half built or built twice would show up as a
    // differing sum.
    for (unsigned long s : seen) EXPECT_EQ(seen[0], s);
    EXPECT_GT(seen[0], 0u);
}

}  // namespace

namespace {

// 40000 globals listed in name order: the cache holds every STB_GLOBAL entry
// but the SHN_ABS ones, and stays shallow, so look-ups stay logarithmic.
TEST(ElfReader, GlobalCacheOfAnImageInNameOrder) {
    const ElfImage image = ElfImage::load(fixture("elf_many_globals"));
    const unsigned int symtab = image.find(".symtab");
    ASSERT_NE(0u, symtab);
    unsigned int globals = 0;
    for (unsigned int k = 0; k < image.symbolCount(symtab); ++k) {
        const unsigned char* entry = image.at(image.symbol(symtab, k));
        // The expected count is taken from the raw entries and not from the reader: the binding is
        // in the high four bits of byte 12.
        if ((entry[12] >> 4) == elf::STB_GLOBAL && image.word(image.symbolShndxAt(symtab, k), 2) != elf::SHN_ABS)
            ++globals;
    }
    ASSERT_GT(globals, 40000u);
    Reader r(image.bytes);
    CUL_Section_Hold lock(r->getModuleMutex());
    r->createGlobalSymbolCache();
    EXPECT_EQ(globals, r->globalSymbolCache().count());
    // A binary tree needs at least 16 levels for 40000 names, since 15 levels hold only 32767.
    // Without balancing, names that arrive in order would form a chain as deep as their number.
    EXPECT_LE(r->globalSymbolCache().height(), 24);
    const Lookup last = lookup(*r, "data_19999");
    ASSERT_NE(nullptr, last.section);
    EXPECT_EQ(4u, last.size);
}

}  // namespace

namespace {

std::vector<std::string> objectSymtabNames(const std::string& path) {
    // This image only provides a reader to call; the symbols come from the object file named by
    // path.
    Reader r(ElfImage::load(fixture("elf_c32")).bytes);
    List<ByteString*> names;
    r->readObjectSymtab(CUL_File_Name(EncodedString(path.c_str(), EncodedString::kUTF8)), names);
    std::vector<std::string> out;
    for (ByteString* n : names) {
        // The length is passed along, so the copy does not depend on a closing NUL. The names
        // belong to the caller and are deleted once copied.
        out.emplace_back(reinterpret_cast<const char*>(static_cast<const unsigned char*>(*n)), n->length());
        delete n;
    }
    return out;
}

}  // namespace

// The functions an object file calls without defining them, as readelf -s
// lists them (GLOBAL FUNC UND, value and size 0): not its own function, not
// an untyped or data reference; a file without a reader gives none.
TEST(ElfReader, ObjectFileFunctionsUsedWithoutDefinition) {
    // The extra parentheses keep the comma in the braces from being taken as a separator of macro
    // arguments.
    EXPECT_EQ((std::vector<std::string>{"ext_one", "ext_two"}), objectSymtabNames(fixture("elf_object_calls.o")));
    EXPECT_TRUE(objectSymtabNames(fixture("no_such_object.o")).empty());
}
