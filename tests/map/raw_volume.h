#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/sector_source.h"

// Lays out the boot sector of a FAT volume from its fields, for tests that need exact bytes.
struct RawGeometry {
  uint16_t bytesPerSector = 512;
  uint8_t sectorsPerCluster = 1;
  uint16_t reservedSectors = 1;
  uint8_t fatCount = 2;
  uint16_t rootEntries = 224;
  uint32_t totalSectors = 2880;  // above 65535 it goes into the 32-bit field
  uint16_t sectorsPerFat = 9;
  uint8_t mediaId = 0xF0;
  uint8_t jump = 0xEB;
};

inline void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutDoubleWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  PutWord(bytes, offset, static_cast<uint16_t>(value & 0xFFFF));
  PutWord(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

// A boot sector with the given fields: one sector, at least 64 bytes; the 55AAh mark only when
// the sector is large enough to hold it.
inline std::vector<uint8_t> RawBootSector(const RawGeometry& g) {
  std::vector<uint8_t> bytes(g.bytesPerSector < 64 ? 64 : g.bytesPerSector, 0);
  bytes[0] = g.jump;
  bytes[1] = 0x3C;
  bytes[2] = 0x90;
  const char oem[] = "TESTOEM ";
  for (size_t i = 0; i < 8; ++i) bytes[3 + i] = static_cast<uint8_t>(oem[i]);
  PutWord(bytes, 11, g.bytesPerSector);
  bytes[13] = g.sectorsPerCluster;
  PutWord(bytes, 14, g.reservedSectors);
  bytes[16] = g.fatCount;
  PutWord(bytes, 17, g.rootEntries);
  if (g.totalSectors <= 0xFFFF) {
    PutWord(bytes, 19, static_cast<uint16_t>(g.totalSectors));
  } else {
    PutDoubleWord(bytes, 32, g.totalSectors);
  }
  bytes[21] = g.mediaId;
  PutWord(bytes, 22, g.sectorsPerFat);
  PutWord(bytes, 24, 18);
  PutWord(bytes, 26, 2);
  bytes[38] = 0x29;
  if (bytes.size() >= 512) {
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
  }
  return bytes;
}

// A whole volume of `sectors` sectors (default: totalSectors) with the boot sector in front.
inline std::vector<uint8_t> RawVolumeBytes(const RawGeometry& g, size_t sectors = 0) {
  if (sectors == 0) sectors = g.totalSectors;
  std::vector<uint8_t> bytes(sectors * g.bytesPerSector, 0);
  const std::vector<uint8_t> boot = RawBootSector(g);
  for (size_t i = 0; i < boot.size() && i < bytes.size(); ++i) bytes[i] = boot[i];
  return bytes;
}

// Byte offset of the first FAT copy.
inline size_t RawFatOffset(const RawGeometry& g) {
  return static_cast<size_t>(g.reservedSectors) * g.bytesPerSector;
}

inline std::shared_ptr<MemorySource> RawSource(std::vector<uint8_t> bytes) {
  return std::make_shared<MemorySource>(std::move(bytes));
}
