#pragma once

// Damaged, truncated and deliberately malformed images, each with what the program must make
// of it: the map, or one of its own error lines. Each image is held as a volume fuzzer input
// (fuzz/volume_input.h), so that images of gigabytes with a few kilobytes of content stay
// small; the whole-program tests write them out as sparse files.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/seed_volumes.h"
#include "fuzz/volume_input.h"
#include "tests/fixtures/fat_image.h"

// What the program makes of an image.
enum class Outcome : uint8_t {
  Map,             // the map of the volume; exit code 0
  FatError,        // "Error reading FAT"; exit code 1
  DirectoryError,  // "Error reading directory"; exit code 1
  LauncherError,   // the launcher refuses the image; exit code 2
};

inline constexpr uint32_t kAnyCount = 0xFFFFFFFF;

struct DamagedVolume {
  std::string name;
  std::vector<uint8_t> input;  // the image, encoded
  Outcome outcome = Outcome::Map;
  uint16_t lastCluster = 0;          // with a loaded FAT
  uint32_t files = kAnyCount;        // with a tree read: entries that are files
  uint32_t directories = kAnyCount;  // ... and directories
  bool wholeProgram = true;          // false: only a skewed DOS can show it, not the program's own
};

namespace damaged {

inline std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Chains that loop back into themselves, a cluster that points at itself, and a directory
// whose chain is a ring.
inline DamagedVolume ChainLoops() {
  FatImage image;
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "LOOP.DAT", {2, 3, 4});
  image.SetEntry(4, 3);
  image.MakeFile(root, "SELF.DAT", {10});
  image.SetEntry(10, 10);
  image.MakeFile(root, "TAIL.DAT", {30, 31, 32});
  image.SetEntry(32, 31);
  const FatDir ring = image.MakeDir(root, "RING", {20, 21});
  image.AddEntry(ring, NamedEntry("R1.TXT", kAttrArchive, 40));
  image.SetEntry(40, image.EndOfChain());
  image.SetEntry(21, 20);
  return {"chain_loops", EncodeVolume(image.Bytes(), 0), Outcome::Map, 2848, 4, 1};
}

// Chains that run into cluster 0 or 1 or past the last cluster, and entries that start there.
inline DamagedVolume ChainsOffTheTable() {
  FatImage image = FatImage::WithClusters(4200);
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "TOZERO.DAT", {30, 31});
  image.SetEntry(31, 0);
  image.MakeFile(root, "TOONE.DAT", {32, 33});
  image.SetEntry(33, 1);
  image.MakeFile(root, "PAST.DAT", {34, 35});
  image.SetEntry(35, 0xFFEF);
  image.AddEntry(root, NamedEntry("START0.DAT", kAttrArchive, 0, 100));
  image.AddEntry(root, NamedEntry("START1.DAT", kAttrArchive, 1, 100));
  image.AddEntry(root, NamedEntry("PASTEND.DAT", kAttrArchive, 0xFFEF, 100));
  image.AddEntry(root, NamedEntry("DIRPAST", kAttrDirectory, 5000));
  image.AddEntry(root, NamedEntry("DIRONE", kAttrDirectory, 1));
  return {"chains_off_the_table", EncodeVolume(image.Bytes(), 0), Outcome::Map, 4201, 6, 2};
}

// Directories that hold entries for themselves, their parents and the root.
inline DamagedVolume DirectoryHoldsItsAncestors() {
  FatImage image;
  const FatDir root = FatImage::Root();
  const FatDir a = image.MakeDir(root, "A", {20});
  const FatDir b = image.MakeDir(a, "B", {21});
  const FatDir c = image.MakeDir(b, "C", {22});
  image.AddEntry(c, NamedEntry("UPA", kAttrDirectory, 20));
  image.AddEntry(c, NamedEntry("UPB", kAttrDirectory, 21));
  image.AddEntry(c, NamedEntry("UPC", kAttrDirectory, 22));
  image.AddEntry(c, NamedEntry("UPROOT", kAttrDirectory, 0));
  image.MakeFile(c, "F.TXT", {23});
  return {
      "directory_holds_its_ancestors", EncodeVolume(image.Bytes(), 0), Outcome::Map, 2848, 1, 7};
}

// Directories that share clusters with each other and with a file: two entries on one chain,
// one chain that runs into another's second cluster, and a directory whose chain runs on into
// the clusters of a text file, which are then read as directory entries.
inline DamagedVolume CrossLinkedDirectories() {
  FatImage image = FatImage::WithClusters(4200);
  const FatDir root = FatImage::Root();
  const FatDir x = image.MakeDir(root, "X", {50, 51});
  image.AddEntry(x, NamedEntry("X1.TXT", kAttrArchive, 52));
  image.SetEntry(52, image.EndOfChain());
  image.AddEntry(root, NamedEntry("Y", kAttrDirectory, 50));
  const FatDir z = image.MakeDir(root, "Z", {60});
  image.SetEntry(60, 51);
  image.AddEntry(z, NamedEntry("Z1.TXT"));
  const FatDir w = image.MakeDir(root, "W", {70});
  for (size_t slot = 2; slot < image.SlotsOf(w); ++slot)
    image.SetEntryAt(w, slot,
                     NamedEntry("\xE5"
                                "DEL" +
                                std::to_string(slot)));
  std::string text;
  for (int line = 0; text.size() < 1024; ++line)
    text += "Line " + std::to_string(line) + " of a text file read as a directory.\r\n";
  text.resize(1024);
  image.MakeTextFile(root, "TEXT.TXT", {80, 81}, text);
  image.SetEntry(70, 80);
  return {"cross_linked_directories", EncodeVolume(image.Bytes(), 0), Outcome::Map, 4201};
}

// One chain through every cluster of the largest FAT16 volume, closed into a loop.
inline DamagedVolume WholeTableLoop() {
  FatImage image = FatImage::WithClusters(65524);
  for (uint32_t c = 2; c < 65525; ++c) image.SetEntry(c, static_cast<uint16_t>(c + 1));
  image.SetEntry(65525, 2);
  const FatDir root = FatImage::Root();
  image.AddEntry(root, NamedEntry("ALL.DAT", kAttrArchive, 2, 1));
  image.AddEntry(root, NamedEntry("HALF.DAT", kAttrArchive, 30000, 1));
  image.AddEntry(root, NamedEntry("RING", kAttrDirectory, 65525));
  return {"whole_table_loop", EncodeVolume(image.Bytes(), 0), Outcome::Map, 65525, 2, 1};
}

// Tens of thousands of entries that all start somewhere along one chain of 30,000 clusters:
// every walk that follows each entry's chain in full would take entries times chain length.
inline DamagedVolume EntriesIntoOneChain() {
  constexpr uint16_t kChain = 30000;
  constexpr uint16_t kDirClusters = 3000;
  FatImage image = FatImage::WithClusters(65524);
  std::vector<uint16_t> chain;
  for (uint32_t c = 2; c < 2u + kChain; ++c) chain.push_back(static_cast<uint16_t>(c));
  image.Chain(chain);
  std::vector<uint16_t> clusters;
  for (uint32_t i = 0; i < kDirClusters; ++i)
    clusters.push_back(static_cast<uint16_t>(2 + kChain + i));
  const FatDir dir = image.MakeDir(FatImage::Root(), "MANY", clusters);
  for (size_t slot = 2; slot < image.SlotsOf(dir); ++slot) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07u.DAT", static_cast<unsigned>(slot));
    const auto start = static_cast<uint16_t>(2 + (slot * 7919) % kChain);
    image.SetEntryAt(dir, slot, NamedEntry(name, kAttrArchive, start, 1));
  }
  return {"entries_into_one_chain",
          EncodeVolume(image.Bytes(), 0),
          Outcome::Map,
          65525,
          kDirClusters * 16u - 2,
          1};
}

// A FAT16 root of 65,535 entries, every one a file of its own, those of its last, partial sector
// included.
inline DamagedVolume HugeRoot() {
  FatGeometry g;
  g.rootEntries = 0xFFFF;
  g.sectorsPerCluster = 4;
  g.mediaId = 0xF8;
  g.fatType = FatType::Fat16;
  g.totalSectors = 1 + 2 * 20 + 4096 + 4100 * 4;
  FatImage image(g);
  const FatDir root = FatImage::Root();
  for (uint32_t slot = 0; slot < 0xFFFF; ++slot) {
    const auto cluster = static_cast<uint16_t>(2 + slot % 4000);
    char name[16];
    std::snprintf(name, sizeof name, "F%07u.DAT", slot);
    image.SetEntryAt(root, slot, NamedEntry(name, kAttrArchive, cluster, 2048));
  }
  for (uint16_t c = 2; c < 4002; ++c) image.SetEntry(c, image.EndOfChain());
  return {"huge_root", EncodeVolume(image.Bytes(), 0), Outcome::Map, 4102, 65535, 0};
}

// sectorsPerCluster 128 with 4,096-byte sectors: 512 KB clusters on a 2.6 GB FAT16 volume.
inline DamagedVolume BigClusters() {
  FatDir big;
  const FatImage image = BigClusterVolume(&big);
  std::vector<uint8_t> bytes = image.Bytes();
  // Declared: 5,000 clusters of 128 sectors, in the 32-bit count. The last ones are read.
  DeclareSectors32(bytes, kBigClusterSectors);
  std::vector<uint8_t> input = EncodeVolume(bytes, 0);
  // The directory's chain runs on into the very last cluster of the volume, its first cluster
  // filled up with deleted entries so that the reading goes on there.
  const uint8_t next[] = {0x89, 0x13};  // 5001
  const uint8_t end[] = {0xFF, 0xFF};
  AppendPiece(input, 4096 + 2 * 2, next);
  AppendPiece(input, 4096 + 2 * 5001, end);
  const uint32_t slots = image.ClusterBytes() / 32;
  const std::array<uint8_t, 32> deleted =
      EncodeEntry(NamedEntry("\xE5"
                             "OLD.BIN"));
  AppendPiece(input, static_cast<uint32_t>(image.EntryOffset(big, 3)), deleted, slots - 3);
  const std::array<uint8_t, 32> last = EncodeEntry(NamedEntry("LAST.BIN", kAttrArchive, 0));
  AppendPiece(input, (11 + 4999u * 128) * 4096, last);
  return {"big_clusters", std::move(input), Outcome::Map, 5001, 3, 1};
}

// A floppy whose boot sector gives no usable geometry in one field.
inline DamagedVolume ZeroGeometry(const char* name, size_t offset, uint8_t size, bool skewed,
                                  Outcome outcome) {
  FatImage image;
  image.MakeFile(FatImage::Root(), "A.TXT", {2});
  if (size == 1) image.PokeByte(offset, 0);
  if (size == 2) image.PokeWord(offset, 0);
  DosAllocation dos;
  dos.sectorsPerCluster = 1;
  dos.bytesPerSector = 512;
  dos.clusters = 2847;
  DamagedVolume volume{name, EncodeVolume(image.Bytes(), skewed ? kControlSkewedDos : 0, 128, dos),
                       outcome, 2848};
  volume.wholeProgram = !skewed;
  return volume;
}

// A floppy laid out for the short-image cuts: a file, a directory late on the disk.
inline FatImage CutFloppy() {
  FatImage image;
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "EARLY.TXT", {2, 3});
  const FatDir late = image.MakeDir(root, "LATE", {2000});
  image.MakeFile(late, "IN.TXT", {2001});
  image.MakeFile(root, "END.TXT", {2848});
  return image;
}

// A FAT16 volume behind a partition table, in slot 2 from sector 63.
inline std::vector<uint8_t> PartitionedDisk(uint32_t extraSectors) {
  FatImage volume = FatImage::WithClusters(4200);
  const FatDir root = FatImage::Root();
  const FatDir d = volume.MakeDir(root, "D", {100});
  volume.MakeFile(d, "IN.TXT", {101});
  volume.MakeFile(root, "OUT.TXT", {4201});
  MbrDisk disk;
  disk.AddPartition(2, 63, volume, 0, true);
  std::vector<uint8_t> bytes = disk.Bytes();
  // The table claims more sectors than the volume and the image have.
  const size_t count = 446 + 16 + 12;
  const uint32_t claimed = volume.Geometry().totalSectors + extraSectors;
  for (int i = 0; i < 4; ++i) bytes[count + i] = static_cast<uint8_t>(claimed >> (8 * i));
  return bytes;
}

}  // namespace damaged

// Every damaged image of the catalogue.
inline std::vector<DamagedVolume> DamagedVolumes() {
  using namespace damaged;
  std::vector<DamagedVolume> volumes = {ChainLoops(),
                                        ChainsOffTheTable(),
                                        DirectoryHoldsItsAncestors(),
                                        CrossLinkedDirectories(),
                                        WholeTableLoop(),
                                        HugeRoot(),
                                        BigClusters()};

  // Zero geometry: the program's DOS finds no usable drive; a DOS that trusts other figures
  // hands the zeros to the readers, which must neither divide by them nor read without end.
  struct Zero {
    const char* name;
    size_t offset;
    uint8_t size;
    Outcome skewedOutcome;
  };
  const Zero zeros[] = {
      {"bytes_per_sector_0", boot_offset::kBytesPerSector, 2, Outcome::FatError},
      {"sectors_per_cluster_0", boot_offset::kSectorsPerCluster, 1, Outcome::DirectoryError},
      {"sectors_per_fat_0", boot_offset::kSectorsPerFat, 2, Outcome::FatError},
      {"fat_count_0", boot_offset::kFatCount, 1, Outcome::Map},
      {"reserved_sectors_0", boot_offset::kReservedSectors, 2, Outcome::Map},
  };
  for (const Zero& zero : zeros) {
    volumes.push_back(ZeroGeometry(zero.name, zero.offset, zero.size, false, Outcome::FatError));
    volumes.push_back(ZeroGeometry((std::string(zero.name) + "_skewed_dos").c_str(), zero.offset,
                                   zero.size, true, zero.skewedOutcome));
  }
  {
    // No root entries at all is a usable, if empty, volume.
    DamagedVolume empty =
        ZeroGeometry("root_entries_0", boot_offset::kRootEntries, 2, false, Outcome::Map);
    empty.lastCluster = 2862;  // the root's 14 sectors are data now
    empty.files = 0;
    empty.directories = 0;
    volumes.push_back(empty);
  }

  // A FAT that reaches past the end of the image: a FAT16 copy of 2,000 sectors on an image
  // that ends after 10 of them, and a FAT12 copy cut in its middle.
  {
    FatGeometry g;
    g.sectorsPerFat = 2000;
    g.rootEntries = 512;
    g.mediaId = 0xF8;
    g.totalSectors = 1 + 2 * 2000 + 32 + 4200;
    FatImage image(g);
    image.MakeFile(FatImage::Root(), "A.TXT", {2, 3});
    volumes.push_back({"fat16_past_image", EncodeVolume(Cut(image.Bytes(), 11 * 512), 0, 0),
                       Outcome::DirectoryError, 4201});
  }
  volumes.push_back({"fat12_past_image", EncodeVolume(Cut(CutFloppy().Bytes(), 5 * 512), 0, 0),
                     Outcome::DirectoryError, 2848});
  {
    // So long that no data area is left: DOS finds no usable drive.
    FatImage image;
    image.PokeWord(boot_offset::kSectorsPerFat, 1500);
    volumes.push_back(
        {"fat_longer_than_volume", EncodeVolume(image.Bytes(), 0), Outcome::FatError, 0});
  }

  // Images shorter than their boot sectors claim, cut at every stage of the reading.
  struct Short {
    const char* name;
    size_t size;
    Outcome outcome;
    uint32_t files;
    uint32_t directories;
  };
  const FatImage floppy = CutFloppy();
  const Short cuts[] = {
      {"cut_in_parameter_block", 20, Outcome::FatError, kAnyCount, kAnyCount},
      {"cut_in_boot_sector", 100, Outcome::FatError, kAnyCount, kAnyCount},
      {"cut_in_root", 19 * 512 + 100, Outcome::DirectoryError, kAnyCount, kAnyCount},
      {"cut_before_subdirectory", floppy.ClusterOffset(2000), Outcome::DirectoryError, kAnyCount,
       kAnyCount},
      {"cut_after_subdirectory", floppy.ClusterOffset(2001), Outcome::Map, 3, 1},
      {"cut_one_byte_short", floppy.Bytes().size() - 1, Outcome::Map, 3, 1},
  };
  for (const Short& cut : cuts) {
    DamagedVolume volume{cut.name, EncodeVolume(Cut(floppy.Bytes(), cut.size), 0, 0), cut.outcome};
    volume.lastCluster = cut.outcome == Outcome::FatError ? 0 : 2848;
    volume.files = cut.files;
    volume.directories = cut.directories;
    volumes.push_back(volume);
  }

  // Partition tables whose partition reaches past the image: shown as far as it goes, or
  // refused by the launcher when it starts past the end.
  const std::vector<uint8_t> disk = PartitionedDisk(100000);
  volumes.push_back({"partition_past_image", EncodeVolume(disk, 0, 0), Outcome::Map, 4201, 2, 1});
  volumes.push_back({"partition_cut_before_subdirectory",
                     EncodeVolume(Cut(disk, (63 + 1 + 2 * 17 + 32 + 98) * 512), 0, 0),
                     Outcome::DirectoryError, 4201});
  volumes.push_back({"partition_cut_in_boot_sector", EncodeVolume(Cut(disk, 63 * 512 + 200), 0, 0),
                     Outcome::FatError, 0});
  volumes.push_back({"partition_starts_past_image", EncodeVolume(Cut(disk, 40 * 512), 0, 0),
                     Outcome::LauncherError, 0});
  return volumes;
}
