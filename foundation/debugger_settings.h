// DebuggerSettings: the process's table of named settings, each read once
// from the environment variable VXR_DBG_<name> when the object is made.
#ifndef FOUNDATION_DEBUGGER_SETTINGS_H
#define FOUNDATION_DEBUGGER_SETTINGS_H

#include "foundation/encoded_string.h"

class DebuggerSettings {
public:
    // One entry of the table.
    struct Setting {
        enum SettingType : int {
            kText = 0,
            kFlag = 1,      // value "1" or "0"
            kSigned = 2,
            kUnsigned = 3,  // number holds the 32 bits of the unsigned value
        };

        Setting();
        // Reads VXR_DBG_<name>, strips blanks at both ends and runs fixup().
        Setting(const wchar_t* name, SettingType type, const wchar_t* defaultValue);

        // Replaces the value as given and runs fixup().
        void setValue(const EncodedString& value);
        // Derives the number from the value by kind and normalises the value.
        void fixup();

        const wchar_t* name;          // static text, never freed
        const wchar_t* defaultValue;  // static text, may be empty
        EncodedString value;
        int number;
        SettingType type;
    };

    // Index of each entry: components read the table by these.
    enum Index {
        kADDR = 0,
        kLOCAL_PATH = 1,
        kOVERRIDE = 2,
        kPATH = 3,
        kQUENDUMP = 4,
        kTRACE = 5,
        kPLATFORM_ID = 6,
        kPORT = 7,
        kTAB = 8,
        kTABGRID = 9,
        kALWAYS_FOLLOW_PARENT = 10,
        kBACKGROUND_READ = 11,
        kDEEP_STEP_DEBUG = 12,
        kDISASM_NOHEX = 13,
        kKERNEL_OVERRIDE = 14,
        kNOASSERT = 15,
        kNOSTEP_OVERRIDE = 16,
        kHIDE_SYSTEM_THREADS = 17,
        kOLD_USER_INTERFACE = 18,
        kXWINDOW = 19,
        kSTG_ADDR_NEW = 20,
        kMULTIPLE_WATCHPOINT = 21,
        kCONSOLE = 22,
        kBaseCount = 23,
        kDISPLAY = 23,
        kTRACE_SHELL = 24,
        kVFORK = 25,
        kFORK = 26,
        kDEBUG_ARANGE = 27,
        kDEBUG_FRAME = 28,
        kLinuxCount = 29,
    };

    // The process-wide object; the first call makes it and reads the
    // environment (safe from any thread). It is never destroyed.
    // Exported, so that plug-ins bind to the program's object.
    __attribute__((visibility("default"))) static DebuggerSettings* instance();

    virtual ~DebuggerSettings();

    // Sets the first entry of that name (exact wide comparison); false when
    // there is none.
    virtual bool setNamedSetting(const wchar_t* name, const EncodedString& value);
    // The value of the entry of that name; an empty text for an unknown name.
    virtual const EncodedString& getNamedSetting(const wchar_t* name) const;
    // One line `name = "value"` per entry, in index order.
    virtual EncodedString allSettings() const;

    unsigned count() const { return count_; }
    const Setting& setting(unsigned i) const { return settings_[i]; }
    const EncodedString& value(unsigned i) const { return settings_[i].value; }
    int number(unsigned i) const { return settings_[i].number; }

    DebuggerSettings(const DebuggerSettings&) = delete;
    DebuggerSettings& operator=(const DebuggerSettings&) = delete;

protected:
    // Makes the 23 base entries and room for extra more from index 23 on.
    explicit DebuggerSettings(int extra);

    Setting* settings_;
    unsigned count_;
};

// The Linux table: the base entries and DISPLAY, TRACE_SHELL, VFORK, FORK,
// DEBUG_ARANGE and DEBUG_FRAME.
class DebuggerSettingsLINUX : public DebuggerSettings {
public:
    DebuggerSettingsLINUX();
    ~DebuggerSettingsLINUX() override;

    // By the first byte: empty 2, A/a 3, C/c 1, P/p 0, anything else 2.
    int forkType(const EncodedString& text) const;
};

// Wide-text order of the two names: negative, 0 or positive.
int SettingsCompareFcn(const DebuggerSettings::Setting& a, const DebuggerSettings::Setting& b);

// "vxr": prefix of generated file and module names.
const EncodedString& getFilenamePrefix();
// "VXR_DBG_": prefix of the settings' environment variables.
const EncodedString& getEnvnamePrefix();
// result = "vxr" + name + "1"; returns result.
EncodedString& fabricateName(EncodedString& result, const EncodedString& name);
EncodedString& fabricateName(EncodedString& result, const wchar_t* name);

#endif
