#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "fs/allocation_table.h"
#include "fs/cluster_flags.h"
#include "fs/cluster_state.h"
#include "map/fat_table.h"

// Which loop works out blocks of many clusters: the fitted one, where a block of a small k (2 to
// 32) is a fixed run of a word's state bits that the compiler unrolls and a block of whole
// words all shown is one pass over their run states, or the general one that every block
// takes. Both give the same states; the fitted one is there for its speed.
enum class BlockLoop : uint8_t { Fitted, General };

// The states of states.size() consecutive blocks of k > 1 clusters, the first at `first` (a
// multiple of k): each the most telling state (MostTellingState) of its shown clusters,
// clusters 0 and 1 reserved, NotShown when none is shown. Clusters from `end` on, which must
// not exceed the entries or the shown flags held, are in no block. With the table's run
// states, a whole run of shown clusters is not looked at one by one.
void BlockStates(const AllocationTable& table, const ClusterFlags& shown, uint32_t first,
                 uint32_t end, uint32_t k, std::span<ClusterState> states,
                 BlockLoop loop = BlockLoop::Fitted);
// The same for the map's table and its shown clusters.
inline void BlockStates(const FatTable& fat, uint32_t first, uint32_t end, uint32_t k,
                        std::span<ClusterState> states, BlockLoop loop = BlockLoop::Fitted) {
  BlockStates(fat.table, fat.shown, first, end, k, states, loop);
}

// The clusters 2 to the table's last by the state they show: their own when `shown` holds
// them, else NotShown; by ClusterState.
std::array<uint64_t, 6> ShownStateCounts(const AllocationTable& table, const ClusterFlags& shown);
