#include "fat/fat_table.h"

#include <algorithm>
#include <span>

#include "disk/disk_reader.h"
#include "fs/allocation_table.h"
#include "fs/geometry.h"

namespace {

// Cluster numbers are 16 bits: lastCluster = clusterCount + 1 must not wrap to 0.
constexpr uint32_t kMaxClusterCount = 0xFFFE;
constexpr uint32_t kMaxPages = 0x10000 / kEntriesPerPage;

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

  // The file-system core reads the FAT (FAT12 whole in one transfer, FAT16 in a few large ones,
  // a failed sector leaving only its own entries unread) and normalises its entries; the table
  // holds them as their 16-bit values.
  DosSectorReader reader(dos, drive);
  const Geometry geometry = GeometryFor(boot.bytes, clusterCount);
  AllocationTable table;
  if (!table.Load(reader, geometry)) return true;
  for (uint32_t c = 0; c <= table.LastCluster() && c <= fat.lastCluster; ++c) {
    if (table.WasRead(c))
      fat.SetEntry(static_cast<uint16_t>(c), static_cast<uint16_t>(table.Entry(c)));
  }
  if (geometry.type == FatType::Fat12 && table.WasRead(1)) {
    // DOS shows a 12-bit FAT's first two entries as the media byte and an end mark.
    fat.SetEntry(0, static_cast<uint16_t>(0xFF00 | (table.Entry(0) & 0xFF)));
    fat.SetEntry(1, 0xFFFF);
  }
  return true;
}

void ReleaseFat(FatTable& fat) {
  fat.pages.clear();
  fat.pages.shrink_to_fit();
}
