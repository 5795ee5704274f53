#include "map/fat_table.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "fs/allocation_table.h"
#include "fs/fat_codec.h"
#include "fs/geometry.h"
#include "map/disk_reader.h"

namespace {

// The map and its scrolling count clusters as FAT12 and FAT16 number them: lastCluster =
// clusterCount + 1 stays within 16 bits.
constexpr uint32_t kMaxClusterCount = 0xFFFE;

bool LoadFat32(DosServices& dos, uint8_t drive, FatTable& fat) {
  if (drive >= 26) return false;
  const DosExtendedAllocation extended = dos.GetExtendedAllocation(static_cast<uint8_t>(drive + 1));
  if (!extended.valid) return false;
  const BootSector boot = ReadDriveBootSector(dos, drive, true);
  if (!boot.StartsWithJump() || !boot.IsFat32Layout()) return false;
  const std::optional<Geometry> geometry = DecideFat32Geometry(boot);
  if (!geometry) return false;
  // The core's table becomes the map's without a second copy beside it: a FAT32 FAT is the
  // largest thing the program holds.
  DosSectorReader reader(dos, drive);
  AllocationTable table;
  // A FAT that cannot be read leaves the table empty: every cluster free and not shown.
  static_cast<void>(table.Load(reader, *geometry));
  fat = FatTable(std::move(table), geometry->LastCluster());
  fat.boot = boot;
  fat.fat32 = true;
  return true;
}

}  // namespace

bool LoadFat(DosServices& dos, uint8_t drive, FatTable& fat) {
  ReleaseFat(fat);
  fat.boot = {};
  fat.fat32 = false;
  const DriveAllocInfo info = GetDriveAllocInfo(dos, drive);
  if (info.sectorsPerCluster == kInvalidDrive) return LoadFat32(dos, drive, fat);
  const BootSector boot = ReadDriveBootSector(dos, drive, false);

  const uint32_t clusterCount = std::min<uint32_t>(info.clusterCount, kMaxClusterCount);
  fat.lastCluster = clusterCount + 1;
  // Without a jump there is no usable boot sector (a failed read included); without a sector
  // size or FAT size the FAT cannot be found. Both are reported as a FAT that cannot be read.
  if (!boot.StartsWithJump() || boot.bytesPerSector == 0 || boot.sectorsPerFat16 == 0) return false;
  // The file-system core reads the FAT (FAT12 whole in one transfer, FAT16 in a few large ones,
  // a failed sector leaving only its own entries unread, and unread entries not shown) and
  // normalises its entries; the map's table takes the core's over rather than copying it, so
  // that the entries are never held twice.
  DosSectorReader reader(dos, drive);
  const Geometry geometry = GeometryFor(boot, clusterCount);
  AllocationTable table;
  const bool loaded = table.Load(reader, geometry);
  if (geometry.type == FatType::Fat12 && loaded && table.WasRead(1)) {
    // DOS shows a 12-bit FAT's first two entries as the media byte and an end mark.
    table.SetEntry(0, NormaliseEntry(FatType::Fat16, 0xFF00 | (table.Entry(0) & 0xFF)));
    table.SetEntry(1, NormaliseEntry(FatType::Fat16, 0xFFFF));
  }
  fat = FatTable(std::move(table), clusterCount + 1);
  fat.boot = boot;
  return true;
}

FatTable::FatTable(AllocationTable from, uint32_t last)
    : table(std::move(from)), lastCluster(last) {
  table.Resize(last);
  shown = table.TakeReadFlags();
}

FatTable::FatTable(AllocationTable from)
    : table(std::move(from)), lastCluster(table.LastCluster()) {
  shown = table.TakeReadFlags();
}

FatTable FatTable::WithLastCluster(uint32_t last) {
  FatTable fat;
  fat.table = AllocationTable(TableEntries(size_t{last} + 1, 0));
  fat.shown.assign(size_t{last} + 1, false);
  fat.lastCluster = last;
  return fat;
}

// lastCluster stays: it is what DOS last said of the drive.
void ReleaseFat(FatTable& fat) {
  fat.table.Clear();
  fat.shown = {};
}
