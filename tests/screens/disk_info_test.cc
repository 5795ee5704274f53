/*
 * Checks the disk information screen from its counting passes up to the finished text, cell by
 * cell. Volumes are built with FatImage, loaded into a FatTable and a FileTree, and counted in two
 * steps: CountClusterStates reads the table, CountTree walks the tree. BootClustersPerDrive is fed
 * hand-made boot records and checked separately. The screen tests queue a snapshot and a leaving
 * key before ShowDiskInfo runs, since the screen waits for a key, and then compare the snapshot
 * with the expected rows. The figures labelled as from DOS and those from the boot sector have
 * different sources, so some tests change the boot sector after loading to tell them apart.
 */
#include "screens/disk_info.h"
#include "fs/fat_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/chain.h"
#include "map/cluster_chain.h"
#include "map/drive_tree.h"
#include "map/fat_table.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/fixture_drive.h"
#include "tests/screens/screen_rig.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Hand-made models for the counting passes.

FatTable MakeFat(uint16_t lastCluster) {
  return FatTable::WithLastCluster(lastCluster);
}

// A FAT16 entry value as the table holds it.
uint32_t V(uint32_t value) {
  return NormaliseEntry(FatType::Fat16, value);
}

// The counts of a volume as the screen makes them: its FAT read through DOS, its tree, then
// the states and one walk over the tree.
DiskCounters CountedVolume(const FatImage& image) {
  DosServices dos;
  MountBytes(dos, 0, image.Bytes());
  FatTable fat;
  FileTree tree;
  DiskCounters counters;
  // Nonzero on purpose: a pass that added to old counts instead of starting afresh would give
  // wrong figures in the tests that use this helper.
  counters.counts.dirClusters = counters.counts.fileClusters = 77;  // stale figures
  counters.counts.fragmentedFiles = 5;
  // The FAT has to be loaded first, because reading the tree takes it as input.
  EXPECT_TRUE(LoadFat(dos, 0, fat));
  EXPECT_TRUE(ReadDriveTree(dos, 0, fat, tree));
  CountClusterStates(fat, counters);
  CountTree(fat.table, tree, counters);
  return counters;
}

TEST(DiskCountersTest, StateCountCoversClustersTwoToLast) {
  FatTable fat = MakeFat(300);
  // Clusters 0 and 1 hold what any FAT holds there and are never counted.
  fat.SetEntry(0, V(0xFFF0));
  fat.SetEntry(1, V(0xFFFF));
  // The value alone decides the state. 0xFFFF and 0xFFF8 end a file, 0xFFF0, 0xFFF6 and 0xFFF3 are
  // reserved and 0xFFF7 is bad. The other four count as used, even 0x0001 and 0x1234, which point
  // to no data cluster of a table ending at 300.
  const std::vector<std::pair<uint16_t, uint16_t>> entries = {
      {2, 3},      {3, 0xFFFF}, {4, 0xFFF8},  {5, 0x0001},  {6, 0xFFEF},   {7, 0xFFF0},
      {8, 0xFFF6}, {9, 0xFFF7}, {10, 0xFFF7}, {11, 0xFFF7}, {299, 0x1234}, {300, 0xFFF3},
  };
  for (const auto& [cluster, value] : entries) fat.SetEntry(cluster, V(value));
  DiskCounters counters;
  counters.counts.states.fill(999);  // stale figures of an earlier opening
  CountClusterStates(fat, counters);
  EXPECT_EQ(counters.Count(ClusterState::LastInFile), 2);
  EXPECT_EQ(counters.Count(ClusterState::Used), 4);
  EXPECT_EQ(counters.Count(ClusterState::Reserved), 3);
  EXPECT_EQ(counters.Count(ClusterState::Bad), 3);
  // Clusters 2 to 300 are 299; the 12 set above are taken off, and the untouched entries count as
  // free.
  EXPECT_EQ(counters.Count(ClusterState::Free), 299 - 12);
  EXPECT_EQ(counters.Count(ClusterState::NotShown), 0);
  // Used takes in the ends of files: 4 entries with a successor value and 2 last ones.
  EXPECT_EQ(counters.Used(), 6);
  EXPECT_EQ(counters.Total(), 299);

  // Shown bits do not matter: the statistics are of the whole drive.
  MarkAll(fat, false);
  DiskCounters hidden;
  CountClusterStates(fat, hidden);
  EXPECT_EQ(hidden.counts.states, counters.counts.states);
}

TEST(DiskCountersTest, TinyAndFullTables) {
  // With a last cluster of 0 or 1 there is no data cluster, and the count must not run through a
  // range whose end lies before its start.
  for (const uint16_t last : {uint16_t{0}, uint16_t{1}}) {
    FatTable fat = MakeFat(last);
    DiskCounters counters;
    CountClusterStates(fat, counters);
    EXPECT_EQ(counters.Total(), 0) << last;
  }
  // The largest table: 65,534 data clusters, one counter holding them all without wrapping.
  FatTable full = MakeFat(0xFFFF);
  // The loop variable is wider than a cluster number: a 16-bit one would wrap from 0xFFFF to 0 and
  // the loop would not end.
  for (uint32_t cluster = 2; cluster <= 0xFFFF; ++cluster) full.SetEntry(cluster, V(0xFFFF));
  DiskCounters counters;
  CountClusterStates(full, counters);
  EXPECT_EQ(counters.Count(ClusterState::LastInFile), 65534);
  EXPECT_EQ(counters.Total(), 65534);
  // A table without entries (nothing loaded) counts its clusters as free and reads nothing.
  FatTable empty;
  // Claims clusters up to 40 without having entries for them, so clusters 2 to 40 give 39. The
  // counters still hold the full table's figures, which this call has to replace.
  empty.lastCluster = 40;
  CountClusterStates(empty, counters);
  EXPECT_EQ(counters.Count(ClusterState::Free), 39);
}

TEST(DiskCountersTest, OwnedClustersAndEntries) {
  FatImage image;
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "A.TXT", {2, 3, 4});
  image.MakeFile(root, "FRAG.BIN", {5, 7});
  image.AddEntry(root, NamedEntry("EMPTY.TXT"));  // no cluster: counted, never fragged
  const FatDir sub = image.MakeDir(root, "SUB", {8});
  image.MakeFile(sub, "B.TXT", {9, 10});
  const FatDir fragDir = image.MakeDir(sub, "FRAGDIR", {11, 13});
  // A file written backwards is fragged too.
  image.MakeFile(fragDir, "BACK.DAT", {20, 19, 18}, kAttrArchive | kAttrHidden);
  // The chain stands in the FAT but no directory entry leads to it, so these two clusters are used
  // yet owned by nobody.
  image.Chain({40, 41});  // lost
  // A directory entry with no cluster is counted and holds nothing.
  image.AddEntry(root, NamedEntry("NOLIST", kAttrDirectory, 0));

  const DiskCounters counters = CountedVolume(image);
  // SUB has one cluster and FRAGDIR two; the root directory adds nothing here.
  EXPECT_EQ(counters.DirClusters(), 1 + 2);
  EXPECT_EQ(counters.FileClusters(), 3 + 2 + 0 + 2 + 3);
  // Owned clusters are 3 + 10 = 13, and the lost chain brings the used ones to 15.
  EXPECT_EQ(counters.Used(), 15);
  EXPECT_EQ(counters.Lost(), 2);
  // SUB, FRAGDIR and NOLIST. The root is not counted as a directory.
  EXPECT_EQ(counters.DirCount(), 3);
  EXPECT_EQ(counters.FraggedDirCount(), 1);
  EXPECT_EQ(counters.FileCount(), 5);
  // FRAG.BIN jumps from 5 to 7 and BACK.DAT runs downwards; the file without clusters is not
  // counted as fragged.
  EXPECT_EQ(counters.FraggedFileCount(), 2);
}

TEST(DiskCountersTest, CountersWrapAtSixteenBits) {
  // Three files on one chain of 30,000 clusters: 90,000 owned clusters wrap to 24,464, and the
  // lost figure, used minus owned, is 30,000 - 24,464.
  std::vector<uint16_t> chain;
  // Clusters 2 to 30001 are exactly the 30,000 of the volume, so the used count is 30,000 however
  // many files share the chain.
  for (uint16_t cluster = 2; cluster <= 30001; ++cluster) chain.push_back(cluster);
  for (const int files : {3, 2}) {
    FatImage image = FatImage::WithClusters(30000);
    image.MakeFile(FatImage::Root(), "A", chain);
    // The extra entries start at cluster 2 as well. They add owners to the same chain and no used
    // clusters.
    for (int i = 1; i < files; ++i)
      image.AddEntry(FatImage::Root(),
                     NamedEntry(std::string(1, static_cast<char>('A' + i)), kAttrArchive, 2));
    const DiskCounters counters = CountedVolume(image);
    if (files == 3) {
      EXPECT_EQ(counters.FileClusters(), 24464);
      EXPECT_EQ(counters.Lost(), 30000 - 24464);
      // The counts beneath the figures are the true ones.
      EXPECT_EQ(counters.counts.fileClusters, 90000u);
      // The plain counts are wide and signed, so here the shortfall appears as -60,000. Only the
      // figures for the screen are cut to 16 bits.
      EXPECT_EQ(counters.counts.Lost(), 30000 - 90000);
    } else {
      // More owned than used, so the lost figure wraps below zero.
      EXPECT_EQ(counters.FileClusters(), 60000);
      // 30,000 used less 60,000 owned is -30,000, which is 35,536 in 16 bits.
      EXPECT_EQ(counters.Lost(), 65536 - 30000);
      EXPECT_EQ(counters.counts.Lost(), -30000);
    }
  }
}

TEST(DiskCountersTest, DeepTreeIsWalkedWithoutRecursion) {
  // 20,000 nested directories: a recursive walk would need a frame for each.
  constexpr int kDepth = 20000;
  // The ten clusters beyond the directories leave room for FRAG.TXT, which uses 20005 and 20003.
  FatImage image = FatImage::WithClusters(kDepth + 10);
  FatDir dir = FatImage::Root();
  for (int level = 0; level < kDepth; ++level)
    dir = image.MakeDir(dir, "D", {static_cast<uint16_t>(2 + level)});
  image.AddEntry(dir, NamedEntry("LEAF.TXT"));
  image.MakeFile(FatImage::Root(), "FRAG.TXT", {kDepth + 5, kDepth + 3});
  const DiskCounters counters = CountedVolume(image);
  EXPECT_EQ(counters.DirCount(), kDepth);
  EXPECT_EQ(counters.counts.directories, uint64_t{kDepth});
  EXPECT_EQ(counters.DirClusters(), kDepth);
  EXPECT_EQ(counters.FraggedDirCount(), 0);
  // LEAF.TXT sits in the deepest directory, so a count of 2 also proves that the walk reached the
  // bottom.
  EXPECT_EQ(counters.FileCount(), 2);
  EXPECT_EQ(counters.FraggedFileCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// The clusters per drive that the boot record gives.

struct BootFields {
  // The defaults describe a 1.44 MB floppy, and a case changes only what it is about. Unchanged
  // they give 2,880 sectors less 1 reserved, 18 of FATs and 14 of root directory: 2,847 clusters
  // of one sector.
  uint16_t bytesPerSector = 512;
  uint8_t sectorsPerCluster = 1;
  uint16_t reservedSectors = 1;
  uint8_t fatCount = 2;
  uint16_t rootEntries = 224;
  uint16_t totalSectors = 2880;
  uint16_t sectorsPerFat = 9;
  uint32_t totalSectors32 = 0;
  uint8_t extBootSignature = 0x29;
};

BootRecord MakeBoot(const BootFields& f) {
  BootRecord boot;
  // Words are stored low byte first, whatever the byte order of the machine running the test.
  auto word = [&](size_t at, uint16_t v) {
    boot.bytes[at] = static_cast<uint8_t>(v);
    boot.bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  boot.bytes[0] = 0xEB;
  word(11, f.bytesPerSector);
  boot.bytes[13] = f.sectorsPerCluster;
  word(14, f.reservedSectors);
  boot.bytes[16] = f.fatCount;
  word(17, f.rootEntries);
  word(19, f.totalSectors);
  word(22, f.sectorsPerFat);
  // The 32-bit total is written as two words, the low half first.
  word(32, static_cast<uint16_t>(f.totalSectors32));
  word(34, static_cast<uint16_t>(f.totalSectors32 >> 16));
  boot.bytes[38] = f.extBootSignature;
  return boot;
}

TEST(BootClustersPerDriveTest, Cases) {
  struct Case {
    const char* what;
    std::function<void(BootFields&)> change;
    // No value means that the figure cannot be worked out, which the screen shows as (undefined).
    std::optional<int32_t> expected;
  };
  const std::vector<Case> cases = {
      {"1.44 MB floppy", [](BootFields&) {}, 2847},
      {"360 KB floppy",
       [](BootFields& f) {
         // 720 sectors less 1 reserved, 4 of FATs and 7 of root directory leave 708, and two
         // sectors to a cluster make 354.
         f.sectorsPerCluster = 2;
         f.rootEntries = 112;
         f.totalSectors = 720;
         f.sectorsPerFat = 2;
       },
       354},
      {"32-bit total with the extended signature",
       [](BootFields& f) {
         f.totalSectors = 0;
         f.totalSectors32 = 2880;
       },
       2847},
      {"32-bit total without the extended signature",
       [](BootFields& f) {
         f.totalSectors = 0;
         f.totalSectors32 = 2880;
         // The 32-bit total counts only with the extended signature. Without it the 16-bit total
         // of 0 is all there is, so there is no result.
         f.extBootSignature = 0;
       },
       std::nullopt},
      {"the 16-bit total wins when it is not 0", [](BootFields& f) { f.totalSectors32 = 100000; },
       2847},
      {"both totals 0", [](BootFields& f) { f.totalSectors = 0; }, std::nullopt},
      {"no sector size", [](BootFields& f) { f.bytesPerSector = 0; }, std::nullopt},
      {"no cluster size", [](BootFields& f) { f.sectorsPerCluster = 0; }, std::nullopt},
      {"a partial root sector is not counted",
       [](BootFields& f) { f.rootEntries = 17; },  // 544 bytes: 1 sector
       2880 - 1 - 18 - 1},
      {"root bytes taken modulo 65536",
       [](BootFields& f) { f.rootEntries = 2048 + 16; },  // 66,048 bytes: 512 left, 1 sector
       2880 - 1 - 18 - 1},
      {"FAT sectors taken modulo 65536",
       [](BootFields& f) {
         f.totalSectors = 60000;
         // Two FATs of 40,000 sectors are 80,000, and 80,000 - 65,536 = 14,464.
         f.sectorsPerFat = 40000;  // 80,000 sectors: 14,464 left
         f.rootEntries = 0;
       },
       60000 - 1 - 14464},
      {"system areas beyond the total give a negative count, truncated toward zero",
       [](BootFields& f) {
         // 10 - 100 = -90 sectors, and -90 / 4 = -22.5, which becomes -22; rounding down would
         // give -23.
         f.totalSectors = 10;
         f.reservedSectors = 100;
         f.fatCount = 0;
         f.rootEntries = 0;
         f.sectorsPerCluster = 4;
       },
       -22},
      {"a 32-bit total beyond the signed range",
       [](BootFields& f) {
         f.totalSectors = 0;
         // Read as a signed number this total is -1; taking off the one reserved sector gives -2.
         f.totalSectors32 = 0xFFFFFFFF;
         f.fatCount = 0;
         f.rootEntries = 0;
       },
       -2},
      {"the largest positive figure",
       [](BootFields& f) {
         f.totalSectors = 0;
         // As a signed number this is the lowest 32-bit value, and taking off one reserved sector
         // wraps it round to the highest, 2147483647.
         f.totalSectors32 = 0x80000000;
         f.fatCount = 0;
         f.rootEntries = 0;
       },
       2147483647},
  };
  for (const Case& c : cases) {
    // Fresh defaults for each case, so that a change made by one does not reach the next.
    BootFields fields;
    c.change(fields);
    EXPECT_EQ(BootClustersPerDrive(MakeBoot(fields).Fields()), c.expected) << c.what;
  }
  EXPECT_EQ(BootClustersPerDrive(BootSector{}), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// The screen.

std::string Pad(int64_t value, size_t width) {
  // Right-aligns a figure. One wider than the field is kept whole, and the test before the
  // subtraction keeps the unsigned difference from wrapping.
  std::string digits = std::to_string(value);
  return std::string(digits.size() < width ? width - digits.size() : 0, ' ') + digits;
}

// The cases fill this by position, so the order of the fields matters. The figures for
// directories, files and lost clusters divide up the used one: in the 360 KB example 12 = 3 + 7 +
// 2.
struct Statistics {
  int used, byDirs, byFiles, lost, reserved, bad, free, total;
  int dirs, fraggedDirs, files, fraggedFiles;
};

// Held apart from the boot lines because these figures stay the same when the boot sector is
// changed or unreadable after the mount.
struct DosFigures {
  int sectorsPerCluster, bytesPerSector, clusters;
};

// The information screen with the given figures and the boot block's lines from row 3 on.
ExpectedScreen InfoScreen(const Statistics& s, const DosFigures& d,
                          const std::vector<std::string>& bootLines) {
  ExpectedScreen screen;
  screen.Put(1, 1, "Cluster distribution:");
  // Main figures are 6 wide and the three parts of the used figure 13 wide, which sets the parts
  // further in.
  screen.Put(5, 3, Pad(s.used, 6) + " clusters used");
  screen.Put(5, 4, Pad(s.byDirs, 13) + " by directories");
  screen.Put(5, 5, Pad(s.byFiles, 13) + " by files");
  screen.Put(5, 6, Pad(s.lost, 13) + " in lost clusters");
  screen.Put(5, 7, Pad(s.reserved, 6) + " clusters reserved");
  screen.Put(5, 8, Pad(s.bad, 6) + " clusters bad");
  screen.Put(5, 9, Pad(s.free, 6) + " clusters free");
  screen.Put(5, 10, "------");
  screen.Put(5, 11, Pad(s.total, 6) + " clusters total");
  screen.Put(5, 13, Pad(s.dirs, 6) + " directories");
  screen.Put(5, 14, Pad(s.fraggedDirs, 6) + " fragged dirs");
  screen.Put(5, 15, Pad(s.files, 6) + " files");
  screen.Put(5, 16, Pad(s.fraggedFiles, 6) + " fragged files");
  screen.Put(1, 18, "Disk info from DOS:");
  screen.Put(5, 20, "Sectors/Cluster: " + std::to_string(d.sectorsPerCluster));
  screen.Put(5, 21, "Bytes/Sector:    " + std::to_string(d.bytesPerSector));
  screen.Put(5, 22, "Clusters/Drive:  " + std::to_string(d.clusters));
  screen.Put(41, 1, "Boot sector info:");
  // The boot block is in the right half, four columns in from its heading. Its number of lines
  // varies with the extended fields.
  for (size_t i = 0; i < bootLines.size(); ++i)
    screen.Put(45, static_cast<int>(3 + i), bootLines[i]);
  screen.Put(1, 25, "Press any key to continue...");
  return screen;
}

// The thirteen lines every boot block has, for the fields a FatGeometry states.
std::vector<std::string> BaseBootLines(const FatGeometry& g, uint16_t totalSectors16) {
  char signature[16];
  // Three bytes of two digits, each followed by a space; the last space belongs to the line on the
  // screen.
  std::snprintf(signature, sizeof signature, "%02X %02X %02X ", g.jump[0], g.jump[1], g.jump[2]);
  char media[4];
  std::snprintf(media, sizeof media, "%02X", g.mediaId);
  // Sectors/Disk comes from the caller, since the 16-bit field can be 0 while the geometry still
  // holds the true total. Hidden sectors are printed as a signed number, so 0x80000001 becomes
  // -2147483647.
  return {
      std::string("Signature:        ") + signature,
      "OEM:              " + g.oemName,
      "Bytes/Sector:     " + std::to_string(g.bytesPerSector),
      "Sectors/Cluster:  " + std::to_string(g.sectorsPerCluster),
      "Reserved Sectors: " + std::to_string(g.reservedSectors),
      "# of FATs:        " + std::to_string(g.fatCount),
      "Root Dir Entries: " + std::to_string(g.rootEntries),
      "Sectors/Disk:     " + std::to_string(totalSectors16),
      std::string("Media ID:         ") + media,
      "Sectors/FAT:      " + std::to_string(g.sectorsPerFat),
      "Sectors/Track:    " + std::to_string(g.sectorsPerTrack),
      "Heads:            " + std::to_string(g.heads),
      "Hidden Sectors:   " + std::to_string(static_cast<int32_t>(g.hiddenSectors)),
  };
}

// The 360 KB floppy of the example, with files, directories, a lost chain, a bad and a
// reserved cluster.
FatImage Floppy360() {
  // 720 sectors less 1 reserved, 4 of FATs and 7 of root directory leave 708, or 354 clusters of
  // two. With 12 used, one bad and one reserved, 340 are free.
  FatGeometry g;
  g.sectorsPerCluster = 2;
  g.rootEntries = 112;
  g.sectorsPerFat = 2;
  g.totalSectors = 720;
  g.mediaId = 0xFD;
  g.sectorsPerTrack = 9;
  g.oemName = "MSDOS5.0";
  // The screen prints the serial as a signed number, so this one appears as -559038737.
  g.volumeId = 0xDEADBEEF;
  g.volumeLabel = "FLOPPY 360";
  FatImage image(g);
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "A.TXT", {2, 3, 4});
  image.MakeFile(root, "FRAG.BIN", {5, 7});
  image.AddEntry(root, NamedEntry("EMPTY.TXT"));
  const FatDir sub = image.MakeDir(root, "SUB", {8});
  image.MakeFile(sub, "B.TXT", {9, 10});
  image.MakeDir(root, "FRAGDIR", {11, 13});
  // No directory entry points here, so clusters 20 and 21 make up the lost figure of 2.
  image.Chain({20, 21});
  image.SetEntry(30, image.BadCluster());
  // A 12-bit entry value, as this volume is FAT12; it is counted as reserved and not as used.
  image.SetEntry(31, 0xFF6);
  return image;
}

TEST(DiskInfoScreenTest, FloppyExampleCellForCell) {
  ScreenRig rig;
  rig.Mount(0, Floppy360().TakeBytes());
  ASSERT_TRUE(rig.Load("A:"));
  rig.view.blockWidth = rig.view.blockHeight = 5;
  rig.view.firstCluster = 254;  // two rows of 127 blocks down
  rig.view.boxX = 10;
  rig.view.boxY = 5;
  // Leaves only the chain of A.TXT shown, clusters 2 to 4. The screen must count the whole drive
  // in spite of that and must not alter the bits, which the checks on clusters 3 and 9 confirm.
  MarkAll(rig.state.fat, false);
  for (const uint32_t c : FollowChain(rig.state.fat.table, 2)) rig.state.fat.SetShown(c, true);
  // Two keys are queued though one is enough to leave, so that the test can check that the second
  // is still waiting.
  rig.Keys("@snap=info.txt Esc z");

  ShowDiskInfo(rig.machine, rig.state, rig.view);

  ExpectedScreen expected;
  // The rows are written out in full instead of using InfoScreen and BaseBootLines, so this test
  // does not depend on the helpers that the later ones rely on.
  const std::vector<std::string> rows = {
      "Cluster distribution:                   Boot sector info:",
      "",
      "        12 clusters used                    Signature:        EB 3C 90 ",
      "                3 by directories            OEM:              MSDOS5.0",
      "                7 by files                  Bytes/Sector:     512",
      "                2 in lost clusters          Sectors/Cluster:  2",
      "         1 clusters reserved                Reserved Sectors: 1",
      "         1 clusters bad                     # of FATs:        2",
      "       340 clusters free                    Root Dir Entries: 112",
      "    ------                                  Sectors/Disk:     720",
      "       354 clusters total                   Media ID:         FD",
      "                                            Sectors/FAT:      2",
      "         2 directories                      Sectors/Track:    9",
      "         1 fragged dirs                     Heads:            2",
      "         4 files                            Hidden Sectors:   0",
      "         1 fragged files                    Sectors/Volume:   0",
      "                                            Drive #:          0",
      "Disk info from DOS:                         Extended Boot:    )",
      "                                            Volume ID:        -559038737",
      "    Sectors/Cluster: 2                      Volume Label:     FLOPPY 360 ",
      "    Bytes/Sector:    512                    FAT ID:           FAT12   ",
      "    Clusters/Drive:  354                    Clusters/Drive:   354",
      "",
      "",
      "Press any key to continue...",
  };
  for (size_t row = 0; row < rows.size(); ++row)
    expected.Put(1, static_cast<int>(row + 1), rows[row]);
  const TextScreen& screen = rig.Snap("info.txt");
  ExpectScreen(screen, expected, "360 KB floppy");
  // The prompt has 28 characters, and the cursor waits directly behind it.
  EXPECT_EQ(screen.cursorColumn, 29);
  EXPECT_EQ(screen.cursorRow, 25);

  // Back in graphics with the map drawn on a cleared screen; nothing of the model changed.
  EXPECT_EQ(rig.video.graphics().ScreenState(), Graphics::Screen::GraphicsOn);
  EXPECT_EQ(rig.view.firstCluster, 254);
  EXPECT_EQ(rig.view.blockWidth, 5);
  EXPECT_EQ(rig.view.boxX, 10);
  EXPECT_EQ(rig.view.boxY, 5);
  EXPECT_TRUE(rig.state.fat.IsShown(3));
  EXPECT_FALSE(rig.state.fat.IsShown(9));
  const std::vector<uint8_t> shown = rig.Pixels();
  EXPECT_EQ(shown, rig.ReferenceMap());
  // Esc only left the screen; the key after it is the next one read.
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'z', false}));
  EXPECT_EQ(rig.err.str(), "");
}

struct ScreenCase {
  const char* what;
  std::function<FatImage()> build;
  Statistics statistics;
  DosFigures dos;
  // A function, because some lines depend on the geometry of the image, which is known only after
  // build has run.
  std::function<std::vector<std::string>(const FatGeometry&)> bootLines;
};

TEST(DiskInfoScreenTest, VolumesCellForCell) {
  const std::vector<ScreenCase> cases = {
      {"32-bit sector total, signed hidden sectors and serial",
       [] {
         FatGeometry g;
         // Puts the sector total into the 32-bit field and leaves the 16-bit one 0. Sectors/Disk
         // is therefore expected as 0 and Sectors/Volume as 2880.
         g.totalIn32Bits = true;
         g.hiddenSectors = 0x80000001;
         g.volumeId = 0x80000000;
         g.driveNumber = 0x80;
         g.oemName = "IBM  3.3";
         g.volumeLabel = "BIG VOLUME";
         // Shorter than its field, so the expected line has it filled with spaces to eight
         // characters.
         g.fatId = "FAT12";
         FatImage image(g);
         image.MakeFile(FatImage::Root(), "ONE.DAT", {2});
         return image;
       },
       {1, 0, 1, 0, 0, 0, 2846, 2847, 0, 0, 1, 0},
       {1, 512, 2847},
       [](const FatGeometry& g) {
         std::vector<std::string> lines = BaseBootLines(g, 0);
         lines.insert(lines.end(),
                      {"Sectors/Volume:   2880", "Drive #:          128", "Extended Boot:    )",
                       "Volume ID:        -2147483648", "Volume Label:     BIG VOLUME ",
                       "FAT ID:           FAT12   ", "Clusters/Drive:   2847"});
         return lines;
       }},
      {"no extended signature and a 16-bit total of 0",
       [] {
         FatGeometry g;
         // Without the extended signature the lines from Sectors/Volume to FAT ID are left out.
         // The boot record's cluster count is undefined too, as the 16-bit total is 0, while DOS
         // still reports 2,847.
         g.extendedBoot = false;
         g.totalIn32Bits = true;
         FatImage image(g);
         image.MakeFile(FatImage::Root(), "ONE.DAT", {2, 3});
         image.SetEntry(2847, image.BadCluster());
         return image;
       },
       {2, 0, 2, 0, 0, 1, 2844, 2847, 0, 0, 1, 0},
       {1, 512, 2847},
       [](const FatGeometry& g) {
         std::vector<std::string> lines = BaseBootLines(g, 0);
         lines.push_back("Clusters/Drive:   (undefined)");
         EXPECT_EQ(lines.size(), 14u);  // the last one on row 16
         return lines;
       }},
      {"cross-linked files: more owned than used, the lost figure wraps",
       [] {
         FatImage image = FatImage::WithClusters(5000);
         const FatDir root = FatImage::Root();
         std::vector<uint16_t> chain;
         // Ten clusters, 100 to 109. Entered at 100, 105 and 107 by the other files they count
         // again as 10, 5 and 3, so the files own 28. With 2 for SUB that is 18 more than the 12
         // used, and the lost figure wraps to 65,518.
         for (uint16_t c = 100; c < 110; ++c) chain.push_back(c);
         image.MakeFile(root, "FIRST.DAT", chain);
         image.AddEntry(root, NamedEntry("SECOND.DAT", kAttrArchive, 100, 5120));
         image.AddEntry(root, NamedEntry("TAIL.DAT", kAttrArchive, 105, 2560));
         const FatDir sub = image.MakeDir(root, "SUB", {200, 202});
         image.AddEntry(sub, NamedEntry("INSUB.DAT", kAttrArchive, 107, 1536));
         return image;
       },
       {12, 2, 10 + 10 + 5 + 3, 65536 - 18, 0, 0, 4988, 5000, 1, 1, 4, 0},
       {1, 512, 5000},
       [](const FatGeometry& g) {
         // This volume has its total in the 16-bit field, so the same figure is expected under
         // Sectors/Disk and 0 under Sectors/Volume.
         std::vector<std::string> lines = BaseBootLines(g, static_cast<uint16_t>(g.totalSectors));
         lines.insert(lines.end(),
                      {"Sectors/Volume:   0", "Drive #:          0", "Extended Boot:    )",
                       "Volume ID:        429179102", "Volume Label:     NO NAME    ",
                       "FAT ID:           FAT16   ", "Clusters/Drive:   5000"});
         return lines;
       }},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenRig rig;
    const FatImage image = c.build();
    rig.Mount(2, image.Bytes());
    // A pattern, not a bare drive, so the marking is limited by files; the expected figures are
    // still those of the whole drive.
    ASSERT_TRUE(rig.Load("C:\\*.*"));
    rig.Keys("@snap=info.txt Space");
    ShowDiskInfo(rig.machine, rig.state, rig.view);
    ExpectScreen(rig.Snap("info.txt"),
                 InfoScreen(c.statistics, c.dos, c.bootLines(image.Geometry())), c.what);
    DiskCounters counters;
    CountClusterStates(rig.state.fat, counters);
    // Clusters 2 to the last one, each counted in exactly one state.
    EXPECT_EQ(counters.Total(), rig.state.fat.lastCluster - 1);
  }
}

TEST(DiskInfoScreenTest, FailedBootSectorReadShowsTheErrorCode) {
  ScreenRig rig;
  FatImage image = Floppy360();
  // The handle is kept because the failure is switched on only after Load, which itself needs the
  // boot sector.
  auto source = rig.Mount(0, image.Bytes());
  ASSERT_TRUE(rig.Load("A:"));
  source->failBelow = 512;  // the boot sector has gone bad since the disk was read
  rig.Keys("@snap=info.txt q");
  ShowDiskInfo(rig.machine, rig.state, rig.view);

  // The read fails with kReadErrorDevice, 100Bh: low byte first.
  const std::string zeros8(8, '\0');
  // Apart from the error code the fields are expected to be zero, so the extended lines are
  // missing and the cluster count is undefined.
  const std::vector<std::string> boot = {
      "Signature:        0B 10 00 ", "OEM:              " + zeros8,   "Bytes/Sector:     0",
      "Sectors/Cluster:  0",         "Reserved Sectors: 0",           "# of FATs:        0",
      "Root Dir Entries: 0",         "Sectors/Disk:     0",           "Media ID:         00",
      "Sectors/FAT:      0",         "Sectors/Track:    0",           "Heads:            0",
      "Hidden Sectors:   0",         "Clusters/Drive:   (undefined)",
  };
  // The left half keeps its figures, because the counts come from the table and tree in memory and
  // the DOS figures from the mount.
  ExpectScreen(rig.Snap("info.txt"),
               InfoScreen({12, 3, 7, 2, 1, 1, 340, 354, 2, 1, 4, 1}, {2, 512, 354}, boot),
               "failed read");
}

TEST(DiskInfoScreenTest, ZeroSizesInTheBootSectorShowUndefined) {
  for (const size_t offset : {boot_offset::kBytesPerSector, boot_offset::kSectorsPerCluster}) {
    ScreenRig rig;
    auto source = rig.Mount(0, Floppy360().TakeBytes());
    ASSERT_TRUE(rig.Load("A:"));
    // The disk was changed under the program: DOS keeps the figures it took at mount time.
    source->bytes[offset] = 0;
    // The sector size is a 16-bit field and both its bytes must go to make it 0; the cluster size
    // is a single byte.
    if (offset == boot_offset::kBytesPerSector) source->bytes[offset + 1] = 0;
    rig.Keys("@snap=info.txt Enter");
    ShowDiskInfo(rig.machine, rig.state, rig.view);
    const TextScreen& screen = rig.Snap("info.txt");
    // Rows are indexed from 0, so 44 is column 45, where the boot lines begin. The text of 29
    // characters and 7 spaces fill the row to column 80.
    EXPECT_EQ(screen.Row(22).substr(44), "Clusters/Drive:   (undefined)" + std::string(7, ' '))
        << offset;
    EXPECT_EQ(screen.Row(22).substr(0, 24), "    Clusters/Drive:  354") << offset;
    // The boot block starts on row 3 with the signature and the OEM name, which puts the sector
    // size on row 5 and the cluster size on row 6.
    const int row = offset == boot_offset::kBytesPerSector ? 5 : 6;
    EXPECT_EQ(screen.Row(row).substr(44, 19),
              std::string(row == 5 ? "Bytes/Sector:     0" : "Sectors/Cluster:  0"));
  }
}

TEST(DiskInfoScreenTest, LostFigureIsWhatTheLostCommandShows) {
  ScreenRig rig;
  rig.Mount(0, Floppy360().TakeBytes());
  ASSERT_TRUE(rig.Load("A:"));
  rig.Keys("@snap=info.txt Esc");
  ShowDiskInfo(rig.machine, rig.state, rig.view);
  // Cuts out the 13 columns of the figure on the row for lost clusters.
  const long lost = std::stol(rig.Snap("info.txt").Row(6).substr(4, 13));
  ShowByKey(rig.machine, rig.state, ShowKey::Lost);
  long shown = 0;
  // Counts from 0, so a shown bit on entry 0 or 1 would also make the two figures differ. The wide
  // loop variable still ends the loop if the last cluster is 0xFFFF.
  for (uint32_t cluster = 0; cluster <= rig.state.fat.lastCluster; ++cluster)
    shown += rig.state.fat.IsShown(static_cast<uint16_t>(cluster)) ? 1 : 0;
  EXPECT_EQ(lost, 2);
  EXPECT_EQ(shown, lost);
}

TEST(DiskInfoScreenTest, ControlBytesInNamesStayInTheBootBlock) {
  // Names are written byte for byte: CR, LF, BS and BEL act on the console as anywhere, the
  // other bytes show as glyphs. Whatever they do, they stay inside the boot block's window and
  // the rest of the screen is as with clean names.
  const auto screenWith = [](const std::string& oem, const std::string& label) {
    FatImage image = Floppy360();
    // Overwrites exactly the 8 bytes of the name field, as the next call does with the 11 of the
    // label; the strings passed in must be at least that long.
    image.Poke(boot_offset::kOemName, std::span(reinterpret_cast<const uint8_t*>(oem.data()), 8));
    image.Poke(boot_offset::kVolumeLabel,
               std::span(reinterpret_cast<const uint8_t*>(label.data()), 11));
    ScreenRig rig;
    rig.Mount(0, std::move(image).TakeBytes());
    EXPECT_TRUE(rig.Load("A:"));
    rig.Keys("@snap=info.txt x");
    ShowDiskInfo(rig.machine, rig.state, rig.view);
    // The lambda returns a copy of the screen, so it remains valid after the rig is destroyed.
    return rig.Snap("info.txt");
  };
  const TextScreen clean = screenWith("MSDOS5.0", "FLOPPY 360 ");
  // The length is given because the name contains a zero byte, at which a plain literal would be
  // cut off.
  const TextScreen glyphs = screenWith(std::string("\x01\x1A\xFF\x7F\x1B\x00\x09Z", 8),
                                       "\x0C\x0B\x10\x11\x12\x13\x14\x15\x16\x17\x18");
  EXPECT_EQ(glyphs.Row(4).substr(44),
            "OEM:              " + std::string("\x01\x1A\xFF\x7F\x1B\x00\x09Z", 8) +
                std::string(10, ' '));
  // The value starts 18 characters into the boot line, in column 63, which is index 62.
  EXPECT_EQ(glyphs.Row(20).substr(62, 11), "\x0C\x0B\x10\x11\x12\x13\x14\x15\x16\x17\x18");
  // These bytes move the cursor: the label alone asks for eleven line feeds close to the bottom of
  // the screen, enough to scroll it if they were not held within the window.
  const TextScreen acting = screenWith("\r\n\n\b\b\a\n\r", "\n\n\n\n\n\n\n\n\n\n\n");
  for (const TextScreen* screen : {&glyphs, &acting}) {
    for (int row = 1; row <= 25; ++row)
      EXPECT_EQ(screen->Row(row).substr(0, 44), clean.Row(row).substr(0, 44)) << row;
    EXPECT_EQ(screen->Row(25), clean.Row(25));
  }
  // Proves that the control bytes really took effect. If they had been filtered out beforehand,
  // the comparisons above would pass without testing anything.
  EXPECT_NE(acting.Row(4), clean.Row(4));
}

}  // namespace
