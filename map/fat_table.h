#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/boot_sector.h"
#include "fs/cluster_flags.h"

class DosServices;

// The program's copy of the first FAT: one normalised entry per cluster number from 0 to
// lastCluster (fs/cluster_state.h), held contiguously as the file-system core read it, and
// beside it the map's own set of shown clusters. Empty until loaded and after release.
struct FatTable {
  // Entries per run of runStates.
  static constexpr uint32_t kRunClusters = AllocationTable::kRunEntries;

  TableEntries entries;  // by cluster number, 0 to lastCluster
  ClusterFlags shown;    // by cluster number, as entries
  // The states of each run of kRunClusters entries as StatesOfValues gives them, for maps of
  // many clusters a block; kept by SetEntry. Empty when not worked out (a table built by hand),
  // and then not used.
  std::vector<uint8_t> runStates;
  uint32_t lastCluster = 0;
  // The fields of the drive's boot sector as LoadFat read them: the directory reader lays the
  // volume out by the same fields, so that one load of the drive reads the sector once.
  BootSector boot;
  bool fat32 = false;  // the volume is FAT32: its root is a chain, its blocks may be many clusters
  bool exfat = false;  // the volume is exFAT: read whole by the core; blocks as on FAT32

  // A table of clusters 0 to lastCluster, every entry free and not shown.
  static FatTable WithLastCluster(uint32_t lastCluster) {
    FatTable fat;
    fat.lastCluster = lastCluster;
    fat.entries.assign(size_t{lastCluster} + 1, 0);
    fat.shown.assign(size_t{lastCluster} + 1, false);
    return fat;
  }

  bool Empty() const { return entries.empty(); }
  // The four entry operations take cluster numbers the table holds.
  uint32_t GetEntry(uint32_t cluster) const { return entries[cluster]; }
  void SetEntry(uint32_t cluster, uint32_t value) {
    entries[cluster] = value;
    shown[cluster] = true;
    if (HasRunStates()) {
      const size_t first = cluster / size_t{kRunClusters} * kRunClusters;
      runStates[first / kRunClusters] = StatesOfValues(std::span<const uint32_t>(entries).subspan(
          first, std::min<size_t>(kRunClusters, entries.size() - first)));
    }
  }
  // True when runStates stands for the entries.
  bool HasRunStates() const {
    return !entries.empty() &&
           runStates.size() == (entries.size() + kRunClusters - 1) / kRunClusters;
  }
  bool IsShown(uint32_t cluster) const { return shown[cluster]; }
  void SetShown(uint32_t cluster, bool flag) { shown[cluster] = flag; }
  // True when the table holds an entry for cluster.
  bool Holds(uint32_t cluster) const { return cluster < entries.size(); }
};

// Fills `fat` from the first FAT copy of drive (0 = A:), FAT12 or FAT16 as DOS's cluster count
// decides; a FAT32 volume (which the old service calls invalid) from the extended figures and
// the FAT copy its boot sector names as active. False (and the table empty) for an invalid drive or
// an unusable boot sector.
bool LoadFat(DosServices& dos, uint8_t drive, FatTable& fat);
void ReleaseFat(FatTable& fat);
