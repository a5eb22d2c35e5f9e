/*
 * Picks a printer object for each packet and prints two kinds of command itself: requests whose
 * body is one identifier or a few plain settings, and the version exchange. createPrinter looks at
 * the string type first, then at the command code, and gives whatever it can't place to the plain
 * base printer. The version printer sets the shared protocol level when it is built, not when it
 * prints. Other printers read that level to decide how a field is laid out, so printers have to be
 * created in packet order.
 */
#include "tools/pktview/command_printers.h"

#include <string>

#include "tools/pktview/change_data.h"
#include "tools/pktview/engine_printers.h"
#include "tools/pktview/execution_printers.h"
#include "tools/pktview/expression_printers.h"
#include "tools/pktview/part_printers.h"
#include "tools/pktview/reader_options.h"
#include "tools/pktview/storage_printers.h"
#include "tools/pktview/vocabulary.h"

// Reads on from where printRequestHeader left the index, behind the code and length words. Codes
// 13, 14, 26 and 27 also reach this class through createPrinter; they have no case here, so their
// word prints as a dispatchable unit.
void Rdr_ECmdIdentifier::printRequestBody(std::ostream& out) {
    switch (packet_->command_type()) {
        case 4:
        case 5:
        case 6: {
            // The field grew from two bytes to four at level 309, so the wrong read would take
            // half a field or run into the next one. The short widens through int first, so a
            // short of -1 prints as 4294967295, just as a four-byte -1 does.
            const unsigned id = protocolLevel() >= 309 ? static_cast<unsigned>(packet_->read_integer())
                                                       : static_cast<unsigned>(static_cast<int>(packet_->read_short()));
            out << "  Expression Id: " << id << std::endl;
            break;
        }
        case 20: out << "  MonitorStorageId: " << packet_->read_short() << std::endl; break;
        case 32:
        case 33:
        case 34: out << "  Breakpoint Id: " << packet_->read_integer() << std::endl; break;
        case 53: out << "  Module Id: " << packet_->read_integer() << std::endl; break;
        case 214:
            // The top bit alone decides: 0x80000000 prints ENABLE, 0x7FFFFFFF prints DISABLE.
            out << ((static_cast<unsigned>(packet_->read_integer()) & 0x80000000u) != 0
                        ? "    ENABLE Storage Usage Check"
                        : "    DISABLE Storage Usage Check")
                << std::endl;
            break;
        case 217: {
            // Three separate statements fix the order of the reads. Inside one chain of << the
            // order was unspecified before C++17, and the values could change places.
            const int action = packet_->read_integer();
            const int color = packet_->read_integer();
            const int mode = packet_->read_integer();
            out << "  GXDebuggingAction: " << action << std::endl
                << "  GXDebuggingColor: " << color << std::endl
                << "  GXDebuggingMode: " << mode << std::endl;
            break;
        }
        default: out << "  Dispatchable unit: " << packet_->read_integer() << std::endl; break;
    }
}

// A request proposes a level and a reply can lower it but not raise it. After a request for 309, a
// reply with error 0 and level 305 sets 305; a reply of 310, or one with an error, leaves 309. A
// level word of 0 changes nothing, because protocolLevel(0) is a query.
Rdr_ECmdVersion::Rdr_ECmdVersion(Dplx_Rdr_Packet& packet) : Dplx_Rdr_String(packet) {
    if (packet.string_type() == DPLX_Command_StringRO::REQUEST) {
        protocolLevel(packet.read_integer(8));
    } else if (packet.string_type() == DPLX_Command_StringRO::REPLY) {
        const int error = packet.read_integer(8);
        const int level = packet.read_integer(12);
        if (error == 0 && level < protocolLevel()) protocolLevel(level);
    }
}

void Rdr_ECmdVersion::print(std::ostream& out) {
    const int level = ReaderOptions::instance().printLevel;
    // Hex dumps and timing-only output look the same for each command, so the base class handles
    // them.
    if (level == 2 || level == 3) {
        Dplx_Rdr_String::print(out);
        return;
    }
    const unsigned saved = packet_->_buffer_index;
    const int type = packet_->string_type();
    if (type == DPLX_Command_StringRO::REQUEST) {
        printRequestHeader(out);
        out << "  FE Version : " << packet_->read_integer(8) << std::endl;
    } else if (type == DPLX_Command_StringRO::REPLY) {
        printReplyHeader(out);
        // printReplyHeader stops after the command code for this command, since the words behind
        // it are ordered differently: length at 4, error at 8, version at 12. Reading starts again
        // at the length.
        packet_->_buffer_index = 4;
        out << "Reply length:       " << static_cast<unsigned>(packet_->read_integer()) << std::endl << std::endl;
        const int error = packet_->read_integer();
        out << "  BE Version : " << packet_->read_integer() << std::endl << std::endl;
        out << (error == 0   ? " >>> Version is OK <<< "
                : error == 1 ? " >>> Version ERROR <<< "
                             : " *** Unknown version return code *** ")
            << std::endl;
        // Word 4 is reserved zero; the message offset is in word 5.
        packet_->read_integer();
        const unsigned messageAt = static_cast<unsigned>(packet_->read_integer());
        if (messageAt != 0)
            out << "  Error message : "
                << Shown{packet_->read_std_string(messageAt, DPLX_Command_StringRO::kLength16)} << std::endl;
        out << std::endl << "Negotiated DPLX Version : " << protocolLevel() << std::endl;
        const int negotiated = protocolLevel();
        // Levels 305 to 309 pass without a banner. 304 counts as too old and 310 as unknown; a
        // level still at 0 also lands in the too-old branch.
        if (negotiated < kOldestLevel || negotiated >= kLatestLevel + 1) {
            const std::string bangs(48, '!');
            const bool old = negotiated < kOldestLevel;
            out << bangs << std::endl << bangs << std::endl;
            out << (old ? "!!! Protocol level too old                   !!!"
                        : "!!! Unknown protocol level                   !!!")
                << std::endl;
            out << (old ? "!!!    Oldest known version = " : "!!!    Latest known version = ")
                << (old ? kOldestLevel : kLatestLevel) << "            !!!" << std::endl;
            out << bangs << std::endl << bangs << std::endl;
        }
    } else {
        printHex(out);
    }
    out << std::endl;
    packet_->_buffer_index = saved;
}

// The result comes from new and belongs to the caller. The base printer keeps a pointer to the
// packet, so the packet must outlive it.
Dplx_Rdr_String* createPrinter(Dplx_Rdr_Packet& packet) {
    const int type = packet.string_type();
    if (type == DPLX_Command_StringRO::REQUEST || type == DPLX_Command_StringRO::REPLY) {
        switch (packet.command_type()) {
            case 4: case 5: case 6: case 13: case 14: case 20: case 26: case 27:
            case 32: case 33: case 34: case 53: case 214: case 217:
                // This class overrides the request body alone, so a reply to one of these commands
                // prints its header and nothing more.
                return new Rdr_ECmdIdentifier(packet);
            case Rdr_ECmdVersion::kCode:
                return new Rdr_ECmdVersion(packet);
            case Rdr_ECmdBreakpointLocation::kCode: return new Rdr_ECmdBreakpointLocation(packet);
            case Rdr_ECmdExecute::kCode: return new Rdr_ECmdExecute(packet);
            case Rdr_ECmdStartPgm::kCode: return new Rdr_ECmdStartPgm(packet);
            case Rdr_ECmdBreakpointEvent::kCode: return new Rdr_ECmdBreakpointEvent(packet);
            case Rdr_ECmdCommandLogExecute::kCode: return new Rdr_ECmdCommandLogExecute(packet);
            case Rdr_ECmdBreakpointEntryAutoSet2::kCode: return new Rdr_ECmdBreakpointEntryAutoSet2(packet);
            case Rdr_ECmdExceptionStatusChange::kCode: return new Rdr_ECmdExceptionStatusChange(packet);
            case Rdr_ECmdInitializeDebugEngine::kCode: return new Rdr_ECmdInitializeDebugEngine(packet);
            case Rdr_ECmdPreparePgm::kCode: return new Rdr_ECmdPreparePgm(packet);
            case Rdr_ECmdPrepareChild::kCode: return new Rdr_ECmdPrepareChild(packet);
            case Rdr_ECmdProcessAttach::kCode: return new Rdr_ECmdProcessAttach(packet);
            case Rdr_ECmdProcessAttach2::kCode: return new Rdr_ECmdProcessAttach2(packet);
            case Rdr_ECmdProcessDetach::kCode: return new Rdr_ECmdProcessDetach(packet);
            case Rdr_ECmdProcessListGet::kCode: return new Rdr_ECmdProcessListGet(packet);
            case Rdr_ECmdProcessDetailsGet::kCode: return new Rdr_ECmdProcessDetailsGet(packet);
            case Rdr_ECmdProgramInput::kCode: return new Rdr_ECmdProgramInput(packet);
            case Rdr_ECmdJobsListGet::kCode: return new Rdr_ECmdJobsListGet(packet);
            case Rdr_ECmdGetEngineSettings::kCode: return new Rdr_ECmdGetEngineSettings(packet);
            case Rdr_ECmdPutEngineSettings::kCode: return new Rdr_ECmdPutEngineSettings(packet);
            default:
                // The family factories are asked in turn and the first non-null answer wins; null
                // passes the packet on to the next one.
                if (Dplx_Rdr_String* printer = createExpressionPrinter(packet)) return printer;
                if (Dplx_Rdr_String* printer = createStoragePrinter(packet)) return printer;
                if (Dplx_Rdr_String* printer = createPartPrinter(packet)) return printer;
                // The commands without a body print their headers only.
                return new Dplx_Rdr_String(packet);
        }
    }
    if (type == DPLX_Command_StringRO::CHANGED_INFO) {
        // A change type without a decoder falls through to the plain printer below, whose
        // printChangeInfo dumps it in hex.
        if (Rdr_EChangeInfo* decoder = createChangeInfoDecoder(packet)) return decoder;
    }
    return new Dplx_Rdr_String(packet);
}
