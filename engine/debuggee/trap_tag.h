// TrapTag: one kind of the short-lived traps that the step commands plant
// (hop, failsafe, destination, step, return), with its entries. Trap_Face
// is what every trap kind, user traps included, shows when a thread stops
// on it and the winner of the hit is chosen.
#ifndef ENGINE_DEBUGGEE_TRAP_TAG_H
#define ENGINE_DEBUGGEE_TRAP_TAG_H

#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class Command;
class Machine_Trap;
class Thread;

class Trap_Face {
public:
    // Higher types win over lower ones.
    virtual int type() const = 0;
    virtual const char* name() const = 0;
    // The reaction when this kind wins a thread's stop under the command;
    // not 0 when the command could not go on.
    virtual int action(Thread& thread, Command& command) = 0;
    virtual ~Trap_Face() = default;
};

class TrapTag : public Trap_Face {
public:
    enum TrapType { kHop = 1, kFailsafe = 3, kDestination = 4, kStep = 5, kReturn = 6 };

    // One temporary trap: stack value 0 and no thread trigger for anybody.
    struct Entry {
        Machine_Trap* trap;
        Unsigned_Bits stack;
        Thread* thread;
    };

    TrapTag(TrapType type, const char* name, bool stackChecked) : type_(type), name_(name), stackChecked_(stackChecked) {}
    TrapTag(const TrapTag&) = delete;
    TrapTag& operator=(const TrapTag&) = delete;
    ~TrapTag() override;

    int type() const override { return type_; }
    const char* name() const override { return name_; }
    int action(Thread& thread, Command& command) override;
    // Entries of this kind take the command thread and check the stack.
    bool stack_checked() const { return stackChecked_; }
    List<Entry*>& entries() { return entries_; }

private:
    TrapType type_;
    const char* name_;
    bool stackChecked_;
    List<Entry*> entries_;
};

#endif
