#pragma once
// The page has no zlib: the one function of it that GPT's check calls, CRC-32 (zlib's and
// Ethernet's), from Boost's header-only CRC.
#include <boost/crc.hpp>
#include <cstddef>
#include <cstdint>

using uLong = unsigned long;
using uInt = unsigned int;
using Bytef = unsigned char;
#define Z_NULL nullptr

// zlib's contract: the CRC of `buffer` carried on from `crc` (0 to start); a null buffer
// gives the starting value.
inline uLong crc32(uLong crc, const Bytef* buffer, uInt length) {
  if (buffer == nullptr) return 0;
  // Boost keeps the running remainder of a reflected CRC in the other bit order.
  uint32_t remainder = static_cast<uint32_t>(crc ^ 0xFFFFFFFFul);
  uint32_t reflected = 0;
  for (int bit = 0; bit < 32; ++bit, remainder >>= 1)
    reflected = (reflected << 1) | (remainder & 1);
  boost::crc_32_type sum(reflected);
  sum.process_bytes(buffer, length);
  return sum.checksum();
}
