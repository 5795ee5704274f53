// FAT32 volumes under a DOS older than 3.31 (--dos-version): its absolute read carries 16-bit
// sector numbers and cannot reach most of a FAT32 volume, so such a DOS has no FAT32 drive and
// the program says so as for any drive it cannot read. From 3.31 on the same volume opens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/program_runner.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_oracles.h"

namespace {

TEST(OldDosTest, Fat32DriveIsInvalidUnderDos330) {
  if (!HaveTools({"mkfs.fat", "mcopy", "mmd", "mdel", "flock"}))
    GTEST_SKIP() << "dosfstools or mtools missing";
  // small lies below sector 65,536 but for its last clusters; card's FAT does too, but most of
  // its directories lie far past it.
  for (const char* kind : {"small", "card"}) {
    SCOPED_TRACE(kind);
    const std::string image = Fat32Volume(Fat32VolumeCache(), kind);
    ASSERT_NE(image, "");
    ScratchDir dir(std::string("old_dos_") + kind);
    const ProgramRun old = RunZirore(
        {"--headless", "--dos-version", "3.30", "--drive", "A=" + image, "A:"}, dir.Path());
    EXPECT_EQ(old.exitCode, 1) << old.err;
    EXPECT_NE(old.out.find("Error reading FAT"), std::string::npos) << old.out;

    const std::string info = (dir.Path() / "info.txt").string();
    const SnapRun r = RunWithSnaps({"--dos-version", "3.31", "--drive", "A=" + image, "A:"},
                                   {"", "? @snap=" + info + " Esc", "- + Enter"}, dir.Path());
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_EQ(r.run.err, "");
    ASSERT_EQ(r.error, "");
    const std::vector<uint8_t> text = ScratchDir::ReadFile(info);
    EXPECT_NE(std::string(text.begin(), text.end()).find("clusters total"), std::string::npos);
  }
  // Older still: the program's own refusal, before anything is read.
  const std::string image = Fat32Volume(Fat32VolumeCache(), "small");
  ScratchDir dir("old_dos_211");
  const ProgramRun r =
      RunZirore({"--headless", "--dos-version", "2.11", "--drive", "A=" + image, "A:"}, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Requires DOS version 3.0 or later..."), std::string::npos) << r.out;
}

}  // namespace
