/*
 * Turns one compiled unit of the debuggee into numbered entries, scope nodes and source,
 * disassembly and mixed views, and translates positions between those views. Entries, nodes and
 * views are made on first use and kept for later calls. The views build on one another, from
 * source list to disassembly to mixed views, and verifyPart drives that chain to its end before it
 * may report the part to the manager. Ids come from the manager in blocks, and lookups by id index
 * straight into the lists, so list order and id order must agree. The derived disassembly part
 * replaces the chain with a single disassembly over a fixed address range.
 */
#include "engine/session/dplx_part.h"

#include <memory>
#include <string>

#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_function_entry.h"
#include "engine/language/usl_module.h"
#include "engine/protocol/dplx_command_string_ro.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_scope_node.h"
#include "engine/views/dplx_disassembly.h"
#include "engine/views/dplx_mixed_view.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/relocatable_location.h"
#include "foundation/trace.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {
const char kSource[] = "DPLX_Part";

// The text before the first "(" (all of it when there is none), and from it.
std::string before(const std::string& s) { return s.substr(0, s.find('(')); }
// Together with before() this splits without loss: "f(int)" gives "f" and "(int)", while "f" gives
// "f" and an empty string.
std::string from(const std::string& s) {
    const size_t p = s.find('(');
    return p == std::string::npos ? std::string() : s.substr(p);
}
// A null text becomes an empty string, because a std::string must not be built from a null
// pointer.
std::string textOf(const EncodedString& s) {
    const char* t = static_cast<const char*>(s);
    return t != nullptr ? std::string(t) : std::string();
}
}  // namespace

// "DMLE" in any case at the start of a root name longer than 3 characters.
bool DPLX_Part::isDmleName(const FileName& name) {
    const EncodedString root = name.root().text();
    const char* text = static_cast<const char*>(root);
    if (text == nullptr) return false;
    unsigned n = 0;
    while (text[n] != 0) ++n;
    // This test also keeps the four reads below inside the text.
    if (n <= 3) return false;
    // Setting bit 0x20 folds an ASCII capital to its small letter: 'D' is 0x44 and becomes 0x64,
    // 'd'.
    return (text[0] | 0x20) == 'd' && (text[1] | 0x20) == 'm' && (text[2] | 0x20) == 'l' &&
           (text[3] | 0x20) == 'e';
}

// A part starts with kPartChanged set, so verifyPart and setChanged do not report it to the
// manager until setChanged(0) has cleared the bit.
DPLX_Part::DPLX_Part(const RDR_Compiled_Unit* unit, DPLX_Module* module, unsigned id, DPLX_Part_Manager* manager)
    : module_(module),
      compiledUnit_(unit),
      manager_(manager),
      id_(id),
      scopeNodeCount_(0),
      flags_(kInUse | kPartNew | kPartChanged) {
    if (unit != nullptr && unit->has_debug_information()) {
        flags_ |= kSymbolTbl;
        // -1 marks scope nodes that are still to be made; the 0 set above makes scopeNodes()
        // return its empty list at once for a unit without debug information.
        scopeNodeCount_ = -1;
    }
}

// The part owns its views, nodes and entries. The mixed views go first, since they were built on
// the source views and the disassembly.
DPLX_Part::~DPLX_Part() {
    for (DPLX_Mixed_View* v : mixedViews_) delete v;
    for (DPLX_Source_View* v : sourceViews_) delete v;
    for (DPLX_Scope_Node* n : scopeNodes_) delete n;
    for (DPLX_Entry* e : functionEntries_) delete e;
    // allEntries holds the further entries, then the functions.
    const unsigned further = allEntries_.count() >= functionEntries_.count()
                                 ? allEntries_.count() - functionEntries_.count()
                                 : 0;
    // Just the leading entries are deleted here, as the rest are the same pointers already freed
    // through functionEntries_. With 5 entries in all and 3 functions, that is the first 2. If the
    // full list was never made, its count of 0 gives no further entries instead of wrapping below
    // zero.
    for (unsigned i = 0; i < further; ++i) delete allEntries_[i];
    delete disassemblyView_;
}

// A null result is not remembered as final: the next call asks the module again. Without a
// compiled unit the result stays null.
USL_Compiled_Unit* DPLX_Part::unit() {
    if (unit_ == nullptr && compiledUnit_ != nullptr) unit_ = module_->uslModule()->compiled_unit_for(compiledUnit_);
    return unit_;
}

// Tries the unit's code symbols first and turns to the data symbols just for a 64-bit module. A
// unit without code information has no match.
int DPLX_Part::hasLinkSymbol(const EncodedString& name, int exact) {
    EPI_Unit_Code_Info* info = module_->uslModule()->code_info().unitInfo(compiledUnit_);
    if (info == nullptr) return 0;
    if (info->hasLinkSymbol(name, exact, 1)) return 1;
    // A 64-bit function's link symbol is its descriptor, in a data section.
    return compiledUnit_->executable_module_reader().is_64bit() ? info->hasLinkSymbol(name, exact, 2) : 0;
}

// Builds up to two lists, each once. While the unit is unavailable the flags stay clear, so a
// later call tries again; until then the lists are empty.
List<DPLX_Entry*>& DPLX_Part::entries(int functionsOnly) {
    USL_Compiled_Unit* u = unit();
    if (!functionEntriesMade_ && u != nullptr) {
        functionEntriesMade_ = true;
        List<USL_Function_Entry*>& functions = u->entries(true);
        // The returned value is the one before the first id. If it is 10 for 3 functions, the
        // entries get 11, 12 and 13. A function skipped below uses up no id, so the ids in the
        // list stay consecutive, which entryById relies on.
        unsigned next = manager_->reserveEntryIds(functions.count());
        for (USL_Function_Entry* f : functions) {
            // The unit may list functions whose location the module assigns to another part; those
            // are left to that part.
            if (f == nullptr || module_->partContaining(f->location()) != this) continue;
            bool duplicate = false;
            // Offers the function to the entries made so far, newest first, until one of them
            // takes it as its duplicate. It then gets no entry of its own.
            for (unsigned i = functionEntries_.count(); i > 0 && !duplicate; --i)
                duplicate = functionEntries_[i - 1]->addDuplicateEntry(*f) != 0;
            if (!duplicate) functionEntries_.append(new DPLX_Entry(++next, f, this));
        }
    }
    if (functionsOnly != 0) return functionEntries_;
    if (!allEntriesMade_ && u != nullptr) {
        allEntriesMade_ = true;
        List<USL_Function_Entry*>& further = u->entries(false);
        // The further entries get an id block of their own, which need not adjoin that of the
        // functions. entryById therefore checks two ranges.
        unsigned next = manager_->reserveEntryIds(further.count());
        for (USL_Function_Entry* f : further)
            if (f != nullptr && module_->partContaining(f->location()) == this)
                allEntries_.append(new DPLX_Entry(++next, f, this));
        // Shares the function pointers rather than making new entries. They must stay at the end:
        // the destructor, resetLocations and entryById all find the further entries by subtracting
        // the function count.
        allEntries_.appendItems(functionEntries_);
    }
    return allEntries_;
}

// This and name() need a compiled unit; the disassembly part overrides both with a name of its
// own.
const FileName& DPLX_Part::baseName() const { return compiledUnit_->base_name(); }
const FileName& DPLX_Part::name() const { return compiledUnit_->name(); }

// Takes the word size from the section of the unit's first range, and falls back to 32 when there
// is no unit, range or section.
unsigned DPLX_Part::sectionWordSize() const {
    if (compiledUnit_ == nullptr) return 32;
    const List<const RDR_Subsection*>& ranges = compiledUnit_->subsections();
    if (ranges.count() != 0 && ranges[0] != nullptr && ranges[0]->section != nullptr)
        return ranges[0]->section->wordSize;
    return 32;
}

void DPLX_Part::generateSourceList() {
    if (sourcesMade_) return;
    // Set before the work, so a nested call returns at once. It also stays set when there is
    // nothing to build, so a part without debug information is not tried again.
    sourcesMade_ = 1;
    if (!hasDebugInformation() || unit() == nullptr) return;
    wordSize_ = sectionWordSize();
    LCC_Compiled_Unit& lcc = unit_->lcc_unit();
    language_ = static_cast<unsigned>(lcc.language());
    const List<LCC_File_Inclusion>& files = unit_->file_inclusions();
    traceDPLX(kSource, __LINE__, "Building %d source files for part %d.  Language = %d", files.count(), id_,
              language_);
    findPrimaryFile();
    for (unsigned i = 0; i < files.count(); ++i) {
        const LCC_File_Inclusion& file = files[i];
        CUL_File_Name fileName;
        file.file_name(fileName);
        // A file with line information is shown in any language. Without it, language 4 still
        // shows each file, and language 6 shows each but a first file that has the unit's own
        // name. For language 6 with two such files, the first named like the unit, just the second
        // gets a view.
        bool shown = file.has_line_info() != 0 || language_ == 4 || (language_ == 6 && i > 0) ||
                     (language_ == 6 && i == 0 && !(fileName == compiledUnit_->name()));
        if (!shown) continue;
        traceDPLX(kSource, __LINE__, "Creating source file %s for part %d",
                  static_cast<const char*>(fileName.text()), id_);
        // The index passed counts shown files, not inclusions: if files 0 and 2 are shown, they
        // get 0 and 1. Callers number views from 1, one higher than this index. The view keeps
        // track of its inclusion by address, which sourceViewNumber and setSourceFile compare.
        sourceViews_.append(new DPLX_Source_View(&file, this, static_cast<int>(sourceViews_.count())));
    }
    viewsChanged(1);
}

// The kind is 1 after the source list, 2 after the disassembly and 3 after the mixed views.
// Nothing is sent while the manager has no process.
void DPLX_Part::viewsChanged(int kind) {
    if (DPLX_Process* process = manager_->process()) process->breakpointManager().views_changed(this, kind);
}

// Making the mixed views pulls in the source list and, if there are sources, the disassembly.
// After clearVerified() a new call finds those views already made and in effect just repeats the
// report check.
void DPLX_Part::verifyPart() {
    if (flags_ & kVerified) return;
    makeMixedViews();
    flags_ |= kVerified;
    traceDPLX(kSource, __LINE__, "DPLX verification complete for part %d", id_);
    // With kPartChanged already set, no second report is made.
    if (!(flags_ & kPartChanged)) {
        flags_ |= kPartChanged;
        manager_->reportPart(this);
    }
}

DPLX_Disassembly& DPLX_Part::disassembly() {
    if (disassemblyView_ == nullptr) {
        // The source list comes first because it also sets the part's word size and language, when
        // there is debug information, before the disassembly is constructed from the part.
        generateSourceList();
        disassemblyView_ = new DPLX_Disassembly(this);
        traceDPLX(kSource, __LINE__, "Disassembly created for part %d", id_);
        viewsChanged(2);
    }
    return *disassemblyView_;
}

// Views are numbered from 1, so 0 and anything above the count give null. The returned view is
// located first if it is not loaded yet.
DPLX_Source_View* DPLX_Part::sourceView(int n) {
    generateSourceList();
    if (n < 1 || static_cast<unsigned>(n) > sourceViews_.count()) return nullptr;
    DPLX_Source_View* view = sourceViews_[n - 1];
    if (!view->isLoaded()) view->locate();
    // Asking for any later view also locates the first one, so the primary view is looked for even
    // if it was never requested itself.
    if (n != 1 && !sourceViews_[0]->isLoaded()) sourceViews_[0]->locate();
    return view;
}

const List<DPLX_Mixed_View*>& DPLX_Part::makeMixedViews() {
    if (mixedMade_) return mixedViews_;
    mixedMade_ = 1;
    generateSourceList();
    // Without sources there is nothing to mix, so the disassembly is not forced into being here.
    if (hasDebugInformation() && sourceViews_.count() != 0) {
        DPLX_Disassembly& code = disassembly();
        traceDPLX(kSource, __LINE__, "Creating %d mixed views for part %d", sourceViews_.count(), id_);
        // Same order as the source views, numbered from 1, so that mixedView(n) and sourceView(n)
        // show the same file.
        for (unsigned i = 0; i < sourceViews_.count(); ++i)
            mixedViews_.append(new DPLX_Mixed_View(this, sourceViews_[i], &code, i + 1));
        viewsChanged(3);
    }
    traceDPLX(kSource, __LINE__, "%d mixed views created for part %d", mixedViews_.count(), id_);
    return mixedViews_;
}

DPLX_Mixed_View* DPLX_Part::mixedView(int n) {
    makeMixedViews();
    if (n < 1 || static_cast<unsigned>(n) > mixedViews_.count()) return nullptr;
    return mixedViews_[static_cast<unsigned>(n - 1)];
}

// The first view with an equal file name wins. Unlike sourceView, this locates no view but the one
// returned.
DPLX_Source_View* DPLX_Part::sourceViewByName(const FileName& name) {
    generateSourceList();
    for (DPLX_Source_View* view : sourceViews_)
        if (view->fileName() == name) {
            if (!view->isLoaded()) view->locate();
            return view;
        }
    return nullptr;
}

// Matches the inclusion by address, not by name, and returns a number from 1, or 0 when the file
// has no view. The call to sourceView is made for its side effect of locating the file.
int DPLX_Part::sourceViewNumber(const LCC_File_Inclusion* inclusion) {
    generateSourceList();
    for (unsigned i = 0; i < sourceViews_.count(); ++i)
        if (sourceViews_[i]->fileInclusion() == inclusion) {
            sourceView(static_cast<int>(i + 1));
            return static_cast<int>(i + 1);
        }
    return 0;
}

// Asks the unit afresh each time; when there is no unit, the last stored value is returned.
const LCC_File_Inclusion* DPLX_Part::findPrimaryFile() {
    if (unit() != nullptr) primaryFile_ = unit_->lcc_unit().primary_file();
    return primaryFile_;
}

// Touches just the views already made and does not build the list. A view whose path is already
// this name is left alone.
void DPLX_Part::setSourceFile(const LCC_File_Inclusion* inclusion, const EncodedString& fileName) {
    for (DPLX_Source_View* view : sourceViews_)
        if (view->fileInclusion() == inclusion && !(view->filePath().text() == fileName))
            view->setSourceFile(fileName);
}

// Finds only entries that entries() has already made. Since ids are consecutive within a block,
// the distance from the first id is the index: with functions 11 to 13, id 12 is at index 1.
DPLX_Entry* DPLX_Part::entryById(unsigned id) const {
    const unsigned n = functionEntries_.count();
    if (n != 0 && id >= functionEntries_[0]->id() && id <= functionEntries_[n - 1]->id())
        return functionEntries_[id - functionEntries_[0]->id()];
    // Holds only once the full list exists and has further entries in front of the functions; the
    // second id range covers just those.
    if (allEntries_.count() > n) {
        const unsigned further = allEntries_.count() - n;
        const unsigned first = allEntries_[0]->id();
        if (id >= first && id <= allEntries_[further - 1]->id()) return allEntries_[id - first];
    }
    return nullptr;
}

// A location in another module is turned away before any entries are built. The search runs from
// the end, so functions are tried before the further entries.
DPLX_Entry* DPLX_Part::entryAt(const CUL_Relocatable_Location& location) {
    if (!(location.module() == module_->loadedName())) return nullptr;
    List<DPLX_Entry*>& all = entries(0);
    for (unsigned i = all.count(); i > 0; --i)
        if (all[i - 1]->contains(location)) return all[i - 1];
    return nullptr;
}

DPLX_Entry* DPLX_Part::entryAtLocation(const DSL_Absolute_Location& location) {
    List<DPLX_Entry*>& all = entries(0);
    for (unsigned i = all.count(); i > 0; --i)
        if (all[i - 1]->containsLocation(location)) return all[i - 1];
    return nullptr;
}

// Picks the function with the highest start at or below the location in the same section, without
// asking whether the function reaches that far. With starts 0x100, 0x200 and 0x300, offset 0x250
// gives the one at 0x200; offset 0x80 gives null.
DPLX_Entry* DPLX_Part::closestEntry(const CUL_Relocatable_Location& location) {
    if (!(location.module() == module_->loadedName())) return nullptr;
    DPLX_Entry* best = nullptr;
    unsigned long long bestStart = 0;
    for (DPLX_Entry* e : entries(1)) {
        const CUL_Relocatable_Location& start = e->usl()->location();
        if (start.section() != location.section()) continue;
        const unsigned long long at = e->usl()->reader_record().offset.value();
        if (at > location.offset().value()) continue;
        if (best == nullptr || at > bestStart) {
            best = e;
            bestStart = at;
        }
    }
    return best;
}

// Appends to out, last entry first, without clearing it. Qualified names are tried only when no
// base name matches.
void DPLX_Part::findEntries(List<DPLX_Entry*>& out, const EncodedString& name, int exact, int allEntries) {
    List<DPLX_Entry*>& list = entries(allEntries ? 0 : 1);
    bool found = false;
    for (unsigned i = list.count(); i > 0; --i)
        if (compare(list[i - 1]->baseName(), name, exact)) {
            out.append(list[i - 1]);
            found = true;
        }
    if (found) return;
    const std::string wanted = textOf(name);
    const bool wantedHasList = wanted.find('(') != std::string::npos;
    for (unsigned i = list.count(); i > 0; --i) {
        DPLX_Entry* e = list[i - 1];
        const EncodedString qualified = e->qualifiedName();
        bool match = compare(name, qualified, exact);
        if (!match) {
            const std::string q = textOf(qualified);
            // Without a parameter list in the qualified name there is nothing left to split and
            // compare.
            if (q.find('(') == std::string::npos) continue;
            // A name given without parameters matches each overload: "ns::f" equals the front of
            // "ns::f(int)" and of "ns::f(char)". This is a plain text comparison, whatever exact
            // says.
            if (wanted == before(q)) {
                match = true;
            } else if (wantedHasList) {
                // A name given with parameters but without its scope is compared in two pieces:
                // "f(int)" matches "ns::f(int)" because "f" is the base name and "(int)" equals
                // the tail.
                const EncodedString head(before(wanted).c_str(), EncodedString::kUTF8);
                const EncodedString tail(from(wanted).c_str(), EncodedString::kUTF8);
                const EncodedString qualifiedTail(from(q).c_str(), EncodedString::kUTF8);
                match = compare(head, e->baseName(), exact) && compare(tail, qualifiedTail, exact);
            }
        }
        if (match) out.append(e);
    }
}

DPLX_Entry* DPLX_Part::findDmleEntry() {
    // The cheap name test comes first, so that other parts do not build their entries for this
    // search.
    if (!isDmleName(name())) return nullptr;
    for (DPLX_Entry* e : entries(1))
        if (e->baseName() == EncodedString("_ORVISKDMLE", EncodedString::kUTF8)) return e;
    return nullptr;
}

// Fills in the line of an address in each view that can show it; fields that cannot be worked out
// keep their defaults.
Std_View DPLX_Part::contextForLocation(int view, const DSL_Absolute_Location& location) {
    verifyPart();
    Std_View result;
    result.partId = id_;
    result.moduleId = module_->id();
    if (!hasDebugInformation()) {
        result.disassemblyLine = disassembly().lineOfAddress(location);
        return result;
    }
    // View 0 does not force a disassembly. After verifyPart it can be missing here if the unit has
    // debug information but no source views.
    if (view != 0 || disassemblyView_ != nullptr) result.disassemblyLine = disassembly().lineOfAddress(location);
    if (view == 2 && sourceViews_.count() == 0) return result;
    std::unique_ptr<CUL_Relocatable_Location> relocatable(location.relocatable_location());
    if (!relocatable) return result;
    List<LCC_Expanded_Source_Location*> lines;
    module_->uslModule()->lines_at(lines, *relocatable);
    if (lines.count() != 0) {
        const int line = lines[0]->line();
        result.sourceLine = static_cast<unsigned>(line == 0 ? 1 : line);
        // The number is 0 when the file has no view; mixedView(0) is then null and the mixed line
        // stays unset.
        result.fileNumber = static_cast<unsigned>(sourceViewNumber(&lines[0]->inclusion()));
        if (view != 0 || disassemblyView_ != nullptr)
            if (DPLX_Mixed_View* mixed = mixedView(static_cast<int>(result.fileNumber)))
                result.mixedLine = mixed->lineOfAddress(location);
    }
    // The list holds plain pointers, and the locations in it belong to this method.
    for (LCC_Expanded_Source_Location* l : lines) delete l;
    return result;
}

// Goes through an address: the given line is turned into a code location, and that into lines of
// the other views. If no address is found, only the position as given comes back.
Std_View DPLX_Part::convertContext(const Std_Context& context) {
    Std_View result;
    result.partId = id_;
    result.moduleId = module_->id();
    if (context.view == 1) {
        result.fileNumber = context.fileNumber;
        result.sourceLine = context.line;
        DPLX_Source_View* view = sourceView(static_cast<int>(context.fileNumber));
        if (view == nullptr || unit() == nullptr) return result;
        LCC_Expanded_Source_Location position(unit_->lcc_unit(), *view->fileInclusion(),
                                              static_cast<int>(context.line), nullptr);
        List<CUL_Relocatable_Location*> places;
        unit_->lcc_unit().locations_for_line(places, position, 0);
        // A line can have several code locations; the first one stands for it. Without a loaded
        // copy of the module there is no address, so only the source fields are filled.
        if (places.count() != 0 && module_->loadedModule() != nullptr) {
            std::unique_ptr<DSL_Absolute_Location> at(module_->loadedModule()->absolute_location(*places[0]));
            if (at) {
                result.disassemblyLine = disassembly().lineOfLocation(*at);
                if (DPLX_Mixed_View* mixed = mixedView(static_cast<int>(context.fileNumber)))
                    result.mixedLine = mixed->lineOfLocation(*at);
            }
        }
        for (CUL_Relocatable_Location* p : places) delete p;
        return result;
    }
    // Selector 3 makes contextForLocation fill every view it can. Values other than 1 and 2 fall
    // through to the mixed case below.
    if (context.view == 2) {
        std::unique_ptr<DSL_Absolute_Location> at(disassembly().locationOfLine(context.line));
        if (!at) {
            result.disassemblyLine = context.line;
            return result;
        }
        return contextForLocation(3, *at);
    }
    // A mixed line of code stands for its address; a source line stays as
    // given.
    DPLX_Mixed_View* mixed = mixedView(static_cast<int>(context.fileNumber));
    std::unique_ptr<DSL_Absolute_Location> at(mixed != nullptr ? mixed->addressOfLine(context.line) : nullptr);
    if (at) return contextForLocation(3, *at);
    result.fileNumber = context.fileNumber;
    result.mixedLine = context.line;
    return result;
}

// Gives one position per location, in the same order: a source position where the unit knows a
// line, otherwise a disassembly position.
List<DPLX_View_Position> DPLX_Part::locationContexts(const List<DSL_Absolute_Location*>& locations) {
    List<DPLX_View_Position> out(locations.count());
    if (hasDebugInformation()) generateSourceList();
    const bool sources = hasDebugInformation() && sourceViews_.count() != 0 && unit() != nullptr;
    for (DSL_Absolute_Location* location : locations) {
        DPLX_View_Position p;
        p.partId = id_;
        LCC_Expanded_Source_Location* line = nullptr;
        if (sources) {
            std::unique_ptr<CUL_Relocatable_Location> relocatable(location->relocatable_location());
            if (relocatable) line = unit_->lcc_unit().line_at(*relocatable);
        }
        if (line != nullptr) {
            p.view = 1;
            p.line = static_cast<unsigned>(line->line() == 0 ? 1 : line->line());
            const int number = sourceViewNumber(&line->inclusion());
            // A file without a view falls back to file 1, so the position still names a file. The
            // inclusion belongs to the line, which is why the delete comes after this lookup.
            p.fileNumber = static_cast<unsigned>(number == 0 ? 1 : number);
            delete line;
        } else {
            p.view = 2;
            p.fileNumber = 1;
            p.line = disassembly().lineOfAddress(*location);
        }
        out.append(p);
    }
    return out;
}

// A line without an address adds nothing. The location added is a new object that the caller must
// delete, as convertContext does through its unique_ptr.
void DPLX_Part::addDisassemblyLocation(List<DSL_Absolute_Location*>& out, unsigned line) {
    if (DSL_Absolute_Location* at = disassembly().locationOfLine(line)) out.append(at);
}

// While the unit is unavailable the count stays at -1, so a later call tries again.
List<DPLX_Scope_Node*>& DPLX_Part::scopeNodes() {
    if (scopeNodeCount_ != -1 || unit() == nullptr) return scopeNodes_;
    scopeNodeCount_ = 0;
    const List<LCC_Scope*>& functions = unit_->lcc_unit().functions();
    unsigned next = manager_->reserveScopeNodeIds(functions.count());
    // Each function gets a node and none is skipped, so ids run without gaps and scopeNodeById can
    // index by them.
    for (LCC_Scope* scope : functions) scopeNodes_.append(new DPLX_Scope_Node(scope, this, ++next));
    scopeNodeCount_ = static_cast<int>(scopeNodes_.count());
    return scopeNodes_;
}

DPLX_Scope_Node* DPLX_Part::scopeNodeById(unsigned id) const {
    const unsigned n = scopeNodes_.count();
    if (n == 0 || id < scopeNodes_[0]->id() || id > scopeNodes_[n - 1]->id()) return nullptr;
    // With a first id of 41, id 43 is at index 2.
    return scopeNodes_[id - scopeNodes_[0]->id()];
}

DPLX_Scope_Node* DPLX_Part::scopeNodeFor(const LCC_Scope* scope) const {
    for (DPLX_Scope_Node* node : scopeNodes_)
        if (node->scope() == scope) return node;
    return nullptr;
}

// Zero marks the part as reported by clearing the new and changed bits. Otherwise the first call
// with kPartChanged reports the part, and further calls do nothing, dropping their other bits too,
// until the next zero.
void DPLX_Part::setChanged(unsigned bits) {
    if (bits == 0) {
        flags_ &= ~(kPartNew | kPartChanged);
        return;
    }
    if (flags_ & kPartChanged) return;
    flags_ |= bits;
    if (bits & kPartChanged) manager_->reportPart(this);
}

// Keeps the entries and the disassembly object, and just makes them drop their debuggee locations.
// The further entries are walked separately so that each function is reset once, not twice.
void DPLX_Part::resetLocations() {
    if (disassemblyView_ != nullptr) disassemblyView_->invalidate();
    for (DPLX_Entry* e : functionEntries_) e->resetLocations();
    const unsigned further = allEntries_.count() >= functionEntries_.count()
                                 ? allEntries_.count() - functionEntries_.count()
                                 : 0;
    for (unsigned i = 0; i < further; ++i) allEntries_[i]->resetLocations();
}

DPLX_Disassembly_Part::DPLX_Disassembly_Part(const RDR_Compiled_Unit* unit, DPLX_Module* module, unsigned id,
                                             DPLX_Part_Manager* manager, const DSL_Absolute_Location& location)
    : DPLX_Part(unit, module, id, manager), location_(location.clone()) {
    // Only the disassembly is shown, whatever the unit holds.
    flags_ &= ~kSymbolTbl;
    range_ = location.address_space().readable_range(location);
    // With no readable range, a range of one byte at the location stands in; verifyPart takes that
    // size as the sign that no code can be shown.
    if (range_ == nullptr) range_ = location.address_space().make_range(location, Unsigned_Bits(1ull));
    EncodedString text = module->uslModule()->reader_module().base_name().text();
    text += EncodedString(":", EncodedString::kUTF8);
    // The number is one more than the module's part count at this moment: a module "prog" with 3
    // parts gives "prog:4".
    text += EncodedString::number(module->parts().count() + 1);
    partName_ = FileName(text);
    manager->disassemblyPartCreated();
}

// The base destructor deletes the disassembly after this body has run, so the view must not use
// range_ or location_ while it is being destroyed.
DPLX_Disassembly_Part::~DPLX_Disassembly_Part() {
    delete range_;
    delete location_;
    manager_->disassemblyPartDestroyed();
}

List<DPLX_Entry*>& DPLX_Disassembly_Part::entries(int) {
    // One empty list is shared by all disassembly parts. Callers get it by plain reference and
    // must not add to it, or the entry would show up in each of them.
    static List<DPLX_Entry*> none;
    return none;
}

void DPLX_Disassembly_Part::verifyPart() {
    if (flags_ & kVerified) return;
    // Raised before the view is built, because generateSourceList leads back to this method and
    // must then return at once.
    flags_ |= kVerified;
    sourcesMade_ = 1;
    wordSize_ = sectionWordSize();
    const Unsigned_Bits& size = range_->size();
    if (size.value() == 1) {
        delete disassemblyView_;
        disassemblyView_ = new DPLX_Disassembly_Unavailable(this);
    } else if (disassemblyView_ != nullptr) {
        // Reached when clearVerified() has asked for a new pass. The existing object is kept and
        // mapped again over the same range, so pointers to it stay valid.
        disassemblyView_->invalidate();
        disassemblyView_->buildMap(range_->begin(), size);
    } else {
        disassemblyView_ = new DPLX_Disassembly(this, range_->begin(), size);
    }
    if (!(flags_ & kPartChanged)) {
        flags_ |= kPartChanged;
        manager_->reportPart(this);
    }
}
