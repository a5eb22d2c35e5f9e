// Memory of a module's reader objects: placement in the module's pool, the
// list heap through which containers allocate from it, interned texts and
// the RDR_String record that points at one.
#ifndef SYMBOLS_MODULE_HEAP_H
#define SYMBOLS_MODULE_HEAP_H

#include <cstddef>

#include "foundation/byte_string.h"
#include "foundation/encoded_string.h"
#include "foundation/list_memory.h"

class RDR_Compiled_Unit;
class RDR_Executable_Module_Reader;
class RDR_Module;
class RDR_Object_Module_Reader;

// size bytes, 8-byte aligned, from the pool of the owner's module (under its
// mutex); never deleted one by one: the memory goes with the module. A
// reader's module is its module(), a unit's that of its reader, a unit
// reader's that of its unit.
void* operator new(std::size_t size, const RDR_Module& owner);
void* operator new(std::size_t size, const RDR_Executable_Module_Reader& owner);
void* operator new(std::size_t size, const RDR_Compiled_Unit& owner);
void* operator new(std::size_t size, const RDR_Object_Module_Reader& owner);
// Used only when a constructor throws; the pool keeps the memory.
void operator delete(void* p, const RDR_Module& owner) noexcept;
void operator delete(void* p, const RDR_Executable_Module_Reader& owner) noexcept;
void operator delete(void* p, const RDR_Compiled_Unit& owner) noexcept;
void operator delete(void* p, const RDR_Object_Module_Reader& owner) noexcept;

// The allocator of containers that live in a module's pool.
class RDR_ListHeap : public ListHeap {
public:
    explicit RDR_ListHeap(const RDR_Module& owner) : owner_(owner) {}
    virtual ~RDR_ListHeap() = default;
    void* allocateMemory(unsigned int size) override;
    // Pool memory is given back with the module only.
    void freeMemory(void*) override {}

private:
    const RDR_Module& owner_;
};

// Interned copies of texts in the string heap of the owner's module.
class IRDR_Allocator {
public:
    // The shared empty text for null, empty texts and empty byte strings.
    static const char* makeString(const RDR_Module& owner, const char* text);
    // The bytes up to the first zero byte.
    static const char* makeString(const RDR_Module& owner, const ByteString& bytes);
    static const char* makeString(const RDR_Executable_Module_Reader& owner, const char* text);
    static const char* makeString(const RDR_Executable_Module_Reader& owner, const ByteString& bytes);
    static const char* makeString(const RDR_Compiled_Unit& owner, const char* text);
    static const char* makeString(const RDR_Compiled_Unit& owner, const ByteString& bytes);
    static const char* makeString(const RDR_Object_Module_Reader& owner, const char* text);
    static const char* makeString(const RDR_Object_Module_Reader& owner, const ByteString& bytes);
};

// A name in a record: a pointer to a text interned in a module's string
// heap (or to the shared empty text). It owns nothing.
class RDR_String {
public:
    RDR_String();

    void setString(const RDR_Module& owner, const char* text);
    void setString(const RDR_Module& owner, const ByteString& bytes);
    // The text in the encoding of the owner's symbol names (its reader's
    // for a module, and a module without a reader keeps the UTF-8 bytes);
    // only the native encoding converts.
    void setString(const RDR_Module& owner, const EncodedString& text);
    void setString(const RDR_Executable_Module_Reader& owner, const char* text);
    void setString(const RDR_Executable_Module_Reader& owner, const ByteString& bytes);
    void setString(const RDR_Executable_Module_Reader& owner, const EncodedString& text);
    void setString(const RDR_Compiled_Unit& owner, const char* text);
    void setString(const RDR_Compiled_Unit& owner, const ByteString& bytes);
    void setString(const RDR_Compiled_Unit& owner, const EncodedString& text);
    // A unit reader's names: in its unit's encoding.
    void setString(const RDR_Object_Module_Reader& owner, const char* text);
    void setString(const RDR_Object_Module_Reader& owner, const ByteString& bytes);
    void setString(const RDR_Object_Module_Reader& owner, const EncodedString& text);

    // Points at a text that lives as long as the record: an interned text or
    // another record's; null gives the empty text.
    void setText(const char* text);

    const char* text() const { return text_; }
    operator const char*() const { return text_; }

private:
    const char* text_;
};

#endif
