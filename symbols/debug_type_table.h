// Debug_Type_Table: the generic type table of a compiled unit: type objects
// by type number and by name, type sizes, and the late resolution of types
// the unit only declares (classes without a body, types named by a symbol).
// The format's type builder derives from it and fills it. The table takes
// no lock of its own; callers hold the module mutex.
#ifndef SYMBOLS_DEBUG_TYPE_TABLE_H
#define SYMBOLS_DEBUG_TYPE_TABLE_H

#include "foundation/byte_string.h"
#include "foundation/search_list_hash_table.h"
#include "symbols/module_heap.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"

// An item of the index table: a type and its number.
struct RDR_DebugTypeLookup {
    RDR_Debug_Type* type;
    unsigned int index;

    unsigned int hashValue() const { return index; }
    bool operator==(const RDR_DebugTypeLookup& other) const { return index == other.index; }
};

// An item of the name table, found by the type's mangled name and node type.
class RDR_DebugTypeType {
public:
    // The node type of the name probe, which matches every node type.
    static constexpr unsigned int kProbe = 9999;

    explicit RDR_DebugTypeType(RDR_Debug_Type* type, unsigned int index = 0) : type_(type), index_(index) {}

    // The name the table knows the type by; empty for node types without one.
    const char* mangledTypeName() const;
    // The name's first 128 bytes as big-endian words combined by exclusive
    // or; the node type for an empty name.
    unsigned int hashValue() const;
    // Same node type (or either the probe) and the same name.
    bool operator==(const RDR_DebugTypeType& other) const;
    // By node type, then by name.
    bool operator<(const RDR_DebugTypeType& other) const;
    bool operator>(const RDR_DebugTypeType& other) const;

    // 0 without an entry.
    unsigned int nodeType() const;
    RDR_Debug_Type* type() const { return type_; }
    unsigned int index() const { return index_; }

private:
    RDR_Debug_Type* type_;
    unsigned int index_;
};

// A type whose record is a stored pointer (null for the table's own).
class Dummy_Debug_Type : public RDR_Debug_Type {
public:
    explicit Dummy_Debug_Type(const TYPE_ENTRY* entry = nullptr) : entry_(entry) {}
    const TYPE_ENTRY* type_entry() const override { return entry_; }

private:
    const TYPE_ENTRY* entry_;
};

class Debug_Type_Table : public RDR_Debug_Type_Table {
public:
    enum EmptyClassResolution : unsigned int {
        kClassAsIs = 0,
        kCompleteEmptyClass = 1
    };

    // Longest chain of types that a size or a resolution follows; a longer
    // one, or one that comes back on itself, is traced and answers 0 or null.
    static constexpr unsigned int kMaxTypeChain = 64;

    explicit Debug_Type_Table(RDR_Object_Module_Reader& reader);
    // Destroys the two hash tables only; the types live on the reader's heap.
    ~Debug_Type_Table() override;
    Debug_Type_Table(const Debug_Type_Table&) = delete;
    Debug_Type_Table& operator=(const Debug_Type_Table&) = delete;

    int add_type(RDR_Debug_Type* type, unsigned int index) override;
    RDR_Debug_Type* get_type(unsigned int index) const override;
    void remove_type(unsigned int index) override;
    unsigned int get_type_size(_TYPE_INDEX type) const override;
    unsigned int get_max_type_index() const override;
    RDR_Object_Module_Reader& objectModuleReader() const override;
    const CUL_File_Name& name() const override;

    // resolveType(index, kClassAsIs).
    virtual RDR_Debug_Type* lookup_type(unsigned int index) const;
    // The type whose mangled name is name, its number in index; null if none.
    virtual RDR_Debug_Type* lookup_type(const char* name, unsigned int& index, unsigned int) const;
    virtual RDR_Debug_Type* lookup_type(const ByteString& name, unsigned int& index, unsigned int) const;
    virtual RDR_Debug_Type* lookup_type(const char* name, unsigned int) const;
    virtual RDR_Debug_Type* lookup_type(const ByteString& name, unsigned int) const;
    // Asks the reader's type_entry to build the type; true when it gave one.
    virtual bool build_type(unsigned int index) const;
    // The type at the index, completing an empty class (kCompleteEmptyClass)
    // and resolving a lookup-by-symbol entry; null when there is none.
    virtual RDR_Debug_Type* resolveType(unsigned int index, EmptyClassResolution ecr) const;

    // out = {this table, index}; raises the highest index.
    void build_type_index(unsigned int index, _TYPE_INDEX& out);
    // Before the first add: the index table gets the largest listed prime
    // not above n buckets, the name table that not above n / 2.
    void expectedNumTypes(unsigned int n);
    // The name of the type at the index; null when none or empty.
    const char* mangledTypeName(unsigned int index) const;
    // Sets the entry's resolved type from the symbols its lookup flags name.
    void resolveLookupSymbol(TNlookupBySymbol& entry) const;

    // Buckets of the two tables when made.
    static constexpr unsigned int kBuckets = 257;
    static constexpr unsigned int kElementsPerBlock = 100;

private:
    class Chain;
    Debug_Type_Table* nonconst() const { return const_cast<Debug_Type_Table*>(this); }
    unsigned int sizeOf(const _TYPE_INDEX& type, Chain& chain) const;
    unsigned int primitiveSize(unsigned int code) const;
    RDR_Debug_Type* resolve(unsigned int index, EmptyClassResolution ecr) const;
    void completeClass(RDR_Debug_Type& type) const;
    RDR_Debug_Type* resolveLookup(RDR_Debug_Type& type, unsigned int index) const;

    RDR_ListHeap heap_;
    mutable SearchList_HashTable<RDR_DebugTypeLookup> indexTable_;
    mutable SearchList_HashTable<RDR_DebugTypeType> nameTable_;
    Dummy_Debug_Type dummy_;
    unsigned int maxIndex_;
    RDR_Object_Module_Reader* reader_;
};

#endif
