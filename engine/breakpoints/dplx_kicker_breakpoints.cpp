/*
 * Finds one part of a loaded module by fixed entry and variable names, sets engine breakpoints at
 * those entries, and exchanges state with the debuggee through the variables.
 * installKickerBreakpoints checks the module, findKickerPart collects anchors_ and words_, and
 * install sets the breakpoints, whose conditions run when they are hit. The end and suspend
 * conditions write the flow word that the resume condition reads. The stop-at and run-to
 * conditions turn address lists in debuggee memory into further breakpoints.
 */
#include "engine/breakpoints/dplx_kicker_breakpoints.h"

#include <memory>

#include "engine/breakpoints/dplx_address_breakpoint.h"
#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/language/usl_thread.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_thread_manager.h"
#include "foundation/product.h"
#include "foundation/relocatable_location.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {
const char kSource[] = "engine/breakpoints/dplx_kicker_breakpoints.cpp";

void writeWord(DSL_Absolute_Location* at, int value) {
    // Callers rely on null being a no-op: install may drop the kStarted word, and uninstall still
    // writes to it.
    if (at == nullptr) return;
    Byte_String bytes(4, 0);
    target_bytes::writeS32(bytes.data(), value);
    at->write(bytes, 4, 0);
}

// False when fewer than four bytes could be read.
bool readWord(DSL_Absolute_Location* at, int& value) {
    // On failure value keeps what the caller put there, so callers start it at 0.
    if (at == nullptr) return false;
    Byte_String bytes;
    if (at->read(bytes, 4) != 4 || bytes.length() < 4) return false;
    value = target_bytes::readS32(bytes.data());
    return true;
}

bool matches(const USL_Thread* thread, const DSL_Thread& given) {
    return thread != nullptr && &thread->dsl_thread() == &given;
}

bool required(DPLX_KickerBreakpoints::Anchor a) { return a <= DPLX_KickerBreakpoints::kBeginMsg; }
bool required(DPLX_KickerBreakpoints::Word w) { return w < DPLX_KickerBreakpoints::kStopAtList; }
}  // namespace

// The index is the Anchor value: findKickerPart stores the entry named kAnchorNames[a] in slot a.
// A new name must take its enumerator's position, and required() expects the required ones before
// the optional ones.
const char* const DPLX_KickerBreakpoints::kAnchorNames[kAnchorCount] = {
    "debug_begin", "debug_end", "debug_suspend", "debug_resume", "debug_begin_msg", "debug_run_to", "debug_stop_at",
    "debug_stop_here"};
const char* const DPLX_KickerBreakpoints::kWordNames[kWordCount] = {
    "debug_attached",   "debug_call_depth", "debug_flow_value", "debug_started",      "debug_msg_type",
    "debug_msgCP_length", "debug_msgCP",    "debug_msg_length", "debug_msg",          "debug_stop_at_list",
    "debug_run_to_list"};

DPLX_KickerBreakpoints::DPLX_KickerBreakpoints(DPLX_Breakpoint_Manager& collection)
    : collection_(&collection), runToOnce_(new DPLX_KickerRunToOnce(*this)) {}

// uninstall comes first: it writes through the words and removes the type 5 breakpoints, which
// were given runToOnce_ as their condition. clearWords is still called because uninstall returns
// at once when nothing is installed.
DPLX_KickerBreakpoints::~DPLX_KickerBreakpoints() {
    uninstall();
    clearWords();
    delete runToOnce_;
}

// The word locations are owned and deleted here; the anchors are borrowed from the part's entry
// list and only reset.
void DPLX_KickerBreakpoints::clearWords() {
    for (DSL_Absolute_Location*& w : words_) {
        delete w;
        w = nullptr;
    }
    for (DPLX_Entry*& a : anchors_) a = nullptr;
}

// Returns 1 only when this call installed the breakpoints; a null module, an earlier installation,
// a mismatch and a failed install all give 0.
int DPLX_KickerBreakpoints::installKickerBreakpoints(DPLX_Module* module) {
    if (module == nullptr || installed_ != 0) return 0;
    FileName expected;
    if (productDescriptor != nullptr) productDescriptor->moduleFileName(expected, EncodedString("dbg", EncodedString::kUTF8), EncodedString());
    const FileName name = module->loadedName();
    const char* shown = static_cast<const char*>(name.text());
    if (!(name.root().text() == expected.root().text())) {
        traceDPLX(kSource, __LINE__, "Module %s is NOT the kicker module.  Name mismatch.", shown);
        return 0;
    }
    const List<DPLX_Part*>& parts = module->parts();
    for (unsigned p = parts.count(); p-- > 0;) {
        if (!findKickerPart(module, parts[p])) continue;
        const int failed = install();
        traceDPLX(kSource, __LINE__, "Module %s is the kicker module.  Install in part %s %s.", shown,
                  static_cast<const char*>(parts[p]->name().text()), failed == 0 ? "succeeded" : "failed");
        return failed == 0 ? 1 : 0;
    }
    traceDPLX(kSource, __LINE__, "Module %s is NOT the kicker module.  Cannot find kicker part.", shown);
    return 0;
}

// Works on local arrays and touches the members only when everything required is found, so a
// failed search leaves anchors_ and words_ as they were.
bool DPLX_KickerBreakpoints::findKickerPart(DPLX_Module* module, DPLX_Part* part) {
    if (part == nullptr || !part->hasDebugInformation() || installed_ != 0) return false;
    if (!(part->baseName().root().text() == EncodedString("debug", EncodedString::kUTF8))) return false;
    DPLX_Entry* anchors[kAnchorCount] = {};
    const List<DPLX_Entry*> entries = part->entries(1);
    unsigned filled = 0;
    for (unsigned e = entries.count(); e-- > 0 && filled < kAnchorCount;) {
        const EncodedString base = entries[e]->baseName();
        for (unsigned a = 0; a < kAnchorCount; ++a) {
            // A filled slot is kept, so of several entries with one name the last in the list
            // wins.
            if (anchors[a] != nullptr || !(base == EncodedString(kAnchorNames[a], EncodedString::kUTF8))) continue;
            anchors[a] = entries[e];
            ++filled;
        }
    }
    for (unsigned a = 0; a < kAnchorCount; ++a)
        if (anchors[a] == nullptr && required(static_cast<Anchor>(a))) return false;
    const RDR_Compiled_Unit* unit = part->compiledUnit();
    if (unit == nullptr || module->loadedModule() == nullptr) return false;
    const RDR_Link_Symbol* symbols[kWordCount] = {};
    const List<const RDR_Link_Symbol*>& globals = unit->global_variables();
    const EncodedString::Encoding encoding = unit->symbolNameEncoding();
    for (const RDR_Link_Symbol* symbol : globals) {
        if (symbol == nullptr || symbol->section == nullptr) continue;
        const EncodedString name(symbol->baseName.text(), encoding);
        for (unsigned w = 0; w < kWordCount; ++w)
            if (name == EncodedString(kWordNames[w], EncodedString::kUTF8)) symbols[w] = symbol;  // a later one replaces
    }
    for (unsigned w = 0; w < kWordCount; ++w)
        if (symbols[w] == nullptr && required(static_cast<Word>(w))) return false;
    DSL_Absolute_Location* words[kWordCount] = {};
    const DSL_Loaded_Module& loaded = *module->loadedModule();
    bool complete = true;
    for (unsigned w = 0; w < kWordCount; ++w) {
        if (symbols[w] == nullptr) continue;
        const CUL_Relocatable_Location where(loaded.file_name(), symbols[w]->section->id, symbols[w]->offset);
        words[w] = loaded.absolute_location(where);
        if (words[w] == nullptr && required(static_cast<Word>(w))) complete = false;
    }
    if (!complete) {
        for (DSL_Absolute_Location* w : words) delete w;
        return false;
    }
    clearWords();
    for (unsigned a = 0; a < kAnchorCount; ++a) anchors_[a] = anchors[a];
    for (unsigned w = 0; w < kWordCount; ++w) words_[w] = words[w];
    return true;
}

int DPLX_KickerBreakpoints::install() {
    for (unsigned a = 0; a < kAnchorCount; ++a)
        if (anchors_[a] == nullptr && required(static_cast<Anchor>(a))) return 1;
    for (unsigned w = 0; w < kWordCount; ++w)
        if (words_[w] == nullptr && required(static_cast<Word>(w))) return 1;
    if (installed_ != 0) return 1;
    installed_ = 1;
    DPLX_Thread_Manager& threads = collection_->process().threadManager();
    DSL_Absolute_Location* const depth = words_[kCallDepth];
    struct Action {
        int code;
        DSL_Absolute_Location* word;
    };
    auto make = [&](Anchor a, CUL_Condition* condition, std::initializer_list<Action> actions) -> DPLX_Breakpoint* {
        // Each condition must be a separate object, because the breakpoint's destructor deletes
        // the one it holds. Actions are attached in the listed order before append hands the
        // breakpoint to the collection.
        auto* made = new DPLX_KickerEntryBreakpoint(anchors_[a], collection_->allocate(), *collection_, condition);
        for (const Action& action : actions) made->addSpecialAction(action.code, action.word);
        collection_->append(made);
        return made;
    };
    make(kBegin, nullptr, {{1, nullptr}, {3, depth}, {2, nullptr}, {12, nullptr}, {5, nullptr}, {10, nullptr},
                           {0, nullptr}});
    make(kEnd, new DPLX_KickerEndCondition(threads, words_[kFlowValue]), {{1, nullptr}, {4, nullptr}});
    make(kSuspend, new DPLX_KickerSuspendCondition(threads, words_[kFlowValue]), {{1, nullptr}, {4, nullptr}});
    // Condition and breakpoint need each other: the condition is made first, passed to the
    // breakpoint's constructor, and then told which breakpoint's actions to rebuild.
    auto* resume = new DPLX_KickerResumeCondition(threads, words_[kFlowValue], depth);
    resume->setBreakpoint(make(kResume, resume, {{3, depth}, {2, nullptr}, {12, nullptr}}));
    make(kBeginMsg, nullptr,
         {{1, nullptr}, {3, depth}, {2, nullptr}, {12, nullptr}, {13, words_[kMsgType]}, {14, words_[kMsgCPLength]},
          {15, words_[kMsgCP]}, {16, words_[kMsgLength]}, {17, words_[kMsg]}});
    if (anchors_[kStopHere] != nullptr) make(kStopHere, nullptr, {{12, nullptr}, {12, nullptr}});
    if (anchors_[kStopAt] != nullptr && words_[kStopAtList] != nullptr)
        make(kStopAt, new DPLX_KickerStopAtCondition(*this), {});
    if (anchors_[kRunTo] != nullptr && words_[kRunToList] != nullptr)
        make(kRunTo, new DPLX_KickerRunToCondition(*this), {});
    // The library reads -1 as the sign that the debugger is attached.
    writeWord(words_[kAttached], -1);
    int started = 0;
    // A word that is 0 or unreadable is dropped, which turns the kStarted write in uninstall into
    // a no-op; a nonzero one is kept and reset to 0 there.
    if (!readWord(words_[kStarted], started) || started == 0) {
        delete words_[kStarted];
        words_[kStarted] = nullptr;
    } else {
        collection_->process().setKickerFlag();
    }
    return 0;
}

void DPLX_KickerBreakpoints::installUserBreakpoints(DSL_Absolute_Location* list, int installationType,
                                                    CUL_Condition* condition) {
    // The new list replaces the old one: earlier breakpoints of this type go even when the list is
    // null, empty or unreadable.
    collection_->remove_by_installation(installationType);
    if (list == nullptr) return;
    const unsigned n = collection_->process().dslProcess().addr_size() == 8 ? 8 : 4;
    Byte_String bytes;
    const unsigned got = list->read(bytes, n);
    if (got != n || bytes.length() < n) {
        traceDPLX(kSource, __LINE__,
                  "Read of debuggee memory at list pointer location 0x%llx failed.  Read %d bytes; expected %d bytes",
                  static_cast<unsigned long long>(list->address().value()), static_cast<int>(got), static_cast<int>(n));
        return;
    }
    // The word holds a pointer to an array of n-byte addresses that ends at a zero entry. With n 4
    // and two addresses stored from 0x1000, the loop reads 0x1000 and 0x1004, then meets the zero
    // at 0x1008 and ends with count 2.
    const unsigned long long pointer = target_bytes::readUnsigned(bytes.data(), n);
    if (pointer == 0) return;
    std::unique_ptr<DSL_Absolute_Location> entry(list->address_space().make_location(Unsigned_Bits(pointer)));
    if (entry == nullptr) return;
    int count = 0;
    for (;;) {
        Byte_String item;
        const unsigned read = entry->read(item, n);
        if (read != n || item.length() < n) {
            traceDPLX(kSource, __LINE__,
                      "Read of debuggee memory at list entry location 0x%llx failed.  Read %d bytes; expected %d bytes",
                      static_cast<unsigned long long>(entry->address().value()), static_cast<int>(read),
                      static_cast<int>(n));
            break;
        }
        const unsigned long long address = target_bytes::readUnsigned(item.data(), n);
        if (address == 0) break;
        traceDPLX(kSource, __LINE__, "Installing user kicker breakpoint type %d at 0x%llx", installationType, address);
        std::unique_ptr<DSL_Absolute_Location> at(list->address_space().make_location(Unsigned_Bits(address)));
        if (at != nullptr)
            collection_->append(
            new DPLX_Address_Breakpoint(installationType, *at, collection_->allocate(), *collection_, condition));
        ++count;
        *entry += Unsigned_Bits(static_cast<unsigned long long>(n));
    }
    traceDPLX(kSource, __LINE__, "Installed %d user kicker breakpoints", count);
}

// The breakpoints go while the words their conditions point to still exist; the debuggee's words
// are reset next, and only then are the locations those writes need deleted. Types 4 and 5 come
// from the stop-at and run-to conditions. Clearing installed_ lets a later module be taken.
void DPLX_KickerBreakpoints::uninstall() {
    if (installed_ == 0) return;
    collection_->remove_by_installation(5);
    collection_->remove_by_installation(4);
    collection_->remove_by_installation(3);
    writeWord(words_[kAttached], 0);
    writeWord(words_[kStarted], 0);
    clearWords();
    installed_ = 0;
}

DPLX_KickerEntryBreakpoint::~DPLX_KickerEntryBreakpoint() {
    delete kickerCondition_;
    kickerCondition_ = nullptr;
}

// Stops for the stepping or the action thread and writes the flow word at every hit, even with 0.
// The stepping thread is tested first: with lastExecuteCode 5 it stops with flow 0, with 2 it
// stops with flow 1. Another thread that is the action thread gets flow 1 whatever the code.
bool DPLX_KickerEndCondition::is_true(DSL_Thread& thread) {
    int stop = 0, flow = 0;
    if (matches(threads_->steppingThread, thread)) {
        stop = 1;
    } else if (matches(threads_->actionThread, thread)) {
        stop = 1;
        flow = 1;
    }
    if (stop == 1 && threads_->lastExecuteCode >= 1 && threads_->lastExecuteCode <= 4) flow = 1;
    writeWord(flow_, flow);
    return stop != 0;
}

// A hit by the stepping thread stops only for lastExecuteCode 1 or 3, even if it is the action
// thread too; a hit by another thread stops only for the action thread. The flow word receives the
// same 0 or 1 as the result.
bool DPLX_KickerSuspendCondition::is_true(DSL_Thread& thread) {
    int stop = 0;
    if (threads_->steppingThread == nullptr) {
        stop = matches(threads_->actionThread, thread) ? 1 : 0;
    } else if (matches(threads_->steppingThread, thread)) {
        stop = threads_->lastExecuteCode == 1 || threads_->lastExecuteCode == 3 ? 1 : 0;
    } else {
        stop = matches(threads_->actionThread, thread) ? 1 : 0;
    }
    writeWord(flow_, stop);
    return stop != 0;
}

// The answer is true in every case; what this decides is what the stop does. The actions left by
// install or the last hit are cleared and rebuilt according to the flow word.
bool DPLX_KickerResumeCondition::is_true(DSL_Thread&) {
    if (breakpoint_ == nullptr) return true;
    breakpoint_->clearSpecialActions();
    breakpoint_->addSpecialAction(3, depth_);
    // Starting at 0 sends a failed read down the same branch as a flow of 0.
    int flow = 0;
    readWord(flow_, flow);
    if (flow != 0) {
        breakpoint_->addSpecialAction(2, nullptr);
        breakpoint_->addSpecialAction(12, nullptr);
    } else {
        breakpoint_->addSpecialAction(1, nullptr);
        breakpoint_->addSpecialAction(4, nullptr);
    }
    return true;
}

// A hit here serves only to refresh the type 4 breakpoints from the list, and false keeps it from
// stopping the debuggee.
bool DPLX_KickerStopAtCondition::is_true(DSL_Thread&) {
    kicker_->installUserBreakpoints(kicker_->word(DPLX_KickerBreakpoints::kStopAtList), 4, nullptr);
    return false;
}

bool DPLX_KickerRunToCondition::is_true(DSL_Thread&) {
    // One condition object is shared by all run-to breakpoints and outlives each list, so it is
    // cleared before a new list is installed.
    kicker_->runToOnce()->clear();
    kicker_->installUserBreakpoints(kicker_->word(DPLX_KickerBreakpoints::kRunToList), 5, kicker_->runToOnce());
    return false;
}

// One fired_ flag serves the whole run-to list. With three addresses, the first hit at any of them
// returns true, and later hits at all three return false while the flag stays set.
bool DPLX_KickerRunToOnce::is_true(DSL_Thread&) {
    if (fired_ != 0) return false;
    fired_ = 1;
    return true;
}
