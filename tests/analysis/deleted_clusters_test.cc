// TSK's guess of a deleted entry's clusters and what they hold now, by a table of cases on a
// small volume with a few clusters taken.

#include "analysis/deleted_clusters.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/sector_source.h"
#include "tests/fixtures/fat_image.h"

namespace {

// Lays out a volume of 20 data clusters, 2 to 21, loads its geometry and then its table, and runs
// each case through PredictedClusters and then RecoveryOf. The second call judges the very list
// the first one returned, so a wrong guess can fail both checks.
TEST(DeletedClusters, PredictedClustersPassOverTakenOnesAsTskDoes) {
  FatImage image = FatImage::WithClusters(20);
  image.Chain({5, 6});  // taken in the middle of the free run
  image.Chain({9});
  // Cluster 21 is the volume's last, and marking it bad makes the case that starts at 19 and wants
  // five clusters stop after 19 and 20.
  image.SetEntry(21, image.BadCluster());
  MemorySource source(image.Bytes());
  const std::optional<Geometry> g = DecideGeometry(ReadBootSector(image.Bytes()));
  ASSERT_TRUE(g.has_value());
  VolumeSectorReader reader(source, 0, 0, g->bytesPerSector);
  AllocationTable table;
  ASSERT_TRUE(table.Load(reader, *g));
  const uint32_t bytes = g->ClusterBytes();
  struct Case {
    const char* what;
    uint32_t first;
    uint32_t size;
    bool directory;
    std::vector<uint32_t> clusters;
    Recovery recovery;
  };
  // The size is rounded up to whole clusters: 3 * bytes + 1 from cluster 4 needs four, and with 5,
  // 6 and 9 taken they are 4, 7, 8 and 10.
  const Case cases[] = {
      {"one byte", 3, 1, false, {3}, Recovery::Recoverable},
      {"whole clusters", 2, 3 * bytes, false, {2, 3, 4}, Recovery::Recoverable},
      {"over a taken run", 4, 3 * bytes + 1, false, {4, 7, 8, 10}, Recovery::Recoverable},
      {"first taken", 5, 4 * bytes, false, {5}, Recovery::Overwritten},
      {"size 0", 3, 0, false, {}, Recovery::Empty},
      {"a directory's one cluster", 7, 0, true, {7}, Recovery::Recoverable},
      {"no data cluster", 0, 100, false, {}, Recovery::Overwritten},
      {"past the last cluster", 25, 100, false, {}, Recovery::Overwritten},
      {"cut by the volume's end", 19, 5 * bytes, false, {19, 20}, Recovery::Recoverable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint32_t> clusters =
        PredictedClusters(table, c.first, c.size, c.directory, bytes);
    EXPECT_EQ(clusters, c.clusters);
    EXPECT_EQ(RecoveryOf(table, clusters, c.size, c.directory), c.recovery);
  }
  EXPECT_STREQ(RecoveryName(Recovery::PartlyOverwritten), "partly overwritten");
  // The list is written by hand, one free cluster and one taken, because no case above yields such
  // a mix.
  EXPECT_EQ(RecoveryOf(table, {4, 5}, 2 * bytes, false), Recovery::PartlyOverwritten);
}

}  // namespace
