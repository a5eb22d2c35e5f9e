// Test doubles of the engine's neighbours for the protocol core: the engine
// object, the session, the expression interface, the symbol reader's
// background dispatcher and the ten change packets, whose items are byte
// runs. Include in exactly one source file of a program.
#ifndef ENGINE_PROTOCOL_TESTS_PROTOCOL_DOUBLES_H
#define ENGINE_PROTOCOL_TESTS_PROTOCOL_DOUBLES_H

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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
#include "engine/language/lcc_expression_interface.h"
#include "engine/console/dplx_remote_command_log.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/protocol/reply_queue.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"
#include "foundation/trace.h"
#include "symbols/rdr_event_dispatcher.h"
#include "testing/test_trace.h"

// The doubles give way to the real definitions when a program links them.
#define VXR_DOUBLE __attribute__((weak))

// Model objects: each carries the bytes its change item is written as.
class DPLX_Breakpoint { public: std::string bytes; };
class DPLX_ExpressionBase { public: std::string bytes; };
class DPLX_Module { public: std::string bytes; };
class DPLX_Part { public: std::string bytes; };
class DPLX_Register { public: std::string bytes; };
class DPLX_Stack_Manager { public: std::string bytes; };
class DPLX_DU { public: std::string bytes; };
class DPLX_Storage_Manager { public: std::string bytes; };

namespace doubles {

// These variables are the switches that the doubles below read and the records they fill. They
// keep their values for the whole program, so a test that changes one has to set it back. They are
// ordinary definitions in a header, which is why a second source file including it would clash at
// link time.
unsigned maxLevel = 308;
unsigned options = 0;
// Command log and program output, at any level: the engine object offers
// them above 308 only (the log packet's tests show its gate).
unsigned windowOptions = 0x01400000u;
// packetLogName() hands out a reference to this string, so a new value is seen even through a
// reference taken earlier.
EncodedString packetLogName;
unsigned short nodeActions = 0;
// Each state passed to the DPLX_Session::setState double, in call order; nothing here clears it.
std::vector<int> sessionStates;
// Has to be set before a session is asked for its commandProcessor(), which dereferences it.
Command_Processor* processor = nullptr;
// Blocks of background reading not yet released; a balanced run ends at 0, which the request
// fuzzer checks after its session is gone.
int readerBlocks = 0;

// Items of each packet, by packet.
std::map<const DPLX_Change_Packet*, std::vector<std::string>>& items() {
    // A local static is built at first use, so a packet made during static initialisation
    // elsewhere finds the map ready.
    static std::map<const DPLX_Change_Packet*, std::vector<std::string>> all;
    return all;
}

// Queues a copy of the bytes, so the model object may change or go away before the packet is
// written. pending is the calling packet's own pendingCount_. List and count grow together, so
// each index below the count has an item as long as neither is reset alone.
void add(DPLX_Change_Packet* packet, const std::string& bytes, unsigned& pending) {
    items()[packet].push_back(bytes);
    ++pending;
}

// Writes the item with no prefix, so zero bytes pass through and a test finds exactly the bytes it
// queued. at() throws std::out_of_range for an index without an item, where [] would read past the
// end.
void write(const DPLX_Change_Packet* packet, DPLX_Command_String& buffer, unsigned index) {
    for (unsigned char c : items()[packet].at(index)) buffer.write_char(c);
}

// The program's trace, with the protocol lines, goes to one file.
const testing_support::TraceFile& trace() {
    // The trace file is made at the first call and shared by the whole program, so its text builds
    // up across tests; a TraceMark narrows it to one test's part.
    static const testing_support::TraceFile file("protocol_trace", "DPLX");
    return file;
}
const std::string& traceFile() { return trace().path(); }
std::string traceText() { return trace().text(); }

// The trace written since it was made.
class TraceMark : public testing_support::TraceMark {
public:
    TraceMark() : testing_support::TraceMark(trace()) {}
};

class ReaderDispatcher : public RDR_Event_Dispatcher {
public:
    void block_increment() override { ++readerBlocks; }
    // Stops at 0, so a release without a block does not cancel out a later block and hide it.
    void block_decrement() override {
        if (readerBlocks > 0) --readerBlocks;
    }
};

class Engine : public DPLX_Engine {
public:
    ~Engine() override = default;
};

// This packet is made through DPLX_Expression_Packet::create, so its double can be a derived
// class; the other packets are doubled by defining their members.
class ExpressionPacket : public DPLX_Expression_Packet {
public:
    explicit ExpressionPacket(DPLX_Session& s) : DPLX_Expression_Packet(s) {}
    // The map is keyed by address, so the entry must go with the packet; a later packet at the
    // same address would otherwise start with these items.
    ~ExpressionPacket() override { items().erase(this); }
    void add_packet_item(DPLX_ExpressionBase* e) override { add(this, e->bytes, pendingCount_); }
    void reserve(unsigned) override {}
    void append_reply(DPLX_Command_String& b, unsigned i) override { write(this, b, i); }
    void clear() override { items().erase(this); }
};

}  // namespace doubles

// Weak, like the definitions that follow: when the program also links the real one, the linker
// takes that and reports no duplicate. One dispatcher serves the program, so all blocks meet in
// one count.
VXR_DOUBLE RDR_Event_Dispatcher* RDR_Event_Dispatcher::instance() {
    static doubles::ReaderDispatcher dispatcher;
    return &dispatcher;
}

VXR_DOUBLE DPLX_Engine* DPLX_Engine::instance() {
    static doubles::Engine engine;
    return &engine;
}
VXR_DOUBLE DPLX_Engine::~DPLX_Engine() = default;
VXR_DOUBLE unsigned DPLX_Engine::maxProtocolLevel() const { return doubles::maxLevel; }
VXR_DOUBLE unsigned DPLX_Engine::options() const { return doubles::options; }
VXR_DOUBLE const EncodedString& DPLX_Engine::packetLogName() const { return doubles::packetLogName; }
// Null here and in the next member: no breakpoint is handed out, and the location is left as it
// came.
VXR_DOUBLE USL_Breakpoint* DPLX_Engine::runToMain(DPLX_Process&) { return nullptr; }
VXR_DOUBLE USL_Breakpoint* DPLX_Engine::languageStartEntry(DPLX_Process&, DSL_Absolute_Location*) { return nullptr; }
VXR_DOUBLE unsigned DPLX_Engine::windowOptions(DPLX_Session&) { return doubles::windowOptions; }
VXR_DOUBLE const List<HSL_Register_Group*>& DPLX_Engine::registerGroups() { return registerGroupList; }

VXR_DOUBLE Command_Processor& DPLX_Session::commandProcessor() { return *doubles::processor; }
VXR_DOUBLE void DPLX_Session::setState(int state) { doubles::sessionStates.push_back(state); }
// The session's operations on a process object: the protocol core has none
// (its DPLX_DU is the double above).
VXR_DOUBLE void DPLX_Session::processCreated(USL_Process&, int) {}
VXR_DOUBLE void DPLX_Session::handExceptionFilters() {}
VXR_DOUBLE void DPLX_Session::setExceptionFilters(const List<unsigned>& filters) {
    // The caller may pass the session's own list, and copying a list onto itself is skipped.
    if (&filters != &exceptionFilters_) exceptionFilters_ = filters;
}
// With neither a process nor a launcher there is nothing to end, so state 1 is recorded at once.
// With either one present nothing happens, and a test sees no new entry in sessionStates.
// terminateForShutdown follows the same rule.
VXR_DOUBLE void DPLX_Session::terminateProgram() {
    if (process() == nullptr && launcher() == nullptr) setState(1);
}
VXR_DOUBLE void DPLX_Session::terminateForShutdown() {
    if (process() == nullptr && launcher() == nullptr) setState(1);
}
VXR_DOUBLE void DPLX_Session::followChild(USL_Process&) {}
VXR_DOUBLE void DPLX_Session::stopForCommand() {}
// Starts nothing: the null result comes with both output values set to 0, so a caller that reads
// them finds defined values. This double hands out no DPLX_Execute, so deleteExecution has nothing
// to free.
VXR_DOUBLE DPLX_Execute* DPLX_Session::startExecution(int, int, const Std_Context&, int, int& returnCode,
                                                      int& refusal) {
    returnCode = 0;
    refusal = 0;
    return nullptr;
}
VXR_DOUBLE CUL_Message DPLX_Session::executionFailure(DPLX_Execute&) { return CUL_Message(); }
VXR_DOUBLE EncodedString DPLX_Session::executionEcho(const DPLX_Execute&) const { return EncodedString(); }
VXR_DOUBLE void DPLX_Session::deleteExecution(DPLX_Execute*) {}
VXR_DOUBLE int DPLX_Session::startProgram() { return 0; }
VXR_DOUBLE DPLX_Stop_Facts DPLX_Session::stopFacts() const { return DPLX_Stop_Facts(); }
VXR_DOUBLE bool DPLX_Session::processIdentity(FileName&, EncodedString&) const { return false; }
VXR_DOUBLE void DPLX_Session::releaseProcess(bool) {}
// Answers a fixed 130, as do changeMonitor and the members on monitor nodes below. The id is set
// to 0 so that the caller does not read a stale one; the text and message outputs stay as they
// came.
VXR_DOUBLE int DPLX_Session::createMonitor(unsigned char, unsigned short, Std_Context&, unsigned, EncodedString&,
                                          EncodedString&, EncodedString&, const EncodedString&, unsigned,
                                          CUL_Message&, unsigned& monitorId) {
    monitorId = 0;
    return 130;
}
VXR_DOUBLE int DPLX_Session::changeMonitor(unsigned, MonitorOperation, bool& programMonitor) {
    programMonitor = false;
    return 130;
}
VXR_DOUBLE int DPLX_Session::monitorSubtree(unsigned, unsigned, int, int, bool) { return 130; }
VXR_DOUBLE int DPLX_Session::setMonitorRepresentation(unsigned, unsigned, unsigned) { return 130; }
VXR_DOUBLE int DPLX_Session::modifyMonitorValue(unsigned, unsigned, const EncodedString&, CUL_Message&) { return 130; }
VXR_DOUBLE void DPLX_Session::takeStackMessage(CUL_Message&, int&) {}
VXR_DOUBLE int DPLX_Session::dereferenceMonitorNode(unsigned, unsigned, CUL_Message&) { return 130; }
VXR_DOUBLE int DPLX_Session::startNodeAction(unsigned, unsigned, int, LCC_Node_Action_Handler&) { return 130; }
VXR_DOUBLE void DPLX_Session::nodeActionEnded(unsigned, unsigned) {}
VXR_DOUBLE int DPLX_Session::setLocalVariables(int, int, bool) { return 314; }
VXR_DOUBLE bool DPLX_Session::globalVariables(std::vector<DPLX_Global_Variable>&) const { return false; }
VXR_DOUBLE int DPLX_Session::searchEntries(std::vector<DPLX_Entry_Found>&, unsigned, const EncodedString&, unsigned,
                                           int) {
    return 5;
}
VXR_DOUBLE void DPLX_Session::openParts(std::vector<unsigned>&, unsigned, const EncodedString&) {}
// The stack and register members from here on answer ExecRc_BadThdId whatever thread they are
// given, and leave their outputs alone.
VXR_DOUBLE int DPLX_Session::setStackMonitor(int, bool, CUL_Message&) { return ExecRc_BadThdId; }
VXR_DOUBLE int DPLX_Session::stackFrameView(int, unsigned, DPLX_LocationViews&) { return ExecRc_BadThdId; }
VXR_DOUBLE int DPLX_Session::setStackEnablement(int, bool) { return ExecRc_BadThdId; }
VXR_DOUBLE int DPLX_Session::buildRegisters(int, int, int, CUL_Message&) { return ExecRc_BadThdId; }
VXR_DOUBLE int DPLX_Session::freeRegisters(int, int, CUL_Message&) { return ExecRc_BadThdId; }
VXR_DOUBLE int DPLX_Session::setRegisterEnablement(int, unsigned, CUL_Message&) { return ExecRc_BadThdId; }
VXR_DOUBLE int DPLX_Session::setRegisterValue(int, int, const EncodedString&, CUL_Message&) { return ExecRc_BadThdId; }
VXR_DOUBLE int DPLX_Session::storageGetBlock(const EncodedString&, unsigned, List<DPLX_Storage_Block>&, CUL_Message&) {
    return ExecRc_BadParm;
}
VXR_DOUBLE int DPLX_Session::storagePutBlock(const EncodedString&, const Byte_String&, CUL_Message&) {
    return ExecRc_BadParm;
}
VXR_DOUBLE int DPLX_Session::createStorageMonitor(DPLX_Command_String&, CUL_Message&) { return ExecRc_Error; }
VXR_DOUBLE int DPLX_Session::changeStorageMonitor(unsigned, StorageOperation, DPLX_Command_String&, CUL_Message&) {
    return ExecRc_Error;
}
VXR_DOUBLE int DPLX_Session::storageConvertToAddress(const Std_Context*, const EncodedString&, int, EncodedString&,
                                                     unsigned&, CUL_Message&) {
    return ExecRc_BadExpr;
}
// Unlike its neighbours this one keeps the value, in the session's own member, so it can be read
// back later.
VXR_DOUBLE void DPLX_Session::setStorageUsageCheck(int flag) { storageUsageCheck = flag; }
// The views: no part is known.
VXR_DOUBLE DPLX_View_Answer DPLX_Session::partLines(List<EncodedString*>&, List<unsigned char>&, unsigned&, unsigned,
                                                    unsigned, unsigned, unsigned, unsigned) {
    DPLX_View_Answer a;
    a.returnCode = 5;
    return a;
}
// The line is set to 0, but the second reference, unnamed here, keeps the caller's value.
VXR_DOUBLE int DPLX_Session::findInView(unsigned& line, unsigned&, unsigned, unsigned, unsigned, const EncodedString&,
                                        unsigned, unsigned, int) {
    line = 0;
    return 5;
}
VXR_DOUBLE int DPLX_Session::verifyViews(unsigned, int) { return 11; }
VXR_DOUBLE int DPLX_Session::convertView(DPLX_LocationViews&, const Std_Context&, unsigned) { return 11; }
VXR_DOUBLE DPLX_View_Answer DPLX_Session::setPartSource(const EncodedString&, unsigned, unsigned, int) {
    DPLX_View_Answer a;
    a.returnCode = 5;
    a.message = 140;
    return a;
}
VXR_DOUBLE int DPLX_Session::entryWhere(DPLX_LocationViews&, unsigned) { return 321; }
VXR_DOUBLE int DPLX_Session::qualifyContext(List<int>&, const Std_Context&) { return 5; }
VXR_DOUBLE DPLX_View_Answer DPLX_Session::setViewFileInfo(unsigned, unsigned, int, unsigned, unsigned, unsigned,
                                                          const EncodedString&, const EncodedString&, unsigned char) {
    DPLX_View_Answer a;
    a.returnCode = 5;
    a.message = 140;
    return a;
}
VXR_DOUBLE bool DPLX_Session::viewSearchPath(unsigned, EncodedString&) { return false; }
VXR_DOUBLE void DPLX_Session::setEntryAutoSet(int) {}
VXR_DOUBLE void DPLX_Session::setDateBreakpoint(int) {}
// Returns without reading a byte of the request, so the read position stays where it was, and the
// BreakpointMade is not filled in.
VXR_DOUBLE int DPLX_Session::setBreakpoint(DPLX_Command_StringRO&, CUL_Message&, BreakpointMade*) { return ExecRc_BadBrkId; }
VXR_DOUBLE int DPLX_Session::setEventBreakpoint(DPLX_Command_StringRO&, CUL_Message&, BreakpointMade*) { return ExecRc_BadBrkId; }
VXR_DOUBLE int DPLX_Session::changeBreakpoints(int, unsigned, CUL_Message&, List<unsigned>*) { return ExecRc_BadBrkId; }
VXR_DOUBLE bool DPLX_Session::breakpointEcho(const BreakpointMade&, EncodedString&, EncodedString&) const { return false; }
// Answers 0 with found set to false, so the two have to be read together.
VXR_DOUBLE int DPLX_Session::threadRequest(int, int, bool& found, CUL_Message&) {
    found = false;
    return 0;
}

VXR_DOUBLE LCC_Expression_Interface* LCC_Expression_Interface::instance() {
    static LCC_Expression_Interface expressions;
    return &expressions;
}
VXR_DOUBLE LCC_Expression_Interface::LCC_Expression_Interface() {}
VXR_DOUBLE LCC_Expression_Interface::~LCC_Expression_Interface() {}
// Reads what setNodeActions stored. The value lives in doubles::nodeActions, so it outlasts a
// session and carries over to the next test unless it is reset.
VXR_DOUBLE unsigned short LCC_Expression_Interface::nodeActions() const { return doubles::nodeActions; }
VXR_DOUBLE void LCC_Expression_Interface::setNodeActions(unsigned short flag) { doubles::nodeActions = flag; }
VXR_DOUBLE void LCC_Expression_Interface::data_types(List<LCC_Data_Type*>&, int) {}
VXR_DOUBLE void LCC_Expression_Interface::set_default_representation(int, int, int) {}
VXR_DOUBLE EncodedString& LCC_Expression_Interface::data_type_name(EncodedString& out, int) const { return out; }

VXR_DOUBLE DPLX_Expression_Packet* DPLX_Expression_Packet::create(DPLX_Session& session) {
    return new doubles::ExpressionPacket(session);
}

// Defines five members for a packet whose items come as a pointer to an object with a bytes field;
// type goes to the base constructor. pendingCount_ is passed on from inside the member because add
// is a free function that knows the packet just as a map key. As in ExpressionPacket, clear drops
// the bytes and does not touch the count.
#define VXR_LIST_PACKET(Class, type, Item)                                                   \
    VXR_DOUBLE Class::Class(DPLX_Session& s) : DPLX_Change_Packet(type, s) {}                           \
    VXR_DOUBLE Class::~Class() { doubles::items().erase(this); }                                        \
    VXR_DOUBLE void Class::add_packet_item(Item* item) { doubles::add(this, item->bytes, pendingCount_); } \
    VXR_DOUBLE void Class::append_reply(DPLX_Command_String& b, unsigned i) { doubles::write(this, b, i); } \
    VXR_DOUBLE void Class::clear() { doubles::items().erase(this); }

// The item class must match the declaration in the packet's header, or the member definition does
// not compile.
VXR_LIST_PACKET(DPLX_Breakpoint_Packet, 2, DPLX_Breakpoint)
VXR_LIST_PACKET(DPLX_Module_Packet, 12, DPLX_Module)
VXR_LIST_PACKET(DPLX_Part_Packet, 1, DPLX_Part)
VXR_LIST_PACKET(DPLX_PState_Packet, 3, DPLX_DU)
VXR_LIST_PACKET(DPLX_Register_Packet, 14, DPLX_Register)
VXR_LIST_PACKET(DPLX_Storage_Packet, 9, DPLX_Storage_Manager)
#undef VXR_LIST_PACKET

VXR_DOUBLE void DPLX_Part_Packet::reserve(unsigned) {}
// Nothing to do: the packet holds copies of the bytes and no pointer to the breakpoint.
VXR_DOUBLE void DPLX_Breakpoint_Packet::forget(DPLX_Breakpoint*) {}
VXR_DOUBLE void DPLX_Register_Packet::reserve(unsigned) {}
// A removed item stays queued and counted in this double, so a test cannot expect it to vanish
// from the packet; the storage packet behaves alike.
VXR_DOUBLE void DPLX_Register_Packet::remove_packet_item(const DPLX_Register*) {}
VXR_DOUBLE void DPLX_Storage_Packet::remove_packet_item(const DPLX_Storage_Manager*) {}
VXR_DOUBLE bool DPLX_Storage_Packet::acceptsRange(const DPLX_Storage_Manager&) { return true; }

VXR_DOUBLE DPLX_Stack_Packet::DPLX_Stack_Packet(DPLX_Session& s) : DPLX_Change_Packet(10, s) {}
VXR_DOUBLE DPLX_Stack_Packet::~DPLX_Stack_Packet() { doubles::items().erase(this); }
// Written out by hand, since the macro's single pointer parameter does not fit. The last two
// arguments play no part in the bytes.
VXR_DOUBLE void DPLX_Stack_Packet::add_packet_item(DPLX_Stack_Manager& stack, int /*framesChanged*/, int /*status*/) {
    doubles::add(this, stack.bytes, pendingCount_);
}
VXR_DOUBLE void DPLX_Stack_Packet::append_reply(DPLX_Command_String& b, unsigned i) { doubles::write(this, b, i); }
VXR_DOUBLE void DPLX_Stack_Packet::clear() { doubles::items().erase(this); }
VXR_DOUBLE void DPLX_Stack_Packet::reserve(unsigned) {}

VXR_DOUBLE DPLX_FCT_Packet::DPLX_FCT_Packet(DPLX_Session& s) : DPLX_Change_Packet(17, s) {}
VXR_DOUBLE DPLX_FCT_Packet::~DPLX_FCT_Packet() { doubles::items().erase(this); }
// There is no item object, so one pending entry stands for the whole change: two calls in a row
// leave a count of 1 and the bytes FCT once.
VXR_DOUBLE void DPLX_FCT_Packet::add_packet_item() {
    if (pendingCount_ == 0) doubles::add(this, "FCT", pendingCount_);
}
VXR_DOUBLE void DPLX_FCT_Packet::append_reply(DPLX_Command_String& b, unsigned i) { doubles::write(this, b, i); }

// The log double forgets its lines once they are written.
VXR_DOUBLE DPLX_Log_Packet::DPLX_Log_Packet(DPLX_Session& s) : DPLX_Change_Packet(13, s) {}
VXR_DOUBLE DPLX_Log_Packet::~DPLX_Log_Packet() { doubles::items().erase(this); }
// Queues one byte of line type, one of flag and then the text: type 2, flag 1 and "ab" give 02 01
// 61 62. A type or flag above 255 keeps its low byte.
VXR_DOUBLE void DPLX_Log_Packet::add_packet_item(const EncodedString& text, unsigned lineType, int flag) {
    std::string item(1, static_cast<char>(lineType));
    item += static_cast<char>(flag);
    // The length is passed so that text with a zero byte is not cut short.
    item.append(static_cast<const char*>(text), text.length());
    doubles::add(this, item, pendingCount_);
}
VXR_DOUBLE void DPLX_Log_Packet::append_reply(DPLX_Command_String& b, unsigned i) { doubles::write(this, b, i); }
// List and count go back together. If just the list were dropped, the next line would sit at index
// 0 while the count went on from its old value, and writing the last index would throw in at().
VXR_DOUBLE void DPLX_Log_Packet::reset() {
    doubles::items().erase(this);
    pendingCount_ = 0;
}
// Forwards to the base class and, unlike the clear of the macro's packets, drops no bytes itself.
VXR_DOUBLE void DPLX_Log_Packet::clear() { DPLX_Change_Packet::clear(); }

// The console command stands in as a command that runs nothing, so that the
// session model stays out of these programs.
VXR_DOUBLE DPLX_RemoteCommandLog::DPLX_RemoteCommandLog(DPLX_Command_String&, DPLX_Session& s)
    : RemoteExecute(kCode, s, kSynchronous) {}
VXR_DOUBLE DPLX_RemoteCommandLog::~DPLX_RemoteCommandLog() {}
VXR_DOUBLE RemoteExecute* DPLX_RemoteCommandLog::executeCommand() { return nullptr; }
VXR_DOUBLE void DPLX_RemoteCommandLog::echoRequest(Command_Processor&) {}
// A call qualified with the class name is not dispatched virtually, so this and the forwarding
// members below run the DPLX_Command version and cannot come back to their own override.
VXR_DOUBLE unsigned DPLX_RemoteCommandLog::changeMask() { return DPLX_Command::changeMask(); }
VXR_DOUBLE void DPLX_RemoteCommandLog::writeReplyBody(DPLX_Command_String& b) { DPLX_Command::writeReplyBody(b); }
VXR_DOUBLE void DPLX_RemoteCommandLog::prepareReply() {}
VXR_DOUBLE void DPLX_RemoteCommandLog::setError(int n) { DPLX_Command::setError(n); }
VXR_DOUBLE void DPLX_RemoteCommandLog::setMessage(int n) { DPLX_Command::setMessage(n); }
VXR_DOUBLE void DPLX_RemoteCommandLog::setMessageInserts(int n, const List<const EncodedString*>& inserts) {
    DPLX_Command::setMessageInserts(n, inserts);
}

#endif
