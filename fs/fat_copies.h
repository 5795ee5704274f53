#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "fs/geometry.h"
#include "fs/sector_reader.h"

// A run of consecutive FAT entries in which the volume's copies of the FAT do not all agree.
struct FatCopyRun {
  uint32_t firstCluster = 0;
  uint32_t clusters = 0;
  std::vector<uint32_t> values;  // the first entry of the run as each copy stores it, copy 0 first
  bool operator==(const FatCopyRun&) const = default;
};

// Compares every copy of the FAT, entries 0 to the last cluster, as stored (FAT32's top four
// bits too, as a byte-wise comparison sees them), and calls visit for each run where they
// differ, in cluster order. The copies are read side by side in transfers of at most
// kFatCopyChunkBytes; a transfer that fails is read again a sector at a time (three for FAT12,
// whose entries straddle sectors), and entries that some copy cannot give are not compared.
// Entries past a copy's declared sectors are not compared either. One copy has nothing to
// compare. The number of differing entries.
uint64_t CompareFatCopies(SectorReader& reader, const Geometry& geometry,
                          const std::function<void(const FatCopyRun&)>& visit);

inline constexpr uint32_t kFatCopyChunkBytes = 256 * 1024;
