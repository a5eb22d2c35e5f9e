// Locations, ranges, sections and loaded modules over the fake reader.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "foundation/cul_exception.h"
#include "foundation/relocatable_location.h"
#include "testing/test_support.h"
#include "testing/test_trace.h"

using testing_support::es;
using testing_support::str;

namespace {

// Checks how addresses, sections and modules of a toy process relate, with fake modules in place
// of program files. A test gives a module sections and symbols at link addresses and loads it at
// some address; locations made by the address space then find their section among the loaded
// modules. Expected addresses are load address plus link address plus offset. Locations and ranges
// that the code hands out belong to the caller, hence the unique_ptr around them. The counting
// helper here moves on by the length of the text it looks for, so that text must not be empty and
// overlapping matches count once.
size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The location writes into an EncodedString, which str turns into a std::string that the checks
// can compare.
std::string text(const DSL_Absolute_Location& location) {
    EncodedString out;
    location.text(out);
    return str(out);
}

struct LocationTest : ::testing::Test {
    // Modules outlive the process that loads them.
    std::deque<toy::Fake_Module> modules;
    // The reference stays good when further modules are added, because a deque does not move its
    // elements as it grows at the end. Tests that hold two modules at once depend on this.
    toy::Fake_Module& fake(const char* file, bool wide = false) {
        modules.emplace_back(file, wide);
        return modules.back();
    }
    // Declared after the modules because members are destroyed in reverse order: the process goes
    // first and can still reach them.
    toy::Process process;
    toy::Address_Space& space = process.toy_space();
};

TEST_F(LocationTest, TextHasEightOrSixteenDigitsByAddressSize) {
    struct Row {
        bool wide;
        unsigned long long address;
        const char* expected;
    };
    // A narrow process prints only the low 32 bits, so 0x123456789abcdef0 becomes 0x9ABCDEF0,
    // while a wide one prints all sixteen digits. Short addresses are filled up with zeros.
    const Row rows[] = {
        {false, 0x1f, "0x0000001F"},
        {false, 0x123456789abcdef0ull, "0x9ABCDEF0"},
        {false, 0xffffffffull, "0xFFFFFFFF"},
        {true, 0x1f, "0x000000000000001F"},
        {true, 0x123456789abcdef0ull, "0x123456789ABCDEF0"},
    };
    for (const Row& row : rows) {
        // The address size comes from the loaded module, so each row needs a module and a process
        // of its own. The module is declared first and thus outlives the process.
        toy::Fake_Module module("prog", row.wide);
        toy::Process p(7);
        module.section(1, ".text", 0x1000, 0x100);
        toy::load_module(p, module, 0);
        std::unique_ptr<DSL_Absolute_Location> at(p.toy_space().make_location(row.address));
        EXPECT_EQ(row.expected, text(*at)) << row.expected;
        EXPECT_EQ(row.wide ? 8u : 4u, p.addr_size());
    }
}

TEST_F(LocationTest, ArithmeticCarriesBorrowsAndForgetsTheSection) {
    toy::Fake_Module& module = fake("prog");
    module.section(1, ".text", 0x1000, 0x100);
    module.section(2, ".data", 0x1100, 0x100, RDR_Section::kData);
    // Puts .text at 0x11000 to 0x110FF and .data right behind it at 0x11100 to 0x111FF.
    toy::load_module(process, module, 0x10000);

    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(0x110f0));
    // Asking for the section before the address moves matters: an answer kept from here would be
    // wrong after the addition, when 0x110F0 + 0x10 = 0x11100 is the first byte of .data.
    ASSERT_NE(nullptr, at->section());
    EXPECT_EQ(".text", str(at->section()->name()));
    *at += 0x10;  // past the end of .text
    ASSERT_NE(nullptr, at->section());
    EXPECT_EQ(".data", str(at->section()->name()));
    *at += 0x1000;
    // 0x11100 + 0x1000 = 0x12100 lies behind both sections. Taking 0x1100 away gives 0x11000, the
    // first byte of .text.
    EXPECT_EQ(nullptr, at->section());
    *at -= 0x1100;
    EXPECT_EQ(".text", str(at->section()->name()));

    // The two arguments are the high and the low 32 bits. Adding 1 carries into the high half,
    // giving 0x100000000, and taking 2 from that borrows it back, giving 0xFFFFFFFE.
    std::unique_ptr<DSL_Absolute_Location> low(space.make_location(Unsigned_Bits(0, 0xffffffffu)));
    std::unique_ptr<DSL_Absolute_Location> carried(*low + 1);
    EXPECT_EQ(Unsigned_Bits(1, 0), carried->address());
    std::unique_ptr<DSL_Absolute_Location> borrowed(*carried - 2);
    EXPECT_EQ(Unsigned_Bits(0, 0xfffffffeu), borrowed->address());
    EXPECT_EQ(Unsigned_Bits(2), *carried - *borrowed);
    std::unique_ptr<DSL_Absolute_Location> zero(space.make_location(0));
    std::unique_ptr<DSL_Absolute_Location> wrapped(*zero - 1);
    // Going below zero wraps through all 64 bits, although the module loaded here is a narrow one.
    EXPECT_EQ(Unsigned_Bits(~0ull), wrapped->address());
}

TEST_F(LocationTest, LocationsOfOtherAddressSpacesAreUnequalAndCannotBeRelated) {
    toy::Process other(43);
    std::unique_ptr<DSL_Absolute_Location> here(space.make_location(0x100));
    std::unique_ptr<DSL_Absolute_Location> there(other.toy_space().make_location(0x100));
    std::unique_ptr<DSL_Absolute_Location> same(space.make_location(0x100));
    EXPECT_TRUE(*here == *same);
    // The address is 0x100 in both, so only the address space makes them differ.
    EXPECT_FALSE(*here == *there);
    EXPECT_TRUE(*here != *there);
    // Gives the status of the exception that was thrown, or 0 when the operation went through.
    const auto status = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const CUL_Exception& e) {
            return e.status();
        }
        return 0;
    };
    // Equality has an answer across address spaces, but order, difference and assignment have none
    // and raise status 14.
    EXPECT_EQ(14, status([&] { (void)(*here < *there); }));
    EXPECT_EQ(14, status([&] { (void)(*here >= *there); }));
    EXPECT_EQ(14, status([&] { (void)(*here - *there); }));
    EXPECT_EQ(14, status([&] { *here = *there; }));
    EXPECT_EQ(Unsigned_Bits(0x100), here->address());
}

TEST_F(LocationTest, RangesHoldBeginToBeginPlusSizeLessOne) {
    struct Row {
        unsigned long long begin;
        unsigned long long size;
        unsigned long long address;
        bool contained;
    };
    // A size of 0 holds nothing, not even its begin; with begin 0, a last address worked out as
    // begin + size - 1 would wrap to ~0 and take in everything. The ranges that reach ~0 cover the
    // opposite case, where begin + size wraps to 0. The last row crosses the 32-bit border:
    // 0xFFFFFFF0 with size 0x20 ends at 0x10000000F.
    const Row rows[] = {
        {0x100, 0x10, 0x100, true},
        {0x100, 0x10, 0x10f, true},
        {0x100, 0x10, 0x110, false},
        {0x100, 0x10, 0xff, false},
        {0x100, 0, 0x100, false},
        {0x100, 0, 0xff, false},
        {0, 0, 0, false},
        {0, 0, ~0ull, false},
        {~0ull - 0xf, 0x10, ~0ull, true},
        {~0ull - 0xf, 0x10, ~0ull - 0x10, false},
        {~0ull, 1, ~0ull, true},
        {0xfffffff0, 0x20, 0x100000000ull, true},
    };
    for (const Row& row : rows) {
        std::unique_ptr<DSL_Address_Range> range(space.make_range(row.begin, row.size));
        EXPECT_EQ(row.contained, range->contains(row.address) != 0) << std::hex << row.begin << " " << row.size
                                                                       << " " << row.address;
        std::unique_ptr<DSL_Absolute_Location> at(space.make_location(row.address));
        // The form that takes a location must agree with the one that takes a plain address.
        EXPECT_EQ(row.contained, range->contains(*at) != 0);
    }
    std::unique_ptr<DSL_Address_Range> a(space.make_range(0x100, 0x10));
    // The clone is an object of its own, so equality here goes by begin and size. The third range
    // begins at the same address and is unequal for one byte more.
    std::unique_ptr<DSL_Address_Range> b(a->clone());
    std::unique_ptr<DSL_Address_Range> c(space.make_range(0x100, 0x11));
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a != *b);
    EXPECT_FALSE(*a == *c);
    EXPECT_TRUE(*a != *c);
}

TEST_F(LocationTest, SectionsBeginAtLoadAddressPlusLinkAddress) {
    toy::Fake_Module& module = fake("libtoy.so");
    const RDR_Section& text = module.section(3, ".text", 0x400, 0x80);
    module.section(4, ".data", 0x800, 0x20, RDR_Section::kData);
    // The final 0 loads it as something other than the main program, which is_main_program()
    // reports below. The first section then begins at 0x30000000 + 0x400 = 0x30000400.
    Loaded_Module* loaded = toy::load_module(process, module, 0x30000000, 0);
    ASSERT_EQ(2u, loaded->sections().count());
    DSL_Loaded_Section& first = *loaded->sections()[0];
    EXPECT_EQ(Unsigned_Bits(0x30000400), first.begin().address());
    EXPECT_EQ(Unsigned_Bits(0x80), first.size());
    // Follows the kind of the section: .text, made with the default kind, gives 1, and .data, made
    // with kData, gives 0.
    EXPECT_EQ(1, first.reader_flag());
    EXPECT_EQ(3u, first.section_number());
    // Compares addresses: the loaded section refers to the reader's own section object, not to a
    // copy.
    EXPECT_EQ(&text, &first.reader_section());
    EXPECT_EQ(loaded, &first.module());
    EXPECT_EQ(0, loaded->sections()[1]->reader_flag());
    EXPECT_EQ(Loaded_Section::kWidth32, static_cast<Loaded_Section&>(first).width());
    EXPECT_EQ(0, loaded->is_main_program());
    EXPECT_EQ(Unsigned_Bits(0x30000000), loaded->load_address());
}

// What the symbol reader did not read in a module is traced at each load of
// it, a line each.
TEST_F(LocationTest, ALoadTracesWhatTheReaderDidNotRead) {
    // Made once and not deleted, so it stays in place for whatever is traced until the program
    // ends.
    static testing_support::TraceFile* file = new testing_support::TraceFile("debuggee-location", "DSL");
    toy::Fake_Module& module = fake("prog5");
    module.section(1, ".text", 0x1000, 0x100);
    // The module hands out its reader as a const base, so the casts are needed to reach the toy's
    // list. It has to be filled before the load, which is when the lines are traced.
    const_cast<toy::Fake_Reader*>(static_cast<const toy::Fake_Reader*>(module.executable_module_reader()))->unread = {
        "Module prog5, unit at 0x0 of .debug_info: DWARF version 5 is not read",
        "Module prog5, section .debug_str: it is cut by the end of the file"};
    // since() gives only what was written after the mark, so traces of earlier loads do not enter
    // the counts.
    testing_support::TraceMark mark(*file);
    toy::load_module(process, module, 0);
    const std::string t = mark.since();
    EXPECT_EQ(1u, occurrences(t, "Symbol reader: Module prog5, unit at 0x0 of .debug_info: DWARF version 5"));
    EXPECT_EQ(1u, occurrences(t, "Symbol reader: Module prog5, section .debug_str: it is cut"));
    toy::Fake_Module& clean = fake("prog2");
    clean.section(1, ".text", 0x1000, 0x100);
    testing_support::TraceMark again(*file);
    toy::load_module(process, clean, 0x100000);
    // A reader that left nothing unread adds no line at all.
    EXPECT_EQ(std::string::npos, again.since().find("Symbol reader:"));
}

TEST_F(LocationTest, ModulesCompareByIdentityAndTheLastSectionOfANumberWins) {
    toy::Fake_Module& module = fake("prog");
    module.section(1, ".text", 0x1000, 0x100);
    module.section(1, ".text2", 0x2000, 0x100);
    Loaded_Module* first = toy::load_module(process, module, 0);
    // The same file loaded twice makes two modules that share a file name but are unequal. The
    // second load address keeps their sections apart.
    Loaded_Module* second = toy::load_module(process, module, 0x100000);
    EXPECT_TRUE(*first != *second);
    EXPECT_FALSE(*first == *second);
    EXPECT_TRUE(*first == *first);
    EXPECT_EQ(first->file_name(), second->file_name());
    ASSERT_NE(nullptr, first->section(1));
    EXPECT_EQ(".text2", str(first->section(1)->name()));
    EXPECT_EQ(nullptr, first->section(2));
    // The reader's first section is .text, yet the answer is .text2: the lookup goes by section
    // number, and both sections have number 1.
    EXPECT_EQ(first->section(1), first->section(*module.executable_module_reader()->sections()[0]));
}

TEST_F(LocationTest, RelocatableAndAbsoluteLocationsRoundTrip) {
    toy::Fake_Module& module = fake("prog");
    module.section(1, ".text", 0x1000, 0x100);
    module.section(2, ".data", 0x2000, 0x100, RDR_Section::kData);
    Loaded_Module* loaded = toy::load_module(process, module, 0x40000);

    // The load address itself lies below the first section, which begins at 0x41000, so there is
    // no section to relate it to and the answer is null.
    std::unique_ptr<DSL_Absolute_Location> outside(space.make_location(0x40000));
    EXPECT_EQ(nullptr, outside->relocatable_location());

    std::unique_ptr<DSL_Absolute_Location> first(space.make_location(0x41000));
    std::unique_ptr<CUL_Relocatable_Location> atFirst(first->relocatable_location());
    ASSERT_NE(nullptr, atFirst);
    EXPECT_EQ(1u, atFirst->section());
    EXPECT_EQ(Unsigned_Bits(0), atFirst->offset());
    EXPECT_EQ("prog", str(atFirst->module().text()));

    std::unique_ptr<DSL_Absolute_Location> inData(space.make_location(0x42044));
    std::unique_ptr<CUL_Relocatable_Location> relocatable(inData->relocatable_location());
    ASSERT_NE(nullptr, relocatable);
    EXPECT_EQ(2u, relocatable->section());
    // 0x42044 less the begin of .data, 0x40000 + 0x2000, leaves 0x44.
    EXPECT_EQ(Unsigned_Bits(0x44), relocatable->offset());

    // The way back works from module name, section number and offset. The checks below change the
    // name or the number alone, and either gives null.
    std::unique_ptr<DSL_Absolute_Location> back(loaded->absolute_location(*relocatable));
    ASSERT_NE(nullptr, back);
    EXPECT_TRUE(*back == *inData);

    const FileName otherFile(es("other"));
    EXPECT_EQ(nullptr, loaded->absolute_location(CUL_Relocatable_Location(otherFile, 2, 0x44)));
    EXPECT_EQ(nullptr, loaded->absolute_location(CUL_Relocatable_Location(module.name(), 9, 0x44)));

    std::unique_ptr<DSL_Address_Range> range(
        loaded->absolute_range(CUL_Relocatable_Range(module.name(), 1, 0x10, 0x20)));
    ASSERT_NE(nullptr, range);
    // 0x40000 + 0x1000 + 0x10; the size passes through unchanged.
    EXPECT_EQ(Unsigned_Bits(0x41010), range->begin().address());
    EXPECT_EQ(Unsigned_Bits(0x20), range->size());
    EXPECT_EQ(nullptr, loaded->absolute_range(CUL_Relocatable_Range(otherFile, 1, 0x10, 0x20)));
}

TEST_F(LocationTest, ReaderModuleReferenceIsTakenAndGivenBack) {
    toy::Fake_Module& module = fake("prog");
    module.section(1, ".text", 0x1000, 0x100);
    Loaded_Module* loaded = toy::load_module(process, module, 0);
    EXPECT_EQ(1, module.references);
    // Unloading gives back the one reference that loading took. The loaded module is not used
    // after this.
    space.remove_module(loaded);
    EXPECT_EQ(0, module.references);
}

TEST_F(LocationTest, FunctionLocationsMatchSymbolsWithSections) {
    toy::Fake_Module& module = fake("prog");
    module.section(1, ".text", 0x1000, 0x100);
    module.section(2, ".text.hot", 0x2000, 0x100);
    module.symbol("twice", 1, 0x10);
    module.symbol("twice", 2, 0x20);
    // Neither this symbol, with section -1, nor "elsewhere", with a number the module lacks, can
    // be given an address, so both are left out of the results.
    module.symbol("nosection", -1, 0x30);
    module.symbol("exported", 2, 0x40, true);
    module.symbol("elsewhere", 7, 0x50);
    Loaded_Module* loaded = toy::load_module(process, module, 0x10000);

    // The locations put into the list belong to the caller, so each is deleted once its address is
    // noted. The count returned must match the length of the list.
    const auto addresses = [&](const char* name) {
        List<DSL_Absolute_Location*> out;
        const unsigned n = loaded->find_function_locations(es(name), out);
        std::vector<unsigned long long> result;
        for (DSL_Absolute_Location* at : out) {
            result.push_back(at->address().value());
            delete at;
        }
        EXPECT_EQ(n, result.size());
        return result;
    };
    // Both symbols of the name are found, the one added last coming first: 0x10000 + 0x2000 +
    // 0x20, then 0x10000 + 0x1000 + 0x10.
    EXPECT_EQ((std::vector<unsigned long long>{0x12020, 0x11010}), addresses("twice"));
    EXPECT_EQ((std::vector<unsigned long long>{0x12040}), addresses("exported"));
    EXPECT_TRUE(addresses("nosection").empty());
    EXPECT_TRUE(addresses("elsewhere").empty());
    EXPECT_TRUE(addresses("missing").empty());
}

TEST_F(LocationTest, KernelModulesForbidTrapsUnlessOverridden) {
    toy::Fake_Module& kernel = fake("kmod");
    kernel.section(1, ".text", 0x1000, 0x100);
    kernel.kernel = true;
    Loaded_Module* loaded = toy::load_module(process, kernel, 0);
    Loaded_Section& section = static_cast<Loaded_Section&>(*loaded->sections()[0]);
    EXPECT_TRUE(section.trap_forbidden());
    // In a forbidden section set_trap plants nothing and answers null, so a caller has to check
    // the result.
    EXPECT_EQ(nullptr, space.set_trap(0x1010, nullptr));

    toy::Fake_Module& withDebug = fake("kdebug");
    withDebug.section(1, ".text", 0x5000, 0x100);
    withDebug.kernel = true;
    // Debug information lifts the ban, although the module is still marked as a kernel one. It is
    // linked at 0x5000 to stay clear of the first module, since both are loaded at 0.
    withDebug.debugInformation = true;
    Loaded_Module* debugged = toy::load_module(process, withDebug, 0);
    EXPECT_FALSE(static_cast<Loaded_Section&>(*debugged->sections()[0]).trap_forbidden());
    EXPECT_EQ(1, debugged->sections()[0]->has_debug_information());
}

TEST_F(LocationTest, NoStepAsksTheReaderByOffsetOnce) {
    toy::Fake_Module& module = fake("prog");
    module.section(1, ".text", 0x1000, 0x200);
    module.nostepOffsets = true;
    Loaded_Module* loaded = toy::load_module(process, module, 0);
    Loaded_Section& section = static_cast<Loaded_Section&>(*loaded->sections()[0]);
    // The reader is asked by offset into the section: 0x1010 is offset 0x10 and may be stepped,
    // 0x1100 is offset 0x100 and may not. Two questions make two queries.
    EXPECT_EQ(0, section.no_step(0x1010));
    EXPECT_EQ(1, section.no_step(0x1100));
    EXPECT_EQ(2, module.nostepOffsetQueries);

    toy::Fake_Module& whole = fake("nostep");
    whole.section(1, ".text", 0x8000, 0x100);
    whole.nostep = true;
    Loaded_Module* wholeLoaded = toy::load_module(process, whole, 0);
    EXPECT_EQ(1, static_cast<Loaded_Section&>(*wholeLoaded->sections()[0]).no_step(0x8000));
    // A module marked as a whole answers 1 without the reader being asked about the offset.
    EXPECT_EQ(0, whole.nostepOffsetQueries);
}

}  // namespace
