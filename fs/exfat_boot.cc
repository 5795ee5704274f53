/*
 * Finds a usable exFAT boot region in a sector source and turns it into the geometry the rest of
 * the core reads by. ReadExfatBoot tries the main region at the sector size it states, then the
 * backup at each size from 512 to 4096 bytes. Both go through ReadRegion, which settles name,
 * sector size and checksum before CheckFields weighs the numbers. Failures rank by their order in
 * ExfatBootStatus, and the highest one met is returned. ExfatGeometry copies without checking, so
 * it needs a boot that came back Sound.
 */
#include "fs/exfat_boot.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fs/cluster_state.h"
#include "host/little_endian.h"

namespace {

// Eleven summed sectors and one of checksums. The main region takes sectors 0-11 and the backup
// 12-23, so no FAT may start before sector 24.
constexpr uint32_t kRegionSectors = 12;
constexpr uint32_t kMinSectorShift = 9;
constexpr uint32_t kMaxSectorShift = 12;
// A cluster is at most 32 MiB.
constexpr uint32_t kMaxClusterShift = 25;
// The table keeps cluster numbers below the reserved values it normalises to.
constexpr uint32_t kMaxClusters = kReservedFirst - 2;

uint64_t LittleEndian64(std::span<const uint8_t> b, size_t at) {
  return uint64_t{LittleEndian32(b, at)} | uint64_t{LittleEndian32(b, at + 4)} << 32;
}

ExfatBoot FieldsOf(std::span<const uint8_t> s) {
  ExfatBoot b;
  b.partitionOffset = LittleEndian64(s, 64);
  b.volumeLength = LittleEndian64(s, 72);
  b.fatOffset = LittleEndian32(s, 80);
  b.fatLength = LittleEndian32(s, 84);
  b.clusterHeapOffset = LittleEndian32(s, 88);
  b.clusterCount = LittleEndian32(s, 92);
  b.rootCluster = LittleEndian32(s, 96);
  b.serial = LittleEndian32(s, 100);
  b.revision = LittleEndian16(s, 104);
  b.volumeFlags = LittleEndian16(s, 106);
  b.bytesPerSectorShift = s[108];
  b.sectorsPerClusterShift = s[109];
  b.fatCount = s[110];
  b.percentInUse = s[112];
  return b;
}

// Sound fields place the FATs after the boot regions, the heap after the FATs, and the heap
// and root within the volume.
ExfatBootStatus CheckFields(const ExfatBoot& b) {
  // The sector shift is bounded first, so the subtraction cannot wrap. With 512-byte sectors the
  // cluster shift may reach 25 - 9 = 16.
  if (b.bytesPerSectorShift < kMinSectorShift || b.bytesPerSectorShift > kMaxSectorShift ||
      b.sectorsPerClusterShift > kMaxClusterShift - b.bytesPerSectorShift)
    return ExfatBootStatus::BadGeometry;
  if (b.fatCount < 1 || b.fatCount > 2 || b.fatOffset < 2 * kRegionSectors || b.clusterCount == 0)
    return ExfatBootStatus::BadGeometry;
  // Two entries come before that of the first cluster, number 2. For 1000 clusters this is 1002 *
  // 4 = 4008 bytes, which 8 sectors of 512 hold and 7 do not.
  const uint64_t fatBytes = (uint64_t{b.clusterCount} + 2) * 4;
  if (uint64_t{b.fatLength} << b.bytesPerSectorShift < fatBytes)
    return ExfatBootStatus::BadGeometry;
  if (b.clusterHeapOffset < uint64_t{b.fatOffset} + uint64_t{b.fatLength} * b.fatCount)
    return ExfatBootStatus::BadGeometry;
  const uint64_t heapEnd =
      uint64_t{b.clusterHeapOffset} + (uint64_t{b.clusterCount} << b.sectorsPerClusterShift);
  if (heapEnd > b.volumeLength) return ExfatBootStatus::BadGeometry;
  // Clusters count from 2, so 1000 of them end at 1001. The sum is 64-bit because a count of
  // FFFFFFFFh would wrap to 0.
  if (b.rootCluster < 2 || b.rootCluster > uint64_t{b.clusterCount} + 1)
    return ExfatBootStatus::BadGeometry;
  // Tested last, so that TooLarge means a consistent volume that is merely too big.
  if (b.clusterCount > kMaxClusters || heapEnd > UINT32_MAX) return ExfatBootStatus::TooLarge;
  return ExfatBootStatus::Sound;
}

// One boot region from sector `first` (in sectors of 2^shift bytes): Sound when its name,
// sector size and checksum agree and its geometry holds.
ExfatBootStatus ReadRegion(SectorSource& source, uint64_t offset, uint64_t length, uint32_t shift,
                           uint32_t first, ExfatBoot* boot) {
  const uint32_t sectorBytes = 1u << shift;
  const uint64_t at = uint64_t{first} * sectorBytes;
  const uint64_t bytes = uint64_t{kRegionSectors} * sectorBytes;
  // Subtracting after the first test avoids a sum that could overflow.
  if (at > length || bytes > length - at) return ExfatBootStatus::NotExfat;
  std::vector<uint8_t> region(static_cast<size_t>(bytes));  // a few sectors
  if (!source.ReadAt(offset + at, region)) return ExfatBootStatus::NotExfat;
  if (!HasExfatName(region) || region[108] != shift) return ExfatBootStatus::NotExfat;
  const uint32_t sum = ExfatBootChecksum(region, sectorBytes);
  const std::span<const uint8_t> sums = std::span(region).subspan(11 * sectorBytes, sectorBytes);
  // The twelfth sector repeats the sum in each 32-bit word, 128 times in 512 bytes, and one
  // differing word fails the region.
  for (size_t i = 0; i + 4 <= sums.size(); i += 4) {
    if (LittleEndian32(sums, i) != sum) return ExfatBootStatus::BadChecksum;
  }
  const ExfatBoot fields = FieldsOf(region);
  const ExfatBootStatus status = CheckFields(fields);
  // The whole struct is replaced, which resets backupUsed to false, so the caller sets that flag
  // afterwards.
  if (status == ExfatBootStatus::Sound) *boot = fields;
  return status;
}

}  // namespace

bool HasExfatName(std::span<const uint8_t> bootSector) {
  return bootSector.size() >= 11 && std::memcmp(bootSector.data() + 3, "EXFAT   ", 8) == 0;
}

// Rotates the sum right by one bit, then adds the byte: a sum of 3 and a byte of 5 give 80000000h
// + 1 + 5 = 80000006h. The skipped indices count from the region's start, so they fall in its
// first sector only.
uint32_t ExfatBootChecksum(std::span<const uint8_t> region, uint32_t bytesPerSector) {
  uint32_t sum = 0;
  const size_t end = std::min<size_t>(region.size(), size_t{11} * bytesPerSector);
  for (size_t i = 0; i < end; ++i) {
    if (i == 106 || i == 107 || i == 112) continue;
    sum = ((sum & 1) != 0 ? 0x80000000u : 0) + (sum >> 1) + region[i];
  }
  return sum;
}

ExfatBootStatus ReadExfatBoot(SectorSource& source, uint64_t offset, uint64_t length,
                              ExfatBoot* boot) {
  // The main region's own sector size first; then every size, for a main region too damaged
  // to give one.
  std::vector<uint8_t> first(512);
  ExfatBootStatus worst = ExfatBootStatus::NotExfat;
  auto note = [&worst](ExfatBootStatus s) {
    if (static_cast<int>(s) > static_cast<int>(worst)) worst = s;
  };
  if (length >= first.size() && source.ReadAt(offset, first) && HasExfatName(first)) {
    // The name was seen, so the answer can no longer be NotExfat, even when the stated sector size
    // is out of range or the full region cannot be read.
    worst = ExfatBootStatus::BadChecksum;
    const uint32_t shift = first[108];
    if (shift >= kMinSectorShift && shift <= kMaxSectorShift) {
      const ExfatBootStatus s = ReadRegion(source, offset, length, shift, 0, boot);
      if (s == ExfatBootStatus::Sound) return s;
      note(s);
    }
  }
  // The backup's place depends on the sector size: byte 6144 for 512-byte sectors, 49152 for 4096.
  // A region found at the wrong size is turned down by ReadRegion's test of byte 108.
  for (uint32_t shift = kMinSectorShift; shift <= kMaxSectorShift; ++shift) {
    const ExfatBootStatus s = ReadRegion(source, offset, length, shift, kRegionSectors, boot);
    if (s == ExfatBootStatus::Sound) {
      boot->backupUsed = true;
      return s;
    }
    if (s != ExfatBootStatus::NotExfat) note(s);
  }
  return worst;
}

Geometry ExfatGeometry(const ExfatBoot& boot) {
  Geometry g;
  g.type = FatType::ExFat;
  g.bytesPerSector = boot.BytesPerSector();
  g.sectorsPerCluster = boot.SectorsPerCluster();
  g.reservedSectors = boot.fatOffset;
  g.fatCount = boot.fatCount;
  g.sectorsPerFat = boot.fatLength;
  g.activeFat = boot.ActiveFat();
  g.rootCluster = boot.rootCluster;
  g.dataStart = boot.clusterHeapOffset;
  g.clusterCount = boot.clusterCount;
  return g;
}
