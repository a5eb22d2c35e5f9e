// EE_String: the front end's text buffer: up to 111 characters inline,
// longer texts in a buffer from the heap or from an arena; EE_ArenaString:
// the same string allocated inside an arena.
#ifndef EVALUATOR_COMPILER_EE_STRING_H
#define EVALUATOR_COMPILER_EE_STRING_H

#include <iosfwd>
#include <type_traits>

#include "evaluator/compiler/storage_arena.h"

class EE_String {
public:
    static constexpr unsigned kInlineCapacity = 111;

    EE_String() { construct(static_cast<const char*>(nullptr), nullptr); }
    explicit EE_String(const char* text, EE_StorageArena* arena = nullptr) { construct(text, arena); }
    EE_String(const char* text, unsigned int length, EE_StorageArena* arena = nullptr) {
        construct(text, length, arena);
    }
    EE_String(const EE_String& other) { construct(other, nullptr); }
    virtual ~EE_String();

    // The constructors' work, on raw storage.
    void construct(const char* text, EE_StorageArena* arena);
    void construct(const char* text, unsigned int length, EE_StorageArena* arena);
    void construct(const EE_String& other, EE_StorageArena* arena);
    void construct(const char* a, const char* b, EE_StorageArena* arena);

    EE_String& operator=(const char* text);
    EE_String& operator=(const EE_String& other);

    // Appends n bytes, growing the buffer by the capacity rule.
    void append(const char* bytes, unsigned int n);

    // At most count characters from the 0-based start; empty past the end.
    EE_String subString(unsigned int start, unsigned int count) const;
    // The first n characters, or the last -n; all but the first n, or all
    // but the last -n.
    EE_String take(int n) const;
    EE_String drop(int n) const;
    EE_String toLower() const;
    EE_String toUpper() const;

    const char* text() const { return text_; }
    unsigned int length() const { return length_; }
    unsigned int capacity() const { return capacity_; }
    bool isInline() const { return text_ == inline_; }
    EE_StorageArena* arena() const { return arena_; }

    // The capacity of a buffer for a text of that length.
    static unsigned int capacityFor(unsigned int length);

private:
    void setText(const char* bytes, unsigned int n, unsigned int capacityIfNew);
    void release();

    EE_StorageArena* arena_;
    char* text_;
    unsigned int capacity_;
    unsigned int length_;
    char inline_[kInlineCapacity + 1];
};

class EE_ArenaString : public EE_String {
public:
    EE_ArenaString(const char* text, EE_StorageArena& arena) : EE_String(text, &arena) {}
    static void* operator new(std::size_t size, EE_StorageArena& arena) {
        return arena.alloc(static_cast<unsigned int>(size));
    }
    static void operator delete(void*, EE_StorageArena&) {}
    static void operator delete(void*) {}
};

EE_String& operator<<(EE_String& s, const EE_String& t);
EE_String& operator<<(EE_String& s, const char* t);
EE_String& operator<<(EE_String& s, char c);
EE_String& operator<<(EE_String& s, int v);
EE_String& operator<<(EE_String& s, long v);
EE_String& operator<<(EE_String& s, long long v);
EE_String& operator<<(EE_String& s, unsigned int v);
EE_String& operator<<(EE_String& s, unsigned long v);
EE_String& operator<<(EE_String& s, unsigned long long v);
EE_String& operator<<(EE_String& s, float v);
EE_String& operator<<(EE_String& s, double v);
EE_String& operator<<(EE_String& s, long double v);
// The whole pointer in lower-case hexadecimal, no prefix.
EE_String& operator<<(EE_String& s, const void* p);

// The decimal digits of a value, least significant first, appended in
// reverse; a leading "-" for a negative signed value.
template <class T>
void addUnsignedToString(EE_String& s, T v) {
    static_assert(std::is_unsigned<T>::value, "unsigned");
    char digits[24];
    unsigned n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    char out[24];
    for (unsigned i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    s.append(out, n);
}

template <class T>
void addSignedToString(EE_String& s, T v) {
    using U = typename std::make_unsigned<T>::type;
    if (v < 0) {
        s << '-';
        addUnsignedToString<U>(s, static_cast<U>(U(0) - static_cast<U>(v)));
        return;
    }
    addUnsignedToString<U>(s, static_cast<U>(v));
}

// Bytes over the shorter length; equal so far, the shorter is smaller.
bool operator<(const EE_String& a, const EE_String& b);
bool operator>(const EE_String& a, const EE_String& b);
// Comparison with ASCII letters in lower case; strnicmp of n 0 is equal.
int stricmp(const EE_String& a, const char* b);
int strnicmp(const EE_String& a, const char* b, unsigned int n);
// The text, a NUL inside it written as "\0".
std::ostream& operator<<(std::ostream& out, const EE_String& s);

#endif
