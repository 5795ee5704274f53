// Chain facts of chosen starts against following each chain on its own, on tables made to
// hold what damage makes: chains that run into each other away from any start, loops entered
// from tails, starts in the middle of other chains, repeated starts and numbers that are no
// data cluster.

#include "analysis/chain_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fs/chain.h"

namespace {

constexpr uint32_t kEnd = kLastInFileFirst;

void ExpectFactsAsFollowed(const AllocationTable& table, const ChainFacts& facts, uint32_t start) {
  const std::vector<uint32_t> chain = FollowChain(table, start);
  uint32_t fragments = chain.empty() ? 0 : 1;
  bool backwards = false;
  for (size_t i = 1; i < chain.size(); ++i) {
    fragments += chain[i] != chain[i - 1] + 1 ? 1 : 0;
    backwards = backwards || chain[i] < chain[i - 1];
  }
  ASSERT_EQ(facts.Length(start), chain.size()) << start;
  ASSERT_EQ(facts.Fragments(start), fragments) << start;
  ASSERT_EQ(facts.HasGaps(start), fragments > 1) << start;
  ASSERT_EQ(facts.StepsBackwards(start), backwards) << start;
  if (chain.empty()) return;
  // How the chain ends, told from the chain as followed: its last cluster leads back into it,
  // or out of the table, or the last cluster is no next-cluster entry at all.
  const uint32_t last = chain.back();
  const uint32_t value = table.Entry(last);
  ChainFacts::Ending ending{ChainFacts::End::RunsInto, last};
  if (table.State(last) == ClusterState::LastInFile) {
    ending.how = ChainFacts::End::LastInFile;
  } else if (table.State(last) == ClusterState::Used && !table.IsDataCluster(value)) {
    ending.how = ChainFacts::End::LeavesVolume;
  } else if (table.State(last) == ClusterState::Used) {
    ASSERT_NE(std::find(chain.begin(), chain.end(), value), chain.end()) << start;
    ending = {ChainFacts::End::Loop, value};
  }
  const ChainFacts::Ending found = facts.EndOf(start);
  ASSERT_EQ(found.how, ending.how) << start;
  ASSERT_EQ(found.cluster, ending.cluster) << start;
}

// A table of mostly long runs, some steps elsewhere (into other runs, back into their own),
// ends, free and bad clusters.
AllocationTable RandomTable(uint32_t last, uint32_t seed) {
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  std::vector<uint32_t> entries(size_t{last} + 1, 0);
  for (uint32_t c = 2; c <= last; ++c) {
    const auto roll = static_cast<uint32_t>(random() % 100);
    if (roll < 80) {
      entries[c] = c + 1 <= last ? c + 1 : kEnd;
    } else if (roll < 90) {
      entries[c] = 2 + static_cast<uint32_t>(random() % (last - 1));
    } else if (roll < 95) {
      entries[c] = kEnd;
    } else if (roll < 97) {
      entries[c] = 0;
    } else if (roll < 98) {
      entries[c] = random() % 2 == 0 ? 1 : last + 1 + static_cast<uint32_t>(random() % 9);
    } else if (roll < 99) {
      entries[c] = kReservedFirst;
    } else {
      entries[c] = kBadCluster;
    }
  }
  return AllocationTable(std::move(entries));
}

TEST(ChainFactsOfStarts, AgreeWithFollowingEachChain) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const uint32_t last = 50 + seed * 53;
    const AllocationTable table = RandomTable(last, seed);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed * 7919));
    // A few starts or many, some repeated, some past the table.
    std::vector<uint32_t> starts;
    const uint32_t count = seed % 3 == 0 ? last : 1 + seed % 9;
    for (uint32_t i = 0; i < count; ++i)
      starts.push_back(static_cast<uint32_t>(random() % (last + 4)));
    const ChainFacts facts(table, starts);
    for (uint32_t start : starts) ExpectFactsAsFollowed(table, facts, start);
    // A start not given is answered too.
    for (uint32_t c = 0; c <= last + 1; c += 7) ExpectFactsAsFollowed(table, facts, c);
  }
}

TEST(ChainFactsOfStarts, LoopsAndTailsThatMeetAwayFromStarts) {
  // 2..20 in steps of one, then back to 10: a loop 10..20 entered from 2..9.
  // 30..35 runs into 15 (inside the loop), 40..44 runs into 33 (inside that tail).
  // 50 -> 60 -> 55 -> 56 -> end: a gap and a step back.
  std::vector<uint32_t> entries(70, 0);
  for (uint32_t c = 2; c < 20; ++c) entries[c] = c + 1;
  entries[20] = 10;
  for (uint32_t c = 30; c < 35; ++c) entries[c] = c + 1;
  entries[35] = 15;
  for (uint32_t c = 40; c < 44; ++c) entries[c] = c + 1;
  entries[44] = 33;
  entries[50] = 60;
  entries[60] = 55;
  entries[55] = 56;
  entries[56] = kEnd;
  const AllocationTable table(std::move(entries));
  struct Case {
    uint32_t start;
    uint32_t length;
    uint32_t fragments;
    bool backwards;
  };
  const Case cases[] = {
      {2, 19, 1, false},          // the loop's way back is not taken
      {12, 11, 2, true},          // 12..20, 10, 11
      {10, 11, 1, false},         // the whole loop from its entry, in order
      {30, 6 + 11, 3, true},      // 30..35, 15..20, 10..14
      {40, 5 + 3 + 11, 4, true},  // 40..44, 33..35, 15..20, 10..14
      {50, 4, 3, true},           // 50, 60, 55, 56
      {60, 3, 2, true},           // 60, 55, 56
      {0, 0, 0, false},          {70, 0, 0, false},
      {25, 1, 1, false},  // a free cluster is a chain of itself
  };
  std::vector<uint32_t> starts;
  for (const Case& c : cases) starts.push_back(c.start);
  // Given in every order, alone and all together.
  for (int turn = 0; turn < 3; ++turn) {
    const ChainFacts facts(table, starts);
    for (const Case& c : cases) {
      EXPECT_EQ(facts.Length(c.start), c.length) << c.start;
      EXPECT_EQ(facts.Fragments(c.start), c.fragments) << c.start;
      EXPECT_EQ(facts.StepsBackwards(c.start), c.backwards) << c.start;
      const uint32_t alone[] = {c.start};
      EXPECT_EQ(ChainFacts(table, alone).Length(c.start), c.length) << c.start;
    }
    std::rotate(starts.begin(), starts.begin() + 3, starts.end());
  }
}

}  // namespace

TEST(ChainFactsEnds, EachWayAChainEndsWithItsCluster) {
  using End = ChainFacts::End;
  struct Case {
    const char* name;
    std::vector<uint32_t> entries;  // from cluster 0
    uint32_t start;
    End how;
    uint32_t cluster;
  } cases[] = {
      {"sound", {0, 0, 3, 4, kEnd}, 2, End::LastInFile, 4},
      {"back to its first", {0, 0, 3, 4, 2}, 2, End::Loop, 2},
      {"back to its middle", {0, 0, 3, 4, 5, 3}, 2, End::Loop, 3},
      {"onto itself", {0, 0, 2}, 2, End::Loop, 2},
      {"to cluster 1", {0, 0, 3, 1}, 2, End::LeavesVolume, 3},
      {"past the last", {0, 0, 3, 9}, 2, End::LeavesVolume, 3},
      {"into a free one", {0, 0, 3, 0}, 2, End::RunsInto, 3},
      {"into a bad one", {0, 0, 3, kBadCluster}, 2, End::RunsInto, 3},
      {"into a reserved one", {0, 0, 3, kReservedFirst}, 2, End::RunsInto, 3},
      {"a tail into a loop", {0, 0, 3, 4, 5, 6, 4}, 2, End::Loop, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AllocationTable table(c.entries);
    // Alone, among every cluster's chains (whose keys then fall inside the loops), and as a
    // start the facts did not take, which is followed on its own.
    for (const ChainFacts& facts :
         {ChainFacts(table, std::vector<uint32_t>{c.start}), ChainFacts(table),
          ChainFacts(table, std::vector<uint32_t>{})}) {
      EXPECT_EQ(facts.EndOf(c.start).how, c.how);
      EXPECT_EQ(facts.EndOf(c.start).cluster, c.cluster);
    }
  }
}
