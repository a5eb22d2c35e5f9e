// Views of the ELF file header, program headers, section headers and
// symbols of ELF32 and ELF64 images. Every field is decoded in the image's
// byte order through the foundation's big-endian reader, so the result is the
// same on any host; the callers make sure a view's bytes lie in their buffer.
#ifndef SYMBOLS_ELF_ELF_STRUCTURES_H
#define SYMBOLS_ELF_ELF_STRUCTURES_H

#include <cstdint>
#include <cstring>

#include "foundation/byte_string.h"
#include "foundation/target_bytes.h"

namespace elf {

// Sizes of the standard entries and of the header buffer.
constexpr unsigned int kHeaderBytes = 64;
constexpr unsigned int kElf32HeaderBytes = 52;
constexpr unsigned int kProgramHeader32 = 32;
constexpr unsigned int kProgramHeader64 = 56;
constexpr unsigned int kSectionHeader32 = 40;
constexpr unsigned int kSectionHeader64 = 64;
constexpr unsigned int kSymbol32 = 16;
constexpr unsigned int kSymbol64 = 24;

constexpr unsigned int ET_DYN = 3;
constexpr unsigned int PT_LOAD = 1;
constexpr std::uint64_t SHF_ALLOC = 2;
constexpr std::uint64_t SHF_EXECINSTR = 4;
constexpr unsigned int STB_LOCAL = 0;
constexpr unsigned int STB_GLOBAL = 1;
constexpr unsigned int STB_WEAK = 2;
constexpr unsigned int STT_NOTYPE = 0;
constexpr unsigned int STT_OBJECT = 1;
constexpr unsigned int STT_FUNC = 2;
constexpr unsigned int STT_FILE = 4;
constexpr unsigned int SHN_ABS = 0xfff1;

}  // namespace elf

// The identification and file header: the first 64 bytes of the image.
class ELF_Header {
public:
    ELF_Header() : bytes_(nullptr), valid_(0), is64_(0) {}

    // Checks the identification of 64 bytes (null: too short). Only images in
    // the most-significant-byte-first encoding are taken: they are decoded the
    // same on every host, while least-significant-first images are refused.
    void check(const unsigned char* bytes);

    bool valid() const { return valid_ != 0; }
    bool is64() const { return is64_ != 0; }
    unsigned int e_type() const { return target_bytes::readU16(bytes_ + 16); }
    std::uint64_t e_entry() const { return is64_ ? target_bytes::readU64(bytes_ + 24) : target_bytes::readU32(bytes_ + 24); }
    // Only the low 32 bits of the 64-bit table offsets are used.
    std::uint32_t e_phoff() const { return target_bytes::readU32(bytes_ + (is64_ ? 36 : 28)); }
    std::uint32_t e_shoff() const { return target_bytes::readU32(bytes_ + (is64_ ? 44 : 32)); }
    unsigned int e_phentsize() const { return field16(42, 54); }
    unsigned int e_phnum() const { return field16(44, 56); }
    unsigned int e_shentsize() const { return field16(46, 58); }
    unsigned int e_shnum() const { return field16(48, 60); }
    unsigned int e_shstrndx() const { return field16(50, 62); }

private:
    unsigned int field16(unsigned int at32, unsigned int at64) const {
        return target_bytes::readU16(bytes_ + (is64_ ? at64 : at32));
    }

    const unsigned char* bytes_;
    unsigned int valid_ : 1;
    unsigned int is64_ : 1;
};

// One program-header entry of 32 or 56 bytes.
class ELF_Program_Header {
public:
    ELF_Program_Header(const unsigned char* entry, bool is64) : entry_(entry), is64_(is64) {}

    std::uint32_t p_type() const { return target_bytes::readU32(entry_); }
    std::uint32_t p_flags() const { return target_bytes::readU32(entry_ + (is64_ ? 4 : 24)); }
    // The low 32 bits of an ELF64 offset.
    std::int32_t p_offset() const { return target_bytes::readS32(entry_ + (is64_ ? 12 : 4)); }
    std::uint64_t p_vaddr() const { return word(8, 16); }
    std::uint64_t p_paddr() const { return word(12, 24); }
    std::uint64_t p_filesz() const { return word(16, 32); }
    std::uint64_t p_memsz() const { return word(20, 40); }
    std::uint64_t p_align() const { return word(28, 48); }

private:
    std::uint64_t word(unsigned int at32, unsigned int at64) const {
        return is64_ ? target_bytes::readU64(entry_ + at64) : target_bytes::readU32(entry_ + at32);
    }

    const unsigned char* entry_;
    bool is64_;
};

// One section-header entry of 40 or 64 bytes.
class ELF_Section_Header {
public:
    ELF_Section_Header(const unsigned char* entry, bool is64) : entry_(entry), is64_(is64) {}

    std::uint32_t sh_name() const { return target_bytes::readU32(entry_); }
    std::uint32_t sh_type() const { return target_bytes::readU32(entry_ + 4); }
    std::uint64_t sh_flags() const { return word(8, 8); }
    std::uint64_t sh_addr() const { return word(12, 16); }
    std::uint64_t sh_offset() const { return word(16, 24); }
    std::uint64_t sh_size() const { return word(20, 32); }
    std::uint32_t sh_link() const { return target_bytes::readU32(entry_ + (is64_ ? 40 : 24)); }
    std::uint32_t sh_info() const { return target_bytes::readU32(entry_ + (is64_ ? 44 : 28)); }
    std::uint64_t sh_addralign() const { return word(32, 48); }
    std::uint64_t sh_entsize() const { return word(36, 56); }

private:
    std::uint64_t word(unsigned int at32, unsigned int at64) const {
        return is64_ ? target_bytes::readU64(entry_ + at64) : target_bytes::readU32(entry_ + at32);
    }

    const unsigned char* entry_;
    bool is64_;
};

// The text at offset in a table of size bytes: empty when the offset lies
// outside the table or the text has no zero byte inside it.
const char* elf_table_text(const unsigned char* table, unsigned int size, std::uint32_t offset);

// A view of one symbol of a loaded symbol table (16 bytes in ELF32, 24 in
// ELF64) with its string table, or a name-only key for look-ups by name.
class Elf_Sym {
public:
    Elf_Sym() : strtab_(nullptr), strtabSize_(0), entry_(nullptr), is64_(1), key_(0) {}
    // entry may be null (an empty view).
    Elf_Sym(const unsigned char* strtab, unsigned int strtabSize, const unsigned char* entry, bool is64)
        : strtab_(strtab), strtabSize_(strtabSize), entry_(entry), is64_(is64 ? 1 : 0), key_(0) {}
    // A name-only key: no entry, its name is the key's text (not copied).
    Elf_Sym(int, const ByteString& name)
        : strtab_(static_cast<const unsigned char*>(name)), strtabSize_(name.length()), entry_(nullptr), is64_(1), key_(1) {}

    // The name: empty for an st_name outside the string table or without a
    // zero byte there; the key's text for a key.
    const char* name() const;
    unsigned char st_info() const { return entry_ ? entry_[is64_ ? 4 : 12] : 0; }
    unsigned char st_other() const { return entry_ ? entry_[is64_ ? 5 : 13] : 0; }
    unsigned int st_shndx() const { return entry_ ? target_bytes::readU16(entry_ + (is64_ ? 6 : 14)) : 0; }
    std::uint64_t st_value() const {
        return entry_ ? (is64_ ? target_bytes::readU64(entry_ + 8) : target_bytes::readU32(entry_ + 4)) : 0;
    }
    std::uint64_t st_size() const {
        return entry_ ? (is64_ ? target_bytes::readU64(entry_ + 16) : target_bytes::readU32(entry_ + 8)) : 0;
    }
    std::uint32_t st_name() const { return entry_ ? target_bytes::readU32(entry_) : 0; }
    unsigned int elf_st_bind() const { return st_info() >> 4; }
    unsigned int elf_st_type() const { return st_info() & 15; }
    const unsigned char* elf_sym() const { return entry_; }
    const unsigned char* strtab() const { return strtab_; }
    unsigned int strtabSize() const { return strtabSize_; }
    // Moves on by n entries (one when n is 0); the new entry's address.
    const unsigned char* increment(unsigned int n = 1);
    unsigned int entrySize() const { return is64_ ? elf::kSymbol64 : elf::kSymbol32; }
    // True unless a 32-bit entry is held.
    bool is_64bit() const { return is64_ != 0 || entry_ == nullptr; }
    bool is_null() const { return entry_ == nullptr; }

    bool operator==(const Elf_Sym& other) const { return std::strcmp(name(), other.name()) == 0; }
    bool operator<(const Elf_Sym& other) const { return compareNames(other) < 0; }
    bool operator>(const Elf_Sym& other) const { return compareNames(other) > 0; }
    // Characters added in turn to the lowest three bytes, lowest first.
    unsigned int hashValue() const;

private:
    int compareNames(const Elf_Sym& other) const;

    const unsigned char* strtab_;
    unsigned int strtabSize_;
    const unsigned char* entry_;
    unsigned int is64_ : 1;
    unsigned int key_ : 1;
};

#endif
