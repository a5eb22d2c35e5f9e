// Evaluator probing and binding, and the catalogue names of the expression
// interface.
#include "engine/language/lcc_expression_interface.h"

#include "engine/language/lcci_expression_evaluator.h"
#include "engine/language/lcci_expression_services.h"
#include "foundation/demangler.h"
#include "foundation/fatal_error.h"
#include "foundation/file_name.h"
#include "foundation/file_system.h"
#include "foundation/message.h"
#include "foundation/product.h"
#include "foundation/trace.h"

namespace {

// The languages probed for an evaluator, in probing order.
constexpr int kProbeOrder[] = {1, 2, 6, 11, 10, 5, 3, 4, 7};

// The numbers follow no formula (4 gives 29 but 5 gives 27), so a new language needs a case of its
// own. A language without one, such as 3, gets message 1.
int languageMessage(int language) {
    switch (language) {
    case 1: return 24;
    case 2: return 25;
    case 4: return 29;
    case 5: return 27;
    case 6: return 28;
    case 7: return 30;
    case 10: return 32;
    case 11: return 31;
    case 128: return 26;
    default: return 1;
    }
}

// Types 1 to 18 map by offset, so 1 gives 58 and 18 gives 75. Message 76 belongs to type 22, which
// is why 19 to 21 start at 77 and cannot join the offset rule.
int dataTypeMessage(int type) {
    if (type >= 1 && type <= 18) return 57 + type;
    switch (type) {
    case 19: return 77;
    case 20: return 78;
    case 21: return 79;
    case 22: return 76;
    default: return 1;
    }
}

// Copies the text out of a temporary message into the caller's string, so the returned reference
// lives as long as that string does.
EncodedString& catalogueText(EncodedString& out, int message) {
    out = CUL_Message(message).text();
    return out;
}

// Both ends are included; a last below first gives an empty list.
List<int> numbers(int first, int last) {
    List<int> list;
    for (int n = first; n <= last; ++n) list.append(n);
    return list;
}

}  // namespace

// Built-in types have no evaluator behind them. The one made here is type 2 with default
// representation 8, which is also the first of its two allowed representations, 8 and 1. The
// default language stays 0 until supported_languages has probed.
LCC_Expression_Interface::LCC_Expression_Interface() : nodeActions_(0), defaultLanguage_(0) {
    List<int> representations;
    representations.append(8);
    representations.append(1);
    builtInTypes_.append(new LCC_Data_Type(nullptr, 2, 8, representations));
}

// Evaluators are deleted here apart from their entries, and each takes its own data types with it;
// only the built-in types are deleted directly. Pointers handed out by data_types or
// expression_evaluator end with this object.
LCC_Expression_Interface::~LCC_Expression_Interface() {
    for (Entry* entry : entries_) {
        delete entry->evaluator;
        delete entry;
    }
    for (LCC_Data_Type* type : builtInTypes_) delete type;
}

// Probes once, on the first call. The register language goes in before the loop, so the list is
// not empty afterwards even when no plug-in loads, and later calls return it without probing
// again.
const List<int>& LCC_Expression_Interface::supported_languages() {
    if (supported_.count() != 0) return supported_;
    supported_.append(kRegisterLanguage);
    for (int language : kProbeOrder) {
        LCC_Expression_Evaluator* evaluator = expression_evaluator(language);
        if (evaluator == nullptr) continue;
        supported_.append(language);
        // The demangler is made on the first request for it, so the request is made under the
        // evaluator's lock.
        evaluator->lock().request();
        CUL_Demangler* demangler = evaluator->demangler();
        evaluator->lock().release();
        // Not under the evaluator's lock: a reader's thread takes the list's
        // lock first and the evaluator's inside a demangling call.
        if (demangler != nullptr) CUL_Demangler::registerDemangler(demangler);
    }
    // Index 0 is the register language, so index 1 is the first language in probing order that was
    // bound. If 1 and 2 fail and 6 loads, the default becomes 6.
    if (supported_.count() > 1) defaultLanguage_ = supported_[1];
    else traceError(__PRETTY_FUNCTION__, __LINE__, "No LCC_Expression Evaluators were loaded");
    return supported_;
}

// Finds the evaluator of a language, binding it on the first request. The answer is kept in the
// entry, null included, so a language whose plug-in failed is not tried again.
LCC_Expression_Evaluator* LCC_Expression_Interface::expression_evaluator(int language) {
    if (language == 0) return nullptr;
    for (Entry* entry : entries_) {
        if (entry->language == language) return entry->evaluator;
    }
    // The entry joins the list before bind runs, so a request for the same language made during
    // binding finds a null evaluator instead of starting a second binding.
    Entry* entry = new Entry{language, nullptr, List<int>(), List<int>()};
    entries_.append(entry);
    entry->evaluator = bind(language);
    // The lists of a new entry start empty, so this has work only when a default was recorded
    // against the entry while bind ran.
    applyPending(*entry);
    return entry->evaluator;
}

// Tries the version 2 module, then version 1. Only an empty module name, a module that does not
// load or one without a main entry moves on to the next version; once main is about to be called,
// a failure answers null for the language.
LCC_Expression_Evaluator* LCC_Expression_Interface::bind(int language) {
    EncodedString name;
    language_name(name, language);
    traceLCC(__PRETTY_FUNCTION__, __LINE__, "Attempting to load an expression evaluator for %s",
             static_cast<const char*>(name));
    for (int version = 2; version >= 1; --version) {
        FileName module;
        productDescriptor->languageModuleName(module, language, version);
        if (module.text().length() == 0) continue;
        const char* moduleText = module.text();
        void* handle = CUL_File_System::instance()->get_quen_module(module);
        if (handle == nullptr) {
            traceLCC(__PRETTY_FUNCTION__, __LINE__, "LCC_Expression evaluator module %s not loaded", moduleText);
            continue;
        }
        if (CUL_File_System::instance()->get_procedure_entry(handle, EncodedString("main", EncodedString::kUTF8)) ==
            nullptr) {
            traceError(__PRETTY_FUNCTION__, __LINE__, "LCC_Expression evaluator module %s loaded, but has no entry point",
                       moduleText);
            continue;
        }
        // A module that once failed to initialise is recognised by its handle and refused before
        // its main runs again, whichever language asks.
        if (failedModules_.findItem(handle) != 0) return nullptr;
        traceLCC(__PRETTY_FUNCTION__, __LINE__, "LCC_Expression evaluator module %s successfully loaded", moduleText);
        void* main = CUL_File_System::instance()->get_procedure_entry(handle, EncodedString("main", EncodedString::kUTF8));
        LCCI_Expression_Services* services = LCCI_Expression_Services::instance();
        // A fault inside the plug-in ends this binding, not the engine.
        try {
            if (version == 2) {
                // Cleared first, so an entry the plug-in does not fill stays null and the check
                // below can see it.
                DBG2_EVALUATOR_FUNCTIONS table{};
                // Starts as a failure; only a plug-in that answers 0 goes on.
                int rc = 1;
                callPlugin([&] { rc = reinterpret_cast<EvaluatorMain2>(main)(&table); });
                if (rc != 0) return nullptr;
                if (table.entry[0] == nullptr || table.entry[1] == nullptr) {
                    traceError(__PRETTY_FUNCTION__, __LINE__,
                               "LCC_Expression evaluator module %s has no version or initialisation entry", moduleText);
                    return nullptr;
                }
                DBG2_SERVICE_FUNCTIONS* serviceTable = services->version2_table();
                int evaluatorVersion = 0;
                std::int32_t ready = 0;
                callPlugin([&] {
                    evaluatorVersion = static_cast<int>(reinterpret_cast<std::uint32_t (*)()>(table.entry[0])());
                    ready = reinterpret_cast<std::int32_t (*)(DBG2_SERVICE_FUNCTIONS*)>(table.entry[1])(serviceTable);
                });
                // Here 0 means failure, the reverse of the return code of main above.
                if (ready == 0) {
                    // A later initialisation would only count, so the module
                    // stays unbound for every language.
                    failedModules_.append(handle);
                    traceError(__PRETTY_FUNCTION__, __LINE__,
                               "LCC_Expression evaluator module %s failed to initialise", moduleText);
                    return nullptr;
                }
                traceLCC(__PRETTY_FUNCTION__, __LINE__, "Loaded Evaluator version %d for language %s", evaluatorVersion,
                         static_cast<const char*>(name));
                return new LCCI_Expression_Evaluator2(language, table);
            }
            DBG_EVALUATOR_FUNCTIONS table{};
            DBG_SERVICE_FUNCTIONS* serviceTable = services->version1_table();
            // A version 1 main returns its initialisation function instead of a code. The function
            // gets the same table again with the services; when main returns null the step is
            // skipped and the evaluator is still made.
            callPlugin([&] {
                EvaluatorInit1 init = reinterpret_cast<EvaluatorMain1>(main)(&table);
                if (init != nullptr) init(&table, serviceTable);
            });
            return new LCCI_Expression_Evaluator1(language, table);
        } catch (const SignalOccurred& fault) {
            traceError(__PRETTY_FUNCTION__, __LINE__, "LCC_Expression evaluator module %s failed with %s", moduleText,
                       fault.signalName());
            return nullptr;
        }
    }
    traceLCC(__PRETTY_FUNCTION__, __LINE__, "No expression evaluator module loaded for language %s",
             static_cast<const char*>(name));
    return nullptr;
}

// Replays the recorded pairs in order, matching both lists by index, so the last setting for a
// type wins. A type the evaluator does not offer is passed over.
void LCC_Expression_Interface::applyPending(Entry& entry) {
    if (entry.evaluator != nullptr && entry.pendingTypes.count() != 0) {
        const List<LCC_Data_Type*>& types = entry.evaluator->get_datatypes();
        for (unsigned i = 0; i < entry.pendingTypes.count(); ++i) {
            for (LCC_Data_Type* type : types) {
                if (type->type() != entry.pendingTypes[i]) continue;
                type->set_default_representation(entry.pendingRepresentations[i]);
                break;
            }
        }
    }
    // Emptied even without an evaluator. Pairs left behind would be replayed at the next setting
    // and could put back a default changed since through the data type itself.
    entry.pendingTypes = List<int>();
    entry.pendingRepresentations = List<int>();
}

// Appends to out without clearing it. The types still belong to the interface or the evaluator, so
// the caller must not delete them. Asking for a language may load its plug-in.
void LCC_Expression_Interface::data_types(List<LCC_Data_Type*>& out, int language) {
    if (language == kRegisterLanguage) {
        for (LCC_Data_Type* type : builtInTypes_) out.append(type);
        return;
    }
    LCC_Expression_Evaluator* evaluator = expression_evaluator(language);
    if (evaluator == nullptr) return;
    for (LCC_Data_Type* type : evaluator->get_datatypes()) out.append(type);
}

// Goes through the entries already made and does not bind a plug-in itself. The new pair passes
// through the pending lists, so applyPending is the one place that changes an evaluator's types.
void LCC_Expression_Interface::set_default_representation(int language, int dataType, int representation) {
    if (language == kRegisterLanguage) {
        for (LCC_Data_Type* type : builtInTypes_) {
            if (type->type() != dataType) continue;
            type->set_default_representation(representation);
            return;
        }
        return;
    }
    for (Entry* entry : entries_) {
        if (entry->language != language) continue;
        entry->pendingTypes.append(dataType);
        entry->pendingRepresentations.append(representation);
        applyPending(*entry);
        return;
    }
}

// Probing chooses the default, so it has to come first; the answer is 0 when no evaluator loaded.
int LCC_Expression_Interface::default_language() {
    supported_languages();
    return defaultLanguage_;
}

// The check itself forces the probing, so a later first probe cannot overwrite the choice. A
// language not in the list leaves the default as it was.
void LCC_Expression_Interface::set_default_language(int language) {
    if (supported_languages().findItem(language) != 0) defaultLanguage_ = language;
}

EncodedString& LCC_Expression_Interface::language_name(EncodedString& out, int language) const {
    return catalogueText(out, languageMessage(language));
}

// Representations 1 to 19 use messages 5 to 23; any other number gets message 1.
EncodedString& LCC_Expression_Interface::representation_name(EncodedString& out, int representation) const {
    return catalogueText(out, representation >= 1 && representation <= 19 ? representation + 4 : 1);
}

EncodedString& LCC_Expression_Interface::data_type_name(EncodedString& out, int dataType) const {
    return catalogueText(out, dataTypeMessage(dataType));
}

// The numbers are those of LCC_Expression_Node: kDereference gives 80 and kShowSelf 81. An unknown
// action gets message 3, not the 1 used by the other names.
EncodedString& LCC_Expression_Interface::action_name(EncodedString& out, int action) const {
    return catalogueText(out, action == 1 ? 80 : action == 2 ? 81 : 3);
}

// Built on the first call and kept, so the reference stays valid for callers. The range must match
// the one representation_name accepts.
const List<int>& LCC_Expression_Interface::representation_numbers() {
    static const List<int> list = numbers(1, 19);
    return list;
}

const List<int>& LCC_Expression_Interface::action_numbers() {
    static const List<int> list = numbers(1, 2);
    return list;
}
