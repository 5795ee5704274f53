#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class DosServices;

// The program's copy of the first FAT: one normalised entry per cluster number from 0 to
// lastCluster (fs/cluster_state.h), held contiguously as the file-system core read it, and
// beside it the map's own set of shown clusters. Empty until loaded and after release.
struct FatTable {
  std::vector<uint32_t> entries;  // by cluster number, 0 to lastCluster
  std::vector<bool> shown;        // by cluster number, as entries
  uint32_t lastCluster = 0;
  bool fat32 = false;  // the volume is FAT32: its root is a chain, its blocks may be many clusters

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
