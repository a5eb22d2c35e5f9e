// Hand-made modules, readers and units for the tests of the format-free
// reader code: a module without a file, a reader whose sections, debug
// units and export symbols a test sets, and a unit with given subsections
// and link symbols. All records live in the module's pool.
#ifndef SYMBOLS_TESTS_READER_FIXTURES_H
#define SYMBOLS_TESTS_READER_FIXTURES_H

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "symbols/irdr_compiled_unit.h"
#include "symbols/irdr_executable_module_reader.h"
#include "symbols/irdr_module.h"

namespace reader_fixtures {

inline CUL_File_Name fileName(const std::string& s) { return CUL_File_Name(EncodedString(s.c_str(), EncodedString::kUTF8)); }
inline std::string str(const char* s) { return s == nullptr ? std::string("(null)") : std::string(s); }
inline std::string str(const CUL_File_Name& n) { return std::string(static_cast<const char*>(n.text())); }

// A module of no file; it owns the reader attached to it.
class TestModule : public IRDR_Module {
public:
    explicit TestModule(const std::string& name) : IRDR_Module(fileName(name), -1) {}
    void attach(RDR_Executable_Module_Reader* reader) { executableModuleReader_ = reader; }

protected:
    ~TestModule() override = default;
};

// Holds one reference to a new module and gives it back at the end.
class ModuleHolder {
public:
    explicit ModuleHolder(const std::string& name = "/test/dir/libtest.so") : module_(new TestModule(name)) {
        module_->clone();
    }
    ~ModuleHolder() { module_->destroy(); }
    ModuleHolder(const ModuleHolder&) = delete;
    ModuleHolder& operator=(const ModuleHolder&) = delete;
    TestModule& operator*() const { return *module_; }
    TestModule* operator->() const { return module_; }

private:
    TestModule* module_;
};

class TestReader;

// A unit with debug information whose subsections and link symbols the
// test gives.
class TestUnit : public IRDR_Compiled_Unit {
public:
    TestUnit(const IRDR_Executable_Module_Reader& reader, const std::string& name, int debug = 1)
        : IRDR_Compiled_Unit(reader), name_(fileName(name)), debug_(debug) {}

    // A subsection of the unit, made in the pool.
    RDR_Subsection* addSubsection(const RDR_Section* section, unsigned long long offset, unsigned long long size,
                                  const char* name = "f") {
        RDR_Subsection* s = new (reader_) RDR_Subsection;
        s->name.setString(reader_, name);
        s->section = section;
        s->offset = offset;
        s->size = size;
        subsections_.append(s);
        return s;
    }
    void addNullSubsection() { subsections_.append(nullptr); }
    // A link symbol of the unit, made in the pool.
    const RDR_Link_Symbol* addLinkSymbol(const char* name, const RDR_Section* section, unsigned long long offset,
                                         unsigned long long size, const char* demangled = nullptr,
                                         const char* base = nullptr) {
        const ByteString n(name, static_cast<unsigned>(std::char_traits<char>::length(name)));
        const char* d = demangled != nullptr ? demangled : name;
        const char* b = base != nullptr ? base : name;
        const RDR_Link_Symbol* s = new (*this) IRDR_Link_Symbol(
            *this, n, ByteString(d, static_cast<unsigned>(std::char_traits<char>::length(d))),
            ByteString(b, static_cast<unsigned>(std::char_traits<char>::length(b))), section, offset, size);
        linkSymbols_.append(s);
        return s;
    }
    void addNullLinkSymbol() { linkSymbols_.append(nullptr); }
    void addGlobalVariable(const RDR_Link_Symbol* s) { globalVariables_.append(s); }
    void setEncoding(EncodedString::Encoding e) { symbolNameEncoding_ = e; }
    // The unit's reader of debug information (not owned); null by default.
    RDR_Object_Module_Reader* objectReader = nullptr;
    // Counts the builds of the unit's own function-entry list.
    mutable int linkSymbolFilters = 0;

protected:
    const CUL_File_Name& __base_name() const override { return name_; }
    CUL_File_Name& __base_name(CUL_File_Name& result) const override { return result = name_; }
    const CUL_File_Name& __name() const override { return name_; }
    CUL_File_Name& __name(CUL_File_Name& result) const override { return result = name_; }
    const List<const RDR_Link_Symbol*>& __link_symbols() const override { return linkSymbols_; }
    void __link_symbols(List<const RDR_Link_Symbol*>& result, unsigned int mask) const override {
        ++linkSymbolFilters;
        IRDR_Compiled_Unit::__link_symbols(result, mask);
    }
    int __has_debug_information() const override { return debug_; }
    RDR_Object_Module_Reader* __object_module_reader() const override { return objectReader; }
    const List<const RDR_Subsection*>& __subsections() const override { return subsections_; }

private:
    CUL_File_Name name_;
    int debug_;
    List<const RDR_Link_Symbol*> linkSymbols_;
    List<const RDR_Subsection*> subsections_;
};

// A reader over hand-made sections, debug units and export symbols. It
// owns its debug units.
class TestReader : public IRDR_Executable_Module_Reader {
public:
    explicit TestReader(const IRDR_Module& module) : IRDR_Executable_Module_Reader(module) {}
    ~TestReader() override {
        for (unsigned i = units_.count(); i > 0; --i) delete units_[i - 1];
    }

    // A section record appended to the list; flags 1 code, 2 data, 4 not loaded.
    RDR_Section* addSection(unsigned id, const char* name, unsigned long long size, unsigned flags,
                            unsigned long long address = 0) {
        RDR_Section* s = new (*this) RDR_Section;
        s->id = id;
        s->name.setString(*this, name);
        s->wordSize = 32;
        s->size = size;
        s->baseOffset = 0;
        s->virtualAddress = address;
        s->fileOffset = address;
        s->segment = nullptr;
        s->notLoaded = (flags & RDR_Section::kNotLoaded) != 0;
        s->flags = flags;
        sections_.append(s);
        return s;
    }
    void addNullSection() { sections_.append(nullptr); }
    TestUnit* addUnit(const std::string& name, int debug = 1) {
        TestUnit* unit = new (*this) TestUnit(*this, name, debug);
        units_.append(unit);
        return unit;
    }
    const RDR_Export_Symbol* addExport(const char* name, const RDR_Section* section, unsigned long long offset,
                                       unsigned long long size) {
        RDR_String n;
        n.setString(*this, name);
        RDR_Link_Symbol* link = new (*this) IRDR_Link_Symbol(*this, n, n, n, section, offset, size);
        RDR_Export_Symbol* e = new (*this) RDR_Export_Symbol;
        e->name = n;
        e->linkSymbol = link;
        exports_.append(e);
        return e;
    }
    void setEntryPoint(unsigned section, unsigned long long offset) {
        entryPoint_ = new CUL_Relocatable_Location(module_->name(), section, offset);
    }
    void addCompilerString(const char* text) { compilerStrings_.append(new EncodedString(text, EncodedString::kUTF8)); }
    void setEncoding(unsigned encoding) { symbolNameEncoding_ = encoding; }

    int stripped = 0;
    int sharedLibrary = 0;
    int gapsPossible = 1;
    mutable int debugUnitRequests = 0;

    int __is_stripped() const override { return stripped; }
    int __is_shared_library() const override { return sharedLibrary; }
    const List<const RDR_Export_Symbol*>& __export_symbols() const override { return exports_; }
    // A unit's link symbols are its own, as a format reader gives them.
    void __link_symbols(List<const RDR_Link_Symbol*>& result, const RDR_Compiled_Unit& unit) const override {
        result.appendItems(unit.link_symbols());
    }
    int debug_compiled_units_gaps_possible() const override { return gapsPossible; }
    const List<const RDR_Compiled_Unit*>& debug_compiled_units() const override {
        ++debugUnitRequests;
        return units_;
    }

private:
    List<const RDR_Compiled_Unit*> units_;
    List<const RDR_Export_Symbol*> exports_;
};

// A module with a test reader attached.
struct ReaderHolder {
    explicit ReaderHolder(const std::string& name = "/test/dir/libtest.so") : module(name) {
        reader = new (*module) TestReader(*module);
        module->attach(reader);
    }
    ModuleHolder module;
    TestReader* reader;
};

// Each operation waits while another thread holds the mutex.
inline void expectEachWaitsForTheMutex(CUL_Critical_Section& mutex,
                                       const std::vector<std::pair<const char*, std::function<void()>>>& operations) {
    for (const auto& op : operations) {
        std::atomic<bool> done(false);
        mutex.request();
        std::thread t([&] {
            op.second();
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(done.load()) << op.first << " ran without the module's mutex";
        mutex.release();
        t.join();
        EXPECT_TRUE(done.load()) << op.first;
    }
}

}  // namespace reader_fixtures

#endif
