#pragma once

#include <cstdint>
#include <optional>

#include "fs/geometry.h"
#include "fs/sector_reader.h"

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
