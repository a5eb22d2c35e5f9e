/*
 * Sets a breakpoint at a named function as soon as a suitable module with that function is loaded.
 * make registers the handler, module_loaded filters by module name and searches the functions, and
 * a hit stores the breakpoint in the thread manager and calls finish. The end of the process also
 * leads to finish, which deletes the handler or leaves that to make while registration is still
 * running.
 */
#include "engine/session/dplx_run_to_load_handler.h"

#include <string>

#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_function_entry.h"
#include "engine/language/usl_module.h"
#include "engine/session/dplx_process.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {

std::string textOf(const EncodedString& text) { return std::string(static_cast<const char*>(text), text.length()); }

// A null text becomes an empty string, which findFunction relies on to fall back to the plain
// name.
std::string textOf(const RDR_String& text) { return text.text() != nullptr ? std::string(text.text()) : std::string(); }

}  // namespace

DPLX_RunToLoadHandler::DPLX_RunToLoadHandler(DPLX_Process& process, const FileName& module,
                                             const EncodedString& function, const EncodedString& parameters)
    : module_(module), function_(function), parameters_(parameters), process_(&process) {}

DPLX_RunToLoadHandler::~DPLX_RunToLoadHandler() = default;

void DPLX_RunToLoadHandler::make(DPLX_Process& process, const FileName& module, const EncodedString& function,
                                 const EncodedString& parameters) {
    auto* handler = new DPLX_RunToLoadHandler(process, module, function, parameters);
    handler->registering_ = true;
    // Modules already loaded are replayed inside this call, so finish may run before it returns;
    // registering_ then holds back the deletion and done_ remembers it for the check below.
    process.languageProcess().add_handler(*handler);
    handler->registering_ = false;
    if (handler->done_) handler->finish();
}

void DPLX_RunToLoadHandler::finish() {
    done_ = true;
    if (registering_) return;
    process_->languageProcess().remove_handler(*this);
    delete this;
}

bool DPLX_RunToLoadHandler::isNamedModule(const FileName& name, const FileName& wanted) {
    // The second test holds only for a wanted name without a directory: libx.so matches
    // /usr/lib/libx.so, while /opt/libx.so needs an equal name.
    return name == wanted || (wanted.base() == wanted && name.base() == wanted);
}

USL_Function_Entry* DPLX_RunToLoadHandler::findFunction(USL_Module& module, const EncodedString& function,
                                                        const EncodedString& parameters) {
    const std::string wanted = textOf(function);
    const std::string wantedParameters = textOf(parameters);
    const List<USL_Compiled_Unit*>& units = module.compiled_units();
    for (unsigned u = units.count(); u-- > 0;) {
        USL_Compiled_Unit* unit = units[u];
        if (unit == nullptr || unit->reader_unit().has_debug_information() == 0) continue;
        List<USL_Function_Entry*>& entries = unit->entries(true);
        for (unsigned e = entries.count(); e-- > 0;) {
            USL_Function_Entry* entry = entries[e];
            if (entry == nullptr) continue;
            const RDR_Link_Symbol& record = entry->reader_record();
            std::string name = textOf(record.demangledName);
            if (name.empty()) name = textOf(record.name);
            // A name such as run(int) splits into run and (int); without a parenthesis the whole
            // name is the base and the parameters stay empty.
            const std::string::size_type open = name.find('(');
            const std::string base = name.substr(0, open);
            const std::string entryParameters = open == std::string::npos ? std::string() : name.substr(open);
            if (base != wanted) continue;
            // Parameters decide only when both sides have them, and then as exact text, spaces
            // included.
            if (!wantedParameters.empty() && !entryParameters.empty() && wantedParameters != entryParameters) continue;
            return entry;
        }
    }
    return nullptr;
}

void DPLX_RunToLoadHandler::module_loaded(USL_Module& module, DSL_Loaded_Module&) {
    // After a hit during registration, further replayed modules must not plant a second
    // breakpoint.
    if (done_ || function_.length() == 0) return;
    if (module_.text().length() != 0 && !isNamedModule(module.reader_module().name(), module_)) return;
    USL_Function_Entry* entry = findFunction(module, function_, parameters_);
    // Leaves the handler registered, so later modules are still searched.
    if (entry == nullptr) return;
    USL_Breakpoint* breakpoint =
        process_->languageProcess().add_location_breakpoint(entry->location(), EncodedString(), nullptr);
    process_->threadManager().startEntryBreakpoint = breakpoint;
    // Must stay last, as it may delete this object.
    finish();
}
