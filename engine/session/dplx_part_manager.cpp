/*
 * Keeps the debuggee's modules from load to destruction and finds the parts, entries and scope
 * nodes inside them. An unload only marks its module; the pass at a stop turns the marks into
 * reports and destroys the modules that are gone. Part lookups by id, location, unit and file name
 * share one search, which starts at the module of the last hit. The table from source file to
 * parts is built at the first request, and from then on loads and unloads keep it in step. Each id
 * counter holds the last id given, not the next one.
 */
#include "engine/session/dplx_part_manager.h"

#include <memory>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/language/usl_module.h"
#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "foundation/relocatable_location.h"
#include "foundation/time_date_stamp.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_source_line.h"

namespace {
constexpr int kPartPacket = 1;

FileName baseOf(const EncodedString& name) { return FileName(name).base(); }
}  // namespace

// The hash comes from the stored base name, which is all that operator== compares, so equal items
// hash alike. The 1 given to parts is room for one item, not a length.
DPLX_File_Parts::DPLX_File_Parts(const EncodedString& name) : fileName(baseOf(name)), parts(1) {
    hash_ = fileName.computeHash();
}

DPLX_File_Parts::DPLX_File_Parts(const RDR_Source_File& file)
    : fileName(baseOf(EncodedString(file._name.text(), EncodedString::kUTF8))), parts(1) {
    hash_ = fileName.computeHash();
}

// Takes over the hash instead of computing it again, and makes room for the other's parts before
// appending them. The list holds pointers, so both items then refer to the same parts.
DPLX_File_Parts::DPLX_File_Parts(const DPLX_File_Parts& other)
    : fileName(other.fileName), parts(other.parts.count()), hash_(other.hash_) {
    parts.appendItems(other.parts);
}

// process may be null: the calls made on it here test for that first.
DPLX_Part_Manager::DPLX_Part_Manager(DPLX_Session& session, DPLX_Process* process)
    : commandProcessor_(&session.commandProcessor()), process_(process) {}

// Modules still listed are deleted as they are, without a report to the command processor.
DPLX_Part_Manager::~DPLX_Part_Manager() {
    for (DPLX_Module* module : modules_) delete module;
    delete fileTable_;
}

// A language module that is already listed gets its old DPLX_Module back through reload(), so no
// second object exists for it. Otherwise a module is made and waits in the list for
// processModuleChanges.
DPLX_Module* DPLX_Part_Manager::addModule(USL_Module* usl, DSL_Loaded_Module* loaded) {
    for (unsigned i = modules_.count(); i > 0; --i) {
        DPLX_Module* module = modules_[i - 1];
        if (module->uslModule() != usl) continue;
        module->reload(loaded);
        // An unload and a reload between two stops cancel out: kRemoved goes back to kReported and
        // neither is sent. From another state, such as kDropped, the module becomes kNew, the
        // state that processModuleChanges reports.
        module->setState(module->state() == DPLX_Module::kRemoved ? DPLX_Module::kReported : DPLX_Module::kNew);
        // removeModule took these parts out of the table. Pairs that are still there are not
        // doubled, since addPartFiles tests for them.
        if (fileTable_ != nullptr)
            for (unsigned p = module->parts().count(); p > 0; --p) addPartFiles(module->parts()[p - 1]);
        return module;
    }
    // The counter moves on only once the module is in the list: with nextModuleId_ at 4 the module
    // gets id 5, and the counter becomes 5 below.
    DPLX_Module* module = new DPLX_Module(usl, nextModuleId_ + 1, process_, loaded, this);
    // The first unstripped module with a loaded data section sets the process's data location;
    // later modules find it set and leave it alone.
    if (process_ != nullptr && usl->reader().is_stripped() == 0 && process_->dataSectionLocation() == nullptr)
        if (DSL_Loaded_Section* data = usl->loaded_data_section()) process_->setDataSectionLocation(data->begin());
    modules_.append(module);
    modulesChanged_ = 1;
    ++nextModuleId_;
    // The first module that has this entry supplies it. After that module is unloaded the pointer
    // is null again, and the next new module is asked.
    if (dmleEntry_ == nullptr) dmleEntry_ = module->findDmleEntry();
    if (fileTable_ != nullptr)
        for (unsigned p = module->parts().count(); p > 0; --p) addPartFiles(module->parts()[p - 1]);
    return module;
}

// Marks the module and takes it out of the file table at once, but leaves it in modules_ until the
// next processModuleChanges. Until then its parts can still be reached by the lookups that do not
// skip removed modules.
void DPLX_Part_Manager::removeModule(const DSL_Loaded_Module& loaded) {
    for (unsigned i = modules_.count(); i > 0; --i) {
        DPLX_Module* module = modules_[i - 1];
        if (module->state() == DPLX_Module::kRemoved || module->state() == DPLX_Module::kDropped) continue;
        // Loaded modules are compared by value, so the caller may pass a copy.
        if (module->loadedModule() == nullptr || !(*module->loadedModule() == loaded)) continue;
        // A kNew module still waits for its report, so it becomes kDropped and goes without one. A
        // reported module becomes kRemoved, so that its removal is sent.
        module->setState(module->state() == DPLX_Module::kNew ? DPLX_Module::kDropped : DPLX_Module::kRemoved);
        if (lastModule_ == module) lastModule_ = nullptr;
        if (fileTable_ != nullptr)
            for (unsigned p = module->parts().count(); p > 0; --p) removePartFiles(module->parts()[p - 1]);
        // The entry belongs to a part of this module and must not outlive it. The test goes
        // through that part, which still exists at this point.
        if (dmleEntry_ != nullptr && dmleEntry_->part()->module() == module) dmleEntry_ = nullptr;
        modulesChanged_ = 1;
        return;
    }
}

// index counts from 0. Later modules move down by one, so a caller that walks the list by index
// has to go from the last to the first.
void DPLX_Part_Manager::destroyModule(unsigned index) {
    DPLX_Module* module = modules_[index];
    modules_.remove(index);
    if (lastModule_ == module) lastModule_ = nullptr;
    delete module;
}

// Settles the loads and unloads since the last pass. The walk goes backwards because destroyModule
// shifts the list: taking index 3 out of five modules moves only index 4, which has been visited
// already.
void DPLX_Part_Manager::processModuleChanges() {
    if (modulesChanged_ == 0) return;
    for (unsigned i = modules_.count(); i > 0; --i) {
        DPLX_Module* module = modules_[i - 1];
        switch (module->state()) {
            case DPLX_Module::kRemoved:
                // The expression manager must hear of the removal while the module still exists;
                // destroyModule deletes it a few lines below.
                if (process_ != nullptr) process_->expressionManager().moduleRemoved(module);
                reportModule(module);
                for (DPLX_Part* part : module->parts())
                    part->setChanged(DPLX_Part::kPartDeleted | DPLX_Part::kPartChanged);
                destroyModule(i - 1);
                break;
            case DPLX_Module::kNew:
                reportModule(module);
                // Room for all the module's parts is reserved in one step before the first of them
                // is added.
                commandProcessor_->reserveChangeItems(kPartPacket, module->parts().count());
                for (unsigned p = module->parts().count(); p > 0; --p)
                    commandProcessor_->addPartChange(module->parts()[p - 1]);
                module->setState(DPLX_Module::kReported);
                break;
            case DPLX_Module::kDropped:
                // Never reported, but monitors may hold it.
                if (process_ != nullptr) process_->expressionManager().moduleRemoved(module);
                destroyModule(i - 1);
                break;
            default:
                break;
        }
    }
    modulesChanged_ = 0;
    lastModule_ = nullptr;
}

// The count of disassembly-only parts spares the walk over all modules when there are none.
void DPLX_Part_Manager::clearDisassemblyVerified() {
    if (disassemblyPartCount_ == 0) return;
    for (DPLX_Module* module : modules_)
        for (DPLX_Part* part : module->disassemblyParts()) part->clearVerified();
}

void DPLX_Part_Manager::reportModule(DPLX_Module* module) { commandProcessor_->addModuleChange(module); }
void DPLX_Part_Manager::reportPart(DPLX_Part* part) { commandProcessor_->addPartChange(part); }

// Modules that wait for their destruction are found too. A hit becomes lastModule_, so a part
// lookup that follows starts in that module.
DPLX_Module* DPLX_Part_Manager::moduleById(unsigned id) {
    for (unsigned i = modules_.count(); i > 0; --i)
        if (modules_[i - 1]->id() == id) return lastModule_ = modules_[i - 1];
    return nullptr;
}

DPLX_Module* DPLX_Part_Manager::moduleByFileName(const FileName& name) {
    for (unsigned i = modules_.count(); i > 0; --i)
        if (modules_[i - 1]->loadedName() == name) return lastModule_ = modules_[i - 1];
    return nullptr;
}

// Compares with the base name held by the module's reader, where moduleByFileName compares with
// loadedName().
DPLX_Module* DPLX_Part_Manager::moduleByDebuggeeName(const FileName& name) {
    for (unsigned i = modules_.count(); i > 0; --i)
        if (modules_[i - 1]->uslModule()->reader_module().base_name() == name) return lastModule_ = modules_[i - 1];
    return nullptr;
}

// Calls lookup at most once for each module and stops at the first part found. A hit outside
// lastModule_ makes its module the new lastModule_, which pays off when successive requests fall
// in one module. With skipRemoved set, modules marked kRemoved or kDropped are passed over.
template <typename Lookup>
DPLX_Part* DPLX_Part_Manager::searchParts(Lookup lookup, bool skipRemoved) {
    auto skipped = [skipRemoved](DPLX_Module* m) {
        return skipRemoved && (m->state() == DPLX_Module::kRemoved || m->state() == DPLX_Module::kDropped);
    };
    if (lastModule_ != nullptr && !skipped(lastModule_))
        if (DPLX_Part* part = lookup(lastModule_)) return part;
    for (unsigned i = modules_.count(); i > 0; --i) {
        DPLX_Module* module = modules_[i - 1];
        // lastModule_ was either asked above or skipped there for its state, so it is not asked a
        // second time.
        if (module == lastModule_ || skipped(module)) continue;
        if (DPLX_Part* part = lookup(module)) {
            lastModule_ = module;
            return part;
        }
    }
    return nullptr;
}

DPLX_Part* DPLX_Part_Manager::partById(unsigned id) {
    return searchParts([id](DPLX_Module* m) { return m->partById(id); }, true);
}

DPLX_Part* DPLX_Part_Manager::partContaining(const CUL_Relocatable_Location& location) {
    return searchParts([&location](DPLX_Module* m) { return m->partContaining(location); }, true);
}

// Unloaded modules are searched as well, so the part of a unit can be found until
// processModuleChanges destroys its module. partForUnit and partByFileName do the same; the
// lookups by id and by location do not.
DPLX_Part* DPLX_Part_Manager::partForCompiledUnit(const RDR_Compiled_Unit* unit) {
    return searchParts([unit](DPLX_Module* m) { return m->partForCompiledUnit(unit); }, false);
}

DPLX_Part* DPLX_Part_Manager::partForUnit(USL_Compiled_Unit* unit) {
    return searchParts([unit](DPLX_Module* m) { return m->partForUnit(unit); }, false);
}

DPLX_Part* DPLX_Part_Manager::partByFileName(const FileName& name) {
    return searchParts([&name](DPLX_Module* m) { return m->findPartByFileName(name); }, false);
}

// Tries three ways in order: the part that contains the relocatable form of the location, then a
// disassembly-only part whose range covers it, then, on request, a new disassembly-only part. The
// result is null when nothing fits or no part can supply a compiled unit.
DPLX_Part* DPLX_Part_Manager::partAt(const DSL_Absolute_Location& location, int create) {
    // The caller of relocatable_location() owns the result, hence the unique_ptr. With a null
    // result only the address ranges below can match.
    std::unique_ptr<CUL_Relocatable_Location> relocatable(location.relocatable_location());
    if (relocatable)
        if (DPLX_Part* part = partContaining(*relocatable)) return part;
    for (unsigned i = modules_.count(); i > 0; --i) {
        const List<DPLX_Part*>& parts = modules_[i - 1]->disassemblyParts();
        for (unsigned p = parts.count(); p > 0; --p)
            if (parts[p - 1]->asDisassemblyPart()->range().contains(location)) return parts[p - 1];
    }
    // Only the value 1 asks for a new part; another nonzero value does not.
    if (create != 1) return nullptr;
    for (DPLX_Module* module : modules_) {
        const List<DPLX_Part*>& parts = module->parts();
        for (unsigned p = parts.count(); p > 0; --p) {
            DPLX_Part* plain = parts[p - 1];
            // The new part borrows the compiled unit of a part that has no debug information and
            // is not itself made for disassembly. The first one met is used, with modules taken
            // from the first and parts from the last.
            if (plain->asDisassemblyPart() != nullptr || plain->hasDebugInformation()) continue;
            DPLX_Part* part =
                new DPLX_Disassembly_Part(plain->compiledUnit(), module, nextPartId_ + 1, this, location);
            module->addPart(part);
            return part;
        }
    }
    return nullptr;
}

// Asks every module, also those marked as removed, and leaves lastModule_ as it was. The scope
// node lookups below work the same way.
DPLX_Entry* DPLX_Part_Manager::entryById(unsigned id) {
    for (unsigned i = modules_.count(); i > 0; --i) {
        const List<DPLX_Part*>& parts = modules_[i - 1]->parts();
        for (unsigned p = parts.count(); p > 0; --p)
            if (DPLX_Entry* entry = parts[p - 1]->entryById(id)) return entry;
    }
    return nullptr;
}

DPLX_Entry* DPLX_Part_Manager::entryAt(const CUL_Relocatable_Location& location) {
    DPLX_Part* part = partContaining(location);
    return part != nullptr ? part->entryAt(location) : nullptr;
}

// Appends to out without clearing it, so a caller can collect the results of several calls.
void DPLX_Part_Manager::findEntries(List<DPLX_Entry*>& out, const EncodedString& name, int exact) {
    for (unsigned i = modules_.count(); i > 0; --i) {
        const List<DPLX_Part*>& parts = modules_[i - 1]->parts();
        for (unsigned p = parts.count(); p > 0; --p) {
            DPLX_Part* part = parts[p - 1];
            // A unit's link symbols are its exports alone: a static function
            // has none, so a part is not passed over for the lack of one.
            List<DPLX_Entry*> found;
            part->findEntries(found, name, exact, 0);
            // A part may answer with entries that belong to another part. Keeping only its own
            // stops an entry from being listed once for each part that knows it.
            for (DPLX_Entry* entry : found)
                if (entry->part() == part) out.append(entry);
        }
    }
}

// Null when no module has a time stamp. Otherwise the result points to the stamp of a module's
// reader, so it is not the caller's to delete.
const CUL_Time_Date_Stamp* DPLX_Part_Manager::latestModuleTimestamp() const {
    const CUL_Time_Date_Stamp* kept = nullptr;
    bool keptOne = false;
    for (unsigned i = modules_.count(); i > 0; --i) {
        const CUL_Time_Date_Stamp* stamp = modules_[i - 1]->uslModule()->reader_module().time_date_stamp();
        if (!keptOne) {
            kept = stamp;
            keptOne = stamp != nullptr;
            continue;
        }
        if (stamp == nullptr) continue;
        // Later is expressed through < and == alone. On a tie the stamp met first stays: for the
        // stamps 5, 9, 9 the walk starts at the end and keeps the last 9.
        if (!(*stamp < *kept) && !(*stamp == *kept)) kept = stamp;
    }
    return kept;
}

DPLX_Scope_Node* DPLX_Part_Manager::scopeNodeById(unsigned id) const {
    for (unsigned i = modules_.count(); i > 0; --i) {
        const List<DPLX_Part*>& parts = modules_[i - 1]->parts();
        for (unsigned p = parts.count(); p > 0; --p)
            if (DPLX_Scope_Node* node = parts[p - 1]->scopeNodeById(id)) return node;
    }
    return nullptr;
}

DPLX_Scope_Node* DPLX_Part_Manager::scopeNodeFor(const LCC_Scope* scope) const {
    for (unsigned i = modules_.count(); i > 0; --i) {
        const List<DPLX_Part*>& parts = modules_[i - 1]->parts();
        for (unsigned p = parts.count(); p > 0; --p)
            if (DPLX_Scope_Node* node = parts[p - 1]->scopeNodeFor(scope)) return node;
    }
    return nullptr;
}

// Unloaded modules are left out because removeModule has already run for them and would not take
// their parts out of the table again.
void DPLX_Part_Manager::buildFileTable() {
    fileTable_ = new File_Table(257, 500, 1, nullptr);
    for (unsigned i = modules_.count(); i > 0; --i) {
        DPLX_Module* module = modules_[i - 1];
        if (module->state() == DPLX_Module::kRemoved || module->state() == DPLX_Module::kDropped) continue;
        for (unsigned p = module->parts().count(); p > 0; --p) addPartFiles(module->parts()[p - 1]);
    }
}

// The source files of a part's unit; none for a disassembly-only part.
static const List<const RDR_Source_File*>* sourceFilesOf(DPLX_Part* part) {
    const RDR_Object_Module_Reader* reader =
        part->compiledUnit() != nullptr && part->asDisassemblyPart() == nullptr
            ? part->compiledUnit()->object_module_reader()
            : nullptr;
    return reader != nullptr ? &reader->source_files() : nullptr;
}

// Files are keyed by base name, so src/a.c and lib/a.c share one item whose list holds the parts
// of both. fileTable_ must exist, which the callers make sure of.
void DPLX_Part_Manager::addPartFiles(DPLX_Part* part) {
    const List<const RDR_Source_File*>* files = sourceFilesOf(part);
    if (files == nullptr) return;
    for (unsigned i = files->count(); i > 0; --i) {
        if ((*files)[i - 1] == nullptr) continue;
        const DPLX_File_Parts key(*(*files)[i - 1]);
        if (DPLX_File_Parts* found = fileTable_->find(key)) {
            // findItem answers a position counted from 1, and 0 for absent. The test keeps a part
            // single in the list when its unit has two files of one base name.
            if (found->parts.findItem(part) == 0) found->parts.append(part);
            continue;
        }
        // key is const, so the part goes into a copy, and the item enters the table with its first
        // part already listed.
        DPLX_File_Parts item(key);
        item.parts.append(part);
        fileTable_->add(item);
    }
}

// The reverse of addPartFiles. When a unit has two files of one base name, the first pass removes
// the part and the second finds the item or the part gone and moves on.
void DPLX_Part_Manager::removePartFiles(DPLX_Part* part) {
    const List<const RDR_Source_File*>* files = sourceFilesOf(part);
    if (files == nullptr) return;
    for (unsigned i = files->count(); i > 0; --i) {
        if ((*files)[i - 1] == nullptr) continue;
        const DPLX_File_Parts key(*(*files)[i - 1]);
        DPLX_File_Parts* found = fileTable_->find(key);
        if (found == nullptr) continue;
        const unsigned at = found->parts.findItem(part);
        if (at == 0) continue;
        // The position counts from 1 but remove() takes an index from 0: position 3 is index 2.
        found->parts.remove(at - 1);
        // An item without parts leaves the table. cursor() stands where the find() above left it,
        // so no other table call may come between the two.
        if (found->parts.count() == 0) fileTable_->remove(fileTable_->cursor());
    }
}

// All misses share one static list, so it has to stay empty. A hit refers to the list inside the
// table, which a later unload can change or remove; it should not be kept across module changes.
List<DPLX_Part*>& DPLX_Part_Manager::lookupFile(const FileName& name) {
    static List<DPLX_Part*> none;
    // The key reduces the name to its base, so a name with a full path finds the same item as the
    // bare file name.
    const DPLX_File_Parts key(name.text());
    DPLX_File_Parts* found = fileTable_->find(key);
    return found != nullptr ? found->parts : none;
}

List<DPLX_Part*>& DPLX_Part_Manager::partsForFile(const FileName& name) {
    if (fileTable_ == nullptr) buildFileTable();
    return lookupFile(name);
}

List<DPLX_Part*>& DPLX_Part_Manager::partsForFile(const EncodedString& name) { return partsForFile(FileName(name)); }
