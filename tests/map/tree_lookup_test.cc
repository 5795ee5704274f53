// Questions the program asks of its tree, through the analysis layer, and the paths it shows.

#include "analysis/chain_facts.h"
#include "analysis/ownership.h"
#include "analysis/selection.h"
#include "fs/chain.h"
#include "map/drive_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/fat_image.h"
#include "tests/map/loaded_tree.h"

namespace {

// The owner of a cluster as the query finds it: its path, "" for none.
std::string OwnerPath(LoadedTree& loaded, uint32_t cluster) {
  const Owner owner = FindOwner(loaded.fat.table, loaded.tree, cluster);
  return owner.Found() ? ShownPath(loaded.tree, owner.node, false) : "";
}

// \DOS\SORT.EXE, \DOS\UTIL\X.COM, \TOOLS\INNER.BIN (its chain runs into TOOLS's), README.TXT,
// EMPTY.TXT, two cross-linked files A.TXT and B.TXT, Z.TXT cross-linked with X.COM, and a
// lost cluster.
FatImage LookupDisk() {
  FatImage image;
  const FatDir root = FatImage::Root();
  const FatDir dos = image.MakeDir(root, "DOS", {5});
  image.MakeFile(dos, "SORT.EXE", {6});
  const FatDir util = image.MakeDir(dos, "UTIL", {7});
  image.MakeFile(util, "X.COM", {8, 50});
  const FatDir tools = image.MakeDir(root, "TOOLS", {10, 11});
  image.MakeFile(tools, "INNER.BIN", {13});
  image.SetEntry(13, 11);  // INNER.BIN: 13, 11
  image.MakeFile(root, "README.TXT", {20});
  image.MakeFile(root, "EMPTY.TXT", {}, kAttrArchive, 0);
  image.MakeFile(root, "B.TXT", {40});
  image.MakeFile(root, "A.TXT", {41});
  image.SetEntry(41, 40);  // A.TXT: 41, 40
  image.MakeFile(root, "Z.TXT", {50});
  image.Chain({30});  // lost
  return image;
}

TEST(TreeLookup, FindPathNamesEntriesFromTheRoot) {
  auto tree = LoadTree(LookupDisk());
  ASSERT_TRUE(tree->treeRead);
  struct Case {
    const char* path;
    const char* found;  // its path; nullptr for none
  };
  const Case cases[] = {
      {"", ""},
      {"\\", ""},
      {"C:", ""},
      {"C:\\", ""},
      {"c:\\dos\\", "\\DOS"},
      {"C:\\DOS", "\\DOS"},
      {"A:DOS", "\\DOS"},
      {"\\DOS\\SORT.EXE", "\\DOS\\sort.exe"},
      {"dos\\sort.exe", "\\DOS\\sort.exe"},
      {"\\dos\\util\\X.com", "\\DOS\\UTIL\\x.com"},
      {"\\README.TXT", "\\readme.txt"},
      {"\\README.TXT\\", "\\readme.txt"},
      {"C:\\NOSUCH\\", nullptr},
      {"\\DOS\\NOSUCH.EXE", nullptr},
      {"\\DOS\\.", nullptr},
      {"\\DOS\\..", nullptr},
      {"\\README.TXT\\DOS", nullptr},  // a file has nothing below it
      {"\\DOS\\SORT.EXE\\X", nullptr},
  };
  for (const Case& c : cases) {
    const uint32_t found = FindPath(tree->tree, c.path);
    if (c.found == nullptr) {
      EXPECT_EQ(found, kNoNode) << c.path;
      continue;
    }
    ASSERT_NE(found, kNoNode) << c.path;
    EXPECT_EQ(ShownPath(tree->tree, found, false), c.found) << c.path;
    if (*c.found == '\0') {
      EXPECT_EQ(found, FileTree::kRoot) << c.path;
    }
  }
}

TEST(TreeLookup, PathsOfEntries) {
  auto tree = LoadTree(LookupDisk());
  ASSERT_TRUE(tree->treeRead);
  const FileTree& t = tree->tree;
  const uint32_t dos = Child(t, "DOS");
  ASSERT_NE(dos, kNoNode);
  EXPECT_EQ(ShownPath(t, FileTree::kRoot, false), "");
  EXPECT_EQ(ShownPath(t, Child(t, "readme.txt"), false), "\\readme.txt");
  EXPECT_EQ(ShownPath(t, dos, false), "\\DOS");
  EXPECT_EQ(ShownPath(t, Child(t, dos, "sort.exe"), false), "\\DOS\\sort.exe");
  EXPECT_EQ(ShownPath(t, Child(t, dos, "UTIL"), false), "\\DOS\\UTIL");
  // Without long names on the disk, the long path is the 8.3 names as stored.
  EXPECT_EQ(ShownPath(t, Child(t, dos, "sort.exe"), true), "\\DOS\\SORT.EXE");
}

TEST(TreeLookup, LongPathsOfCp437NamesComeBackInCp437) {
  // Names without long-name entries, of bytes the code page shows as letters, a house, a
  // sigma stored as 05h: the map's answers with long names show the glyphs the bytes stand for.
  FatImage image;
  const FatDir dir = image.MakeDir(FatImage::Root(), "\x90T\x90", {2});
  image.MakeFile(dir, "\x92\x8F.TXT", {3});
  image.MakeFile(dir, "A\x7F\xFF.\x9B", {4});
  image.MakeFile(dir, "\x05OO", {5});
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  const FileTree& t = tree->tree;
  const uint32_t ete = Child(t, "\x90T\x90");
  ASSERT_NE(ete, kNoNode);
  EXPECT_EQ(ShownPath(t, Child(t, ete, "\x92\x8F.txt"), true), "\\\x90T\x90\\\x92\x8F.TXT");
  EXPECT_EQ(ShownPath(t, Child(t, ete, "a\x7F\xFF.\x9B"), true), "\\\x90T\x90\\A\x7F\xFF.\x9B");
  EXPECT_EQ(ShownPath(t, Child(t, ete, "\x05oo"), true), "\\\x90T\x90\\\xE5OO");
}

TEST(TreeLookup, PathsCutAtSeventyNineCharacters) {
  // Eight levels of eight-letter names make 72 characters; "\ABCDEF" brings them to 79.
  FatImage image;
  FatDir dir = FatImage::Root();
  std::string path;
  for (uint16_t level = 1; level <= 8; ++level) {
    const std::string name = Numbered("AAAAAAA", level);
    dir = image.MakeDir(dir, name, {static_cast<uint16_t>(1 + level)});
    path += "\\" + name;
  }
  image.MakeDir(dir, "ABCDEF", {20});
  image.MakeDir(dir, "ABCDEFGH", {21});
  image.MakeFile(dir, "ABCDEFGH.TXT", {22});
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);

  const FileTree& t = tree->tree;
  const uint32_t short79 = FindPath(t, path + "\\ABCDEF");
  ASSERT_NE(short79, kNoNode);
  EXPECT_EQ(DisplayName(t[short79]), "ABCDEF");
  EXPECT_EQ(ShownPath(t, short79, false), path + "\\ABCDEF");
  // Only the first 79 characters are looked at: what follows them is never seen.
  EXPECT_EQ(FindPath(t, path + "\\ABCDEF\\NOSUCH"), short79);
  EXPECT_EQ(FindPath(t, path + "\\ABCDEFGH"), short79);
  EXPECT_EQ(FindPath(t, path + "\\ABCDEFGH.TXT"), short79);

  const uint32_t longer = Child(t, t[short79].parent, "ABCDEFGH");
  ASSERT_NE(longer, kNoNode);
  EXPECT_EQ(ShownPath(t, longer, false), path + "\\ABCDEF");
  EXPECT_EQ(ShownPath(t, Child(t, t[short79].parent, "abcdefgh.txt"), false), path + "\\abcdef");
  // By long names the path is whole.
  EXPECT_EQ(ShownPath(t, longer, true), path + "\\ABCDEFGH");
}

TEST(TreeLookup, FindOwnerSearchesDepthFirstInListOrder) {
  FatImage image = LookupDisk();
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  struct Case {
    uint16_t cluster;
    const char* owner;  // nullptr: none
  };
  const Case cases[] = {
      {5, "\\DOS"},
      {6, "\\DOS\\sort.exe"},
      {8, "\\DOS\\UTIL\\x.com"},
      {50, "\\DOS\\UTIL\\x.com"},  // also Z.TXT's; the directories come first and are searched
      {10, "\\TOOLS"},
      {11, "\\TOOLS"},  // also INNER.BIN's; a directory's own chain is tested first
      {13, "\\TOOLS\\inner.bin"},
      {20, "\\readme.txt"},
      {40, "\\a.txt"},  // also B.TXT's, stored first; A.TXT comes first in the list
      {30, nullptr},    // lost
      {100, nullptr},   // free
      {0, nullptr},
      {1, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OwnerPath(*tree, c.cluster), c.owner == nullptr ? "" : c.owner) << c.cluster;
  }
}

TEST(TreeLookup, ChainsAndTheirGaps) {
  struct Case {
    const char* name;
    std::vector<uint16_t> clusters;
    bool gaps;
  };
  const Case cases[] = {
      {"EMPTY", {}, false},         {"ONE", {10}, false},     {"RUN", {20, 21, 22}, false},
      {"SKIP", {30, 32, 33}, true}, {"BACK", {41, 40}, true}, {"LATE", {50, 51, 60}, true},
  };
  FatImage image;
  for (const Case& c : cases) {
    image.MakeFile(FatImage::Root(), c.name, c.clusters, kAttrArchive,
                   static_cast<uint32_t>(c.clusters.size() * 512));
  }
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  for (const Case& c : cases) {
    std::string name = c.name;
    for (char& ch : name) ch = static_cast<char>(ch - 'A' + 'a');
    const uint32_t entry = Child(tree->tree, name);
    ASSERT_NE(entry, kNoNode) << name;
    const uint32_t start = tree->tree[entry].startCluster;
    EXPECT_EQ(ChainFacts(tree->fat.table).HasGaps(start), c.gaps) << name;
    const std::vector<uint32_t> chain = FollowChain(tree->fat.table, start);
    EXPECT_EQ(chain, std::vector<uint32_t>(c.clusters.begin(), c.clusters.end())) << name;
  }
}

TEST(TreeLookup, DeepTreeAnsweredWithoutRecursion) {
  constexpr uint16_t kDepth = 30000;
  FatImage image = FatImage::WithClusters(40000);
  FatDir dir = FatImage::Root();
  for (uint16_t level = 0; level < kDepth; ++level) {
    dir = image.MakeDir(dir, "D", {static_cast<uint16_t>(2 + level)});
  }
  image.MakeFile(dir, "BOTTOM.TXT", {39000});
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  std::string expected;
  while (expected.size() < 79) expected += "\\D";
  EXPECT_EQ(OwnerPath(*tree, 39000), expected.substr(0, 79));
  EXPECT_EQ(OwnerPath(*tree, 39001), "");
}

}  // namespace
