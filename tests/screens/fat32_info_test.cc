// The FAT32 parts of the information screen on a volume made by mkfs.fat and mtools: every field
// as minfo, fsstat and fsck.fat read it, within the screen's rows and columns.

#include "screens/fat32_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "analysis/counts.h"
#include "fs/fat32_boot.h"
#include "pc/text_console.h"
#include "tests/e2e/program_runner.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat32_image.h"
#include "tests/fixtures/fat_decoding.h"
#include "tests/fixtures/fat_oracles.h"
#include "tests/fs/volume_oracle.h"

namespace {

// Columns are counted from 1 and both ends are included. For a blank stretch find_last_not_of
// gives npos, and npos + 1 wraps to 0, so the result is an empty string.
std::string Row(const TextConsole& console, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column)
    text.push_back(static_cast<char>(console.CellAt(column, row).character));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

BootSector BootSectorOf(const std::string& image) {
  std::vector<uint8_t> boot(512);
  std::string error;
  auto source = FileSource::Open(image, &error);
  if (!source || !source->ReadAt(0, boot)) boot.clear();
  return ReadBootSector(boot);
}

TEST(Fat32InfoTest, FieldsAreThoseThePeerToolsRead) {
  if (!HaveTools({"mkfs.fat", "mcopy", "minfo", "fsstat", "fsck.fat", "flock"}))
    GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
  const std::string image = Fat32Volume(Fat32VolumeCache(), "small");
  ASSERT_NE(image, "");
  const BootSector boot = BootSectorOf(image);
  ASSERT_TRUE(IsFat32BootSector(boot));
  std::map<std::string, std::string> minfo = MinfoFields(image);
  std::map<std::string, std::string> fsstat = FsstatFields(image);

  TextConsole console;
  console.SetOutput(TextConsole::Output::Cells);
  console.Window(45, 3, 80, 25);
  WriteFat32BootRecord(console, boot);
  std::vector<std::string> lines;
  for (int row = 3; row <= 25; ++row) lines.push_back(Row(console, row, 45, 80));
  EXPECT_EQ(lines.back(), "") << "row 25 stays free for the prompt";
  const std::string fatType = minfo["disk type"];
  const std::vector<std::string> expected = {
      "Signature:        EB 58 90",
      "OEM:              " + fsstat["OEM Name"],
      "Bytes/Sector:     " + minfo["sector size"].substr(0, minfo["sector size"].find(' ')),
      "Sectors/Cluster:  " + minfo["cluster size"].substr(0, minfo["cluster size"].find(' ')),
      "Reserved Sectors: " + minfo["reserved (boot) sectors"],
      "# of FATs:        " + minfo["fats"],
      "Media ID:         F8",
      "Sectors/Track:    " + minfo["sectors per track"],
      "Heads:            " + minfo["heads"],
      "Hidden Sectors:   " + minfo["hidden sectors"],
      "Sectors/Volume:   " + minfo["big size"].substr(0, minfo["big size"].find(' ')),
      "Sectors/FAT32:    " + minfo["Big fatlen"],
      "Ext. Flags:       " + minfo["Extended flags"].substr(2),
      "Root Cluster:     " + minfo["rootCluster"],
      "FSInfo Sector:    " + minfo["infoSector location"],
      "Backup Boot:      " + minfo["backup boot sector"],
      "Drive #:          128",
      "Extended Boot:    )",
      "Volume ID:        " + std::to_string(0x5A11C0DE),
      "Volume Label:     " + fsstat["Volume Label (Boot Sector)"],
      "FAT ID:           FAT32",
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  // The data clusters, as fsck.fat counts them.
  const ToolResult fsck = RunTool("fsck.fat -n -v " + ShellQuote(image));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(fsck.output, m, std::regex("(\\d+) data clusters")));
  EXPECT_EQ(lines[21], "Clusters/Drive:   " + m[1].str());

  // The left half: the figures counted from the FAT and the tree (the independent decoding
  // counts the states; fsck.fat reclaims the lost clusters), and FSInfo's free count beside
  // the counted one.
  const CoreVolume v = CoreVolume::Read(image);
  ASSERT_EQ(v.error, "");
  const DecodedVolume d = DecodeVolumeImage(image);
  uint64_t free = 0, bad = 0, used = 0;
  for (uint32_t c = 2; c <= d.lastCluster; ++c) {
    const DecodedState s = d.StateOf(c);
    free += s == DecodedState::Free;
    bad += s == DecodedState::Bad;
    used += s == DecodedState::Used || s == DecodedState::LastInFile;
  }
  ScratchDir scratch("fat32_info");
  const FsckReclaim lost = FsckReclaimed(image, scratch.Path());
  const VolumeCounts counts = CountVolume(v.table, v.tree);
  VolumeSectorReader reader(*v.source, 0, 0, v.geometry.bytesPerSector);
  const FsInfo info = ReadFsInfo(reader, v.geometry, 1);
  console.ClrScr();
  console.Window(5, 3, 40, 25);
  WriteFat32Statistics(console, counts, lost.reportedClusters,
                       info.FreeCount(v.geometry.clusterCount));
  WriteFat32EntryCounts(console, counts);
  auto padded = [](uint64_t n, size_t width) {
    std::string s = std::to_string(n);
    return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
  };
  EXPECT_EQ(Row(console, 3, 5, 40), padded(used, 6) + " clusters used");
  EXPECT_EQ(Row(console, 6, 5, 40), padded(lost.reportedClusters, 13) + " in lost clusters");
  EXPECT_EQ(Row(console, 8, 5, 40), padded(bad, 6) + " clusters bad");
  EXPECT_EQ(Row(console, 9, 5, 40), padded(free, 6) + " clusters free");
  EXPECT_EQ(Row(console, 10, 5, 40),
            padded(std::stoull(minfo["free clusters"]), 13) + " free by FSInfo");
  EXPECT_EQ(Row(console, 11, 5, 40), "------");
  EXPECT_EQ(Row(console, 12, 5, 40), padded(std::stoull(m[1]), 6) + " clusters total");
  ASSERT_TRUE(std::regex_search(fsck.output, m, std::regex("(\\d+) files, ")));
  // fsck.fat counts the root of a FAT32 volume among its files.
  EXPECT_EQ(counts.files + counts.directories + 1, std::stoull(m[1]));
  EXPECT_EQ(Row(console, 16, 5, 40).substr(7), "fragged files");
  EXPECT_EQ(Row(console, 17, 5, 40), "");

  // An FSInfo count that cannot be trusted is not shown as one.
  console.ClrScr();
  WriteFat32Statistics(console, counts, lost.reportedClusters, std::nullopt);
  EXPECT_EQ(Row(console, 10, 5, 40), "    (unknown) free by FSInfo");

  console.ClrScr();
  console.Window(5, 20, 40, 25);
  WriteFat32DosInfo(console, DosExtendedAllocation{true, 1, 512, v.geometry.clusterCount});
  EXPECT_EQ(Row(console, 22, 5, 40), "Clusters/Drive:  " + std::to_string(d.clusterCount));
}

// The design's lost figure is used minus owned, which cross-links make negative: on a FAT32
// drive the screen shows the lost clusters counted instead, as --report summary counts them.
TEST(Fat32InfoTest, ACrossLinkedDriveShowsItsLostClustersCounted) {
  ScratchDir dir("fat32_info_lost");
  Fat32Image image(300);
  // B.TXT runs into all of A.TXT's clusters; a lost chain of two lies apart.
  image.AddFile(image.Root(), "A.TXT", "", {10, 11, 12, 13, 14}, 5 * 512);
  image.AddFile(image.Root(), "B.TXT", "", {20, 10, 11, 12, 13, 14}, 6 * 512);
  image.Chain({30, 31});
  std::vector<uint8_t> bytes = image.Bytes();
  bytes.resize(image.ClusterOffset(image.LastCluster() + 1), 0);
  const std::string path = dir.WriteFile("crossed.img", bytes);
  const std::string snap = (dir.Path() / "info.txt").string();
  const ProgramRun run =
      RunZirore({"--headless", "--keys", "? @snap=" + snap + " Esc q", path}, dir.Path());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  std::ifstream in(snap);
  const std::string screen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(screen, m, std::regex("\\n +(-?\\d+) in lost clusters"))) << screen;
  EXPECT_EQ(m[1].str(), "2");
  const ProgramRun summary = RunZirore({"--report", "summary", path}, dir.Path());
  ASSERT_EQ(summary.exitCode, 0) << summary.err;
  EXPECT_NE(summary.out.find("\nlost                    2\n"), std::string::npos) << summary.out;
}

TEST(Fat32InfoTest, DamagedSizesGiveUndefinedClusters) {
  std::vector<uint8_t> boot(512, 0);
  boot[0] = 0xEB;
  boot[36] = 1;  // a FAT32 layout
  EXPECT_TRUE(IsFat32BootSector(ReadBootSector(boot)));
  EXPECT_FALSE(Fat32ClustersPerDrive(ReadBootSector(boot)).has_value());  // no sectors, no sizes
  boot[11] = 0x00;
  boot[12] = 0x02;
  boot[13] = 1;
  boot[14] = 32;
  boot[16] = 2;
  boot[32] = 10;  // 10 sectors: fewer than the reserved and FAT sectors
  EXPECT_EQ(Fat32ClustersPerDrive(ReadBootSector(boot)), -24);
  EXPECT_FALSE(IsFat32BootSector(ReadBootSector(std::span(boot).first(89))));
  TextConsole console;
  console.SetOutput(TextConsole::Output::Cells);
  WriteFat32BootRecord(console,
                       ReadBootSector(std::span(boot).first(60)));  // too short: nothing written
  EXPECT_EQ(Row(console, 1, 1, 80), "");
}

}  // namespace
