/*
 * Provides the memory for objects and strings that live as long as a module. Any of the four kinds
 * of owner is followed up to its IRDR_Module, and the request then ends in that module's
 * __allocateMemory or __allocateString with its mutex held. RDR_String keeps a plain pointer to
 * such a string, and its setString overloads differ in the owner they start from and in where the
 * name encoding is found. Empty text is answered with the shared IRDR_EmptyString and takes no
 * room in the string heap.
 */
#include "symbols/module_heap.h"

#include <new>
#include <typeinfo>

#include "foundation/critical_section.h"
#include "symbols/irdr_module.h"
#include "symbols/linux_module.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/string_heap.h"

namespace {

// The typeid test matches LINUX_Module exactly, so a class derived from it goes through the
// dynamic_cast like other modules.
const IRDR_Module& implementation(const RDR_Module& owner) {
    // Files are read through Linux modules: those need no search of a cast.
    if (typeid(owner) == typeid(LINUX_Module)) return static_cast<const LINUX_Module&>(owner);
    const IRDR_Module* module = dynamic_cast<const IRDR_Module*>(&owner);
    // An owner that is no IRDR_Module has no pool to draw from. Since this runs inside operator
    // new, the failure is reported the way a failed allocation is.
    if (module == nullptr) throw std::bad_alloc();
    return *module;
}

const RDR_Module& moduleOf(const RDR_Executable_Module_Reader& owner) { return owner.module(); }
const RDR_Module& moduleOf(const RDR_Compiled_Unit& owner) { return owner.executable_module_reader().module(); }
// Climbs one level at a time: object module reader to unit, unit to executable module reader, and
// from there to the module.
const RDR_Module& moduleOf(const RDR_Object_Module_Reader& owner) { return moduleOf(owner.compiled_unit()); }

// Interns a text in the owner's symbol-name encoding: UTF-8 bytes as they
// are, converted for the native code page.
const char* makeEncoded(const RDR_Module& module, const EncodedString& text, int encoding) {
    // Every value other than kNative ends up as kUTF8 in the conversion below.
    const EncodedString::Encoding e = static_cast<EncodedString::Encoding>(encoding);
    return IRDR_Allocator::makeString(module, text.convert(e == EncodedString::kNative ? e : EncodedString::kUTF8));
}

}  // namespace

void* operator new(std::size_t size, const RDR_Module& owner) {
    const IRDR_Module& module = implementation(owner);
    // __allocateMemory expects the mutex to be held. The lock covers the allocation alone: the
    // constructor of the new object runs after it is released.
    CUL_Section_Hold lock(module.getModuleMutex());
    return module.__allocateMemory(static_cast<unsigned int>(size));
}

void* operator new(std::size_t size, const RDR_Executable_Module_Reader& owner) {
    // Takes no lock here, as the module form does so itself; the other two reader and unit forms
    // work the same way.
    return ::operator new(size, moduleOf(owner));
}

void* operator new(std::size_t size, const RDR_Compiled_Unit& owner) { return ::operator new(size, moduleOf(owner)); }

void* operator new(std::size_t size, const RDR_Object_Module_Reader& owner) {
    return ::operator new(size, moduleOf(owner));
}

// These match the placement forms of operator new above, and the language calls them when a
// constructor throws. They do nothing because single blocks are not given back to the pool.
void operator delete(void*, const RDR_Module&) noexcept {}
void operator delete(void*, const RDR_Executable_Module_Reader&) noexcept {}
void operator delete(void*, const RDR_Compiled_Unit&) noexcept {}
void operator delete(void*, const RDR_Object_Module_Reader&) noexcept {}

// The type of owner_ picks the operator new, so list memory comes from the same module pool and
// takes the mutex for each request.
void* RDR_ListHeap::allocateMemory(unsigned int size) { return ::operator new(size, owner_); }

const char* IRDR_Allocator::makeString(const RDR_Module& owner, const char* text) {
    // Tested before the owner is looked at, so null or empty text takes no lock and cannot throw
    // for an owner without a pool.
    if (text == nullptr || text[0] == '\0') return IRDR_EmptyString;
    const IRDR_Module& module = implementation(owner);
    CUL_Section_Hold lock(module.getModuleMutex());
    return module.__allocateString(text);
}

const char* IRDR_Allocator::makeString(const RDR_Module& owner, const ByteString& bytes) {
    if (bytes.length() == 0) return IRDR_EmptyString;
    const IRDR_Module& module = implementation(owner);
    CUL_Section_Hold lock(module.getModuleMutex());
    return module.__allocateString(bytes);
}

const char* IRDR_Allocator::makeString(const RDR_Executable_Module_Reader& owner, const char* text) {
    // The module form would make the same test; making it here spares the walk up to the module.
    if (text == nullptr || text[0] == '\0') return IRDR_EmptyString;
    return makeString(moduleOf(owner), text);
}

const char* IRDR_Allocator::makeString(const RDR_Executable_Module_Reader& owner, const ByteString& bytes) {
    if (bytes.length() == 0) return IRDR_EmptyString;
    return makeString(moduleOf(owner), bytes);
}

const char* IRDR_Allocator::makeString(const RDR_Compiled_Unit& owner, const char* text) {
    if (text == nullptr || text[0] == '\0') return IRDR_EmptyString;
    return makeString(moduleOf(owner), text);
}

const char* IRDR_Allocator::makeString(const RDR_Compiled_Unit& owner, const ByteString& bytes) {
    if (bytes.length() == 0) return IRDR_EmptyString;
    return makeString(moduleOf(owner), bytes);
}

const char* IRDR_Allocator::makeString(const RDR_Object_Module_Reader& owner, const char* text) {
    if (text == nullptr || text[0] == '\0') return IRDR_EmptyString;
    return makeString(moduleOf(owner), text);
}

const char* IRDR_Allocator::makeString(const RDR_Object_Module_Reader& owner, const ByteString& bytes) {
    if (bytes.length() == 0) return IRDR_EmptyString;
    return makeString(moduleOf(owner), bytes);
}

// text_ starts at the shared empty string, and setText maps null to it as well, so readers of
// text_ need no null check on that account.
RDR_String::RDR_String() : text_(IRDR_EmptyString) {}

// Stores the pointer without copying, so the text must outlive this object. The setString
// overloads put the text in the module's string heap instead.
void RDR_String::setText(const char* text) { text_ = text == nullptr ? IRDR_EmptyString : text; }

void RDR_String::setString(const RDR_Module& owner, const char* text) {
    text_ = IRDR_Allocator::makeString(owner, text);
}

void RDR_String::setString(const RDR_Module& owner, const ByteString& bytes) {
    text_ = IRDR_Allocator::makeString(owner, bytes);
}

void RDR_String::setString(const RDR_Module& owner, const EncodedString& text) {
    // The symbol-name encoding comes from the module's reader; every text
    // is UTF-8 inside, so without a reader its bytes are kept as they are.
    const RDR_Executable_Module_Reader* reader = owner.executable_module_reader();
    text_ = makeEncoded(owner, text, reader == nullptr ? int(EncodedString::kUTF8) : reader->emrSymbolEncoding());
}

void RDR_String::setString(const RDR_Executable_Module_Reader& owner, const char* text) {
    text_ = IRDR_Allocator::makeString(owner, text);
}

void RDR_String::setString(const RDR_Executable_Module_Reader& owner, const ByteString& bytes) {
    text_ = IRDR_Allocator::makeString(owner, bytes);
}

void RDR_String::setString(const RDR_Executable_Module_Reader& owner, const EncodedString& text) {
    text_ = makeEncoded(moduleOf(owner), text, owner.emrSymbolEncoding());
}

void RDR_String::setString(const RDR_Compiled_Unit& owner, const char* text) {
    text_ = IRDR_Allocator::makeString(owner, text);
}

void RDR_String::setString(const RDR_Compiled_Unit& owner, const ByteString& bytes) {
    text_ = IRDR_Allocator::makeString(owner, bytes);
}

void RDR_String::setString(const RDR_Compiled_Unit& owner, const EncodedString& text) {
    // The unit's own encoding decides here, not that of the executable module reader, while the
    // memory still comes from the module.
    text_ = makeEncoded(moduleOf(owner), text, owner.symbolNameEncoding());
}

void RDR_String::setString(const RDR_Object_Module_Reader& owner, const char* text) {
    text_ = IRDR_Allocator::makeString(owner, text);
}

void RDR_String::setString(const RDR_Object_Module_Reader& owner, const ByteString& bytes) {
    text_ = IRDR_Allocator::makeString(owner, bytes);
}

void RDR_String::setString(const RDR_Object_Module_Reader& owner, const EncodedString& text) {
    // An object module reader supplies no encoding itself, so its unit is asked for both the
    // module and the encoding.
    const RDR_Compiled_Unit& unit = owner.compiled_unit();
    text_ = makeEncoded(moduleOf(unit), text, unit.symbolNameEncoding());
}

// The module-level operations; the caller holds the module's mutex.

void* IRDR_Module::__allocateMemory(unsigned int size) const { return new (&pool_) char[size]; }

const char* IRDR_Module::__allocateString(const char* text) const {
    // Repeats the test of makeString because code already holding the mutex may call this
    // directly.
    if (text == nullptr || text[0] == '\0') return IRDR_EmptyString;
    return stringHeap_.findString(text);
}

const char* IRDR_Module::__allocateString(const ByteString& bytes) const {
    if (bytes.length() == 0) return IRDR_EmptyString;
    // Only the pointer is passed on, not the length, so findString must find the end of the text
    // from the bytes themselves. The inner cast uses ByteString's conversion to unsigned bytes,
    // the outer one merely changes the character type.
    return stringHeap_.findString(reinterpret_cast<const char*>(static_cast<const unsigned char*>(bytes)));
}
