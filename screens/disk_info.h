#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "disk/disk_reader.h"
#include "fat/cluster_chain.h"
#include "mapview/viewer_state.h"

struct MapView;

// The figures of the statistics half of the information screen. Every counter is 16-bit and
// wraps, and so do the derived figures: a cross-linked drive can own more clusters than it
// uses, and then its lost figure wraps to a large number. The NotShown counter stays 0.
struct DiskCounters {
  static constexpr size_t kStates = 6;

  std::array<uint16_t, kStates> stateCount{};
  uint16_t dirClusters = 0;
  uint16_t fileClusters = 0;
  uint16_t dirCount = 0;
  uint16_t fileCount = 0;
  uint16_t fraggedDirCount = 0;
  uint16_t fraggedFileCount = 0;

  uint16_t Count(ClusterState state) const { return stateCount[static_cast<size_t>(state)]; }
  // LastInFile + Used.
  uint16_t Used() const;
  // Used - fileClusters - dirClusters.
  uint16_t Lost() const;
  // Used + Reserved + Bad + Free: the data clusters, lastCluster - 1.
  uint16_t Total() const;
};

// Sets stateCount to the number of clusters 2 to lastCluster in each state.
void CountClusterStates(const FatTable& fat, DiskCounters& counters);
// Sets dirClusters and fileClusters to the lengths of the chains of all directory and all file
// entries of the tree below `root`; a cluster on two chains counts twice.
void CountOwnedClusters(const FatTable& fat, const DirList& root, DiskCounters& counters);
// Sets dirCount, fileCount and the fragged counts from the entries of the tree below `root`.
void CountEntries(const FatTable& fat, const DirList& root, DiskCounters& counters);
// Both of the above in one walk, the chains' facts worked out once.
void CountTree(const FatTable& fat, const DirList& root, DiskCounters& counters);

// The clusters per drive that the boot record's own fields give; none ("(undefined)" on the
// screen) when the sector total is 0, or when the sector size or the cluster size is 0 and
// the figure would need a division by zero.
std::optional<int32_t> BootClustersPerDrive(const BootRecord& boot);

// The "?" screen: the cluster statistics of the drive in memory, DOS's allocation figures for
// the drive of state.fileSpec and its boot sector's fields, read anew each time. Waits for a
// key, which it consumes, then returns to graphics mode state.graphMode with the map redrawn
// over the cleared screen (the walkabout box is left to the caller). Changes nothing of the
// drive model.
void ShowDiskInfo(Machine& machine, ViewerState& state, MapView& view);
