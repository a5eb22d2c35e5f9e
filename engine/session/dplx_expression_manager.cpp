/*
 * Keeps the monitored expressions of one debuggee process: creates them, evaluates them again,
 * parks those whose module or unit is missing and revives them when it appears. Creation,
 * activation and typed addresses meet in makeContext, which turns a position and a text into an
 * LCC_Expression or a result code. New entries go through add, which sets the state, refreshes the
 * hasMonitors flag and queues a change for the command processor. moduleRemoved and duRemoved
 * defer expressions but leave them listed; moduleLoaded and duCreated scan that same list and pass
 * matches to activate_expression.
 */
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_storage_manager.h"

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_expression.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_function_entry.h"
#include "engine/language/usl_thread.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/request.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_expression.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/debugger_settings.h"
#include "foundation/trace.h"
#include "foundation/unsigned_bits.h"

namespace {
const char kSource[] = "DPLX_Expression_Manager";
constexpr unsigned kCobol = 6;

// Blanks stripped at both ends.
std::string stripped(const EncodedString& text) {
    const ByteString bytes = text.convert(EncodedString::kUTF8);
    std::string s(reinterpret_cast<const char*>(static_cast<const unsigned char*>(bytes)), bytes.length());
    // "  a b " has its first non-blank at 2 and its last at 4, so 4 - 2 + 1 = 3 characters are
    // kept: "a b". Text made of blanks alone comes back empty.
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// An empty string fails the test, so blank input never counts as a number in parseAddress.
bool allOf(const std::string& s, const char* set) {
    return !s.empty() && s.find_first_not_of(set) == std::string::npos;
}
const char kDecimal[] = "0123456789";
const char kHex[] = "0123456789abcdefABCDEF";

// addressText asks this in mode 0: an expression of one of these types skips the item's own
// address and goes on to result_address.
bool isPointerType(int dataType) { return dataType == 4 || dataType == 5 || dataType == 20 || dataType == 22; }
}  // namespace

DPLX_Expression_Manager::DPLX_Expression_Manager(DPLX_Process& process) : ids_(1), process_(&process) {}

// Owns the expressions but not the storage monitors or monitored units, which are left alone here.
// A change still queued at the command processor is dropped before its expression is deleted, so
// that the processor isn't left with a pointer to freed memory.
DPLX_Expression_Manager::~DPLX_Expression_Manager() {
    Command_Processor& processor = process_->session().commandProcessor();
    // The test runs before the decrement, so the unsigned index goes from count - 1 down to 0 and
    // an empty list is skipped without wrapping.
    for (unsigned i = expressions_.count(); i-- > 0;) {
        processor.dropExpressionChange(expressions_[i]);
        delete expressions_[i];
    }
    expressions_.removeAll();
}

// Looks the unit up by id and falls back on the current unit, so the result may have another id
// than duId, or be null when there is no current unit. A non-null text asks for a trace of that
// fallback; callers pass it only after finding that duById knows no such unit.
DPLX_DU* DPLX_Expression_Manager::unitFor(unsigned duId, const EncodedString* text) const {
    DPLX_Thread_Manager& threads = process_->threadManager();
    if (duId != 0)
        if (DPLX_DU* du = threads.duById(static_cast<int>(duId))) return du;
    DPLX_DU* current = threads.currentDU();
    if (text != nullptr) {
        const ByteString t = text->convert(EncodedString::kUTF8);
        traceError(kSource, __LINE__, "Cannot activate expression %s on nonexistent DU %d. Using DU %d instead",
                   reinterpret_cast<const char*>(static_cast<const unsigned char*>(t)), static_cast<int>(duId),
                   current != nullptr ? current->id() : 0);
    }
    return current;
}

// Tries the file name first and the debuggee's name second. An empty name gives null, which
// createExpression takes as a reason to defer.
DPLX_Module* DPLX_Expression_Manager::moduleNamed(const EncodedString& name) const {
    if (name == EncodedString()) return nullptr;
    const FileName file(name);
    DPLX_Part_Manager& parts = process_->partManager();
    if (DPLX_Module* m = parts.moduleByFileName(file)) return m;
    return parts.moduleByDebuggeeName(file);
}

void DPLX_Expression_Manager::setHasMonitors() {
    // The conditional applies to the whole || test, so one expression or one storage monitor is
    // enough for 1. Monitored units aren't counted. Run this after a change to either of the two
    // lists.
    process_->threadManager().hasMonitors = expressions_.count() != 0 || storageMonitors_.count() != 0 ? 1 : 0;
}

// With kMayDefer set, a module that isn't loaded or a unit that doesn't exist yields a deferred
// expression and ExecRc_OK. Otherwise the names are translated to a part id and a file number and
// createEvaluated does the work, as it does at once without the flag. out is null unless the
// result is ExecRc_OK.
int DPLX_Expression_Manager::createExpression(unsigned char flags, unsigned short type, Std_Context& context,
                                              unsigned duId, const EncodedString& text,
                                              const EncodedString& moduleName, const EncodedString& partName,
                                              const EncodedString& fileName, unsigned& entryId,
                                              CUL_Message& message, DPLX_ExpressionBase*& out) {
    out = nullptr;
    if ((flags & kMayDefer) != 0) {
        DPLX_Module* module = moduleNamed(moduleName);
        const bool unitMissing = duId != 0 && process_->threadManager().duById(static_cast<int>(duId)) == nullptr;
        if (module == nullptr || unitMissing) {
            DPLX_DU* du = unitMissing ? process_->threadManager().currentDU() : unitFor(duId, nullptr);
            auto* lcc = new LCC_Expression(text);
            if (du != nullptr) lcc->evaluate_in(du->thread(), 0);
            // The id asked for is kept even when another unit evaluates the text meanwhile. With
            // duId 7 absent and unit 3 current, evaluation runs in 3 but 7 is recorded, and
            // duCreated can match the expression when unit 7 appears.
            const unsigned recorded = duId != 0 ? duId : (du != nullptr ? static_cast<unsigned>(du->id()) : 0);
            auto* e = new DPLX_Expression(lcc, du, recorded, ids_.allocate(), type, context, FileName(moduleName),
                                          FileName(partName), FileName(fileName));
            add(e, true);
            out = e;
            return ExecRc_OK;
        }
        const FileName part(partName);
        DPLX_Part* found = module->findPartByFileName(part);
        if (found == nullptr) found = module->findPartBySourceName(part);
        if (found != nullptr) {
            if (DPLX_Source_View* view = found->sourceViewByName(FileName(fileName))) {
                flags = static_cast<unsigned char>(flags & ~kMayDefer);
                // Only a part and view that are both found replace the caller's position;
                // otherwise createEvaluated works from the context as given.
                context.partId = found->id();
                context.fileNumber = static_cast<unsigned>(view->number());
            }
        }
    }
    return createEvaluated(flags, type, context, duId, text, entryId, message, out);
}

int DPLX_Expression_Manager::createEvaluated(unsigned char flags, unsigned short type, Std_Context& context,
                                             unsigned duId, const EncodedString& text, unsigned& entryId,
                                             CUL_Message& message, DPLX_ExpressionBase*& out) {
    // Preset because makeContext returns null on some paths without setting rc.
    int rc = ExecRc_BadExpr;
    DPLX_DU* du = unitFor(duId, nullptr);
    const unsigned unitId = du != nullptr ? static_cast<unsigned>(du->id()) : 0;
    LCC_Expression* lcc = makeContext(rc, context, unitId, text, entryId, message, nullptr);
    if (lcc == nullptr) {
        if (message.isBlank()) message = CUL_Message(kInvalidExpression);
        return rc;
    }
    if (du != nullptr) lcc->evaluate_in(du->thread(), static_cast<int>(0));
    // Looked up after makeContext, which may have replaced context.partId with the part the unit
    // currently stands in.
    DPLX_Part* part = process_->partManager().partById(context.partId);
    auto* e = new DPLX_Expression(lcc, du, unitId, part != nullptr ? part->module() : nullptr, context,
                                  ids_.allocate(), type, entryId);
    add(e, false);
    if ((flags & kCreateEnabled) == 0) e->disable();
    out = e;
    return ExecRc_OK;
}

// Returns null when resolve leaves no address text. The id is taken first because the object
// carries it, so the failure path has to give it back as well as delete the object; nothing has
// been listed or reported by then.
DPLX_ExpressionSpecial* DPLX_Expression_Manager::addSpecialExpression(unsigned short type, Std_Context& context,
                                                                       unsigned duId, const EncodedString& text) {
    DPLX_Part* part = process_->partManager().partById(context.partId);
    DPLX_DU* du = unitFor(duId, process_->threadManager().duById(static_cast<int>(duId)) == nullptr ? &text : nullptr);
    const unsigned id = ids_.allocate();
    auto* e = new DPLX_ExpressionSpecial(du, context, text, id, type, part != nullptr ? part->module() : nullptr);
    e->resolve();
    if (e->addressText() == nullptr) {
        delete e;
        ids_.release(id);
        return nullptr;
    }
    add(e, false);
    return e;
}

// Takes ownership, since the destructor deletes what is listed. The state is assigned, not or-ed,
// so bits set earlier are lost, and it is set before reportChange hands the expression on.
// deferralCount_ lets moduleLoaded and duCreated return at once when nothing was ever deferred.
void DPLX_Expression_Manager::add(DPLX_ExpressionBase* expression, bool deferred) {
    expressions_.append(expression);
    if (deferred) ++deferralCount_;
    expression->state = deferred ? DPLX_ExpressionBase::kAddedDeferred : DPLX_ExpressionBase::kAdded;
    setHasMonitors();
    reportChange(expression);
}

void DPLX_Expression_Manager::reportChange(DPLX_ExpressionBase* expression) {
    process_->session().commandProcessor().addExpressionChange(expression);
}

// Binds an expression to the module, part and unit present now. Part id and file number are looked
// up again by name, because a module loaded again may have other ids. The expression is modified
// only after makeContext succeeds, so a failure leaves its old LCC_Expression and context in
// place. Special expressions are refused with ExecRc_BadExpr.
int DPLX_Expression_Manager::activate_expression(DPLX_ExpressionBase* expression, CUL_Message& message) {
    if (expression->special()) return ExecRc_BadExpr;
    auto* e = static_cast<DPLX_Expression*>(expression);
    DPLX_Module* module = moduleNamed(e->moduleName.text());
    DPLX_Part* part = nullptr;
    if (module != nullptr) {
        part = module->findPartByFileName(e->partName);
        if (part == nullptr) part = module->findPartBySourceName(e->partName);
    }
    DPLX_Source_View* view = part != nullptr ? part->sourceViewByName(e->fileName) : nullptr;
    const EncodedString text(e->text());
    DPLX_DU* du = unitFor(e->duId, process_->threadManager().duById(static_cast<int>(e->duId)) == nullptr ? &text
                                                                                                        : nullptr);
    // Only the view and line carry over from the stored context; a part or source view that isn't
    // found becomes 0.
    Std_Context context;
    context.view = e->context.view;
    context.line = e->context.line;
    context.partId = part != nullptr ? part->id() : 0;
    context.fileNumber = view != nullptr ? static_cast<unsigned>(view->number()) : 0;
    unsigned entryId = e->entryId;
    int rc = ExecRc_BadExpr;
    LCC_Expression* lcc = makeContext(rc, context, du != nullptr ? static_cast<unsigned>(du->id()) : 0, text,
                                      entryId, message, nullptr);
    if (lcc == nullptr) {
        if (message.isBlank()) message = CUL_Message(kInvalidExpression);
        return rc;
    }
    // Read before setLccExpression, so that an expression the user had disabled is disabled again
    // afterwards.
    const bool wasDisabled = !e->enabled();
    e->setLccExpression(lcc);
    e->du = du;
    if (du != nullptr) e->duId = static_cast<unsigned>(du->id());
    e->module = module;
    e->context = context;
    e->entryId = entryId;
    if (wasDisabled) e->disable();
    return ExecRc_OK;
}

// Searches the manager's own list, then the local expressions of the monitored units; null if
// neither has the id.
DPLX_ExpressionBase* DPLX_Expression_Manager::findExpression(unsigned id) const {
    for (unsigned i = expressions_.count(); i-- > 0;)
        if (expressions_[i]->id == id) return expressions_[i];
    for (unsigned i = monitoredDUs_.count(); i-- > 0;)
        if (DPLX_Expression* local = monitoredDUs_[i]->findLocal(id)) return local;
    return nullptr;
}

// An expression from the own list gives up its id here, while a local one is taken from its unit.
// Neither is deleted at this point: the object is marked MonDeleted and passed to the command
// processor, so the removal can be reported. An unknown id gives ExecRc_BadExpr and changes
// nothing.
int DPLX_Expression_Manager::freeExpression(unsigned id) {
    DPLX_ExpressionBase* found = nullptr;
    for (unsigned i = expressions_.count(); i-- > 0;) {
        if (expressions_[i]->id != id) continue;
        found = expressions_[i];
        expressions_.remove(i);
        ids_.release(id);
        setHasMonitors();
        break;
    }
    if (found == nullptr) {
        for (unsigned i = monitoredDUs_.count(); i-- > 0 && found == nullptr;) found = monitoredDUs_[i]->takeLocal(id);
    }
    if (found == nullptr) return ExecRc_BadExpr;
    found->state |= DPLX_ExpressionBase::MonDeleted;
    reportChange(found);
    return ExecRc_OK;
}

// A write can change what other expressions show, for instance through a pointer to the same
// storage, so expressions, storage monitors and monitored units are refreshed afterwards. If
// update_value returns nonzero, that code is passed on and nothing is refreshed.
int DPLX_Expression_Manager::modifyValue(LCC_Expression_Node& node, const EncodedString& text,
                                         CUL_Message& message) {
    const int rc = node.update_value(text, message);
    if (rc != 0) return rc;
    updateAll();
    for (unsigned i = monitoredDUs_.count(); i-- > 0;) monitoredDUs_[i]->refresh();
    return ExecRc_OK;
}

// A nonzero result from update is the sign of a change, and only those expressions are reported.
void DPLX_Expression_Manager::updateAll() {
    for (unsigned i = expressions_.count(); i-- > 0;)
        if (expressions_[i]->update() != 0) reportChange(expressions_[i]);
    // The storage monitors are refreshed here, after the expressions.
    for (unsigned i = 0; i < storageMonitors_.count(); ++i) storageMonitors_[i]->refresh();
}

// Sorts a typed text into literal or expression. On ExecRc_OK either text holds digits and lcc is
// null, or lcc is set and text is empty; the two callers rely on this to know whether addressText
// must still run. "1234" gives "1234", "0x1F" gives "1F", and "BEEF" is tried as an expression
// first and read as hex only if that fails.
int DPLX_Expression_Manager::parseAddress(EncodedString& text, const EncodedString& source, Std_Context& context,
                                          MonitorPlace* place, LCC_Expression*& lcc, DPLX_DU* du,
                                          CUL_Message& message) {
    text = EncodedString();
    lcc = nullptr;
    const std::string s = stripped(source);
    if (allOf(s, kDecimal)) {
        text = EncodedString(s.c_str(), EncodedString::kUTF8);
        return ExecRc_OK;
    }
    // At least one digit must follow the prefix: "0x" has size 2, fails here and goes on to be
    // tried as an expression.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && allOf(s.substr(2), kHex)) {
        text = EncodedString(s.substr(2).c_str(), EncodedString::kUTF8);
        return ExecRc_OK;
    }
    int rc = ExecRc_BadAddress;
    unsigned entryId = place != nullptr ? *place->entryId : 0;
    const unsigned unitId = du != nullptr ? static_cast<unsigned>(du->id()) : 0;
    lcc = makeContext(rc, context, unitId, source, entryId, message, place);
    if (lcc == nullptr && rc == ExecRc_AmbiguousContext && du != nullptr) {
        // The function the unit stands in decides.
        DSL_Absolute_Location& here = du->thread().dsl_thread().location();
        DPLX_Part* part = process_->partManager().partAt(here, 0);
        if (DPLX_Entry* entry = part != nullptr ? part->entryAtLocation(here) : nullptr) {
            // The second try passes this function's entry id, which makeContext uses to pin a line
            // to one location.
            entryId = entry->id();
            lcc = makeContext(rc, context, unitId, source, entryId, message, place);
        }
    }
    if (place != nullptr) *place->entryId = entryId;
    if (lcc != nullptr) {
        message = CUL_Message();
        return ExecRc_OK;
    }
    // The failed attempt may have filled message, so it is cleared once the text is accepted as
    // bare hex digits such as "12AB".
    if (allOf(s, kHex)) {
        text = EncodedString(s.c_str(), EncodedString::kUTF8);
        message = CUL_Message();
        return ExecRc_OK;
    }
    return ExecRc_BadAddress;
}

// A literal is finished after parseAddress. For an expression, success leaves lcc with the caller
// along with the address text, while failure deletes it and nulls the pointer, so lcc is non-null
// only together with ExecRc_OK.
int DPLX_Expression_Manager::evaluateAddress(EncodedString& text, const EncodedString& source, Std_Context& context,
                                             LCC_Expression*& lcc, DPLX_DU* du, CUL_Message& message, int mode) {
    const int rc = parseAddress(text, source, context, nullptr, lcc, du, message);
    if (rc != ExecRc_OK || lcc == nullptr) return rc;
    if (addressText(text, *lcc, du, mode) == ExecRc_OK) return ExecRc_OK;
    delete lcc;
    lcc = nullptr;
    text = EncodedString();
    return ExecRc_BadAddress;
}

// Works like evaluateAddress in mode 0, but passes the place on, so that makeContext can hand back
// a replaced context and a chosen entry id. place itself is a copy, yet the context and entry id
// it points to are the caller's own.
int DPLX_Expression_Manager::evaluateStorageAddress(EncodedString& text, const EncodedString& source,
                                                    MonitorPlace place, LCC_Expression*& lcc, DPLX_DU* du,
                                                    CUL_Message& message) {
    const int rc = parseAddress(text, source, *place.context, &place, lcc, du, message);
    if (rc != ExecRc_OK || lcc == nullptr) return rc;
    if (addressText(text, *lcc, du, 0) == ExecRc_OK) return ExecRc_OK;
    delete lcc;
    lcc = nullptr;
    text = EncodedString();
    return ExecRc_BadAddress;
}

// Mode 1, and mode 0 when kSTG_ADDR_NEW is nonzero, evaluate the expression and try the item's own
// address first; mode 2 goes straight to result_address. In mode 0 a pointer type passes over
// item_address. A failed item_address also falls through, but a null root or an error node ends in
// ExecRc_BadAddress at once.
int DPLX_Expression_Manager::addressText(EncodedString& text, LCC_Expression& lcc, DPLX_DU* du, int mode) {
    const bool newStyle = DebuggerSettings::instance()->number(DebuggerSettings::kSTG_ADDR_NEW) != 0;
    if (mode == 1 || (mode == 0 && newStyle)) {
        LCC_Expression_Node* root = du != nullptr ? lcc.evaluate_in(du->thread(), 0) : lcc.evaluate();
        if (root == nullptr || root->error_node()) {
            text = EncodedString();
            return ExecRc_BadAddress;
        }
        TYPE_INDEX type{};
        const bool pointer = root->type() != nullptr && isPointerType(root->type()->data_type());
        if (mode == 1 || !pointer) {
            EncodedString address;
            if (root->item_address(address, type, false)) {
                text = address;
                return ExecRc_OK;
            }
        }
    }
    Unsigned_Bits address;
    // A zero return from result_address is taken as success, hence the negation. This route needs
    // a unit; without one only the item address above can succeed.
    if (du != nullptr && lcc.result_address_possible(du->thread()) != 0 && !lcc.result_address(du->thread(), address)) {
        formatHex(address, text, process_->dslProcess().addr_size());
        return ExecRc_OK;
    }
    text = EncodedString();
    return ExecRc_BadAddress;
}

// Settles the position, resolves it to one source location and has the language services build the
// expression. Null means failure, but rc is left untouched for an empty text or when
// create_expression_at_unit gives null, so callers must preset it. context and entryId are in-out:
// they may come back as the unit's current position and the entry that settled an ambiguity.
LCC_Expression* DPLX_Expression_Manager::makeContext(int& rc, Std_Context& context, unsigned duId,
                                                     const EncodedString& text, unsigned& entryId,
                                                     CUL_Message& message, MonitorPlace* place) {
    if (text == EncodedString()) return nullptr;
    DPLX_Part_Manager& parts = process_->partManager();
    DPLX_DU* du = duId != 0 ? process_->threadManager().duById(static_cast<int>(duId)) : nullptr;
    if (du != nullptr) {
        DPLX_Part* given = parts.partById(context.partId);
        const bool cobolWithoutLines = given != nullptr && given->language() == kCobol &&
                                       given->sourceView(static_cast<int>(context.fileNumber)) == nullptr;
        // With view 0, or a COBOL part that has no view for the file, there is no source line to
        // start from, so the unit's current position takes over.
        if (context.view == 0 || cobolWithoutLines) {
            const DPLX_LocationViews& here = du->currentContext(1);
            context.view = 1;
            context.partId = here.partId;
            context.fileNumber = here.fileNumber;
            context.line = here.sourceLine;
            if (place != nullptr) {
                *place->context = context;
                entryId = *place->entryId;
            }
        }
    }
    DPLX_Part* part = parts.partById(context.partId);
    if (part == nullptr) {
        rc = ExecRc_AmbiguousContext;
        return nullptr;
    }
    USL_Thread* thread = du != nullptr ? &du->thread() : nullptr;
    // Without a unit of its own the text is evaluated on the current unit's thread. If that is
    // missing as well, thread stays null and the checks below reject the request.
    if (thread == nullptr && process_->threadManager().currentDU() != nullptr)
        thread = &process_->threadManager().currentDU()->thread();
    LCC_Expression_Interface* services = LCC_Expression_Interface::instance();
    // Without debug information there are no lines to resolve, so the text is bound to the
    // compiled unit as a whole and the line in context plays no part.
    if (!part->hasDebugInformation()) {
        if (part->asDisassemblyPart() != nullptr || part->unit() == nullptr || thread == nullptr) {
            rc = ExecRc_AmbiguousContext;
            return nullptr;
        }
        return services->create_expression_at_unit(text, *part->unit(), *thread, message);
    }
    // A disassembly or mixed position names its source line first.
    unsigned fileNumber = context.fileNumber;
    // Held in locals, so that context isn't rewritten with a converted file and line until an
    // expression has been made.
    unsigned line = context.line;
    if (context.view == 2 || context.view == 3) {
        const Std_View converted = part->convertContext(context);
        fileNumber = converted.fileNumber;
        line = converted.sourceLine;
    } else if (context.view != 1) {
        rc = ExecRc_ViewNotAvail;
        return nullptr;
    }
    DPLX_Source_View* view = part->sourceView(static_cast<int>(fileNumber));
    USL_Compiled_Unit* unit = part->unit();
    if (view == nullptr || view->fileInclusion() == nullptr || unit == nullptr || thread == nullptr) {
        rc = ExecRc_ViewNotAvail;
        return nullptr;
    }
    // A known entry pins the line to that function's location. With entryId 0 the line must be
    // unambiguous or be settled by the step below.
    DPLX_Entry* entry = entryId != 0 ? part->entryById(entryId) : nullptr;
    const CUL_Relocatable_Location* pinned =
        entry != nullptr && entry->usl() != nullptr ? &entry->usl()->location() : nullptr;
    LCC_Expanded_Source_Location where(unit->lcc_unit(), *view->fileInclusion(), static_cast<int>(line), pinned);
    // If the unit stands in this same part, the function around its current location decides and
    // its id is reported through entryId. A unit standing in another part can't help, since its
    // entry doesn't belong to this one.
    if (where.is_ambiguous() != 0 && du != nullptr) {
        DSL_Absolute_Location& here = du->thread().dsl_thread().location();
        if (parts.partAt(here, 0) == part) {
            if (DPLX_Entry* around = part->entryAtLocation(here)) {
                if (around->usl() != nullptr) {
                    where.set(static_cast<int>(line), &around->usl()->location());
                    entryId = around->id();
                    if (place != nullptr) *place->entryId = entryId;
                }
            }
        }
    }
    if (where.is_ambiguous() != 0) {
        rc = ExecRc_AmbiguousContext;
        return nullptr;
    }
    LCC_Expression* lcc = services->create_expression_at_line(where, text, *unit, *thread, message);
    if (lcc == nullptr) {
        rc = ExecRc_ViewNotAvail;
        return nullptr;
    }
    // The result is stated as a source position: a disassembly request comes back as view 1 with
    // the converted file and line, and createEvaluated and activate_expression store it in that
    // form.
    context.view = 1;
    context.fileNumber = fileNumber;
    context.line = static_cast<unsigned>(where.line());
    return lcc;
}

// Revives deferred expressions recorded under either name of the module. One whose unit doesn't
// exist yet stays deferred and waits for duCreated, so module and unit may appear in either order.
void DPLX_Expression_Manager::moduleLoaded(DPLX_Module* module) {
    if (deferralCount_ == 0 || module == nullptr) return;
    for (unsigned i = expressions_.count(); i-- > 0;) {
        DPLX_ExpressionBase* e = expressions_[i];
        if (!e->deferred()) continue;
        if (!(e->moduleName == module->loadedName()) && !(e->moduleName == module->displayName())) continue;
        if (process_->threadManager().duById(static_cast<int>(e->duId)) == nullptr) continue;
        e->state = static_cast<unsigned short>(e->state & ~DPLX_ExpressionBase::MonDeferred);
        CUL_Message message;
        activate_expression(e, message);
    }
}

// The counterpart of moduleLoaded: here the unit has appeared, and the module must already be
// known by file name or the expression stays deferred.
void DPLX_Expression_Manager::duCreated(DPLX_DU* du) {
    if (deferralCount_ == 0 || du == nullptr) return;
    for (unsigned i = expressions_.count(); i-- > 0;) {
        DPLX_ExpressionBase* e = expressions_[i];
        if (!e->deferred() || e->duId != static_cast<unsigned>(du->id())) continue;
        if (process_->partManager().moduleByFileName(e->moduleName) == nullptr) continue;
        e->state = static_cast<unsigned short>(e->state & ~DPLX_ExpressionBase::MonDeferred);
        CUL_Message message;
        activate_expression(e, message);
    }
}

// Defers the expressions bound to the module instead of deleting them. The pointer is cleared
// because the module is going away, while moduleName isn't touched here, as moduleLoaded needs it
// for its match.
void DPLX_Expression_Manager::moduleRemoved(DPLX_Module* module) {
    // The storage monitors are told of the removal here, before the
    // expressions.
    for (unsigned i = storageMonitors_.count(); i-- > 0;) storageMonitors_[i]->moduleRemoved(module);
    for (unsigned i = expressions_.count(); i-- > 0;) {
        DPLX_ExpressionBase* e = expressions_[i];
        if (e->module != module) continue;
        e->makeDeferred();
        e->module = nullptr;
        ++deferralCount_;
    }
}

// Only the unit pointer is cleared here and duId is left alone, so a later unit with the same id
// can bring the expression back through duCreated.
void DPLX_Expression_Manager::duRemoved(DPLX_DU* du) {
    for (unsigned i = expressions_.count(); i-- > 0;) {
        DPLX_ExpressionBase* e = expressions_[i];
        if (e->du != du) continue;
        e->makeDeferred();
        e->du = nullptr;
        ++deferralCount_;
    }
}

// Copies the expressions recorded for oldDU in another manager to newDU in this one. A clone's id
// is claimed, then the clone is activated, and only then added, so one that can't be activated is
// deleted and its id released before it was listed or reported. Walking upwards keeps the original
// order.
void DPLX_Expression_Manager::copyFrom(DPLX_DU* newDU, DPLX_DU* oldDU, DPLX_Expression_Manager& other) {
    if (newDU == nullptr || oldDU == nullptr) return;
    for (unsigned i = 0; i < other.expressions_.count(); ++i) {
        DPLX_ExpressionBase* e = other.expressions_[i];
        if (e->duId != static_cast<unsigned>(oldDU->id())) continue;
        DPLX_ExpressionBase* copy = e->clone(*newDU, true);
        if (copy == nullptr) continue;
        ids_.claim(copy->id);
        CUL_Message message;
        if (activate_expression(copy, message) != ExecRc_OK) {
            ids_.release(copy->id);
            delete copy;
            continue;
        }
        add(copy, copy->deferred());
    }
}

// findItem gives 0 for a monitor not yet listed, so registering twice has no effect and one
// removal is enough. The manager doesn't own the monitor; it has to be removed before it is
// destroyed, since updateAll and moduleRemoved call through the pointer.
void DPLX_Expression_Manager::addStorageMonitor(DPLX_Storage_Manager* monitor) {
    if (storageMonitors_.findItem(monitor) != 0) return;
    storageMonitors_.append(monitor);
    setHasMonitors();
}

void DPLX_Expression_Manager::removeStorageMonitor(DPLX_Storage_Manager* monitor) {
    for (unsigned i = storageMonitors_.count(); i-- > 0;) {
        if (storageMonitors_[i] != monitor) continue;
        storageMonitors_.remove(i);
        break;
    }
    setHasMonitors();
}

// Registers a unit whose local expressions findExpression, freeExpression and modifyValue then
// reach. Duplicates are ignored, which lets removeMonitoredDU stop at the first match. The pointer
// isn't owned and has to be removed before the unit is deleted.
void DPLX_Expression_Manager::addMonitoredDU(DPLX_DU* du) {
    if (monitoredDUs_.findItem(du) == 0) monitoredDUs_.append(du);
}

void DPLX_Expression_Manager::removeMonitoredDU(DPLX_DU* du) {
    for (unsigned i = monitoredDUs_.count(); i-- > 0;) {
        if (monitoredDUs_[i] != du) continue;
        monitoredDUs_.remove(i);
        return;
    }
}
