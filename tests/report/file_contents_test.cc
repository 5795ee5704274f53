// A file's clusters for its contents: the chain as far as its size takes it, each cluster
// once, with or without a set shared between files.

#include "report/file_contents.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kEnd = 0x0FFFFFFF;

TEST(FileClustersTest, TheChainAsFarAsTheSizeTakesItEachClusterOnce) {
  // 2-3-4 end; 5-6-5 a loop; 7 leads past the volume; 8-9 a chain longer than its size.
  const AllocationTable table(std::vector<uint32_t>{0, 0, 3, 4, kEnd, 6, 5, 99, 9, kEnd});
  struct Case {
    uint32_t first;
    uint32_t size;
    std::vector<uint32_t> clusters;
  };
  const Case cases[] = {
      {2, 3 * 512, {2, 3, 4}},
      {2, 512 + 1, {2, 3}},
      {5, 10 * 512, {5, 6}},
      {7, 4 * 512, {7}},
      {8, 1, {8}},
      {0, 512, {}},
      {2, 0, {}},
  };
  ClusterSet shared(table.LastCluster());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(FileClusters(table, c.first, c.size, 512), c.clusters);
    EXPECT_EQ(FileClusters(table, c.first, c.size, 512, &shared), c.clusters);
    EXPECT_EQ(shared.Count(), 0u);
  }
  // A set of another volume's size is not taken for this one's.
  ClusterSet other(3);
  EXPECT_EQ(FileClusters(table, 5, 10 * 512, 512, &other), (std::vector<uint32_t>{5, 6}));
}

}  // namespace
