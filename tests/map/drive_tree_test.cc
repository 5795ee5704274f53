/*
 * Checks how ReadDriveTree turns a volume's directories into a FileTree. The tests build a
 * FatImage in memory, mount it on a DOS object and load its FAT first, because the reader follows
 * the cluster chains and takes the boot sector from that FAT; LoadTree does these steps in one
 * call. The tree is then examined through node indexes, starting at kRoot, and the source's list
 * of reads shows which clusters were fetched and in what order. Later tests damage the boot
 * sector, the chains or the source itself, and expect either a shorter directory or a failed
 * reading with an empty tree.
 */
#include "map/drive_tree.h"
#include "fs/fat_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "fs/text_utils.h"
#include "map/disk_reader.h"
#include "map/fat_table.h"
#include "pc/dos_services.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/fixture_drive.h"
#include "tests/fixtures/sample_disk.h"
#include "tests/map/loaded_tree.h"

namespace {

// A stored entry of a test directory: "NAME.EXT" as its bytes stand, and its attributes.
struct Stored {
  std::string name;
  uint8_t attr = kAttrArchive;
};

// A floppy whose root holds the given entries; directories get a cluster each.
FatImage RootHolding(const std::vector<Stored>& stored) {
  FatImage image;
  // Data clusters start at 2. Every directory takes the next number, since two that shared a
  // cluster would not both be given its entries.
  uint16_t next = 2;
  for (const Stored& s : stored) {
    if ((s.attr & kAttrDirectory) != 0) {
      image.MakeDir(FatImage::Root(), s.name, {next++}, s.attr);
    } else {
      image.AddEntry(FatImage::Root(), NamedEntry(s.name, s.attr));
    }
  }
  return image;
}

// Deleted entries up to slot `end` of the directory: skipped, but not the end of it.
void FillWithDeleted(FatImage& image, const FatDir& dir, size_t end) {
  // A first byte of 0 marks a free slot, and the first free slot ends a directory. Filling those
  // below `end` lets the reader get to entries placed further on; slots already in use keep their
  // entries.
  for (size_t slot = 0; slot < end; ++slot) {
    if (image.Bytes()[image.EntryOffset(dir, slot)] == 0) {
      image.SetEntryAt(dir, slot,
                       NamedEntry("\xE5"
                                  "OLD" +
                                  std::to_string(slot)));
    }
  }
}

TEST(DirTreeReader, ListsDirectoriesFirstThenFilesInByteOrder) {
  struct Case {
    const char* what;
    std::vector<Stored> stored;
    std::vector<std::string> listed;
  };
  // Files are ordered by the lower-case name they are shown with: "_a" comes before "a" because
  // 0x5F is below 0x61, although the stored "A" (0x41) is below "_". Directories keep their stored
  // case, so "B", "_" and "b" stand in that order. "\x80x" comes last, which a signed comparison
  // would put first.
  const Case cases[] = {
      {"a DOS root",
       {{"WINDOWS", kAttrDirectory}, {"DOS", kAttrDirectory}, {"COMMAND.COM"}, {"AUTOEXEC.BAT"}},
       {"DOS", "WINDOWS", "autoexec.bat", "command.com"}},
      {"bytes compared unsigned, a beginning before the longer name",
       {{"ZZ"},
        {"_A"},
        {"\x80X"},
        {"AB.C"},
        {"A"},
        {"b", kAttrDirectory},
        {"B", kAttrDirectory},
        {"_", kAttrDirectory},
        {"ABC", kAttrDirectory},
        {"AB", kAttrDirectory}},
       {"AB", "ABC", "B", "_", "b", "_a", "a", "ab.c", "zz", "\x80x"}},
      {"attributes other than the directory bit do not order",
       {{"C.SYS", kAttrSystem | kAttrHidden}, {"B.TXT", kAttrReadOnly}, {"A.TXT", 0}},
       {"a.txt", "b.txt", "c.sys"}},
  };
  for (const Case& c : cases) {
    auto tree = LoadTree(RootHolding(c.stored));
    ASSERT_TRUE(tree->treeRead) << c.what;
    EXPECT_EQ(Names(tree->tree), c.listed) << c.what;
  }
}

TEST(DirTreeReader, EntriesTakeTheStoredFields) {
  struct Case {
    std::string name;
    std::string ext;
    uint8_t attr;
    std::string shown;
  };
  // Spaces at either end of the name go and inner ones stay, so " A B" with "X Y" shows as "a b.x
  // y". A blank extension adds no dot, and zero bytes are not padding. The literals after \x81 are
  // split because "BE" would otherwise be taken as further hex digits.
  const Case cases[] = {
      {"README  ", "   ", kAttrArchive, "readme"},
      {"COMMAND ", "COM", kAttrArchive, "command.com"},
      {"DOS     ", "   ", kAttrDirectory, "DOS"},
      {"NAME    ", "EXT", kAttrDirectory, "NAME.EXT"},
      {"Mixed   ", "   ", kAttrDirectory, "Mixed"},
      {"mIxEd   ", "TxT", kAttrArchive, "mixed.txt"},
      {" A B    ", "X Y", kAttrArchive, "a b.x y"},
      {"\x81"
       "BER    ",
       "   ", kAttrArchive,
       "\x81"
       "ber"},
      {"\x05OO     ", "   ", kAttrArchive, "\x05oo"},
      {"        ", "TXT", kAttrArchive, ".txt"},
      {std::string("AB\0\0\0\0\0\0", 8), "   ", kAttrArchive, std::string("ab\0\0\0\0\0\0", 8)},
  };
  FatImage image;
  // All entries carry the same recognisable values. Cluster 0x1234 is 4,660, past the floppy's
  // last cluster of 2,848, so the directories among them are listed without any contents being
  // read.
  for (const Case& c : cases)
    image.AddEntry(FatImage::Root(),
                   RawEntry{c.name, c.ext, c.attr, 0x1234, 0xDEADBEEF, 0x6543, 0x2211});
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  const FileTree& t = tree->tree;
  EXPECT_EQ(t[FileTree::kRoot].childCount, std::size(cases));
  for (const Case& c : cases) {
    const uint32_t node = Child(t, c.shown);
    ASSERT_NE(node, kNoNode) << c.name;
    EXPECT_EQ(t[node].attr, c.attr);
    EXPECT_EQ(t[node].parent, FileTree::kRoot);
    EXPECT_EQ(t[node].startCluster, 0x1234u);
    EXPECT_EQ(t[node].size, 0xDEADBEEF);
    // The two stored words are joined into one value, 0x6543 as the low half and 0x2211 as the
    // high half.
    EXPECT_EQ(t[node].times.modified, 0x22116543u);
    EXPECT_EQ(t[node].childCount, 0u);  // a directory past the volume holds nothing
  }
}

TEST(DirTreeReader, SkipsDeletedLabelsLongNamesAndDotsInSubdirectories) {
  FatImage image;
  const FatDir root = FatImage::Root();
  image.AddLabel("ZIRORE");
  // Attribute 0x0F marks a piece of a long file name; it has the volume bit set, as a label does.
  std::array<uint8_t, 32> longName = EncodeEntry(RawEntry{"\x41r\0e\0a\0d\0", "\0\0\0", 0x0F});
  image.AddRawEntry(root, longName);
  image.AddEntry(root, NamedEntry("\xE5OO.TXT"));
  image.AddEntry(root, NamedEntry(".PROFILE"));  // the root keeps names that begin with "."
  // The volume bit outweighs the directory bit: this entry appears neither as a directory nor as a
  // file.
  image.AddEntry(root, NamedEntry("ODD", kAttrDirectory | kAttrVolume, 9));
  image.AddEntry(root, NamedEntry("KEEP.TXT"));
  const FatDir sub = image.MakeDir(root, "SUB", {2});
  // In a subdirectory a name that begins with "." is skipped, even when it is longer than the "."
  // and ".." entries; the same name in the root is kept.
  image.AddEntry(sub, NamedEntry(".PROFILE"));
  image.AddRawEntry(sub, longName);
  image.AddEntry(sub, NamedEntry("\xE5GONE", kAttrDirectory, 3));
  image.AddEntry(sub, NamedEntry("LABEL", kAttrVolume));
  image.AddEntry(sub, NamedEntry("IN.TXT"));

  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  EXPECT_EQ(Names(tree->tree), (std::vector<std::string>{"SUB", ".profile", "keep.txt"}));
  EXPECT_EQ(Names(tree->tree, Child(tree->tree, "SUB")), (std::vector<std::string>{"in.txt"}));
}

TEST(DirTreeReader, FirstFreeEntryEndsTheDirectory) {
  FatImage image;
  const FatDir root = FatImage::Root();
  image.AddEntry(root, NamedEntry("A"));
  // The "." and ".." entries take slots 0 and 1, so X1 and X2 land in 2 and 3. A cluster of 512
  // bytes has 16 slots, which makes slot 16 the first of cluster 11.
  const FatDir sub = image.MakeDir(root, "SUB", {10, 11});
  image.SetEntryAt(root, 3, NamedEntry("AFTER"));  // slot 2 stays free
  image.AddEntry(sub, NamedEntry("X1"));
  image.AddEntry(sub, NamedEntry("X2"));
  image.SetEntryAt(sub, 5, NamedEntry("X3"));   // slot 4 stays free
  image.SetEntryAt(sub, 16, NamedEntry("X4"));  // the second cluster

  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  EXPECT_EQ(Names(tree->tree), (std::vector<std::string>{"SUB", "a"}));
  EXPECT_EQ(Names(tree->tree, Child(tree->tree, "SUB")), (std::vector<std::string>{"x1", "x2"}));
  for (const RecordingSource::Read& read : tree->source->Reads()) {
    EXPECT_NE(read.offset, image.ClusterOffset(11)) << "no cluster after the end is read";
  }
}

TEST(DirTreeReader, KeepsTheFirstOfTwoEqualEntries) {
  FatImage image;
  const FatDir root = FatImage::Root();
  image.AddEntry(root, NamedEntry("A.TXT", kAttrArchive, 5, 100));
  image.AddEntry(root, NamedEntry("A.TXT", kAttrArchive, 9, 200));
  const FatDir first = image.MakeDir(root, "X", {20});
  image.AddEntry(first, NamedEntry("IN1"));
  // The second X has a cluster of its own, so the list under X tells which of the two was kept:
  // "in1" comes from the first.
  const FatDir second = image.MakeDir(root, "X", {21});
  image.AddEntry(second, NamedEntry("IN2"));
  // Shown as "x" and listed among the files, it does not count as equal to the directory X.
  image.AddEntry(root, NamedEntry("X"));  // a file: not the same kind

  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  EXPECT_EQ(Names(tree->tree), (std::vector<std::string>{"X", "a.txt", "x"}));
  EXPECT_EQ(tree->tree[Child(tree->tree, "a.txt")].startCluster, 5);
  EXPECT_EQ(tree->tree[Child(tree->tree, "a.txt")].size, 100u);
  EXPECT_EQ(Names(tree->tree, Child(tree->tree, "X")), (std::vector<std::string>{"in1"}));
}

TEST(DirTreeReader, ManyEqualEntriesKeepTheFirstOfEach) {
  // Names with repeats, in an order that is neither sorted nor reversed; each entry's size
  // tells which stored entry it was.
  FatImage image = FatImage::WithClusters(5000);
  std::vector<uint32_t> firstSize(101, 0);
  std::vector<bool> seen(101, false);
  for (uint32_t i = 0; i < 300; ++i) {
    // 101 is prime, so multiples of 37 pass through all 101 keys before one repeats: 0, 37, 74, 10
    // and so on. 300 entries are two full rounds and 98 more, so every name is stored two or three
    // times.
    const uint32_t key = (i * 37) % 101;
    // The kind depends on the key alone, so repeats of a name are equal entries. Sizes start at 1,
    // which keeps 0 free to mean "not stored yet" in firstSize.
    image.AddEntry(FatImage::Root(),
                   NamedEntry(Numbered("N", static_cast<int>(key)),
                              (key % 3 == 0) ? kAttrDirectory : kAttrArchive, 0, i + 1));
    if (!seen[key]) firstSize[key] = i + 1;
    seen[key] = true;
  }
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  const FileTree& t = tree->tree;
  const std::span<const TreeNode> entries = t.Children(FileTree::kRoot);
  ASSERT_EQ(entries.size(), 101u);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) {
      // A result of -1 for each neighbouring pair shows the order and also that no equal entries
      // are left.
      EXPECT_EQ(CompareNodes(entries[i - 1], entries[i]), -1);
    }
  }
  for (uint32_t key = 0; key < 101; ++key) {
    std::string name = Numbered("N", static_cast<int>(key));
    if (key % 3 != 0) name = LowerCaseStr(name);
    const uint32_t node = Child(t, name);
    ASSERT_NE(node, kNoNode) << name;
    EXPECT_EQ(t[node].size, firstSize[key]) << name;
  }
}

TEST(DirTreeReader, ReadsADirectoryInChainOrder) {
  struct Case {
    const char* what;
    int filesInFirstCluster;
    bool endInFirstCluster;
    std::vector<std::string> expectLast;
  };
  // With "." and "..", 14 files fill the 16 slots of the first cluster, so the reader must go on
  // to the next. With 3 files slot 5 is free and ends the directory there.
  const Case cases[] = {
      {"both clusters, 7 first", 14, false, {"g1"}},
      {"an end in cluster 7 leaves cluster 3 unread", 3, true, {}},
  };
  for (const Case& c : cases) {
    FatImage image;
    const FatDir dir = image.MakeDir(FatImage::Root(), "DIR", {7, 3});
    // The chain runs from cluster 7 back to 3, so reading in disk order would give the wrong
    // sequence. 0xFFF is the FAT12 end mark.
    EXPECT_EQ(image.GetEntry(7), 3);
    EXPECT_EQ(image.GetEntry(3), 0xFFF);
    for (int i = 1; i <= c.filesInFirstCluster; ++i) {
      image.AddEntry(dir, NamedEntry(Numbered("F", i)));
    }
    image.SetEntryAt(dir, 16, NamedEntry("G1"));
    auto tree = LoadTree(image);
    ASSERT_TRUE(tree->treeRead) << c.what;
    const uint32_t list = Child(tree->tree, "DIR");
    EXPECT_EQ(tree->tree[list].childCount, c.filesInFirstCluster + c.expectLast.size()) << c.what;
    EXPECT_EQ(Child(tree->tree, list, "g1") != kNoNode, !c.expectLast.empty()) << c.what;

    std::vector<uint64_t> clusterReads;
    // Clusters 7 and 3 are not neighbours on the disk, so a read of either starts at that
    // cluster's own offset and can be picked out by it.
    for (const RecordingSource::Read& read : tree->source->Reads()) {
      if (read.offset == image.ClusterOffset(7) || read.offset == image.ClusterOffset(3)) {
        clusterReads.push_back(read.offset);
      }
    }
    std::vector<uint64_t> expected = {image.ClusterOffset(7)};
    if (!c.endInFirstCluster) expected.push_back(image.ClusterOffset(3));
    EXPECT_EQ(clusterReads, expected) << c.what;
  }
}

TEST(DirTreeReader, LinksRootEntriesAndTheirDirectories) {
  auto tree = LoadTree(MakeSampleDisk());
  ASSERT_TRUE(tree->treeRead);
  const FileTree& t = tree->tree;
  EXPECT_EQ(t[FileTree::kRoot].parent, kNoNode);
  EXPECT_EQ(t[FileTree::kRoot].attr, kAttrDirectoryBit);
  EXPECT_EQ(t[FileTree::kRoot].startCluster, 0u);
  // Every entry's parent is the directory whose entries hold it; files hold none.
  int directories = 0;
  for (uint32_t node = 0; node < t.Size(); ++node) {
    // A node's children lie side by side, from firstChild on for childCount nodes, so links are
    // followed by index arithmetic.
    for (uint32_t i = 0; i < t[node].childCount; ++i)
      EXPECT_EQ(t[t[node].firstChild + i].parent, node);
    if (node == FileTree::kRoot) continue;
    if (t[node].IsDirectory()) {
      ++directories;
    } else {
      EXPECT_EQ(t[node].childCount, 0u) << DisplayName(t[node]);
    }
  }
  EXPECT_EQ(directories, 7);  // DOS, UTIL, OLD, GAMES, SAVES, DOCS, TEMP
  EXPECT_EQ(Names(t),
            (std::vector<std::string>{"DOCS", "DOS", "GAMES", "TEMP", "autoexec.bat", "command.com",
                                      "config.sys", "empty.txt", "io.sys", "msdos.sys"}));

  tree->tree.Clear();
  EXPECT_TRUE(tree->tree.Empty());
}

TEST(DirTreeReader, RootInOneTransferAndEachClusterInOne) {
  // Four sectors per cluster make 2,048 bytes, or 64 slots, which is why A is filled up to slot 64
  // below.
  FatImage image = FatImage::WithClusters(5000, 4);
  const FatDir a = image.MakeDir(FatImage::Root(), "A", {10, 20});
  image.MakeDir(a, "B", {30});
  image.MakeFile(a, "FILE.TXT", {40, 41});
  FillWithDeleted(image, a, 64);  // so that A's second cluster is read as well
  image.AddEntry(a, NamedEntry("LAST.TXT"));
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);

  // A second reading into the same tree starts afresh.
  tree->source->ClearReads();
  ASSERT_TRUE(ReadDriveTree(tree->dos, 0, tree->fat, tree->tree));
  // The comparison is exact in order and number, so it also shows that clusters 40 and 41 are not
  // fetched: they hold a file's contents, not a directory's.
  const std::vector<RecordingSource::Read> expected = {
      // Not the boot sector: the tree is laid out by the one the FAT was loaded by.
      {uint64_t{image.RootStartSector()} * 512, 512 * 32},  // the whole root
      {image.ClusterOffset(10), 2048},                      // A, cluster by cluster
      {image.ClusterOffset(20), 2048},
      {image.ClusterOffset(30), 2048},  // A\B
  };
  EXPECT_EQ(tree->source->Reads(), expected);
  EXPECT_EQ(Names(tree->tree, Child(tree->tree, "A")),
            (std::vector<std::string>{"B", "file.txt", "last.txt"}));
}

TEST(DirTreeReader, DirectoriesWithoutReadableStartGetEmptyLists) {
  FatImage image;
  const FatDir root = FatImage::Root();
  // Clusters 0 and 1 are not data clusters, and 2,849 is the first number past the volume. Such a
  // directory stays in the list, with nothing in it, and does not fail the reading.
  image.AddEntry(root, NamedEntry("ZERO", kAttrDirectory, 0));
  image.AddEntry(root, NamedEntry("ONE", kAttrDirectory, 1));
  image.AddEntry(root, NamedEntry("PAST", kAttrDirectory, 2849));  // lastCluster is 2848
  image.AddEntry(root, NamedEntry("FAR", kAttrDirectory, 0xFFFF));
  const FatDir good = image.MakeDir(root, "GOOD", {5});
  // Cluster 5 itself can be read, so its entries still count; the chain simply ends where it
  // points outside the volume.
  image.SetEntry(5, 2900);  // its chain leaves the volume
  image.AddEntry(good, NamedEntry("IN.TXT"));
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  EXPECT_EQ(Names(tree->tree), (std::vector<std::string>{"FAR", "GOOD", "ONE", "PAST", "ZERO"}));
  for (const char* name : {"FAR", "ONE", "PAST", "ZERO"}) {
    const uint32_t entry = Child(tree->tree, name);
    ASSERT_NE(entry, kNoNode) << name;
    EXPECT_TRUE(tree->tree[entry].IsDirectory()) << name;
    EXPECT_EQ(tree->tree[entry].childCount, 0u) << name;
  }
  EXPECT_EQ(Names(tree->tree, Child(tree->tree, "GOOD")), (std::vector<std::string>{"in.txt"}));
}

TEST(DirTreeReader, LoopsAndCrossLinksEndWhereAClusterWasReadBefore) {
  FatImage image;
  const FatDir root = FatImage::Root();
  const FatDir dos = image.MakeDir(root, "DOS", {5});
  const FatDir sub = image.MakeDir(dos, "SUB", {6});
  // Following this entry would lead from SUB back to DOS without end. It is listed as a directory,
  // but cluster 5 has been read already, so it gets no children.
  image.AddEntry(sub, NamedEntry("LOOP", kAttrDirectory, 5));  // back to DOS
  image.AddEntry(sub, NamedEntry("SELF", kAttrDirectory, 6));
  image.AddEntry(sub, NamedEntry("F.TXT"));
  // A and B share their tail: B's chain runs into A's second cluster.
  const FatDir a = image.MakeDir(root, "A", {10, 11});
  image.AddEntry(a, NamedEntry("A1"));
  // Fills the first cluster's 16 slots, so that A2 goes into the first slot of cluster 11.
  FillWithDeleted(image, a, 16);
  image.AddEntry(a, NamedEntry("A2"));
  const FatDir b = image.MakeDir(root, "B", {12});
  image.AddEntry(b, NamedEntry("B1"));
  image.SetEntry(12, 11);
  // A chain that loops on itself.
  const FatDir ring = image.MakeDir(root, "RING", {20, 21});
  image.AddEntry(ring, NamedEntry("R1"));
  FillWithDeleted(image, ring, 16);
  image.AddEntry(ring, NamedEntry("R2"));
  image.SetEntry(21, 20);

  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  const FileTree& t = tree->tree;
  const uint32_t subList = Child(t, Child(t, "DOS"), "SUB");
  EXPECT_EQ(Names(t, subList), (std::vector<std::string>{"LOOP", "SELF", "f.txt"}));
  EXPECT_EQ(t[Child(t, subList, "LOOP")].childCount, 0u);
  EXPECT_EQ(t[Child(t, subList, "SELF")].childCount, 0u);
  EXPECT_EQ(Names(tree->tree, Child(tree->tree, "A")), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(Names(tree->tree, Child(tree->tree, "B")), (std::vector<std::string>{"b1"}));
  EXPECT_EQ(Names(tree->tree, Child(tree->tree, "RING")), (std::vector<std::string>{"r1", "r2"}));
  // No cluster is read twice: DOS, SUB, A twice, B, RING twice.
  std::vector<uint64_t> offsets;
  // The distance between two neighbouring clusters gives the cluster size in bytes.
  const uint64_t clusterBytes = image.ClusterOffset(3) - image.ClusterOffset(2);
  for (const RecordingSource::Read& read : tree->source->Reads()) {
    // Reads below cluster 2 belong to the boot sector, the FAT and the root. A read that covers
    // several clusters in one transfer is split into one offset per cluster, so that repeats are
    // found whatever the transfer size.
    if (read.offset < image.ClusterOffset(2)) continue;
    for (uint64_t at = 0; at < read.length; at += clusterBytes) offsets.push_back(read.offset + at);
  }
  EXPECT_EQ(offsets.size(), 7u);
  // Sorting puts equal offsets next to each other, which adjacent_find needs in order to see a
  // repeat.
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
}

TEST(DirTreeReader, DirectoriesCrossLinkedAtTheStartShareOnce) {
  FatImage image;
  const FatDir dos = image.MakeDir(FatImage::Root(), "DOS", {5});
  image.AddEntry(dos, NamedEntry("SORT.EXE"));
  // ALIAS is stored after DOS but sorts before it, so the outcome shows that directories are read
  // in the order of the sorted list.
  image.AddEntry(FatImage::Root(), NamedEntry("ALIAS", kAttrDirectory, 5));
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  // ALIAS comes first in the list and is read first; DOS then finds its cluster taken.
  EXPECT_EQ(Names(tree->tree, Child(tree->tree, "ALIAS")), (std::vector<std::string>{"sort.exe"}));
  EXPECT_EQ(tree->tree[Child(tree->tree, "DOS")].childCount, 0u);
}

TEST(DirTreeReader, TreeDeeperThanAnyStackIsRead) {
  constexpr uint16_t kDepth = 60000;
  FatImage image = FatImage::WithClusters(65000);
  FatDir dir = FatImage::Root();
  for (uint16_t level = 0; level < kDepth; ++level) {
    // Every level has a cluster of its own, 2 up to 60,001, which fits 16 bits and the volume's
    // 65,000 clusters. A reader that called itself for each level would need 60,000 nested calls.
    dir = image.MakeDir(dir, "D", {static_cast<uint16_t>(2 + level)});
  }
  image.AddEntry(dir, NamedEntry("BOTTOM.TXT"));
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  const FileTree& t = tree->tree;
  uint32_t at = FileTree::kRoot;
  int depth = 0;
  // Goes down while a directory's one child is again a directory; the deepest one holds a file, so
  // the loop stops there.
  while (t[at].childCount == 1 && t[t[at].firstChild].IsDirectory()) {
    at = t[at].firstChild;
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(Names(t, at), (std::vector<std::string>{"bottom.txt"}));
  // Releasing the tree has to cope with the same depth, so it is part of the test.
  tree.reset();
}

TEST(DirTreeReader, NoLimitOnEntriesPerDirectory) {
  // A FAT16 root of 65,520 entries (4,095 sectors), stored in descending order, the hardest
  // order for a sorted list.
  FatGeometry g;
  g.rootEntries = 65520;
  g.totalSectors = 70000;
  g.mediaId = 0xF8;
  FatImage image(g);
  ASSERT_EQ(image.Type(), FatType::Fat16);
  char name[16];
  for (int i = 65519; i >= 0; --i) {
    // Eight digits of fixed width make byte order the same as numeric order. 65,519 is 0xFFEF,
    // stored first and expected last as "0000ffef".
    std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(i));
    image.AddEntry(FatImage::Root(), NamedEntry(name));
  }
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  const std::span<const TreeNode> root = tree->tree.Children(FileTree::kRoot);
  ASSERT_EQ(root.size(), 65520u);
  EXPECT_EQ(DisplayName(root.front()), "00000000");
  EXPECT_EQ(DisplayName(root.back()), "0000ffef");
  // ASSERT stops at the first pair out of order instead of reporting up to 65,519 of them.
  for (size_t i = 1; i < root.size(); ++i) {
    ASSERT_EQ(CompareNodes(root[i - 1], root[i]), -1) << i;
  }

  // A subdirectory of 20,000 entries over 1,251 clusters.
  FatImage volume = FatImage::WithClusters(30000);
  std::vector<uint16_t> clusters;
  // 1,251 clusters of 16 slots give 20,016, enough for 20,000 entries with "." and "..". 1,250
  // clusters would be two slots short.
  for (uint16_t c = 100; c < 100 + 1251; ++c) clusters.push_back(c);
  const FatDir big = volume.MakeDir(FatImage::Root(), "BIG", clusters);
  for (int i = 19999; i >= 0; --i) {
    std::snprintf(name, sizeof name, "S%07d", i);
    volume.AddEntry(big, NamedEntry(name));
  }
  auto bigTree = LoadTree(volume);
  ASSERT_TRUE(bigTree->treeRead);
  const std::span<const TreeNode> list = bigTree->tree.Children(Child(bigTree->tree, "BIG"));
  ASSERT_EQ(list.size(), 20000u);
  EXPECT_EQ(DisplayName(list.front()), "s0000000");
  EXPECT_EQ(DisplayName(list.back()), "s0019999");
}

// A DOS that trusts whatever the boot sector says: it serves 512-byte sectors of the bytes and
// reports a valid drive, so that the reader's own guards are what stands between a damaged boot
// sector and the reads. Like any DOS it never writes past the buffer it is given.
class TrustingDos : public DosServices {
 public:
  explicit TrustingDos(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  DosAllocation GetAllocation(uint8_t) override { return {1, 512, 2847}; }
  uint16_t AbsoluteRead(uint8_t, uint16_t count, uint16_t startSector,
                        std::span<uint8_t> buffer) override {
    return Serve(startSector, count, buffer);
  }
  uint16_t AbsoluteReadLarge(uint8_t, const SectorRequest& request) override {
    return Serve(request.startSector, request.count, request.buffer);
  }
  uint32_t requests = 0;

 private:
  // The start is taken as 64 bits so that multiplying by 512 cannot wrap: a 32-bit sector number
  // from 8,388,608 on would overflow 32 bits.
  uint16_t Serve(uint64_t startSector, uint16_t count, std::span<uint8_t> buffer) {
    const uint64_t bytes = uint64_t{count} * 512;
    // Counted ahead of the checks, so that refused requests are included in the number a test
    // expects.
    ++requests;
    if (buffer.size() < bytes) return kReadErrorBadRequest;
    if (startSector * 512 + bytes > bytes_.size()) return kReadErrorPastEnd;
    std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(startSector * 512), bytes, buffer.begin());
    return 0;
  }
  std::vector<uint8_t> bytes_;
};

// The program's FAT as LoadFat would build it from the image, without reading through DOS.
FatTable FatOf(const FatImage& image) {
  FatTable fat = FatTable::WithLastCluster(image.LastCluster());
  // Runs from 0 to the last cluster inclusive, so the two reserved entries are filled as well.
  for (uint32_t c = 0; c <= image.LastCluster(); ++c)
    fat.SetEntry(c, NormaliseEntry(image.Type(), image.GetEntry(c)));
  // The reader lays out the tree by this boot sector and does not read it again, so damage done to
  // the image reaches it through here.
  fat.boot = ReadBootSector(image.Bytes());
  return fat;
}

FatImage FloppyWithTree() {
  FatImage image;
  const FatDir dos = image.MakeDir(FatImage::Root(), "DOS", {5});
  image.MakeDir(dos, "SUB", {6});
  image.MakeFile(dos, "SORT.EXE", {7, 8});
  image.MakeFile(FatImage::Root(), "COMMAND.COM", {9});
  return image;
}

TEST(DirTreeReader, DamagedGeometryFailsWithoutUnboundedReads) {
  struct Poke {
    size_t offset;
    uint16_t value;
    bool word;
  };
  struct Case {
    const char* what;
    std::vector<Poke> pokes;
    uint32_t reads;  // the root's: the boot sector is the one the FAT was loaded by
  };
  // With 16-byte sectors the root is 224 * 32 / 16 = 448 sectors in a 7,168-byte buffer, while
  // this DOS needs 448 * 512 bytes and refuses. With 1-byte sectors, 65,535 entries make 2,097,120
  // sectors, more than a 16-bit count holds, so no request is made. 5,000 reserved sectors put the
  // root past the floppy's 2,880.
  const Case cases[] = {
      {"no jump at the start", {{boot_offset::kJump, 0x00, false}}, 0},
      {"zero bytes per sector", {{boot_offset::kBytesPerSector, 0, true}}, 0},
      {"zero sectors per cluster", {{boot_offset::kSectorsPerCluster, 0, false}}, 0},
      {"sectors smaller than DOS's: the root does not fit its buffer",
       {{boot_offset::kBytesPerSector, 16, true}},
       1},
      {"a root of more sectors than one transfer holds",
       {{boot_offset::kBytesPerSector, 1, true}, {boot_offset::kRootEntries, 65535, true}},
       0},
      {"a root past the end of the volume", {{boot_offset::kReservedSectors, 5000, true}}, 1},
  };
  for (const Case& c : cases) {
    FatImage image = FloppyWithTree();
    // The damage must be done before FatOf copies the boot sector out of the image.
    for (const Poke& poke : c.pokes) {
      if (poke.word) {
        image.PokeWord(poke.offset, poke.value);
      } else {
        image.PokeByte(poke.offset, static_cast<uint8_t>(poke.value));
      }
    }
    FatTable fat = FatOf(image);
    TrustingDos dos(image.Bytes());
    FileTree tree;
    EXPECT_FALSE(ReadDriveTree(dos, 0, fat, tree)) << c.what;
    EXPECT_TRUE(tree.Empty()) << c.what;
    EXPECT_EQ(dos.requests, c.reads) << c.what;
    // A failed reading must leave the caller's FAT complete, with entries 0 to lastCluster still
    // in it.
    EXPECT_EQ(fat.table.Entries().size(), size_t{fat.lastCluster} + 1) << "the FAT given back";
  }
  // The undamaged image reads through the same DOS.
  FatImage image = FloppyWithTree();
  // Shows that the failures above come from the damage and not from the way TrustingDos serves
  // sectors.
  TrustingDos dos(image.Bytes());
  FatTable fat = FatOf(image);
  FileTree tree;
  EXPECT_TRUE(ReadDriveTree(dos, 0, fat, tree));
  EXPECT_EQ(Names(tree), (std::vector<std::string>{"DOS", "command.com"}));
}

TEST(DirTreeReader, AnUnreadableDirectoryFailsTheWholeReading) {
  const FatImage pristine = FloppyWithTree();
  // Cluster 6 is SUB's only cluster. An image cut off at its start still holds DOS in cluster 5,
  // so the reading fails after part of the tree has been found.
  const uint64_t sub = pristine.ClusterOffset(6);
  const uint64_t root = uint64_t{pristine.RootStartSector()} * 512;
  struct Case {
    const char* what;
    uint64_t failBegin;
    uint64_t failEnd;
    size_t truncateTo;  // 0: the whole image
  };
  // The root's entries all lie in its first sector, yet a bad sixth sector fails the reading,
  // because the root is fetched whole in one transfer.
  const Case cases[] = {
      {"a bad sector in a subdirectory", sub, sub + 512, 0},
      {"a bad sector in the root", root + 5 * 512, root + 6 * 512, 0},
      {"an image that ends before a subdirectory", 0, 0, sub},
      {"an image that ends inside the root", 0, 0, root + 100},
  };
  for (const Case& c : cases) {
    FatImage image = pristine;
    if (c.truncateTo != 0) image.Resize(c.truncateTo);
    DosServices dos;
    auto source = MountBytes(dos, 0, image.Bytes());
    if (c.failEnd != 0) source->FailRange(c.failBegin, c.failEnd);
    FatTable fat;
    // The FAT lies before the root and the data area, so it still loads in every case and the
    // failure comes from the tree's own reads.
    ASSERT_TRUE(LoadFat(dos, 0, fat)) << c.what;
    FileTree tree;
    EXPECT_FALSE(ReadDriveTree(dos, 0, fat, tree)) << c.what;
    EXPECT_TRUE(tree.Empty()) << c.what;
  }
  DosServices nothingMounted;
  FatTable fat;
  FileTree tree;
  EXPECT_FALSE(ReadDriveTree(nothingMounted, 3, fat, tree));
}

TEST(DirTreeReader, RootReadToItsLastEntryAndNoFurther) {
  // 17 entries fill one sector and the first slot of a second: the partial sector is read, and
  // what lies in it past the root's last entry is not taken for one.
  FatGeometry g;
  g.rootEntries = 17;
  FatImage image(g);
  for (int i = 0; i < 17; ++i) image.AddEntry(FatImage::Root(), NamedEntry(Numbered("F", i)));
  // Written straight to the bytes of slot 17: the root has slots 0 to 16, so this one lies outside
  // it but in the same sector as the last.
  image.Poke(image.RootStartSector() * 512 + 17 * 32, EncodeEntry(NamedEntry("BEYOND")));
  auto tree = LoadTree(image);
  ASSERT_TRUE(tree->treeRead);
  EXPECT_EQ(tree->tree[FileTree::kRoot].childCount, 17u);
  EXPECT_NE(Child(tree->tree, "f16"), kNoNode);
  EXPECT_EQ(Child(tree->tree, "beyond"), kNoNode);
}

}  // namespace

// A directory is read as reading it cluster by cluster gives: a failing cluster after the one
// that ends the directory is never needed, one before it fails the read.
TEST(DirTreeReader, AFailedRunOfClustersIsReadAgainClusterByCluster) {
  struct Case {
    const char* name;
    bool endInFirst;  // the directory ends in its first cluster
    bool read;        // the tree can be read
  };
  for (const Case c : {Case{"end before the bad cluster", true, true},
                       Case{"bad cluster before the end", false, false}}) {
    SCOPED_TRACE(c.name);
    FatImage image;
    // The three clusters follow one another on the disk, so they can be read as one run, and the
    // bad cluster 11 makes that whole run fail.
    const FatDir dir = image.MakeDir(FatImage::Root(), "DIR", {10, 11, 12});
    image.AddEntry(dir, NamedEntry("FIRST.TXT"));
    // Left unfilled, slot 3 is free and ends the directory within cluster 10. Filled to slot 16,
    // the directory has no end there, and the bad cluster is needed.
    if (!c.endInFirst) FillWithDeleted(image, dir, 16);
    auto tree = std::make_unique<LoadedTree>();
    tree->source = MountBytes(tree->dos, 0, image.Bytes());
    // Covers exactly cluster 11. The range is set between mounting and loading, which is why the
    // steps of LoadTree are written out here.
    tree->source->FailRange(image.ClusterOffset(11), image.ClusterOffset(12));
    ASSERT_TRUE(LoadFat(tree->dos, 0, tree->fat));
    EXPECT_EQ(ReadDriveTree(tree->dos, 0, tree->fat, tree->tree), c.read);
    if (c.read) {
      EXPECT_EQ(Names(tree->tree, Child(tree->tree, "DIR")),
                (std::vector<std::string>{"first.txt"}));
    }
  }
}
