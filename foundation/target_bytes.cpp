/*
 * Bounds-checks a field of n bytes and then leaves the work to the unchecked functions of the same
 * names.
 */
#include "foundation/target_bytes.h"

namespace target_bytes {

bool readUnsigned(const void* buffer, std::size_t length, std::size_t offset, std::size_t n,
                  std::uint64_t& value) {
  // With length 10 and offset 8, n may be at most 2.
  if (n > 8 || !fits(length, offset, n)) return false;
  value = readUnsigned(static_cast<const unsigned char*>(buffer) + offset, n);
  return true;
}

bool writeUnsigned(void* buffer, std::size_t length, std::size_t offset, std::size_t n,
                   std::uint64_t value) {
  // High bytes beyond n are dropped silently: 0x1234 with n 1 writes 0x34.
  if (n > 8 || !fits(length, offset, n)) return false;
  writeUnsigned(static_cast<unsigned char*>(buffer) + offset, n, value);
  return true;
}

}  // namespace target_bytes
