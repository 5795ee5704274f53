// The FAT loader and chain walk against volumes made and filled by dosfstools and mtools: the
// chains mtools reports for each file must be exactly the chains read from the loaded table.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "fs/chain.h"
#include "host/sector_source.h"
#include "map/cluster_chain.h"
#include "map/disk_reader.h"
#include "map/fat_table.h"
#include "pc/dos_services.h"
#include "tests/fixtures/external_tools.h"

namespace {

// One volume to make and check. mkfsOptions goes into the shell command unquoted, so one string
// can carry several options; fatBits is the width that both fsck.fat and DOS's cluster count must
// agree on.
struct VolumeCase {
  const char* name;
  const char* mkfsOptions;
  unsigned sizeKiB;
  unsigned fatBits;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const VolumeCase& c, std::ostream* out) {
  *out << c.name;
}

// Every file's clusters as mtools lists them: "::/A <5-7> <12>" gives 5, 6, 7, 12.
std::vector<uint16_t> MtoolsChain(const std::string& image, const std::string& path) {
  const ToolResult shown = RunTool(std::string(kMtoolsEnv) + "mshowfat -i " + ShellQuote(image) +
                                   " " + ShellQuote(path));
  std::vector<uint16_t> clusters;
  // The empty list returned here makes the caller's check for a non-empty chain stop the test.
  if (shown.exitCode != 0) {
    ADD_FAILURE() << "mshowfat " << path << ": " << shown.output;
    return clusters;
  }
  static const std::regex range("<([0-9]+)(-([0-9]+))?>");
  for (auto it = std::sregex_iterator(shown.output.begin(), shown.output.end(), range);
       it != std::sregex_iterator(); ++it) {
    const unsigned first = static_cast<unsigned>(std::stoul((*it)[1]));
    // Group 3 matches only in the range form, so "<12>" gets last = first = 12 and the loop adds
    // one cluster.
    const unsigned last = (*it)[3].matched ? static_cast<unsigned>(std::stoul((*it)[3])) : first;
    for (unsigned c = first; c <= last; ++c) clusters.push_back(static_cast<uint16_t>(c));
  }
  return clusters;
}

class FatToolsTest : public ::testing::TestWithParam<VolumeCase> {
 protected:
  // A skip raised in SetUp keeps the test body from running at all.
  void SetUp() override {
    if (!HaveTools({"mkfs.fat", "fsck.fat", "mcopy", "mmd", "mdel", "mshowfat"}))
      GTEST_SKIP() << "dosfstools or mtools missing";
  }

  // A failed ASSERT returns from this helper only: the test counts as failed, but its body goes
  // on.
  void Run(const std::string& command) {
    const ToolResult result = RunTool(command);
    ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.output;
  }

  // Puts a host file of `bytes` bytes onto the volume as `path`.
  void Copy(const std::string& image, const std::string& path, size_t bytes) {
    const std::string host = (dir_.Path() / "host.bin").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before mcopy reads it. Each call overwrites the same host file.
    std::ofstream(host, std::ios::binary) << std::string(bytes, 'x');
    Run(std::string(kMtoolsEnv) + "mcopy -o -i " + ShellQuote(image) + " " + ShellQuote(host) +
        " " + ShellQuote(path));
  }

  ScratchDir dir_{"fat_tools"};
};

TEST_P(FatToolsTest, LoadedChainsAreTheChainsMtoolsReports) {
  const VolumeCase& c = GetParam();
  const std::string image = (dir_.Path() / "volume.img").string();
  Run("mkfs.fat -C " + std::string(c.mkfsOptions) + " " + ShellQuote(image) + " " +
      std::to_string(c.sizeKiB) + " >/dev/null");
  const std::string m = std::string(kMtoolsEnv);
  const std::string i = " -i " + ShellQuote(image) + " ";

  // Files in a row, then holes punched between them and filled by longer files, which therefore
  // come out fragmented; subdirectories that grow past one cluster; an empty file.
  Copy(image, "::A.TXT", 3000);
  Copy(image, "::B.TXT", 5000);
  Copy(image, "::C.TXT", 1200);
  Copy(image, "::D.TXT", 20000);
  Copy(image, "::E.TXT", 700);
  // With 512-byte clusters B frees 10 clusters and D frees 40, while F needs 118, so neither hole
  // can take F whole.
  Run(m + "mdel" + i + "::B.TXT ::D.TXT");
  Copy(image, "::F.BIN", 60000);
  Run(m + "mmd" + i + "::SUB");
  // At 32 bytes an entry, 40 files and the two dot entries take 1,344 bytes, more than a 512-byte
  // or 1,024-byte cluster holds.
  for (int n = 0; n < 40; ++n) Copy(image, "::SUB/FILE" + std::to_string(n) + ".DAT", 600);
  // The pattern matches FILE1 and FILE10 to FILE19, the same eleven names left out of the list of
  // paths below.
  Run(m + "mdel" + i + "::SUB/FILE1*.DAT");
  Run(m + "mmd" + i + "::SUB/DEEP");
  Copy(image, "::SUB/DEEP/G.BIN", 9000);
  Run(m + "mdel" + i + "::C.TXT");
  Copy(image, "::SUB/DEEP/H.BIN", 30000);
  Copy(image, "::EMPTY", 0);

  // EMPTY is not listed: a file without data owns no cluster, and each path here must give a
  // non-empty chain.
  std::vector<std::string> paths = {"::A.TXT",    "::E.TXT",          "::F.BIN",         "::SUB",
                                    "::SUB/DEEP", "::SUB/DEEP/G.BIN", "::SUB/DEEP/H.BIN"};
  for (int n = 0; n < 40; ++n)
    if (n != 1 && (n < 10 || n > 19)) paths.push_back("::SUB/FILE" + std::to_string(n) + ".DAT");

  std::string error;
  std::shared_ptr<FileSource> source = FileSource::Open(image, &error);
  ASSERT_NE(source, nullptr) << error;
  DosServices dos;
  dos.Mount(0, source, 0, 0);
  FatTable fat;
  // The table is loaded after the last write to the image; the tools run from here on only read
  // it.
  ASSERT_TRUE(LoadFat(dos, 0, fat));

  // The volume's figures as fsck.fat reads them: "N files, used/total clusters".
  const ToolResult check = RunTool("fsck.fat -n -v " + ShellQuote(image));
  std::smatch match;
  // The match points into check.output, so that string has to outlive the uses of match below.
  ASSERT_TRUE(std::regex_search(check.output, match, std::regex("([0-9]+)/([0-9]+) clusters")))
      << check.output;
  const unsigned used = static_cast<unsigned>(std::stoul(match[1]));
  const unsigned total = static_cast<unsigned>(std::stoul(match[2]));
  EXPECT_NE(check.output.find(std::to_string(c.fatBits) + " bit entries"), std::string::npos)
      << check.output;
  const DriveAllocInfo info = GetDriveAllocInfo(dos, 0);
  EXPECT_EQ(info.clusterCount, total);
  // Clusters are numbered from 2, so 300 clusters would end at 301.
  EXPECT_EQ(fat.lastCluster, total + 1);
  EXPECT_EQ(info.clusterCount < 4087 ? 12u : 16u, c.fatBits);

  // Entries 0 and 1 stand for no cluster, so the count starts at 2. Comparing totals also covers
  // clusters that belong to none of the listed paths.
  unsigned notFree = 0;
  for (uint32_t cluster = 2; cluster <= fat.lastCluster; ++cluster) {
    ASSERT_TRUE(fat.IsShown(static_cast<uint16_t>(cluster)));
    if (StateOf(fat, static_cast<uint16_t>(cluster)) != ClusterState::Free) ++notFree;
  }
  EXPECT_EQ(notFree, used);

  bool sawFragment = false;
  for (const std::string& path : paths) {
    const std::vector<uint16_t> expected = MtoolsChain(image, path);
    ASSERT_FALSE(expected.empty()) << path;
    std::vector<uint16_t> actual;
    // The walk starts at mtools' first cluster, not at a directory entry, so the comparison rests
    // on the table's links alone.
    for (const uint32_t at : FollowChain(fat.table, expected.front()))
      actual.push_back(static_cast<uint16_t>(at));
    EXPECT_EQ(actual, expected) << path;
    // For the chain 5, 6, 7, 12 this checks the links 5 to 6, 6 to 7 and 7 to 12, and the last one
    // counts as a fragment. The final cluster has no successor and is checked by its state
    // instead.
    for (size_t k = 0; k + 1 < expected.size(); ++k) {
      EXPECT_EQ(fat.GetEntry(expected[k]), expected[k + 1]) << path;
      if (expected[k + 1] != expected[k] + 1) sawFragment = true;
    }
    EXPECT_EQ(StateOf(fat, expected.back()), ClusterState::LastInFile) << path;
  }
  // Without a fragmented file, a walk that merely counted upwards could pass.
  EXPECT_TRUE(sawFragment) << "the filling was meant to fragment some file";

  // fsstat is an optional extra witness: unlike the tools named in SetUp, its absence skips only
  // this check. Reusing match is fine because used and total are already plain numbers.
  if (HaveTools({"fsstat"})) {
    const ToolResult stat = RunTool("fsstat " + ShellQuote(image));
    ASSERT_TRUE(
        std::regex_search(stat.output, match, std::regex("Total Cluster Range: 2 - ([0-9]+)")))
        << stat.output;
    EXPECT_EQ(std::stoul(match[1]), fat.lastCluster);
  }
}

// The cases vary sector size and cluster size on both sides of the 4,087-cluster limit. The last
// has 1 KiB clusters on 65,536 KiB, so its count comes close to the top of the 16-bit range once
// the FATs and root directory are taken off.
INSTANTIATE_TEST_SUITE_P(
    Volumes, FatToolsTest,
    ::testing::Values(VolumeCase{"Fat12Floppy360K", "-F 12", 360, 12},
                      VolumeCase{"Fat12Floppy1440K", "-F 12", 1440, 12},
                      VolumeCase{"Fat12FourSectorClusters", "-F 12 -s 4", 4096, 12},
                      VolumeCase{"Fat12KilobyteSectors", "-F 12 -S 1024 -s 1", 2048, 12},
                      VolumeCase{"Fat16Default16M", "-F 16", 16384, 16},
                      VolumeCase{"Fat16SingleSectorClusters", "-F 16 -s 1", 16384, 16},
                      VolumeCase{"Fat16TwoKilobyteSectors", "-F 16 -S 2048 -s 1", 65536, 16},
                      VolumeCase{"Fat16NearlyFull", "-F 16 -s 2", 65536, 16}),
    [](const ::testing::TestParamInfo<VolumeCase>& param) {
      // GoogleTest accepts only letters, digits and underscores here and needs each name to be
      // unique, which binds the names given above.
      return std::string(param.param.name);
    });

}  // namespace
