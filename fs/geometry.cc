#include "fs/geometry.h"

#include <bit>

#include "host/little_endian.h"

namespace {

constexpr size_t kFat32ParameterBytes = 48;
constexpr uint32_t kMaxFat32Clusters = 0x0FFFFFF5;
constexpr uint32_t kMirroringOff = 0x80;

}  // namespace

FatType FatTypeForClusters(uint32_t clusterCount) {
  return clusterCount < kFat16MinClusters ? FatType::Fat12 : FatType::Fat16;
}

std::optional<uint32_t> ClusterCountOf(std::span<const uint8_t> bootSector) {
  if (bootSector.size() < kBootParameterBytes) return std::nullopt;
  const uint32_t bytesPerSector = LittleEndian16(bootSector, 11);
  const uint32_t sectorsPerCluster = bootSector[13];
  const uint32_t reservedSectors = LittleEndian16(bootSector, 14);
  const uint32_t fatCount = bootSector[16];
  const uint32_t rootEntries = LittleEndian16(bootSector, 17);
  const uint32_t totalSectors16 = LittleEndian16(bootSector, 19);
  const uint32_t sectorsPerFat = LittleEndian16(bootSector, 22);
  // DOS 3.31 and later take the 32-bit count whenever the 16-bit one is 0.
  const uint64_t totalSectors =
      totalSectors16 != 0 ? totalSectors16 : LittleEndian32(bootSector, 32);

  if (!std::has_single_bit(bytesPerSector) || bytesPerSector < 128 || bytesPerSector > 4096)
    return std::nullopt;
  if (!std::has_single_bit(sectorsPerCluster)) return std::nullopt;
  if (reservedSectors == 0 || fatCount == 0 || sectorsPerFat == 0) return std::nullopt;

  const uint64_t rootDirSectors = (rootEntries * 32u + bytesPerSector - 1) / bytesPerSector;
  const uint64_t systemSectors =
      reservedSectors + static_cast<uint64_t>(fatCount) * sectorsPerFat + rootDirSectors;
  if (totalSectors <= systemSectors) return std::nullopt;
  const uint64_t clusters = (totalSectors - systemSectors) / sectorsPerCluster;
  if (clusters == 0 || clusters > kMaxFat16Clusters) return std::nullopt;
  return static_cast<uint32_t>(clusters);
}

Geometry GeometryFor(std::span<const uint8_t> bootSector, uint32_t clusterCount) {
  Geometry g;
  if (bootSector.size() < kBootParameterBytes) return g;
  g.type = FatTypeForClusters(clusterCount);
  g.bytesPerSector = LittleEndian16(bootSector, 11);
  g.sectorsPerCluster = bootSector[13];
  g.reservedSectors = LittleEndian16(bootSector, 14);
  g.fatCount = bootSector[16];
  g.rootEntries = LittleEndian16(bootSector, 17);
  g.sectorsPerFat = LittleEndian16(bootSector, 22);
  g.clusterCount = clusterCount;
  // A last, partly filled sector of the root still belongs to it: the data area starts after
  // it, where DOS, Linux and mkfs.fat put it. The sums cannot overflow 32 bits (16-bit fields).
  g.rootSectors =
      g.bytesPerSector == 0 ? 0 : (g.rootEntries * 32u + g.bytesPerSector - 1) / g.bytesPerSector;
  g.rootStart = g.fatCount * g.sectorsPerFat + g.reservedSectors;
  g.dataStart = g.rootStart + g.rootSectors;
  return g;
}

bool IsFat32Layout(std::span<const uint8_t> bootSector) {
  return bootSector.size() >= kFat32ParameterBytes && LittleEndian16(bootSector, 22) == 0 &&
         LittleEndian32(bootSector, 36) != 0;
}

std::optional<Geometry> DecideGeometry(std::span<const uint8_t> bootSector) {
  if (IsFat32Layout(bootSector)) return DecideFat32Geometry(bootSector);
  const std::optional<uint32_t> clusters = ClusterCountOf(bootSector);
  if (!clusters) return std::nullopt;
  return GeometryFor(bootSector, *clusters);
}

std::optional<Geometry> DecideFat32Geometry(std::span<const uint8_t> bootSector) {
  if (bootSector.size() < kFat32ParameterBytes) return std::nullopt;
  Geometry g;
  g.type = FatType::Fat32;
  g.bytesPerSector = LittleEndian16(bootSector, 11);
  g.sectorsPerCluster = bootSector[13];
  g.reservedSectors = LittleEndian16(bootSector, 14);
  g.fatCount = bootSector[16];
  g.rootEntries = 0;
  g.sectorsPerFat = LittleEndian32(bootSector, 36);
  const uint32_t totalSectors = LittleEndian16(bootSector, 19) != 0
                                    ? LittleEndian16(bootSector, 19)
                                    : LittleEndian32(bootSector, 32);
  if (LittleEndian16(bootSector, 22) != 0 || g.sectorsPerFat == 0) return std::nullopt;
  if (!std::has_single_bit(g.bytesPerSector) || g.bytesPerSector < 128 || g.bytesPerSector > 4096 ||
      !std::has_single_bit(g.sectorsPerCluster) || g.reservedSectors == 0 || g.fatCount == 0)
    return std::nullopt;
  const uint64_t dataStart = g.reservedSectors + uint64_t{g.fatCount} * g.sectorsPerFat;
  if (totalSectors <= dataStart) return std::nullopt;
  const uint64_t clusters = (totalSectors - dataStart) / g.sectorsPerCluster;
  // The FAT copy must hold an entry for every cluster.
  if (clusters == 0 || clusters > kMaxFat32Clusters ||
      (clusters + 2) * 4 > uint64_t{g.sectorsPerFat} * g.bytesPerSector)
    return std::nullopt;
  g.clusterCount = static_cast<uint32_t>(clusters);
  g.dataStart = static_cast<uint32_t>(dataStart);
  const uint32_t flags = LittleEndian16(bootSector, 40);
  g.activeFat = (flags & kMirroringOff) != 0 ? flags & 0x0F : 0;
  if (g.activeFat >= g.fatCount) return std::nullopt;
  // A root cluster that is no data cluster leaves the root empty (the tree reader reads no
  // such chain): the FAT is still there to be shown.
  g.rootCluster = LittleEndian32(bootSector, 44) & 0x0FFFFFFF;
  return g;
}
