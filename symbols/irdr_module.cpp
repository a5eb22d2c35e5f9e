/*
 * Gives a module its life cycle, names and file access. The constructor resolves the requested
 * file name, clone and destroy count the handles, and the last destroy takes the module out of the
 * module reader's list and deletes it. The public queries hold the module mutex around a virtual
 * `__` twin, so a subclass changes behaviour by overriding the twin and inherits the locking.
 * Where the list lock is needed too, it is taken before the module mutex. The debug information
 * answer is worked out once and then kept in the module.
 */
#include "symbols/irdr_module.h"

#include <cstdint>
#include <new>

#include "foundation/assertion.h"
#include "foundation/debugger_settings.h"
#include "foundation/large_block_memory.h"
#include "foundation/trace.h"
#include "symbols/irdr_event_dispatcher.h"
#include "symbols/irdr_executable_module_reader.h"
#include "symbols/module_reader.h"

namespace {

const int kPoolAreaSize = 65504;
const int kPoolGrowth = 1600;

// Trace lines show addresses as 32-bit words.
unsigned addressWord(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

// Gives null both for a null reader and for one of another class, so callers need a single test
// before they use the `__` operations of the implementation class.
const IRDR_Executable_Module_Reader* implementationReader(const RDR_Executable_Module_Reader* reader) {
    return dynamic_cast<const IRDR_Executable_Module_Reader*>(reader);
}

bool backgroundReading() {
    return DebuggerSettings::instance()->number(DebuggerSettings::kBACKGROUND_READ) != 0;
}

}  // namespace

// The reference count starts at 0, so a new module belongs to nobody until the first clone: clone,
// clone, destroy, destroy runs 1, 2, 1 and then deletes. mutexPointer_ is set before mutex_ is
// constructed, which works because only the address is taken here.
IRDR_Module::IRDR_Module(const CUL_File_Name& requested, int fd)
    : executableModuleReader_(nullptr),
      mutexPointer_(&mutex_),
      file_(requested, fd),
      name_(requested),
      baseName_(requested.base()),
      debugInformationState_(0),
      pool_(kPoolAreaSize, kPoolGrowth, "IRDR_Module"),
      listHeap_(*this),
      stringHeap_(*this, listHeap_) {
    // The search must see the plain file name, so the member is taken off first and put back at
    // the end. For libx.a with member shr.o, libx.a is looked up and shr.o is then set on whatever
    // path was found.
    name_.change_member(EncodedString());
    CUL_File_Name found;
    // A result counts only when the call succeeds and the name is not empty; otherwise the
    // requested name stays, and the constructor reports no failure.
    if (CUL_Api::findFile(name_, EncodedString(".", EncodedString::kUTF8), found) == 0 && found.text().length() != 0) {
        name_ = found;
        name_.rationalizePath();
    }
    const EncodedString member = requested.member();
    if (member.length() != 0) name_.change_member(member);
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "IRDR_Module created, ref count = %d, name = %s, address = %x",
             referenceCount(), nameText(), addressWord(this));
}

// The subclass part is already gone here, so the virtual __uncache resolves to this class or a
// base. The reader is deleted in the body, while pool_ and the heaps still exist, because members
// are destroyed only afterwards.
IRDR_Module::~IRDR_Module() {
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "IRDR_Module deleted, ref count = %d, name = %s, address = %x",
             referenceCount(), nameText(), addressWord(this));
    __uncache();
    delete executableModuleReader_;
}

const char* IRDR_Module::nameText() const { return name_.text(); }

// Set when the module is made: a first use from two threads at once would
// race on it.
CUL_Critical_Section& IRDR_Module::getModuleMutex() const { return *mutexPointer_; }

// Public operations: the mutex around the `__` twin.

void IRDR_Module::addReference() { static_cast<const IRDR_Module*>(this)->clone(); }

void IRDR_Module::releaseReference() { destroy(); }

void IRDR_Module::uncache() const {
    // The list lock first, in the order of module requests.
    CUL_Section_Hold list(IRDR_Module_Reader::instance()->listLock());
    // destroy nests the two locks in the same order; a path that took the module mutex first could
    // deadlock against either.
    CUL_Section_Hold lock(getModuleMutex());
    __uncache();
}

const CUL_File_Name& IRDR_Module::base_name() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __base_name();
}

// The module keeps ownership of the reader, so the pointer is good only while the caller holds a
// reference to the module.
RDR_Executable_Module_Reader* IRDR_Module::executable_module_reader() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __executable_module_reader();
}

bool IRDR_Module::has_debug_information() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __has_debug_information();
}

bool IRDR_Module::is_kernel_module() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __is_kernel_module();
}

bool IRDR_Module::is_nostep_module() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __is_nostep_module();
}

bool IRDR_Module::is_nostep_module(const Unsigned_Bits& address, const RDR_Section& section) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __is_nostep_module(address, section);
}

// The reference is used after the lock is gone; the overload with a result parameter makes its
// copy under the lock instead.
const CUL_File_Name& IRDR_Module::name() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __name();
}

CUL_File_Name& IRDR_Module::name(CUL_File_Name& result) const {
    CUL_Section_Hold lock(getModuleMutex());
    return __name(result);
}

const CUL_Time_Date_Stamp* IRDR_Module::time_date_stamp() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __time_date_stamp();
}

RDR_Module* IRDR_Module::clone() {
    CUL_Section_Hold lock(getModuleMutex());
    return __clone();
}

const RDR_Module* IRDR_Module::clone() const {
    CUL_Section_Hold lock(getModuleMutex());
    return __clone();
}

// Works in three stages: drop a reference that is not the last, purge queued events with no lock
// held, then look at the count again under both locks before deleting. The second look is needed
// because another thread can clone the module while the mutex is free.
void IRDR_Module::destroy() const {
    CUL_Critical_Section& mutex = getModuleMutex();
    {
        CUL_Section_Hold lock(mutex);
        if (referenceCount() <= 0) {
            CUL_assert(__FILE__, __LINE__, "IRDR_Module destroyed without a reference");
            return;
        }
        // The count is not atomic, so both the test and the decrement stay under the mutex.
        if (referenceCount() > 1) {
            ReferenceCounted::removeReference();
            return;
        }
    }
    // The last reference: queued background work goes first, with the mutex
    // free so that an event waiting for it can finish.
    if (backgroundReading())
        IRDR_Event_Dispatcher::instance()->purge_module_events(const_cast<IRDR_Module*>(this));
    {
        // Requests take their reference under the list lock: once the module
        // is out of the list nobody can take one any more.
        CUL_Section_Hold list(IRDR_Module_Reader::instance()->listLock());
        CUL_Section_Hold lock(mutex);
        // Example: the count was 1 at the first look and a request raised it to 2 during the
        // purge. This call then drops it to 1, and the module stays in the list for its new
        // holder.
        if (referenceCount() > 1) {
            // Requested again meanwhile.
            ReferenceCounted::removeReference();
            return;
        }
        __uncache();
    }
    // Runs after both holds have ended, because deleting the module destroys mutex_ and a hold
    // still in scope would release a destroyed mutex. The count is 1 at this point, so this call
    // deletes the object.
    ReferenceCounted::removeReference();
}

// The `__` operations.

RDR_Module* IRDR_Module::__clone() {
    ReferenceCounted::addReference();
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "IRDR_Module cloned, new ref count = %d, name = %s, address = %x",
             referenceCount(), nameText(), addressWord(this));
    return this;
}

// Also serves addReference, which casts to const to reach it; unlike the other overload it writes
// no trace line.
const RDR_Module* IRDR_Module::__clone() const {
    ReferenceCounted::addReference();
    return this;
}

const CUL_File_Name& IRDR_Module::__name() const { return name_; }

// Derived from the requested name, so it does not follow the path that the search in the
// constructor found.
const CUL_File_Name& IRDR_Module::__base_name() const { return baseName_; }

CUL_File_Name& IRDR_Module::__name(CUL_File_Name& result) const {
    result = name_;
    return result;
}

CUL_File_Name& IRDR_Module::__base_name(CUL_File_Name& result) const {
    result = baseName_;
    return result;
}

void IRDR_Module::__uncache() const { IRDR_Module_Reader::instance()->uncache(const_cast<IRDR_Module*>(this)); }

RDR_Executable_Module_Reader* IRDR_Module::__executable_module_reader() const { return executableModuleReader_; }

const CUL_Time_Date_Stamp* IRDR_Module::__time_date_stamp() const { return nullptr; }

bool IRDR_Module::__is_kernel_module() const { return false; }

// The first answer sticks. A call made before the subclass has set the reader records 1, and later
// calls then return false without looking at the reader again.
bool IRDR_Module::__has_debug_information() const {
    if (debugInformationState_ == 1) return false;
    if (debugInformationState_ == 2) return true;
    const IRDR_Executable_Module_Reader* reader = implementationReader(__executable_module_reader());
    if (reader == nullptr) {
        debugInformationState_ = 1;
        return false;
    }
    // The reader's `__` operation expects that reader's own mutex to be held, so it is asked for
    // here although the module's is already taken.
    CUL_Section_Hold lock(reader->getModuleMutex());
    debugInformationState_ = reader->__has_debug_information() ? 2 : 1;
    return debugInformationState_ == 2;
}

// Only shared libraries can be nostep: a stripped one is at once, any other when it has no debug
// information. A missing reader gives false, so stepping is not suppressed on missing knowledge.
bool IRDR_Module::__is_nostep_module() const {
    const IRDR_Executable_Module_Reader* reader = implementationReader(__executable_module_reader());
    if (reader == nullptr || !reader->is_shared_library()) return false;
    if (reader->is_stripped()) return true;
    CUL_Section_Hold lock(reader->getModuleMutex());
    return !reader->__has_debug_information();
}

bool IRDR_Module::__is_nostep_module(const Unsigned_Bits&, const RDR_Section&) const { return __is_nostep_module(); }

// Can return fewer bytes than asked for, so callers must use the count. A negative count from the
// file becomes 0, which makes a failed read look the same as end of file.
int IRDR_Module::__read(void* buffer, int offset, int length) const {
    if (length <= 0 || offset < 0) return 0;
    open_file();
    const int count = file_.read(buffer, length, static_cast<unsigned int>(offset));
    close_file();
    return count < 0 ? 0 : count;
}

int IRDR_Module::__size() const {
    open_file();
    const CUL_Api::Offset end = file_.lseek(0, CUL_Api::kFromEnd);
    close_file();
    // An offset beyond the int range is reported as 0, the same as a failed seek, rather than as a
    // truncated number.
    if (end < 0 || end > 0x7FFFFFFF) return 0;
    return static_cast<int>(end);
}

// A failed read still returns the buffer, with got 0, so the caller must release it through
// __delete_buffer in that case too. Bytes past got are not filled in here.
char* IRDR_Module::__create_buffer(int offset, int length, int& got) const {
    got = 0;
    if (length <= 0) return nullptr;
    // A large section is mapped for large pages (see LargeBlockMemory).
    char* buffer = static_cast<char*>(LargeBlockMemory::allocate(static_cast<unsigned int>(length)));
    if (buffer == nullptr) return nullptr;
    got = __read(buffer, offset, length);
    return buffer;
}

bool IRDR_Module::__delete_buffer(const char* buffer) const {
    LargeBlockMemory::release(const_cast<char*>(buffer));
    return true;
}

void IRDR_Module::open_file() const { file_.open(); }

// Leaves the file open, so the descriptor is kept between reads; a subclass can override the pair
// to do otherwise.
void IRDR_Module::close_file() const {}
