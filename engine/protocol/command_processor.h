// Command_Processor: the per-session protocol engine. Turns a request into a
// command through the command table, sends its reply and the change packets
// behind it, and keeps an asynchronous command pending until it ends.
#ifndef ENGINE_PROTOCOL_COMMAND_PROCESSOR_H
#define ENGINE_PROTOCOL_COMMAND_PROCESSOR_H

#include <cstdint>

#include "engine/protocol/request.h"
#include "foundation/list.h"

class DPLX_Breakpoint;
class DPLX_Breakpoint_Packet;
class DPLX_Change_Packet;
class DPLX_DU;
class DPLX_ExpressionBase;
class DPLX_Expression_Packet;
class DPLX_FCT_Packet;
class DPLX_Log_Packet;
class DPLX_Module;
class DPLX_Module_Packet;
class DPLX_Part;
class DPLX_Part_Packet;
class DPLX_PState_Packet;
class DPLX_Register;
class DPLX_Register_Packet;
class DPLX_Session;
class DPLX_Stack_Manager;
class DPLX_Stack_Packet;
class DPLX_Storage_Manager;
class DPLX_Storage_Packet;

class Command_Processor {
public:
    // Change bits of the reply header, one per change packet.
    static constexpr unsigned kPartChange = 0x80000000u;
    static constexpr unsigned kBreakpointChange = 0x40000000u;
    static constexpr unsigned kPStateChange = 0x20000000u;
    static constexpr unsigned kExpressionChange = 0x10000000u;
    static constexpr unsigned kStorageChange = 0x00800000u;
    static constexpr unsigned kStackChange = 0x00400000u;
    static constexpr unsigned kModuleChange = 0x00100000u;
    static constexpr unsigned kRegisterChange = 0x00040000u;
    static constexpr unsigned kFCTChange = 0x00008000u;
    static constexpr unsigned kLogChange = 0x00004000u;
    static constexpr unsigned kTableSize = 256;

    // disabled: codes answered as Invalid; null for none.
    Command_Processor(DPLX_Session& session, const List<int>* disabled);
    Command_Processor(const Command_Processor&) = delete;
    Command_Processor& operator=(const Command_Processor&) = delete;
    ~Command_Processor();

    // The command for a request, owned by the caller; null when the request
    // gets no reply.
    DPLX_Command* buildCommand(DPLX_Command_String& request);
    bool isAllowed(unsigned code) const;
    // Codes whose definition's flags are a subset of asyncMask.
    List<unsigned> allowedCommands() const;
    // The whole handling of one request.
    void processCommand(DPLX_Command_String& request);
    // 0: the reply of the current or pending command; 2: a change
    // notification.
    void sendReply(int kind);

    unsigned changeFlags();
    void appendChangePackets(List<DPLX_Command_String*>& out, unsigned flags);
    // Empties every packet but the log.
    void resetChangePackets();
    void notifyAsyncChange();
    void setAsyncChangeMask(unsigned mask);
    void reserveChangeItems(int packetType, unsigned n);

    void addBreakpointChange(DPLX_Breakpoint* breakpoint);
    // A breakpoint being destroyed leaves the pending changes.
    void forgetBreakpointChange(DPLX_Breakpoint* breakpoint);
    void addExpressionChange(DPLX_ExpressionBase* expression);
    // A monitor destroyed without a report leaves the expression packet.
    void dropExpressionChange(DPLX_ExpressionBase* expression);
    void addFCTChange();
    void addModuleChange(DPLX_Module* module);
    void addPartChange(DPLX_Part* part);
    void addRegisterChange(DPLX_Register* reg);
    // A register that goes before the reply is written leaves the packet.
    void removeRegisterChange(DPLX_Register* reg);
    void addStackChange(DPLX_Stack_Manager* stack, int framesChanged, int status);
    void addPStateChange(DPLX_DU* du);
    void addStorageChange(DPLX_Storage_Manager* storage);
    void removeStorageChange(DPLX_Storage_Manager* storage);
    void addLogLine(const EncodedString& text, int lineType, int flag);

    unsigned asyncMask() const { return asyncMask_; }
    DPLX_Command* pendingCommand() const { return pendingCommand_; }
    DPLX_Command* currentCommand() const { return currentCommand_; }
    bool asyncPending() const { return asyncPending_ != 0; }
    bool changeNotification() const { return changeNotification_ != 0; }
    const DPLX_Command::DefineRequestBase& definition(unsigned code) const { return *commandTable[code]; }

    // Console echo states; bit 0 is the current one.
    std::uint64_t echoStack;
    // The definition of each code; request classes plug into their slots.
    const DPLX_Command::DefineRequestBase* commandTable[kTableSize];

private:
    // After a change report: a notification when the mask lets it through.
    void addChange(unsigned bit);
    // The name in the table of a code; Invalid's outside the table.
    const char* nameOf(int code) const;
    DPLX_Expression_Packet& expressionPacket();
    // Logs and queues one packet.
    static void queue(const DPLX_Command_String& packet);

    DPLX_Breakpoint_Packet* breakpointPacket_;
    DPLX_Log_Packet* logPacket_;
    DPLX_Expression_Packet* expressionPacket_;
    DPLX_FCT_Packet* fctPacket_;
    DPLX_Module_Packet* modulePacket_;
    DPLX_Part_Packet* partPacket_;
    DPLX_PState_Packet* pstatePacket_;
    DPLX_Register_Packet* registerPacket_;
    DPLX_Stack_Packet* stackPacket_;
    DPLX_Storage_Packet* storagePacket_;

    DPLX_Command* pendingCommand_;
    DPLX_Command* currentCommand_;
    DPLX_Session& session_;
    unsigned asyncMask_;
    unsigned char asyncPending_;
    unsigned char changeNotification_;
};

#endif
