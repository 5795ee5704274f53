#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/sector_source.h"

// Where a volume lies in its source, in bytes.
struct VolumeExtent {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// One of the four primary entries of a partition table (start and length in 512-byte sectors).
struct PartitionEntry {
  uint8_t status = 0;  // 80h: active
  uint8_t type = 0;    // 0: empty
  uint32_t startSector = 0;
  uint32_t sectorCount = 0;
};

// Partition types that hold a FAT12 or FAT16 volume: 01h, 04h, 06h, 0Eh and their hidden
// forms 11h, 14h, 16h, 1Eh.
bool IsFatPartitionType(uint8_t type);

// True when the sector starts with a jump (E9h or EBh) followed by a plausible parameter block:
// sector size a power of two from 128 to 4096, sectors per cluster a nonzero power of two, at
// least one reserved sector and one FAT.
bool LooksLikeBootSector(std::span<const uint8_t> sector);

// True when sector 0 holds a partition table: the 55AAh mark, no FAT boot sector, and four
// sane entries (status 00h or 80h; an entry with a type starts at sector 1 or later and has at
// least one sector), at least one of them in use. Fills `entries` when given.
bool ReadPartitionTable(std::span<const uint8_t> sector0, PartitionEntry (*entries)[4] = nullptr);

// Finds the volume of a source. `partition` 0: sector 0's own volume when it is no partition
// table, else the first FAT12/FAT16 primary partition. 1 to 4: that entry of the partition
// table, whatever its type (its boot sector decides whether DOS can use it), but not an empty
// or extended one. A partition that starts past the end of the source is refused; one that
// reaches past it is cut at the end, so a truncated image is shown as far as it goes. False
// with a one-line reason (without the path) when there is no such volume.
bool LocateVolume(SectorSource& source, int partition, VolumeExtent* extent, std::string* error);
