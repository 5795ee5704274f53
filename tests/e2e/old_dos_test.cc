// FAT32 volumes under a DOS older than 3.31 (--dos-version): its absolute read carries 16-bit
// sector numbers, so the program reads sector n mod 65,536 wherever a volume's FAT or
// directories lie past sector 65,535, as the designed program does on such a DOS. What it shows
// there is not the volume, but the run stays bounded and safe: it opens, draws, answers the
// information screen and ends as usual, and reads nothing outside the volume.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/program_runner.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_oracles.h"

namespace {

TEST(OldDosTest, Fat32UnderDos330OpensDrawsAndEnds) {
  if (!HaveTools({"mkfs.fat", "mcopy", "mmd", "mdel", "flock"}))
    GTEST_SKIP() << "dosfstools or mtools missing";
  // small lies below sector 65,536 but for its last clusters; card's FAT does too, but most of
  // its directories lie far past it.
  for (const char* kind : {"small", "card"}) {
    SCOPED_TRACE(kind);
    const std::string image = Fat32Volume(Fat32VolumeCache(), kind);
    ASSERT_NE(image, "");
    ScratchDir dir(std::string("old_dos_") + kind);
    std::vector<std::string> pictures;
    for (const char* version : {"3.30", "3.31"}) {
      const std::string info = (dir.Path() / (std::string("info") + version + ".txt")).string();
      const SnapRun r = RunWithSnaps(
          {"--dos-version", version, "--drive", "A=" + image, "A:"},
          {"", "? @snap=" + info + " Esc", "- + Enter", "PgDn Down Right Enter"}, dir.Path());
      ASSERT_EQ(r.run.exitCode, 0) << version << ": " << r.run.err;
      EXPECT_EQ(r.run.err, "") << version;
      ASSERT_EQ(r.error, "") << version;
      const std::vector<uint8_t> text = ScratchDir::ReadFile(info);
      EXPECT_NE(std::string(text.begin(), text.end()).find("clusters total"), std::string::npos)
          << version;
    }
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
