#include "image/volume_choice.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/fixture_drive.h"

namespace {

// The partition table, the probes for other file systems and the boot sector all look at the
// first sector: it is read once, whether it holds a volume of its own or a table.
TEST(FindVolumeTest, TheFirstSectorIsReadOnce) {
  const FatImage volume = FatImage::WithClusters(1000);
  MbrDisk disk;
  disk.AddPartition(1, 64, volume);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    VolumeExtent extent;
  };
  const Case cases[] = {
      {"a volume of its own", volume.Bytes(), {0, volume.Bytes().size()}},
      {"a partition", disk.Bytes(), {64 * 512, volume.Bytes().size()}},
  };
  for (const Case& c : cases) {
    RecordingSource source(c.bytes);
    VolumeExtent extent;
    std::string error;
    ASSERT_TRUE(FindVolume(source, DriveOption{'A', "disk.img"}, &extent, &error))
        << c.what << ": " << error;
    EXPECT_EQ(extent.offset, c.extent.offset) << c.what;
    EXPECT_EQ(extent.length, c.extent.length) << c.what;
    EXPECT_EQ(source.FirstSectorReads(), 1u) << c.what;
  }
}

}  // namespace
