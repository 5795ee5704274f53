#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/sector_source.h"
#include "image/partition.h"

// The partitions of a GUID partition table, numbered from 1 by entry. The primary header (LBA 1)
// and its entry array must pass their CRC-32 checks; when either fails, the backup header (the
// source's last sector, or the one the primary names) and its array are used. Sectors of 512
// bytes, or 4,096 when the header stands there. False with a one-line reason when neither copy
// is sound. The entry array read is bounded (at most 1 MiB).
bool ReadGpt(SectorSource& source, std::vector<Partition>* partitions, std::string* error);

// The CRC-32 used by GPT (that of zlib and Ethernet).
uint32_t GptCrc32(std::span<const uint8_t> bytes);

// The name of a partition type GUID (16 bytes as stored): "EFI System", "Basic Data", ...,
// else the GUID in its usual text form; `fat` true for the two types that hold FAT volumes.
std::string GptTypeName(std::span<const uint8_t> guid, bool* fat);

// Which copies of a GUID partition table are sound (header and entry array passing their
// checks), for a checker's report; both false where the source holds no GPT.
struct GptCopies {
  bool primary = false;
  bool backup = false;
  size_t sectorBytes = 512;
};
GptCopies CheckGptCopies(SectorSource& source);
