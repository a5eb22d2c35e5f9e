// RDR_Module: one module (program, shared library or archive member) of the
// symbol reader, reached through counted RDR_Module_Reference handles. Hosts
// bind the static operations through the foundation's stubs.
#ifndef SYMBOLS_RDR_MODULE_H
#define SYMBOLS_RDR_MODULE_H

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/unsigned_bits.h"

class RDR_Module_Reference;
class RDR_Executable_Module_Reader;
class RDR_Section;
class CUL_Time_Date_Stamp;

class RDR_Module {
public:
    // The module of a file, looked up on the reader's search path first;
    // fd is a descriptor the caller has already opened (closed by the
    // reader when the module is cached already), -1 for none.
    static RDR_Module_Reference module(const CUL_File_Name& name, int fd);
    static RDR_Module_Reference module(const CUL_File_Name& name);
    // The same with the name taken as fully qualified.
    static RDR_Module_Reference fully_qualified_module(const CUL_File_Name& name, int fd);
    static RDR_Module_Reference fully_qualified_module(const CUL_File_Name& name);
    // The reader's module search path, colon-separated.
    static const EncodedString& search_path();

    // Makes the module invisible to later requests for its file.
    virtual void uncache() const {}
    // Made from the base name of the requested name.
    virtual const CUL_File_Name& base_name() const { return name(); }
    // The module's reader; null when the file is no object the reader knows.
    virtual RDR_Executable_Module_Reader* executable_module_reader() const { return nullptr; }
    virtual bool has_debug_information() const { return false; }
    virtual bool is_kernel_module() const { return false; }
    // A module whose code the debugger does not step into.
    virtual bool is_nostep_module() const { return false; }
    virtual bool is_nostep_module(const Unsigned_Bits&, const RDR_Section&) const { return is_nostep_module(); }
    // The full name, found when the module was made.
    virtual const CUL_File_Name& name() const = 0;
    virtual CUL_File_Name& name(CUL_File_Name& result) const {
        result = name();
        return result;
    }
    virtual const CUL_Time_Date_Stamp* time_date_stamp() const { return nullptr; }
    // Take one reference more; destroy() gives one back, the last deletes.
    virtual RDR_Module* clone() {
        addReference();
        return this;
    }
    virtual const RDR_Module* clone() const { return const_cast<RDR_Module*>(this)->clone(); }
    virtual void destroy() const { const_cast<RDR_Module*>(this)->releaseReference(); }

    // The counting of RDR_Module_Reference: one reference per handle, as
    // clone() and destroy() take and give back.
    virtual void addReference() = 0;
    virtual void releaseReference() = 0;

protected:
    virtual ~RDR_Module() = default;
};

// Counted handle to a module; copying takes a reference, destroying
// releases one (so a holder never calls destroy() for a handle's own
// reference). May be null.
class RDR_Module_Reference {
public:
    RDR_Module_Reference() : module_(nullptr) {}
    // Takes a new reference to module.
    explicit RDR_Module_Reference(RDR_Module* module) : module_(module) {
        if (module_ != nullptr) module_->addReference();
    }
    RDR_Module_Reference(const RDR_Module_Reference& other) : RDR_Module_Reference(other.module_) {}
    RDR_Module_Reference& operator=(const RDR_Module_Reference& other) {
        if (other.module_ != nullptr) other.module_->addReference();
        if (module_ != nullptr) module_->releaseReference();
        module_ = other.module_;
        return *this;
    }
    ~RDR_Module_Reference() {
        if (module_ != nullptr) module_->releaseReference();
    }

    RDR_Module* operator->() const { return module_; }
    RDR_Module* get() const { return module_; }
    bool isNull() const { return module_ == nullptr; }

private:
    RDR_Module* module_;
};

#endif
