// Volumes that no one here laid out: made by mkfs.fat and filled by mtools, then drawn by the
// program. The number of blocks of each colour must follow from the files that were copied.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/map_picture.h"
#include "tests/e2e/program_runner.h"
#include "tests/fixtures/external_tools.h"

namespace {

struct ToolVolume {
  const char* name;
  const char* mkfs;  // mkfs.fat arguments before the image and its size in KB
  int kilobytes;
  int block;  // the block size the run asks for, so that the whole FAT is on one screen
};

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{Le16(b, at)} | (uint32_t{Le16(b, at + 2)} << 16);
}

// Runs a tool; a failure carries its output.
::testing::AssertionResult Ran(const std::string& command) {
  const ToolResult r = RunTool(command);
  if (r.exitCode == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << command << " ended with " << r.exitCode << ": " << r.output;
}

TEST(RealImageTest, BlocksCountAsTheCopiedFilesNeed) {
  if (!HaveTools({"mkfs.fat", "mcopy", "mmd", "mdel"}))
    GTEST_SKIP() << "dosfstools or mtools missing";
  const ToolVolume volumes[] = {
      {"floppy", "-F 12", 1440, 9},
      {"fat16", "-F 16", 32768, 4},
  };
  for (const ToolVolume& v : volumes) {
    SCOPED_TRACE(v.name);
    ScratchDir dir(std::string("real_") + v.name);
    const std::string image = (dir.Path() / "disk.img").string();
    const std::string img = ShellQuote(image);
    ASSERT_TRUE(
        Ran(std::string("mkfs.fat -C ") + v.mkfs + " " + img + " " + std::to_string(v.kilobytes)));
    std::vector<uint8_t> boot(512);
    std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(boot.data()), 512);
    ASSERT_EQ(Le16(boot, 510), 0xAA55);
    const uint32_t clusterBytes = uint32_t{Le16(boot, 11)} * boot[13];
    // The data clusters, as DOS counts them from the boot sector.
    const uint32_t totalSectors = Le16(boot, 19) ? Le16(boot, 19) : Le32(boot, 32);
    const uint32_t rootSectors =
        (uint32_t{Le16(boot, 17)} * 32 + Le16(boot, 11) - 1) / Le16(boot, 11);
    const uint32_t dataStart = Le16(boot, 14) + uint32_t{boot[16]} * Le16(boot, 22) + rootSectors;
    const uint32_t lastCluster = (totalSectors - dataStart) / boot[13] + 1;

    // Files in the root and two directories deep, one of them empty; every other file of the
    // first round is deleted and a bigger one copied after, so that some chains have gaps.
    std::vector<uint32_t> sizes;
    const std::string mt = kMtoolsEnv;
    ASSERT_TRUE(Ran(mt + "mmd -i " + img + " ::/DOCS ::/DOCS/OLD"));
    const char* folders[] = {"::/", "::/DOCS/", "::/DOCS/OLD/"};
    std::string copies[3], deletions;
    for (int i = 0; i < 24; ++i) {
      const uint32_t size = i == 5 ? 0 : static_cast<uint32_t>(150 * i * i + 100);
      const std::string name = "F" + std::to_string(i) + ".DAT";
      const std::string file = (dir.Path() / name).string();
      std::ofstream(file, std::ios::binary) << std::string(size, 'z');
      copies[i % 3] += " " + ShellQuote(file);
      sizes.push_back(i % 2 ? size : 0);
      if (i % 2 == 0) deletions += std::string(" ") + folders[i % 3] + name;
    }
    for (int f = 0; f < 3; ++f)
      ASSERT_TRUE(Ran(mt + "mcopy -i " + img + copies[f] + " " + folders[f]));
    ASSERT_TRUE(Ran(mt + "mdel -i " + img + deletions));
    const std::string big = (dir.Path() / "BIG.DAT").string();
    std::ofstream(big, std::ios::binary) << std::string(60000, 'b');
    ASSERT_TRUE(Ran(mt + "mcopy -i " + img + " " + ShellQuote(big) + " ::/DOCS/OLD/"));
    sizes.push_back(60000);

    // Each file is one chain; each directory below the root one cluster of few entries.
    uint32_t chains = 2, used = 0;
    for (const uint32_t size : sizes) {
      if (size == 0) continue;
      ++chains;
      used += (size + clusterBytes - 1) / clusterBytes - 1;
    }

    const SnapRun r = RunWithSnaps({"--drive", "A=" + image, "A:", "/" + std::to_string(v.block)},
                                   {""}, dir.Path());
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    ASSERT_EQ(r.error, "");
    const RgbImage& snap = r.snaps[0];
    const uint32_t columns = static_cast<uint32_t>(636 / v.block);
    ASSERT_LE(lastCluster + 1, columns * static_cast<uint32_t>(480 / v.block));
    std::map<uint32_t, uint32_t> count;
    for (uint32_t n = 0; n <= lastCluster; ++n) {
      // The bottom-right pixel of each block, which the box at the top-left never touches.
      const int x = static_cast<int>(n % columns) * v.block + v.block - 1;
      const int y = static_cast<int>(n / columns) * v.block + v.block - 1;
      ++count[snap.At(x, y)];
    }
    EXPECT_EQ(count[PaletteRgb(16, kMapStateColors[3])], chains) << "last in file";
    EXPECT_EQ(count[PaletteRgb(16, kMapStateColors[4])], used) << "used";
    EXPECT_EQ(count[PaletteRgb(16, kMapStateColors[1])], 2u) << "reserved: clusters 0 and 1";
    EXPECT_EQ(count[PaletteRgb(16, kMapStateColors[0])], lastCluster + 1 - 2 - chains - used)
        << "free";
    EXPECT_EQ(count.size(), 4u) << "no other colour";
  }
}

}  // namespace
