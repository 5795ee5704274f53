#pragma once

#include <cstdint>

#include "fs/cluster_state.h"
#include "map/fat_table.h"

// The state of a cluster of the map's table: Reserved for 0 and 1, Free for a number the table
// does not hold.
ClusterState StateOf(const FatTable& fat, uint32_t cluster);
void MarkAll(FatTable& fat, bool flag);
