#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/counts.h"
#include "fs/allocation_table.h"
#include "fs/file_tree.h"
#include "map/cluster_chain.h"
#include "map/disk_reader.h"
#include "map/viewer_state.h"

struct MapView;

// The figures of the statistics half of the information screen: the true counts, and the
// 16-bit figures the screen shows of them. Every shown figure wraps, the derived ones too: a
// cross-linked drive can own more clusters than it uses, and then its lost figure wraps to a
// large number. The NotShown count stays 0.
struct DiskCounters {
  static constexpr size_t kStates = 6;

  VolumeCounts counts;

  uint16_t Count(ClusterState state) const { return Shown(counts.Count(state)); }
  uint16_t DirClusters() const { return Shown(counts.dirClusters); }
  uint16_t FileClusters() const { return Shown(counts.fileClusters); }
  uint16_t DirCount() const { return Shown(counts.directories); }
  uint16_t FileCount() const { return Shown(counts.files); }
  uint16_t FraggedDirCount() const { return Shown(counts.fragmentedDirectories); }
  uint16_t FraggedFileCount() const { return Shown(counts.fragmentedFiles); }
  // LastInFile + Used.
  uint16_t Used() const { return Shown(counts.Used()); }
  // Used - fileClusters - dirClusters.
  uint16_t Lost() const { return Shown(static_cast<uint64_t>(counts.Lost())); }
  // Used + Reserved + Bad + Free: the data clusters, lastCluster - 1.
  uint16_t Total() const { return Shown(counts.Total()); }

 private:
  static uint16_t Shown(uint64_t count) { return static_cast<uint16_t>(count); }
};

// Sets stateCount to the number of clusters 2 to lastCluster in each state.
void CountClusterStates(const FatTable& fat, DiskCounters& counters);
// Sets the entry counts and the clusters of their chains from one walk over the tree below the
// root (CountEntries of the analysis layer); a cluster on two chains counts twice, and a FAT32
// root's own chain counts among the directories' clusters.
void CountTree(const AllocationTable& table, const FileTree& tree, DiskCounters& counters);

// The clusters per drive that the boot record's own fields give; none ("(undefined)" on the
// screen) when the sector total is 0, or when the sector size or the cluster size is 0 and
// the figure would need a division by zero.
std::optional<int32_t> BootClustersPerDrive(const BootSector& boot);

// The "?" screen: the cluster statistics of the drive in memory, DOS's allocation figures for
// the drive of state.fileSpec and its boot sector's fields, read anew each time. Waits for a
// key, which it consumes, then returns to graphics mode state.graphMode with the map redrawn
// over the cleared screen (the walkabout box is left to the caller). Changes nothing of the
// drive model.
void ShowDiskInfo(Machine& machine, ViewerState& state, MapView& view);
