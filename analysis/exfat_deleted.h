#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/exfat_directory.h"
#include "fs/exfat_volume.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"

// A deleted exFAT entry set as it stands in a live directory, or any set of a deleted
// directory that could be read again.
struct ExfatDeletedEntry {
  uint32_t directory = 0;  // tree node of the live directory that holds it, or its deleted ones
  uint32_t depth = 0;      // how many deleted directories lie between
  std::string insidePath;  // those deleted directories' names, each followed by "/"
  ExfatFileSet set;
};

// The deleted sets of the live directories (`deleted`, in its order), each followed by what
// its deleted directory still holds, depth first. A deleted directory is read again as The
// Sleuth Kit reads it: its consecutive clusters from the first, as far as they stay free and
// its data length (at most 256 MiB) reaches, up to its end mark; every set there follows it,
// in use or not. A cluster read once is never read again, so the walk ends.
std::vector<ExfatDeletedEntry> ExfatDeletedEntries(SectorReader& reader, const Geometry& geometry,
                                                   const AllocationTable& table,
                                                   const std::vector<ExfatDeletedSet>& deleted);

// A deleted set's predicted clusters: without a FAT chain exactly its consecutive clusters from
// the first (fewer where the volume ends); else as on FAT (PredictedClusters).
std::vector<uint32_t> ExfatPredictedClusters(const AllocationTable& table, const ExfatFileSet& set,
                                             uint32_t clusterBytes);
