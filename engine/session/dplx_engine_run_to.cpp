// The engine's run to main after a program start and its language start
// entry.
#include <string>

#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/language/usl_breakpoint.h"
#include "engine/language/usl_function_entry.h"
#include "engine/language/usl_module.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_run_to_load_handler.h"
#include "foundation/byte_string.h"
#include "foundation/debugger_parameters.h"
#include "foundation/target_bytes.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {

// These codes are compared with dominantLanguage, so they have to agree with the ids that
// setDominantLanguage stores. The capability words test the same 4 and 6 as plain numbers.
constexpr int kPli = 4;
constexpr int kTolvar = 5;
constexpr int kCobol = 6;
const char kLanguageStartRoutine[] = "QlmpLanguageProcessComponentActionSubroutine";

// Special actions of a start at main: step into the body of the entered
// function (deep, then plain).
const List<DPLX_Special_Action>& toMainsBody() {
    // Built on the first call and shared by later ones, so the returned reference stays valid for
    // the rest of the run. The order of the appends is the order of the actions: code 11 stands
    // before code 10.
    static const List<DPLX_Special_Action> actions = [] {
        List<DPLX_Special_Action> list;
        DPLX_Special_Action deep;
        deep.code = 11;
        DPLX_Special_Action plain;
        plain.code = 10;
        list.append(deep);
        list.append(plain);
        return list;
    }();
    return actions;
}

// Special actions for the language start entry: the plain step alone, without the deep one that a
// start at main puts first.
const List<DPLX_Special_Action>& toEntryBody() {
    static const List<DPLX_Special_Action> actions = [] {
        List<DPLX_Special_Action> list;
        DPLX_Special_Action plain;
        plain.code = 10;
        list.append(plain);
        return list;
    }();
    return actions;
}

// The length is passed explicitly, so the copy does not depend on a terminating zero and keeps the
// bytes unconverted.
std::string textOf(const EncodedString& text) { return std::string(static_cast<const char*>(text), text.length()); }

// Labels the bytes as UTF-8 without converting them; the caller must already hold UTF-8 text.
EncodedString encoded(const std::string& text) {
    return EncodedString(ByteString(text.data(), static_cast<unsigned>(text.size())), EncodedString::kUTF8);
}

// Strips blanks only, so tabs and line ends stay. For "  a b " the first non-blank is at 2 and the
// last at 4, which gives three characters, "a b". Once a first non-blank is found the backward
// search must succeed too, so its result needs no test.
std::string trimmed(const std::string& text) {
    const std::string::size_type first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The big-endian word at the location, made an address in the space; null
// on a short read.
DSL_Absolute_Location* locationHeldAt(const DSL_Absolute_Location& at, DSL_Address_Space& space) {
    // The word is four bytes wide whatever the address size of the process. The location made from
    // it belongs to the caller, who has to delete it.
    char storage[4] = {};
    Byte_String buffer(storage, sizeof storage, 1);
    if (at.read(buffer, 4) < 4 || buffer.data() == nullptr) return nullptr;
    return space.make_location(Unsigned_Bits(target_bytes::readU32(buffer.data())));
}

// The address the program symbol of that name holds, as a location; null
// when there is none.
DSL_Absolute_Location* mainEcbLocation(DPLX_Process& process, USL_Module& module, const EncodedString& name,
                                       bool debugOnly) {
    List<const RDR_Link_Symbol*> symbols;
    // A symbol matches by its base name or its linkage name, in code or data sections. Combining
    // the two enumerators gives an integer, hence the cast back to the enumeration.
    module.reader().find_link_symbols(
        symbols, name, 1, RDR_Section::kCode | RDR_Section::kData,
        static_cast<RDR_Executable_Module_Reader::NameCompare>(RDR_Executable_Module_Reader::kCompareBaseName |
                                                              RDR_Executable_Module_Reader::kCompareLinkageName));
    // The first match alone is considered. Without a section there is no section id to build the
    // module-relative location from.
    if (symbols.count() == 0 || symbols[0] == nullptr || symbols[0]->section == nullptr) return nullptr;
    const CUL_Relocatable_Location where(module.reader_module().name(), symbols[0]->section->id, symbols[0]->offset);
    List<DSL_Absolute_Location*> copies;
    // One module-relative place may yield several locations in the process. The first is read for
    // the address it holds, then the whole list is deleted here; the location read from it is a
    // separate object and survives.
    process.languageProcess().absolute_locations(where, copies);
    DSL_Absolute_Location* target =
        copies.count() != 0 && copies[0] != nullptr ? locationHeldAt(*copies[0], process.dslProcess().address_space())
                                                    : nullptr;
    for (DSL_Absolute_Location* copy : copies) delete copy;
    // With debugOnly set, the address must lie in a loaded section that has debug information.
    // Otherwise the result becomes null, and runToMain goes on as if the symbol did not exist.
    if (target != nullptr && debugOnly) {
        const DSL_Loaded_Section* section = target->section();
        if (section == nullptr || section->has_debug_information() == 0) {
            delete target;
            target = nullptr;
        }
    }
    return target;
}

}  // namespace

// Splits an option of the form module:function(parameters). "libx:run(int)" gives module "libx",
// function "run" and parameters "(int)", brackets included. Without a colon the whole text is the
// module, and an empty text or "1" leaves all three fields empty.
DPLX_RunTo_Target DPLX_Engine::runToTarget(const EncodedString& option) {
    DPLX_RunTo_Target target;
    const std::string text = trimmed(textOf(option));
    if (text.empty() || text == "1") return target;
    const std::string::size_type colon = text.find(':');
    if (colon == std::string::npos) {
        target.module = encoded(text);
        return target;
    }
    target.module = encoded(text.substr(0, colon));
    const std::string rest = text.substr(colon + 1);
    const std::string::size_type open = rest.find('(');
    // When there is no bracket, open is npos and substr takes the whole rest as the function name.
    target.function = encoded(rest.substr(0, open));
    if (open != std::string::npos) {
        const std::string::size_type close = rest.find(')', open);
        // Text after the closing bracket is dropped. If that bracket is missing, all from the
        // opening one is kept as the parameters.
        target.parameters = encoded(close == std::string::npos ? rest.substr(open) : rest.substr(open, close - open + 1));
    }
    return target;
}

// True when the start should stop at the ordinary main. A target without a function counts as
// default even if it names a module, so "libx" alone does; "libx:run" does not. "libx:main" does
// only if libx is the main module. The parameters play no part in the choice.
bool DPLX_Engine::isDefaultTarget(const DPLX_RunTo_Target& target, const EncodedString& mainModule) {
    if (target.function.length() == 0) return true;
    if (textOf(target.function) != "main") return false;
    return target.module.length() == 0 ||
           DPLX_RunToLoadHandler::isNamedModule(FileName(mainModule), FileName(target.module));
}

// Tries the named function first, then main's own location, then the address held by the main
// symbol, then the breakpoint manager. A null result does not always mean failure: it is also
// returned when the target waits for a module load or the breakpoint manager has been prepared
// instead.
USL_Breakpoint* DPLX_Engine::runToMain(DPLX_Process& process) {
    USL_Process& language = process.languageProcess();
    DPLX_Thread_Manager& threads = process.threadManager();
    USL_Module* main = language.main_module();
    DebuggerParameters* parameters = DebuggerParameters::_instance;
    const DPLX_RunTo_Target target =
        runToTarget(parameters != nullptr ? parameters->valueByName(DebuggerParameters::kRunTo) : EncodedString());
    const EncodedString mainName = main != nullptr ? main->reader_module().name().text() : EncodedString();
    const bool pliOrCobol = dominantLanguage == kPli || dominantLanguage == kCobol;
    // A descriptor from an earlier start must not outlive it. The pointer is cleared at once so
    // that nobody follows or deletes the freed object.
    delete threads.startEntryDescriptor;
    threads.startEntryDescriptor = nullptr;

    if (!isDefaultTarget(target, mainName)) {
        const FileName wanted(target.module);
        const List<USL_Module*>& modules = language.modules();
        // Runs from the last module to the first, so if several hold the function, the one latest
        // in the list wins. The test precedes the decrement, which keeps the unsigned index from
        // wrapping on an empty list.
        for (unsigned m = modules.count(); m-- > 0;) {
            USL_Module* module = modules[m];
            if (module == nullptr) continue;
            // An empty module name skips this filter, and the function is then looked for in every
            // module of the list.
            if (target.module.length() != 0 && !DPLX_RunToLoadHandler::isNamedModule(module->reader_module().name(), wanted))
                continue;
            USL_Function_Entry* entry = DPLX_RunToLoadHandler::findFunction(*module, target.function, target.parameters);
            if (entry == nullptr) continue;
            threads.flags |= DPLX_Thread_Manager::kStartEntryPending;
            return language.add_location_breakpoint(entry->location(), EncodedString(), nullptr);
        }
        // No module now in the list has the function. The second flag marks that the start entry
        // lies elsewhere, and the load handler gets the same names to look for.
        threads.flags |= DPLX_Thread_Manager::kStartEntryPending | DPLX_Thread_Manager::kStartEntryElsewhere;
        DPLX_RunToLoadHandler::make(process, wanted, target.function, target.parameters);
        return nullptr;
    }

    if (main != nullptr) {
        // PL/I and COBOL look only at units with debug information.
        CUL_Relocatable_Location* at = main->main_location(pliOrCobol);
        // main_location hands over a new object, so it is deleted once the breakpoint has been
        // added. This is the branch that also installs the step into main's body.
        if (at != nullptr) {
            USL_Breakpoint* breakpoint = language.add_location_breakpoint(*at, EncodedString(), nullptr);
            delete at;
            threads.resetSpecialActions(toMainsBody());
            threads.flags |= DPLX_Thread_Manager::kStartEntryPending;
            return breakpoint;
        }
        // Reached when main has no location of its own. The breakpoint goes to the address stored
        // in the symbol, not to the symbol itself.
        if (DSL_Absolute_Location* ecb = mainEcbLocation(process, *main, mainEcbName(), pliOrCobol)) {
            USL_Breakpoint* breakpoint = language.add_absolute_breakpoint(*ecb, nullptr);
            delete ecb;
            return breakpoint;
        }
    }
    if (pliOrCobol) {
        process.breakpointManager().prepare_run_to_main();
        return nullptr;
    }
    threads.flags |= DPLX_Thread_Manager::kStartEntryPending;
    return process.breakpointManager().install_run_to_breakpoint();
}

// Finds the entry in one of two ways: with a descriptor, from the address word stored there;
// without one, by searching the parts for the start routine, which is done for kTolvar alone. Null
// means that no breakpoint was set.
USL_Breakpoint* DPLX_Engine::languageStartEntry(DPLX_Process& process, DSL_Absolute_Location* descriptor) {
    USL_Process& language = process.languageProcess();
    USL_Breakpoint* breakpoint = nullptr;
    if (descriptor == nullptr) {
        if (dominantLanguage != kTolvar) return nullptr;
        const EncodedString name(kLanguageStartRoutine, EncodedString::kUTF8);
        for (DPLX_Module* module : process.partManager().modules()) {
            if (module == nullptr) continue;
            for (DPLX_Part* part : module->parts()) {
                // The symbol test comes first so that entries are looked up only in parts that
                // have the name.
                if (part == nullptr || part->hasLinkSymbol(name, 1) == 0) continue;
                List<DPLX_Entry*> entries;
                part->findEntries(entries, name, 1, 0);
                if (entries.count() == 0 || entries[0] == nullptr) continue;
                DSL_Absolute_Location* entry = entries[0]->functionEntry();
                if (entry == nullptr) continue;
                // functionEntry returns a location that the DPLX_Entry owns and caches. The clone
                // is this function's own and may be deleted after use; deleting the original would
                // leave the entry with a dangling pointer.
                DSL_Absolute_Location* at = entry->clone();
                breakpoint = language.add_absolute_breakpoint(*at, nullptr);
                delete at;
                break;
            }
            // The break above leaves only the loop over parts; this one ends the loop over
            // modules, so the first usable entry is the one taken.
            if (breakpoint != nullptr) break;
        }
    } else if (DSL_Absolute_Location* at = locationHeldAt(*descriptor, process.dslProcess().address_space())) {
        breakpoint = language.add_absolute_breakpoint(*at, nullptr);
        delete at;
    }
    // The actions are replaced only when a breakpoint exists; otherwise the list already in the
    // thread manager stays.
    if (breakpoint != nullptr) process.threadManager().resetSpecialActions(toEntryBody());
    return breakpoint;
}
