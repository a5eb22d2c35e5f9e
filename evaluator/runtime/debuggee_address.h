// DebuggeeAddress: an address in the debuggee, 32 or 64 bits wide (the
// width of the debuggee, never of the host), with the arithmetic of the run
// time and the reads and writes of debuggee memory through the engine.
#ifndef EVALUATOR_RUNTIME_DEBUGGEE_ADDRESS_H
#define EVALUATOR_RUNTIME_DEBUGGEE_ADDRESS_H

#include <cstdint>

#include "engine/language/evaluator_plugin_types.h"

class DebuggeeAddress {
public:
    DebuggeeAddress() = default;
    // Copies bits and value as the engine's address record holds them.
    explicit DebuggeeAddress(const EE_ADDR& address);
    explicit DebuggeeAddress(unsigned int value);        // 32 bits
    explicit DebuggeeAddress(unsigned long long value);  // 64 bits
    DebuggeeAddress(unsigned long long value, int size);
    // An address stored in debuggee memory (target byte order), size 4 or 8.
    DebuggeeAddress(const void* bytes, int size);
    // The address of a static or thread-static symbol; a null context means
    // the current handle's file scope.
    DebuggeeAddress(const SYMBOL_ENTRY& entry, CONTEXT_INFO* context);

    // The value, zero-extended; 0 for an invalid address.
    unsigned long long addr() const;
    unsigned bits() const { return bits_; }
    unsigned bytes() const { return bits_ / 8u; }
    bool isValid() const { return bits_ == 32 || bits_ == 64; }
    void clear();

    void setAddr(unsigned int value);
    void setAddr(unsigned long long value);
    // Size 4 keeps the low 32 bits, size 8 all of them; any other size
    // raises RTRC_Other and leaves the address invalid.
    void setAddr(unsigned long long value, int size);
    void setAddr(const void* bytes, int size);

    DebuggeeAddress& operator=(const EE_ADDR& address);
    // Modulo the address's own width; an invalid address stays as it is.
    DebuggeeAddress& operator+=(unsigned long long n);
    DebuggeeAddress& operator-=(unsigned long long n);
    DebuggeeAddress operator+(unsigned long long n) const;
    DebuggeeAddress operator-(unsigned long long n) const;

    // The engine's record of this address.
    EE_ADDR eeAddr() const;

    // "0x%8.8x", "0x" and 16 digits, or empty; a null buffer means one
    // static buffer of 24 bytes.
    const char* format(char* buffer) const;

    // Through the current handle's context: the number of bytes read (may
    // be fewer than count). A null buffer or count 0 raises RTRC_Other.
    unsigned read(void* buffer, unsigned int count) const;
    // Fewer bytes written than count raises RTRC_WriteMemoryFailed.
    void write(const void* buffer, unsigned int count) const;

private:
    std::uint32_t bits_ = 0;
    std::uint64_t value_ = 0;  // only the low 32 bits count for 32 bits
};

#endif
