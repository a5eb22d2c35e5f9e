// DebuggeeLocation: where a value of the evaluator lives: at a debuggee
// address, in a debuggee register, or in the evaluator's own memory
// (debugger space); loads and stores go through it.
#ifndef EVALUATOR_RUNTIME_DEBUGGEE_LOCATION_H
#define EVALUATOR_RUNTIME_DEBUGGEE_LOCATION_H

#include "evaluator/runtime/debuggee_address.h"
#include "evaluator/runtime/register.h"

class DebuggeeLocation final {
public:
    enum Kind : unsigned { kNone = 0, kRegister = 1, kMemory = 2, kDebugger = 3 };

    DebuggeeLocation() = default;
    // Memory when the address is valid, else no location (the address is
    // kept either way).
    explicit DebuggeeLocation(const DebuggeeAddress& address);
    explicit DebuggeeLocation(UBYTEP registerId);
    explicit DebuggeeLocation(void* debuggerPointer);
    DebuggeeLocation(const DebuggeeLocation& other) { *this = other; }
    DebuggeeLocation& operator=(const DebuggeeLocation& other);

    Kind kind() const { return kind_; }
    const Register& registerItem() const { return register_; }
    void* debuggerPointer() const { return pointer_; }

    // A register's size in bytes, else 0.
    virtual unsigned size() const;
    // Always -1.
    virtual long debuggerAddress() const;
    // The address of a memory location; one shared empty address otherwise.
    virtual const DebuggeeAddress& address() const;
    // Memory only: moves by offset, then dereference().
    virtual void dereference(long long offset);
    // Register or memory: loads a pointer of the handle's width from here
    // and becomes a memory location at it.
    virtual void dereference();
    virtual unsigned read(void* buffer, unsigned int count) const;
    virtual void write(const void* buffer, unsigned int count) const;

    // The address, the register's text, "0x... (dbgr)" or "INVALID"; a null
    // buffer means a static one.
    const char* format(char* buffer) const;
    // Empties address, register and pointer; the kind stays.
    void clear();

private:
    Kind kind_ = kNone;
    DebuggeeAddress address_;
    Register register_;
    void* pointer_ = nullptr;
};

#endif
