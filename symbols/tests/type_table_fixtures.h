// Hand-made units with real type tables for the tests of the debug types and
// the type table: a module reader whose global class tags and class types
// the test sets, and unit readers that build types on demand from entries
// the test gives and say whether the unit is 64-bit.
#ifndef SYMBOLS_TESTS_TYPE_TABLE_FIXTURES_H
#define SYMBOLS_TESTS_TYPE_TABLE_FIXTURES_H

#include <map>
#include <string>

#include "symbols/debug_type_table.h"
#include "symbols/irdr_type_entry.h"
#include "symbols/tests/object_reader_fixtures.h"
#include "testing/test_trace.h"

namespace type_fixtures {

using namespace reader_fixtures;

// The process trace of every type, in one file for the program.
inline testing_support::TraceFile& trace() {
    static testing_support::TraceFile* file = new testing_support::TraceFile("symbols_type_tests", "ALL");
    return *file;
}

inline int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::string::size_type at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Whether the calling thread holds the lock: only the holder may give a
// level back. Single-threaded tests only.
inline bool heldHere(CUL_Critical_Section& m) {
    try {
        m.release();
    } catch (const CUL_SemaphoreError&) {
        return false;
    }
    m.request();
    return true;
}

// A module reader whose global tag chain and class types the test gives.
class TypesModuleReader : public TestReader {
public:
    using TestReader::TestReader;
    const RDR_Symbol* __globalDataSymbols() const override {
        ++tagRequests;
        return tags;
    }
    _TYPE_INDEX __getClassType(const ByteString& name) const override {
        ++classTypeRequests;
        classTypeHeld = heldHere(getModuleMutex());
        auto it = classTypes.find(std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(name))));
        return it == classTypes.end() ? _TYPE_INDEX(nullptr, 151) : it->second;
    }

    const RDR_Symbol* tags = nullptr;
    std::map<std::string, _TYPE_INDEX> classTypes;
    mutable int tagRequests = 0;
    mutable int classTypeRequests = 0;
    mutable bool classTypeHeld = false;
};

// A unit reader with a Debug_Type_Table; types listed in buildable are made
// by __type_entry on request, the way a format's builder adds them.
class TypesUnitReader : public TestObjectReader {
public:
    explicit TypesUnitReader(const RDR_Compiled_Unit& unit) : TestObjectReader(unit), table(*this) {}

    // A type object of the real factory, added at the index.
    RDR_Debug_Type* add(unsigned int index, const TYPE_ENTRY& entry) {
        RDR_Debug_Type* t = IRDR_TypeEntry::createDebugType(entry, *this);
        table.add_type(t, index);
        return t;
    }
    static TYPE_ENTRY& entryOf(RDR_Debug_Type* t) { return const_cast<TYPE_ENTRY&>(*t->type_entry()); }

    RDR_Debug_Type* __type_entry(unsigned int index) const override {
        ++builds;
        auto it = buildable.find(index);
        if (it == buildable.end()) return nullptr;
        RDR_Debug_Type* t = IRDR_TypeEntry::createDebugType(it->second, *this);
        const_cast<Debug_Type_Table&>(table).add_type(t, index);
        return t;
    }
    RDR_Debug_Type_Table* __debug_type_table() const override { return const_cast<Debug_Type_Table*>(&table); }
    int __is_64bit() const override {
        is64Held = mutexHeldHere();
        return is64;
    }
    RDR_Debug_Type* __lookup_missing_type(unsigned int index) override {
        auto it = missing.find(index);
        return it == missing.end() ? nullptr : it->second;
    }

    Debug_Type_Table table;
    std::map<unsigned int, TYPE_ENTRY> buildable;
    std::map<unsigned int, RDR_Debug_Type*> missing;
    int is64 = 0;
    mutable int builds = 0;
    mutable bool is64Held = false;
};

// A module with any number of units, each with its type table.
class TypesModule {
public:
    explicit TypesModule(const std::string& name = "/test/dir/libtypes.so") : module_(name) {
        reader = new (*module_) TypesModuleReader(*module_);
        module_->attach(reader);
    }
    ~TypesModule() {
        for (auto& u : units_) delete u.second;
    }
    TypesModule(const TypesModule&) = delete;
    TypesModule& operator=(const TypesModule&) = delete;

    TypesUnitReader& unit(const std::string& name) {
        auto it = units_.find(name);
        if (it != units_.end()) return *it->second;
        TestUnit* unit = reader->addUnit(name);
        TypesUnitReader* omr = new (*unit) TypesUnitReader(*unit);
        unit->objectReader = omr;
        units_[name] = omr;
        return *omr;
    }

    TypesModuleReader* reader;

private:
    ModuleHolder module_;
    std::map<std::string, TypesUnitReader*> units_;
};

}  // namespace type_fixtures

#endif
