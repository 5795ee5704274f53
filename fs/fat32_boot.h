#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "fs/geometry.h"
#include "fs/sector_reader.h"

// The fields of a FAT32 boot sector after the common ones (offsets 36 to 89), kept as stored.
struct Fat32BootFields {
  uint32_t sectorsPerFat32 = 0;           // 36
  uint16_t extFlags = 0;                  // 40: bit 7 mirroring off, bits 0-3 the active FAT then
  uint16_t fsVersion = 0;                 // 42
  uint32_t rootCluster = 0;               // 44
  uint16_t fsInfoSector = 0;              // 48
  uint16_t backupBootSector = 0;          // 50
  uint8_t driveNumber = 0;                // 64
  uint8_t extBootSignature = 0;           // 66: 29h when the three fields after it are present
  uint32_t volumeId = 0;                  // 67
  std::array<uint8_t, 11> volumeLabel{};  // 71
  std::array<uint8_t, 8> fatId{};         // 82
};

// The FAT32 fields of a boot sector of at least 90 bytes; none for a shorter one.
std::optional<Fat32BootFields> ReadFat32BootFields(std::span<const uint8_t> bootSector);

// What a FAT32 volume's FSInfo sector says. It is a hint that nothing checks: its counts may be
// stale, unknown (FFFFFFFFh) or garbage, and the program shows them beside its own.
struct FsInfo {
  bool read = false;   // the sector lies in the reserved area and could be read
  bool valid = false;  // both of its signatures are present
  uint32_t freeClusters = 0xFFFFFFFF;
  uint32_t nextFree = 0xFFFFFFFF;

  // The free count when it is valid, known and no larger than the volume's clusters.
  std::optional<uint32_t> FreeCount(uint32_t clusterCount) const {
    if (!valid || freeClusters > clusterCount) return std::nullopt;
    return freeClusters;
  }
};

inline constexpr uint32_t kFsInfoLeadSignature = 0x41615252;
inline constexpr uint32_t kFsInfoStructSignature = 0x61417272;

// Reads the FSInfo sector `sector` of a FAT32 volume: only one inside the reserved area, after
// the boot sector, is read (a number pointing anywhere else leaves the result unread).
FsInfo ReadFsInfo(SectorReader& reader, const Geometry& geometry, uint32_t sector);
