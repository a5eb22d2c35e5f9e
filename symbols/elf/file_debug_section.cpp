/*
 * Reads a section's bytes from the module's file into one buffer, which holds either the whole
 * section or a window of it. Whole-section clients are counted in useCount_, and while it is above
 * zero the buffer is not replaced, so the pointers they hold stay good. Small copies go through
 * read(), which lets fill_buffer choose a window and then copies from whatever is held. File
 * access goes through createBuffer and deleteBuffer, under the module's mutex.
 */
#include "symbols/elf/file_debug_section.h"

#include <climits>
#include <cstring>

#include "foundation/critical_section.h"
#include "symbols/irdr_module.h"

File_Debug_Section::File_Debug_Section(const IRDR_Module& module, Unsigned_Bits offset, Unsigned_Bits size)
    : buffer_(nullptr),
      bufferStart_(0),
      bufferLength_(0),
      module_(module),
      sectionOffset_(offset),
      sectionSize_(size),
      useCount_(0),
      readable_(-1) {}

File_Debug_Section::~File_Debug_Section() { release(); }

const unsigned char* File_Debug_Section::createBuffer(const IRDR_Module& module, unsigned long long fileOffset,
                                                      unsigned long long length, unsigned int& got) {
    got = 0;
    // The offset is passed on as an int, so a larger one is refused before the cast.
    if (length == 0 || fileOffset > INT_MAX) return nullptr;
    CUL_Section_Hold lock(module.getModuleMutex());
    // The file's end bounds the buffer: a header that claims more than the
    // file holds never makes a buffer of the claimed size.
    const unsigned long long fileSize = static_cast<unsigned long long>(module.__size());
    if (fileOffset >= fileSize) return nullptr;
    // In a file of 1000 bytes, a request for 400 at 900 is cut to 100. The test above keeps the
    // subtraction from wrapping.
    if (length > fileSize - fileOffset) length = fileSize - fileOffset;
    int count = 0;
    char* buffer = module.__create_buffer(static_cast<int>(fileOffset), static_cast<int>(length), count);
    if (buffer == nullptr) return nullptr;
    // A buffer that received no bytes goes back to the module at once, so a non-null result comes
    // with a count above zero.
    if (count <= 0) {
        module.__delete_buffer(buffer);
        return nullptr;
    }
    got = static_cast<unsigned int>(count);
    return reinterpret_cast<const unsigned char*>(buffer);
}

void File_Debug_Section::deleteBuffer(const IRDR_Module& module, const unsigned char* buffer) {
    if (buffer == nullptr) return;
    CUL_Section_Hold lock(module.getModuleMutex());
    module.__delete_buffer(reinterpret_cast<const char*>(buffer));
}

void File_Debug_Section::release() {
    deleteBuffer(module_, buffer_);
    buffer_ = nullptr;
    bufferStart_ = 0;
    bufferLength_ = 0;
}

// The sizes compared are those the file can supply, not the header's, so a truncated section
// counts as held once its readable part is.
bool File_Debug_Section::section_buffer_exists() const {
    return bufferStart_ == 0 && bufferLength_ == size32() && (buffer_ != nullptr || size32() == 0);
}

void File_Debug_Section::free_section_buffer() {
    // A surplus call is ignored, which keeps the count from going negative.
    if (useCount_ <= 0) return;
    if (--useCount_ == 0 && buffer_ != nullptr) release();
}

const unsigned char* File_Debug_Section::getSectionBuffer(unsigned int& size) {
    // Reading happens only with no uses outstanding, since release() would free bytes a client
    // still points to. A window left by read() is replaced by the whole section here.
    if (!section_buffer_exists() && useCount_ == 0) {
        release();
        unsigned int got = 0;
        buffer_ = createBuffer(module_, sectionOffset_.low(), size32(), got);
        bufferStart_ = 0;
        bufferLength_ = got;
    }
    size = bufferLength_;
    // The use is counted even when the buffer is null, so each call of this overload needs its own
    // free_section_buffer().
    ++useCount_;
    return buffer_;
}

unsigned int File_Debug_Section::readable_size() const {
    if (readable_ < 0) {
        CUL_Section_Hold lock(module_.getModuleMutex());
        const unsigned long long fileSize = static_cast<unsigned long long>(module_.__size());
        const unsigned long long offset = sectionOffset_.value();
        unsigned long long size = sectionSize_.value();
        if (offset >= fileSize) size = 0;
        else if (size > fileSize - offset) size = fileSize - offset;
        // The second cut keeps offset plus size within INT_MAX, the range createBuffer can
        // address. A section that starts beyond it counts as having no readable bytes.
        if (offset > INT_MAX) size = 0;
        else if (size > static_cast<unsigned long long>(INT_MAX) - offset) size = INT_MAX - offset;
        readable_ = static_cast<long long>(size);
    }
    return static_cast<unsigned int>(readable_);
}

const unsigned char* File_Debug_Section::getSectionBuffer() {
    // A section the file does not hold whole is never read for it.
    if (!whole()) return nullptr;
    unsigned int size = 0;
    const unsigned char* buffer = getSectionBuffer(size);
    if (size != size32()) {
        // The overload has already counted a use. It is taken back here because a caller that gets
        // null has nothing to free.
        --useCount_;
        if (useCount_ == 0) release();
        return nullptr;
    }
    return buffer;
}

const unsigned char* File_Debug_Section::get_section_buffer() const {
    return const_cast<File_Debug_Section*>(this)->getSectionBuffer();
}

const unsigned char* File_Debug_Section::get_section_buffer(unsigned int& size) const {
    return const_cast<File_Debug_Section*>(this)->getSectionBuffer(size);
}

void File_Debug_Section::fill_buffer(Unsigned_Bits offsetBits, Unsigned_Bits lengthBits) {
    const unsigned long long size = size32();
    const unsigned long long offset = offsetBits.value();
    unsigned long long length = lengthBits.value();
    if (offset >= size) return;
    if (length > size - offset) length = size - offset;
    // Nothing is read when the held bytes already cover the request, whether they are a window or
    // the whole section.
    if (offset >= bufferStart_ && offset + length <= static_cast<unsigned long long>(bufferStart_) + bufferLength_ &&
        (buffer_ != nullptr || length == 0))
        return;
    unsigned long long start = offset;
    unsigned long long window = length;
    // For a section of 20000 bytes, 100 bytes at 5000 load 4096 from 5000. The same request at
    // 15000 loads the last 8192, from 11808, because 15000 + 8192 passes the end. Requests of 4096
    // to 8191 bytes elsewhere keep their own length.
    if (length >= kLargeWindow) {
        // as asked
    } else if (size <= kLargeWindow) {
        start = 0;
        window = size;
    } else if (offset + kLargeWindow >= size) {
        start = size - kLargeWindow;
        window = kLargeWindow;
    } else if (length < kSmallWindow) {
        window = kSmallWindow;
    }
    // Bytes in use stay in place even if they do not cover the request; read() then copies what it
    // can from them.
    if (useCount_ != 0) return;
    release();
    unsigned int got = 0;
    buffer_ = createBuffer(module_, sectionOffset_.low() + start, window, got);
    bufferStart_ = buffer_ != nullptr ? static_cast<unsigned int>(start) : 0;
    bufferLength_ = got;
}

unsigned int File_Debug_Section::read(unsigned int offset, unsigned int length, void* destination) const {
    File_Debug_Section& self = const_cast<File_Debug_Section&>(*this);
    self.fill_buffer(offset, length);
    if (buffer_ == nullptr || offset < bufferStart_ ||
        offset - bufferStart_ >= bufferLength_)
        return 0;
    // The test above puts offset inside the held bytes, so this is at least 1. The copy may be
    // shorter than asked when the window is.
    const unsigned int available = bufferLength_ - (offset - bufferStart_);
    const unsigned int n = length < available ? length : available;
    if (n != 0) std::memcpy(destination, buffer_ + (offset - bufferStart_), n);
    return n;
}

Unsigned_Bits File_Debug_Section::section_offset() const { return sectionOffset_; }

Unsigned_Bits File_Debug_Section::section_size() const { return sectionSize_; }

File_Debug_Section* File_Debug_Section::create_subsection(Unsigned_Bits offsetBits, Unsigned_Bits lengthBits) const {
    const unsigned long long size = sectionSize_.value();
    const unsigned long long offset = offsetBits.value();
    unsigned long long length = lengthBits.value();
    if (offset >= size) return nullptr;
    if (length > size - offset) length = size - offset;
    // The new object's offset is counted from the file's start, so it reads with its own buffer
    // and use count, independent of this section's. It refers to the same module, which has to
    // outlive it.
    return new File_Debug_Section(module_, sectionOffset_ + offset, length);
}
