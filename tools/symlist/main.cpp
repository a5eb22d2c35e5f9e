// vxrsymlist: prints what the symbol reader finds in one executable, shared
// library or archive member.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "foundation/cul_exception.h"
#include "foundation/elapsed_time.h"
#include "foundation/file_name.h"
#include "foundation/file_system.h"
#include "foundation/trace.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"
#include "tools/symlist/dump_format.h"
#include "tools/symlist/dump_options.h"
#include "tools/symlist/error_list.h"
#include "tools/symlist/linux_demangler_adapter.h"
#include "tools/symlist/module_dumps.h"
#include "tools/symlist/unit_dump.h"

namespace {

// The reader makes a module for any name, so a missing file is found out
// here, with the search the reader makes: the name as given, else the
// working directory and LD_LIBRARY_PATH.
bool moduleFileExists(const CUL_File_Name& name) {
    // An unset variable is passed on as an empty string, and an empty result name means that the
    // search found nothing.
    const char* path = std::getenv("LD_LIBRARY_PATH");
    CUL_File_Name found;
    CUL_File_System::instance()->find_file(found, name,
                                           EncodedString(path != nullptr ? path : "", EncodedString::kUTF8));
    return found.text().length() != 0;
}

void printDashes() { std::printf("%s\n", std::string(78, '-').c_str()); }

// Fills in the unit count from the reader; the other figures were gathered by the per-unit dumps,
// so this must run after dumpUnits. Without a reader the count is 0.
void printStatistics(const RDR_Module& module) {
    symlist::Statistics& s = symlist::statistics();
    const RDR_Executable_Module_Reader* reader = module.executable_module_reader();
    s.units = reader != nullptr ? static_cast<int>(reader->compiled_units().count()) : 0;
    std::printf("\n\nStatistics:\n");
    std::printf("  Compiled units: %d\n", s.units);
    std::printf("  Compiled units containing debug symbols: %d\n", s.unitsWithSymbols);
    std::printf("  Compiled units containing debug types: %d\n", s.unitsWithTypes);
    std::printf("  Maximum symbols in a CU: %d\n", s.maxSymbols);
    // The average is taken over units that have symbols, not over all units, and is cut to a whole
    // number: 10 symbols in 3 units print 3. The test also keeps the divisor from being zero.
    if (s.unitsWithSymbols != 0) std::printf("  Average symbols in a CU: %d\n", s.totalSymbols / s.unitsWithSymbols);
    std::printf("  Maximum types in a CU: %d\n", s.maxTypes);
    if (s.unitsWithTypes != 0) std::printf("  Average types in a CU: %d\n", s.totalTypes / s.unitsWithTypes);
}

// Returns 1 only for the usage text. A module that is not found and a dump that lists errors both
// return 0, so the exit status does not tell whether errors were detected.
int driver(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '?') {
        const FileName self(EncodedString(argv[0], EncodedString::kUTF8));
        printUsage(symlist::text(self.root().text()));
        return 1;
    }
    ElapsedTime elapsed;
    // Before the first module: the reader takes the list when it is loaded.
    static LinuxDemanglerAdapter demangler;
    // The list is given the adapter's address, which is why the adapter is static and outlives
    // this call.
    CUL_Demangler::demanglerList().append(&demangler);
    const DumpOptions options = DumpOptions::parse(argc, argv);

    const CUL_File_Name name(EncodedString(argv[1], EncodedString::kUTF8));
    if (!moduleFileExists(name)) {
        std::printf("Module %s not found.\n", argv[1]);
        return 0;
    }
    RDR_Module_Reference module = RDR_Module::module(name);
    if (module.isNull()) {
        std::printf("Module %s not found.\n", argv[1]);
        return 0;
    }
    const RDR_Executable_Module_Reader* reader = module->executable_module_reader();
    // Has to precede every dump, because column widths and address digits depend on it. The count
    // is tested before element 0 is touched; a module with no reader or no sections gets the
    // 32-bit layout.
    symlist::is64Bit = reader != nullptr && reader->sections().count() != 0 && reader->sections()[0]->wordSize == 64;

    // The dumps run in this fixed order, whatever the order of the letters on the command line.
    const unsigned word = options.word;
    const RDR_Module& m = *module.get();
    std::printf("Debug information for module : %s\n", symlist::text(module->name().text()));
    if ((word & DumpOptions::kModule) != 0) symlist::dumpModule(m);
    if ((word & DumpOptions::kSections) != 0) symlist::dumpSections(m);
    if ((word & DumpOptions::kUnits) != 0) symlist::dumpCompiledUnits(m);
    if ((word & DumpOptions::kPublics) != 0) symlist::dumpPublicSymbols(m);
    if ((word & DumpOptions::kGlobals) != 0) symlist::dumpGlobalVariables(m);
    if ((word & DumpOptions::kExports) != 0) symlist::dumpExportSymbols(m);
    if ((word & DumpOptions::kFunctions) != 0) symlist::dumpFunctionEntries(m);
    // One call serves symbols, types, both line orders and source files. kObject is not part of
    // the mask, so "-m -oname" prints no unit dump, while "-oname" alone does through the default
    // bits.
    if ((word & DumpOptions::kPerUnit) != 0) symlist::dumpUnits(m, options);
    if ((word & DumpOptions::kStatistics) != 0) printStatistics(m);

    // The reader's own complaints are appended last, after those of the dumps, and must be in the
    // list before count() picks the closing message.
    ErrorList& errors = ErrorList::instance();
    // What the reader left unread is no success either.
    if (reader != nullptr)
        for (const std::string& text : reader->unread_information()) errors.add(text);
    std::printf("\n\n");
    printDashes();
    if (errors.count() == 0) {
        std::printf("  No errors detected\n");
    } else {
        std::printf("Errors:\n");
        errors.print();
        std::printf("  %d error(s) detected\n", static_cast<int>(errors.count()));
    }
    printDashes();
    std::printf("  Elapsed time: %s seconds\n", symlist::text(elapsed.elapsedTime()));
    printDashes();
    return 0;  // the handle releases the module
}

}  // namespace

// Turns whatever driver throws into a message on standard error and status 1. Exceptions may be
// thrown as objects or as pointers, and a reference handler does not match a pointer, so each form
// has its own handler; the pointer may also be null.
int main(int argc, char** argv) {
    TraceImplementation::instance(nullptr);
    int status = 0;
    try {
        status = driver(argc, argv);
    } catch (const CUL_Exception& e) {
        std::fprintf(stderr, "\n\nInternal error at %s(%d).\n\n", e.file() != nullptr ? e.file() : "",
                     static_cast<int>(e.line()));
        status = 1;
    } catch (const CUL_Exception* e) {
        std::fprintf(stderr, "\n\nInternal error at %s(%d).\n\n", e != nullptr && e->file() != nullptr ? e->file() : "",
                     e != nullptr ? static_cast<int>(e->line()) : 0);
        status = 1;
    } catch (...) {
        std::fprintf(stderr, "\n\nDied on a thrown exception!\n\n");
        status = 1;
    }
    // By now driver has returned or been unwound, so its module reference is already released.
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "About to exit; all RDR_Modules should have been deleted");
    std::fflush(stdout);
    return status;
}
