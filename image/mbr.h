#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/sector_source.h"
#include "image/partition.h"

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

// Partition types that DOS and Windows give a drive letter as a FAT volume: FAT12 01h, FAT16
// 04h, 06h, 0Eh, FAT32 0Bh, 0Ch, their hidden forms (10h more), and the EFI System type EFh.
bool IsFatPartitionType(uint8_t type);

// True when the sector starts with a jump (E9h or EBh) followed by a plausible parameter block:
// sector size a power of two from 128 to 4096, sectors per cluster a nonzero power of two, at
// least one reserved sector and one FAT.
bool LooksLikeBootSector(std::span<const uint8_t> sector);

// True when sector 0 holds a partition table: the 55AAh mark, no FAT boot sector, and four
// sane entries (status 00h or 80h; an entry in use, one with a type and at least one sector,
// starts at sector 1 or later), at least one of them in use. An entry with a type and no
// sectors is unused, as Linux takes it. Fills `entries` when given, as they stand.
bool ReadPartitionTable(std::span<const uint8_t> sector0, PartitionEntry (*entries)[4] = nullptr);

// Reads the partition table of a source: none when sector 0 holds none (a volume of its own);
// MBR with the logical partitions of its extended partition; GPT behind a protective MBR (the
// primary header and its entry array checked by their CRCs; the backup used when they fail).
// False with a one-line reason when a table is there but cannot be used: a chain of logical
// partitions that loops, overlaps or leaves its extended partition, or a GPT whose two copies
// are both damaged. The work is bounded whatever the table holds.
bool ReadPartitions(SectorSource& source, PartitionTable* table, std::string* error);

// The partitions of a table as the refusal lists them: "@1 Linux (83h), @2 extended (05h)".
std::string ListPartitions(const PartitionTable& table);

// Finds the volume of a source. `partition` 0: sector 0's own volume when it is no partition
// table, else the first FAT partition in DOS's order. N >= 1: partition N (see Partition),
// whatever its type (its boot sector decides whether DOS can use it), but not an empty or
// extended one. A partition that starts past the end of the source is refused; one that
// reaches past it is cut at the end, so a truncated image is shown as far as it goes. False
// with a one-line reason (without the path) when there is no such volume.
bool LocateVolume(SectorSource& source, int partition, VolumeExtent* extent, std::string* error);

// The volume that starts `offset` bytes into the source and runs to its end; false with a
// reason when the offset lies at or past the end.
bool LocateVolumeAt(SectorSource& source, uint64_t offset, VolumeExtent* extent,
                    std::string* error);
