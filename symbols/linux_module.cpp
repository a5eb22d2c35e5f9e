/*
 * Locates the ELF object a module stands for, in a plain file or inside an archive, and builds the
 * reader on it. The constructor settles which of the two cases applies, __object_offset turns that
 * into a file offset, and __executable_module_reader starts the LINUX_EMR there. Around reads,
 * open_file and close_file move the module out of the open-file cache and back, under the module's
 * mutex.
 */
#include "symbols/linux_module.h"

#include <cstring>

#include "foundation/critical_section.h"
#include "symbols/archive.h"
#include "symbols/elf/linux_emr.h"
#include "symbols/module_heap.h"
#include "symbols/open_file_cache.h"

namespace {

// The module's file as the member search reads it: each read holds the
// module's mutex for that read only.
class ModuleArchive : public IRDR_Archive_File {
public:
    explicit ModuleArchive(const LINUX_Module& module) : module_(module) {}
    int read(void* buffer, int offset, int length) override {
        CUL_Section_Hold lock(module_.getModuleMutex());
        return module_.__read(buffer, offset, length);
    }
    int size() override {
        CUL_Section_Hold lock(module_.getModuleMutex());
        return module_.__size();
    }

private:
    const LINUX_Module& module_;
};

}  // namespace

LINUX_Module::LINUX_Module(const CUL_File_Name& name, int fd)
    : IRDR_Module(name, fd), header_(), isArchiveMember_(0), memberName_(name.member()) {
    // For "lib.a(x.o)" the member name x.o is kept aside and the file is renamed to lib.a, which
    // is what gets opened.
    if (memberName_.length() != 0) {
        isArchiveMember_ = 1;
        CUL_File_Name archive = file().name();
        archive.change_member(EncodedString());
        file().rename(archive);
    }
    close_file();
}

LINUX_Module::~LINUX_Module() {
    CUL_Section_Hold lock(getModuleMutex());
    // The cache must drop its pointer before the module is gone.
    LINUX_Module_Cache::instance()->__uncache(this);
}

bool LINUX_Module::__object_offset(unsigned int& offset) const {
    if (isArchiveMember_ != 0) {
        offset = find_member();
        // Zero can mean "not found" because an archive starts with its own signature, never with
        // member data.
        return offset != 0;
    }
    // A file shorter than the header fails too. The literal is split because E would otherwise be
    // read as part of the hex escape.
    if (__read(header_, 0, kHeaderSize) != kHeaderSize || std::memcmp(header_, "\x7F" "ELF", 4) != 0)
        return false;
    offset = 0;
    return true;
}

RDR_Executable_Module_Reader* LINUX_Module::__executable_module_reader() const {
    if (executableModuleReader_ != nullptr) return executableModuleReader_;
    unsigned int offset = 0;
    // A failure is not remembered: the next call looks again.
    if (!__object_offset(offset)) return nullptr;
    executableModuleReader_ = new (*this) LINUX_EMR(*this, static_cast<int>(offset));
    return executableModuleReader_;
}

const CUL_Time_Date_Stamp* LINUX_Module::__time_date_stamp() const {
    const ELF_Executable_Module_Reader* reader =
        dynamic_cast<const ELF_Executable_Module_Reader*>(executable_module_reader());
    if (reader == nullptr) return nullptr;
    CUL_Section_Hold lock(reader->getModuleMutex());
    return reader->__time_date_stamp();
}

unsigned int LINUX_Module::find_member() const {
    ModuleArchive archive(*this);
    return IRDR_find_archive_member(archive, memberName_);
}

void LINUX_Module::open_file() const {
    {
        // The lock ends with this block, before the file is opened.
        CUL_Section_Hold lock(getModuleMutex());
        LINUX_Module_Cache::instance()->__uncache(this);
    }
    file().open();
}

void LINUX_Module::close_file() const {
    if (!file().isOpen()) return;
    CUL_Section_Hold lock(getModuleMutex());
    LINUX_Module_Cache::instance()->__cache(this);
}
