// CUL_File: a named file read through a descriptor that is opened on demand.
// The object remembers where the descriptor stands, so a read that goes on
// where the last one ended issues no seek.
#ifndef SYMBOLS_FILE_ACCESS_H
#define SYMBOLS_FILE_ACCESS_H

#include "foundation/byte_string.h"
#include "foundation/cul_api.h"
#include "foundation/encoded_string.h"
#include "foundation/file_name.h"

class CUL_File {
public:
    // Read offset that means "at the current position".
    static constexpr unsigned int kCurrentPosition = 0xFFFFFFFFu;

    // fd is taken over: -1 for a closed file, else an open descriptor that
    // the object then owns. The position is unknown.
    CUL_File(const CUL_File_Name& name, int fd);
    CUL_File(const EncodedString& path, int fd);
    // Closes the file.
    ~CUL_File();
    CUL_File(const CUL_File&) = delete;
    CUL_File& operator=(const CUL_File&) = delete;

    // 1 when the file was opened for reading, 0 when it cannot be; -1 (also
    // "open") when it was open already.
    int open();
    void close();
    // The new position, -1 when the file is closed or the seek failed. A
    // seek from the start to the known position issues no call and gives 0.
    CUL_Api::Offset lseek(CUL_Api::Offset offset, CUL_Api::Whence whence);
    // Up to length bytes at offset (kCurrentPosition: where the file
    // stands); the count read, -1 on failure.
    int read(void* buffer, int length, unsigned int offset);
    // The same; result holds exactly the bytes read (unchanged on -1).
    int read(ByteString& result, int length, unsigned int offset);
    // For a closed file: looks the name up along the colon-separated path.
    // 0 when found (the name becomes the file found), 1 when not found, -1
    // for an open file or a failed search.
    int find(const EncodedString& path);

    const CUL_File_Name& name() const { return name_; }
    // The name the file is opened by from now on; an open descriptor stays.
    void rename(const CUL_File_Name& name) { name_ = name; }
    bool isOpen() const { return fd_ != -1; }
    int descriptor() const { return fd_; }

private:
    CUL_File_Name name_;
    int fd_;
    CUL_Api::Offset position_;  // where fd_ stands, -1 when unknown
};

#endif
