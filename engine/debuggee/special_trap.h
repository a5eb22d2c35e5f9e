// Special_Trap and Special_Trap_Table: the stops the debugger asks for by
// itself (a signal, an exit, a throw, a longjmp), each with a state per
// process, and the operating system's one table of them in a fixed order.
#ifndef ENGINE_DEBUGGEE_SPECIAL_TRAP_H
#define ENGINE_DEBUGGEE_SPECIAL_TRAP_H

#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/message.h"

// A state is a set of action bits.
enum Special_Trap_Action : int {
    kTellHandlers = 1,
    kPassSignal = 2,
    kStopThread = 4,
};

class Special_Trap {
public:
    // Kinds of special trap.
    static constexpr int kSignalKind = 0;
    static constexpr int kNamedFunctionKind = 2;
    static constexpr int kFollowingKind = 3;  // the longjmp and throw traps

    // The allowed states are copied.
    Special_Trap(int defaultState, int category, const CUL_Message& stopMessage, int value,
                 const List<int>& allowedStates, int kind);
    Special_Trap(const Special_Trap&) = delete;
    Special_Trap& operator=(const Special_Trap&) = delete;

    virtual int default_state() const { return defaultState_; }
    virtual int category() const { return category_; }
    virtual const CUL_Message& stop_message() const { return stopMessage_; }
    virtual int operator==(const Special_Trap& other) const { return this == &other; }
    virtual int operator!=(const Special_Trap& other) const { return this != &other; }
    virtual const List<int>& allowed_states() const { return allowedStates_; }
    virtual ~Special_Trap() = default;

    int value() const { return value_; }
    int kind() const { return kind_; }
    // Planted per module: a trap on named functions.
    bool planted_per_module() const { return kind_ == kNamedFunctionKind || kind_ == kFollowingKind; }

private:
    int defaultState_;
    int category_;
    CUL_Message stopMessage_;
    int value_;
    List<int> allowedStates_;
    int kind_;
};

// A signal-like event that reaches a command: it names its special trap
// (kind 1), or gives a category and a value (a signal and its catch type).
struct Signal_Event {
    static constexpr int kNamesTrap = 1;

    int kind;
    Special_Trap* trap;
    int category;
    int value;
};

class Special_Trap_Table {
public:
    // Takes the traps over, in this order.
    explicit Special_Trap_Table(const List<Special_Trap*>& traps);
    Special_Trap_Table(const Special_Trap_Table&) = delete;
    Special_Trap_Table& operator=(const Special_Trap_Table&) = delete;
    // Deletes every trap, last to first.
    ~Special_Trap_Table();

    // The trap's place, searched from the last; the internal fault with
    // status 999 for a trap that is not in the table.
    unsigned int index_of(const Special_Trap& trap) const;
    // The special trap of the event: the one it names, else the last one
    // of its category and value that is not planted per module, else the
    // one the operating system makes for the pair (may be null).
    Special_Trap* signal_trap(const Signal_Event& event) const;
    // Whether the state is one of the trap's allowed states.
    bool allows(const Special_Trap& trap, int state) const;
    const List<Special_Trap*>& traps() const { return traps_; }
    const List<int>& default_states() const { return defaults_; }
    // The places of the traps planted per module.
    const List<int>& per_module_indices() const { return perModule_; }

private:
    List<Special_Trap*> traps_;  // owned
    List<int> defaults_;
    List<Special_Trap*> lookup_;
    List<int> perModule_;
};

// The words of a text cut at blanks; the words are owned.
class WordList {
public:
    explicit WordList(const EncodedString& text);
    WordList(const WordList&) = delete;
    WordList& operator=(const WordList&) = delete;
    ~WordList();

    const List<EncodedString*>& words() const { return words_; }

private:
    List<EncodedString*> words_;
};

#endif
