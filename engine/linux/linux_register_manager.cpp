/*
 * Gives access to the registers of one traced thread by register number. Numbers up to 71 are
 * translated to an offset in the kernel's user area; 72 to 105 live in one vector block that is
 * transferred as a whole. Reads go through value, which answers from the cache or calls fetch,
 * while writes go straight to the task and drop the cached copy. The cache, the vector block and
 * the word size hold until invalidateCache, which must run once the task may have changed its
 * registers.
 */
#include "engine/linux/linux_register_manager.h"

#include <cstring>

#include "engine/linux/linux_debug_api.h"
#include "engine/linux/linux_ppc_utilities.h"
#include "engine/linux/linux_process.h"
#include "engine/linux/linux_thread.h"
#include "engine/linux/linux_user_area.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"
#include "ppc/hsl_register.h"

namespace {

constexpr unsigned kFirstFpr = 32;
constexpr unsigned kLastFpr = 63;
constexpr unsigned kLastUserAreaId = 71;
constexpr unsigned kLastVector = 105;
// An index names a register and is not always a word number: in a 32-bit task, index 49 is the
// second floating-point register, yet it lies at byte 200, which is word 50. userAreaOffset does
// the conversion.
constexpr int kFprIndex = 48;
constexpr int kFpscrIndex = 113;
constexpr unsigned kVectorSize = 16;
// An upper bound for the read in save_all; the count that comes back is taken as the size of the
// area.
constexpr unsigned kSaveProbe = 3000;
constexpr CUL_Status::Code kInSyscall = 15;
constexpr CUL_Status::Code kNoSuchRegister = 5;

// User-area indices of IAR, MSR, CR, LR, CTR, XER and MQ.
constexpr int kSpecialIndex[] = {32, 33, 38, 36, 35, 37, 39};

// The low n bytes of the pattern (big-endian, right-aligned), zero-padded.
void lowBytes(const Bit_Pattern& value, unsigned n, unsigned char* out) {
    std::memset(out, 0, n);
    const unsigned have = value.bytes() != nullptr ? value.byte_count() : 0;
    // Reduces or widens at the high end. An 8-byte value stored into 4 bytes keeps its last 4; a
    // 2-byte value stored into 4 becomes two zero bytes followed by its own two.
    const unsigned take = have < n ? have : n;
    std::memcpy(out + (n - take), value.bytes() + (have - take), take);
}

Bit_Pattern pattern(const unsigned char* bytes, unsigned n) {
    Bit_Pattern value;
    value.allocate(n * 8);
    std::memcpy(value.bytes(), bytes, n);
    return value;
}

}  // namespace

// The user area is made for the address size the process reports now; wordSize replaces it if that
// turns out to differ. This object owns it.
LINUX_RegisterManager::LINUX_RegisterManager(LINUX_Process& process, LINUX_Thread& thread)
    : process_(process),
      thread_(thread),
      userArea_(process.debugApi().userArea(thread.threadId(), static_cast<int>(process.addr_size()))) {}

LINUX_RegisterManager::~LINUX_RegisterManager() { delete userArea_; }

CUL_Status::Code LINUX_RegisterManager::save_all() {
    Byte_String probe(kSaveProbe, '\0');
    const int count = userArea_->read(probe.data(), 0, kSaveProbe);
    // The size is kept per thread but the bytes go to a buffer of the process, so a save for
    // another thread replaces them: restore a thread before saving the next. Only the user area is
    // covered, not the vector registers.
    savedSize_ = count > 0 ? count : 0;
    Byte_String& buffer = process_.registerSaveBuffer();
    if (count <= 0) {
        buffer = Byte_String();
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Failed to save all registers all");
        return 1;
    }
    buffer = Byte_String(probe.data(), static_cast<unsigned>(count));
    return 0;
}

CUL_Status::Code LINUX_RegisterManager::restore_all() {
    Byte_String& buffer = process_.registerSaveBuffer();
    // A failed save leaves both sizes at 0, so a restore after it passes this check, writes
    // nothing and reports success after dropping the cache.
    if (buffer.length() < static_cast<unsigned>(savedSize_)) return 1;
    if (buffer.length() == 0) {
        invalidateCache();
        return 0;
    }
    const unsigned word = process_.addr_size();
    // Written one word at a time, so that a slot the kernel refuses does not stop the rest. A tail
    // shorter than a word is left out: with 10 saved bytes and 4-byte words, offsets 0 and 4 are
    // written.
    for (unsigned offset = 0; offset + word <= static_cast<unsigned>(savedSize_); offset += word)
        userArea_->write(buffer.data() + offset, offset, word);  // a refused word is skipped
    invalidateCache();
    return 0;
}

void LINUX_RegisterManager::setInSyscall(bool inSyscall) {
    const int flag = inSyscall ? 1 : 0;
    // Setting the same state again returns early and keeps the cached values.
    if (flag == inSyscall_) return;
    inSyscall_ = flag;
    invalidateCache();
}

LINUX_RegisterManagerPPC::LINUX_RegisterManagerPPC(LINUX_Process& process, LINUX_Thread& thread)
    : LINUX_RegisterManager(process, thread) {
    std::memset(vectorArea_, 0, sizeof vectorArea_);
    for (bool& valid : valid_) valid = false;
}

LINUX_RegisterManagerPPC::~LINUX_RegisterManagerPPC() = default;

// For example, number 40 is the ninth floating-point register and gives 48 + 8 = 56, and kIAR + 2
// gives 38, the index of CR. Numbers past FPSCR have no index.
int LINUX_RegisterManagerPPC::userAreaIndex(unsigned id) {
    if (id < kFirstFpr) return static_cast<int>(id);
    if (id <= kLastFpr) return kFprIndex + static_cast<int>(id - kFirstFpr);
    if (id < PowerPCProcessor::kFPSCR) return kSpecialIndex[id - PowerPCProcessor::kIAR];
    if (id == PowerPCProcessor::kFPSCR) return kFpscrIndex;
    return -1;
}

// Searches the mapping backwards instead of keeping a second table, so the two cannot disagree.
// Index 34 belongs to no register here and gives 106.
unsigned LINUX_RegisterManagerPPC::registerOf(int index) {
    for (unsigned id = 0; id <= kLastUserAreaId; ++id)
        if (userAreaIndex(id) == index) return id;
    return kRegisterCount;
}

// Floating-point registers take 8 bytes even in a 32-bit task. A number outside the listed groups
// falls through to the word size, so range checks belong to the caller.
unsigned LINUX_RegisterManagerPPC::registerSize(unsigned id, unsigned wordSize) {
    if (id >= kFirstFpr && id <= kLastFpr) return 8;
    if (id == PowerPCProcessor::kFPSCR || id == PowerPCProcessor::kVRSAVE || id == PowerPCProcessor::kVSCR) return 4;
    if (id > PowerPCProcessor::kVSCR && id <= kLastVector) return kVectorSize;
    return wordSize;
}

bool LINUX_RegisterManagerPPC::userAreaOffset(unsigned id, unsigned wordSize, unsigned& offset, unsigned& size) {
    const int index = userAreaIndex(id);
    if (index < 0) return false;
    const unsigned p = static_cast<unsigned>(index);
    size = registerSize(id, wordSize);
    // General and special registers take one word per index. Floating-point slots are 8 bytes wide
    // and start at 48 words: index 48 gives (24 + 48) * 8 - 384 = 192 for 4-byte words and (48 +
    // 48) * 8 - 384 = 384 for 8-byte words. FPSCR lies at 113 * 4 = 452 or at 384 + 256 + 4 = 644.
    if (p < kFprIndex) {
        offset = p * wordSize;
    } else if (p < kFpscrIndex) {
        offset = (6 * wordSize + p) * 8 - 384;
    } else {
        // A 32-bit task's FPSCR is the word at index 113; a 64-bit task
        // keeps it in the low half of the slot at 640.
        offset = wordSize == 8 ? 48 * wordSize + 256 + 4 : p * wordSize;
    }
    return true;
}

int LINUX_RegisterManagerPPC::classifyDouble(const unsigned char* bytes) {
    const std::uint64_t bits = target_bytes::readU64(bytes);
    const std::uint64_t exponent = (bits >> 52) & 0x7FF;
    const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
    // An all-ones exponent is infinity with a zero fraction and NaN otherwise: 0x7FF0000000000000
    // gives 1. The zero test masks the sign, so minus zero gives 4 as well; denormals count as
    // ordinary numbers.
    if (exponent == 0x7FF) return fraction != 0 ? 2 : 1;
    if ((bits & 0x7FFFFFFFFFFFFFFFull) == 0) return 4;
    return 0;
}

unsigned LINUX_RegisterManagerPPC::wordSize() {
    // Asked once and kept until invalidateCache sets it back to 0. Any address size other than 8
    // counts as 4.
    if (wordSize_ == 0) {
        wordSize_ = process_.addr_size() == 8 ? 8 : 4;
        // The task may have been made before its program's width was known.
        if (static_cast<unsigned>(userArea_->wordSize()) != wordSize_) {
            LINUX_UserArea* area = process_.debugApi().userArea(thread_.threadId(), static_cast<int>(wordSize_));
            // The old area is deleted only when a new one was made. A reference obtained from
            // userArea() earlier is dangling after the swap.
            if (area != nullptr) {
                delete userArea_;
                userArea_ = area;
            }
        }
    }
    return wordSize_;
}

LINUX_RegisterManager::RegStatus LINUX_RegisterManagerPPC::getAltiVec() {
    // A failure is remembered too, so after one refused request the other vector registers fail at
    // once, without asking the kernel again, until the cache is invalidated.
    if (vectorState_ != kUnread) return vectorState_;
    if (process_.debugApi().getVectorRegisters(thread_.threadId(), vectorArea_) == -1) {
        traceDSL(__PRETTY_FUNCTION__, __LINE__, "Reading AltivecRegisters for thread %d failed", thread_.threadId());
        std::memset(vectorArea_, 0, sizeof vectorArea_);
        vectorState_ = kFailed;
    } else {
        vectorState_ = kRead;
    }
    return vectorState_;
}

// Fills one cache entry. The number must be at most 105, which value checks, because it indexes
// the arrays directly.
bool LINUX_RegisterManagerPPC::fetch(unsigned id) {
    const unsigned w = wordSize();
    if (id <= kLastUserAreaId) {
        unsigned offset = 0;
        unsigned size = 0;
        userAreaOffset(id, w, offset, size);
        // Eight bytes are enough for any user-area register; a short read counts as a failure and
        // leaves the entry invalid.
        unsigned char bytes[8];
        if (userArea_->read(bytes, offset, size) != static_cast<int>(size)) return false;
        values_[id] = pattern(bytes, size);
    } else {
        // One request brings in the whole block, and later vector registers are cut from it. Each
        // vector takes 16 bytes from the start of the block, so the last one begins at 31 * 16 =
        // 496, ahead of VSCR at 524 and VRSAVE at 528.
        if (getAltiVec() != kRead) return false;
        if (id == PowerPCProcessor::kVRSAVE)
            values_[id] = pattern(vectorArea_ + kVrsaveOffset, 4);
        else if (id == PowerPCProcessor::kVSCR)
            values_[id] = pattern(vectorArea_ + kVscrOffset, 4);
        else
            values_[id] = pattern(vectorArea_ + kVectorSize * (id - PowerPCProcessor::kV0), kVectorSize);
    }
    valid_[id] = true;
    return true;
}

bool LINUX_RegisterManagerPPC::value(unsigned id, Bit_Pattern& out, int& status) {
    status = 0;
    // An unknown number leaves out as it was; a known register that cannot be read gives a pattern
    // of the register's proper width.
    if (id > kLastVector) {
        status = 5;
        return false;
    }
    if (!valid_[id] && !fetch(id)) {
        out = Bit_Pattern();
        out.allocate(registerSize(id, wordSize()) * 8);
        status = id == PowerPCProcessor::kVRSAVE ? 3 : 5;
        return false;
    }
    out = values_[id];
    // Worked out on every call, since only the bits are cached and not the status.
    if (id >= kFirstFpr && id <= kLastFpr) status = classifyDouble(out.bytes());
    return true;
}

CUL_Status::Code LINUX_RegisterManagerPPC::read(const HSL_Register& reg, Bit_Pattern& out, int& status) {
    // The result is dropped and the method returns 0 even for an unreadable register, so callers
    // have to look at status.
    value(reg.id(), out, status);
    return 0;
}

CUL_Status::Code LINUX_RegisterManagerPPC::write(const HSL_Register& reg, const Bit_Pattern& value) {
    if (inSyscall_) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Inhibited - Thread in SYSCALL");
        return kInSyscall;
    }
    return setRegister(static_cast<RegisterId>(reg.id()), value);
}

void LINUX_RegisterManagerPPC::invalidateCache() {
    // Nothing needs writing back, because setRegister has already sent its changes to the task.
    // Clearing the word size makes the next access ask the process again, which may swap the user
    // area.
    for (bool& valid : valid_) valid = false;
    wordSize_ = 0;
    vectorState_ = kUnread;
    traceDSL(__PRETTY_FUNCTION__, __LINE__, "Registers invalidated for thread %d", thread_.threadId());
}

CUL_Status::Code LINUX_RegisterManagerPPC::setRegister(RegisterId id, const Bit_Pattern& value) {
    if (id > kLastVector) return kNoSuchRegister;
    // Dropped before the write and not replaced by the new value, so the next read fetches what
    // the kernel really holds, even if the write fails.
    valid_[id] = false;
    if (id > kLastUserAreaId) {
        // The set request replaces the whole block, so the current contents must be there first;
        // otherwise changing one vector would overwrite the others with zeros.
        if (getAltiVec() != kRead) return 1;
        if (id == PowerPCProcessor::kVRSAVE)
            lowBytes(value, 4, vectorArea_ + kVrsaveOffset);
        else if (id == PowerPCProcessor::kVSCR)
            lowBytes(value, 4, vectorArea_ + kVscrOffset);
        else
            lowBytes(value, kVectorSize, vectorArea_ + kVectorSize * (id - PowerPCProcessor::kV0));
        if (process_.debugApi().setVectorRegisters(thread_.threadId(), vectorArea_) == -1) {
            traceDSL(__PRETTY_FUNCTION__, __LINE__, "Writing Altivec Registers for thread %d failed",
                     thread_.threadId());
            // The local block now holds a value the task never received; marking it unread forces
            // a fresh copy.
            vectorState_ = kUnread;
            return 1;
        }
        return 0;
    }
    const unsigned w = wordSize();
    unsigned offset = 0;
    unsigned size = 0;
    userAreaOffset(id, w, offset, size);
    unsigned char bytes[8];
    // Fits the value to the slot: a 4-byte FPSCR takes the low half of an 8-byte value.
    lowBytes(value, size, bytes);
    return userArea_->write(bytes, offset, size) == static_cast<int>(size) ? 0 : 1;
}

int LINUX_RegisterManagerPPC::setById(unsigned id, std::uint64_t value) {
    const unsigned w = wordSize();
    unsigned char bytes[8];
    // Built at word width; setRegister then fits it to the register.
    target_bytes::writeUnsigned(bytes, w, value);
    return setRegister(static_cast<RegisterId>(id), pattern(bytes, w)) == 0 ? 0 : 1;
}

int LINUX_RegisterManagerPPC::setInstructionAddress(std::uint64_t value) { return setById(PowerPCProcessor::kIAR, value); }

// Parameters count from 0, and the PowerPC convention passes the first eight integer ones in
// registers 3 to 10: n = 2 sets register 5. The range is not checked, so n above 7 lands in an
// unrelated register.
int LINUX_RegisterManagerPPC::setParameter(unsigned n, std::uint64_t value) { return setById(3 + n, value); }

// Register 3 also carries parameter 0, so setting one overwrites the other.
int LINUX_RegisterManagerPPC::setReturnValue(std::uint64_t value) { return setById(3, value); }

// Linux on PowerPC takes the system call number from register 0.
int LINUX_RegisterManagerPPC::setSyscallNumberRegister(std::uint64_t value) { return setById(0, value); }

int LINUX_RegisterManagerPPC::setGpr(unsigned n, std::uint64_t value) { return setById(n, value); }

int LINUX_RegisterManagerPPC::readById(unsigned id, std::uint64_t& out) {
    Bit_Pattern bits;
    int status = 0;
    // Only the boolean decides: a floating-point register holding zero has status 4 but still
    // reads successfully. On failure out keeps its old value.
    if (!value(id, bits, status)) return 1;
    out = target_bytes::readUnsigned(bits.bytes(), bits.byte_count());
    return 0;
}

int LINUX_RegisterManagerPPC::instructionAddress(std::uint64_t& out) { return readById(PowerPCProcessor::kIAR, out); }

int LINUX_RegisterManagerPPC::gpr(unsigned n, std::uint64_t& out) { return readById(n, out); }
