// LCC_Type: a result node's type as its evaluator describes it: the
// representations it offers, the classification kind each gives, the node
// actions, the default representation, the name, data type and language.
#ifndef ENGINE_LANGUAGE_LCC_TYPE_H
#define ENGINE_LANGUAGE_LCC_TYPE_H

#include "foundation/encoded_string.h"
#include "foundation/list.h"

using DBG_TYPE = int;
using DBG_REPS = int;

class LCC_Type {
public:
    // The kind of a representation the type does not offer.
    static constexpr int kNoKind = 5;

    // The error type: representation 0 of kind 0, nothing else.
    LCC_Type();
    // A default index that is negative or past the representations is 0.
    LCC_Type(const List<DBG_REPS>& representations, const List<int>& kinds, const List<int>& actions,
             int defaultIndex, const EncodedString& name, DBG_TYPE dataType, int language);
    LCC_Type(const LCC_Type&) = delete;
    LCC_Type& operator=(const LCC_Type&) = delete;

    const List<DBG_REPS>& representations() const { return representations_; }
    const List<int>& kinds() const { return kinds_; }
    const List<int>& actions() const { return actions_; }
    int default_index() const { return defaultIndex_; }
    unsigned representation_count() const { return count_; }
    // The kinds without repetition, in order of first appearance.
    const List<int>& distinct_kinds() const { return distinct_; }
    const EncodedString& name() const { return name_; }
    DBG_TYPE data_type() const { return dataType_; }
    int language() const { return language_; }

    // The representation at the default index (0 when there is none).
    DBG_REPS default_representation() const;
    // The kind the representation gives; kNoKind when not offered.
    int kind_of(DBG_REPS representation) const;
    bool offers(DBG_REPS representation) const { return kind_of(representation) != kNoKind; }
    bool offers_action(int action) const;

private:
    void build_distinct();

    List<DBG_REPS> representations_;
    List<int> kinds_;
    List<int> actions_;
    int defaultIndex_;
    unsigned count_;
    List<int> distinct_;
    EncodedString name_;
    DBG_TYPE dataType_;
    int language_;
};

#endif
