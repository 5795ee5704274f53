#pragma once

// Volumes for the whole-program tests, written to files the program mounts.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/map_picture.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_image.h"

// A volume whose FAT runs through every cluster state in an irregular order, with the edge
// values of each state (FFF0h and FFF6h reserved, 0001h and FFEFh used; on FAT12 FF0h, which
// counts as used), and the state each cluster must be drawn in.
struct PatternVolume {
  FatImage image;
  std::vector<MapState> states;  // cluster 0 to the last cluster
};
PatternVolume MakePatternVolume(uint32_t clusterCount);

// The states as drawn when only the clusters whose state is in `shown` keep their shown bit
// (clusters 0 and 1 count as Reserved).
std::vector<MapState> ShownOnly(const std::vector<MapState>& states, std::vector<MapState> shown);

// Writes the volume into the directory, leaving its zero tail as a hole so that large volumes
// cost no disk space; returns the file's path ("" when it cannot be written).
std::string WriteVolume(const ScratchDir& dir, const std::string& name, const FatImage& image);
