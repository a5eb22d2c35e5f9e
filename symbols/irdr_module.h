// IRDR_Module: the platform-independent module: reference counting, names,
// the module's file and reads from it, the pool its reader objects live in,
// and the recursive mutex that guards the module and all its reader objects.
//
// Lock rule: every public operation takes the module's mutex, calls its
// `__` twin (which expects the mutex held) and gives the mutex back, also
// when the twin throws.
#ifndef SYMBOLS_IRDR_MODULE_H
#define SYMBOLS_IRDR_MODULE_H

#include "foundation/byte_string.h"
#include "foundation/critical_section.h"
#include "foundation/pool.h"
#include "symbols/file_access.h"
#include "symbols/module_heap.h"
#include "symbols/rdr_module.h"
#include "symbols/string_heap.h"

// An object with an intrusive reference count, deleted with its last
// reference. The count is not atomic: callers serialise.
class ReferenceCounted {
public:
    virtual ~ReferenceCounted() = default;
    virtual void addReference() const { ++count_; }
    // Deletes the object when the count reaches 0.
    virtual void removeReference() const {
        if (--count_ == 0) delete this;
    }
    int referenceCount() const { return count_; }

protected:
    ReferenceCounted() : count_(0) {}

private:
    mutable int count_;
};

class IRDR_Module : public ReferenceCounted, public RDR_Module {
public:
    // Counts of the handles: addReference is clone() const, releaseReference
    // is destroy().
    void addReference() override;
    void releaseReference() override;

    void uncache() const override;
    const CUL_File_Name& base_name() const override;
    RDR_Executable_Module_Reader* executable_module_reader() const override;
    bool has_debug_information() const override;
    bool is_kernel_module() const override;
    bool is_nostep_module() const override;
    bool is_nostep_module(const Unsigned_Bits& address, const RDR_Section& section) const override;
    const CUL_File_Name& name() const override;
    CUL_File_Name& name(CUL_File_Name& result) const override;
    const CUL_Time_Date_Stamp* time_date_stamp() const override;
    RDR_Module* clone() override;
    const RDR_Module* clone() const override;
    // Gives one reference back; the last one first has the module's queued
    // background events purged (with background reading on), outside the
    // mutex, and then deletes the module.
    void destroy() const override;

    virtual CUL_File_Name& __base_name(CUL_File_Name& result) const;
    // Bytes in the module's file (the whole archive for a member), 0 when unknown.
    virtual int __size() const;
    // A heap buffer of length bytes filled from offset; got says how many
    // came. Null with got 0 for length 0 or no memory.
    virtual char* __create_buffer(int offset, int length, int& got) const;
    virtual bool __delete_buffer(const char* buffer) const;
    // Bytes read, 0 for length 0 or a failed read.
    virtual int __read(void* buffer, int offset, int length) const;
    virtual const CUL_File_Name& __base_name() const;
    virtual RDR_Executable_Module_Reader* __executable_module_reader() const;
    virtual bool __has_debug_information() const;
    virtual bool __is_kernel_module() const;
    virtual bool __is_nostep_module() const;
    virtual bool __is_nostep_module(const Unsigned_Bits& address, const RDR_Section& section) const;
    virtual const CUL_File_Name& __name() const;
    virtual CUL_File_Name& __name(CUL_File_Name& result) const;
    virtual const CUL_Time_Date_Stamp* __time_date_stamp() const;
    virtual void __uncache() const;
    // Bracket every read of the file.
    virtual void open_file() const;
    virtual void close_file() const;

    CUL_Critical_Section& getModuleMutex() const;
    RDR_Module* __clone();
    const RDR_Module* __clone() const;
    // Memory and interned texts of the module's pool.
    void* __allocateMemory(unsigned int size) const;
    const char* __allocateString(const char* text) const;
    const char* __allocateString(const ByteString& bytes) const;

    // The module's file object; use it under the mutex.
    CUL_File& file() const { return file_; }
    Pool& pool() const { return pool_; }
    RDR_ListHeap& listHeap() const { return listHeap_; }
    IRDR_StringHeap& stringHeap() const { return stringHeap_; }
    int debugInformationState() const { return debugInformationState_; }

    // The trace lines' name: the full name's text.
    const char* nameText() const;

protected:
    // requested: the name asked for; fd: a descriptor the caller opened, or -1.
    IRDR_Module(const CUL_File_Name& requested, int fd);
    ~IRDR_Module() override;

    // The reader, made by a subclass; owned by the module.
    mutable RDR_Executable_Module_Reader* executableModuleReader_;

private:
    mutable CUL_Critical_Section* mutexPointer_;
    mutable CUL_File file_;
    CUL_File_Name name_;
    CUL_File_Name baseName_;
    mutable int debugInformationState_;  // 0 unknown, 1 none, 2 present
    mutable Pool pool_;
    mutable RDR_ListHeap listHeap_;
    mutable IRDR_StringHeap stringHeap_;
    mutable UNIX_Critical_Section mutex_;
};

#endif
