// The tree and the owner search against volumes that dosfstools and mtools made and that
// sleuthkit reads back: nested directories, many files, long names.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/ownership.h"
#include "analysis/tree_walk.h"
#include "fs/text_utils.h"
#include "map/cluster_chain.h"
#include "map/drive_tree.h"
#include "tests/fixtures/external_tools.h"
#include "tests/map/loaded_tree.h"

namespace {

// What one entry is, as either side sees it: upper-case path, first cluster, and size (files).
using EntryFacts = std::tuple<std::string, uint32_t, uint32_t>;

// A field stays 0 when fsstat fails or lacks its label, so the test checks sectorsPerCluster
// before anything divides by it.
struct VolumeLayout {
  uint32_t sectorSize = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t clusterAreaStart = 0;
};

// The decimal number at the start of `text`; 0 when there is none.
uint32_t Number(std::string_view text) {
  // from_chars stops at the first character that is no digit, so "517:" gives 517. It skips no
  // leading blanks, which is why callers cut the text exactly where the number begins.
  uint32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

uint32_t NumberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? 0 : Number(std::string_view(text).substr(at + label.size()));
}

bool StartsWithDigit(const std::string& text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

VolumeLayout LayoutOf(const std::string& image) {
  const ToolResult stat = RunTool("fsstat " + image);
  VolumeLayout layout;
  layout.sectorSize = NumberAfter(stat.output, "Sector Size: ");
  const uint32_t clusterSize = NumberAfter(stat.output, "Cluster Size: ");
  // fsstat gives the cluster size in bytes. 2048 over a sector size of 512 makes 4; an unread
  // sector size gives 0 instead of a division by zero.
  layout.sectorsPerCluster = layout.sectorSize == 0 ? 0 : clusterSize / layout.sectorSize;
  layout.clusterAreaStart = NumberAfter(stat.output, "** Cluster Area: ");
  return layout;
}

// Sleuthkit's reading: every allocated file and directory with its short name, size and first
// sector, keyed by inode; and the short-name path of each inode.
struct SleuthkitTree {
  std::vector<EntryFacts> entries;
  // Turns the inode that ifind answers with into a path the test can compare.
  std::map<uint32_t, std::string> pathOfInode;
  std::map<uint32_t, std::vector<std::string>> holdersOf;  // cluster: the paths whose data it is
};

// Works in three passes: fls lists the names, istat gives each inode's facts, and the two are
// joined into short-name paths. The layout must have a non-zero sectorsPerCluster, since sectors
// are divided by it.
SleuthkitTree ReadWithSleuthkit(const std::string& image, const VolumeLayout& layout) {
  SleuthkitTree tree;
  const ToolResult list = RunTool("fls -r -p " + image);
  // Allocated names only: "r/r 517:\tDOS/README.TXT", "d/d 6:\tDOS".
  std::vector<std::pair<uint32_t, std::string>> named;
  std::istringstream lines(list.output);
  for (std::string line; std::getline(lines, line);) {
    // The length check also makes line[4] below a valid index.
    if (line.size() < 5 || (line.compare(0, 4, "r/r ") != 0 && line.compare(0, 4, "d/d ") != 0)) {
      continue;
    }
    // Deleted names ("r/r * 232:") and the label are no entries of the tree.
    if (line[4] == '*' || line.find("(Volume Label Entry)") != std::string::npos) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    named.emplace_back(Number(std::string_view(line).substr(4)), line.substr(tab + 1));
  }
  // One shell for all of istat's calls.
  std::string command;
  for (const auto& [inode, path] : named) {
    // The "@@" line marks whose output follows, so one stream can be split by inode again. The
    // semicolons let the later calls run even if one istat fails.
    command +=
        "echo @@" + std::to_string(inode) + "; istat " + image + " " + std::to_string(inode) + "; ";
  }
  const ToolResult stats = RunTool(command);
  struct Stat {
    std::string name;
    bool directory = false;
    uint32_t size = 0;
    // Stays 0 for a file with no sectors listed, such as an empty one.
    uint32_t firstCluster = 0;
    std::vector<uint32_t> clusters;
  };
  std::map<uint32_t, Stat> statOf;
  std::istringstream out(stats.output);
  uint32_t inode = 0;
  bool inSectors = false;
  for (std::string line; std::getline(out, line);) {
    if (inSectors && StartsWithDigit(line)) {
      // Sector lists run over several lines; each cluster shows as its sectors.
      std::istringstream numbers(line);
      for (uint32_t sector; numbers >> sector;) {
        // Data clusters are numbered from 2. With the area starting at sector 100 and 4 sectors
        // per cluster, sectors 104 to 107 all give (4..7) / 4 + 2 = 3.
        const uint32_t cluster = (sector - layout.clusterAreaStart) / layout.sectorsPerCluster + 2;
        Stat& stat = statOf[inode];
        // Must come before the push below, which ends the empty state that marks the first
        // cluster.
        if (stat.clusters.empty()) stat.firstCluster = cluster;
        if (stat.clusters.empty() || stat.clusters.back() != cluster)
          stat.clusters.push_back(cluster);
      }
      continue;
    }
    // Any line that does not start with a digit ends the sector list, so later lines with numbers
    // are not taken for sectors.
    inSectors = false;
    if (line.starts_with("@@")) {
      inode = Number(std::string_view(line).substr(2));
    } else if (line.starts_with("Name: ")) {
      statOf[inode].name = UpperCaseStr(line.substr(6));
    } else if (line.starts_with("Size: ")) {
      statOf[inode].size = Number(std::string_view(line).substr(6));
    } else if (line.starts_with("File Attributes: Directory")) {
      statOf[inode].directory = true;
    } else if (line.starts_with("Sectors:")) {
      inSectors = true;
    }
  }
  // Short-name paths, built from the long-name paths' prefixes.
  std::map<std::string, uint32_t> inodeOfLongPath;
  // The map has to be complete before paths are built, because each path looks up its parents; the
  // order in which fls lists them then does not matter.
  for (const auto& [node, path] : named) inodeOfLongPath[path] = node;
  for (const auto& [node, path] : named) {
    std::string shortPath;
    // Each round adds the short name of one longer prefix. "DOS/README.TXT" first takes "DOS",
    // then, with no slash left, the whole path, giving "\DOS\README.TXT".
    for (size_t at = 0; at != std::string::npos;) {
      const size_t slash = path.find('/', at);
      const std::string prefix = path.substr(0, slash);
      shortPath += "\\" + statOf[inodeOfLongPath[prefix]].name;
      at = slash == std::string::npos ? slash : slash + 1;
    }
    tree.pathOfInode[node] = shortPath;
    const Stat& stat = statOf[node];
    // istat reports a directory's allocated size while its FAT entry holds none, so directories
    // count as 0 here and in CollectEntries.
    tree.entries.emplace_back(shortPath, stat.firstCluster, stat.directory ? 0 : stat.size);
    for (uint32_t cluster : stat.clusters) tree.holdersOf[cluster].push_back(shortPath);
  }
  std::sort(tree.entries.begin(), tree.entries.end());
  return tree;
}

// Gathers the program's side in the form of SleuthkitTree::entries. The facts come in walk order,
// so the caller sorts them before comparing.
void CollectEntries(const FileTree& tree, std::vector<EntryFacts>& facts) {
  WalkTree(tree, FileTree::kRoot, [&](uint32_t node) {
    const TreeNode& entry = tree[node];
    facts.emplace_back(UpperCaseStr(ShownPath(tree, node, false)), entry.startCluster,
                       entry.IsDirectory() ? 0 : entry.size);
  });
}

// The path of the owner the query finds for a cluster, upper case; "" for none.
std::string OwnerPath(LoadedTree& loaded, uint32_t cluster) {
  const Owner owner = FindOwner(loaded.fat.table, loaded.tree, cluster);
  return owner.Found() ? UpperCaseStr(ShownPath(loaded.tree, owner.node, false)) : "";
}

class DriveTreeToolsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine without the tools reports a
    // skip and no failure.
    if (!HaveTools({"mkfs.fat", "mcopy", "mmd", "mdel", "fls", "istat", "ifind", "fsstat"})) {
      GTEST_SKIP() << "dosfstools, mtools or sleuthkit is not installed";
    }
  }

  // A source tree on the host: nested directories, long and short names, many files.
  void MakeSourceTree(const std::filesystem::path& top) {
    namespace fs = std::filesystem;
    const std::vector<std::string> dirs = {"DOS",
                                           "DOS/UTIL",
                                           "DOS/UTIL/OLD",
                                           "Program Files",
                                           "Program Files/Common Files",
                                           "Program Files/Common Files/Deep inside",
                                           "MANY",
                                           "games"};
    for (const std::string& dir : dirs) fs::create_directories(top / dir);
    int serial = 0;
    auto write = [&](const fs::path& path, size_t size) {
      std::ofstream out(path, std::ios::binary);
      // The serial shifts the first letter, so files written one after another differ: the first
      // starts with A, the second with B.
      for (size_t i = 0; i < size; ++i) out.put(static_cast<char>('A' + (i + serial) % 26));
      ++serial;
    };
    // The sizes lie on and around the 512-byte sector edge, with an empty file and some of several
    // clusters. The offsets 0, 3 and 5 below give each directory three different sizes; the first
    // gets 0, 512 and 4000.
    const size_t sizes[] = {0, 1, 511, 512, 513, 4000, 20000};
    for (size_t i = 0; i < dirs.size(); ++i) {
      write(top / dirs[i] / "README.TXT", sizes[i % 7]);
      write(top / dirs[i] / ("A long file name " + std::to_string(i) + ".text"),
            sizes[(i + 3) % 7]);
      write(top / dirs[i] / "lower.c", sizes[(i + 5) % 7]);
    }
    // FILE0 is empty and FILE149 has 5513 bytes. 150 entries of 32 bytes take 4800 bytes, so MANY
    // itself spans several clusters on these volumes.
    for (int i = 0; i < 150; ++i) {
      write(top / "MANY" / ("FILE" + std::to_string(i) + ".DAT"), static_cast<size_t>(i) * 37);
    }
    write(top / "COMMAND.COM", 54645);
    write(top / "autoexec.bat", 120);
  }
};

TEST_P(DriveTreeToolsTest, TreeAndOwnersMatchSleuthkit) {
  ScratchDir scratch("drive_tree_tools");
  const std::filesystem::path source = scratch.Path() / "source";
  MakeSourceTree(source);
  const std::string image = ShellQuote((scratch.Path() / "volume.img").string());
  const std::string mtools = kMtoolsEnv;
  std::string format = GetParam();
  // Every parameter must contain IMAGE; otherwise find returns npos and replace throws.
  format.replace(format.find("IMAGE"), 5, image);
  const ToolResult made = RunTool(format);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // The deletion removes 61 files (1, 10 to 19, 100 to 149) before AFTER.COM is copied, so deleted
  // entries and freed clusters are on the volume. The quotes leave that pattern to mtools, while
  // the bare * is expanded by the shell.
  const ToolResult copied =
      RunTool("cd " + ShellQuote(source.string()) + " && " + mtools + "mcopy -s -i " + image +
              " * ::/ && " + mtools + "mdel -i " + image + " '::/MANY/FILE1*.DAT' && " + mtools +
              "mcopy -i " + image + " ../source/COMMAND.COM ::/MANY/AFTER.COM");
  ASSERT_EQ(copied.exitCode, 0) << copied.output;

  const VolumeLayout layout = LayoutOf(image);
  ASSERT_GT(layout.sectorsPerCluster, 0u);
  const SleuthkitTree theirs = ReadWithSleuthkit(image, layout);
  // 124 entries are expected: 8 directories, 24 files in them, 89 remaining FILE*.DAT,
  // COMMAND.COM, autoexec.bat and AFTER.COM.
  ASSERT_GT(theirs.entries.size(), 120u);

  auto tree = LoadTree(ScratchDir::ReadFile((scratch.Path() / "volume.img").string()));
  ASSERT_TRUE(tree->fatLoaded);
  ASSERT_TRUE(tree->treeRead);
  std::vector<EntryFacts> ours;
  CollectEntries(tree->tree, ours);
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, theirs.entries);

  // Every cluster in use that exactly one file or directory holds by sleuthkit's reading has
  // that owner; a cluster that none holds has none.
  std::vector<uint16_t> used;
  for (uint32_t c = 2; c <= tree->fat.lastCluster; ++c) {
    const ClusterState state = StateOf(tree->fat, static_cast<uint16_t>(c));
    if (state == ClusterState::Used || state == ClusterState::LastInFile) {
      used.push_back(static_cast<uint16_t>(c));
    }
  }
  // Also keeps the sampling step below from being 0, which would loop forever: 101 / 12 is 8.
  ASSERT_GT(used.size(), 100u);
  size_t compared = 0;
  for (uint16_t c : used) {
    const std::string owner = OwnerPath(*tree, c);
    const auto holders = theirs.holdersOf.find(c);
    if (holders == theirs.holdersOf.end()) {
      EXPECT_EQ(owner, "") << "cluster " << c;
    } else if (holders->second.size() == 1) {
      EXPECT_EQ(owner, holders->second[0]) << "cluster " << c;
      ++compared;
    }
  }
  // Clusters with several holders are not compared, so this makes sure that the loop checked more
  // than nine tenths of those in use.
  EXPECT_GT(compared, used.size() * 9 / 10);

  // And a spread of them asked of sleuthkit directly, cluster by cluster.
  std::string command;
  std::vector<uint16_t> sample;
  for (size_t i = 0; i < used.size(); i += used.size() / 12) sample.push_back(used[i]);
  for (uint16_t c : sample) {
    // The reverse of the conversion in ReadWithSleuthkit: cluster 3 with 4 sectors per cluster and
    // the area at 100 gives sector 104.
    const uint32_t sector = layout.clusterAreaStart + (c - 2u) * layout.sectorsPerCluster;
    command +=
        "echo @@" + std::to_string(c) + "; ifind -d " + std::to_string(sector) + " " + image + "; ";
  }
  const ToolResult found = RunTool(command);
  std::istringstream out(found.output);
  std::map<uint16_t, std::string> ownerOf;
  uint16_t cluster = 0;
  for (std::string line; std::getline(out, line);) {
    if (line.starts_with("@@")) {
      cluster = static_cast<uint16_t>(Number(std::string_view(line).substr(2)));
    } else if (StartsWithDigit(line)) {
      const auto it = theirs.pathOfInode.find(Number(line));
      // The placeholder can equal no path, so an inode that fls did not list fails the comparison
      // below.
      ownerOf[cluster] = it == theirs.pathOfInode.end() ? "(unlisted inode)" : it->second;
    }
  }
  // The sampled clusters are distinct, so a smaller map means that ifind gave no inode for some of
  // them.
  ASSERT_EQ(ownerOf.size(), sample.size()) << found.output;
  for (uint16_t c : sample) {
    EXPECT_EQ(OwnerPath(*tree, c), ownerOf[c]) << "cluster " << c;
  }
}

// The sizes are in KiB. The last volume has 60,000 sectors at one per cluster, so its cluster
// numbers still fit the test's uint16_t casts.
INSTANTIATE_TEST_SUITE_P(MkfsVolumes, DriveTreeToolsTest,
                         ::testing::Values("mkfs.fat -C -F 12 -n FLOPPY IMAGE 1440",
                                           "mkfs.fat -C -F 16 -s 4 -n DISK16 IMAGE 32768",
                                           "mkfs.fat -C -F 16 -s 1 -r 1024 -n DISK16 IMAGE 30000"),
                         [](const auto& param) { return "Volume" + std::to_string(param.index); });

}  // namespace
