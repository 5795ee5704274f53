#include "fs/geometry.h"

#include <bit>

namespace {

// With this many clusters the highest number is 0FFFFFF6h, just below the bad-cluster mark
// 0FFFFFF7h.
constexpr uint32_t kMaxFat32Clusters = 0x0FFFFFF5;
constexpr uint32_t kMirroringOff = 0x80;

// The sector and cluster sizes, reserved sectors and FAT copies that DOS takes on any FAT.
bool UsableSizes(const BootSector& boot) {
  const uint32_t bytesPerSector = boot.bytesPerSector;
  return std::has_single_bit(bytesPerSector) && bytesPerSector >= 128 && bytesPerSector <= 4096 &&
         std::has_single_bit(uint32_t{boot.sectorsPerCluster}) && boot.reservedSectors != 0 &&
         boot.fatCount != 0;
}

}  // namespace

FatType FatTypeForClusters(uint32_t clusterCount) {
  return clusterCount < kFat16MinClusters ? FatType::Fat12 : FatType::Fat16;
}

std::optional<uint32_t> ClusterCountOf(const BootSector& boot) {
  if (!boot.HasParameters() || !UsableSizes(boot) || boot.sectorsPerFat16 == 0) return std::nullopt;
  const uint32_t bytesPerSector = boot.bytesPerSector;
  const uint64_t totalSectors = boot.TotalSectors();
  const uint64_t rootDirSectors =
      (uint32_t{boot.rootEntries} * 32u + bytesPerSector - 1) / bytesPerSector;
  const uint64_t systemSectors =
      boot.reservedSectors + uint64_t{boot.fatCount} * boot.sectorsPerFat16 + rootDirSectors;
  if (totalSectors <= systemSectors) return std::nullopt;
  const uint64_t clusters = (totalSectors - systemSectors) / boot.sectorsPerCluster;
  if (clusters == 0 || clusters > kMaxFat16Clusters) return std::nullopt;
  return static_cast<uint32_t>(clusters);
}

std::optional<uint32_t> Fat32ClusterCountOf(const BootSector& boot) {
  if (!boot.IsFat32Layout() || !UsableSizes(boot)) return std::nullopt;
  const uint64_t dataStart = boot.reservedSectors + uint64_t{boot.fatCount} * boot.sectorsPerFat32;
  const uint64_t totalSectors = boot.TotalSectors();
  if (totalSectors <= dataStart) return std::nullopt;
  const uint64_t clusters = (totalSectors - dataStart) / boot.sectorsPerCluster;
  // The FAT copy must hold an entry for every cluster.
  if (clusters == 0 || clusters > kMaxFat32Clusters ||
      (clusters + 2) * 4 > uint64_t{boot.sectorsPerFat32} * boot.bytesPerSector)
    return std::nullopt;
  return static_cast<uint32_t>(clusters);
}

Geometry GeometryFor(const BootSector& boot, uint32_t clusterCount) {
  Geometry g;
  if (!boot.HasParameters()) return g;
  g.type = FatTypeForClusters(clusterCount);
  g.bytesPerSector = boot.bytesPerSector;
  g.sectorsPerCluster = boot.sectorsPerCluster;
  g.reservedSectors = boot.reservedSectors;
  g.fatCount = boot.fatCount;
  g.rootEntries = boot.rootEntries;
  g.sectorsPerFat = boot.sectorsPerFat16;
  g.clusterCount = clusterCount;
  // A last, partly filled sector of the root still belongs to it: the data area starts after
  // it, where DOS, Linux and mkfs.fat put it. The sums cannot overflow 32 bits (16-bit fields).
  g.rootSectors =
      g.bytesPerSector == 0 ? 0 : (g.rootEntries * 32u + g.bytesPerSector - 1) / g.bytesPerSector;
  g.rootStart = g.fatCount * g.sectorsPerFat + g.reservedSectors;
  g.dataStart = g.rootStart + g.rootSectors;
  return g;
}

std::optional<Geometry> DecideGeometry(const BootSector& boot) {
  if (boot.IsFat32Layout()) return DecideFat32Geometry(boot);
  const std::optional<uint32_t> clusters = ClusterCountOf(boot);
  if (!clusters) return std::nullopt;
  return GeometryFor(boot, *clusters);
}

std::optional<Geometry> DecideFat32Geometry(const BootSector& boot) {
  const std::optional<uint32_t> clusters = Fat32ClusterCountOf(boot);
  if (!clusters) return std::nullopt;
  Geometry g;
  g.type = FatType::Fat32;
  g.bytesPerSector = boot.bytesPerSector;
  g.sectorsPerCluster = boot.sectorsPerCluster;
  g.reservedSectors = boot.reservedSectors;
  g.fatCount = boot.fatCount;
  g.sectorsPerFat = boot.sectorsPerFat32;
  g.clusterCount = *clusters;
  // Fat32ClusterCountOf has seen that the data area fits in the volume's 32-bit sector count.
  g.dataStart = g.reservedSectors + g.fatCount * g.sectorsPerFat;
  g.activeFat = (boot.extFlags & kMirroringOff) != 0 ? boot.extFlags & 0x0Fu : 0;
  if (g.activeFat >= g.fatCount) return std::nullopt;
  // A root cluster that is no data cluster leaves the root empty (the tree reader reads no
  // such chain): the FAT is still there to be shown.
  g.rootCluster = boot.rootCluster & 0x0FFFFFFF;
  return g;
}
