// A hand-made unit reader for the tests of the generic per-unit reader, the
// symbol tree and the line tables: a symbol tree the test builds (with
// children read on first use from a table of chains), rows, subsections,
// file inclusions and type records. Everything lives in the module's pool.
#ifndef SYMBOLS_TESTS_OBJECT_READER_FIXTURES_H
#define SYMBOLS_TESTS_OBJECT_READER_FIXTURES_H

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "symbols/irdr_object_module_reader.h"
#include "symbols/irdr_symbol.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"
#include "symbols/tests/reader_fixtures.h"

namespace reader_fixtures {

// One debug type over a record.
class TestType : public RDR_Debug_Type {
public:
    // Keeps a copy of the record, so the caller's may be a temporary. Tests then fill in the
    // fields through record(), and readers of type_entry() see those changes because both refer to
    // the same copy.
    explicit TestType(const TYPE_ENTRY& record) : record_(record) {}
    const TYPE_ENTRY* type_entry() const override { return &record_; }
    TYPE_ENTRY& record() { return record_; }

private:
    TYPE_ENTRY record_;
};

// Needed ahead of the table because the two refer to each other: the table keeps a reference to
// its reader, and the reader holds the table by value.
class TestObjectReader;

// The unit's types by index.
class TestTypeTable : public RDR_Debug_Type_Table {
public:
    explicit TestTypeTable(TestObjectReader& reader) : reader_(reader) {}
    // An index already in use is overwritten. The table does not own the types, so neither
    // replacing nor removing one deletes it.
    int add_type(RDR_Debug_Type* type, unsigned int index) override {
        types_[index] = type;
        return 1;
    }
    RDR_Debug_Type* get_type(unsigned int index) const override {
        // Looks up without inserting, so asking for an unknown index gives null and does not
        // change get_max_type_index.
        auto it = types_.find(index);
        return it == types_.end() ? nullptr : it->second;
    }
    void remove_type(unsigned int index) override { types_.erase(index); }
    unsigned int get_type_size(_TYPE_INDEX) const override { return 0; }
    // The map is ordered by index, so its last key is the highest. An empty table gives 0, the
    // same as one whose only type is at index 0.
    unsigned int get_max_type_index() const override { return types_.empty() ? 0 : types_.rbegin()->first; }
    RDR_Object_Module_Reader& objectModuleReader() const override;
    const CUL_File_Name& name() const override { return name_; }

private:
    TestObjectReader& reader_;
    std::map<unsigned int, RDR_Debug_Type*> types_;
    CUL_File_Name name_;
};

// Supplies the primitive answers from members that a test fills directly, while the generic base
// class does the real work under test. The requests worth counting bump a counter on the way, so
// that a test can tell a kept answer from a rebuilt one.
class TestObjectReader : public IRDR_Object_Module_Reader {
public:
    TestObjectReader(const RDR_Compiled_Unit& unit, RDR_Language language = RDR_C)
        : IRDR_Object_Module_Reader(unit), types_(*this), language_(language) {}

    // Nodes, made in the pool.
    template <class Node, class... A>
    Node* make(A&&... a) {
        // The allocation takes the reader itself as its argument, which puts the node in the
        // module's pool. The node therefore must not be used after that pool is gone.
        return new (*this) Node(static_cast<A&&>(a)...);
    }
    template <class Node>
    Node* named(const char* name, unsigned int offset = 0) {
        Node* n = new (*this) Node(offset);
        n->setName(*this, name);
        return n;
    }
    template <class Node>
    Node* function(const char* name, unsigned int offset = 0) {
        // Function nodes also take the reader, unlike those made by named. They need it to fetch
        // their children later, and the offset is what they pass to __first_child.
        Node* n = new (*this) Node(*this, offset);
        n->setName(*this, name);
        return n;
    }
    // A top-level node; the first one heads the tree.
    void addTopLevel(IRDR_SymbolEntry& node) {
        // The first node becomes the root and later ones are linked behind the last one added. A
        // node linked to siblings by hand is not followed here, so lastTop_ stays the node passed
        // in.
        if (root_ == nullptr)
            root_ = &node;
        else
            lastTop_->add_sibling(node);
        lastTop_ = &node;
    }
    // The chain that __first_child answers for a node's offset.
    void setChildren(unsigned int offset, IRDR_SymbolEntry* chain) { lazyChildren_[offset] = chain; }

    // A type record at an index.
    TestType* addType(unsigned int index, unsigned int nodeType) {
        // Types live on the ordinary heap, and owned_ keeps them until the reader is destroyed.
        // Adding a second type at an index replaces the first in the table, but the earlier
        // pointer stays valid.
        TestType* t = new TestType(TYPE_ENTRY(nodeType));
        owned_.emplace_back(t);
        types_.add_type(t, index);
        return t;
    }

    // Rows and their partners.
    RDR_Source_File* addFile(const char* name) {
        RDR_Source_File* f = new (*this) RDR_Source_File;
        f->_name.setString(*this, name);
        files_.append(f);
        return f;
    }
    RDR_File_Inclusion* addInclusion(RDR_Source_File* file, const RDR_File_Inclusion* from = nullptr) {
        RDR_File_Inclusion* i = new (*this) RDR_File_Inclusion{file, from};
        inclusions_.append(i);
        return i;
    }
    RDR_Source_Line* addRow(const RDR_File_Inclusion* inclusion, unsigned int line, const RDR_Section* section,
                            unsigned long long offset) {
        RDR_Source_Line* r = new (*this) RDR_Source_Line;
        r->_file_location = RDR_Source_File_Location{inclusion, line};
        r->_relative_location._section = section;
        r->_relative_location._offset = offset;
        // Rows stay in the order they were added. Nothing sorts them here, so a test can hand over
        // rows in whatever order it wants to try.
        rows_.append(r);
        return r;
    }
    const RDR_Subsection* addSubsection(const RDR_Section* section, unsigned long long offset,
                                        unsigned long long size) {
        RDR_Subsection* s = new (*this) RDR_Subsection;
        s->section = section;
        s->offset = offset;
        s->size = size;
        subsections_.append(s);
        return s;
    }
    void setFunctionEntries(const List<const RDR_Link_Symbol*>& entries) { functionEntries_ = entries; }

    // The counters are mutable because the overrides that raise them are const. These two are also
    // atomic, so the count stays right when several threads ask for children.
    mutable std::atomic<int> childBuilds{0};
    mutable std::atomic<int> heldDuringBuild{0};
    // Off unless a test turns it on, since the check gives up the module mutex for a moment and
    // would disturb a test with several threads.
    bool checkHeld = false;
    mutable int firstFunctionRequests = 0;
    mutable int sourceLineRequests = 0;
    mutable int subsectionRequests = 0;
    // Whether the calling thread holds the module mutex.
    bool mutexHeldHere() const;

    const List<const RDR_Link_Symbol*>& __function_entries() const override { return functionEntries_; }
    // Called when a node's children are first wanted. The count goes up before the lookup, so a
    // node without children is counted too. A missing offset and a null chain both mean no
    // children. Otherwise the node must be of a kind that can have children, because it is cast to
    // one without a check.
    RDR_Symbol* __first_child(const RDR_Symbol& node, unsigned int offset) const override {
        ++childBuilds;
        if (checkHeld && mutexHeldHere()) ++heldDuringBuild;
        auto it = lazyChildren_.find(offset);
        if (it == lazyChildren_.end() || it->second == nullptr) return nullptr;
        // The chain's parent is the node, as a reader that builds it sets.
        static_cast<IRDR_SymbolWithChildren&>(const_cast<RDR_Symbol&>(node)).add_child(*it->second);
        return it->second;
    }
    RDR_Symbol* __first_symbol_entry() const override { return root_; }
    // Only counts the request and leaves the search for the first function to the base class, so
    // the generic code is what gets tested.
    RDR_Symbol* __first_function_symbol() const override {
        ++firstFunctionRequests;
        return IRDR_Object_Module_Reader::__first_function_symbol();
    }
    const List<const RDR_Source_File*>& __source_files() const override { return files_; }
    const List<const RDR_File_Inclusion*>& __file_inclusions() const override { return inclusions_; }
    RDR_Debug_Type* __type_entry(unsigned int index) const override { return types_.get_type(index); }
    // The base class wants a table that can be changed from a const method, hence the cast. It
    // stays valid because types_ is a plain member of a reader that was not itself created const.
    RDR_Debug_Type_Table* __debug_type_table() const override { return const_cast<TestTypeTable*>(&types_); }
    int __has_file_inclusion_relationship() const override { return 0; }
    RDR_Language __language() const override { return language_; }
    ByteString __debug_version_name() const override { return ByteString("TEST", 4); }
    const List<RDR_Source_Line*>& source_lines() const override {
        ++sourceLineRequests;
        return rows_;
    }
    const List<const RDR_Subsection*>& subsections() const override {
        ++subsectionRequests;
        return subsections_;
    }

    void setLanguage(RDR_Language language) { language_ = language; }
    using IRDR_Object_Module_Reader::buildEnumConstants;

private:
    TestTypeTable types_;
    RDR_Language language_;
    IRDR_SymbolEntry* root_ = nullptr;
    IRDR_SymbolEntry* lastTop_ = nullptr;
    // Keyed by offset and not by node, so nodes made with the same offset share one entry.
    // Functions with children of their own need distinct offsets; the default of 0 suits those
    // without.
    std::map<unsigned int, IRDR_SymbolEntry*> lazyChildren_;
    std::vector<std::unique_ptr<TestType>> owned_;
    List<const RDR_Source_File*> files_;
    List<const RDR_File_Inclusion*> inclusions_;
    List<RDR_Source_Line*> rows_;
    List<const RDR_Subsection*> subsections_;
    List<const RDR_Link_Symbol*> functionEntries_;
};

// Defined down here because turning the reference into one to the base class needs the complete
// TestObjectReader.
inline RDR_Object_Module_Reader& TestTypeTable::objectModuleReader() const { return reader_; }

// Only the holder may give a level back: release and take it again.
// Single-threaded tests only, since the lock is free for a moment.
inline bool TestObjectReader::mutexHeldHere() const {
    CUL_Critical_Section& m = getModuleMutex();
    try {
        m.release();
    } catch (const CUL_SemaphoreError&) {
        return false;
    }
    m.request();
    return true;
}

// A unit of a test reader with a unit reader attached.
struct UnitHolder {
    explicit UnitHolder(RDR_Language language = RDR_C, const std::string& unitName = "unit.c") {
        unit = holder.reader->addUnit(unitName);
        omr = new (*unit) TestObjectReader(*unit, language);
        // The unit reaches its reader only through this pointer. A unit added with addUnit alone
        // has no reader until it is set.
        unit->objectReader = omr;
    }
    ~UnitHolder() { delete omr; }
    ReaderHolder holder;
    TestUnit* unit;
    TestObjectReader* omr;
};

// Fills a procedure entry's place.
inline void setPlace(SYMBOL_ENTRY& e, unsigned int section, unsigned long long address, unsigned long long size,
                     unsigned short prolog = 0) {
    if (e.kind == SE_MEMBER_FUNCTION) {
        e.body.memberFunction.section = section;
        e.body.memberFunction.addressLow = static_cast<unsigned>(address);
        e.body.memberFunction.addressHigh = static_cast<unsigned>(address >> 32);
        e.body.memberFunction.sizeLow = static_cast<unsigned>(size);
        e.body.memberFunction.sizeHigh = static_cast<unsigned>(size >> 32);
        e.body.memberFunction.prologLength = prolog;
    } else if (e.kind == SE_STATIC || e.kind == SE_PUBLIC || e.kind == SE_SCOPED_STATIC) {
        // Size and prolog are not stored for variables, so whatever is passed for them has no
        // effect.
        e.body.staticVariable.section = section;
        e.body.staticVariable.addressLow = static_cast<unsigned>(address);
        e.body.staticVariable.addressHigh = static_cast<unsigned>(address >> 32);
    } else {
        // Taken for every other kind, including SE_ENTRY. A kind without a procedure layout would
        // have unrelated fields overwritten, so call this only for kinds that have a place.
        e.body.procedure.section = section;
        e.body.procedure.addressLow = static_cast<unsigned>(address);
        e.body.procedure.addressHigh = static_cast<unsigned>(address >> 32);
        e.body.procedure.sizeLow = static_cast<unsigned>(size);
        e.body.procedure.sizeHigh = static_cast<unsigned>(size >> 32);
        e.body.procedure.prologLength = prolog;
    }
}

}  // namespace reader_fixtures

#endif
