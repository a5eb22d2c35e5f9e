// Construction, capability words and the other operations of the engine
// object.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"
#include "foundation/byte_string.h"
#include "foundation/debugger_settings.h"
#include "foundation/message.h"
#include "foundation/product.h"
#include "foundation/trace.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "ppc/hsl_register_group.h"

namespace {

// The words as the base engine stores them, in Capability order.
constexpr unsigned kBaseWords[DPLX_Engine::kCapabilityCount] = {
    0xBFF74000u,  // breakpoint
    0x9FF8E1E3u,  // storage
    0xF0000000u,  // exception
    0xC0200000u,  // file
    0x9C640000u,  // general function
    0xC0000000u,  // monitor
    0xFF000000u,  // run
    0x80000000u,  // stack
    0x40000000u,  // startup
    0xF0000000u,  // window
};

// Symbol name that mainEcbName hands to runToMain, where the address stored under it becomes the
// breakpoint.
const char kMainEcbName[] = "ORVISK_MAIN_ECB";

// stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
// examined gives false.
bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A tab wider than this (a negative setting reads as a huge number) would
// blow every source line up; such a setting counts as not given.
constexpr unsigned kMaxTabWidth = 256;

// TAB or TABGRID as set; out of range gives 8.
unsigned tabSetting(unsigned index, const char* name) {
    const unsigned n = static_cast<unsigned>(DebuggerSettings::instance()->number(index));
    // One unsigned comparison catches negative settings as well as large ones. 256 itself passes,
    // and so does 0, whose meaning is left to the callers.
    if (n > kMaxTabWidth) {
        traceError("DPLX_Engine::DPLX_Engine(unsigned char, unsigned char)", __LINE__,
                   "Setting %s = %u is out of range, 8 used", name, n);
        return 8;
    }
    return n;
}

// TAB of 0 counts as 8.
unsigned tabWidthSetting() {
    const unsigned n = tabSetting(DebuggerSettings::kTAB, "TAB");
    // A width of 0 would make tabBlanks empty, and expandTabs would then delete the tab instead of
    // widening it.
    return n != 0 ? n : 8;
}

EncodedString text(const std::string& s) {
    return EncodedString(ByteString(s.data(), static_cast<unsigned>(s.size())), EncodedString::kUTF8);
}

}  // namespace

DPLX_Engine::DPLX_Engine(unsigned char platformId, unsigned char platformSubtype)
    : session(nullptr),
      tabWidth(tabWidthSetting()),
      // A grid of 0 has the first tab of a line replaced by the tab blanks.
      tabGrid(tabSetting(DebuggerSettings::kTABGRID, "TABGRID")),
      frontEndEncoding(128),
      frontEndWord(-1),
      resumeAfterAttach(0),
      maximumLevel(308),
      platformIdentifier(platformId),
      subtype(platformSubtype),
      optionBits(kHighOption | kStorageOption | kRegisterOption),
      dominantLanguage(0) {
    // Each engine works on its own copy of the table. capability() starts from these words and
    // adjusts a local value, so the stored ones do not change with the process or level.
    for (unsigned i = 0; i < kCapabilityCount; ++i) words[i] = kBaseWords[i];
    // Needs tabWidth, which is set in the initializer list. The blanks are built once here and
    // reused by expandTabs for each line.
    tabBlanks = text(std::string(tabWidth, ' '));
    // Comes after optionBits has its starting value, because a chosen log adds its bit to it.
    choosePacketLog(DebuggerSettings::instance()->value(DebuggerSettings::kQUENDUMP));
}

// Picks the packet log's file name. For a directory it is the process id plus ".hex" inside it.
// Otherwise the setting is a prefix for ten numbered files: "log" gives log0.hex to log9.hex, the
// first free name is taken, and if all ten exist the oldest is reused. An empty setting leaves
// logging off.
void DPLX_Engine::choosePacketLog(const EncodedString& setting) {
    if (setting.length() == 0) return;
    const std::string base(static_cast<const char*>(setting), setting.length());
    std::string chosen;
    if (isDirectory(base)) {
        chosen = base + "/" + std::to_string(static_cast<long>(getpid())) + ".hex";
    } else {
        bool found = false;
        time_t oldest = 0;
        for (int n = 0; n <= 9 && !found; ++n) {
            const std::string candidate = base + static_cast<char>('0' + n) + ".hex";
            struct stat st;
            // Any failure of stat counts as a free name, and found then ends the loop.
            if (stat(candidate.c_str(), &st) != 0) {
                chosen = candidate;
                found = true;
            } else if (n == 0 || st.st_mtime < oldest) {
                // File 0 sets the first value to compare with. The strict comparison keeps the
                // lower number when two files have the same modification time.
                chosen = candidate;
                oldest = st.st_mtime;
            }
        }
    }
    packetLog = FileName(text(chosen));
    // The or is computed as an int, so the result is cast back to the width of optionBits.
    optionBits = static_cast<unsigned short>(optionBits | kPacketLogOption);
    // Removes the content of an earlier log under this name, which matters when an old numbered
    // file is reused. If there is no such file the call just fails, and its result is not needed.
    unlink(chosen.c_str());
}

void DPLX_Engine::buildExceptionList() {}

DPLX_Session* DPLX_Engine::createSession(bool flag) {
    session = new DPLX_Session(flag);
    return session;
}

int DPLX_Engine::initializationReplyWord() { return 0; }
int DPLX_Engine::reserved3() { return 0; }

// Computes a word from the stored one, the protocol level, and the process facts. Facts count only
// while facts.present is set, so without a process the process-dependent bits stay as stored. The
// order of the steps within a case matters where a later one clears bits that an earlier one set.
unsigned DPLX_Engine::capability(Capability word, const DPLX_Process_Facts& facts, bool sessionFlag) const {
    const int level = signedProtocolLevel();
    const bool postMortem = facts.present && facts.postMortem;
    unsigned w = words[word];
    switch (word) {
    case kBreakpointWord:
        if (dominantLanguage == 4 || dominantLanguage == 6) w |= 0x4000u;
        // Above level 307 the base word 0xBFF74000 becomes 0xBFF74D00.
        if (level > 307) w |= 0x0D00u;
        // Has to stay last in this case: a post-mortem process gets no breakpoint bits, including
        // those just added.
        if (postMortem) w = 0;
        break;
    case kStorageWord:
        // Exactly one of two bits is dropped once a process is present. The base 0x9FF8E1E3
        // becomes 0x9FF861E3 for 8-byte addresses and 0x9FF8E1C3 for others.
        if (facts.present) w &= facts.addressSize == 8 ? ~0x8000u : ~0x0020u;
        break;
    case kExceptionWord:
        // The base 0xF0000000 becomes 0x40000000.
        if (postMortem) w &= 0x4FFFFFFFu;
        break;
    case kFileWord:
        // With the base 0xC0200000, a live attached process gets 0x80200000, while one that is not
        // attached keeps the base value, because the bits cleared for it are not in the base.
        if (facts.present) {
            if (postMortem) w &= 0xB87FFFFFu;
            if (facts.kicker) w &= ~0x08000000u;
            w &= facts.attached ? ~0x40000000u : ~0x07800000u;
        }
        break;
    case kGeneralFunctionWord:
        if (sessionFlag) w &= 0xCFFFFFFFu;
        // Sets one bit and clears another, so 0x9C640000 becomes 0x9C740000 when the session flag
        // is off.
        if (postMortem) w = (w | 0x00100000u) & ~0x20000000u;
        if (facts.present && facts.kicker) w &= ~0x00400000u;
        break;
    case kMonitorWord:
        if (level > 307) w |= 0x10000000u;
        break;
    case kRunWord:
        // Of the base 0xFF000000 only 0x80000000 is left for a post-mortem process.
        if (postMortem) w &= 0x807FFFFFu;
        break;
    case kWindowWord:
        // Level 308 gives 0xF0200000. At 309 the next test adds its bits too, which gives
        // 0xF1600000.
        if (level > 307) w |= 0x00200000u;
        // Command log and program I/O: above 308, and while no level is
        // settled, the only time the console command (44) exists.
        if (level > 308 || protocolLevel == kProtocolLevelUnset) w |= 0x01400000u;
        break;
    default:
        break;
    }
    return w;
}

unsigned DPLX_Engine::breakpointOptions(DPLX_Session& s) {
    return capability(kBreakpointWord, s.processFacts(), s.creationFlag() != 0);
}
unsigned DPLX_Engine::storageOptions(DPLX_Session& s) {
    return capability(kStorageWord, s.processFacts(), s.creationFlag() != 0);
}
unsigned DPLX_Engine::exceptionOptions(DPLX_Session& s) {
    return capability(kExceptionWord, s.processFacts(), s.creationFlag() != 0);
}
unsigned DPLX_Engine::fileOptions(DPLX_Session& s) {
    return capability(kFileWord, s.processFacts(), s.creationFlag() != 0);
}
unsigned DPLX_Engine::generalFunctionOptions(DPLX_Session& s) {
    return capability(kGeneralFunctionWord, s.processFacts(), s.creationFlag() != 0);
}
unsigned DPLX_Engine::monitorOptions(DPLX_Session& s) {
    return capability(kMonitorWord, s.processFacts(), s.creationFlag() != 0);
}
unsigned DPLX_Engine::runOptions(DPLX_Session& s) {
    return capability(kRunWord, s.processFacts(), s.creationFlag() != 0);
}
// The stack and startup words have no case in capability(), so they are returned straight from the
// table.
unsigned DPLX_Engine::stackOptions(DPLX_Session&) { return words[kStackWord]; }
unsigned DPLX_Engine::startupOptions(DPLX_Session&) { return words[kStartupWord]; }

void DPLX_Engine::reserved14() {}
// Returns all bits set or none, not the option bit itself.
int DPLX_Engine::optionHighBit() { return (optionBits & kHighOption) != 0 ? -1 : 0; }
int DPLX_Engine::reserved16() { return 0; }
char DPLX_Engine::unprintableChar() { return '.'; }
int DPLX_Engine::processDetailColumnCount() { return 0; }
const DPLX_Engine::ProcessDetailColumn* DPLX_Engine::processDetailColumns() { return nullptr; }
int DPLX_Engine::reserved22() { return 1; }
int DPLX_Engine::stackDetailColumnCount() { return 0; }
const DPLX_Engine::StackDetailColumn* DPLX_Engine::stackDetailColumns() { return nullptr; }
bool DPLX_Engine::storageAddressStyleSupported(unsigned style) { return style <= 3; }
bool DPLX_Engine::storageContentStyleSupported(unsigned) { return true; }

// Works in one of two ways. With a grid of 0 only the first tab is replaced, by the fixed blanks,
// and later tabs stay. Otherwise each tab is filled up to the next multiple of the grid. Columns
// are counted in bytes, and a line without a tab is left untouched.
void DPLX_Engine::expandTabs(EncodedString& line) {
    std::string s(static_cast<const char*>(line), line.length());
    const std::string::size_type first = s.find('\t');
    if (first == std::string::npos) return;
    if (tabGrid == 0) {
        s.replace(first, 1, static_cast<const char*>(tabBlanks), tabBlanks.length());
    } else {
        std::string::size_type from = 0;
        for (std::string::size_type at; (at = s.find('\t', from)) != std::string::npos;) {
            // The position is taken in the already expanded text, so earlier tabs count at full
            // width. With a grid of 8, a tab at 3 becomes 5 blanks and the search goes on at 8; a
            // tab at 8 becomes 8 blanks.
            const std::string::size_type blanks = tabGrid - at % tabGrid;
            s.replace(at, 1, blanks, ' ');
            from = at + blanks;
        }
    }
    line = text(s);
}

EncodedString DPLX_Engine::mainEcbName() { return EncodedString(kMainEcbName, EncodedString::kUTF8); }

Command_Processor* DPLX_Engine::createCommandProcessor(DPLX_Session& s) { return new Command_Processor(s, nullptr); }

// A non-zero setting overrides the constructor's value and carries both ids: 0x0203 gives platform
// 2 here and subtype 3 in platformSubtype. Zero counts as not set.
unsigned char DPLX_Engine::platformId() const {
    const unsigned id = static_cast<unsigned>(DebuggerSettings::instance()->number(DebuggerSettings::kPLATFORM_ID));
    return id != 0 ? static_cast<unsigned char>(id >> 8) : platformIdentifier;
}

unsigned char DPLX_Engine::platformSubtype() const {
    const unsigned id = static_cast<unsigned>(DebuggerSettings::instance()->number(DebuggerSettings::kPLATFORM_ID));
    return id != 0 ? static_cast<unsigned char>(id) : subtype;
}

// Returns the id itself when it is accepted and 0 when it is not, so the result serves as both a
// test and a value.
int DPLX_Engine::supportedLanguage(int id) {
    return (id >= 1 && id <= 7) || id == 10 || id == 11 || id == 128 ? id : 0;
}

int DPLX_Engine::languageId(int id) { return supportedLanguage(id); }

// The engine and the product descriptor both hold the language; changing it here keeps the two in
// step.
void DPLX_Engine::setDominantLanguage(int id) {
    dominantLanguage = id;
    productDescriptor->setLanguage(id);
}

void DPLX_Engine::setLocale(const EncodedString& locale) {
    // The letter has to be saved before the locale changes. The message file is set again only if
    // the letter differs afterwards, so a locale with the same message language costs nothing.
    const EncodedString before = productDescriptor->messageLanguageLetter();
    productDescriptor->setLocale(locale);
    if (productDescriptor->messageLanguageLetter() != before) CUL_Message::MessageServer::instance()->set_message_file();
}

const List<HSL_Register_Group*>& DPLX_Engine::registerGroups() {
    // An empty list means not built yet; once it has groups, later calls return it unchanged. It
    // holds pointers obtained from the processor, not copies of the groups.
    if (registerGroupList.count() != 0) return registerGroupList;
    const HSL_Processor& processor = HSL_Processor::instance(0);
    const HSL_Register* pointer = processor.instruction_pointer();
    // Takes the general purpose groups and the one that holds the instruction pointer. A group
    // that meets both conditions is still appended once.
    for (HSL_Register_Group* g : processor.register_groups())
        if (g->is_general_purpose() || (pointer != nullptr && *g == pointer->group())) registerGroupList.append(g);
    return registerGroupList;
}
