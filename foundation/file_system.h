// CUL_File_System: the process-wide answer to where a file is: source files
// (search directories, the program's directory, remapping of recorded source
// directories), modules, programs and plug-in modules; UNIX_File_System is
// the Linux form. CUL_FileRemap holds the source remapping rules.
#ifndef FOUNDATION_FILE_SYSTEM_H
#define FOUNDATION_FILE_SYSTEM_H

#include <mutex>

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

// Ordered rules (recorded directory prefix, replacement prefix), kept sorted
// by key length, shortest first; equal lengths keep their insertion order.
class CUL_FileRemap {
public:
    CUL_FileRemap() = default;
    CUL_FileRemap(const CUL_FileRemap&) = delete;
    CUL_FileRemap& operator=(const CUL_FileRemap&) = delete;
    ~CUL_FileRemap();

    // Derives a rule from the directories of two names with the same base
    // name: their common tail is cut from both.
    void addRemap(const CUL_File_Name& recorded, const CUL_File_Name& actual);
    // The name under the longest matching rule (latest first among equal
    // lengths); empty when none matches.
    CUL_File_Name remap(const CUL_File_Name& name) const;
    void reset();

    unsigned count() const { return rules_.count(); }
    const CUL_File_Name& key(unsigned i) const { return rules_[i]->key; }
    const EncodedString& replacement(unsigned i) const { return rules_[i]->replacement; }

private:
    struct Rule {
        CUL_File_Name key;
        EncodedString replacement;
        unsigned keyLength;  // characters
    };
    List<Rule*> rules_;
};

class CUL_File_System {
public:
    // The process-wide UNIX_File_System, made on first use and never
    // destroyed.
    __attribute__((visibility("default"))) static CUL_File_System* instance();

    CUL_File_System(const CUL_File_System&) = delete;
    CUL_File_System& operator=(const CUL_File_System&) = delete;
    virtual ~CUL_File_System();

    // Every find operation returns its result, found, which stays empty when
    // nothing is found.
    virtual CUL_File_Name& find_file(CUL_File_Name& found, const CUL_File_Name& wanted,
                                     const EncodedString& directories) const = 0;
    virtual CUL_File_Name& find_breakpoint_module(CUL_File_Name& found,
                                                  const CUL_File_Name& wanted) const = 0;
    virtual CUL_File_Name& find_executable(CUL_File_Name& found, const CUL_File_Name& wanted) const = 0;
    virtual CUL_File_Name& find_load_module(CUL_File_Name& found, const CUL_File_Name& wanted) const = 0;
    // On the given directories when there are any, else on the program's
    // directory and the search paths, else through the remapping rules.
    virtual CUL_File_Name& searchSourceFile(CUL_File_Name& found, const CUL_File_Name& wanted,
                                            const EncodedString& directories);
    virtual CUL_File_Name& user_attach_path(CUL_File_Name& found, const CUL_File_Name& wanted,
                                            const EncodedString& directories) const;
    // The loader handle of a module, loaded on first request; null when it
    // cannot be loaded.
    virtual void* get_quen_module(const CUL_File_Name& name) const = 0;
    // An exported symbol of a loaded module; null when absent.
    virtual void* get_procedure_entry(void* handle, const EncodedString& name) const = 0;
    virtual bool is_case_sensitive() const = 0;
    // Appends the lines of a file (line feeds and CR LF pairs end lines);
    // 0 on success, 1 when the file cannot be opened or read, is empty or is
    // no regular file (a FIFO or a device is never waited on).
    virtual int read_source_file(const CUL_File_Name& name, List<EncodedString*>& lines) const;
    virtual void set_executable_path(const CUL_File_Name& program);
    virtual void setSourcePathRemap(const CUL_File_Name& actual, const CUL_File_Name& recorded);
    virtual void resetSearchPaths();
    virtual EncodedString currentDirectory() const = 0;
    virtual CUL_File_Name searchSourceFilePaths(const CUL_File_Name& wanted);

    // Ignores an empty text and one already listed.
    void addSearchPath(const EncodedString& directory);
    // Removes the last entry equal to directory.
    void removeSearchPath(const EncodedString& directory);
    void clearSearchPaths();
    CUL_File_Name& product_find_file(CUL_File_Name& found, const CUL_File_Name& wanted,
                                     const EncodedString& directories) const;

    const CUL_FileRemap& remapRules() const { return remap_; }
    CUL_FileRemap& remapRules() { return remap_; }
    const EncodedString& executablePath() const { return executablePath_; }

protected:
    CUL_File_System() = default;

    CUL_FileRemap remap_;
    EncodedString executablePath_;

public:
    // Owned copies in search order; the view requests read and extend it.
    List<EncodedString*> searchPaths;
};

class UNIX_File_System : public CUL_File_System {
public:
    // Takes LOCAL_PATH from the settings and resets the search paths.
    UNIX_File_System();
    ~UNIX_File_System() override;

    CUL_File_Name& find_file(CUL_File_Name& found, const CUL_File_Name& wanted,
                             const EncodedString& directories) const override;
    CUL_File_Name& find_breakpoint_module(CUL_File_Name& found, const CUL_File_Name& wanted) const override;
    CUL_File_Name& find_executable(CUL_File_Name& found, const CUL_File_Name& wanted) const override;
    CUL_File_Name& find_load_module(CUL_File_Name& found, const CUL_File_Name& wanted) const override;
    void* get_quen_module(const CUL_File_Name& name) const override;
    void* get_procedure_entry(void* handle, const EncodedString& name) const override;
    bool is_case_sensitive() const override { return true; }
    // ".", then OVERRIDE, PATH (settings) and "./".
    void resetSearchPaths() override;
    // The working directory; empty when it cannot be read.
    EncodedString currentDirectory() const override;

    // Adds each element of a colon-separated list.
    void addParsedSearchPath(const EncodedString& list);

    const EncodedString& localPath() const { return localPath_; }
    unsigned moduleCount() const { return moduleHandles_.count(); }

private:
    // Loaded modules: handle i belongs to name i (".so" names, owned).
    // Modules are loaded from the dispatcher and the symbol reader's thread.
    mutable std::mutex modulesLock_;
    mutable List<void*> moduleHandles_;
    mutable List<CUL_File_Name*> moduleNames_;
    EncodedString localPath_;
};

#endif
