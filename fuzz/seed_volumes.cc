#include "fuzz/seed_volumes.h"

#include <algorithm>
#include <array>

#include "fuzz/volume_input.h"
#include "tests/fixtures/fat32_image.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/sample_disk.h"
#include "tests/fixtures/small_exfat.h"

namespace {

constexpr uint16_t kHugeRootLast = 65500;

// The bytes of the volume that the program looks at: the boot sector, the first FAT, the root
// and the clusters of the directories in `dirs`; everything else zeroed.
std::vector<uint8_t> Skeleton(const FatImage& image, const std::vector<FatDir>& dirs) {
  std::vector<uint8_t> bytes = image.Bytes();
  const size_t sectorBytes = image.Geometry().bytesPerSector;
  const size_t secondFat = image.Geometry().fatCount > 1 ? image.FatStartSector(1) * sectorBytes
                                                         : image.RootStartSector() * sectorBytes;
  const size_t rootStart = image.RootStartSector() * sectorBytes;
  std::fill(bytes.begin() + static_cast<ptrdiff_t>(std::min(secondFat, bytes.size())),
            bytes.begin() + static_cast<ptrdiff_t>(std::min(rootStart, bytes.size())), 0);
  std::vector<bool> keep(image.LastCluster() + 1, false);
  for (const FatDir& dir : dirs) {
    for (uint16_t cluster : dir.clusters) keep[cluster] = true;
  }
  for (uint32_t cluster = 2; cluster <= image.LastCluster(); ++cluster) {
    if (keep[cluster]) continue;
    const size_t at = image.ClusterOffset(static_cast<uint16_t>(cluster));
    if (at >= bytes.size()) break;
    const size_t end = std::min(bytes.size(), at + image.ClusterBytes());
    std::fill(bytes.begin() + static_cast<ptrdiff_t>(at),
              bytes.begin() + static_cast<ptrdiff_t>(end), 0);
  }
  return bytes;
}

std::vector<uint8_t> SampleFloppy() {
  const FatImage image = MakeSampleDisk();
  // The sample's directories are not listed by the sample; keep every cluster whose first
  // entry is a "." directory entry, which is how a directory's first cluster starts.
  static constexpr char kDotEntry[] = ".          \x10";
  const std::vector<uint8_t>& bytes = image.Bytes();
  std::vector<FatDir> dirs;
  FatDir found;
  for (uint32_t cluster = 2; cluster <= image.LastCluster(); ++cluster) {
    const size_t at = image.ClusterOffset(static_cast<uint16_t>(cluster));
    if (at + 12 <= bytes.size() && std::equal(kDotEntry, kDotEntry + 12, bytes.begin() + at))
      found.clusters.push_back(static_cast<uint16_t>(cluster));
  }
  // The second cluster of a grown directory starts with an ordinary entry: keep the clusters
  // that chain on from a kept one too.
  for (size_t i = 0; i < found.clusters.size(); ++i) {
    const uint16_t next = image.GetEntry(found.clusters[i]);
    if (next >= 2 && next <= image.LastCluster() &&
        std::find(found.clusters.begin(), found.clusters.end(), next) == found.clusters.end())
      found.clusters.push_back(next);
  }
  dirs.push_back(found);
  return Skeleton(image, dirs);
}

// A FAT16 volume with files and directories over several levels, a fragmented file, a file whose
// clusters run backwards, a bad cluster and a lost chain.
FatImage Fat16Tree(std::vector<FatDir>* dirs, uint8_t sectorsPerCluster = 1) {
  FatImage image = FatImage::WithClusters(4200, sectorsPerCluster, FatType::Fat16);
  const FatDir root = FatImage::Root();
  image.AddLabel("FUZZ 16");
  image.MakeFile(root, "COMMAND.COM", {2, 3, 4});
  const FatDir dos = image.MakeDir(root, "DOS", {5, 40});
  const FatDir util = image.MakeDir(dos, "UTIL", {6});
  const FatDir deep = image.MakeDir(util, "DEEP", {7});
  image.MakeFile(dos, "SORT.EXE", {8, 9, 20, 21});
  image.MakeFile(util, "BACK.COM", {12, 11, 10});
  image.MakeFile(deep, "LEAF.TXT", {4100, 4101}, kAttrHidden | kAttrArchive);
  image.MakeFile(root, "IO.SYS", {13, 14}, kAttrReadOnly | kAttrHidden | kAttrSystem);
  image.MakeFile(root, "EMPTY.TXT", {}, kAttrArchive, 0);
  image.SetEntry(30, image.BadCluster());
  image.Chain({50, 51, 52});  // lost
  dirs->insert(dirs->end(), {dos, util, deep});
  return image;
}

// A FAT12 floppy with the damage the reader must survive: a chain that loops, two files on one
// chain, a directory that holds its own parent, and a chain that runs off the table.
std::vector<uint8_t> DamagedFloppy() {
  FatImage image;
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "LOOP.DAT", {2, 3, 4});
  image.SetEntry(4, 3);
  image.MakeFile(root, "ONE.TXT", {10, 11, 12});
  image.AddEntry(root, NamedEntry("TWO.TXT", kAttrArchive, 11, 1024));
  const FatDir a = image.MakeDir(root, "A", {20});
  const FatDir b = image.MakeDir(a, "B", {21});
  image.AddEntry(b, NamedEntry("BACK", kAttrDirectory, 20));
  image.AddEntry(b, NamedEntry("SELF", kAttrDirectory, 21));
  image.AddEntry(b, NamedEntry("NOWHERE", kAttrDirectory, 0));
  image.MakeFile(a, "OFF.END", {30, 31});
  image.SetEntry(31, 0x0FE0);  // past the last cluster
  image.MakeFile(a, "ZERO.END", {32});
  image.SetEntry(32, 0x0001);
  return Skeleton(image, {a, b});
}

std::vector<uint8_t> BigClusters() {
  FatDir dir;
  const FatImage image = BigClusterVolume(&dir);
  std::vector<uint8_t> bytes = Skeleton(image, {dir});
  DeclareSectors32(bytes, kBigClusterSectors);
  return bytes;
}

// A FAT16 root of 65,535 entries: a few used, then deleted ones up to a last file near the
// end, so that the reader walks the whole root. The deleted entries are one repeated piece.
std::vector<uint8_t> HugeRoot() {
  FatGeometry g;
  g.rootEntries = 0xFFFF;
  g.sectorsPerCluster = 4;
  g.mediaId = 0xF8;
  g.fatType = FatType::Fat16;
  g.totalSectors = 1 + 2 * 20 + 4096 + 4100 * 4;
  FatImage image(g);
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "FIRST.TXT", {2});
  const FatDir dir = image.MakeDir(root, "SUB", {3});
  image.MakeFile(dir, "INNER.TXT", {4, 5});
  image.SetEntryAt(root, kHugeRootLast, NamedEntry("LATE.TXT", kAttrArchive, 6));
  image.SetEntry(6, image.EndOfChain());
  std::vector<uint8_t> input = EncodeVolume(Skeleton(image, {dir}), 0);
  const std::array<uint8_t, 32> deleted = EncodeEntry(NamedEntry("\xE5ONE.DEL"));
  AppendPiece(input, static_cast<uint32_t>(image.EntryOffset(root, 2)), deleted, kHugeRootLast - 2);
  return input;
}

std::vector<uint8_t> PartitionedDisk() {
  std::vector<FatDir> dirs;
  const FatImage volume = Fat16Tree(&dirs);
  MbrDisk disk;
  disk.AddRawPartition(1, 0x83, 2048 + 8192, 100);
  disk.AddPartition(2, 63, volume, 0, true);
  return disk.Bytes();
}

// A floppy volume as the first logical partition of an extended partition: sector 0's table
// names the extended partition, whose first sector chains to an empty second record.
std::vector<uint8_t> LogicalPartitionDisk() {
  const std::vector<uint8_t> volume = SampleFloppy();
  const uint32_t sectors = static_cast<uint32_t>(volume.size() / 512);
  std::vector<uint8_t> bytes(size_t{66 + sectors + 1} * 512, 0);
  auto entry = [&](uint32_t sector, int slot, uint8_t type, uint32_t start, uint32_t count) {
    const size_t at = size_t{sector} * 512 + 446 + static_cast<size_t>(slot) * 16;
    bytes[at + 4] = type;
    for (int i = 0; i < 4; ++i) {
      bytes[at + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(start >> (8 * i));
      bytes[at + 12 + static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
    }
    bytes[size_t{sector} * 512 + 510] = 0x55;
    bytes[size_t{sector} * 512 + 511] = 0xAA;
  };
  entry(0, 0, 0x05, 64, sectors + 3);
  entry(64, 0, 0x01, 2, sectors);
  entry(64, 1, 0x05, 1, 1);
  entry(65, 0, 0x00, 0, 0);
  std::copy(volume.begin(), volume.end(), bytes.begin() + 66 * 512);
  return bytes;
}

}  // namespace

FatImage BigClusterVolume(FatDir* big) {
  FatGeometry g;
  g.bytesPerSector = 4096;
  g.sectorsPerCluster = 128;
  g.rootEntries = 512;
  g.sectorsPerFat = 3;  // 6,144 entries
  g.mediaId = 0xF8;
  g.fatType = FatType::Fat16;
  g.totalSectors = 1 + 2 * 3 + 4 + 6 * 128;
  FatImage image(g);
  const FatDir root = FatImage::Root();
  *big = image.MakeDir(root, "BIG", {2});
  image.MakeFile(*big, "HUGE.BIN", {3, 4, 6});
  image.MakeFile(root, "TAIL.BIN", {5});
  return image;
}

void DeclareSectors32(std::vector<uint8_t>& bytes, uint32_t sectors) {
  bytes[boot_offset::kTotalSectors] = 0;
  bytes[boot_offset::kTotalSectors + 1] = 0;
  for (int i = 0; i < 4; ++i)
    bytes[boot_offset::kTotalSectors32 + i] = static_cast<uint8_t>(sectors >> (8 * i));
}

std::vector<SeedVolume> SeedVolumes() {
  std::vector<SeedVolume> seeds;
  seeds.push_back({"fat12_sample", EncodeVolume(SampleFloppy(), 0)});
  seeds.push_back({"fat12_sample_dos330", EncodeVolume(SampleFloppy(), kControlOldDos)});
  seeds.push_back({"fat12_damaged", EncodeVolume(DamagedFloppy(), kControlMonochrome)});
  seeds.push_back({"fat12_logical_partition", EncodeVolume(LogicalPartitionDisk(), 5)});
  seeds.push_back({"fat12_damaged_program",
                   EncodeVolume(DamagedFloppy(), kControlMonochrome | kControlWholeProgram)});
  {
    std::vector<FatDir> dirs;
    const FatImage image = Fat16Tree(&dirs);
    seeds.push_back({"fat16_tree", EncodeVolume(Skeleton(image, dirs), 0)});
    seeds.push_back(
        {"fat16_tree_program", EncodeVolume(Skeleton(image, dirs), kControlWholeProgram)});
    // The same volume ending halfway through its data area.
    seeds.push_back({"fat16_truncated", EncodeVolume(Skeleton(image, dirs), 0, 64)});
    DosAllocation skewed;
    skewed.sectorsPerCluster = 1;
    skewed.bytesPerSector = 512;
    skewed.clusters = 4200;
    seeds.push_back(
        {"fat16_skewed_dos", EncodeVolume(Skeleton(image, dirs), kControlSkewedDos, 128, skewed)});
  }
  seeds.push_back({"fat16_big_clusters", EncodeVolume(BigClusters(), 0)});
  seeds.push_back({"fat16_huge_root", HugeRoot()});
  seeds.push_back({"disk_partitioned", EncodeVolume(PartitionedDisk(), 0)});
  seeds.push_back({"disk_partition_2", EncodeVolume(PartitionedDisk(), 2)});
  {
    FatImage small = FatImage::WithClusters(60);
    const FatDir dir = small.MakeDir(FatImage::Root(), "D", {2});
    small.MakeFile(dir, "F", {3, 5, 4});
    seeds.push_back({"fat12_exact", EncodeVolume(Skeleton(small, {dir}), 0, 0)});
  }
  return seeds;
}

namespace {

// What every FAT32 seed holds: long names in the root and below it, a fragmented file, one
// whose clusters run backwards, an empty one, a lost chain and a bad cluster.
void FillFat32(Fat32Image& image) {
  const Fat32Image::Dir root = image.Root();
  image.AddFile(root, "COMMAND.COM", "", {3, 4}, 1000);
  const Fat32Image::Dir docs = image.AddDir(root, "DOCUME~1", "Documents and Settings", {5});
  image.AddFile(docs, "REPORT~1.TXT", "Report for the year 2024.txt", {6, 7, 20, 21}, 2000);
  image.AddFile(docs, "BACK.DAT", "", {10, 9, 8}, 1500, 0x22);
  const Fat32Image::Dir deep = image.AddDir(docs, "DEEP", "", {11});
  image.AddFile(deep, "EMPTY.TXT", "empty.txt", {}, 0);
  image.AddFile(deep, "SYSTEM.SYS", "", {12}, 100, 0x27);
  image.Chain({30, 31, 32});  // lost
  image.SetEntry(40, 0x0FFFFFF7);
}

}  // namespace

Fat32Image Fat32SeedImage(const std::string& name) {
  if (name == "fat32_mirror_off") {
    Fat32Image image(66000);
    FillFat32(image);
    image.PokeBoot(40, {0x81, 0x00});
    image.SetEntry(50, 0x0FFFFFFF, 1);  // a lost cluster of the FAT in charge only
    image.SetEntry(51, 0x0FFFFFF7, 0);  // and a bad one of the other only
    image.SetFsInfo(66000 - 20, 52);
    return image;
  }
  if (name == "fat32_damaged") {
    Fat32Image image(4000);
    FillFat32(image);
    // The root's chain: 2, 60, back to 2.
    image.SetEntry(2, 60);
    image.SetEntry(60, 2);
    // Top bits set on a chain and on a free entry.
    image.SetEntry(3, 0xF0000004);
    image.SetEntry(4, 0xAFFFFFFF);
    image.SetEntry(70, 0x30000000);
    // Long names: a wrong checksum, slots out of order, a run with no entry after it.
    const Fat32Image::Dir root = image.Root();
    std::vector<uint8_t> slot(32, 0);
    slot[0] = 0x41;
    slot[11] = 0x0F;
    slot[13] = 0x99;
    for (const size_t at : {1, 3, 5}) slot[at] = 'x';
    image.AddRawEntry(root, slot);
    image.AddFile(root, "BADSUM.TXT", "", {13}, 10);
    slot[0] = 0x01;
    slot[13] = Fat32Image::Checksum(Fat32Image::StoredName("ORDER.TXT"));
    image.AddRawEntry(root, slot);
    slot[0] = 0x42;
    image.AddRawEntry(root, slot);
    image.AddFile(root, "ORDER.TXT", "", {14}, 10);
    slot[0] = 0x41;
    image.AddRawEntry(root, slot);
    std::vector<uint8_t> gone = Fat32Image::StoredName("GONE.TXT");
    gone[0] = 0xE5;
    gone.resize(32, 0);
    image.AddRawEntry(root, gone);
    // FSInfo garbage and a backup that disagrees.
    image.SetFsInfo(0xDEADBEEF, 0x7FFFFFFF);
    image.PokeBoot(6 * 512 + 13, {8}, true);
    image.PokeBoot(6 * 512 + 44, {0x33, 0x33, 0x33, 0x33}, true);
    return image;
  }
  if (name == "fat32_card") {
    // 32 KiB clusters; the root holds FAR, a directory on the last cluster, which Fat32CardInput
    // fills in (it lies far past 4 GiB, where the bytes here do not reach).
    Fat32Image image(1048000, 64);
    FillFat32(image);
    const uint32_t last = image.LastCluster();
    std::vector<uint8_t> entry = Fat32Image::StoredName("FAR");
    entry.resize(32, 0);
    entry[11] = 0x10;
    entry[20] = static_cast<uint8_t>(last >> 16);
    entry[21] = static_cast<uint8_t>(last >> 24);
    entry[26] = static_cast<uint8_t>(last);
    entry[27] = static_cast<uint8_t>(last >> 8);
    image.AddRawEntry(image.Root(), entry);
    image.SetEntry(last, 0x0FFFFFFF);
    return image;
  }
  Fat32Image image(4000);
  FillFat32(image);
  image.SetFsInfo(4000 - 20, 41);
  return image;
}

std::vector<uint8_t> Fat32CardInput() {
  const Fat32Image image = Fat32SeedImage("fat32_card");
  std::vector<uint8_t> input = EncodeVolume(image.Bytes(), kControlWideOffsets);
  std::vector<uint8_t> file = Fat32Image::StoredName("FAR.TXT");
  file.resize(32, 0);
  file[11] = 0x20;
  AppendPiece(input, image.ClusterOffset(image.LastCluster()), file);
  return input;
}

std::vector<SeedVolume> Fat32SeedVolumes() {
  std::vector<SeedVolume> seeds;
  for (const char* name : {"fat32_small", "fat32_mirror_off", "fat32_damaged"}) {
    const Fat32Image image = Fat32SeedImage(name);
    seeds.push_back({name, EncodeVolume(image.Bytes(), 0)});
    seeds.push_back(
        {std::string(name) + "_program", EncodeVolume(image.Bytes(), kControlWholeProgram)});
  }
  seeds.push_back({"fat32_card_wide", Fat32CardInput()});
  return seeds;
}

std::vector<SeedVolume> ExfatSeedVolumes() {
  std::vector<SeedVolume> seeds;
  seeds.push_back({"exfat_small", EncodeVolume(SmallExfat().Bytes(), 0)});
  seeds.push_back(
      {"exfat_small_program", EncodeVolume(SmallExfat().Bytes(), kControlWholeProgram)});
  bool program = false;
  for (const ExfatDamage& d : ExfatDamages()) {
    SmallExfat damaged;
    d.apply(damaged);
    seeds.push_back({std::string("exfat_") + d.name,
                     EncodeVolume(damaged.Bytes(), program ? kControlWholeProgram : 0)});
    program = !program;
  }
  return seeds;
}
