// Deleted entries read with their names and without: the same entries in the same order, the
// same clusters, sizes and attributes, the names left empty only when they are not wanted.

#include "analysis/deleted_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/sector_source.h"
#include "tests/fixtures/fat_image.h"

namespace {

TEST(DeletedEntries, WithoutNamesTheSameEntriesInTheSameOrder) {
  FatImage image = FatImage::WithClusters(300);
  const FatDir sub = image.MakeDir(FatImage::Root(), "SUB", {2});
  image.MakeFile(FatImage::Root(), "KEEP.TXT", {3, 4});
  image.AddEntry(FatImage::Root(), NamedEntry("\xE5OO.TXT", kAttrArchive, 4, 700));
  image.AddEntry(sub, NamedEntry("\xE5"
                                 "AR.DAT",
                                 kAttrReadOnly, 40, 12));
  image.AddEntry(sub, NamedEntry("\xE5OLD", kAttrDirectory, 0, 0));
  image.AddEntry(FatImage::Root(), NamedEntry("\xE5"
                                              "IG.BIN",
                                              kAttrArchive, 299, 1 << 20));
  MemorySource source(image.Bytes());
  const std::optional<Geometry> g = DecideGeometry(ReadBootSector(image.Bytes()));
  ASSERT_TRUE(g.has_value());
  VolumeSectorReader reader(source, 0, 0, g->bytesPerSector);
  AllocationTable table;
  FileTree tree;
  ASSERT_TRUE(table.Load(reader, *g));
  ASSERT_TRUE(tree.Read(reader, *g, table));
  std::vector<DeletedEntry> named, bare;
  ASSERT_TRUE(ForEachDeletedEntry(reader, *g, table, tree,
                                  [&](const DeletedEntry& e) { named.push_back(e); }));
  ASSERT_TRUE(ForEachDeletedEntry(
      reader, *g, table, tree, [&](const DeletedEntry& e) { bare.push_back(e); }, false));
  ASSERT_EQ(named.size(), 4u);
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
    EXPECT_NE(named[i].longName, "");
  }
  EXPECT_EQ(named[0].startCluster, 4u);
  EXPECT_EQ(named[1].size, uint32_t{1} << 20);
}

}  // namespace

namespace {

struct Walked {
  std::vector<DeletedEntry> entries;
  bool allRead = false;
};

Walked WalkDeleted(const FatImage& image) {
  MemorySource source(image.Bytes());
  const std::optional<Geometry> g = DecideGeometry(ReadBootSector(image.Bytes()));
  Walked walked;
  if (!g) return walked;
  VolumeSectorReader reader(source, 0, 0, g->bytesPerSector);
  AllocationTable table;
  FileTree tree;
  if (!table.Load(reader, *g) || !tree.Read(reader, *g, table)) return walked;
  walked.allRead = ForEachDeletedEntry(reader, *g, table, tree,
                                       [&](const DeletedEntry& e) { walked.entries.push_back(e); });
  return walked;
}

// A directory deleted as DOS deletes one: its entry marked, its chain freed, its clusters left.
FatDir DeletedDir(FatImage& image, const FatDir& parent, std::string_view name, uint16_t cluster) {
  const FatDir dir = image.MakeDir(parent, name, {cluster});
  std::string stored(name);
  stored.resize(11, ' ');
  for (size_t i = 0; i < image.SlotsOf(parent); ++i) {
    const size_t at = image.EntryOffset(parent, i);
    if (std::equal(stored.begin(), stored.end(),
                   image.Bytes().begin() + static_cast<ptrdiff_t>(at)))
      image.PokeByte(at, 0xE5);
  }
  image.SetEntry(cluster, 0);
  return dir;
}

// Deleted directories are entered three deep, their entries (deleted or not) after them with
// their paths; entries that lead back to a cluster read already (the directory itself, its
// parent) and a cluster taken since (no "." and "..": not a directory) are not entered, so the
// walk ends.
TEST(DeletedEntries, DeletedDirectoriesAreEnteredOnceEach) {
  FatImage image = FatImage::WithClusters(300);
  const FatDir d1 = DeletedDir(image, FatImage::Root(), "D1", 10);
  const FatDir d2 = DeletedDir(image, d1, "D2", 11);
  const FatDir d3 = DeletedDir(image, d2, "D3", 12);
  image.AddEntry(d3, NamedEntry("\xE5"
                                "EEP.TXT",
                                kAttrArchive, 20, 100));
  image.AddEntry(d3, NamedEntry("UNMARKED.TXT", kAttrArchive, 21, 100));
  image.AddEntry(d3, NamedEntry("\xE5"
                                "ELF",
                                kAttrDirectory, 12, 0));
  image.AddEntry(d3, NamedEntry("\xE5"
                                "OP",
                                kAttrDirectory, 10, 0));
  image.MakeFile(FatImage::Root(), "LIVE.TXT", {30});
  image.AddEntry(FatImage::Root(), NamedEntry("\xE5"
                                              "AKEN",
                                              kAttrDirectory, 30, 0));
  const Walked walked = WalkDeleted(image);
  ASSERT_TRUE(walked.allRead);
  std::vector<std::string> paths;
  for (const DeletedEntry& e : walked.entries) {
    paths.push_back(e.insidePath + "\\" + e.name + " " + std::to_string(e.depth));
  }
  const std::vector<std::string> expected = {
      "\\?1 0",
      "\\?1\\?2 1",
      "\\?1\\?2\\?3 2",
      "\\?1\\?2\\?3\\?EEP.TXT 3",
      "\\?1\\?2\\?3\\UNMARKED.TXT 3",
      "\\?1\\?2\\?3\\?ELF 3",
      "\\?1\\?2\\?3\\?OP 3",
      "\\?AKEN 0",
  };
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(walked.entries[4].longName, "UNMARKED.TXT");
  EXPECT_EQ(walked.entries[3].insideLongPath, "?1/?2/?3/");
}

}  // namespace
