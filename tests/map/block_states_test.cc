// Blocks of many clusters: the loop fitted to each small k gives what the general loop gives,
// and both what the clusters' own states give, on tables whose sizes are off whole words, with
// every state's edge values, shown flags of every kind, and with and without run states.

#include "map/block_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "map/fat_table.h"

namespace {

// Every state's edge values, as normalised entries.
constexpr uint32_t kEdges[] = {0,
                               1,
                               2,
                               kReservedFirst - 1,
                               kReservedFirst,
                               kReservedLast,
                               kBadCluster,
                               kLastInFileFirst,
                               0x0FFFFFFF,
                               0x0FFFFFFE,
                               12345};

struct Lcg {
  uint64_t x;
  uint32_t Next() {
    x = x * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(x >> 33);
  }
};

// A table of clusters 0 to lastCluster: stretches of one state (so that whole runs are of one
// state), stretches of mixed edge values, and shown flags all set, all clear, or scattered, a
// stretch at a time.
FatTable MadeTable(uint32_t lastCluster, uint64_t seed, bool runStates) {
  std::vector<uint32_t> entries(size_t{lastCluster} + 1);
  ClusterFlags shown(entries.size(), false);
  Lcg random{seed};
  for (uint32_t c = 0; c <= lastCluster;) {
    const uint32_t length = 1 + random.Next() % 300;
    const uint32_t kind = random.Next() % 4;
    const uint32_t shownKind = random.Next() % 3;
    const uint32_t one = kEdges[random.Next() % std::size(kEdges)];
    for (uint32_t n = 0; n < length && c <= lastCluster; ++n, ++c) {
      entries[c] = kind == 0 ? one : kEdges[random.Next() % std::size(kEdges)];
      shown[c] = shownKind == 0 || (shownKind == 2 && random.Next() % 2 == 0);
    }
  }
  // A table made from a list works out its run states; one that takes its entries over has none.
  FatTable fat(runStates ? AllocationTable(entries)
                         : AllocationTable(TableEntries(entries.begin(), entries.end())));
  fat.shown = std::move(shown);
  fat.fat32 = true;
  return fat;
}

// The state a block of clusters [from, to) shows, worked out here one cluster at a time: the
// first of Bad, Reserved, Used, LastInFile, Free that a shown cluster of it is in.
ClusterState Expected(const FatTable& fat, uint32_t from, uint32_t to) {
  bool has[6] = {};  // by state, NotShown last
  for (uint32_t c = from; c < to; ++c) {
    if (!fat.shown[c]) continue;
    has[static_cast<size_t>(c < 2 ? ClusterState::Reserved : StateOfValue(fat.GetEntry(c)))] = true;
  }
  for (const ClusterState s : {ClusterState::Bad, ClusterState::Reserved, ClusterState::Used,
                               ClusterState::LastInFile, ClusterState::Free}) {
    if (has[static_cast<size_t>(s)]) return s;
  }
  return ClusterState::NotShown;
}

TEST(BlockStatesTest, TheFittedLoopGivesWhatTheGeneralLoopAndEachClusterGive) {
  for (const uint32_t lastCluster : {70u, 1000u, 4097u, 65600u + 13u}) {
    for (const bool runStates : {false, true}) {
      const FatTable fat = MadeTable(lastCluster, lastCluster * 31 + runStates, runStates);
      ASSERT_EQ(!fat.table.RunStates().empty(), runStates);
      for (const uint32_t k : {2u, 4u, 8u, 16u, 32u, 64u, 128u, 1024u}) {
        // From the start, from a block inside, and ending short of the table.
        const uint32_t firsts[] = {0, k * 3, (lastCluster / 2) / k * k};
        for (const uint32_t first : firsts) {
          for (const uint32_t end : {lastCluster + 1, lastCluster + 1 - 37, first + 5 * k + 1}) {
            if (end <= first || end > lastCluster + 1) continue;
            SCOPED_TRACE(testing::Message() << "last " << lastCluster << " runs " << runStates
                                            << " k " << k << " first " << first << " end " << end);
            const size_t count = (end - first + k - 1) / k + 2;  // two past the end
            std::vector<ClusterState> fitted(count);
            std::vector<ClusterState> general(count);
            BlockStates(fat, first, end, k, fitted, BlockLoop::Fitted);
            BlockStates(fat, first, end, k, general, BlockLoop::General);
            int wrong = 0;
            for (size_t b = 0; b < count; ++b) {
              const uint64_t from = first + uint64_t{k} * b;
              const ClusterState expected =
                  from >= end ? ClusterState::NotShown
                              : Expected(fat, static_cast<uint32_t>(from),
                                         static_cast<uint32_t>(std::min<uint64_t>(end, from + k)));
              if ((fitted[b] != expected || general[b] != expected) && wrong++ == 0)
                ADD_FAILURE() << "block " << b << ": fitted " << static_cast<int>(fitted[b])
                              << ", general " << static_cast<int>(general[b]) << ", not "
                              << static_cast<int>(expected);
            }
            EXPECT_EQ(wrong, 0);
          }
        }
      }
    }
  }
}

// The counts by shown state agree with each cluster's own, also where whole runs of one state
// are all shown and the flags held fall short of the entries.
TEST(BlockStatesTest, ShownStateCountsAreEachClustersOwn) {
  for (const uint32_t lastCluster : {1u, 2u, 70u, 4097u, 65600u + 13u}) {
    for (const bool runStates : {false, true}) {
      FatTable fat = MadeTable(lastCluster, lastCluster * 7 + runStates, runStates);
      for (const bool shortFlags : {false, true}) {
        if (shortFlags) fat.shown.resize(fat.shown.size() / 2);
        std::array<uint64_t, 6> expected{};
        for (uint32_t c = 2; c <= lastCluster; ++c) {
          const bool isShown = c < fat.shown.size() && fat.shown[c];
          ++expected[static_cast<size_t>(isShown ? StateOfValue(fat.GetEntry(c))
                                                 : ClusterState::NotShown)];
        }
        EXPECT_EQ(ShownStateCounts(fat.table, fat.shown), expected)
            << "last " << lastCluster << " runs " << runStates << " short " << shortFlags;
      }
    }
  }
}

}  // namespace
