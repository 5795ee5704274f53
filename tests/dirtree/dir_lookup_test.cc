/*
 * Checks path lookup, path naming, owner search and chain questions on a tree of linked directory
 * lists. A test lays out a FatImage, LoadTree turns it into lists and a FAT, and treeRead is
 * asserted before the lists are used. In the tree, subdir leads from an entry down to its list and
 * owner from an entry to the list that holds it. Results are compared by pointer or by EntryPath.
 * LookupDisk serves three of the tests, so a change to its names or clusters changes what they
 * expect.
 */
#include "dirtree/dir_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dirtree/loaded_tree.h"
#include "tests/fixtures/fat_image.h"

namespace {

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
  // Set after MakeFile, so that the link out of 13 leads into the middle of TOOLS's own chain 10,
  // 11 and cluster 11 has two holders.
  image.SetEntry(13, 11);  // INNER.BIN: 13, 11
  image.MakeFile(root, "README.TXT", {20});
  image.MakeFile(root, "EMPTY.TXT", {}, kAttrArchive, 0);
  // Stored before A.TXT but listed after it, which lets the owner test tell list order from stored
  // order.
  image.MakeFile(root, "B.TXT", {40});
  image.MakeFile(root, "A.TXT", {41});
  image.SetEntry(41, 40);  // A.TXT: 41, 40
  image.MakeFile(root, "Z.TXT", {50});
  // No directory entry names cluster 30, so it is in use in the FAT and yet has no owner.
  image.Chain({30});  // lost
  return image;
}

TEST(DirLookup, FindPathNamesEntriesFromTheRoot) {
  auto tree = LoadTree(LookupDisk());
  ASSERT_TRUE(tree->treeRead);
  const DirEntry* rootEntry = tree->root.rootEntry.get();
  struct Case {
    const char* path;
    const char* found;  // its EntryPath; nullptr for none
  };
  // A: and C: lead to the same tree, letter case does not matter, and a closing backslash is
  // dropped even behind a file. The dot names find nothing, although DOS is a subdirectory.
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
    const DirEntry* found = FindPath(tree->root, c.path);
    if (c.found == nullptr) {
      EXPECT_EQ(found, nullptr) << c.path;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.path;
    EXPECT_EQ(EntryPath(*found), c.found) << c.path;
    if (*c.found == '\0') {
      // An empty path must give the root's own entry, the very object, whose subdir is the list
      // the search began in.
      EXPECT_EQ(found, rootEntry) << c.path;
      EXPECT_EQ(found->subdir, &tree->root);
    }
  }
}

TEST(DirLookup, PathsOfEntriesAndLists) {
  auto tree = LoadTree(LookupDisk());
  ASSERT_TRUE(tree->treeRead);
  const DirList& root = tree->root;
  const DirEntry* dos = Child(root, "DOS");
  ASSERT_NE(dos, nullptr);
  EXPECT_EQ(EntryPath(*root.rootEntry), "");
  EXPECT_EQ(EntryPath(*Child(root, "readme.txt")), "\\readme.txt");
  EXPECT_EQ(EntryPath(*dos), "\\DOS");
  EXPECT_EQ(EntryPath(*Child(*dos->subdir, "sort.exe")), "\\DOS\\sort.exe");
  EXPECT_EQ(ListPath(root), "");
  EXPECT_EQ(ListPath(*dos->subdir), "\\DOS");
  EXPECT_EQ(ListPath(*Child(*dos->subdir, "UTIL")->subdir), "\\DOS\\UTIL");
}

TEST(DirLookup, PathsCutAtSeventyNineCharacters) {
  // Eight levels of eight-letter names make 72 characters; "\ABCDEF" brings them to 79.
  FatImage image;
  FatDir dir = FatImage::Root();
  std::string path;
  // Level 1 is AAAAAAA1 in cluster 2 and level 8 is AAAAAAA8 in cluster 9. Each level adds a
  // backslash and eight letters, so 8 * 9 = 72.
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

  const DirEntry* short79 = FindPath(tree->root, path + "\\ABCDEF");
  ASSERT_NE(short79, nullptr);
  EXPECT_EQ(short79->name, "ABCDEF");
  EXPECT_EQ(EntryPath(*short79), path + "\\ABCDEF");
  // Only the first 79 characters are looked at: what follows them is never seen.
  EXPECT_EQ(FindPath(tree->root, path + "\\ABCDEF\\NOSUCH"), short79);
  // 72 + 9 = 81 characters are cut to 79, which leaves "\ABCDEF" as the last part, so the shorter
  // directory is found in place of the one named.
  EXPECT_EQ(FindPath(tree->root, path + "\\ABCDEFGH"), short79);
  EXPECT_EQ(FindPath(tree->root, path + "\\ABCDEFGH.TXT"), short79);

  // Fetched from the list by name, since FindPath cannot reach a path of 81 characters.
  const DirEntry* longer = Child(*short79->owner, "ABCDEFGH");
  ASSERT_NE(longer, nullptr);
  EXPECT_EQ(EntryPath(*longer), path + "\\ABCDEF");
  // Two entries can therefore have paths that differ in letter case alone, or not at all: a cut
  // path does not identify its entry.
  EXPECT_EQ(EntryPath(*Child(*short79->owner, "abcdefgh.txt")), path + "\\abcdef");
  EXPECT_EQ(ListPath(*longer->subdir), path + "\\ABCDEF");
}

TEST(DirLookup, FindOwnerSearchesDepthFirstInListOrder) {
  FatImage image = LookupDisk();
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  struct Case {
    uint16_t cluster;
    const char* owner;  // nullptr: none
  };
  // Where two chains share a cluster, the expected owner depends on the order of the search, so
  // these rows fix that order: a directory's own chain, then what lies below it, then the next
  // entry in the list.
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
    const DirEntry* owner = FindOwner(tree->fat, tree->root, c.cluster);
    if (c.owner == nullptr) {
      EXPECT_EQ(owner, nullptr) << c.cluster;
    } else {
      ASSERT_NE(owner, nullptr) << c.cluster;
      EXPECT_EQ(EntryPath(*owner), c.owner) << c.cluster;
    }
  }
  // A search below the root looks at that list and what is under it only.
  const DirList& dosList = *Child(tree->root, "DOS")->subdir;
  // Cluster 5 belongs to DOS itself, whose entry is in the root list and not in the list searched
  // here.
  EXPECT_EQ(FindOwner(tree->fat, dosList, 5), nullptr);
  EXPECT_EQ(FindOwner(tree->fat, dosList, 50), Child(*Child(dosList, "UTIL")->subdir, "x.com"));
  EXPECT_EQ(FindOwner(tree->fat, dosList, 20), nullptr);
}

// A gap is any step that is not to the next higher cluster, so BACK's 41, 40 counts although the
// two are neighbours. LATE has its gap at the last step, which shows that the whole chain is
// followed.
TEST(DirLookup, ChainContainsAndHasGaps) {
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
    // Files are listed in lower case. The plain shift is enough because the names in the table
    // hold nothing but capital letters.
    for (char& ch : name) ch = static_cast<char>(ch - 'A' + 'a');
    const DirEntry* entry = Child(tree->root, name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(HasGaps(tree->fat, *entry), c.gaps) << name;
    for (uint16_t cluster : c.clusters) EXPECT_TRUE(ChainContains(tree->fat, *entry, cluster));
    // 0 is in no chain, not even that of EMPTY, which has no clusters.
    EXPECT_FALSE(ChainContains(tree->fat, *entry, 0)) << name;
    // 31 is the cluster SKIP jumps over between 30 and 32, so a test of the range from first to
    // last cluster would wrongly accept it.
    EXPECT_FALSE(ChainContains(tree->fat, *entry, 31)) << name;
  }
}

TEST(DirLookup, DeepTreeAnsweredWithoutRecursion) {
  // The directories take clusters 2 to 30001, one a level, so 39000 is free for the file at the
  // bottom.
  constexpr uint16_t kDepth = 30000;
  FatImage image = FatImage::WithClusters(40000);
  FatDir dir = FatImage::Root();
  for (uint16_t level = 0; level < kDepth; ++level) {
    dir = image.MakeDir(dir, "D", {static_cast<uint16_t>(2 + level)});
  }
  image.MakeFile(dir, "BOTTOM.TXT", {39000});
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  const DirEntry* bottom = FindOwner(tree->fat, tree->root, 39000);
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(bottom->name, "bottom.txt");
  std::string expected;
  while (expected.size() < 79) expected += "\\D";
  // The loop stops at 80 characters, 40 times "\D"; cut to 79 the path ends in a bare backslash.
  EXPECT_EQ(EntryPath(*bottom), expected.substr(0, 79));
  // A cluster without an owner makes the search go through all 30,000 levels and come back with
  // nothing.
  EXPECT_EQ(FindOwner(tree->fat, tree->root, 39001), nullptr);
}

}  // namespace
