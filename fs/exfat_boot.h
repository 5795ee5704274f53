#pragma once

#include <cstdint>
#include <span>

#include "fs/geometry.h"
#include "host/sector_source.h"

// The fields of an exFAT boot sector, as stored, and which boot region they came from.
struct ExfatBoot {
  uint64_t partitionOffset = 0;
  uint64_t volumeLength = 0;  // sectors
  uint32_t fatOffset = 0;
  uint32_t fatLength = 0;
  uint32_t clusterHeapOffset = 0;
  uint32_t clusterCount = 0;
  uint32_t rootCluster = 0;
  uint32_t serial = 0;
  uint16_t revision = 0;
  uint16_t volumeFlags = 0;
  uint8_t bytesPerSectorShift = 0;
  uint8_t sectorsPerClusterShift = 0;
  uint8_t fatCount = 0;
  uint8_t percentInUse = 0;
  bool backupUsed = false;  // the main region failed; sectors 12-23 were read

  uint32_t BytesPerSector() const { return 1u << bytesPerSectorShift; }
  uint32_t SectorsPerCluster() const { return 1u << sectorsPerClusterShift; }
  // The FAT and bitmap in use: the second only when there are two and the flags name it.
  uint32_t ActiveFat() const { return fatCount == 2 ? (volumeFlags & 1u) : 0; }
  bool Dirty() const { return (volumeFlags & 2u) != 0; }
};

enum class ExfatBootStatus {
  Sound,
  NotExfat,     // no "EXFAT   " name in either region
  BadChecksum,  // the name, but neither region's checksum holds
  BadGeometry,  // a checksum that holds over fields that place something past the volume
  TooLarge,     // more clusters or sectors than the program's 32-bit cluster and sector numbers
};

// True when a boot sector carries exFAT's file-system name.
bool HasExfatName(std::span<const uint8_t> bootSector);

// The boot region's checksum over its first 11 sectors (`region` holds at least them), with the
// volume flags and percent-in-use bytes left out, since they change without a new checksum.
uint32_t ExfatBootChecksum(std::span<const uint8_t> region, uint32_t bytesPerSector);

// Reads the boot region of the volume at `offset` (`length` bytes) of the source: the main one,
// else the backup, each taken only when its checksum holds and its geometry lies within the
// volume. `boot` is filled for Sound only.
ExfatBootStatus ReadExfatBoot(SectorSource& source, uint64_t offset, uint64_t length,
                              ExfatBoot* boot);

// The geometry the rest of the core reads an exFAT volume by: the FAT offset and length stand
// for the reserved sectors and sectors per FAT, the cluster heap for the data area, and the
// root is a chain from its first cluster.
Geometry ExfatGeometry(const ExfatBoot& boot);
