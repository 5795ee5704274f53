#pragma once

#include <cstdint>
#include <vector>

#include "fs/allocation_table.h"

// Where a deleted entry's data may still lie, as The Sleuth Kit guesses it for a deleted FAT
// file (its chain is gone: the FAT entries were cleared).

// What a deleted entry's predicted clusters hold now.
enum class Recovery : uint8_t {
  Recoverable,        // all still free
  PartlyOverwritten,  // some free, some not
  Overwritten,        // none free (or no cluster to read)
  Empty,              // a file of size 0
};

// ceil(size / cluster size) clusters (a directory of size 0: one) from `first` on, in
// ascending order, passing over clusters that are not free; just `first` when it is itself no
// longer free; none when `first` is no data cluster or nothing is to be read. Fewer where the
// volume ends first.
std::vector<uint32_t> PredictedClusters(const AllocationTable& table, uint32_t first, uint32_t size,
                                        bool directory, uint32_t clusterBytes);

// The recovery state of an entry with these predicted clusters.
Recovery RecoveryOf(const AllocationTable& table, const std::vector<uint32_t>& predicted,
                    uint32_t size, bool directory);

// "recoverable", "partly overwritten", "overwritten", "empty".
const char* RecoveryName(Recovery recovery);
