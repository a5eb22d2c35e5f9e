// File_Debug_Section: the bytes of one section of a module's file, read on
// demand: the whole section, shared among the clients that take it, or a
// window of 4 or 8 KiB for small copies.
#ifndef SYMBOLS_ELF_FILE_DEBUG_SECTION_H
#define SYMBOLS_ELF_FILE_DEBUG_SECTION_H

#include "foundation/unsigned_bits.h"

class IRDR_Module;

class File_Debug_Section {
public:
    // Window sizes of small reads.
    static constexpr unsigned int kSmallWindow = 4096;
    static constexpr unsigned int kLargeWindow = 8192;

    // offset: the section's place in the module's file (a member's offset
    // included); nothing is read yet.
    File_Debug_Section(const IRDR_Module& module, Unsigned_Bits offset, Unsigned_Bits size);
    virtual ~File_Debug_Section();
    File_Debug_Section(const File_Debug_Section&) = delete;
    File_Debug_Section& operator=(const File_Debug_Section&) = delete;

    // One use of the whole-section buffer fewer; the last one frees it.
    virtual void free_section_buffer();
    // The whole section with one use more; null (and no use counted) when
    // the file holds less than the section claims.
    virtual const unsigned char* get_section_buffer() const;
    // As much of the section as the file holds, with one use more; size is
    // the number of bytes.
    virtual const unsigned char* get_section_buffer(unsigned int& size) const;
    // Copies up to length bytes from offset in the section; the count copied.
    virtual unsigned int read(unsigned int offset, unsigned int length, void* destination) const;
    virtual Unsigned_Bits section_offset() const;
    // The size the section header gives.
    virtual Unsigned_Bits section_size() const;
    // The bytes of the section the file holds: the header's size cut at the
    // file's end and at 2 GiB, settled at the first ask.
    unsigned int readable_size() const;
    // A new section object (the caller's) for [offset, offset + length),
    // cut at this section's end; null when offset is past the end.
    virtual File_Debug_Section* create_subsection(Unsigned_Bits offset, Unsigned_Bits length) const;

    // Holds a window that covers [offset, offset + length) as far as the
    // section goes, unless the held bytes have users.
    void fill_buffer(Unsigned_Bits offset, Unsigned_Bits length);
    // The held bytes are the whole section (an empty section always is).
    bool section_buffer_exists() const;

    // The bytes held now, for tests: start in the section, count, uses.
    unsigned int bufferStart() const { return bufferStart_; }
    unsigned int bufferLength() const { return bufferLength_; }
    int useCount() const { return useCount_; }

    // A new buffer of the module's file bytes at [fileOffset, fileOffset +
    // length), never longer than the file holds there; got is the count
    // read. Null with got 0 when nothing could be read. Takes the module's
    // mutex around the module's buffer operation; give the buffer back with
    // deleteBuffer.
    static const unsigned char* createBuffer(const IRDR_Module& module, unsigned long long fileOffset,
                                             unsigned long long length, unsigned int& got);
    static void deleteBuffer(const IRDR_Module& module, const unsigned char* buffer);

private:
    const unsigned char* getSectionBuffer();
    const unsigned char* getSectionBuffer(unsigned int& size);
    void release();
    unsigned long long size32() const { return readable_size(); }
    // The whole section is readable.
    bool whole() const { return readable_size() == sectionSize_.value(); }

    const unsigned char* buffer_;
    unsigned int bufferStart_;
    unsigned int bufferLength_;
    const IRDR_Module& module_;
    Unsigned_Bits sectionOffset_;
    Unsigned_Bits sectionSize_;
    int useCount_;
    mutable long long readable_;  // -1 until settled
};

#endif
