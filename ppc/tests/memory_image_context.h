// A machine-expression context for tests: big-endian memory segments and
// register values by id; unmapped memory cannot be read.
#ifndef PPC_TESTS_MEMORY_IMAGE_CONTEXT_H
#define PPC_TESTS_MEMORY_IMAGE_CONTEXT_H

#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

#include "foundation/bit_pattern.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "ppc/hsl_machine_expression_context.h"
#include "ppc/hsl_register.h"

// Keeps each segment under its start address. All access goes through at(), one byte at a time, so
// a read may run across two segments that touch.
class MemoryImageContext : public HSL_Machine_Expression_Context {
public:
    // Maps size bytes at address, zero-filled.
    void map(std::uint64_t address, std::size_t size) { segments_[address].assign(size, 0); }
    // Mapping again at the same start replaces the old segment.
    void map(std::uint64_t address, const std::vector<unsigned char>& bytes) { segments_[address] = bytes; }

    // Returns null for an unmapped address. Segments are searched in order of start address, so
    // where two overlap the lower one answers.
    unsigned char* at(std::uint64_t address) {
        for (auto& segment : segments_) {
            // Comparing the distance from the start, not start + size, keeps a segment at the top
            // of the address space from wrapping.
            if (address >= segment.first && address - segment.first < segment.second.size())
                return &segment.second[address - segment.first];
        }
        return nullptr;
    }
    const unsigned char* at(std::uint64_t address) const {
        return const_cast<MemoryImageContext*>(this)->at(address);
    }
    // n bytes big-endian at address; the bytes must be mapped.
    void store(std::uint64_t address, unsigned n, std::uint64_t value) {
        // The highest byte goes first: 0x1234 with n = 2 shifts by 8 for 0x12, then by 0 for 0x34.
        // n must not exceed 8. Bytes stored before an unmapped one stay written when this throws.
        for (unsigned i = 0; i < n; ++i) {
            unsigned char* p = at(address + i);
            if (p == nullptr) throw std::out_of_range("store to unmapped memory");
            *p = static_cast<unsigned char>(value >> (8 * (n - 1 - i)));
        }
    }
    // n must be at most 8, the size of the local buffer. On failure value is left as it was.
    bool load(std::uint64_t address, unsigned n, std::uint64_t& value) const {
        unsigned char bytes[8];
        for (unsigned i = 0; i < n; ++i) {
            const unsigned char* p = at(address + i);
            if (p == nullptr) return false;
            bytes[i] = *p;
        }
        value = target_bytes::readUnsigned(bytes, n);
        return true;
    }

    void setRegister(unsigned id, unsigned long long value) { registers_[id] = value; }

    unsigned read_memory(Byte_String& buffer, const Unsigned_Bits& address, unsigned count) const override {
        ++reads;
        std::vector<char> bytes;
        for (unsigned i = 0; i < count; ++i) {
            const unsigned char* p = at(address.value() + i);
            // Stops at the first unmapped byte; the caller learns of a short read from the
            // returned count.
            if (p == nullptr) break;
            bytes.push_back(static_cast<char>(*p));
        }
        if (!bytes.empty()) buffer.overlay_with(bytes.data(), static_cast<unsigned>(bytes.size()), 0);
        return static_cast<unsigned>(bytes.size());
    }

    Bit_Pattern read_register(const HSL_Register& reg) const override {
        Bit_Pattern pattern;
        pattern.allocate(reg.size());
        auto it = registers_.find(reg.id());
        // A register that was never set, or is wider than 64 bits, comes back as allocate() left
        // it.
        if (it != registers_.end() && reg.size() <= 64)
            target_bytes::writeUnsigned(pattern.bytes(), reg.size() / 8, it->second);
        return pattern;
    }

    // Counts calls of read_memory, short ones included; mutable because that method is const.
    mutable unsigned reads = 0;

private:
    std::map<std::uint64_t, std::vector<unsigned char>> segments_;
    std::map<unsigned, unsigned long long> registers_;
};

#endif
