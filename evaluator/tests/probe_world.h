// ProbeWorld: a fixture's main module loaded at its link addresses into a
// test process of the language services (initialised sections readable,
// .bss as zeros), with the contexts of its units and source lines; shared
// by the evaluator's probes.
#ifndef EVALUATOR_TESTS_PROBE_WORLD_H
#define EVALUATOR_TESTS_PROBE_WORLD_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/language/lcc_eval_context_info.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_file_inclusion.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/tests/line_fixture.h"
#include "engine/language/tests/services_doubles.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "symbols/rdr_compiled_unit.h"

// Builds a simulated process from an ELF file and hands out evaluation contexts inside it. load()
// reads the file's bytes, opens its symbols, maps the loaded sections into the process memory and
// picks the context of main. unitNamed() and lineContext() then search the list that units()
// derives from the module's functions. They rely on what load() set up, so it must have returned
// true first. Contexts leave as opaque handles but stay owned by this object and die with it.
class ProbeWorld {
public:
    bool load(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that could not be opened leaves image_ empty and fails here too. The length test
        // comes first because it guards the reads of bytes 0 to 4.
        if (image_.size() < 16 || std::memcmp(image_.data(), "\177ELF", 4) != 0) return fail("not an ELF file");
        const unsigned bits = image_[4] == 2 ? 64 : 32;
        module_.reset(new line_fixture::Module(file));
        if (!module_->valid()) return fail("the symbol reader cannot read it");
        process_.reset(new services_double::Memory_Process(bits / 8));
        process_->load(&module_->module(), 0, true);
        usl_ = new USL_Process(*process_, nullptr);
        thread_ = new services_double::Test_Thread(*process_, 1);
        thread_->module = module_.get();
        // scopeContext() takes threads()[0], so the thread must be in the process before the first
        // context is made below.
        process_->add_thread(thread_);
        for (const RDR_Section* s : module_->reader().sections()) {
            if (s == nullptr || s->notLoaded != 0 || s->size.value() == 0) continue;
            const std::string name = s->name.text() != nullptr ? s->name.text() : "";
            const unsigned long long start = s->virtualAddress.value(), size = s->size.value();
            const unsigned long long from = s->fileOffset.value();
            const bool zeros = name == ".bss" || name == ".sbss" || name == ".tbss";
            // from is tested first so that the subtraction cannot wrap, and no sum is formed that
            // could overflow. With an image of 1000 bytes and from 900, size 100 is copied, while
            // size 200 exceeds the 100 left and is mapped by size alone, like .bss.
            if (zeros || from > image_.size() || size > image_.size() - from)
                process_->image.map(start, static_cast<std::size_t>(size));
            else
                process_->image.map(start, std::vector<unsigned char>(image_.begin() + static_cast<long>(from),
                                                                      image_.begin() + static_cast<long>(from + size)));
        }
        module = usl_->find_module_named(module_->name());
        if (module == nullptr) return fail("the module is not loaded");
        // The loop has no break: if several units count as holding main, the last one is kept.
        for (const auto& unit : units())
            if (unit.second) mainContext = unitContext(*unit.first);
        if (mainContext == nullptr) return fail("no unit defines main");
        return true;
    }
    ~ProbeWorld() {
        // The contexts refer to the process's thread and units, so they go before the process is
        // told it has ended. process_ is still null when load() failed early.
        contexts_.clear();
        if (process_) process_->removed(DSL_Process_Event_Handler::kEnded);
    }
    // The file context of the unit named name (its primary source file
    // without the directory, or the reader's base name), or null.
    CONTEXT_INFO* unitNamed(const std::string& name) {
        for (const auto& found : units()) {
            USL_Compiled_Unit* unit = found.first;
            const LCC_File_Inclusion* primary = unit->lcc_unit().primary_file();
            std::string file = primary != nullptr && primary->name() != nullptr ? primary->name() : "";
            // rfind gives npos when there is no slash, and npos + 1 is 0, so the whole name is
            // kept; src/a.c becomes a.c.
            file = file.substr(file.rfind('/') + 1);
            if (name == file || name == plain(unit->reader_unit().base_name().text())) return unitContext(*unit);
        }
        return nullptr;
    }

    // The context of the innermost scope of FILE:LINE (FILE without its
    // directory) in the first unit that has code there, or null.
    CONTEXT_INFO* lineContext(const std::string& file, int line) {
        for (const auto& found : units()) {
            USL_Compiled_Unit* unit = found.first;
            for (const LCC_File_Inclusion& inclusion : unit->file_inclusions()) {
                std::string name = inclusion.name() != nullptr ? inclusion.name() : "";
                if (name.substr(name.rfind('/') + 1) != file || line < 1 || line > inclusion.last_line()) continue;
                LCC_Expanded_Source_Location position(unit->lcc_unit(), inclusion, line, nullptr);
                // A line without a scope is no failure: the search goes on with the next inclusion
                // and then the next unit, as for a header that several units include.
                if (LCC_Scope* scope = position.scope()) return scopeContext(scope, *unit);
            }
        }
        return nullptr;
    }

    USL_Module* module = nullptr;
    CONTEXT_INFO* mainContext = nullptr;

private:
    static std::string plain(const EncodedString& text) {
        const ByteString bytes = text.convert(EncodedString::kUTF8);
        const unsigned char* data = bytes;
        return data != nullptr ? std::string(reinterpret_cast<const char*>(data), bytes.length()) : std::string();
    }
    // The units that hold the module's functions, each once, and whether
    // it holds main.
    std::vector<std::pair<USL_Compiled_Unit*, bool>> units() {
        std::vector<std::pair<USL_Compiled_Unit*, bool>> out;
        for (const RDR_Compiled_Unit* r : module_->reader().compiled_units()) {
            if (r == nullptr) continue;
            for (const RDR_Link_Symbol* f : r->function_entries(1)) {
                if (f == nullptr || f->section == nullptr) continue;
                const CUL_Relocatable_Location at(module_->name(), f->section->id, f->offset);
                USL_Compiled_Unit* unit = module->compiled_unit_at(at);
                if (unit == nullptr) continue;
                const bool isMain = f->name.text() != nullptr && std::strcmp(f->name.text(), "main") == 0;
                // Several functions can lead to the same unit, so its flag is combined: for
                // helper, main, tail it goes false, true, true. Units keep the order of first
                // appearance, which decides the first match in the look-ups.
                auto known = std::find_if(out.begin(), out.end(), [&](const auto& u) { return u.first == unit; });
                if (known == out.end())
                    out.emplace_back(unit, isMain);
                else
                    known->second = known->second || isMain;
            }
        }
        return out;
    }
    bool fail(const char* why) {
        std::printf("failed\t%s\n", why);
        return false;
    }
    CONTEXT_INFO* unitContext(USL_Compiled_Unit& unit) {
        LCC_Scope* root = unit.lcc_unit().root_scope();
        return root != nullptr ? scopeContext(root, unit) : nullptr;
    }
    CONTEXT_INFO* scopeContext(LCC_Scope* scope, USL_Compiled_Unit& unit) {
        // Each call makes a new context, even for a scope seen before, so one scope can have
        // several unequal handles. The vector may grow freely, as it moves only the owning
        // pointers.
        contexts_.emplace_back(new LCC_Eval_Context_Info(scope, &unit, *usl_->threads()[0], -1));
        return reinterpret_cast<CONTEXT_INFO*>(contexts_.back().get());
    }

    std::vector<unsigned char> image_;
    // Members are destroyed in reverse order, so process_ goes before module_, whose module it was
    // given by address.
    std::unique_ptr<line_fixture::Module> module_;
    std::unique_ptr<services_double::Memory_Process> process_;
    USL_Process* usl_ = nullptr;
    services_double::Test_Thread* thread_ = nullptr;
    std::vector<std::unique_ptr<LCC_Eval_Context_Info>> contexts_;
};


#endif
