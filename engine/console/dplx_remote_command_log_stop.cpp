// The console's breakpoint, monitor and assignment commands.
#include <memory>

#include "engine/breakpoints/dplx_breakpoint.h"
#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/console/dplx_command_log_keywords.h"
#include "engine/console/dplx_remote_command_breakpoint.h"
#include "engine/console/dplx_remote_command_location.h"
#include "engine/console/dplx_remote_command_log.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_expression.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_register.h"
#include "engine/session/dplx_register_manager.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_thread_manager.h"

namespace {

// Parses the commands that manage breakpoints and monitors and that assign registers and
// expressions. processStop, processMonitor and processSet read one keyword and hand the line to a
// worker, which takes the remaining words from line_ in a fixed order. The workers then call
// checkAllowed, send their requests and take the outcome from built_. Only setExpression goes
// another way: it sends no request and changes the value through the expression manager, using a
// temporary expression.
constexpr auto kShort = DPLX_Command_StringRO::kLength16;
constexpr unsigned kNone = DPLX_CommandLogKeywords::kNotFound;

// Keyword ranges and indexes.
constexpr unsigned kStopRange = 5;
constexpr unsigned kMonitorRange = 7;
constexpr unsigned kSetRange = 9;
// The numbers are positions in the keyword table, which runs on from range to range, so they must
// change together with it. A number is compared only after a lookup in the range it belongs to.
constexpr unsigned kAt = 23;
constexpr unsigned kIn = 24;
constexpr unsigned kOn = 25;
constexpr unsigned kChange = 26;
constexpr unsigned kLoad = 27;
constexpr unsigned kStopDelete = 29;
constexpr unsigned kStopEnable = 30;
constexpr unsigned kStopDisable = 31;
constexpr unsigned kStopAll = 32;
constexpr unsigned kMonitorDelete = 39;
constexpr unsigned kMonitorEnable = 40;
constexpr unsigned kMonitorDisable = 41;
constexpr unsigned kMonitorCreate = 42;
constexpr unsigned kMonitorAll = 44;
constexpr unsigned kRegister = 50;
constexpr unsigned kSetTo = 52;
constexpr unsigned kExpression = 53;

// Request codes.
constexpr int kClear = 32;
constexpr int kDisable = 33;
constexpr int kEnable = 34;
constexpr int kExpressionCreate = 3;
constexpr int kExpressionDisable = 4;
constexpr int kExpressionEnable = 5;
constexpr int kExpressionFree = 6;
constexpr int kRegisterSet = 57;

constexpr unsigned char kCreateEnabled = 0x80;
// The type given to monitors created here, and the only type that monitorAction sends requests
// for.
constexpr unsigned short kProgramMonitor = 0;

unsigned lookup(const EncodedString& word, unsigned range) {
    return DPLX_CommandLogKeywords::instance()->lookup(word, range);
}

}  // namespace

// ---- stop ----

void DPLX_RemoteCommandLog::processStop(Command_Processor& processor) {
    // stopAction uses the process without a test of its own, so this one has to stay ahead of it.
    if (session.process() == nullptr) refuse();
    if (!tokensLeft()) syntaxError();
    switch (lookup(line_.nextToken(), kStopRange)) {
    case kAt: stopAt(processor); break;
    case kIn: stopIn(processor); break;
    case kOn: stopOn(processor); break;
    // Delete, enable and disable differ only in the request code; parsing and sending are the
    // same.
    case kStopDelete: stopAction(kClear, processor); break;
    case kStopEnable: stopAction(kEnable, processor); break;
    case kStopDisable: stopAction(kDisable, processor); break;
    default:
        putBack();
        syntaxError();
    }
}

void DPLX_RemoteCommandLog::stopAt(Command_Processor& processor) {
    DPLX_RemoteCommandBreakpoint breakpoint(0);
    DPLX_Std_Context place;
    // Fills in the place and the flags that say which of its parts are valid. The branches below
    // go by those flags, with the address tested first.
    resolveContext(place, 0);
    breakpoint.type = DPLX_RemoteCommandBreakpoint::kLine;
    if ((place.flags & DPLX_Std_Context::kAddress) != 0) {
        // A line breakpoint reads a context as a source line, so a typed
        // address is asked for as an address breakpoint at that address.
        breakpoint.type = DPLX_RemoteCommandBreakpoint::kAddress;
        breakpoint.expression = place.addressText;
    } else if ((place.flags & DPLX_Std_Context::kResolved) != 0) {
        breakpoint.context = place.context;
    } else {
        // Names of a module not loaded yet: the request goes out deferred.
        breakpoint.context.line = place.line;
        breakpoint.fileName = place.fileName;
        // Copied only when the flag says the name is there; otherwise the breakpoint keeps its
        // initial value.
        if ((place.flags & DPLX_Std_Context::kPartName) != 0) breakpoint.partName = place.qualifier.partName;
        if ((place.flags & DPLX_Std_Context::kModuleName) != 0) breakpoint.moduleName = place.qualifier.moduleName;
    }
    breakpointTail(breakpoint, true, processor);
}

void DPLX_RemoteCommandLog::stopIn(Command_Processor& processor) {
    if (!tokensLeft()) syntaxError();
    DPLX_RemoteCommandBreakpoint breakpoint(0);
    breakpoint.type = DPLX_RemoteCommandBreakpoint::kEntry;
    breakpoint.expression = line_.nextToken();
    DPLX_CommandLogQualifier qualifier;
    qualifier.parse(line_);
    // An empty name means that the qualifier held none, so the breakpoint's own value is left
    // alone.
    if (qualifier.partName.text().length() != 0) breakpoint.partName = qualifier.partName;
    if (qualifier.moduleName.text().length() != 0) breakpoint.moduleName = qualifier.moduleName;
    breakpointTail(breakpoint, true, processor);
}

void DPLX_RemoteCommandLog::stopOn(Command_Processor& processor) {
    if (!tokensLeft()) syntaxError();
    DPLX_RemoteCommandBreakpoint breakpoint(1);
    switch (lookup(line_.nextToken(), kStopRange)) {
    case kChange:
        breakpoint.type = DPLX_RemoteCommandBreakpoint::kChangeAddress;
        if (!tokensLeft()) syntaxError();
        breakpoint.expression = line_.nextToken();
        // Only a change breakpoint has a size, so it is read here and not in breakpointTail, which
        // every form shares.
        if (!breakpoint.parseSize(line_)) syntaxError();
        break;
    case kLoad:
        breakpoint.type = DPLX_RemoteCommandBreakpoint::kLoad;
        if (!tokensLeft()) syntaxError();
        breakpoint.expression = line_.nextToken();
        break;
    default:
        putBack();
        syntaxError();
    }
    // These forms take no condition, so an "if" on the line is not parsed as one.
    breakpointTail(breakpoint, false, processor);
}

// Reads what the stop forms have in common and sends the breakpoint. The order is fixed: thread,
// frequency, condition, id, end of line. The caller must have set the type and the place before,
// since requestCode and issue work from the breakpoint as it stands.
void DPLX_RemoteCommandLog::breakpointTail(DPLX_RemoteCommandBreakpoint& breakpoint, bool condition,
                                           Command_Processor& processor) {
    // The default is 0 and not the current thread, unlike in setRegister.
    breakpoint.threadId = parseThread(0);
    if (!breakpoint.parseFrequency(line_)) syntaxError();
    if (condition && !breakpoint.parseCondition(line_)) syntaxError();
    if (!breakpoint.parseId(line_)) syntaxError();
    // The whole line has to be parsed before the request is issued, so a mistake at its end
    // creates no breakpoint.
    requireEnd();
    checkAllowed(breakpoint.requestCode(), processor);
    // The issued command is held in built_ from here on; the null test and the two uses below
    // depend on that.
    keep(breakpoint.issue(processor));
    if (built_ == nullptr) refuse();
    // A refused breakpoint shows through the request's reply message.
    built_->echoResult(processor);
    mode = built_->mode;
}

void DPLX_RemoteCommandLog::stopAction(int requestCode, Command_Processor& processor) {
    if (!tokensLeft()) syntaxError();
    const EncodedString word = line_.nextToken();
    requireEnd();
    const bool all = lookup(word, kStopRange) == kStopAll;
    // A number must pass two tests, digits alone and then readNumber, so a form that only
    // readNumber would accept is still a syntax error.
    if (!all && !CharString().loadFrom(word, EncodedString::kUTF8).isDigits()) {
        putBack();
        syntaxError();
    }
    unsigned number = 0;
    if (!all && !readNumber(word, number)) {
        putBack();
        syntaxError();
    }
    checkAllowed(requestCode, processor);
    // The ids are copied out first, so that the manager's list is not being walked while requests
    // go out.
    List<unsigned> ids;
    if (all) {
        DPLX_Breakpoint_Manager& collection = session.process()->breakpointManager();
        // The user interface's breakpoints: the engine's own carry hit actions.
        for (DPLX_Breakpoint* b : collection.breakpoints())
            if (b->specialActions().count() == 0) ids.append(b->id());
        // None: an id nobody has, which the request refuses as any unknown one.
        if (ids.count() == 0) ids.append(collection.allocate());
    } else {
        ids.append(number);
    }
    // One request per id: if breakpoints 2, 5 and 7 exist and 5 has a special action, "all" sends
    // two requests, for 2 and for 7.
    for (unsigned id : ids) {
        Request request(requestCode);
        request.buffer.write_integer(id);
        // The return value is not tested here, so a null for one id does not keep the remaining
        // requests from going out. The outcome is read from built_ after the loop.
        runRequest(request.buffer, processor);
    }
    if (built_ == nullptr) refuse();
    takeModeAndCode();
}

// ---- monitor ----

void DPLX_RemoteCommandLog::processMonitor(Command_Processor& processor) {
    // monitorAction uses the process without testing it again, so the check belongs here, before
    // any worker is called.
    if (session.process() == nullptr) refuse();
    if (!tokensLeft()) syntaxError();
    switch (lookup(line_.nextToken(), kMonitorRange)) {
    case kMonitorDelete: monitorAction(kExpressionFree, processor); break;
    case kMonitorEnable: monitorAction(kExpressionEnable, processor); break;
    case kMonitorDisable: monitorAction(kExpressionDisable, processor); break;
    case kMonitorCreate: monitorCreate(processor); break;
    default:
        putBack();
        syntaxError();
    }
}

void DPLX_RemoteCommandLog::monitorAction(int requestCode, Command_Processor& processor) {
    if (!tokensLeft()) syntaxError();
    const EncodedString word = line_.nextToken();
    requireEnd();
    DPLX_Expression_Manager& expressions = session.process()->expressionManager();
    // Ids and types first: the requests change the list.
    struct Monitor {
        unsigned id;
        unsigned short type;
    };
    // Id and type are copied as values, so the loop below needs no expression pointer that a
    // delete request could have made invalid.
    List<Monitor> monitors;
    if (lookup(word, kMonitorRange) == kMonitorAll) {
        for (DPLX_ExpressionBase* e : expressions.expressions()) monitors.append(Monitor{e->id, e->monitorType});
    } else {
        unsigned number = 0;
        if (!readNumber(word, number)) {
            putBack();
            syntaxError();
        }
        // A single id is looked up before anything is sent, so an unknown one is refused here. A
        // known one must still have the right type to get past the loop below.
        DPLX_ExpressionBase* found = expressions.findExpression(number);
        if (found == nullptr) refuse();
        monitors.append(Monitor{found->id, found->monitorType});
    }
    checkAllowed(requestCode, processor);
    // Monitor ids are 32 bits above 308, the unsettled level included.
    const bool wide = protocolLevel > 308;
    // Goes from the last entry to the first and passes over other types: entries of types 0, 1 and
    // 0 give a request for the third and then for the first.
    for (unsigned i = monitors.count(); i-- > 0;) {
        if (monitors[i].type != kProgramMonitor) continue;
        Request request(requestCode);
        // The limit itself is on the short side: level 308 sends a short, level 309 an integer.
        if (wide)
            request.buffer.write_integer(monitors[i].id);
        else
            request.buffer.write_short(static_cast<int>(monitors[i].id));
        runRequest(request.buffer, processor);
    }
    if (built_ == nullptr) refuse();
    takeModeAndCode();
}

void DPLX_RemoteCommandLog::monitorCreate(Command_Processor& processor) {
    if (!tokensLeft()) syntaxError();
    const EncodedString text = line_.nextToken();
    // Takes the optional thread and place from the line, so it must be built after the expression
    // token was read and before the request is filled.
    const DPLX_RemoteCommandLocation location(*this);
    checkAllowed(kExpressionCreate, processor);
    Request request(kExpressionCreate);
    DPLX_Command_String& b = request.buffer;
    b.write_char(kCreateEnabled);
    b.write_char(0);
    b.write_short(kProgramMonitor);
    // The location record follows the three name offsets and two zeros.
    b.write_integer(b._buffer_index + 4 + 5 * 4);
    b.write_repeated_integer(0, 5);
    b.write_deferred_context(location.context.context);
    b.write_deferred_string(text, kShort);
    b.write_integer(location.thread);
    b.write_integer(0);  // no entry id
    // A successful runRequest leaves its command in built_, so this test also covers the two uses
    // of built_ below.
    if (runRequest(b, processor) == nullptr) refuse();
    built_->echoResult(processor);
    mode = built_->mode;
}

// ---- set ----

void DPLX_RemoteCommandLog::processSet(Command_Processor& processor) {
    if (!tokensLeft()) syntaxError();
    switch (lookup(line_.nextToken(), kSetRange)) {
    case kRegister: setRegister(processor); break;
    case kExpression: setExpression(processor); break;
    default:
        putBack();
        syntaxError();
    }
}

// "to" and the value, which must be the last token.
EncodedString DPLX_RemoteCommandLog::assignedValue() {
    if (!tokensLeft()) syntaxError();
    // Whatever stands before "to" must already be off the line. A leftover word ends up in this
    // lookup and is given back as a syntax error.
    if (lookup(line_.nextToken(), kSetRange) != kSetTo) {
        putBack();
        syntaxError();
    }
    if (!tokensLeft()) syntaxError();
    const EncodedString value = line_.nextToken();
    requireEnd();
    return value;
}

void DPLX_RemoteCommandLog::setRegister(Command_Processor& processor) {
    DPLX_Process* process = session.process();
    if (process == nullptr) refuse();
    // The thread stands before the register name, and the name is looked up among the registers of
    // that unit, so the unit has to be found first. With no thread on the line the current one is
    // used.
    const unsigned thread = parseThread(*currentThread(session, -1));
    DPLX_DU* unit = process->threadManager().duById(static_cast<int>(thread));
    if (unit == nullptr) refuse();
    if (!tokensLeft()) syntaxError();
    const DPLX_Register* reg = unit->registerManager().registerByName(line_.nextToken());
    if (reg == nullptr) {
        putBack();
        syntaxError();
    }
    const EncodedString value = assignedValue();
    checkAllowed(kRegisterSet, processor);
    Request request(kRegisterSet);
    // The register goes out as its group and id; only the value travels as text, just as it was
    // typed.
    request.buffer.write_integer(thread);
    request.buffer.write_integer(static_cast<unsigned>(reg->group()));
    request.buffer.write_integer(static_cast<unsigned>(reg->id()));
    request.buffer.write_deferred_string(value, kShort);
    if (runRequest(request.buffer, processor) == nullptr) refuse();
    mode = built_->mode;
}

// Builds the target as a temporary expression, then assigns the value through its root node. The
// processor is unused because no request is sent; failures are reported through logMessage_.
void DPLX_RemoteCommandLog::setExpression(Command_Processor&) {
    DPLX_Process* process = session.process();
    if (process == nullptr) refuse();
    if (!tokensLeft()) syntaxError();
    const EncodedString target = line_.nextToken();
    // Must come before assignedValue, because the thread and the place stand between the target
    // and "to".
    DPLX_RemoteCommandLocation location(*this);
    const EncodedString value = assignedValue();
    DPLX_Expression_Manager& expressions = process->expressionManager();
    // Starts as null so that the clean-up and the root test below can tell that nothing was
    // created.
    DPLX_ExpressionBase* made = nullptr;
    unsigned entryId = 0;
    expressions.createExpression(0, kProgramMonitor, location.context.context, location.thread, target,
                                 EncodedString(), EncodedString(), EncodedString(), entryId, logMessage_, made);
    // The temporary expression goes whatever happens next.
    struct Temporary {
        ~Temporary() {
            if (expression != nullptr) manager.freeExpression(expression->id);
        }
        // The braces below fill the members in this order, manager first. The destructor reads
        // both, so neither may be changed in between.
        DPLX_Expression_Manager& manager;
        DPLX_ExpressionBase* expression;
    } temporary{expressions, made};
    // The root stays null in three cases: nothing was made, the expression is special, or it has
    // no root node. All are refused before any value is changed.
    LCC_Expression_Node* root = made != nullptr && !made->special() ? made->rootNode() : nullptr;
    if (root == nullptr) refuse();
    DPLX_Thread_Manager& threads = process->threadManager();
    threads.flags &= static_cast<unsigned short>(~DPLX_Thread_Manager::kReportStops);
    // The result is held until kReportStops is set again. Refusing straight away would leave the
    // flag off after the command has ended.
    const int result = expressions.modifyValue(*root, value, logMessage_);
    threads.flags |= DPLX_Thread_Manager::kReportStops;
    if (result != 0) refuse();
}
