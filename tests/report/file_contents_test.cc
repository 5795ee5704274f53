// What the contents of a file are made of: its clusters (the chain as far as its size takes it,
// each cluster once, with or without a set shared between files) and its modified time.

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

uint32_t Packed(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                unsigned second) {
  return ((year - 1980) << 9 | month << 5 | day) << 16 | (hour << 11 | minute << 5 | second / 2);
}

TEST(ModifiedTime, AnExfatOffsetIsThatInstantAndNoTimeIsNone) {
  StoredTimes exfat;
  exfat.layout = TimeLayout::Exfat;
  exfat.modified = Packed(2024, 6, 1, 14, 0, 0);
  exfat.modified10ms = 150;
  exfat.modifiedUtcOffset = 0x80 | 0x08;  // +02:00
  const std::optional<struct timespec> instant = ModifiedTime(exfat);
  ASSERT_TRUE(instant);
  EXPECT_EQ(instant->tv_sec, 1717243201);  // 2024-06-01T12:00:01Z

  // A last write the C library would have made a date of (month 13, hour 24) is none.
  for (const uint32_t packed : {Packed(2024, 13, 1, 0, 0, 0), Packed(2024, 1, 1, 24, 0, 0),
                                Packed(2023, 2, 29, 0, 0, 0), uint32_t{0}}) {
    StoredTimes fat;
    fat.modified = packed;
    EXPECT_FALSE(ModifiedTime(fat)) << packed;
  }
  StoredTimes fat;
  fat.modified = Packed(2024, 1, 1, 12, 0, 0);
  EXPECT_TRUE(ModifiedTime(fat));
}

}  // namespace
