// Deleted entries read with their names and without: the same entries in the same order, the
// same clusters, sizes and attributes, the names left empty only when they are not wanted.

#include "report/deleted_entries.h"

#include <gtest/gtest.h>

#include "host/sector_source.h"
#include "tests/fixtures/fat_image.h"

namespace {

// Runs the same walk twice over one in-memory volume, then compares the two lists index by index,
// so a difference in order fails as surely as a difference in content.
TEST(DeletedEntries, WithoutNamesTheSameEntriesInTheSameOrder) {
  FatImage image = FatImage::WithClusters(300);
  const FatDir sub = image.MakeDir(FatImage::Root(), "SUB", {2});
  image.MakeFile(FatImage::Root(), "KEEP.TXT", {3, 4});
  // Starts at cluster 4, which KEEP.TXT's chain 3, 4 also holds; the entry must still be reported,
  // with that start.
  image.AddEntry(FatImage::Root(), NamedEntry("\xE5OO.TXT", kAttrArchive, 4, 700));
  // The literal is split because a hex escape takes every hex digit after it: "A" would otherwise
  // join E5.
  image.AddEntry(sub, NamedEntry("\xE5"
                                 "AR.DAT",
                                 kAttrReadOnly, 40, 12));
  image.AddEntry(sub, NamedEntry("\xE5OLD", kAttrDirectory, 0, 0));
  // Added last but expected at index 1: the root's entries come before those of SUB, whatever the
  // order they were laid in.
  image.AddEntry(FatImage::Root(), NamedEntry("\xE5"
                                              "IG.BIN",
                                              kAttrArchive, 299, 1 << 20));
  MemorySource source(image.Bytes());
  const std::optional<Geometry> g = DecideGeometry(ReadBootSector(image.Bytes()));
  ASSERT_TRUE(g.has_value());
  VolumeSectorReader reader(source, 0, 0, g->bytesPerSector);
  AllocationTable table;
  FileTree tree;
  // The table is loaded first because reading the tree takes it, and the walk below takes both.
  ASSERT_TRUE(table.Load(reader, *g));
  ASSERT_TRUE(tree.Read(reader, *g, table));
  std::vector<DeletedEntry> named, bare;
  ASSERT_TRUE(ForEachDeletedEntry(reader, *g, table, tree,
                                  [&](const DeletedEntry& e) { named.push_back(e); }));
  ASSERT_TRUE(ForEachDeletedEntry(
      reader, *g, table, tree, [&](const DeletedEntry& e) { bare.push_back(e); }, false));
  ASSERT_EQ(named.size(), 4u);
  // Must stop the test on a mismatch, since the loop indexes both lists by the length of `named`.
  ASSERT_EQ(bare.size(), named.size());
  EXPECT_EQ(named[0].name, "?OO.TXT");
  EXPECT_EQ(named[2].name, "?AR.DAT");
  for (size_t i = 0; i < named.size(); ++i) {
    SCOPED_TRACE(named[i].name);
    EXPECT_EQ(bare[i].directory, named[i].directory);
    EXPECT_EQ(bare[i].startCluster, named[i].startCluster);
    EXPECT_EQ(bare[i].size, named[i].size);
    EXPECT_EQ(bare[i].attr, named[i].attr);
    EXPECT_EQ(bare[i].name, "");
    EXPECT_EQ(bare[i].longName, "");
    // Without this, the empty long name just above could pass merely because neither walk fills
    // it.
    EXPECT_NE(named[i].longName, "");
  }
  EXPECT_EQ(named[0].startCluster, 4u);
  EXPECT_EQ(named[1].size, uint32_t{1} << 20);
}

}  // namespace
