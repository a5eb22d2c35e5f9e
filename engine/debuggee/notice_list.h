// Notice_List: the handler list of a notice source. The source keeps the
// index of the handler being told, so that a handler may add or remove
// handlers, itself included, during a notice without another being skipped
// or told twice.
#ifndef ENGINE_DEBUGGEE_NOTICE_LIST_H
#define ENGINE_DEBUGGEE_NOTICE_LIST_H

#include "foundation/list.h"

template <typename T>
class Notice_List {
public:
    void add(T* handler) { items_.append(handler); }

    // Takes out the last entry that is the handler; nothing when absent.
    void remove_last(T* handler) {
        for (unsigned i = items_.count(); i-- > 0;) {
            if (items_[i] == handler) {
                removeAt(i);
                return;
            }
        }
    }
    // Takes out the first entry that is the handler; nothing when absent.
    void remove_first(T* handler) {
        for (unsigned i = 0; i < items_.count(); ++i) {
            if (items_[i] == handler) {
                removeAt(i);
                return;
            }
        }
    }

    // Tells every handler in list order, from the first to the last.
    template <typename F>
    void tell(F notice) {
        const int outer = index_;
        ++depth_;
        for (index_ = 0; index_ < static_cast<int>(items_.count()); ++index_) notice(*items_[index_]);
        --depth_;
        index_ = outer;
    }

    // Tells every handler from the last to the first.
    template <typename F>
    void tell_backward(F notice) {
        const int outer = index_;
        const bool outerBackward = backward_;
        ++depth_;
        backward_ = true;
        for (index_ = static_cast<int>(items_.count()) - 1; index_ >= 0; --index_) notice(*items_[index_]);
        --depth_;
        index_ = outer;
        backward_ = outerBackward;
    }

    // A notice is being delivered and has not reached the end of the list.
    bool telling() const {
        return depth_ > 0 && (backward_ ? index_ >= 0 : index_ < static_cast<int>(items_.count()));
    }
    unsigned count() const { return items_.count(); }
    T* operator[](unsigned i) const { return items_[i]; }
    const List<T*>& items() const { return items_; }

private:
    void removeAt(unsigned i) {
        items_.remove(i);
        // Going backward, the entry being told may go without a step back.
        if (depth_ > 0 && (backward_ ? static_cast<int>(i) < index_ : static_cast<int>(i) <= index_)) --index_;
    }

    List<T*> items_;
    int index_ = 0;  // the handler being told
    int depth_ = 0;  // notices under way
    bool backward_ = false;
};

#endif
