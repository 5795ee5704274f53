#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "map/fat_table.h"
#include "map/map_view.h"
#include "map/walkabout_box.h"

// The status line beside the map: the volume, the block size (k clusters, blockWidth x
// blockHeight pixels), and the clusters of the block under the pointer, or under the box when
// the pointer is on no block, with the state the block shows:
//   "A:  FAT16  block 1 cluster, 4x4 px  box 1234: Used"
//   "C:  FAT32  block 16 clusters, 1x1 px  pointer 1600-1615: Bad"
// A place after the last cluster reads "beyond FAT". No owner is searched: the line follows
// the pointer, and Enter or a click answers who owns a cluster.
std::string StatusLineText(const FatTable& fat, std::string_view drive, const MapView& view,
                           const std::optional<BoxPlace>& pointed);

// The name of the volume's FAT type as the status line gives it: "FAT12", "FAT16" or "FAT32".
std::string_view FatTypeName(const FatTable& fat);
