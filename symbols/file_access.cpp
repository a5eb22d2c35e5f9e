/*
 * Reads a file through a descriptor while position_ tracks where that descriptor stands, or is -1
 * when that is not known. A failed seek or read puts it back to -1, so the next read at an
 * explicit offset seeks again instead of relying on a stale value. The ByteString read goes
 * through the raw one, and find only changes the name that a later open uses.
 */
#include "symbols/file_access.h"

#include <new>

#include "foundation/api_failure.h"

CUL_File::CUL_File(const CUL_File_Name& name, int fd) : name_(name), fd_(fd), position_(-1) {}

CUL_File::CUL_File(const EncodedString& path, int fd) : name_(path), fd_(fd), position_(-1) {}

CUL_File::~CUL_File() { close(); }

int CUL_File::open() {
    if (fd_ != -1) return -1;
    int fd = -1;
    if (CUL_Api::open(name_.text(), fd) == 0 && fd != -1) {
        fd_ = fd;
        position_ = 0;
        return 1;
    }
    fd_ = -1;
    position_ = -1;
    return 0;
}

void CUL_File::close() {
    if (fd_ != -1) {
        CUL_Api::close(fd_);
        fd_ = -1;
    }
    position_ = -1;
}

CUL_Api::Offset CUL_File::lseek(CUL_Api::Offset offset, CUL_Api::Whence whence) {
    if (fd_ == -1) return -1;
    const bool fromStart = whence != CUL_Api::kFromCurrent && whence != CUL_Api::kFromEnd;
    // After 16 bytes read at offset 0 the position is 16, so a read at 16 stops here without a
    // seek. The 0 is no position; read only tests for -1.
    if (fromStart && position_ != -1 && position_ == offset) return 0;
    CUL_Api::Offset reached = -1;
    if (CUL_Api::lseek(fd_, reached, offset, whence) != 0) reached = -1;
    position_ = reached;
    return reached;
}

int CUL_File::read(void* buffer, int length, unsigned int offset) {
    if (length < 0) return -1;
    if (offset != kCurrentPosition && lseek(offset, CUL_Api::kFromStart) == -1) return -1;
    if (fd_ == -1) return -1;
    int count = -1;
    if (CUL_Api::read(fd_, buffer, static_cast<unsigned int>(length), count) != 0 || count < 0) {
        position_ = -1;
        return -1;
    }
    // A short read moves the position by the bytes that came, not by the length asked for.
    if (position_ != -1) position_ += count;
    return count;
}

int CUL_File::read(ByteString& result, int length, unsigned int offset) {
    if (length < 0) return -1;
    unsigned char* buffer = new (std::nothrow) unsigned char[length > 0 ? length : 1];
    if (buffer == nullptr) return -1;
    const int count = read(buffer, length, offset);
    if (count != -1) result = ByteString(buffer, static_cast<unsigned int>(count));
    delete[] buffer;
    return count;
}

int CUL_File::find(const EncodedString& path) {
    if (fd_ != -1) return -1;
    CUL_File_Name found;
    try {
        CUL_Api::findFile(name_, path, found);
    } catch (const CUL_ApiFailure&) {
        return -1;
    }
    if (found.text().length() == 0) return 1;
    name_ = found;
    return 0;
}
