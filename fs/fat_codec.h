#pragma once

#include <cstdint>
#include <span>

#include "fs/fat_type.h"

// One FAT width's encoding, chosen once per volume: how many bytes `entries` entries take and
// how a run of them decodes. Every decoder normalises at the edge, so that the rest of the
// program sees one value range for every width (see fs/cluster_state.h): FAT12 and FAT16
// values of their reserved, bad and last-in-file ranges widen to 0FFFFFF0h..0FFFFFFFh (FAT12's
// FF0h, which DOS counts as a next-cluster number, stays as it is), and FAT32 loses the top
// four bits of each word. exFAT's words count whole: FFFFFFF7h alone is bad, FFFFFFF8h and
// above end a chain, and the other values from 0FFFFFF0h up, which no exFAT cluster number
// reaches, read as 1: used, with no next cluster.
struct FatCodec {
  FatType type;
  // Bytes that entries 0 to entries - 1 take.
  uint64_t (*BytesFor)(uint64_t entries);
  // Entries first to first + out.size() - 1 from `bytes`, which starts at the byte entry
  // `first` starts in; entries whose bytes lie past its end are not written. The number of
  // entries written.
  size_t (*Decode)(std::span<const uint8_t> bytes, uint32_t first, std::span<uint32_t> out);
  // For a width whose entries are stored as 32-bit little-endian words (FAT32): turns words read
  // from the FAT as they stand into normalised entries where they lie, so that the FAT can be
  // read straight into the table. Null for the packed widths.
  void (*NormaliseWords)(std::span<uint32_t> words);
};

// The codec of a FAT width.
const FatCodec& CodecFor(FatType type);

// Normalises one stored entry value of a FAT width.
uint32_t NormaliseEntry(FatType type, uint32_t stored);
