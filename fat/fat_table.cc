#include "fat/fat_table.h"

#include <algorithm>
#include <span>

#include "disk/disk_reader.h"

namespace {

// Below this many clusters DOS keeps a 12-bit FAT.
constexpr uint32_t kFat16MinClusters = 4087;
// Cluster numbers are 16 bits: lastCluster = clusterCount + 1 must not wrap to 0.
constexpr uint32_t kMaxClusterCount = 0xFFFE;
constexpr uint32_t kMaxPages = 0x10000 / kEntriesPerPage;

uint32_t CeilDiv(uint32_t value, uint32_t divisor) {
  return (value + divisor - 1) / divisor;
}

// A 12-bit FAT read whole in one transfer. A FAT copy larger than its entries need is read
// only as far as they go, so that a damaged sectorsPerFat cannot make the loader allocate or
// read megabytes; one too small for them leaves the entries it does not hold 0 and not shown.
// A failed read leaves every entry 0 and not shown.
void LoadFat12(DosServices& dos, uint8_t drive, const BootRecord& boot, FatTable& fat) {
  const uint32_t bytesPerSector = boot.bytesPerSector();
  const uint32_t last = fat.lastCluster;
  const uint32_t bytesNeeded = (3 * last) / 2 + 2;
  const auto sectors = static_cast<uint16_t>(
      std::min<uint32_t>(boot.sectorsPerFat(), CeilDiv(bytesNeeded, bytesPerSector)));
  std::vector<uint8_t> buffer(static_cast<size_t>(sectors) * bytesPerSector);
  if (ReadSectors(dos, drive, boot.reservedSectors(), sectors, buffer) != 0) return;

  fat.SetEntry(0, static_cast<uint16_t>(0xFF00 | buffer[0]));
  fat.SetEntry(1, 0xFFFF);
  for (uint32_t i = 2; i <= last; ++i) {
    const size_t offset = (3 * static_cast<size_t>(i)) / 2;
    if (offset + 1 >= buffer.size()) break;
    const auto w = static_cast<uint16_t>(buffer[offset] | buffer[offset + 1] << 8);
    auto value = static_cast<uint16_t>((i & 1) != 0 ? w >> 4 : w & 0x0FFF);
    if (value > 0x0FF0) value = static_cast<uint16_t>(value | 0xF000);
    fat.SetEntry(static_cast<uint16_t>(i), value);
  }
}

// A 16-bit FAT read one sector at a time. Every sector keeps its entries at their own cluster
// numbers: a sector that cannot be read leaves its entries 0 and not shown, and the next one
// still lands in place. Sectors past the FAT copy's declared size are not read.
void LoadFat16(DosServices& dos, uint8_t drive, const BootRecord& boot, FatTable& fat) {
  const uint32_t bytesPerSector = boot.bytesPerSector();
  const uint32_t wordsPerSector = bytesPerSector / 2;
  if (wordsPerSector == 0) return;
  const uint32_t last = fat.lastCluster;
  const uint32_t sectors =
      std::min<uint32_t>(boot.sectorsPerFat(), CeilDiv(last + 1, wordsPerSector));
  std::vector<uint8_t> buffer(bytesPerSector);
  uint32_t first = 0;  // cluster number of the sector's first word
  for (uint32_t k = 0; k < sectors; ++k, first += wordsPerSector) {
    if (ReadSectors(dos, drive, boot.reservedSectors() + k, 1, buffer) != 0) continue;
    for (uint32_t w = 0; w < wordsPerSector && first + w <= last; ++w) {
      const auto value = static_cast<uint16_t>(buffer[2 * w] | buffer[2 * w + 1] << 8);
      fat.SetEntry(static_cast<uint16_t>(first + w), value);
    }
  }
}

}  // namespace

bool LoadFat(DosServices& dos, uint8_t drive, FatTable& fat) {
  ReleaseFat(fat);
  const DriveAllocInfo info = GetDriveAllocInfo(dos, drive);
  if (info.sectorsPerCluster == kInvalidDrive) return false;
  const BootRecord boot = ReadBootRecord(dos, drive);

  const uint32_t clusterCount = std::min<uint32_t>(info.clusterCount, kMaxClusterCount);
  const uint32_t pageCount =
      std::min<uint32_t>((clusterCount + 2) / kEntriesPerPage + 1, kMaxPages);
  fat.pages.reserve(pageCount);
  for (uint32_t k = 0; k < pageCount; ++k) fat.pages.push_back(std::make_unique<FatPage>());
  fat.lastCluster = static_cast<uint16_t>(clusterCount + 1);

  // Without a jump there is no usable boot sector (a failed read included); without a sector
  // size or FAT size the FAT cannot be found. Both are reported as a FAT that cannot be read.
  if (!boot.StartsWithJump() || boot.bytesPerSector() == 0 || boot.sectorsPerFat() == 0) {
    ReleaseFat(fat);
    return false;
  }

  if (clusterCount < kFat16MinClusters) {
    LoadFat12(dos, drive, boot, fat);
  } else {
    LoadFat16(dos, drive, boot, fat);
  }
  return true;
}

void ReleaseFat(FatTable& fat) {
  fat.pages.clear();
  fat.pages.shrink_to_fit();
}
