// What the contents of a file are made of: its clusters (the chain as far as its size takes it,
// each cluster once, with or without a set shared between files) and its modified time.

#include "report/file_contents.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "host/container_source.h"
#include "image/volume_choice.h"
#include "tests/fixtures/external_tools.h"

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

// A file's clusters copied from a raw image: each run of consecutive clusters is offered where
// it stands in the image file (a partition's offset added), and what the run sink leaves of it
// is read and given as bytes; from memory every byte is read. Both give the same bytes.
TEST(CopyClustersTest, RunsStandingInTheImageGoToTheKernelAndTheRestIsRead) {
  const ScratchDir dir("copy_clusters");
  std::vector<uint8_t> disk(1024 + 64 * 512);
  for (size_t k = 0; k < disk.size(); ++k) disk[k] = static_cast<uint8_t>(k * 13 % 251);
  const std::string path = dir.WriteFile("disk.img", disk);
  std::string error;
  std::unique_ptr<ContainerSource> image = ContainerSource::Open(path, &error);
  ASSERT_NE(image, nullptr) << error;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ImageVolume volume(std::move(image), DriveOption{}, VolumeExtent{1024, 64 * 512});
  VolumeSectorReader fromFile(volume, 0, 0, 512);
  MemorySource memory(std::vector<uint8_t>(disk.begin() + 1024, disk.end()));
  VolumeSectorReader fromMemory(memory, 0, 0, 512);
  Geometry geometry;
  geometry.bytesPerSector = 512;
  geometry.sectorsPerCluster = 2;
  geometry.dataStart = 4;
  const std::vector<uint32_t> clusters = {2, 3, 4, 9, 7, 8};
  const uint64_t bytes = 5 * 1024 + 100;
  std::vector<uint8_t> expected;
  for (const uint32_t c : clusters) {
    const auto at = disk.begin() + 1024 + (4 + (c - 2) * 2) * 512;
    expected.insert(expected.end(), at, at + 1024);
  }
  expected.resize(bytes);

  for (const bool file : {true, false}) {
    SCOPED_TRACE(file ? "file" : "memory");
    std::vector<uint8_t> got;
    std::vector<uint64_t> runs;
    std::vector<uint8_t> buffer;
    std::string readReason;
    const bool copied = CopyClusters(
        file ? fromFile : fromMemory, geometry, clusters, bytes,
        [&](std::span<const uint8_t> chunk) {
          got.insert(got.end(), chunk.begin(), chunk.end());
          return true;
        },
        buffer, &readReason,
        [&](const FileRun& from, uint64_t runBytes, uint64_t* done) {
          // Half of each run, read where the run says it stands.
          runs.push_back(runBytes);
          *done = runBytes / 2;
          std::vector<uint8_t> half(static_cast<size_t>(*done));
          EXPECT_EQ(::pread(fd, half.data(), half.size(), static_cast<off_t>(from.offset)),
                    static_cast<ssize_t>(half.size()));
          got.insert(got.end(), half.begin(), half.end());
          return true;
        });
    ASSERT_TRUE(copied) << readReason;
    EXPECT_EQ(got, expected);
    const std::vector<uint64_t> offered = {3072, 1024, 1124};
    EXPECT_EQ(runs, file ? offered : std::vector<uint64_t>());
  }
  // A run sink that fails stops the copy.
  std::vector<uint8_t> buffer;
  std::string readReason;
  EXPECT_FALSE(CopyClusters(
      fromFile, geometry, clusters, bytes, [](std::span<const uint8_t>) { return true; }, buffer,
      &readReason, [](const FileRun&, uint64_t, uint64_t*) { return false; }));
  EXPECT_EQ(readReason, "");
  ::close(fd);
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
