#pragma once

#include <cstdint>

#include "fs/allocation_table.h"
#include "fs/boot_sector.h"
#include "fs/cluster_flags.h"

class DosServices;

// The program's copy of the first FAT: the file-system core's table of it (one normalised entry
// per cluster number from 0 to lastCluster, fs/cluster_state.h, with the states of its runs),
// owned here so that the entries are held once, and beside it the map's own set of shown
// clusters. Empty until loaded and after release.
struct FatTable {
  // Entries per run of the table's run states.
  static constexpr uint32_t kRunClusters = AllocationTable::kRunEntries;

  // By cluster number, 0 to lastCluster. Its run states, when it has them, serve maps of many
  // clusters a block.
  AllocationTable table;
  ClusterFlags shown;  // by cluster number, as the table's entries
  uint32_t lastCluster = 0;
  // The fields of the drive's boot sector as LoadFat read them: the directory reader lays the
  // volume out by the same fields, so that one load of the drive reads the sector once.
  BootSector boot;
  bool fat32 = false;  // the volume is FAT32: its root is a chain, its blocks may be many clusters

  FatTable() = default;
  // Takes `from` over whole for clusters 0 to lastCluster (entries it lacks free, those past
  // lastCluster left out); the clusters it read are the ones shown at first.
  FatTable(AllocationTable from, uint32_t lastCluster);
  // The same for clusters 0 to the table's own last cluster; an empty table stays empty.
  explicit FatTable(AllocationTable from);
  // A table of clusters 0 to lastCluster, every entry free and not shown.
  static FatTable WithLastCluster(uint32_t lastCluster);

  bool Empty() const { return table.Empty(); }
  // The four entry operations take cluster numbers the table holds.
  uint32_t GetEntry(uint32_t cluster) const { return table.Entries()[cluster]; }
  void SetEntry(uint32_t cluster, uint32_t value) {
    table.SetEntry(cluster, value);
    shown[cluster] = true;
  }
  bool IsShown(uint32_t cluster) const { return shown[cluster]; }
  void SetShown(uint32_t cluster, bool flag) { shown[cluster] = flag; }
  // True when the table holds an entry for cluster.
  bool Holds(uint32_t cluster) const { return cluster < table.Entries().size(); }
};

// Fills `fat` from the first FAT copy of drive (0 = A:), FAT12 or FAT16 as DOS's cluster count
// decides; a FAT32 volume (which the old service calls invalid) from the extended figures and
// the FAT copy its boot sector names as active. False (and the table empty) for an invalid drive or
// an unusable boot sector.
bool LoadFat(DosServices& dos, uint8_t drive, FatTable& fat);
void ReleaseFat(FatTable& fat);
