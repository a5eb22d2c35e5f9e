// DPLX_Storage_Manager: one storage monitor of the protocol, a window of
// debuggee memory shown as lines of units, at a typed address or one an
// expression gives at every stop; DPLX_Storage_Address_Formatter writes the
// address column.
#ifndef ENGINE_SESSION_DPLX_STORAGE_MANAGER_H
#define ENGINE_SESSION_DPLX_STORAGE_MANAGER_H

#include "engine/debuggee/memory_monitor.h"
#include "foundation/byte_string.h"
#include "foundation/encoded_string.h"
#include "engine/protocol/dplx_command_string_ro.h"
#include "foundation/target_byte_string.h"

class CUL_Message;
class DPLX_Command_StringRO;
class DPLX_Module;
class DPLX_Process;
class DPLX_Storage_Manager;
class DPLX_Storage_Unit_Formatter;
class LCC_Expression;

class DPLX_Storage_Address_Formatter {
public:
    explicit DPLX_Storage_Address_Formatter(DPLX_Storage_Manager& monitor) : monitor_(&monitor) {}
    // Twice the debuggee's address size.
    unsigned digits() const;
    void text(unsigned long long address, EncodedString& out) const;

private:
    DPLX_Storage_Manager* monitor_;
};

class DPLX_Storage_Manager final : public Memory_Monitor_Listener {
public:
    enum Flag : unsigned short {
        MonStorDeleted = 0x8000,
        MonStorNew = 0x4000,
        MonStorEnabled = 0x2000,
        MonStorEnablementChanged = 0x1000,
        MonStorContentsChanged = 0x0800,
        MonStorAddressChanged = 0x0400,
        MonStorNewLinesReturned = 0x0080,
        MonStorExprEnabled = 0x0040,
        MonStorExprNotAllocated = 0x0020,
        MonStorStyleChanged = 0x0010,
    };
    static constexpr unsigned StorageEnabled = 0x80000000u;
    static constexpr unsigned StorageExprEnabled = 0x40000000u;
    static constexpr unsigned kFreed = 0x1, kReportPending = 0x2, kUnreadable = 0x4;

    DPLX_Storage_Manager(DPLX_Process& process, unsigned id);
    DPLX_Storage_Manager(const DPLX_Storage_Manager&) = delete;
    DPLX_Storage_Manager& operator=(const DPLX_Storage_Manager&) = delete;
    // release() runs first; the memory monitor is not touched here.
    ~DPLX_Storage_Manager() override;

    // The request operations read their fields behind the storage id (or
    // the header for set) and answer the protocol's return code.
    int set(DPLX_Command_StringRO& request, CUL_Message& message);
    int setRange(DPLX_Command_StringRO& request, CUL_Message& message);
    int setStyle(DPLX_Command_StringRO& request);
    void setEnablement(DPLX_Command_StringRO& request);
    int update(DPLX_Command_StringRO& request);
    void markDeleted() { state |= kFreed; }
    // Gives up the expression and the memory monitor before deletion.
    void release();
    // Follows the expression at a stop; reports a pending change.
    void refresh();
    // Drops an expression of a removed module.
    void moduleRemoved(DPLX_Module* module);

    void monitor_changed(Memory_Monitor& monitor) override;
    void monitor_removed(Memory_Monitor& monitor) override;

    int duId() const;
    // Lines 1 to lineCount of the next report.
    void lineAddress(int line, EncodedString& address, EncodedString& unused) const;
    void lineUnits(int line, ByteString& units, ByteString& chars, ByteString& attributes) const;
    void clearChangeFlags() { flags &= MonStorEnabled; }
    unsigned addressDigits() const;
    unsigned unitWidth() const;
    unsigned charWidth() const;
    void setAddressStyle(int style);
    void setUnitStyle(int style, int units);

    // 7 when size bytes at offset of the range lie in one readable block.
    unsigned unitStatus(unsigned long long offset, unsigned long long size) const;
    // Bytes of one unit and of one line.
    unsigned unitSize() const;
    unsigned long long lineBytes() const { return static_cast<unsigned long long>(unitSize()) * unsigned(unitsPerLine < 0 ? 0 : unitsPerLine); }
    // Bytes of the whole range; 0 for a range ending before it starts.
    unsigned long long rangeBytes() const;
    unsigned addressSize() const;
    DPLX_Process& owner() const { return *process; }

    DPLX_Process* process;
    Memory_Monitor* memoryMonitor = nullptr;
    unsigned attributes = StorageEnabled;
    LCC_Expression* expression = nullptr;  // owned
    Byte_String* contents;                 // owned
    unsigned id;
    EncodedString addressText;
    int unitsPerLine = 0;
    int unitStyle = 0;
    int addressStyle = 0;
    int startOffset = 0;
    int endOffset = 0;
    int lineCount = 0;
    int firstLine = 0;
    unsigned short flags = 0;
    Std_Context context;
    unsigned stackEntry = 0;
    int unitId = 0;
    int blockCount = 0;
    EncodedString evaluatedAddress;
    // The expression as the request typed it, without blanks.
    EncodedString expressionText;
    unsigned state = 0;
    DPLX_Storage_Address_Formatter* addressFormatter = nullptr;  // owned
    DPLX_Storage_Unit_Formatter* unitFormatter = nullptr;        // owned
    DPLX_Storage_Unit_Formatter* charFormatter = nullptr;        // owned

private:
    void report();
    int readExpressionBlock(DPLX_Command_StringRO& request, unsigned block, CUL_Message& message, bool inSet);
    void readContents();
    void removeMemoryMonitor();
    unsigned long long addressValue() const;
};

#endif
