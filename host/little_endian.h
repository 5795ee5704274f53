#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Fields of on-disk structures (boot sectors, partition tables) are little-endian. The caller
// keeps offset + 2 (or + 4) within the bytes.
inline uint16_t LittleEndian16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline uint32_t LittleEndian32(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint32_t>(LittleEndian16(bytes, offset)) |
         static_cast<uint32_t>(LittleEndian16(bytes, offset + 2)) << 16;
}
