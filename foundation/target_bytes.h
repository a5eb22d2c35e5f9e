// The one reader and writer of target-order (big-endian) bytes: every number
// that comes from or goes to the debuggee, the wire or a target file goes
// through these functions, so the result is the same whatever the host.
#ifndef FOUNDATION_TARGET_BYTES_H
#define FOUNDATION_TARGET_BYTES_H

#include <cstddef>
#include <cstdint>

namespace target_bytes {

// Unchecked forms: p must point at enough bytes.

inline std::uint8_t readU8(const void* p) {
  return *static_cast<const unsigned char*>(p);
}

inline std::uint16_t readU16(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>((unsigned{b[0]} << 8) | unsigned{b[1]});
}

inline std::uint32_t readU32(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
         (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
}

inline std::uint64_t readU64(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return (std::uint64_t{readU32(b)} << 32) | readU32(b + 4);
}

// The n bytes at p as one unsigned number (most significant first); for
// n > 8 only the last 8 bytes count, for n == 0 the value is 0.
inline std::uint64_t readUnsigned(const void* p, std::size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[i];
  return v;
}

// Two's-complement reinterpretation without relying on
// implementation-defined narrowing.
inline std::int8_t toSigned8(std::uint8_t v) {
  return v <= 0x7F ? static_cast<std::int8_t>(v)
                   : static_cast<std::int8_t>(-static_cast<int>(static_cast<std::uint8_t>(~v)) - 1);
}
inline std::int16_t toSigned16(std::uint16_t v) {
  return v <= 0x7FFF ? static_cast<std::int16_t>(v)
                     : static_cast<std::int16_t>(-static_cast<int>(static_cast<std::uint16_t>(~v)) - 1);
}
inline std::int32_t toSigned32(std::uint32_t v) {
  return v <= 0x7FFFFFFFu ? static_cast<std::int32_t>(v) : -static_cast<std::int32_t>(~v) - 1;
}
inline std::int64_t toSigned64(std::uint64_t v) {
  return v <= 0x7FFFFFFFFFFFFFFFull ? static_cast<std::int64_t>(v) : -static_cast<std::int64_t>(~v) - 1;
}

inline std::int8_t readS8(const void* p) { return toSigned8(readU8(p)); }
inline std::int16_t readS16(const void* p) { return toSigned16(readU16(p)); }
inline std::int32_t readS32(const void* p) { return toSigned32(readU32(p)); }
inline std::int64_t readS64(const void* p) { return toSigned64(readU64(p)); }

inline void writeU8(void* p, std::uint8_t v) { *static_cast<unsigned char*>(p) = v; }

inline void writeU16(void* p, std::uint16_t v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v >> 8);
  b[1] = static_cast<unsigned char>(v);
}

inline void writeU32(void* p, std::uint32_t v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v >> 24);
  b[1] = static_cast<unsigned char>(v >> 16);
  b[2] = static_cast<unsigned char>(v >> 8);
  b[3] = static_cast<unsigned char>(v);
}

inline void writeU64(void* p, std::uint64_t v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  writeU32(b, static_cast<std::uint32_t>(v >> 32));
  writeU32(b + 4, static_cast<std::uint32_t>(v));
}

// Writes the low n bytes of v at p, most significant first; for n > 8 the
// leading bytes are zero.
inline void writeUnsigned(void* p, std::size_t n, std::uint64_t v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  for (std::size_t i = n; i > 0; --i) {
    b[i - 1] = static_cast<unsigned char>(v);
    v >>= 8;
  }
}

inline void writeS8(void* p, std::int8_t v) { writeU8(p, static_cast<std::uint8_t>(v)); }
inline void writeS16(void* p, std::int16_t v) { writeU16(p, static_cast<std::uint16_t>(v)); }
inline void writeS32(void* p, std::int32_t v) { writeU32(p, static_cast<std::uint32_t>(v)); }
inline void writeS64(void* p, std::int64_t v) { writeU64(p, static_cast<std::uint64_t>(v)); }

// Checked forms: the buffer holds length bytes and the value sits at offset.
// They return false, and touch neither the buffer nor the value, when the
// value does not lie wholly inside the buffer.

inline bool fits(std::size_t length, std::size_t offset, std::size_t size) {
  return offset <= length && size <= length - offset;
}

#define TARGET_BYTES_CHECKED(NAME, TYPE)                                            \
  inline bool read##NAME(const void* buffer, std::size_t length, std::size_t offset, \
                         TYPE& value) {                                              \
    if (!fits(length, offset, sizeof(TYPE))) return false;                           \
    value = read##NAME(static_cast<const unsigned char*>(buffer) + offset);          \
    return true;                                                                     \
  }                                                                                  \
  inline bool write##NAME(void* buffer, std::size_t length, std::size_t offset,      \
                          TYPE value) {                                              \
    if (!fits(length, offset, sizeof(TYPE))) return false;                           \
    write##NAME(static_cast<unsigned char*>(buffer) + offset, value);                \
    return true;                                                                     \
  }

TARGET_BYTES_CHECKED(U8, std::uint8_t)
TARGET_BYTES_CHECKED(U16, std::uint16_t)
TARGET_BYTES_CHECKED(U32, std::uint32_t)
TARGET_BYTES_CHECKED(U64, std::uint64_t)
TARGET_BYTES_CHECKED(S8, std::int8_t)
TARGET_BYTES_CHECKED(S16, std::int16_t)
TARGET_BYTES_CHECKED(S32, std::int32_t)
TARGET_BYTES_CHECKED(S64, std::int64_t)

#undef TARGET_BYTES_CHECKED

// Checked n-byte forms; n above 8 is refused as well.
bool readUnsigned(const void* buffer, std::size_t length, std::size_t offset, std::size_t n,
                  std::uint64_t& value);
bool writeUnsigned(void* buffer, std::size_t length, std::size_t offset, std::size_t n,
                   std::uint64_t value);

}  // namespace target_bytes

#endif
