/*
 * Keeps representations and kinds as parallel lists, where position i of one belongs to position i
 * of the other, and answers by linear search. Both constructors end in build_distinct(), which
 * needs the kinds already filled.
 */
#include "engine/language/lcc_type.h"

LCC_Type::LCC_Type() : defaultIndex_(0), count_(1), dataType_(0), language_(0) {
    representations_.append(0);
    kinds_.append(0);
    build_distinct();
}

LCC_Type::LCC_Type(const List<DBG_REPS>& representations, const List<int>& kinds, const List<int>& actions,
                   int defaultIndex, const EncodedString& name, DBG_TYPE dataType, int language)
    : representations_(representations), kinds_(kinds), actions_(actions), defaultIndex_(defaultIndex),
      count_(representations.count()), name_(name), dataType_(dataType), language_(language) {
    // With three representations an index of 3 becomes 0; an empty list also ends at 0, and
    // default_representation() then answers 0.
    if (defaultIndex_ < 0 || static_cast<unsigned>(defaultIndex_) >= count_) defaultIndex_ = 0;
    build_distinct();
}

void LCC_Type::build_distinct() {
    for (unsigned i = 0; i < kinds_.count(); ++i) {
        bool seen = false;
        for (int k : distinct_) seen = seen || k == kinds_[i];
        if (!seen) distinct_.append(kinds_[i]);
    }
}

DBG_REPS LCC_Type::default_representation() const {
    return static_cast<unsigned>(defaultIndex_) < count_ ? representations_[static_cast<unsigned>(defaultIndex_)] : 0;
}

int LCC_Type::kind_of(DBG_REPS representation) const {
    for (unsigned i = 0; i < count_; ++i) {
        // The first match decides, and a representation beyond a shorter kinds list counts as not
        // offered.
        if (representations_[i] == representation) return i < kinds_.count() ? kinds_[i] : kNoKind;
    }
    return kNoKind;
}

bool LCC_Type::offers_action(int action) const {
    for (int a : actions_) {
        if (a == action) return true;
    }
    return false;
}
