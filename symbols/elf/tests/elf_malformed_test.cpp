// Damaged images: cuts at each header and table boundary, bad counts,
// sizes, indexes and name offsets. Each must give a reader that answers
// everything without reading past its data (the host build runs this under
// ASan), and what it answers must stay within what the image holds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "symbols/elf/tests/elf_image.h"
#include "symbols/elf/tests/test_elf_reader.h"

namespace {

// Runs a reader over many damaged copies of each sample image. The list of damages is built from
// the intact image, so cut positions and section indexes are known before anything is changed, and
// each change captures them by value. The test then applies one change to a fresh copy, puts the
// bytes in a memory module, builds a reader on it, exercises it twice and runs the damage's own
// check if it has one.
std::string fixture(const char* name) { return std::string(VXR_FIXTURE_DIR) + "/" + name; }

// The text in what labels failures through SCOPED_TRACE. An empty check is allowed and means the
// damage is only exercised.
struct Damage {
    std::string what;
    std::function<void(ElfImage&)> change;
    // Checks on the reader made from the damaged image.
    std::function<void(const Test_ELF_Reader&, const ElfImage&)> check;
};

// Only ever shortens: a position at or past the end leaves the image as it is.
void cut(ElfImage& image, unsigned long long at) {
    if (at < image.bytes.size()) image.bytes.resize(static_cast<size_t>(at));
}

// Every damage, for the image's layout.
std::vector<Damage> damages(const ElfImage& original) {
    std::vector<Damage> list;
    auto add = [&](std::string what, std::function<void(ElfImage&)> change,
                   std::function<void(const Test_ELF_Reader&, const ElfImage&)> check = nullptr) {
        list.push_back(Damage{std::move(what), std::move(change), std::move(check)});
    };
    const unsigned int symtab = original.find(".symtab");
    const unsigned int strtab = original.find(".strtab");
    const unsigned int dynsym = original.find(".dynsym");
    const unsigned int dynstr = original.find(".dynstr");
    const unsigned int names = original.shstrndx();
    // The 1ull makes the product 64-bit, as the counts and sizes are unsigned int. An offset of 52
    // with two 32-byte entries ends at 116.
    const unsigned long long phEnd = original.phoff() + 1ull * original.phnum() * original.phentsize();
    const unsigned long long shEnd = original.shoff() + 1ull * original.shnum() * original.shentsize();

    // ELF32 headers are 52 bytes and ELF64 headers 64, so these leave nothing, the identification
    // bytes alone, exactly one header, or one byte less than the larger.
    for (unsigned long long at : {0ull, 16ull, 52ull, 63ull, 64ull})
        add("cut in the header at " + std::to_string(at), [at](ElfImage& i) { cut(i, at); });
    // The cuts fall at the table's start, inside the first entry, 3 bytes into the second and one
    // byte before the end.
    for (unsigned long long at : {original.phoff(), original.phoff() + original.phentsize() / 2,
                                  original.phoff() + original.phentsize() + 3, phEnd - 1})
        add("cut in the program headers at " + std::to_string(at), [at](ElfImage& i) { cut(i, at); },
            [](const Test_ELF_Reader& r, const ElfImage&) { EXPECT_EQ(0u, r.sections().count()); });
    for (unsigned long long at : {original.shoff(), original.shoff() + 7, original.shoff() + original.shentsize(),
                                  original.shoff() + 5ull * original.shentsize() + 1, shEnd - 1})
        add("cut in the section headers at " + std::to_string(at), [at](ElfImage& i) { cut(i, at); },
            [at](const Test_ELF_Reader& r, const ElfImage& i) {
                // Only headers that are wholly present count. With 40-byte entries, a cut 7 bytes
                // in gives 0 sections, and one at 5 * 40 + 1 = 201 bytes gives 5.
                EXPECT_EQ((at - i.shoff()) / i.shentsize(), r.sections().count());
                EXPECT_EQ(r.sections().count(), r.sectionFlags().count());
            });
    for (unsigned int s : {symtab, strtab, names, dynsym, dynstr}) {
        const unsigned long long start = original.sectionOffset(s);
        const unsigned long long size = original.sectionSize(s);
        for (unsigned long long at : {start, start + 7, start + size / 2, start + size - 1})
            add("cut in " + original.sectionName(s) + " at " + std::to_string(at),
                [at, s](ElfImage& i) {
                    // Keep the section headers: move them in front of the cut.
                    const std::string headers = i.bytes.substr(static_cast<size_t>(i.shoff()),
                                                               1ull * i.shnum() * i.shentsize());
                    // The headers had to be copied out first, because this resize drops them when
                    // they lie after the cut.
                    i.bytes.resize(static_cast<size_t>(at));
                    const size_t shoff = i.bytes.size();
                    i.bytes.append(headers);
                    // From here on the section offsets are looked up in the moved table, so this
                    // must come before any further use of offsetAt or sectionOffset.
                    i.setWord(i.shoffAt(), i.addressSize(), shoff);
                    // The section now runs past the file's end.
                    i.setWord(i.offsetAt(s), i.addressSize(), i.sectionOffset(s));
                },
                [](const Test_ELF_Reader& r, const ElfImage& i) {
                    // A reader may give no symbol table at all for such an image; if it gives one,
                    // its span must not exceed the whole file.
                    if (r.symtabStart() != nullptr) {
                        EXPECT_LE(static_cast<size_t>(r.symtabEnd() - r.symtabStart()), i.bytes.size());
                    }
                });
    }
    add("program header count 0xffff", [](ElfImage& i) { i.setWord(i.phnumAt(), 2, 0xffff); });
    add("section header count 0xffff", [](ElfImage& i) { i.setWord(i.shnumAt(), 2, 0xffff); },
        [](const Test_ELF_Reader& r, const ElfImage& i) {
            // The claimed 65535 headers are bounded by the bytes: an 8000-byte image with 40-byte
            // entries has room for at most 200.
            EXPECT_LE(r.sections().count(), i.bytes.size() / i.shentsize());
        });
    // 8 bytes is less than a program header in either class. Segments must be given up while
    // sections are still read, so one bad table does not cost the other.
    add("program header entries too small", [](ElfImage& i) { i.setWord(i.phentsizeAt(), 2, 8); },
        [](const Test_ELF_Reader& r, const ElfImage&) {
            EXPECT_EQ(0u, r.__segments().count());
            EXPECT_GT(r.sections().count(), 0u);
        });
    // The mirror case: 10 bytes cannot hold a section header, yet the segments must remain.
    add("section header entries too small", [](ElfImage& i) { i.setWord(i.shentsizeAt(), 2, 10); },
        [](const Test_ELF_Reader& r, const ElfImage&) {
            EXPECT_EQ(0u, r.sections().count());
            EXPECT_GT(r.__segments().count(), 0u);
        });
    // With size 0 every header sits at the same offset, and dividing the bytes left by the entry
    // size would divide by zero.
    add("section header entry size 0", [](ElfImage& i) { i.setWord(i.shentsizeAt(), 2, 0); });
    // The entries themselves do not move, so stepping by the new size lands 4 bytes late on the
    // second entry and 8 on the third.
    add("larger entries than the standard", [](ElfImage& i) { i.setWord(i.phentsizeAt(), 2, i.phentsize() + 4); });
    // Tries the first index past the last section and the largest value the 2-byte field can hold.
    for (unsigned long long index : {static_cast<unsigned long long>(original.shnum()), 0xffffull})
        add("section name table index " + std::to_string(index),
            [index](ElfImage& i) { i.setWord(i.shstrndxAt(), 2, index); },
            [](const Test_ELF_Reader& r, const ElfImage& i) {
                // The section headers are intact, so all sections must still be there; only their
                // names are lost and read as empty text.
                EXPECT_EQ(i.shnum(), r.sections().count());
                for (const RDR_Section* s : r.sections()) EXPECT_STREQ("", s->name.text());
            });
    // Adding a 32-byte entry to 0xfffffff0 wraps to 0x10 in 32-bit arithmetic, which would make an
    // end check pass wrongly.
    add("table offsets at the top of 32 bits",
        [](ElfImage& i) {
            i.setWord(i.phoffAt(), i.addressSize(), 0xfffffff0ull);
            i.setWord(i.shoffAt(), i.addressSize(), 0xfffffff0ull);
        },
        [](const Test_ELF_Reader& r, const ElfImage&) { EXPECT_EQ(0u, r.sections().count()); });
    if (original.is64())
        add("high bits of the 64-bit table offsets are not used",
            [](ElfImage& i) {
                // Only bits above the low 32 are set, so an offset of 0x40 becomes 0x100000040 and
                // the reader is expected to find the same tables as before.
                i.setWord(i.phoffAt(), 8, i.phoff() | 0x100000000ull);
                i.setWord(i.shoffAt(), 8, i.shoff() | 0x700000000ull);
            },
            [](const Test_ELF_Reader& r, const ElfImage& i) {
                EXPECT_EQ(i.shnum(), r.sections().count());
                EXPECT_EQ(2u, r.__segments().count());
            });
    for (unsigned int s : {symtab, strtab, names, dynsym, dynstr}) {
        // In 32-bit arithmetic, this size added to any offset but 0 wraps to one below the offset.
        add("size of " + original.sectionName(s) + " 0xffffffff",
            [s](ElfImage& i) { i.setWord(i.sizeAt(s), i.addressSize(), 0xffffffffull); });
        add("size of " + original.sectionName(s) + " 0",
            [s](ElfImage& i) { i.setWord(i.sizeAt(s), i.addressSize(), 0); });
        add("offset of " + original.sectionName(s) + " past the file",
            [s](ElfImage& i) { i.setWord(i.offsetAt(s), i.addressSize(), 0x7ffffff0ull); });
        add("offset of " + original.sectionName(s) + " at the top",
            [s](ElfImage& i) { i.setWord(i.offsetAt(s), i.addressSize(), 0xffffffffffffff00ull); });
    }
    add("partial last symbol",
        [symtab](ElfImage& i) { i.setWord(i.sizeAt(symtab), i.addressSize(), i.sectionSize(symtab) - 5); },
        [symtab](const Test_ELF_Reader& r, const ElfImage& i) {
            ASSERT_NE(nullptr, r.symtabStart());
            // Taking 5 bytes off spoils only the last symbol: ten 16-byte symbols shrink from 160
            // to 155 bytes, which hold 9 whole ones.
            EXPECT_EQ(i.symbolCount(symtab), static_cast<unsigned>((r.symtabEnd() - r.symtabStart()) / r.symbolSize()));
        });
    add("every section name offset outside the name table",
        [](ElfImage& i) {
            for (unsigned int s = 0; s < i.shnum(); ++s) i.setWord(i.nameAt(s), 4, 0xfffffff0ull);
        },
        [](const Test_ELF_Reader& r, const ElfImage&) {
            for (const RDR_Section* s : r.sections()) EXPECT_STREQ("", s->name.text());
            // The symbol tables are untouched here, so this expects exports to depend on finding
            // sections by name.
            EXPECT_EQ(0u, r.export_symbols().count());
        });
    // The last name now has no end inside its table, so a search for the zero byte must stop at
    // the section's size.
    add("section name table without its last zero byte",
        [names](ElfImage& i) { i.at(static_cast<size_t>(i.sectionOffset(names) + i.sectionSize(names) - 1))[0] = 'X'; });
    for (unsigned int s : {symtab, dynsym}) {
        add("every symbol name offset of " + original.sectionName(s) + " outside its strings",
            [s](ElfImage& i) {
                // The name offset is the first 4-byte field of a symbol in both classes, so the
                // symbol's own offset serves for it.
                for (unsigned int k = 0; k < i.symbolCount(s); ++k) i.setWord(i.symbol(s, k), 4, 0xfffffff0ull);
            },
            [](const Test_ELF_Reader& r, const ElfImage&) {
                for (const RDR_Export_Symbol* e : r.export_symbols()) {
                    // Exports may be kept or dropped, but those kept must have text that is not
                    // null.
                    EXPECT_NE(nullptr, e->name.text());
                }
            });
        add("every symbol section index of " + original.sectionName(s) + " bad",
            [s](ElfImage& i) {
                // 0xff00 is where ELF's reserved section indexes begin, so it does not pick out an
                // ordinary section header.
                for (unsigned int k = 0; k < i.symbolCount(s); ++k) i.setWord(i.symbolShndxAt(s, k), 2, 0xff00);
            });
    }
    add("string table without its last zero byte",
        [strtab](ElfImage& i) { i.at(static_cast<size_t>(i.sectionOffset(strtab) + i.sectionSize(strtab) - 1))[0] = 'X'; });
    add("segments and sections at the top of the address space",
        [](ElfImage& i) {
            for (unsigned int p = 0; p < i.phnum(); ++p) {
                const size_t entry = static_cast<size_t>(i.phoff()) + 1ull * p * i.phentsize();
                // This is the segment's address and the next line its size in memory. In 64 bits
                // their sum wraps to one less than the address, so the computed end falls before
                // the start.
                i.setWord(entry + (i.is64() ? 16 : 8), i.addressSize(), ~0ull - 16);
                i.setWord(entry + (i.is64() ? 40 : 20), i.addressSize(), ~0ull);
            }
            // The null section is left alone. For the others, in 64 bits, address plus size wraps
            // round to 0x7ffffff6.
            for (unsigned int s = 1; s < i.shnum(); ++s) {
                i.setWord(i.addrAt(s), i.addressSize(), ~0ull - 8);
                i.setWord(i.sizeAt(s), i.addressSize(), 0x7fffffffull);
            }
        });
    return list;
}

class MalformedImage : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedImage, IsReadWithinItsBytes) {
    const ElfImage original = ElfImage::load(fixture(GetParam()));
    // A file that cannot be opened loads as an empty string, so this must stop the test before
    // find reads header fields that are not there.
    ASSERT_GT(original.bytes.size(), 1000u);
    // find returns 0 for a missing name, and the damages would then be made to the null section
    // instead.
    ASSERT_NE(0u, original.find(".symtab"));
    ASSERT_NE(0u, original.find(".dynsym"));
    for (const Damage& d : damages(original)) {
        SCOPED_TRACE(d.what);
        // A fresh copy each time keeps damages from adding up, and leaves the original as the one
        // all positions were taken from.
        ElfImage image = original;
        d.change(image);
        Memory_Module* module = new Memory_Module("/tmp/elf_malformed_image", image.bytes);
        module->clone();
        {
            Test_ELF_Reader* reader = new (*module) Test_ELF_Reader(*module, 0);
            exerciseReader(*reader);
            // Twice: what was built first is answered again the same way.
            exerciseReader(*reader);
            // Calling an empty std::function throws, hence the test. The check gets the damaged
            // image, so its expected values come from the changed fields.
            if (d.check) d.check(*reader, image);
            // The reader was created on this module, so it goes before the module is destroyed.
            delete reader;
        }
        module->destroy();
    }
}

// Each name is a separate run, so a failed ASSERT for one image does not keep the others from
// being tested.
INSTANTIATE_TEST_SUITE_P(ElfReader, MalformedImage, ::testing::Values("elf_c32", "elf_c64", "elf_cxx32.so"));

}  // namespace
