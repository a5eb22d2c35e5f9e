// DPLX_Engine: the process-wide engine object. Describes this engine to the
// protocol: the capability words of the function customisation table, the
// platform, the protocol level, the option bits, the packet log, the tab
// settings and the detail columns; owns the debug session.
#ifndef ENGINE_SESSION_DPLX_ENGINE_H
#define ENGINE_SESSION_DPLX_ENGINE_H

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

class Command_Processor;
class DPLX_Process;
class DPLX_Session;
class DSL_Absolute_Location;
class HSL_Register_Group;
class Special_Trap;
class USL_Breakpoint;

// What the capability words depend on of the session's current process.
struct DPLX_Process_Facts {
    bool present = false;     // the session has a current process
    bool postMortem = false;  // the process is a post-mortem image
    bool kicker = false;      // started by the kicker library
    bool attached = false;    // attached to, not started
    unsigned addressSize = 4; // the debuggee's address size in bytes
};

// Where a program start runs to, from the -qrunTo option: "module:function"
// with an optional "(parameters)"; an empty function is the main function.
struct DPLX_RunTo_Target {
    EncodedString module;
    EncodedString function;
    EncodedString parameters;  // with both parentheses, or empty
};

class DPLX_Engine {
public:
    // Option bits.
    static constexpr unsigned kHighOption = 0x8000;
    static constexpr unsigned kPacketLogOption = 0x4000;
    static constexpr unsigned kStorageOption = 0x1000;
    static constexpr unsigned kRegisterOption = 0x0800;
    static constexpr unsigned kStackOption = 0x0400;

    // The capability words, in the order of their getter slots.
    enum Capability {
        kBreakpointWord,
        kStorageWord,
        kExceptionWord,
        kFileWord,
        kGeneralFunctionWord,
        kMonitorWord,
        kRunWord,
        kStackWord,
        kStartupWord,
        kWindowWord,
        kCapabilityCount
    };

    // One row of the process-details table.
    struct ProcessDetailColumn {
        int message;
        int column;
        int attribute1;
        int attribute2;
    };
    // One row of the stack-details table.
    struct StackDetailColumn {
        int message;
        int column;
        int attribute1;
        int attribute2;
        int shownByDefault;
    };

    // The engine object, a LINUX_EnginePPC made on first use; never null.
    static DPLX_Engine* instance();

    // platformId and subtype: the protocol platform (10 Linux; 5 32-bit and
    // 6 64-bit PowerPC). Reads TAB, TABGRID and QUENDUMP.
    explicit DPLX_Engine(unsigned char platformId = 10, unsigned char platformSubtype = 5);
    DPLX_Engine(const DPLX_Engine&) = delete;
    DPLX_Engine& operator=(const DPLX_Engine&) = delete;
    // Deletes the session.
    virtual ~DPLX_Engine();

    // Highest protocol level the engine accepts (308 unless -qdplxlevel).
    unsigned maxProtocolLevel() const;
    // The option word.
    unsigned options() const;
    // The packet log's file name; no log when empty.
    const EncodedString& packetLogName() const;

    // Fills the exception list of the special events the user interface may
    // filter and appends one stop word per exception to the exception stops.
    virtual void buildExceptionList();
    // Makes the session and keeps it as the engine's.
    virtual DPLX_Session* createSession(bool flag);
    // The word the initialization reply carries.
    virtual int initializationReplyWord();
    virtual int reserved3();
    virtual unsigned breakpointOptions(DPLX_Session& session);
    virtual unsigned storageOptions(DPLX_Session& session);
    virtual unsigned exceptionOptions(DPLX_Session& session);
    virtual unsigned fileOptions(DPLX_Session& session);
    virtual unsigned generalFunctionOptions(DPLX_Session& session);
    virtual unsigned monitorOptions(DPLX_Session& session);
    virtual unsigned runOptions(DPLX_Session& session);
    virtual unsigned stackOptions(DPLX_Session& session);
    virtual unsigned startupOptions(DPLX_Session& session);
    // The window capability word.
    virtual unsigned windowOptions(DPLX_Session& session);
    virtual void reserved14();
    // -1 when option bit 0x8000 is set, else 0.
    virtual int optionHighBit();
    virtual int reserved16();
    // The character shown for a byte that cannot be printed.
    virtual char unprintableChar();
    virtual int processDetailColumnCount();
    virtual const ProcessDetailColumn* processDetailColumns();
    virtual int reserved22();
    virtual int stackDetailColumnCount();
    virtual const StackDetailColumn* stackDetailColumns();
    virtual bool storageAddressStyleSupported(unsigned style);
    virtual bool storageContentStyleSupported(unsigned style);
    // Replaces the tabs of a source line in place.
    virtual void expandTabs(EncodedString& line);
    // The program symbol looked for when no main function is found.
    virtual EncodedString mainEcbName();
    // Plants the engine's temporary breakpoint of a program start: at main
    // (whose body the thread manager then steps to) or at the -qrunTo
    // function; null when there is none, or when the function's module is
    // still to come (the thread manager's flag 0x0800).
    virtual USL_Breakpoint* runToMain(DPLX_Process& process);
    // At the stop after the start: a breakpoint at the language's start
    // routine, or at the address held at descriptor; null for none.
    virtual USL_Breakpoint* languageStartEntry(DPLX_Process& process, DSL_Absolute_Location* descriptor);
    // The target an option text names.
    static DPLX_RunTo_Target runToTarget(const EncodedString& option);
    // Whether the target is the main function of a program whose main
    // module has that file name.
    static bool isDefaultTarget(const DPLX_RunTo_Target& target, const EncodedString& mainModule);
    // The register groups shown by default: the processor's general-purpose
    // groups and the instruction pointer's, in its order; filled on first use.
    const List<HSL_Register_Group*>& registerGroups();

    // A capability word as its getter gives it for a process with these
    // facts; sessionFlag is the session's creation flag. Uses the negotiated
    // protocol level and the dominant language.
    unsigned capability(Capability word, const DPLX_Process_Facts& facts, bool sessionFlag) const;

    // The session's command processor, made for that session.
    Command_Processor* createCommandProcessor(DPLX_Session& session);
    // PLATFORM_ID bits 8 to 15 when that setting is non-zero, else the
    // stored platform id.
    unsigned char platformId() const;
    // PLATFORM_ID bits 0 to 7 when that setting is non-zero, else the stored
    // subtype.
    unsigned char platformSubtype() const;
    // id when it is a protocol language of this engine, else 0.
    static int supportedLanguage(int id);
    static int languageId(int id);
    // Stores the dominant language and tells the product descriptor.
    void setDominantLanguage(int id);
    // Sets the product descriptor's locale; the engine catalog is reopened
    // when the message-language letter changes.
    void setLocale(const EncodedString& locale);

    FileName packetLog;
    EncodedString tabBlanks;
    List<HSL_Register_Group*> registerGroupList;
    List<unsigned> exceptionStops;
    // The special events the user interface may filter (not owned), in the
    // operating system's order; exceptionStops' first words belong to them.
    List<Special_Trap*> exceptions;
    DPLX_Session* session;
    unsigned tabWidth;
    unsigned tabGrid;
    unsigned words[kCapabilityCount];
    int frontEndEncoding;
    int frontEndWord;
    int resumeAfterAttach;
    int maximumLevel;
    unsigned char platformIdentifier;
    unsigned char subtype;
    unsigned short optionBits;
    int dominantLanguage;

private:
    void choosePacketLog(const EncodedString& setting);
};

#endif
