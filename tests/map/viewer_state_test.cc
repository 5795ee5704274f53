#include "map/viewer_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/fixtures/fat32_image.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/fixture_drive.h"
#include "tests/map/machine_rig.h"

namespace {

// One load reads the boot sector once: DOS took its figures when the drive was mounted, the
// FAT's loader reads the sector, and the tree is laid out by the same fields. A re-read reads
// it again for DOS's figures and once for the load, so that it sees a changed disk.
TEST(ReadDiskTest, OneLoadReadsTheBootSectorOnce) {
  FatImage fat12;
  fat12.MakeFile(fat12.MakeDir(FatImage::Root(), "DOS", {5}), "SORT.EXE", {6, 7});
  Fat32Image fat32(3000);
  fat32.AddFile(fat32.AddDir(fat32.Root(), "DOS", "", {5}), "SORT.EXE", "", {6, 7}, 900);
  std::vector<uint8_t> fat32Bytes = fat32.Bytes();
  // The bytes end at the last one written; the volume reaches as far as its clusters.
  fat32Bytes.resize(fat32.ClusterOffset(fat32.LastCluster() + 1), 0);
  const std::vector<uint8_t> images[] = {fat12.Bytes(), FatImage::WithClusters(5000).Bytes(),
                                         fat32Bytes};
  for (const std::vector<uint8_t>& image : images) {
    SCOPED_TRACE(image.size());
    maprig::MachineRig rig;
    const auto source = MountBytes(rig.dos, 0, image);
    EXPECT_EQ(source->FirstSectorReads(), 1u) << "DOS's figures";
    source->ClearReads();
    ASSERT_TRUE(ReadDisk(rig.machine, rig.state, 0));
    EXPECT_EQ(source->FirstSectorReads(), 1u);
    EXPECT_GT(source->Reads().size(), 2u) << "the FAT and the root were read too";

    ReleaseFat(rig.state.fat);
    rig.state.tree.Clear();
    source->ClearReads();
    ASSERT_TRUE(ReadDisk(rig.machine, rig.state, 0));
    EXPECT_EQ(source->FirstSectorReads(), 2u);
  }
}

}  // namespace
