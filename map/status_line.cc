/*
 * Composes the status text afresh on each call and keeps nothing between calls. The pointer's
 * place, or else the box's, is turned into a cluster number, and that number into the name of a
 * state.
 */
#include "map/status_line.h"

#include <algorithm>

#include "map/block_scale.h"
#include "map/cluster_query.h"

namespace {

std::string_view StateName(ClusterState state) {
  switch (state) {
    case ClusterState::Free:
      return "Free";
    case ClusterState::Reserved:
      return "Reserved";
    case ClusterState::Bad:
      return "Bad";
    case ClusterState::LastInFile:
      return "Last in file";
    case ClusterState::Used:
      return "Used";
    case ClusterState::NotShown:
      break;
  }
  return "not shown";
}

}  // namespace

// The 4,084 clusters of the largest FAT12 volume are numbered 2 to 4085, so a last cluster of 4086
// already means FAT16.
std::string_view FatTypeName(const FatTable& fat) {
  if (fat.fat32) return "FAT32";
  // DOS's rule: fewer than 4,085 clusters is FAT12; they are numbered from 2.
  return fat.lastCluster <= 4085 ? "FAT12" : "FAT16";
}

std::string StatusLineText(const FatTable& fat, std::string_view drive, const MapView& view,
                           const std::optional<BoxPlace>& pointed) {
  const uint32_t k = view.clustersPerBlock > 0 ? view.clustersPerBlock : 1;
  std::string line(drive);
  line += "  ";
  line += FatTypeName(fat);
  line += "  block " + std::to_string(k) + (k == 1 ? " cluster, " : " clusters, ") +
          std::to_string(view.blockWidth) + "x" + std::to_string(view.blockHeight) + " px  ";

  // The pointer's place goes into a copy, so the caller's box stays where it is.
  MapView at = view;
  at.clustersPerBlock = k;
  if (pointed) {
    at.boxX = pointed->boxX;
    at.boxY = pointed->boxY;
  }
  line += pointed ? "pointer " : "box ";
  const uint32_t first = k > 1 ? BoxedBlockFirst(at) : BoxedCluster(at);
  // Tested before the state is looked up, which needs a cluster the table holds.
  if (first > fat.lastCluster || !fat.Holds(first)) return line + "beyond FAT";
  ClusterState state = DisplayState(fat, first);
  line += std::to_string(first);
  if (k > 1) {
    // The last block may be short: with k = 16, first 1600 and lastCluster 1609, the range reads
    // 1600-1609.
    const uint32_t last = std::min<uint32_t>(first + (k - 1), fat.lastCluster);
    state = LookOfBlock(
                first, k, last, [&](uint32_t c) { return StateOf(fat, c); },
                [&](uint32_t c) { return fat.IsShown(c); })
                .state;
    line += "-" + std::to_string(last);
  }
  line += ": ";
  line += StateName(state);
  return line;
}
