#include "map/highlight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "analysis/selection.h"
#include "fs/text_utils.h"
#include "map/cluster_chain.h"
#include "map/drive_tree.h"
#include "screens/disk_info.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat32_image.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/long_names.h"
#include "tests/map/machine_rig.h"

namespace {

using maprig::ConsoleRow;
using maprig::MachineRig;
using maprig::Range;
using maprig::ShownClusters;
using Clusters = std::vector<uint16_t>;

// Shows exactly `clusters`.
void ShowOnly(FatTable& fat, const Clusters& clusters) {
  MarkAll(fat, false);
  for (uint16_t n : clusters) fat.SetShown(n, true);
}

// \COMMAND.COM, \README.TXT, \EMPTY.TXT (no cluster), \DOS with SORT.EXE, FORMAT.COM and UTIL
// (X.COM, NOTE.TXT), \GAMES with PAC.EXE; a bad, a reserved and a lost cluster.
FatImage MarkingDisk() {
  FatImage image;
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "COMMAND.COM", {2, 3, 4});
  image.MakeFile(root, "README.TXT", {5});
  image.MakeFile(root, "EMPTY.TXT", {}, kAttrArchive, 0);
  const FatDir dos = image.MakeDir(root, "DOS", {6});
  image.MakeFile(dos, "SORT.EXE", {7, 8});
  image.MakeFile(dos, "FORMAT.COM", {9});
  const FatDir util = image.MakeDir(dos, "UTIL", {10});
  image.MakeFile(util, "X.COM", {11});
  image.MakeFile(util, "NOTE.TXT", {12});
  const FatDir games = image.MakeDir(root, "GAMES", {13});
  image.MakeFile(games, "PAC.EXE", {14, 15});
  image.SetEntry(20, image.BadCluster());
  image.SetEntry(21, 0x0FF1);  // reserved
  image.Chain({22});           // lost
  return image;
}

TEST(MarkSpecifiedFiles, ShowsTheChainsOfTheFilesTheSpecificationNames) {
  struct Case {
    const char* fileSpec;
    bool searchSubdirs;
    Clusters shown;
    const char* fileSpecAfter;  // nullptr: unchanged
  };
  const Case cases[] = {
      {"A:\\", false, {2, 3, 4, 5, 6, 13}, "A:\\*.*"},
      {"A:\\", true, Range(2, 15), "A:\\*.*"},
      {"A:\\*.*", false, {2, 3, 4, 5, 6, 13}, nullptr},
      {"A:\\DOS", false, {6}, nullptr},
      {"A:\\DOS", true, {6}, nullptr},
      {"A:\\DOS\\", false, {7, 8, 9, 10}, "A:\\DOS\\*.*"},
      {"A:\\DOS\\", true, {7, 8, 9, 10, 11, 12}, "A:\\DOS\\*.*"},
      {"A:\\DOS\\*.COM", false, {9}, nullptr},
      {"A:\\DOS\\*.COM", true, {9, 11}, nullptr},
      {"A:\\*.COM", true, {2, 3, 4, 9, 11}, nullptr},
      {"A:\\*", false, {6, 13}, nullptr},  // names without an extension only
      {"A:\\*", true, {6, 10, 13}, nullptr},
      {"A:\\*.T??", true, {5, 12}, nullptr},
      {"A:\\?OS", false, {6}, nullptr},
      {"A:\\C*.C?M", false, {2, 3, 4}, nullptr},
      {"A:\\COMMAND.COM", false, {2, 3, 4}, nullptr},
      {"A:\\dos\\sort.exe", false, {7, 8}, nullptr},
      {"A:\\DOS\\UTIL\\NOTE.TXT", false, {12}, nullptr},
      {"A:\\SORT.EXE", false, {}, nullptr},  // not in the root
      {"A:\\SORT.EXE", true, {7, 8}, nullptr},
      {"A:\\EMPTY.TXT", false, {}, nullptr},  // no clusters
      {"A:\\*.TX", false, {}, nullptr},
  };
  MachineRig rig;
  rig.Load(MarkingDisk());
  for (const Case& c : cases) {
    MarkAll(rig.state.fat, true);
    rig.state.fileSpec = c.fileSpec;
    rig.state.searchSubdirs = c.searchSubdirs;
    MarkSpecifiedFiles(rig.state);
    EXPECT_EQ(ShownClusters(rig.state.fat), c.shown) << c.fileSpec << " /S " << c.searchSubdirs;
    EXPECT_EQ(rig.state.fileSpec, c.fileSpecAfter ? c.fileSpecAfter : c.fileSpec);
  }
}

TEST(MarkSpecifiedFiles, ABareDriveShowsEveryCluster) {
  MachineRig rig;
  rig.Load(MarkingDisk());
  for (const char* fileSpec : {"A:", "a:", "Q:"}) {
    MarkAll(rig.state.fat, false);
    rig.state.fileSpec = fileSpec;
    MarkSpecifiedFiles(rig.state);
    // Free, reserved, bad and lost clusters too.
    EXPECT_EQ(ShownClusters(rig.state.fat), Range(0, rig.state.fat.lastCluster)) << fileSpec;
    EXPECT_EQ(rig.state.fileSpec, fileSpec);
  }
}

TEST(MarkSpecifiedFiles, ADirectoryThatIsNotThereLeavesTheShownBits) {
  MachineRig rig;
  rig.Load(MarkingDisk());
  const Clusters before = {5, 20, 22};
  for (const char* fileSpec : {"A:\\NOWHERE\\*.*", "A:\\NOWHERE\\", "A:\\COMMAND.COM\\*.*",
                               "A:\\DOS\\NOSUCH\\X.*", "A:\\README.TXT\\"}) {
    ShowOnly(rig.state.fat, before);
    rig.state.fileSpec = fileSpec;
    rig.state.searchSubdirs = true;
    MarkSpecifiedFiles(rig.state);
    EXPECT_EQ(ShownClusters(rig.state.fat), before) << fileSpec;
  }
}

TEST(MarkSpecifiedFiles, TheAppendedWildcardsAreCutToTheLongestSpecification) {
  MachineRig rig;
  rig.Load(MarkingDisk());
  const std::string fileSpec = "A:\\" + std::string(74, 'X') + "\\";  // 78 characters
  rig.state.fileSpec = fileSpec;
  ShowOnly(rig.state.fat, {5});
  MarkSpecifiedFiles(rig.state);
  EXPECT_EQ(rig.state.fileSpec, fileSpec + "*");
  EXPECT_EQ(ShownClusters(rig.state.fat), Clusters{5});  // no such directory
}

// RO.TXT (read-only), HID.SYS (hidden, system), SYS.COM (system), PLAIN.TXT (archive), NIL.TXT
// (read-only, no cluster), the hidden directory D1 holding D2 (two clusters, holding RO2.TXT,
// read-only and archive) and H2.TXT (hidden).
FatImage AttributeDisk() {
  FatImage image;
  const FatDir root = FatImage::Root();
  image.AddLabel("ATTRS");
  image.MakeFile(root, "RO.TXT", {2, 3}, kAttrReadOnly);
  image.MakeFile(root, "HID.SYS", {4}, kAttrHidden | kAttrSystem);
  image.MakeFile(root, "SYS.COM", {5}, kAttrSystem);
  image.MakeFile(root, "PLAIN.TXT", {6}, kAttrArchive);
  image.MakeFile(root, "NIL.TXT", {}, kAttrReadOnly, 0);
  const FatDir d1 = image.MakeDir(root, "D1", {7}, kAttrDirectory | kAttrHidden);
  const FatDir d2 = image.MakeDir(d1, "D2", {8, 9});
  image.MakeFile(d2, "RO2.TXT", {10}, kAttrReadOnly | kAttrArchive);
  image.MakeFile(d1, "H2.TXT", {11}, kAttrHidden);
  image.SetEntry(30, image.BadCluster());
  image.Chain({31});  // lost
  return image;
}

TEST(ShowByKey, AttributeKeysShowTheChainsOfEntriesWithTheBit) {
  struct Case {
    ShowKey key;
    Clusters shown;
  };
  const Case cases[] = {
      {ShowKey::Directories, {7, 8, 9}},  // every directory at every level, never the root
      {ShowKey::System, {4, 5}},
      {ShowKey::Hidden, {4, 7, 11}},
      {ShowKey::ReadOnly, {2, 3, 10}},
  };
  MachineRig rig;
  rig.Load(AttributeDisk());
  for (const Case& c : cases) {
    MarkAll(rig.state.fat, true);
    ShowByKey(rig.machine, rig.state, c.key);
    EXPECT_EQ(ShownClusters(rig.state.fat), c.shown) << static_cast<int>(c.key);
  }
  // The bits no key asks for, through the selection the keys use.
  const struct {
    uint8_t bit;
    Clusters shown;
  } others[] = {
      {5, {6, 10}},  // archive
      {3, {}},       // the volume label has no chain
      {8, {}},
      {255, {}},
  };
  for (const auto& c : others) {
    const ClusterSet set =
        ClustersOf(rig.state.fat.table, rig.state.tree, SelectByAttribute(rig.state.tree, c.bit));
    Clusters shown;
    for (uint32_t n = 0; n <= set.LastCluster(); ++n)
      if (set.Has(n)) shown.push_back(static_cast<uint16_t>(n));
    EXPECT_EQ(shown, c.shown) << int{c.bit};
  }
}

// SEQ.DAT 10, 11, 12; GAP.DAT 20, 21, 23; BACK.DAT 30, 32, 31; ONE.DAT 40; EMPTY.DAT; the
// directory FRAG on 50, 52 holding REV.DAT 60, 59 and FWD.DAT 61, 62.
FatImage FragmentDisk() {
  FatImage image;
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "SEQ.DAT", {10, 11, 12});
  image.MakeFile(root, "GAP.DAT", {20, 21, 23});
  image.MakeFile(root, "BACK.DAT", {30, 32, 31});
  image.MakeFile(root, "ONE.DAT", {40});
  image.MakeFile(root, "EMPTY.DAT", {}, kAttrArchive, 0);
  const FatDir frag = image.MakeDir(root, "FRAG", {50, 52});
  image.MakeFile(frag, "REV.DAT", {60, 59});
  image.MakeFile(frag, "FWD.DAT", {61, 62});
  return image;
}

TEST(ShowByKeyFragmented, GapsForGAndBackwardStepsForR) {
  MachineRig rig;
  rig.Load(FragmentDisk());
  MarkAll(rig.state.fat, true);
  ShowByKey(rig.machine, rig.state, ShowKey::Gaps);
  const Clusters g = ShownClusters(rig.state.fat);
  EXPECT_EQ(g, (Clusters{20, 21, 23, 30, 31, 32, 50, 52, 59, 60}));
  MarkAll(rig.state.fat, true);
  ShowByKey(rig.machine, rig.state, ShowKey::Reverse);
  const Clusters r = ShownClusters(rig.state.fat);
  EXPECT_EQ(r, (Clusters{30, 31, 32, 59, 60}));
  EXPECT_TRUE(std::includes(g.begin(), g.end(), r.begin(), r.end()));
}

// Files in random chains, each file's clusters known to the test, so that what G and R show
// is decided here from the lists alone.
TEST(ShowByKeyFragmented, RandomChainsMatchTheirClusterLists) {
  FatImage image = FatImage::WithClusters(2000);
  const FatDir root = FatImage::Root();
  Clusters pool = Range(100, 1900);
  uint32_t seed = 7;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 16) & 0x7FFF) % bound;
  };
  for (size_t i = pool.size(); i > 1; --i)
    std::swap(pool[i - 1], pool[next(static_cast<uint32_t>(i))]);
  std::set<uint16_t> gapped;
  std::set<uint16_t> backwards;
  size_t used = 0;
  for (int d = 0; d < 4; ++d) {
    const FatDir dir =
        image.MakeDir(root, "DIR" + std::to_string(d), Range(10 + 3 * d, 12 + 3 * d));
    for (int f = 0; f < 40; ++f) {
      const uint32_t length = 1 + next(6);
      Clusters chain;
      for (uint32_t k = 0; k < length && used < pool.size(); ++k) chain.push_back(pool[used++]);
      bool gap = false;
      bool back = false;
      for (size_t k = 1; k < chain.size(); ++k) {
        if (chain[k] != chain[k - 1] + 1) gap = true;
        if (chain[k] < chain[k - 1]) back = true;
      }
      if (gap) gapped.insert(chain.begin(), chain.end());
      if (back) backwards.insert(chain.begin(), chain.end());
      image.MakeFile(dir, "F" + std::to_string(f) + ".DAT", chain);
    }
  }
  // Runs in order: never fragmented.
  image.MakeFile(root, "RUN1.DAT", Range(1950, 1955));
  image.MakeFile(root, "RUN2.DAT", Range(1960, 1961));

  MachineRig rig;
  rig.Load(image);
  ShowByKey(rig.machine, rig.state, ShowKey::Gaps);
  const Clusters g = ShownClusters(rig.state.fat);
  ShowByKey(rig.machine, rig.state, ShowKey::Reverse);
  const Clusters r = ShownClusters(rig.state.fat);
  EXPECT_EQ(g, Clusters(gapped.begin(), gapped.end()));
  EXPECT_EQ(r, Clusters(backwards.begin(), backwards.end()));
  EXPECT_FALSE(r.empty());
  EXPECT_LT(r.size(), g.size());
  EXPECT_TRUE(std::includes(g.begin(), g.end(), r.begin(), r.end()));
}

// A.TXT 2, 3; SUB (4) holding B.TXT 5, 6 and D.TXT cross-linked into B.TXT at 6; C.TXT with no
// cluster. Lost: 10; 11, 12; 13 running into the bad cluster 14; 15 running into A.TXT's 2.
// Also a bad cluster 20 and a reserved 21.
FatImage LostDisk(FatType type) {
  FatImage image = FatImage::WithClusters(type == FatType::Fat12 ? 1000 : 5000, 1, type);
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "A.TXT", {2, 3});
  const FatDir sub = image.MakeDir(root, "SUB", {4});
  image.MakeFile(sub, "B.TXT", {5, 6});
  image.MakeFile(sub, "D.TXT", {6});
  image.SetEntry(6, image.EndOfChain());
  image.MakeFile(root, "C.TXT", {}, kAttrArchive, 0);
  image.Chain({10});
  image.Chain({11, 12});
  image.SetEntry(13, 14);
  image.SetEntry(14, image.BadCluster());
  image.SetEntry(15, 2);
  image.SetEntry(20, image.BadCluster());
  image.SetEntry(21, type == FatType::Fat12 ? 0x0FF1 : 0xFFF0);
  return image;
}

TEST(ShowByKeyLost, ShowsTheClustersInUseThatNoChainHolds) {
  for (FatType type : {FatType::Fat12, FatType::Fat16}) {
    FatImage image = LostDisk(type);
    if (type == FatType::Fat16) {
      // Entries 0 and 1 holding next-cluster values: they still count as reserved.
      image.SetEntry(0, 0x0003);
      image.SetEntry(1, 0x0004);
    }
    MachineRig rig;
    rig.Load(image);
    ShowOnly(rig.state.fat, {});
    ShowByKey(rig.machine, rig.state, ShowKey::Lost);
    EXPECT_EQ(ShownClusters(rig.state.fat), (Clusters{10, 11, 12, 13, 15}));
  }
}

TEST(ShowByKeyLost, ADiskWithoutLostClustersShowsNothing) {
  FatImage image;
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "A.TXT", {2, 3, 9});
  const FatDir sub = image.MakeDir(root, "SUB", {4, 5});
  image.MakeFile(sub, "B.TXT", {6});
  image.SetEntry(7, image.BadCluster());
  image.SetEntry(8, 0x0FF5);
  MachineRig rig;
  rig.Load(image);
  ShowByKey(rig.machine, rig.state, ShowKey::Lost);
  EXPECT_EQ(ShownClusters(rig.state.fat), Clusters{});
}

// The FAT entry of `cluster` in every FAT copy of a volume that mkfs.fat made, FAT12 or FAT16.
void PokeFatEntry(std::vector<uint8_t>& bytes, bool fat12, uint32_t cluster, uint16_t value) {
  const uint32_t bytesPerSector = bytes[11] | bytes[12] << 8;
  const uint32_t reserved = bytes[14] | bytes[15] << 8;
  const uint32_t sectorsPerFat = bytes[22] | bytes[23] << 8;
  for (uint32_t copy = 0; copy < bytes[16]; ++copy) {
    const size_t base = (reserved + copy * sectorsPerFat) * bytesPerSector;
    if (fat12) {
      const size_t at = base + cluster * 3 / 2;
      uint16_t word = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
      if (cluster & 1) {
        word = static_cast<uint16_t>((word & 0x000F) | (value & 0x0FFF) << 4);
      } else {
        word = static_cast<uint16_t>((word & 0xF000) | (value & 0x0FFF));
      }
      bytes[at] = static_cast<uint8_t>(word);
      bytes[at + 1] = static_cast<uint8_t>(word >> 8);
    } else {
      const size_t at = base + cluster * 2;
      bytes[at] = static_cast<uint8_t>(value);
      bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    }
  }
}

// The lost clusters of a volume that mkfs.fat and mtools made, damaged afterwards: L shows as
// many as fsck.fat reclaims.
TEST(ShowByKeyLost, CountsWhatFsckReclaimsOnARealVolume) {
  if (!HaveTools({"mkfs.fat", "fsck.fat", "mcopy", "mmd"}))
    GTEST_SKIP() << "dosfstools or mtools missing";
  struct Case {
    const char* tag;
    const char* mkfsOptions;
    bool fat12;
  };
  const Case cases[] = {{"fat12", "-F 12 -C {} 1440", true}, {"fat16", "-F 16 -C {} 20480", false}};
  for (const Case& c : cases) {
    ScratchDir dir(std::string("lost-") + c.tag);
    const std::string image = (dir.Path() / "volume.img").string();
    std::string mkfs = c.mkfsOptions;
    mkfs.replace(mkfs.find("{}"), 2, ShellQuote(image));
    ASSERT_EQ(RunTool("mkfs.fat " + mkfs).exitCode, 0) << c.tag;
    const std::string small = dir.WriteFile("small.txt", std::vector<uint8_t>(100, 'a'));
    const std::string big = dir.WriteFile("big.bin", std::vector<uint8_t>(9000, 'b'));
    const std::string mt = std::string(kMtoolsEnv);
    const std::string img = " -i " + ShellQuote(image) + " ";
    ASSERT_EQ(
        RunTool(mt + "mcopy" + img + ShellQuote(small) + " " + ShellQuote(big) + " ::/").exitCode,
        0);
    ASSERT_EQ(RunTool(mt + "mmd" + img + "::/SUB").exitCode, 0);
    ASSERT_EQ(RunTool(mt + "mcopy" + img + ShellQuote(big) + " ::/SUB/COPY.BIN").exitCode, 0);

    std::vector<uint8_t> bytes = ScratchDir::ReadFile(image);
    ASSERT_FALSE(bytes.empty());
    // Clusters near the end of the volume, which mtools leaves free: a single lost cluster, a
    // lost chain of three and a chain of two.
    uint32_t last = 0;
    {
      MachineRig probe;
      probe.Load(bytes);
      last = probe.state.fat.lastCluster;
      for (uint32_t n = last - 10; n <= last; ++n)
        ASSERT_EQ(StateOf(probe.state.fat, static_cast<uint16_t>(n)), ClusterState::Free);
    }
    const uint16_t end = 0xFFFF;
    PokeFatEntry(bytes, c.fat12, last - 9, end);
    PokeFatEntry(bytes, c.fat12, last - 7, static_cast<uint16_t>(last - 6));
    PokeFatEntry(bytes, c.fat12, last - 6, static_cast<uint16_t>(last - 5));
    PokeFatEntry(bytes, c.fat12, last - 5, end);
    PokeFatEntry(bytes, c.fat12, last - 2, static_cast<uint16_t>(last));
    PokeFatEntry(bytes, c.fat12, last, end);
    const std::string damaged = dir.WriteFile("damaged.img", bytes);

    const ToolResult fsck = RunTool("fsck.fat -n " + ShellQuote(damaged));
    std::smatch match;
    ASSERT_TRUE(
        std::regex_search(fsck.output, match, std::regex("Reclaimed ([0-9]+) unused clusters")))
        << fsck.output;
    const size_t reclaimed = std::stoul(match[1].str());

    MachineRig rig;
    rig.Load(bytes);
    ShowByKey(rig.machine, rig.state, ShowKey::Lost);
    const Clusters lost = ShownClusters(rig.state.fat);
    EXPECT_EQ(lost.size(), reclaimed) << c.tag << "\n" << fsck.output;
    EXPECT_EQ(lost, (Clusters{static_cast<uint16_t>(last - 9), static_cast<uint16_t>(last - 7),
                              static_cast<uint16_t>(last - 6), static_cast<uint16_t>(last - 5),
                              static_cast<uint16_t>(last - 2), static_cast<uint16_t>(last)}));
  }
}

// The root holds directory A (holding directory LONGNAME and file F1) and directory B (holding
// F3); LONGNAME holds F2. The files let a test look at the progress line between the steps.
FatImage ProgressDisk() {
  FatImage image;
  const FatDir root = FatImage::Root();
  const FatDir a = image.MakeDir(root, "A", {2});
  const FatDir longName = image.MakeDir(a, "LONGNAME", {3});
  image.MakeFile(longName, "F2.TXT", {4});
  image.MakeFile(a, "F1.TXT", {5});
  const FatDir b = image.MakeDir(root, "B", {6});
  image.MakeFile(b, "F3.TXT", {7});
  return image;
}

// Fills row 1 (and row 2) of the console's cells with "#", so that what the progress line
// writes, blanks included, stands out.
void MarkRows(TextConsole& console) {
  const bool bios = console.BiosOutput();
  console.SetBiosOutput(false);
  console.GotoXY(1, 1);
  console.Write(std::string(2 * TextConsole::kColumns, '#'));
  console.SetBiosOutput(bios);
}

std::string Row(std::string_view text) {
  std::string row(text);
  row.resize(TextConsole::kColumns, '#');
  return row;
}

TEST(ProgressLine, ShowsTheWalkInTheDesignedOrder) {
  MachineRig rig;
  rig.Load(ProgressDisk());
  MarkRows(rig.console);
  std::vector<std::pair<std::string, std::string>> seen;  // entry name, row 1 at its test
  ProgressLine line(rig.console, kSearchingHeader);
  EXPECT_TRUE(rig.console.BiosOutput());
  EXPECT_EQ(line.PathColumn(), 11);
  PathProgress progress(line, false);
  const FileTree& tree = rig.state.tree;
  WalkTree(
      tree, FileTree::kRoot,
      [&](uint32_t node) {
        seen.emplace_back(DisplayName(tree[node]), ConsoleRow(rig.console, 1));
      },
      &progress);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"A", Row("Searching ")},
      {"LONGNAME", Row("Searching \\A")},
      {"f2.txt", Row("Searching \\A\\LONGNAME")},
      {"f1.txt", Row("Searching \\A         ")},
      {"B", Row("Searching            ")},
      {"f3.txt", Row("Searching \\B         ")},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ConsoleRow(rig.console, 1), Row("Searching            "));
  EXPECT_EQ(ConsoleRow(rig.console, 2), std::string(80, '#'));
  EXPECT_EQ(line.ProgressWidth(), 11);
  // The cursor stands where writing the whole field leaves it.
  EXPECT_EQ(rig.console.CursorColumn(), 22);
  EXPECT_EQ(rig.console.CursorRow(), 1);
}

// With --long-names the line shows the long path of the directory the walk is in; a name
// without a long one shows as stored.
TEST(ProgressLine, LongNamesShowLongPaths) {
  FatImage image;
  const FatDir root = FatImage::Root();
  for (const auto& slot : LongNameSlots(u"Long Directory", "LONGDI~1"))
    image.AddRawEntry(root, slot);
  const FatDir dir = image.MakeDir(root, "LONGDI~1", {2});
  const FatDir sub = image.MakeDir(dir, "SUB", {3});
  image.MakeFile(sub, "F.TXT", {4});
  for (bool longNames : {false, true}) {
    MachineRig rig;
    rig.Load(image);
    MarkRows(rig.console);
    std::string atFile;
    ProgressLine line(rig.console, kSearchingHeader);
    PathProgress progress(line, longNames);
    const FileTree& tree = rig.state.tree;
    WalkTree(
        tree, FileTree::kRoot,
        [&](uint32_t node) {
          if (DisplayName(tree[node]) == "f.txt") atFile = ConsoleRow(rig.console, 1);
        },
        &progress);
    const std::string path = longNames ? "\\Long Directory\\SUB" : "\\LONGDI~1\\SUB";
    EXPECT_EQ(atFile, Row("Searching " + path)) << longNames;
    EXPECT_EQ(ConsoleRow(rig.console, 1), Row("Searching " + std::string(path.size(), ' ')));

    // The commands walk with the same line.
    rig.state.longNames = longNames;
    MarkRows(rig.console);
    ShowByKey(rig.machine, rig.state, ShowKey::Directories);
    EXPECT_EQ(ConsoleRow(rig.console, 1), Row("Searching " + std::string(path.size(), ' ')));
  }
}

// What the commands leave on the graphics screen: the header and the blank field drawn in the
// console's glyphs at row 1, nothing anywhere else.
TEST(ProgressLine, TheCommandsDrawTheLineOntoTheGraphicsScreen) {
  struct Case {
    const char* name;
    std::string_view header;
    std::function<void(MachineRig&)> run;
  };
  const Case cases[] = {
      {"D", kSearchingHeader,
       [](MachineRig& r) { ShowByKey(r.machine, r.state, ShowKey::Directories); }},
      {"G", kSearchingHeader, [](MachineRig& r) { ShowByKey(r.machine, r.state, ShowKey::Gaps); }},
      {"R", kSearchingHeader,
       [](MachineRig& r) { ShowByKey(r.machine, r.state, ShowKey::Reverse); }},
      {"L", kCheckingHeader, [](MachineRig& r) { ShowByKey(r.machine, r.state, ShowKey::Lost); }},
  };
  for (const Case& c : cases) {
    MachineRig rig;
    rig.Load(ProgressDisk());
    rig.graphics.SetFillStyle(kSolidFill, 9);
    rig.graphics.Bar(0, 0, rig.graphics.GetMaxX(), rig.graphics.GetMaxY());
    MarkRows(rig.console);
    EXPECT_FALSE(rig.console.BiosOutput());
    c.run(rig);
    EXPECT_TRUE(rig.console.BiosOutput()) << c.name;  // and it stays on
    const std::string text = std::string(c.header) + std::string(11, ' ');
    EXPECT_EQ(ConsoleRow(rig.console, 1), Row(text)) << c.name;

    // The same cells drawn by the character service on a screen of the same colour.
    MachineRig reference;
    reference.graphics.SetFillStyle(kSolidFill, 9);
    reference.graphics.Bar(0, 0, reference.graphics.GetMaxX(), reference.graphics.GetMaxY());
    for (size_t i = 0; i < text.size(); ++i)
      reference.graphics.DrawTextCell(static_cast<int>(i) + 1, 1, static_cast<uint8_t>(text[i]),
                                      rig.console.TextAttr() & 0x0F);
    const auto got = rig.graphics.Pixels();
    const auto want = reference.graphics.Pixels();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end())) << c.name;
    EXPECT_EQ(
        maprig::ReadGlyphs(rig.graphics, 0, 0, c.header.size(), rig.console.TextAttr() & 0x0F),
        std::string(c.header))
        << c.name;
  }
}

// Eight levels of eight-letter names: paths of up to 72 characters, more than the row leaves.
TEST(ProgressLine, APathLongerThanTheRowIsCutAndNeverWraps) {
  FatImage image;
  FatDir dir = FatImage::Root();
  std::string deepest;
  for (int level = 0; level < 8; ++level) {
    const std::string name(8, static_cast<char>('A' + level));
    dir = image.MakeDir(dir, name, {static_cast<uint16_t>(2 + level)});
    deepest += "\\" + name;
  }
  image.MakeFile(dir, "LAST.TXT", {20});
  ASSERT_EQ(deepest.size(), 72u);

  for (std::string_view header : {kSearchingHeader, kCheckingHeader}) {
    MachineRig rig;
    rig.Load(image);
    MarkRows(rig.console);
    const size_t room = 80 - header.size();
    std::string atLast;
    ProgressLine line(rig.console, header);
    PathProgress progress(line, false);
    const FileTree& tree = rig.state.tree;
    WalkTree(
        tree, FileTree::kRoot,
        [&](uint32_t node) {
          if (DisplayName(tree[node]) == "last.txt") atLast = ConsoleRow(rig.console, 1);
        },
        &progress);
    EXPECT_EQ(atLast, std::string(header) + deepest.substr(0, room));
    EXPECT_EQ(line.ProgressWidth(), room);
    EXPECT_EQ(ConsoleRow(rig.console, 1), std::string(header) + std::string(room, ' '));
    EXPECT_EQ(ConsoleRow(rig.console, 2), std::string(80, '#'));
    // Nothing drawn below row 1.
    for (int y = 8; y < 16; ++y) {
      for (int x = 0; x <= rig.graphics.GetMaxX(); ++x) ASSERT_EQ(rig.graphics.GetPixel(x, y), 0);
    }
  }
}

// A chain of directories far deeper than any path shows, each holding a file: the walk ends,
// shows the directory's path cut to 79 characters at every level, and D finds every directory.
TEST(ProgressLine, ADeepTreeIsWalkedWithoutRecursion) {
  constexpr int kDepth = 1500;
  FatImage image = FatImage::WithClusters(2 * kDepth + 100);
  FatDir dir = FatImage::Root();
  Clusters directories;
  for (int level = 0; level < kDepth; ++level) {
    const auto cluster = static_cast<uint16_t>(2 + 2 * level);
    dir = image.MakeDir(dir, "D" + std::to_string(level % 10), {cluster});
    image.MakeFile(dir, "F.TXT", {static_cast<uint16_t>(cluster + 1)});
    directories.push_back(cluster);
  }
  MachineRig rig;
  rig.Load(image);

  int checked = 0;
  ProgressLine line(rig.console, kSearchingHeader);
  PathProgress progress(line, false);
  const FileTree& tree = rig.state.tree;
  WalkTree(
      tree, FileTree::kRoot,
      [&](uint32_t node) {
        if (tree[node].IsDirectory()) return;
        const std::string path = CutTo(tree.Path(tree[node].parent), 79);
        const std::string want = PadRight(CutTo(path, 70), line.ProgressWidth());
        ASSERT_EQ(ConsoleRow(rig.console, 1).substr(10, want.size()), want);
        ++checked;
      },
      &progress);
  EXPECT_EQ(checked, kDepth);

  ShowByKey(rig.machine, rig.state, ShowKey::Directories);
  EXPECT_EQ(ShownClusters(rig.state.fat), directories);
  ShowByKey(rig.machine, rig.state, ShowKey::Lost);
  EXPECT_EQ(ShownClusters(rig.state.fat), Clusters{});
}

}  // namespace

// On the disk: A holds LOOP, whose start cluster is A's own, and B and C share one cluster.
// The reader reads each directory's clusters once; the commands walk what it gives and end.
TEST(ProgressLine, ADiskWhoseDirectoriesLoopOrShareClusters) {
  FatImage image;
  const FatDir root = FatImage::Root();
  const FatDir a = image.MakeDir(root, "A", {2});
  image.AddEntry(a, NamedEntry("LOOP", kAttrDirectory, 2));
  image.AddEntry(a, NamedEntry("UP", kAttrDirectory, 0));
  const FatDir b = image.MakeDir(root, "B", {3});
  image.MakeFile(b, "IN.TXT", {4});
  image.AddEntry(root, NamedEntry("C", kAttrDirectory, 3));
  MachineRig rig;
  rig.Load(image);

  ShowByKey(rig.machine, rig.state, ShowKey::Directories);
  EXPECT_EQ(ShownClusters(rig.state.fat), (Clusters{2, 3}));
  ShowByKey(rig.machine, rig.state, ShowKey::Lost);
  EXPECT_EQ(ShownClusters(rig.state.fat), Clusters{});
  rig.state.fileSpec = "A:\\*.*";
  rig.state.searchSubdirs = true;
  MarkSpecifiedFiles(rig.state);
  EXPECT_EQ(ShownClusters(rig.state.fat), (Clusters{2, 3, 4}));
  EXPECT_EQ(ConsoleRow(rig.console, 1).substr(0, 9 + 7), "Checking        ");
}

namespace {

// A FAT32 volume whose root lies on clusters 2, 10 and 5 (a gap, then a step back), holding SUB
// (20) with A.TXT (21, 22), FRAG.TXT (30, 32) and a lost chain (40, 41); the bytes as long as
// the boot sector declares.
std::vector<uint8_t> Fat32RootOnThreeClusters() {
  Fat32Image image(300);
  image.GrowRoot({10, 5});
  const Fat32Image::Dir sub = image.AddDir(image.Root(), "SUB", "", {20});
  image.AddFile(sub, "A.TXT", "", {21, 22}, 1000);
  image.AddFile(image.Root(), "FRAG.TXT", "", {30, 32}, 1000);
  image.Chain({40, 41});
  std::vector<uint8_t> bytes = image.Bytes();
  bytes.resize(image.ClusterOffset(image.LastCluster() + 1), 0);
  return bytes;
}

}  // namespace

// The root's own chain is a directory's: D shows it, G and R show it for its gap and its step
// back, L does not take it for lost, and the information screen counts it by directories, as
// many clusters as D shows.
TEST(Fat32Root, TheRootsChainIsShownAndCountedAsADirectorys) {
  MachineRig rig;
  rig.Load(Fat32RootOnThreeClusters());
  ASSERT_TRUE(rig.state.fat.fat32);
  struct Case {
    const char* key;
    std::function<void(MachineRig&)> run;
    Clusters shown;
  };
  const Case cases[] = {
      {"D", [](MachineRig& r) { ShowByKey(r.machine, r.state, ShowKey::Directories); },
       Clusters{2, 5, 10, 20}},
      {"H", [](MachineRig& r) { ShowByKey(r.machine, r.state, ShowKey::Hidden); }, Clusters{}},
      {"G", [](MachineRig& r) { ShowByKey(r.machine, r.state, ShowKey::Gaps); },
       Clusters{2, 5, 10, 30, 32}},
      {"R", [](MachineRig& r) { ShowByKey(r.machine, r.state, ShowKey::Reverse); },
       Clusters{2, 5, 10}},
      {"L", [](MachineRig& r) { ShowByKey(r.machine, r.state, ShowKey::Lost); }, Clusters{40, 41}},
  };
  for (const Case& c : cases) {
    c.run(rig);
    EXPECT_EQ(ShownClusters(rig.state.fat), c.shown) << c.key;
  }
  DiskCounters counters;
  CountClusterStates(rig.state.fat, counters);
  CountTree(rig.state.fat.table, rig.state.tree, counters);
  EXPECT_EQ(counters.counts.dirClusters, 4u);  // as many as D shows
  EXPECT_EQ(counters.counts.fileClusters, 4u);
  EXPECT_EQ(counters.counts.Lost(), 2);
  EXPECT_EQ(counters.counts.directories, 1u);  // the root is no entry
  EXPECT_EQ(counters.counts.fragmentedDirectories, 0u);
}
