#include "map/fat_table.h"

#include <algorithm>
#include <optional>

#include "fs/allocation_table.h"
#include "fs/fat_codec.h"
#include "fs/geometry.h"
#include "map/disk_reader.h"

namespace {

// The map and its scrolling count clusters as FAT12 and FAT16 number them: lastCluster =
// clusterCount + 1 stays within 16 bits.
constexpr uint32_t kMaxClusterCount = 0xFFFE;

// Takes over the core's entries, which of them were read (as the shown clusters) and the
// states of their runs, for clusters 0 to fat.lastCluster.
void TakeTable(AllocationTable& table, FatTable& fat) {
  AllocationTable::Parts parts = table.Take();
  const size_t size = size_t{fat.lastCluster} + 1;
  if (parts.entries.size() != size) {
    // The core's count and DOS's disagree: the runs no longer match the entries.
    parts.entries.resize(size, 0);
    parts.runStates.clear();
  }
  parts.read.resize(size, false);
  fat.entries = std::move(parts.entries);
  fat.shown = std::move(parts.read);
  fat.runStates = std::move(parts.runStates);
}

bool LoadFat32(DosServices& dos, uint8_t drive, FatTable& fat) {
  if (drive >= 26) return false;
  const DosExtendedAllocation extended = dos.GetExtendedAllocation(static_cast<uint8_t>(drive + 1));
  if (!extended.valid) return false;
  const BootSector boot = ReadDriveBootSector(dos, drive, true);
  if (!boot.StartsWithJump() || !boot.IsFat32Layout()) return false;
  const std::optional<Geometry> geometry = DecideFat32Geometry(boot);
  if (!geometry) return false;
  // The core's entries become the table's without a second copy beside them: a FAT32 FAT is
  // the largest thing the program holds.
  const size_t size = size_t{geometry->LastCluster()} + 1;
  fat = FatTable{};
  fat.lastCluster = geometry->LastCluster();
  fat.boot = boot;
  fat.fat32 = true;
  DosSectorReader reader(dos, drive);
  AllocationTable table;
  if (table.Load(reader, *geometry)) {
    TakeTable(table, fat);
  } else {
    fat.entries.assign(size, 0);
    fat.shown.assign(size, false);
  }
  return true;
}

}  // namespace

bool LoadFat(DosServices& dos, uint8_t drive, FatTable& fat) {
  ReleaseFat(fat);
  fat.boot = {};
  fat.fat32 = false;
  fat.exfat = false;
  const DriveAllocInfo info = GetDriveAllocInfo(dos, drive);
  if (info.sectorsPerCluster == kInvalidDrive) return LoadFat32(dos, drive, fat);
  const BootSector boot = ReadDriveBootSector(dos, drive, false);

  const uint32_t clusterCount = std::min<uint32_t>(info.clusterCount, kMaxClusterCount);
  fat.lastCluster = clusterCount + 1;
  // Without a jump there is no usable boot sector (a failed read included); without a sector
  // size or FAT size the FAT cannot be found. Both are reported as a FAT that cannot be read.
  if (!boot.StartsWithJump() || boot.bytesPerSector == 0 || boot.sectorsPerFat16 == 0) return false;
  fat.boot = boot;
  // The file-system core reads the FAT (FAT12 whole in one transfer, FAT16 in a few large ones,
  // a failed sector leaving only its own entries unread, and unread entries not shown) and
  // normalises its entries; the table takes them over rather than copying them, so that the
  // entries are never held twice.
  DosSectorReader reader(dos, drive);
  const Geometry geometry = GeometryFor(boot, clusterCount);
  AllocationTable table;
  bool firstTwoRead = false;
  if (table.Load(reader, geometry)) {
    firstTwoRead = table.WasRead(1);
    TakeTable(table, fat);
  } else {
    fat.entries.assign(size_t{fat.lastCluster} + 1, 0);
    fat.shown.assign(size_t{fat.lastCluster} + 1, false);
  }
  if (geometry.type == FatType::Fat12 && firstTwoRead) {
    // DOS shows a 12-bit FAT's first two entries as the media byte and an end mark.
    fat.SetEntry(0, NormaliseEntry(FatType::Fat16, 0xFF00 | (fat.entries[0] & 0xFF)));
    fat.SetEntry(1, NormaliseEntry(FatType::Fat16, 0xFFFF));
  }
  return true;
}

// lastCluster stays: it is what DOS last said of the drive.
void ReleaseFat(FatTable& fat) {
  fat.entries = {};
  fat.shown = {};
  fat.runStates = {};
}
