#pragma once

#include <cstdint>
#include <optional>
#include "fs/boot_sector.h"
#include "fs/fat_type.h"

// Below this many clusters a FAT12/FAT16 layout keeps a 12-bit FAT (as DOS decides).
inline constexpr uint32_t kFat16MinClusters = 4087;
// The most clusters a FAT12/FAT16 layout may have.
inline constexpr uint32_t kMaxFat16Clusters = 65524;

// Where everything of a volume lies, in sectors of bytesPerSector from the volume's start, and
// how its FAT is read. Decided once from the boot sector; nothing else computes sector numbers.
struct Geometry {
  FatType type = FatType::Fat12;
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t reservedSectors = 0;
  uint32_t fatCount = 0;
  uint32_t sectorsPerFat = 0;
  uint32_t activeFat = 0;    // the FAT copy that is read, from 0
  uint32_t rootEntries = 0;  // FAT12/FAT16: entries of the fixed root
  uint32_t rootStart = 0;    // FAT12/FAT16: first sector of the fixed root
  uint32_t rootSectors = 0;  // FAT12/FAT16: sectors of the root, a partial last one included
  uint32_t rootCluster = 0;  // FAT32: first cluster of the root's chain
  uint32_t dataStart = 0;    // first sector of cluster 2
  uint32_t clusterCount = 0;

  // The highest cluster number: clusterCount + 1.
  uint32_t LastCluster() const { return clusterCount + 1; }
  // First sector of the FAT copy that is read.
  uint32_t FatStart() const { return reservedSectors + activeFat * sectorsPerFat; }
  // First sector of data cluster `cluster` (2 and above), in 32 bits as DOS's sector numbers.
  uint32_t ClusterSector(uint32_t cluster) const {
    return dataStart + (cluster - 2u) * sectorsPerCluster;
  }
  uint32_t ClusterBytes() const { return sectorsPerCluster * bytesPerSector; }
};

// The FAT type of a FAT12/FAT16 layout with that many clusters.
FatType FatTypeForClusters(uint32_t clusterCount);

// The data clusters a FAT12/FAT16 boot sector gives, computed as DOS does: a sector size that
// is a power of two from 128 to 4,096, a nonzero power-of-two cluster size, at least one
// reserved sector, FAT copy and FAT sector, the root counted in whole sectors rounded up, and
// 1 to 65,524 clusters; none for anything else (a boot sector shorter than its parameters too).
std::optional<uint32_t> ClusterCountOf(const BootSector& boot);

// The data clusters of a FAT32 layout: the same rules for sector and cluster sizes, reserved
// sectors and FAT copies, no fixed root, up to 0FFFFFF5h clusters whose entries the FAT copy
// holds; none for anything else (no FAT32 layout included).
std::optional<uint32_t> Fat32ClusterCountOf(const BootSector& boot);

// The geometry of a FAT12/FAT16 boot sector with `clusterCount` data clusters (as the caller's
// DOS counted them), its type decided by that count. The root's sectors are its entries' bytes
// divided by the sector size, rounded up, and every sector number is taken in 32 bits, as
// ClusterCountOf counts them. Fields are taken as they stand: a zero sector or cluster size
// gives a geometry that the readers refuse.
Geometry GeometryFor(const BootSector& boot, uint32_t clusterCount);

// The geometry of a volume from its boot sector alone: DecideFat32Geometry for a FAT32 layout,
// else ClusterCountOf, then GeometryFor; none for an invalid volume.
std::optional<Geometry> DecideGeometry(const BootSector& boot);

// The FAT32 geometry of a FAT32 layout with Fat32ClusterCountOf's clusters: 28-bit clusters, the
// root as a cluster chain from the root cluster (kept as stored without its top four bits, even
// when it is no data cluster: the root is then empty), the active FAT from the extended flags (the
// one they name when mirroring is off, else the first). None when there are no such clusters or the
// active FAT is not there.
std::optional<Geometry> DecideFat32Geometry(const BootSector& boot);
