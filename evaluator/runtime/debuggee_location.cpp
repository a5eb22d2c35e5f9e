/*
 * The kind selects which of three parts is in use: the address, the register or the pointer into
 * debugger space. Reads and writes are passed on by kind; debugger space can be read but not
 * written, and a location of no kind refuses both. A dereference reads a pointer through the
 * current kind and then turns the same object into a memory location at it.
 */
#include "evaluator/runtime/debuggee_location.h"

#include <cstdio>
#include <cstring>

#include "evaluator/services/current_handle.h"
#include "evaluator/services/invalid_op.h"

DebuggeeLocation::DebuggeeLocation(const DebuggeeAddress& address)
    : kind_(address.isValid() ? kMemory : kNone), address_(address) {}

DebuggeeLocation::DebuggeeLocation(UBYTEP registerId) : kind_(kRegister), register_(registerId) {}

DebuggeeLocation::DebuggeeLocation(void* debuggerPointer) : kind_(kDebugger), pointer_(debuggerPointer) {}

// A real kind copies all three parts, used or not. For kNone this object is emptied instead, so an
// invalid address kept in other is not carried over. The copy constructor runs through here as
// well.
DebuggeeLocation& DebuggeeLocation::operator=(const DebuggeeLocation& other) {
    kind_ = other.kind_;
    if (kind_ == kRegister || kind_ == kMemory || kind_ == kDebugger) {
        address_ = other.address_;
        register_ = other.register_;
        pointer_ = other.pointer_;
    } else {
        clear();
    }
    return *this;
}

unsigned DebuggeeLocation::size() const { return kind_ == kRegister ? register_.size() : 0; }

long DebuggeeLocation::debuggerAddress() const { return -1; }

const DebuggeeAddress& DebuggeeLocation::address() const {
    // A static object, because a reference is returned and must outlive the call.
    static const DebuggeeAddress empty;
    return kind_ == kMemory ? address_ : empty;
}

// The kind is checked before the address moves, so a refused call changes nothing. If the load
// then fails, the address stays moved. A negative offset works by wrapping: 0x1000 with -8 loads
// from 0xFF8.
void DebuggeeLocation::dereference(long long offset) {
    if (kind_ != kMemory)
        throw InvalidOp(InvalidOp::RTRC_Other, "void DebuggeeLocation::dereference(long long)", __LINE__);
    address_ += static_cast<unsigned long long>(offset);
    dereference();
}

void DebuggeeLocation::dereference() {
    static const char* const where = "void DebuggeeLocation::dereference()";
    if (kind_ != kRegister && kind_ != kMemory) throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
    const HandleState* state = HandleState::current();
    // The width comes from the handle, since a register location has no address to take it from.
    // Without a handle the pointer is read as 4 bytes.
    const unsigned width = state == nullptr || state->_addr32 != 0 ? 4u : 8u;
    unsigned char bytes[8] = {};
    // A pointer read in part would be made of stale bytes: refused.
    if (read(bytes, width) < width) throw InvalidOp(InvalidOp::RTRC_ReadMemoryFailed, where, __LINE__);
    // The bytes are still in target order, which this setAddr decodes. Kind and address change
    // only after a full read, so a failed load leaves the location as it was.
    address_.setAddr(bytes, static_cast<int>(width));
    kind_ = kMemory;
}

unsigned DebuggeeLocation::read(void* buffer, unsigned int count) const {
    static const char* const where = "unsigned int DebuggeeLocation::read(void*, unsigned int) const";
    switch (kind_) {
        case kMemory: return address_.read(buffer, count);
        case kRegister: return register_.read(buffer, count);
        case kDebugger:
            // memcpy checks nothing itself, so null and zero are refused first. The size of the
            // object behind pointer_ is not kept here, so count must stay within it.
            if (buffer == nullptr || count == 0 || pointer_ == nullptr)
                throw InvalidOp(InvalidOp::RTRC_Other, where, __LINE__);
            std::memcpy(buffer, pointer_, count);
            return count;
        default: throw InvalidOp(InvalidOp::RTRC_NotSupported, where, __LINE__);
    }
}

void DebuggeeLocation::write(const void* buffer, unsigned int count) const {
    if (kind_ == kRegister)
        register_.write(buffer, count);
    else if (kind_ == kMemory)
        address_.write(buffer, count);
    else
        throw InvalidOp(InvalidOp::RTRC_NotSupported, "void DebuggeeLocation::write(const void*, unsigned int) const",
                        __LINE__);
}

// Use the returned pointer, not buffer: "INVALID" is a literal and leaves buffer unwritten. For
// debugger space a caller's buffer must hold 40 bytes, the bound passed to snprintf in both cases.
const char* DebuggeeLocation::format(char* buffer) const {
    static char shared[40];
    switch (kind_) {
        case kMemory: return address_.format(buffer);
        case kRegister: return register_.format(buffer);
        case kDebugger: {
            char* out = buffer != nullptr ? buffer : shared;
            std::snprintf(out, sizeof shared, "0x%lx (dbgr)", static_cast<unsigned long>(
                                                                   reinterpret_cast<std::uintptr_t>(pointer_)));
            return out;
        }
        default: return "INVALID";
    }
}

void DebuggeeLocation::clear() {
    address_.clear();
    register_ = Register();
    pointer_ = nullptr;
}
