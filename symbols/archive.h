// Members of `ar` archives: the walk over the member headers of the common
// format (long names in the "//" member) that finds where a member's data
// begins.
#ifndef SYMBOLS_ARCHIVE_H
#define SYMBOLS_ARCHIVE_H

#include "foundation/encoded_string.h"

// The bytes of an archive as the member search reads them.
class IRDR_Archive_File {
public:
    // Up to length bytes at offset; the count read, 0 when the read fails.
    virtual int read(void* buffer, int offset, int length) = 0;
    // Bytes in the file, 0 when unknown.
    virtual int size() = 0;

protected:
    ~IRDR_Archive_File() = default;
};

// The offset in the archive of the data of the member named exactly
// `member`; 0 when the file is no archive or holds no such member. A header
// that is cut short, or whose size, name reference or long-name table does
// not fit in the file, is traced and ends the search with 0.
unsigned int IRDR_find_archive_member(IRDR_Archive_File& file, const EncodedString& member);

#endif
