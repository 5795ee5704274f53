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

// Lays out small FAT volumes in memory and compares what ForEachDeletedEntry reports, and in which
// order, with lists written by hand. A walk needs the geometry first, then the allocation table
// loaded with it, then the file tree read with both; WalkDeleted does these steps for the tests
// that need no more than the entries, while two tests do them by hand to pass the names flag or a
// memo. The check on a single 32-byte slot, OrphanSlotPasses, is tested apart from any volume, by
// changing one sound slot at a time.
TEST(DeletedEntries, WithoutNamesTheSameEntriesInTheSameOrder) {
  FatImage image = FatImage::WithClusters(300);
  const FatDir sub = image.MakeDir(FatImage::Root(), "SUB", {2});
  image.MakeFile(FatImage::Root(), "KEEP.TXT", {3, 4});
  // Cluster 4 belongs to KEEP.TXT by now, yet the entry must still report it as its start: the
  // walk gives what the entry says, not what the table holds.
  image.AddEntry(FatImage::Root(), NamedEntry("\xE5OO.TXT", kAttrArchive, 4, 700));
  // The literal is split because a hex escape runs on over every hex digit after it: written in
  // one piece, the A would become part of the escape and not of the name.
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
  // The last argument, false, asks for the entries without names; the call above leaves it out and
  // gets them.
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
    // These entries are stored under a short name alone, and the long name is still filled in, so
    // an empty one tells that names were not asked for.
    EXPECT_NE(named[i].longName, "");
  }
  EXPECT_EQ(named[0].startCluster, 4u);
  // The entry of this size is ?IG.BIN, added last but reported second: the root's deleted entries
  // come before those inside SUB.
  EXPECT_EQ(named[1].size, uint32_t{1} << 20);
}

}  // namespace

namespace {

struct Walked {
  std::vector<DeletedEntry> entries;
  // Stays false when the geometry, the table or the tree can't be had, so a test that asserts it
  // first does not take a volume that failed to load for one with no deleted entries.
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
  // A directory entry stores its name as 11 bytes padded with blanks, so "D1" has to grow by nine
  // blanks before it can match the raw slot. This works for names without an extension, as there
  // is no dot to take out.
  stored.resize(11, ' ');
  for (size_t i = 0; i < image.SlotsOf(parent); ++i) {
    const size_t at = image.EntryOffset(parent, i);
    if (std::equal(stored.begin(), stored.end(),
                   image.Bytes().begin() + static_cast<ptrdiff_t>(at)))
      image.PokeByte(at, 0xE5);
  }
  // The freed cluster keeps its bytes, with "." and ".." in them, and the returned handle still
  // leads there, so a test can go on adding entries to a directory that is deleted already.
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
  // Leads to cluster 12, which is D3's own, and the next entry leads to D1's cluster 10. Both must
  // be listed, at depth 3, with nothing below them.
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
    // One string holds path and depth, so a single comparison checks both along with the order. An
    // entry in the root has an empty insidePath and depth 0, which gives "\?1 0" for D1.
    paths.push_back(e.insidePath + "\\" + e.name + " " + std::to_string(e.depth));
  }
  // The order is depth first: all that lies below ?1 comes before ?AKEN, the next deleted entry of
  // the root. UNMARKED.TXT keeps its first letter since its own slot was never marked, though the
  // directory around it was.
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
  // The two paths are built differently: insidePath puts a backslash before each part,
  // insideLongPath puts a slash after each, so the long one can take a name directly behind it.
  EXPECT_EQ(walked.entries[3].insideLongPath, "?1/?2/?3/");
}

}  // namespace

namespace {

// What The Sleuth Kit takes for an entry in free space, case by case as its fls lists them (or
// not) on volumes laid out so: one slot changed from a deleted file's entry.
TEST(OrphanSlots, PassAsTheSleuthKitTakesThem) {
  // The two limits a slot is held against: no size above kDataBytes and no plain cluster number
  // above kLast. The cases try each limit and the value one past it.
  constexpr uint64_t kDataBytes = 1'000'000;
  constexpr uint32_t kLast = 20'000;
  struct Case {
    const char* what;
    std::function<void(std::array<uint8_t, 32>&)> change;
    bool passes;
  };
  // These helpers return a change to be made later, so they capture by copy: their parameters are
  // gone by the time the change runs. Offsets are those of a FAT directory entry: 0 name, 11
  // attributes, 14 and 16 creation time and date, 18 access date, 20 high cluster word, 22 and 24
  // write time and date, 26 low cluster word, 28 size.
  auto at = [](size_t offset, uint8_t value) {
    return [=](std::array<uint8_t, 32>& s) { s[offset] = value; };
  };
  // Stores the low byte first, as FAT does: 0xFFF8 at 26 puts F8h into byte 26 and FFh into byte
  // 27.
  auto word = [](size_t offset, uint16_t value) {
    return [=](std::array<uint8_t, 32>& s) {
      s[offset] = static_cast<uint8_t>(value);
      s[offset + 1] = static_cast<uint8_t>(value >> 8);
    };
  };
  auto dword = [](size_t offset, uint32_t value) {
    return [=](std::array<uint8_t, 32>& s) {
      for (size_t i = 0; i < 4; ++i) s[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
  };
  auto whole = [](uint8_t fill, uint8_t attr) {
    return [=](std::array<uint8_t, 32>& s) {
      s.fill(fill);
      s[11] = attr;
    };
  };
  // Copies exactly 11 bytes, so each literal passed has to be padded with blanks to that length; a
  // shorter one would be read past its end.
  auto named = [](const char* eleven, uint8_t attr) {
    return [=](std::array<uint8_t, 32>& s) {
      std::copy(eleven, eleven + 11, s.begin());
      s[11] = attr;
    };
  };
  // Each value breaks a single field. A time holds the hour from bit 11 and the minute from bit 5,
  // a date the month from bit 5 and the day in the low five bits, so badMonth is month 13 with a
  // valid day 1 and can be refused for its month alone.
  const uint16_t badHour = 24 << 11, badMinute = 60 << 5, badMonth = (13 << 5) | 1;
  constexpr uint16_t kDate = (40 << 9) | (5 << 5) | 17;
  const std::vector<Case> cases = {
      {"a deleted file", [](auto&) {}, true},
      {"an entry not marked", at(0, 'O'), true},
      {"first byte 05h", at(0, 0x05), true},
      {"lower case, ~ ! ' and bytes past 7Fh", named("\xE5r~!'\x7F\xE9 t\x80 ", 0x20), true},
      {"a control byte in the name", at(2, 0x01), false},
      {"a control byte in the extension", at(9, 0x1F), false},
      {"a blank inside the name", named("\xE5  A    TXT", 0x20), false},
      {"a blank inside the extension", named("\xE5RPHAN T T", 0x20), false},
      {"a blank name", named("        TXT", 0x20), false},
      {"attribute 40h", at(11, 0x60), false},
      {"attribute 80h", at(11, 0xA0), false},
      {"directory and label", at(11, 0x18), false},
      {"directory and archive", at(11, 0x30), true},
      {"a label", at(11, 0x08), true},
      {"write hour 24", word(22, badHour), false},
      {"write minute 60", word(22, badMinute), false},
      {"seconds count 31", word(22, 31), false},
      {"seconds count 30", word(22, 30), true},
      {"creation hour 24", word(14, badHour), false},
      {"creation month 13", word(16, badMonth), false},
      {"access month 13", word(18, badMonth), false},
      {"write month 13", word(24, badMonth), false},
      {"write day 0", word(24, 1 << 5), false},
      {"no dates at all",
       [&](auto& s) {
         word(24, 0)(s);
         word(16, 0)(s);
         word(18, 0)(s);
       },
       true},
      {"the data area's size", dword(28, kDataBytes), true},
      {"past the data area's size", dword(28, kDataBytes + 1), false},
      {"a file of some size on no cluster", word(26, 0), false},
      {"an empty file on no cluster",
       [&](auto& s) {
         word(26, 0)(s);
         dword(28, 0)(s);
         word(24, kDate)(s);
       },
       true},
      {"a directory on no cluster",
       [&](auto& s) {
         // The size of 10 from the starting slot is left in place: a file with a size and no
         // cluster is refused, a directory is not. One date that is set, here the access date and
         // in the case before the write date, is enough for an entry on no cluster.
         word(26, 0)(s);
         at(11, 0x10)(s);
         word(18, kDate)(s);
       },
       true},
      {"an empty file on no cluster and of no time",
       [&](auto& s) {
         word(26, 0)(s);
         dword(28, 0)(s);
         // Clears both times and all three dates. The same slot with one date left in it passes,
         // so this is what separates the two pairs of cases.
         for (const size_t field : {14, 16, 18, 22, 24}) word(field, 0)(s);
       },
       false},
      {"a directory on no cluster and of no time",
       [&](auto& s) {
         word(26, 0)(s);
         at(11, 0x10)(s);
         for (const size_t field : {14, 16, 18, 22, 24}) word(field, 0)(s);
       },
       false},
      {"the lower-case flags", at(12, 0x18), true},
      {"another flag", at(12, 0x01), false},
      {"a flag above the lower-case ones", at(12, 0x20), false},
      {"creation hundredths 200", at(13, 200), true},
      {"creation hundredths 201", at(13, 201), false},
      {"the last cluster", word(26, kLast), true},
      {"past the last cluster", word(26, kLast + 1), false},
      {"a reserved value", word(26, 0xFFF0), false},
      {"an end-of-chain mark", word(26, 0xFFF8), true},
      {"a high word, on FAT16 another field", word(20, 7), true},
      {"the last end-of-chain mark", word(26, 0xFFFF), true},
      {"\".\"", named(".          ", 0x10), true},
      {"\"..\"", named("..         ", 0x10), true},
      {"a VFAT slot, order 1", whole(0x01, 0x0F), true},
      {"a VFAT slot, order 41h",
       [&](auto& s) {
         whole(0x07, 0x0F)(s);
         // The order byte has to be set after whole, which fills byte 0 too. 41h is order 1 with
         // the mark of the last slot, 40h.
         s[0] = 0x41;
       },
       true},
      {"a deleted VFAT slot",
       [&](auto& s) {
         whole(0x07, 0x0F)(s);
         s[0] = 0xE5;
       },
       true},
      {"a VFAT slot of order 55h",
       [&](auto& s) {
         whole(0x07, 0x0F)(s);
         s[0] = 0x55;
       },
       false},
      {"a VFAT slot of FFh bytes", whole(0xFF, 0x0F), false},
      {"a slot of zeros", whole(0x00, 0x00), false},
      {"a slot of FFh bytes", whole(0xFF, 0xFF), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh slot for each case, a deleted file of 10 bytes on cluster 50, so that changes don't
    // add up and a refusal comes from the one change made.
    std::array<uint8_t, 32> slot = EncodeEntry(NamedEntry("\xE5RPHAN.TXT", kAttrArchive, 50, 10));
    c.change(slot);
    EXPECT_EQ(OrphanSlotPasses(slot, kDataBytes, FatType::Fat16, kLast), c.passes);
  }
  for (const char refused : std::string_view("\"*+,./:;<=>?[\\]|")) {
    SCOPED_TRACE(std::string("the character ") + refused);
    std::array<uint8_t, 32> slot = EncodeEntry(NamedEntry("\xE5RPHAN.TXT", kAttrArchive, 50, 10));
    slot[3] = static_cast<uint8_t>(refused);
    EXPECT_FALSE(OrphanSlotPasses(slot, kDataBytes, FatType::Fat16, kLast));
    // Byte 3 lies in the name and byte 9 in the extension. A plain letter goes back into byte 3
    // first, or the second refusal could still be due to the name.
    slot[3] = 'P';
    slot[9] = static_cast<uint8_t>(refused);
    EXPECT_FALSE(OrphanSlotPasses(slot, kDataBytes, FatType::Fat16, kLast));
  }
  // FAT32's first cluster takes both words, so past the last cluster only the end-of-chain
  // marks pass; FAT12's marks are its own.
  struct FirstCase {
    FatType type;
    uint32_t first;
    bool passes;
  };
  // FAT32 compares all 32 bits: F0000032h is refused though its low 28 bits are cluster 50. On
  // FAT16 the low word FFF0h is refused in the table above but passes here beside a high word of
  // 7, so the high word does have a say.
  const FirstCase firsts[] = {
      {FatType::Fat32, kLast, true},       {FatType::Fat32, kLast + 1, false},
      {FatType::Fat32, 0x0007FFF0, false}, {FatType::Fat32, 0x0FFFFFF7, false},
      {FatType::Fat32, 0x0FFFFFF8, true},  {FatType::Fat32, 0x0FFFFFFF, true},
      {FatType::Fat32, 0xFFFFFFFF, false}, {FatType::Fat32, 0xF0000032, false},
      {FatType::Fat16, 0x00010032, true},  {FatType::Fat12, 0x0FF7, false},
      {FatType::Fat12, 0x0FF8, true},      {FatType::Fat16, 0x0007FFF0, true},
  };
  for (const FirstCase& c : firsts) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " " + std::to_string(c.first));
    std::array<uint8_t, 32> slot = EncodeEntry(NamedEntry("\xE5RPHAN.TXT", kAttrArchive, 50, 10));
    // Splits the number over the entry's two cluster words, low byte first: 0x0FFFFFF8 becomes F8h
    // FFh at 26 and FFh 0Fh at 20.
    for (size_t i = 0; i < 2; ++i) {
      slot[26 + i] = static_cast<uint8_t>(c.first >> (8 * i));
      slot[20 + i] = static_cast<uint8_t>(c.first >> (16 + 8 * i));
    }
    // FAT12 gets a last cluster of its own, since 0x0FF7 is 4087: below kLast it would count as a
    // data cluster, while past 4000 it has to be refused.
    EXPECT_EQ(OrphanSlotPasses(slot, kDataBytes, c.type, c.type == FatType::Fat12 ? 4000 : kLast),
              c.passes);
  }
}

// The prefix tells an entry found by the search of free clusters from one the walk reached through
// a directory.
std::string Where(const DeletedEntry& e) {
  return (e.orphan ? "orphan " : "") + std::to_string(e.depth) + " " + e.insidePath + "\\" + e.name;
}

// A deleted directory whose entry a new file took: what its free cluster holds is found, its
// subdirectory (in a lower cluster than itself) listed with its entries inside it and not
// beside it. A sector whose first slot is no entry, a live file's cluster, and a deleted
// directory the walk reads hold no orphans; zeros between entries end nothing.
TEST(DeletedEntries, OrphansAreFoundInFreeClustersOnly) {
  FatImage image = FatImage::WithClusters(300);
  const FatDir orphan = DeletedDir(image, FatImage::Root(), "ORPH", 10);
  // ORPH took the root's first slot, so writing NEW.TXT over it removes the one entry that led to
  // cluster 10.
  image.Poke(image.EntryOffset(FatImage::Root(), 0), EncodeEntry(NamedEntry("NEW.TXT")));
  // The name carries the deletion mark from the start, so freeing cluster 5 is all that is left to
  // do. A search that goes up the clusters meets 5 before 10, where the entry for ?SUB lies, and
  // must still list ?EEP.TXT once, below ?SUB at depth 1.
  const FatDir sub = image.MakeDir(orphan, "\xE5SUB", {5});
  image.SetEntry(5, 0);
  image.AddEntry(sub, NamedEntry("\xE5"
                                 "EEP.TXT",
                                 kAttrArchive, 30, 100));
  image.AddEntry(orphan, NamedEntry("\xE5ILE.TXT", kAttrArchive, 20, 600));
  // Cluster 40: its sector's first slot is no entry; cluster 41: entries with zeros between.
  image.Poke(image.ClusterOffset(40) + 32,
             EncodeEntry(NamedEntry("\xE5OT.TXT", kAttrArchive, 3, 1)));
  // Slot 1 of this cluster holds an entry that would pass by itself; it is missing from the
  // expected list because slot 0 is refused.
  image.PokeByte(image.ClusterOffset(40), 0x01);
  image.Poke(image.ClusterOffset(41), EncodeEntry(NamedEntry("\xE5IRST.TXT", kAttrArchive, 3, 1)));
  image.Poke(image.ClusterOffset(41) + 5 * 32, EncodeEntry(NamedEntry("\xE5"
                                                                      "AFTER.TXT",
                                                                      kAttrArchive, 3, 1)));
  // A live file whose bytes look like entries, and a deleted directory in a live one.
  image.MakeFile(FatImage::Root(), "LIVE.DAT", {50});
  image.Poke(image.ClusterOffset(50), EncodeEntry(NamedEntry("\xE5N.TXT", kAttrArchive, 3, 1)));
  const FatDir reached = DeletedDir(image, FatImage::Root(), "GONE", 60);
  image.AddEntry(reached, NamedEntry("\xE5"
                                     "EACHED.TXT",
                                     kAttrArchive, 61, 1));
  const Walked walked = WalkDeleted(image);
  ASSERT_TRUE(walked.allRead);
  std::vector<std::string> where;
  for (const DeletedEntry& e : walked.entries) where.push_back(Where(e));
  // What the walk reaches comes first, then the orphans. ?EACHED.TXT lies in a free cluster too,
  // but the walk has read it, so it is not repeated as an orphan.
  EXPECT_EQ(where, (std::vector<std::string>{
                       "0 \\?ONE",
                       "1 \\?ONE\\?EACHED.TXT",
                       "orphan 0 \\$OrphanFiles\\?SUB",
                       "orphan 1 \\$OrphanFiles\\?SUB\\?EEP.TXT",
                       "orphan 0 \\$OrphanFiles\\?ILE.TXT",
                       "orphan 0 \\$OrphanFiles\\?IRST.TXT",
                       "orphan 0 \\$OrphanFiles\\?AFTER.TXT",
                   }));
  EXPECT_EQ(walked.entries[5].insideLongPath, "$OrphanFiles/");
  EXPECT_EQ(walked.entries[3].insideLongPath, "$OrphanFiles/?SUB/");
  EXPECT_EQ(walked.entries[4].size, 600u);
  EXPECT_EQ(walked.entries[4].startCluster, 20u);
}

// Free space full of directories, each "." and ".." and then entries leading to itself and to
// the next: every cluster is read once, and the walk ends.
TEST(DeletedEntries, OrphanDirectoriesThatLeadBackEnd) {
  FatImage image = FatImage::WithClusters(2000);
  for (uint16_t c = 2; c <= image.LastCluster(); ++c) {
    const size_t at = image.ClusterOffset(c);
    image.Poke(at, EncodeEntry(NamedEntry(".", kAttrDirectory, c)));
    image.Poke(at + 32, EncodeEntry(NamedEntry("..", kAttrDirectory, 0)));
    // Slots 2 to 15 give 14 entries for each cluster, the even ones leading to the cluster itself
    // and the odd ones to the next. No table entry is set, so all these clusters are free.
    for (size_t slot = 2; slot < 16; ++slot) {
      const uint16_t to = slot % 2 == 0 ? c : static_cast<uint16_t>(c + 1);
      image.Poke(at + slot * 32, EncodeEntry(NamedEntry(Numbered("\xE5", static_cast<long>(slot)),
                                                        kAttrDirectory, to)));
    }
  }
  const Walked walked = WalkDeleted(image);
  EXPECT_TRUE(walked.allRead);
  // 2,000 clusters of 14 entries make 28,000 if each is read once; "." and ".." are not reported.
  // Following each link anew would go far beyond that.
  EXPECT_LE(walked.entries.size(), size_t{2000} * 14);
}

// A volume whose free space is all entries: the search keeps kMaxOrphans of them and says it
// stopped short; with and without names alike.
TEST(DeletedEntries, AHugeCountOfOrphansIsCut) {
  FatImage image = FatImage::WithClusters(8000, 1, FatType::Fat16);  // 128,000 slots
  const std::array<uint8_t, 32> slot = EncodeEntry(NamedEntry("\xE5ILE.TXT", kAttrArchive, 3, 100));
  for (uint32_t c = 2; c <= image.LastCluster(); ++c) {
    const size_t at = image.ClusterOffset(static_cast<uint16_t>(c));
    for (size_t k = 0; k < image.ClusterBytes(); k += 32) image.Poke(at + k, slot);
  }
  MemorySource source(image.Bytes());
  const std::optional<Geometry> g = DecideGeometry(ReadBootSector(image.Bytes()));
  ASSERT_TRUE(g.has_value());
  VolumeSectorReader reader(source, 0, 0, g->bytesPerSector);
  AllocationTable table;
  FileTree tree;
  ASSERT_TRUE(table.Load(reader, *g));
  ASSERT_TRUE(tree.Read(reader, *g, table));
  for (const bool names : {false, true}) {
    SCOPED_TRACE(names);
    size_t count = 0;
    // A new memo for each turn, so that cut and slots speak of that search alone.
    OrphanSearchMemo memo;
    // Returns true although the search is cut: reaching the limit is no read error, and memo.cut
    // is where a caller learns that there was more.
    ASSERT_TRUE(ForEachDeletedEntry(
        reader, *g, table, tree, [&](const DeletedEntry&) { ++count; }, names, &memo));
    // Nothing was added to the root, so the count is made up of orphans alone and can equal the
    // limit exactly.
    EXPECT_EQ(count, kMaxOrphans);
    EXPECT_TRUE(memo.cut);
    EXPECT_EQ(memo.slots.size(), kMaxOrphans);
  }
}

}  // namespace
