/*
 * Takes one session's requests from decoding to the queued reply. processCommand() has
 * buildCommand() pick a definition from commandTable, then either answers at once through
 * sendReply() or keeps the command in pendingCommand_ for a later sendReply(0). The add...Change()
 * methods collect items in the change packets, and sendReply() puts the packets named by the
 * reply's change flags behind it. asyncPending_ limits which commands may run, changeNotification_
 * whether changes may be announced unasked, and asyncMask_ has a say in both.
 */
#include "engine/protocol/command_processor.h"

#include <exception>
#include <memory>

#include "engine/changes/dplx_breakpoint_packet.h"
#include "engine/changes/dplx_expression_packet.h"
#include "engine/changes/dplx_fct_packet.h"
#include "engine/changes/dplx_log_packet.h"
#include "engine/changes/dplx_module_packet.h"
#include "engine/changes/dplx_part_packet.h"
#include "engine/changes/dplx_pstate_packet.h"
#include "engine/changes/dplx_register_packet.h"
#include "engine/changes/dplx_stack_packet.h"
#include "engine/changes/dplx_storage_packet.h"
#include "engine/protocol/command_definition.h"
#include "engine/protocol/packet_log.h"
#include "engine/protocol/protocol_level.h"
#include "engine/protocol/reply_header.h"
#include "engine/protocol/reply_queue.h"
#include "engine/protocol/request_change_notification.h"
#include "engine/session/dplx_engine.h"
#include "foundation/std_exception.h"
#include "foundation/trace.h"

namespace {

constexpr int kConsoleCommandCode = 44;
constexpr int kTerminateEngineCode = 42;
constexpr unsigned kCommandLogCapability = 0x01000000u;  // FCT_COMMAND_LOG
constexpr unsigned kProgramIOCapability = 0x00400000u;   // FCT_PROGRAMIO

// Frees the buffers still in the list, also when a build fails halfway.
struct BufferList {
    List<DPLX_Command_String*> items;
    // Index of the first buffer not yet freed. sendReply() raises it after deleting each one, so a
    // throw from queue() leaves that buffer and the later ones to the destructor.
    unsigned done = 0;
    ~BufferList() {
        for (unsigned i = done; i < items.count(); ++i) delete items[i];
    }
};

}  // namespace

Command_Processor::Command_Processor(DPLX_Session& session, const List<int>* disabled)
    : echoStack(0),
      breakpointPacket_(new DPLX_Breakpoint_Packet(session)),
      logPacket_(new DPLX_Log_Packet(session)),
      expressionPacket_(nullptr),
      fctPacket_(new DPLX_FCT_Packet(session)),
      modulePacket_(new DPLX_Module_Packet(session)),
      partPacket_(new DPLX_Part_Packet(session)),
      pstatePacket_(new DPLX_PState_Packet(session)),
      registerPacket_(new DPLX_Register_Packet(session)),
      stackPacket_(new DPLX_Stack_Packet(session)),
      storagePacket_(new DPLX_Storage_Packet(session)),
      pendingCommand_(nullptr),
      currentCommand_(nullptr),
      session_(session),
      asyncMask_(0),
      asyncPending_(0),
      changeNotification_(1) {
    // Every slot gets a definition before the real ones are entered, so lookups need no null test.
    // Disabled codes are put back to Invalid last, as the definitions would otherwise overwrite
    // them; numbers outside the table are ignored.
    const DPLX_Command::DefineRequestBase* invalid = &DPLX_Command::invalidDefinition();
    for (unsigned c = 0; c < kTableSize; ++c) commandTable[c] = invalid;
    for (const DPLX_Command::DefineRequestBase* definition : DPLX_Command::commandDefinitions())
        commandTable[definition->code] = definition;
    if (disabled != nullptr) {
        for (int c : *disabled)
            if (c >= 0 && static_cast<unsigned>(c) < kTableSize) commandTable[c] = invalid;
    }
}

Command_Processor::~Command_Processor() {
    delete pendingCommand_;
    delete currentCommand_;
    delete breakpointPacket_;
    delete logPacket_;
    delete expressionPacket_;
    delete fctPacket_;
    delete modulePacket_;
    delete partPacket_;
    delete pstatePacket_;
    delete registerPacket_;
    delete stackPacket_;
    delete storagePacket_;
}

bool Command_Processor::isAllowed(unsigned code) const {
    if (code > 255) return false;
    if (asyncPending_ == 0) return true;
    // All of the command's flags must be in asyncMask_, where setAsyncChangeMask() leaves at most
    // 0x00004000. Flags of 0 therefore pass, and flags of 0xFFFFFFFF do not: the AND gives at most
    // 0x00004000, which differs from the flags.
    const unsigned flags = commandTable[code]->flags;
    return (flags & asyncMask_) == flags;
}

List<unsigned> Command_Processor::allowedCommands() const {
    List<unsigned> codes;
    // Tests the flags alone, without asyncPending_, so the list is the same whether or not a
    // command is pending.
    for (unsigned c = 0; c < kTableSize; ++c) {
        const unsigned flags = commandTable[c]->flags;
        if ((flags & asyncMask_) == flags) codes.append(c);
    }
    return codes;
}

DPLX_Command* Command_Processor::buildCommand(DPLX_Command_String& request) {
    unsigned code = static_cast<unsigned>(request.command_type());
    // The cast turns a negative type into a large number, so it too becomes code 0, the Invalid
    // slot. A code of 256 gets past this test, but isAllowed() turns it down before the table is
    // read.
    if (code > 256) {
        traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Invalid command %u received", code);
        code = 0;
    }
    // isAllowed() does not stop every second asynchronous command: at levels up to 308, and for
    // the console command, asyncPending_ stays 0 while a command is pending. Hence the separate
    // test that follows.
    const DPLX_Command::DefineRequestBase* definition = isAllowed(code) ? commandTable[code] : commandTable[0];
    // A second asynchronous command while one is pending would leave the
    // first without its final reply: it is refused before it does anything.
    if (pendingCommand_ != nullptr && definition->mode == DPLX_Command::kAsynchronous &&
        definition->existsAtLevel(protocolLevel)) {
        traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Command %s(%d) refused while command %d is pending",
                  definition->name, static_cast<int>(code), pendingCommand_->code);
        definition = commandTable[0];
    }
    return definition->construct(request, session_);
}

const char* Command_Processor::nameOf(int code) const {
    const unsigned c = static_cast<unsigned>(code);
    return commandTable[c < kTableSize ? c : 0]->name;
}

void Command_Processor::processCommand(DPLX_Command_String& request) {
    std::unique_ptr<DPLX_Command> command;
    // A throw while building or echoing ends the request without a reply. The unique_ptr frees the
    // command, which has not yet been stored as current or pending.
    try {
        command.reset(buildCommand(request));
        if (!command) return;
        if ((echoStack & 1) != 0) command->echoRequest(*this);
    } catch (const StdException& e) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "DPLX request dropped: %s", e.text());
        return;
    } catch (const std::exception& e) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "DPLX request dropped: %s", e.what());
        return;
    }

    // The object's mode counts here, not the definition's, because a command may take its mode
    // from what it ran. sendReply(0) takes the current command before the pending one, so this
    // reply goes out even while an asynchronous command waits.
    if (command->mode != DPLX_Command::kAsynchronous) {
        currentCommand_ = command.release();
        sendReply(0);
        return;
    }

    // An asynchronous command that was not refused in advance (one that took
    // its mode from what it ran): the earlier one gets its reply first.
    if (pendingCommand_ != nullptr) sendReply(0);

    pendingCommand_ = command.release();
    const int code = pendingCommand_->code;
    // At these levels no pending reply is sent; the only answer is the final one.
    // changeNotification_ holds back notifications until sendReply(0) takes the pending command,
    // and asyncPending_ stays 0, so isAllowed() does not filter by flags.
    if (signedProtocolLevel() <= 308) {
        changeNotification_ = 0;
        return;
    }
    if (code == kConsoleCommandCode) {
        changeNotification_ = 0;
        traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Processing command %s(%d) in ASYNC mode", nameOf(code), code);
        return;
    }
    std::unique_ptr<DPLX_Command_String> reply(pendingCommand_->buildPendingReply());
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Starting pending DPLX reply for command %s(%d)", nameOf(code), code);
    if ((DPLX_Engine::instance()->options() & DPLX_Engine::kPacketLogOption) != 0) writePacketLog(*reply);
    DPLX_ReplyQueue::instance()->appendAndPost(*reply);
    reply.reset();
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Pending DPLX reply sent for command %s(%d)", nameOf(code), code);
    // From here until the final reply isAllowed() filters by flags. Notifications stay on, unlike
    // in the two cases above.
    asyncPending_ = 1;
}

void Command_Processor::queue(const DPLX_Command_String& packet) {
    if ((DPLX_Engine::instance()->options() & DPLX_Engine::kPacketLogOption) != 0) writePacketLog(packet);
    DPLX_ReplyQueue::instance()->append(packet);
}

// Sends one reply and the change packets behind it. The order matters: the reply enters the queue
// first, its change flags are read before it is freed, and post() comes after the packets. Kind 2
// leaves the current and pending commands alone; any other kind takes one of them, or returns if
// there is none.
void Command_Processor::sendReply(int kind) {
    std::unique_ptr<DPLX_Command> command;
    if (kind == 2) {
        command.reset(new RemoteChangeNotification(session_));
    } else if (currentCommand_ != nullptr) {
        command.reset(currentCommand_);
        currentCommand_ = nullptr;
    } else if (pendingCommand_ != nullptr) {
        command.reset(pendingCommand_);
        // Both flags go back before the reply is built, so the command that has just ended no
        // longer holds back other commands or notifications.
        asyncPending_ = 0;
        changeNotification_ = 1;
        pendingCommand_ = nullptr;
    } else {
        return;
    }

    // Copied because the command is already freed when the last trace and the terminate test need
    // its code.
    const int code = command->code;
    // Declared outside the try block so that buffers finished before a throw are still queued by
    // the loop after it.
    BufferList changes;
    try {
        std::unique_ptr<DPLX_Command_String> reply(command->buildReply());
        traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Starting DPLX reply for command %s(%d)", nameOf(code), code);
        queue(*reply);
        const unsigned flags = static_cast<unsigned>(reply->read_integer(DPLX_ReplyHeader::kChangeFlagsOffset));
        reply.reset();
        command.reset();
        appendChangePackets(changes.items, flags);
    } catch (const StdException& e) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "DPLX reply for command %d abandoned: %s", code, e.text());
    } catch (const std::exception& e) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "DPLX reply for command %d abandoned: %s", code, e.what());
    }
    for (; changes.done < changes.items.count(); ++changes.done) {
        DPLX_Command_String* packet = changes.items[changes.done];
        queue(*packet);
        delete packet;
    }
    DPLX_ReplyQueue::instance()->post();
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "DPLX reply sent for command %s(%d)", nameOf(code), code);
    // Comes after post(), so the reply to the terminate request is handed over before the queue is
    // ended.
    if (code == kTerminateEngineCode) DPLX_ReplyQueue::instance()->terminate();
}

// Creates the packet on first use, as the constructor leaves the pointer null. Even changeFlags()
// creates it just by asking for its count.
DPLX_Expression_Packet& Command_Processor::expressionPacket() {
    if (expressionPacket_ == nullptr) expressionPacket_ = DPLX_Expression_Packet::create(session_);
    return *expressionPacket_;
}

unsigned Command_Processor::changeFlags() {
    unsigned flags = 0;
    if (partPacket_->pendingCount() != 0) flags |= kPartChange;
    if (breakpointPacket_->pendingCount() != 0) flags |= kBreakpointChange;
    if (pstatePacket_->pendingCount() != 0) flags |= kPStateChange;
    if (expressionPacket().pendingCount() != 0) flags |= kExpressionChange;
    if (storagePacket_->pendingCount() != 0) flags |= kStorageChange;
    if (stackPacket_->pendingCount() != 0) flags |= kStackChange;
    if (modulePacket_->pendingCount() != 0) flags |= kModuleChange;
    if (registerPacket_->pendingCount() != 0) flags |= kRegisterChange;
    if (fctPacket_->pendingCount() != 0) flags |= kFCTChange;
    if (logPacket_->pendingCount() != 0) flags |= kLogChange;
    return flags;
}

void Command_Processor::appendChangePackets(List<DPLX_Command_String*>& out, unsigned flags) {
    // The two arrays run in parallel, and their order is the sending order. With flags 0x40004000
    // only indexes 0 and 9 match, so the breakpoint buffers go before the log buffers. A packet
    // without its bit keeps its items for a later reply, and one whose build throws is not reset
    // either.
    DPLX_Change_Packet* const inOrder[] = {
        breakpointPacket_, pstatePacket_, partPacket_,   storagePacket_, stackPacket_,
        registerPacket_,   modulePacket_, &expressionPacket(), fctPacket_, logPacket_,
    };
    static const unsigned bits[] = {
        kBreakpointChange, kPStateChange, kPartChange,       kStorageChange, kStackChange,
        kRegisterChange,   kModuleChange, kExpressionChange, kFCTChange,     kLogChange,
    };
    for (unsigned i = 0; i < sizeof(bits) / sizeof(bits[0]); ++i) {
        if ((flags & bits[i]) == 0) continue;
        inOrder[i]->buildStrings(out);
        inOrder[i]->reset();
    }
}

void Command_Processor::resetChangePackets() {
    breakpointPacket_->reset();
    expressionPacket().reset();
    fctPacket_->reset();
    modulePacket_->reset();
    partPacket_->reset();
    pstatePacket_->reset();
    registerPacket_->reset();
    stackPacket_->reset();
    storagePacket_->reset();
}

void Command_Processor::notifyAsyncChange() {
    if (changeNotification_ == 0) return;
    if ((asyncMask_ & changeFlags()) == 0) return;
    sendReply(2);
}

// Log changes are the only ones that can set off a notification: a mask of 0xFFFFFFFF is stored as
// 0x00004000. The stored mask also decides which commands isAllowed() lets run beside a pending
// one.
void Command_Processor::setAsyncChangeMask(unsigned mask) { asyncMask_ = mask & kLogChange; }

void Command_Processor::reserveChangeItems(int packetType, unsigned n) {
    switch (packetType) {
    case 1: partPacket_->reserve(n); break;
    case 4: expressionPacket().reserve(n); break;
    case 10: stackPacket_->reserve(n); break;
    case 14: registerPacket_->reserve(n); break;
    default: break;
    }
}

// The callers store their item first, so the packet already counts it here. As asyncMask_ holds at
// most the log bit, other changes wait for a reply whose flags name them.
void Command_Processor::addChange(unsigned bit) {
    if (changeNotification_ != 0 && (asyncMask_ & bit) != 0) notifyAsyncChange();
}

void Command_Processor::forgetBreakpointChange(DPLX_Breakpoint* breakpoint) {
    breakpointPacket_->forget(breakpoint);
}

void Command_Processor::addBreakpointChange(DPLX_Breakpoint* breakpoint) {
    breakpointPacket_->add_packet_item(breakpoint);
    addChange(kBreakpointChange);
}

void Command_Processor::dropExpressionChange(DPLX_ExpressionBase* expression) {
    // Without a packet nothing can be pending, so none is created just to forget an item.
    if (expressionPacket_ != nullptr) expressionPacket_->forget(expression);
}

void Command_Processor::addExpressionChange(DPLX_ExpressionBase* expression) {
    expressionPacket().add_packet_item(expression);
    addChange(kExpressionChange);
}

void Command_Processor::addFCTChange() {
    fctPacket_->add_packet_item();
    addChange(kFCTChange);
}

void Command_Processor::addModuleChange(DPLX_Module* module) {
    modulePacket_->add_packet_item(module);
    addChange(kModuleChange);
}

void Command_Processor::addPartChange(DPLX_Part* part) {
    partPacket_->add_packet_item(part);
    addChange(kPartChange);
}

void Command_Processor::addRegisterChange(DPLX_Register* reg) {
    registerPacket_->add_packet_item(reg);
    addChange(kRegisterChange);
}

void Command_Processor::removeRegisterChange(DPLX_Register* reg) { registerPacket_->remove_packet_item(reg); }

void Command_Processor::addStackChange(DPLX_Stack_Manager* stack, int framesChanged, int status) {
    stackPacket_->add_packet_item(*stack, framesChanged, status);
    addChange(kStackChange);
}

void Command_Processor::addPStateChange(DPLX_DU* du) {
    pstatePacket_->add_packet_item(du);
    addChange(kPStateChange);
}

void Command_Processor::removeStorageChange(DPLX_Storage_Manager* storage) {
    storagePacket_->remove_packet_item(storage);
}

void Command_Processor::addStorageChange(DPLX_Storage_Manager* storage) {
    storagePacket_->add_packet_item(storage);
    addChange(kStorageChange);
}

void Command_Processor::addLogLine(const EncodedString& text, int lineType, int flag) {
    // Type 5 is stored as type 1 with flag 1, whatever flag the caller passed, and gets a prefix:
    // "step" becomes ">> step". Empty text is dropped for types 1 and 5 but kept for 2 to 4. A
    // line that is not stored returns before addChange(), so it causes no notification.
    const unsigned window = DPLX_Engine::instance()->windowOptions(session_);
    if (lineType == 5 && (window & kCommandLogCapability) != 0 && text.length() != 0)
        logPacket_->add_packet_item(EncodedString(">> ", EncodedString::kUTF8) + text, 1, 1);
    else if (lineType == 1 && (window & kCommandLogCapability) != 0 && text.length() != 0)
        logPacket_->add_packet_item(text, 1, flag);
    else if (lineType >= 2 && lineType <= 4 && (window & kProgramIOCapability) != 0)
        logPacket_->add_packet_item(text, lineType, flag);
    else
        return;
    addChange(kLogChange);
}
