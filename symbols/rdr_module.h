// RDR_Module: one module (program or shared library) of the symbol reader,
// reached through counted RDR_Module_Reference handles. Hosts bind the
// static operations through the foundation's stubs.
#ifndef SYMBOLS_RDR_MODULE_H
#define SYMBOLS_RDR_MODULE_H

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"

class RDR_Module_Reference;

class RDR_Module {
public:
    // The module of a file, looked up on the reader's search path first;
    // fd is a descriptor the caller has already opened (closed by the
    // reader when the module is cached already).
    static RDR_Module_Reference module(const CUL_File_Name& name, int fd);
    static RDR_Module_Reference module(const CUL_File_Name& name);
    // The same with the name taken as fully qualified.
    static RDR_Module_Reference fully_qualified_module(const CUL_File_Name& name, int fd);
    static RDR_Module_Reference fully_qualified_module(const CUL_File_Name& name);
    // The reader's module search path, colon-separated.
    static const EncodedString& search_path();

    virtual const CUL_File_Name& name() const = 0;

    // Counting of the references held by RDR_Module_Reference.
    virtual void addReference() = 0;
    virtual void releaseReference() = 0;

protected:
    virtual ~RDR_Module() = default;
};

// Counted handle to a module; copying takes a reference, destroying
// releases one. May be null.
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
