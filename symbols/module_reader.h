// IRDR_Module_Reader: turns file names into modules and keeps one module per
// file while it is cached; holds the module search path. LINUX_ModuleReader
// is the process's reader.
#ifndef SYMBOLS_MODULE_READER_H
#define SYMBOLS_MODULE_READER_H

#include "foundation/critical_section.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

class IRDR_Module;

class IRDR_Module_Reader {
public:
    // The process's reader, made on first use and never deleted.
    static IRDR_Module_Reader* instance();

    // The module of a file that may need a search along the search path.
    virtual IRDR_Module* module(const CUL_File_Name& name, int fd) const;
    // The module of a name taken as it stands; a new module is cached and,
    // with background reading on, read ahead. Takes no reference.
    virtual IRDR_Module* fully_qualified_module(const CUL_File_Name& name, int fd) const;
    // A new module.
    virtual IRDR_Module* qualified_module(const CUL_File_Name& name, int fd) const = 0;
    virtual void cache(IRDR_Module* module);
    // The module cached last whose name matches, or null; on a hit an open
    // fd is closed.
    virtual IRDR_Module* find(const CUL_File_Name& name, int fd) const;
    virtual bool match(const IRDR_Module& module, const CUL_File_Name& name, int fd) const;
    virtual void uncache(IRDR_Module* module);

    // Directories separated by ':', from LD_LIBRARY_PATH when made.
    const EncodedString& search_path() const { return searchPath_; }

    // Guards the cached modules. A caller that takes a reference to a module
    // it got holds it across the request and the reference, and a module's
    // last destroy() holds it while the module leaves the list.
    CUL_Critical_Section& listLock() const { return listLock_; }

    // Cached modules, for tests and diagnostics.
    unsigned cachedCount() const;

protected:
    explicit IRDR_Module_Reader(const EncodedString& searchPath);
    ~IRDR_Module_Reader() = default;

    EncodedString searchPath_;
    // Cached modules, oldest first; no references. Host threads and the
    // background thread reach it: listLock_ guards it.
    List<IRDR_Module*> modules_;
    mutable UNIX_Critical_Section listLock_;
};

class LINUX_ModuleReader : public IRDR_Module_Reader {
public:
    // The search path from LD_LIBRARY_PATH (native code page), empty when
    // the variable is unset or empty.
    LINUX_ModuleReader();

    // The search keeps the member part of an archive member's name.
    IRDR_Module* module(const CUL_File_Name& name, int fd) const override;
    IRDR_Module* qualified_module(const CUL_File_Name& name, int fd) const override;
    bool match(const IRDR_Module& module, const CUL_File_Name& name, int fd) const override;
};

#endif
