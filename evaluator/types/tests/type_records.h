// A builder of reader records for the type tests: records owned by the
// builder, registered under (table, index) with the scripted engine table.
#ifndef EVALUATOR_TYPES_TESTS_TYPE_RECORDS_H
#define EVALUATOR_TYPES_TESTS_TYPE_RECORDS_H

#include <deque>
#include <initializer_list>
#include <string>
#include <utility>

#include "evaluator/services/tests/scripted_engine.h"
#include "symbols/rdr_type_entry.h"

// The script holds bare pointers to the records stored here, so a builder must outlive every item
// that may still look one up. Names are stored as pointers too and must live as long; the tests
// pass literals.
class TypeRecords {
public:
    // A distinct table handle per unit.
    static const RDR_Debug_Type_Table* table(int unit) {
        // Only the addresses matter: each element gives one distinct handle whose contents are not
        // read here. A unit must lie in 0 to 7.
        static char tables[8];
        return reinterpret_cast<const RDR_Debug_Type_Table*>(&tables[unit]);
    }
    // A null table marks a predefined number, so no record is registered for it.
    static _TYPE_INDEX pre(unsigned number) { return _TYPE_INDEX(nullptr, number); }

    explicit TypeRecords(int unit) : table_(table(unit)) {}

    // Forms the index without checking that a record exists, which permits forward references,
    // cycles and deliberately missing records.
    _TYPE_INDEX at(unsigned code) const { return _TYPE_INDEX(table_, code); }

    // Registers e under code and answers its index.
    _TYPE_INDEX add(unsigned code, const TYPE_ENTRY& e) {
        // The copy is stored first, because the script needs the address of the stored element and
        // not of the caller's e. Pointers inside the record are copied as they are, so lists stay
        // shared. Using a code again redirects it to the new record.
        entries_.push_back(e);
        scripted::script().types[{table_, code}] = &entries_.back();
        return at(code);
    }
    // The code must have been registered before, since the pointer found is dereferenced
    // unchecked. Changes reach the record that the script hands out.
    TYPE_ENTRY& entry(unsigned code) { return *const_cast<TYPE_ENTRY*>(scripted::script().types[{table_, code}]); }

    _TYPE_INDEX userdef(unsigned code, const char* name, _TYPE_INDEX type) {
        TYPE_ENTRY e(TE_USERDEF);
        e.userdef.name = name;
        e.userdef.type = type;
        return add(code, e);
    }
    _TYPE_INDEX classdef(unsigned code, const char* name, _TYPE_INDEX type) {
        TYPE_ENTRY e(TE_CLASSDEF);
        e.classdef.name = name;
        e.classdef.type = type;
        return add(code, e);
    }
    _TYPE_INDEX pointer(unsigned code, _TYPE_INDEX type) {
        TYPE_ENTRY e(TE_POINTER);
        e.pointer.type = type;
        return add(code, e);
    }
    _TYPE_INDEX array(unsigned code, _TYPE_INDEX element, unsigned bytes) {
        TYPE_ENTRY e(TE_ARRAY);
        e.array.type = element;
        e.array.bytes = bytes;
        return add(code, e);
    }
    _TYPE_INDEX floating(unsigned code, unsigned type, unsigned size) {
        TYPE_ENTRY e(TE_FLOATING_POINT);
        e.floatingPoint.type = pre(type);
        // The byte size travels in word, separate from the type number, so tests can pair them
        // freely.
        e.floatingPoint.word = size;
        return add(code, e);
    }
    _TYPE_INDEX function(unsigned code, _TYPE_INDEX ret) {
        TYPE_ENTRY e(TE_FUNCTION);
        e.procedure.retType = ret;
        return add(code, e);
    }
    _TYPE_INDEX bitstring(unsigned code, unsigned bits, unsigned char offset, unsigned flags) {
        TYPE_ENTRY e(TE_BITSTRING);
        e.bitstring.numBits.low = bits;
        e.bitstring.offset = offset;
        e.bitstring.flags = flags;
        return add(code, e);
    }
    _TYPE_INDEX member(unsigned code, const char* name, _TYPE_INDEX type, unsigned offset, unsigned flags = 0) {
        TYPE_ENTRY e(TE_CLASSMEMBER);
        e.classmember.name = name;
        e.classmember.type = type;
        e.classmember.offset.low = offset;
        e.classmember.flags = flags;
        return add(code, e);
    }
    // A type list of the given indexes.
    _TYPE_INDEX typeList(unsigned code, std::initializer_list<_TYPE_INDEX> types) {
        TN_TYPELIST* first = nullptr;
        // link addresses the slot that receives the next cell: first for the first cell, then the
        // previous cell's next. With no types the loop never runs and first stays null.
        TN_TYPELIST** link = &first;
        for (const _TYPE_INDEX& t : types) {
            cells_.push_back(TN_TYPELIST{t, nullptr});
            *link = &cells_.back();
            // Stays valid on the next push_back, because a deque does not move its elements when
            // it grows at the end.
            link = &cells_.back().next;
        }
        TYPE_ENTRY e(TE_LIST);
        e.list.kind = TNlist::kTypeList;
        e.list.first.types = first;
        return add(code, e);
    }
    // A C or C++ structure or class: TE_CLASS (kStruct for struct) over an item list.
    _TYPE_INDEX classType(unsigned code, const char* name, unsigned bytes, _TYPE_INDEX items, bool isStruct,
                          unsigned short count) {
        TYPE_ENTRY e(TE_CLASS);
        e.classType.name = name;
        e.classType.bytes = bytes;
        e.classType.itemList = items;
        e.classType.items = count;
        // Struct is the only property recorded; count is stored as given and not compared with the
        // list.
        e.classType.flags = isStruct ? static_cast<unsigned>(TNclass::kStruct) : 0u;
        return add(code, e);
    }

private:
    const RDR_Debug_Type_Table* table_;
    // A deque and not a vector: growth would move a vector's elements and leave the script with
    // dangling pointers.
    std::deque<TYPE_ENTRY> entries_;
    std::deque<TN_TYPELIST> cells_;
};

#endif
