#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/volume_input.h"

// What one walk over a volume found. `problems` holds each promise of the layers walked that
// the volume made them break (a chain that leaves the table, an owner whose chain does not hold
// the cluster, a list out of order, ...); it is empty when every layer kept its word.
struct WalkReport {
  bool located = false;  // the launcher found a volume in the image
  bool fatLoaded = false;
  bool treeRead = false;
  uint32_t lastCluster = 0;
  uint32_t files = 0;
  uint32_t directories = 0;
  std::vector<std::string> problems;
};

// Mounts the volume the input describes as drive A: and runs the whole read path and every walk
// over the result, as the program would on any key: the boot record, the FAT, chains from a
// spread of clusters, the marks, the directory tree, lookups by path, owner searches, gap tests,
// the highlight commands, the information screen's counts, the map at a few block sizes and
// the walkabout box, and the releases; when the input asks, the program itself as well.
WalkReport WalkVolume(std::span<const uint8_t> data);
WalkReport WalkVolume(const VolumeInput& input);
