// LINUX_Module: a module of a Linux system. Its name may name a member of an
// `ar` archive ("archive(member)"), in which case its file is the archive;
// only an ELF object gets a reader (a LINUX_EMR); its file stays open
// between reads in the process's open-file cache.
#ifndef SYMBOLS_LINUX_MODULE_H
#define SYMBOLS_LINUX_MODULE_H

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "symbols/irdr_module.h"

class LINUX_Module : public IRDR_Module {
public:
    // Bytes of the ELF check: an ELF32 file header.
    static constexpr int kHeaderSize = 52;

    // fd: a descriptor of the file that the caller opened, or -1. A module
    // made with an open descriptor enters the open-file cache at once.
    LINUX_Module(const CUL_File_Name& name, int fd);

    // The module's LINUX_EMR, made on first use and kept (deleted with the
    // module); null for a file that holds no ELF object.
    RDR_Executable_Module_Reader* __executable_module_reader() const override;
    // The reader's stamp, or null without a reader.
    const CUL_Time_Date_Stamp* __time_date_stamp() const override;
    // Brackets of every read: the file leaves the open-file cache while it
    // is read and comes back (still open) after.
    void open_file() const override;
    void close_file() const override;

    // The offset in the archive of the member's data; 0 when the file is no
    // archive or holds no such member (damaged headers are traced).
    unsigned int find_member() const;
    // Where the module's object begins in its file: the member's data for an
    // archive member, 0 for a plain file that starts with an ELF header.
    // False when there is no such object.
    bool __object_offset(unsigned int& offset) const;

    bool isArchiveMember() const { return isArchiveMember_ != 0; }
    const EncodedString& memberName() const { return memberName_; }
    // The first bytes of the file as the ELF check read them.
    const unsigned char* header() const { return header_; }

protected:
    ~LINUX_Module() override;

private:
    mutable unsigned char header_[kHeaderSize];
    int isArchiveMember_;
    EncodedString memberName_;
};

#endif
