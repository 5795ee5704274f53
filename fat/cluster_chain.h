#pragma once

#include <cstdint>

#include "fat/fat_table.h"
#include "fs/cluster_state.h"

// The state of a cluster of the map's table: Reserved for 0 and 1, Free for a number the table
// does not hold.
ClusterState StateOf(const FatTable& fat, uint32_t cluster);
void MarkAll(FatTable& fat, bool flag);
