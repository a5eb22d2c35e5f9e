/*
 * Holds the fixed set of special traps and finds one by identity or by the signal event that
 * reached a command. A trap's place in the table is its key elsewhere: the defaults, the
 * per-module list and each process's states all go by it, so the order must not change once the
 * table is built. WordList is separate and cuts a text into words.
 */
#include "engine/debuggee/special_trap.h"

#include "engine/debuggee/operating_system.h"
#include "foundation/char_string.h"
#include "foundation/cul_exception.h"

namespace {

constexpr int kNoTable = 999;

}  // namespace

Special_Trap::Special_Trap(int defaultState, int category, const CUL_Message& stopMessage, int value,
                           const List<int>& allowedStates, int kind)
    : defaultState_(defaultState), category_(category), stopMessage_(stopMessage), value_(value),
      allowedStates_(allowedStates), kind_(kind) {}

// traps_ and lookup_ hold the same pointers, but only traps_ is deleted from. For traps of kinds
// 0, 2 and 3, perModule_ becomes 1, 2.
Special_Trap_Table::Special_Trap_Table(const List<Special_Trap*>& traps) : traps_(traps), lookup_(traps) {
    for (unsigned i = 0; i < traps_.count(); ++i) {
        defaults_.append(traps_[i]->default_state());
        if (traps_[i]->planted_per_module()) perModule_.append(static_cast<int>(i));
    }
}

Special_Trap_Table::~Special_Trap_Table() {
    for (unsigned i = traps_.count(); i-- > 0;) delete traps_[i];
}

unsigned int Special_Trap_Table::index_of(const Special_Trap& trap) const {
    for (unsigned i = lookup_.count(); i-- > 0;)
        if (*lookup_[i] == trap) return i;
    throw CUL_Exception(StdException("quen/src/dsl/idsl/idcsgmgr", 109, kNoTable));
}

bool Special_Trap_Table::allows(const Special_Trap& trap, int state) const {
    return trap.allowed_states().findItem(state) != 0;
}

WordList::WordList(const EncodedString& text) {
    CharString rest(text.length() > 0 ? CharString().loadFrom(text, EncodedString::kUTF8) : CharString());
    // Stripping blanks after each token, and dropping empty tokens, keeps runs of blanks from
    // making empty words: "a  b" gives "a" and "b".
    while (rest.length() > 0) {
        CharString word = rest.firstToken(L" ");
        rest.stripLeading(L' ');
        if (word.length() > 0) words_.append(new EncodedString(word.encoded()));
    }
}

WordList::~WordList() {
    for (unsigned i = words_.count(); i-- > 0;) delete words_[i];
}

Special_Trap* Special_Trap_Table::signal_trap(const Signal_Event& event) const {
    // The named trap is returned as it is, without checking that the table holds it.
    if (event.kind == Signal_Event::kNamesTrap) return event.trap;
    for (unsigned i = traps_.count(); i-- > 0;) {
        Special_Trap* trap = traps_[i];
        if (trap->category() == event.category && trap->value() == event.value && !trap->planted_per_module())
            return trap;
    }
    return OperatingSystem::instance().make_signal_trap(event.category, event.value);
}
