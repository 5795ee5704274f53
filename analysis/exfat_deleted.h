#pragma once

#include <cstdint>
#include <span>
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
  // Found in free space, below `$OrphanFiles` (insidePath begins "$OrphanFiles/"); `directory`
  // is then the root.
  bool orphan = false;
  ExfatFileSet set;
};

// The deleted sets of the live directories (`deleted`, in its order), each followed by what
// its deleted directory still holds, depth first. A deleted directory is read again as The
// Sleuth Kit reads it: its consecutive clusters from the first, as far as they stay free and
// its data length (at most 256 MiB) reaches, up to its end mark; every set there follows it,
// in use or not. A cluster read once is never read again, so the walk ends.
//
// The orphans follow: free clusters no read above took are searched sector by sector, as The
// Sleuth Kit searches them. A sector is taken when its first slot passes ExfatOrphanSlotPasses,
// and in it every file entry whose set holds together (in use or not; the checksum of one in
// use is not asked for). A set with no stream, which TSK names by its own inode numbers, is
// left out. An orphan directory is read as a deleted one, and the orphans its reading reaches
// are listed inside it. The search reads at most kOrphanSearchBytes of free space and keeps
// at most kMaxOrphans sets; `orphansCut`, when given, tells whether it stopped short.
std::vector<ExfatDeletedEntry> ExfatDeletedEntries(SectorReader& reader, const Geometry& geometry,
                                                   const AllocationTable& table,
                                                   const std::vector<ExfatDeletedSet>& deleted,
                                                   bool* orphansCut = nullptr);

// Whether the first slot of a free sector lets The Sleuth Kit read the sector for orphans: a
// file entry (in use or not) with 2 to 18 secondaries, a stream entry whose first cluster is
// none or a data cluster and whose length fits the cluster heap, or a name entry.
bool ExfatOrphanSlotPasses(std::span<const uint8_t, 32> slot, uint32_t lastCluster,
                           uint64_t heapBytes);

// A deleted set's predicted clusters: without a FAT chain exactly its consecutive clusters from
// the first (fewer where the volume ends); else as on FAT (PredictedClusters).
std::vector<uint32_t> ExfatPredictedClusters(const AllocationTable& table, const ExfatFileSet& set,
                                             uint32_t clusterBytes);
