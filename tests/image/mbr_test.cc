/*
 * Checks how partitions are found on an MBR disk, from the four slots of sector 0 through the
 * chain of logical partitions to a volume that is mounted and has its clusters followed. Most
 * tests build an image in memory, change a few bytes and pass it to Locate or ReadPartitions;
 * number 0 asks for the first FAT partition, other numbers for that one. Two tests have mkfs.fat
 * or sfdisk make the image and compare the results with other tools, and are skipped when the
 * tools are missing. Error texts are matched literally, so rewording the reader means changing
 * them here too.
 */
#include "image/mbr.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "fs/chain.h"
#include "map/cluster_chain.h"
#include "map/fat_table.h"
#include "pc/dos_services.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_image.h"

namespace {

// When found is false, error holds the reason and extent is not to be used.
struct Located {
  bool found = false;
  VolumeExtent extent;
  std::string error;
};

// Each call makes its own source from the bytes, which ends with the call; the result keeps just
// the numbers and the text.
Located Locate(std::vector<uint8_t> bytes, int partition) {
  MemorySource source(std::move(bytes));
  Located l;
  l.found = LocateVolume(source, partition, &l.extent, &l.error);
  return l;
}

// 5000 clusters are above the 4084 that FAT12 can have, which makes the volume FAT16.
FatImage SmallFat16() {
  return FatImage::WithClusters(5000);
}

TEST(MbrTest, FatPartitionTypes) {
  // An int counter, because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int type = 0; type < 256; ++type) {
    // Besides the plain FAT types, the list has their hidden forms, 10h higher (06h and 16h, 0Ch
    // and 1Ch), and EFh, the EFI system partition.
    const bool fat = type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E || type == 0x11 ||
                     type == 0x14 || type == 0x16 || type == 0x1E || type == 0x0B || type == 0x0C ||
                     type == 0x1B || type == 0x1C || type == 0xEF;
    EXPECT_EQ(IsFatPartitionType(static_cast<uint8_t>(type)), fat) << type;
  }
}

TEST(MbrTest, VolumeWithoutPartitionTableIsTheWholeSource) {
  const FatImage floppy;  // its boot sector ends in 55AAh as well
  const Located whole = Locate(floppy.Bytes(), 0);
  ASSERT_TRUE(whole.found) << whole.error;
  EXPECT_EQ(whole.extent.offset, 0u);
  EXPECT_EQ(whole.extent.length, floppy.Bytes().size());

  // Boot code that happens to look like table entries does not make it a table.
  FatImage tricky;
  // A plausible first slot: type 06h, 1000 sectors from sector 63. With the 55AAh mark in place as
  // well, only the FAT boot sector around it tells that this is no table.
  tricky.PokeByte(446 + 4, 0x06);
  tricky.PokeDword(446 + 8, 63);
  tricky.PokeDword(446 + 12, 1000);
  EXPECT_FALSE(ReadPartitionTable(tricky.Bytes()));
  EXPECT_EQ(Locate(tricky.Bytes(), 0).extent.offset, 0u);

  // Neither a table nor a boot sector, or too short for a sector: still the whole source,
  // for DOS to find unusable.
  for (size_t size : {size_t{0}, size_t{100}, size_t{4096}}) {
    // Sizes 0 and 100 cannot give a full sector 0; 4096 zero bytes give one without a mark.
    const Located l = Locate(std::vector<uint8_t>(size, 0), 0);
    ASSERT_TRUE(l.found) << size;
    EXPECT_EQ(l.extent.length, size);
  }
}

TEST(MbrTest, FirstFatPartitionIsChosen) {
  MbrDisk disk;
  disk.AddRawPartition(1, 0x83, 2048, 4096);  // Linux
  disk.AddRawPartition(2, 0x05, 8192, 100);   // extended
  // Slots 1 and 2 are passed over for their types. The hidden type 16h counts as FAT, so slot 3
  // wins over slot 4, which is FAT too.
  disk.AddPartition(3, 200, SmallFat16(), 0x16);
  disk.AddPartition(4, 20000, FatImage(), 0x01);
  const std::vector<uint8_t> bytes = disk.Bytes();
  ASSERT_TRUE(ReadPartitionTable(bytes));
  const Located l = Locate(bytes, 0);
  ASSERT_TRUE(l.found) << l.error;
  EXPECT_EQ(l.extent.offset, 200u * 512);
  EXPECT_EQ(l.extent.length, SmallFat16().Bytes().size());

  const Located fourth = Locate(bytes, 4);
  ASSERT_TRUE(fourth.found) << fourth.error;
  EXPECT_EQ(fourth.extent.offset, 20000u * 512);
  // AddPartition takes the size from the volume: a default FatImage is a floppy of 2880 sectors.
  EXPECT_EQ(fourth.extent.length, 2880u * 512);
}

TEST(MbrTest, ChosenPartitionNumber) {
  MbrDisk disk;
  disk.AddRawPartition(1, 0x83, 1, 10);
  disk.AddRawPartition(2, 0x0F, 20, 10);
  disk.AddPartition(4, 40, FatImage());
  const std::vector<uint8_t> bytes = disk.Bytes();  // reaches to the end of partition 4
  struct Case {
    int partition;
    bool found;
    uint64_t offset;
    const char* error;
  };
  // A partition asked for by number need not have a FAT type: 83h is located. Extended and empty
  // slots are refused by name, and a number beyond the table gets the list of what there is.
  const Case cases[] = {
      {1, true, 512, ""},  // another system's type: its boot sector will tell
      {2, false, 0, "partition 2 is an extended partition (type 0Fh)"},
      {3, false, 0, "partition 3 is empty"},
      {4, true, 40 * 512, ""},
      {5, false, 0,
       "no partition @5 in the partition table (@1 Linux (83h), @2 extended (0Fh), @4 FAT12 "
       "(01h))"},
      {-1, false, 0, "partition numbers count from 1"},
  };
  for (const Case& c : cases) {
    const Located l = Locate(bytes, c.partition);
    EXPECT_EQ(l.found, c.found) << c.partition;
    if (c.found) {
      EXPECT_EQ(l.extent.offset, c.offset) << c.partition;
    } else {
      EXPECT_EQ(l.error, c.error) << c.partition;
    }
  }
}

TEST(MbrTest, RefusalsWithReasons) {
  MbrDisk others;
  others.AddRawPartition(1, 0x83, 1, 10);
  others.AddRawPartition(2, 0x82, 11, 10);
  MbrDisk beyond;
  // An entry alone, with no volume behind it, so the image ends long before sector 100000.
  beyond.AddRawPartition(1, 0x06, 100000, 10);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int partition;
    const char* error;
  };
  // Asking for a number needs a table, so a floppy or a blank source is an error here, though
  // number 0 would take the whole of it as the volume.
  const Case cases[] = {
      {"no FAT partition", others.Bytes(), 0,
       "no FAT partition in the partition table (@1 Linux (83h), @2 Linux swap (82h))"},
      {"partition past the end", beyond.Bytes(), 0, "partition 1 starts past the end of the image"},
      {"@N on a floppy", FatImage().Bytes(), 1,
       "sector 0 is a FAT boot sector, not a partition table"},
      {"@N on nothing", std::vector<uint8_t>(2048, 0), 2, "sector 0 holds no partition table"},
      {"@N on a short source", std::vector<uint8_t>(100, 0), 1,
       "sector 0 holds no partition table"},
  };
  for (const Case& c : cases) {
    const Located l = Locate(c.bytes, c.partition);
    EXPECT_FALSE(l.found) << c.name;
    EXPECT_EQ(l.error, c.error) << c.name;
  }
}

TEST(MbrTest, DamagedTablesAreNoTables) {
  MbrDisk disk;
  disk.AddPartition(1, 64, SmallFat16());
  const std::vector<uint8_t> good = disk.Bytes();
  ASSERT_TRUE(ReadPartitionTable(good));
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  // One changed byte is enough each time. Status may only be 00h or 80h, even in an unused slot
  // (446 + 16 is slot 2). Start 64 is 40h in its lowest byte, so clearing that byte makes it 0.
  const Case cases[] = {
      {"no 55AAh mark", 511, 0x00},
      {"bad status", 446, 0x12},
      {"entry starting at sector 0", 446 + 8, 0x00},  // start 64 -> 0
      {"bad status of an empty entry", 446 + 16, 0x01},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    bytes[c.offset] = c.value;
    EXPECT_FALSE(ReadPartitionTable(bytes)) << c.name;
    // With the table rejected, number 0 falls back to the whole source instead of failing.
    const Located l = Locate(bytes, 0);
    ASSERT_TRUE(l.found) << c.name;
    EXPECT_EQ(l.extent.offset, 0u) << c.name;
  }
  // The mark alone does not make a table: at least one slot has to be in use.
  std::vector<uint8_t> allEmpty(512, 0);
  allEmpty[510] = 0x55;
  allEmpty[511] = 0xAA;
  EXPECT_FALSE(ReadPartitionTable(allEmpty));
}

TEST(MbrTest, PartitionReachingPastTheImageIsCut) {
  MbrDisk disk;
  disk.AddPartition(1, 64, SmallFat16());
  std::vector<uint8_t> bytes = disk.Bytes();
  // Keeps 10000 bytes of the partition, about 19 and a half sectors; the length is expected to the
  // byte, not rounded to sectors.
  bytes.resize(64 * 512 + 10000);
  const Located l = Locate(bytes, 0);
  ASSERT_TRUE(l.found) << l.error;
  EXPECT_EQ(l.extent.offset, 64u * 512);
  EXPECT_EQ(l.extent.length, 10000u);
}

TEST(MbrTest, LocatedPartitionMountsAndLoads) {
  FatImage volume = SmallFat16();
  // The chain jumps ahead and back again, so a FAT read from the wrong place would hardly give the
  // same list.
  volume.Chain({2, 4000, 3});
  MbrDisk disk;
  disk.AddRawPartition(1, 0x83, 1, 100);
  disk.AddPartition(2, 128, volume);
  auto source = std::make_shared<MemorySource>(disk.Bytes());
  VolumeExtent extent;
  // No error text is wanted, so a null pointer is passed for it.
  ASSERT_TRUE(LocateVolume(*source, 0, &extent, nullptr));
  DosServices dos;
  dos.Mount(0, source, extent.offset, extent.length);
  FatTable fat;
  ASSERT_TRUE(LoadFat(dos, 0, fat));
  // Clusters are numbered from 2, so 5000 of them end at 5001.
  EXPECT_EQ(fat.lastCluster, 5001);
  EXPECT_EQ(FollowChain(fat.table, 2), (std::vector<uint32_t>{2, 4000, 3}));
}

TEST(MbrTest, VolumeMadeByMkfsBehindATable) {
  if (!HaveTools({"mkfs.fat", "mcopy", "mshowfat"})) GTEST_SKIP() << "dosfstools or mtools missing";
  ScratchDir dir("mbr");
  const std::string image = (dir.Path() / "disk.img").string();
  // mkfs.fat takes the offset in sectors and the size in blocks of 1024 bytes: the volume starts
  // at 1 MiB and is 16 MiB long, the 32768 sectors the table entry below gives.
  const ToolResult made =
      RunTool("mkfs.fat -C --offset 2048 -F 16 " + ShellQuote(image) + " 16384");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string host = dir.WriteFile("file.bin", std::vector<uint8_t>(50000, 7));
  // After @@, mtools expects the offset in bytes: 2048 * 512.
  const std::string at = ShellQuote(image + "@@1048576");
  const ToolResult copied =
      RunTool(std::string(kMtoolsEnv) + "mcopy -i " + at + " " + ShellQuote(host) + " ::FILE.BIN");
  ASSERT_EQ(copied.exitCode, 0) << copied.output;

  // A table whose only entry describes the volume mkfs.fat put at sector 2048.
  std::vector<uint8_t> bytes = ScratchDir::ReadFile(image);
  MbrDisk table;
  table.AddRawPartition(1, 0x06, 2048, 32768);
  const std::vector<uint8_t> sector0 = table.Bytes();
  // Sector 0 lies ahead of the volume, so writing the table there leaves the file system as it
  // was.
  std::copy(sector0.begin(), sector0.begin() + 512, bytes.begin());
  // The result goes back under the same name, since FileSource and mshowfat both read the file,
  // not this vector.
  ASSERT_FALSE(dir.WriteFile("disk.img", bytes).empty());

  std::string error;
  std::shared_ptr<FileSource> source = FileSource::Open(image, &error);
  ASSERT_NE(source, nullptr) << error;
  VolumeExtent extent;
  ASSERT_TRUE(LocateVolume(*source, 0, &extent, &error)) << error;
  EXPECT_EQ(extent.offset, 1048576u);
  EXPECT_EQ(extent.length, 16u << 20);
  DosServices dos;
  dos.Mount(0, source, extent.offset, extent.length);
  FatTable fat;
  ASSERT_TRUE(LoadFat(dos, 0, fat));

  const ToolResult shown = RunTool(std::string(kMtoolsEnv) + "mshowfat -i " + at + " ::FILE.BIN");
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  std::vector<uint16_t> expected;
  // mshowfat prints runs such as <5> or <3-8>; group 3 is the end of a run and is unmatched for a
  // single cluster.
  static const std::regex range("<([0-9]+)(-([0-9]+))?>");
  for (auto it = std::sregex_iterator(shown.output.begin(), shown.output.end(), range);
       it != std::sregex_iterator(); ++it) {
    const unsigned from = static_cast<unsigned>(std::stoul((*it)[1]));
    const unsigned to = (*it)[3].matched ? static_cast<unsigned>(std::stoul((*it)[3])) : from;
    for (unsigned c = from; c <= to; ++c) expected.push_back(static_cast<uint16_t>(c));
  }
  // The drive mounted as 0 is asked for as 1: this DOS call counts A: as 1 and keeps 0 for the
  // default drive.
  const DosAllocation allocation = dos.GetAllocation(1);
  const unsigned clusterBytes = unsigned{allocation.sectorsPerCluster} * allocation.bytesPerSector;
  // The file's size rounded up to clusters: at 2048 bytes each, 50000 bytes need 25. It also makes
  // sure that expected is not empty before front() is used on it below.
  ASSERT_EQ(expected.size(), (50000 + clusterBytes - 1) / clusterBytes) << shown.output;
  std::vector<uint16_t> actual;
  for (const uint32_t c : FollowChain(fat.table, expected.front()))
    actual.push_back(static_cast<uint16_t>(c));
  EXPECT_EQ(actual, expected);
}

}  // namespace

namespace {

// A disk laid out sector by sector: table entries in any sector (sector 0's table, or an
// extended boot record), each with its 55AAh mark, and volumes copied in.
class RawDisk {
 public:
  explicit RawDisk(uint32_t sectors) : bytes_(static_cast<size_t>(sectors) * 512) {}
  // Writes only type, start and count, leaving status and CHS fields zero, and replaces what the
  // slot held, which the damage cases rely on. Start is stored as given: in sector 0 it counts
  // from the disk's start, in a record's slot 0 from that record, and in its slot 1 from the
  // extended partition's start. Slots run from 0 to 3.
  void Entry(uint32_t sector, int slot, uint8_t type, uint32_t start, uint32_t count) {
    const size_t at = static_cast<size_t>(sector) * 512 + 446 + static_cast<size_t>(slot) * 16;
    bytes_[at + 4] = type;
    for (int i = 0; i < 4; ++i) {
      bytes_[at + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(start >> (8 * i));
      bytes_[at + 12 + static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
    }
    bytes_[static_cast<size_t>(sector) * 512 + 510] = 0x55;
    bytes_[static_cast<size_t>(sector) * 512 + 511] = 0xAA;
  }
  // Overwrites whole sectors, table entries and mark included, and the volume has to fit the disk.
  void Put(uint32_t sector, const std::vector<uint8_t>& volume) {
    std::copy(volume.begin(), volume.end(), bytes_.begin() + static_cast<size_t>(sector) * 512);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

constexpr uint32_t kFloppySectors = 2880;

// Two primaries around an extended partition (slot 2) that holds three logical FAT volumes.
RawDisk DiskWithLogicalPartitions() {
  RawDisk disk(40000);
  disk.Entry(0, 0, 0x06, 64, kFloppySectors);
  disk.Put(64, FatImage().Bytes());
  // The extended partition covers sectors 4000 to 23999; its records lie at 4000, 10000 and 16000,
  // with each volume 63 sectors after its record.
  disk.Entry(0, 1, 0x0F, 4000, 20000);
  disk.Entry(0, 2, 0x83, 30000, 1000);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t record = 4000 + i * 6000;
    disk.Entry(record, 0, 0x01, 63, kFloppySectors);
    disk.Put(record + 63, FatImage().Bytes());
    // The link counts from the extended partition, not from this record: in the first record 6000
    // means sector 4000 + 6000 = 10000. The last record has no link, which ends the chain.
    if (i < 2) disk.Entry(record, 1, 0x05, (i + 1) * 6000, 6000);
  }
  return disk;
}

// sfdisk's table with slot 1 edited to a type and no sectors, as partition editors leave a
// deleted entry: Linux, mmls and fls read partition 2, and so does every reader of the table.
TEST(MbrTest, AnEntryOfNoSectorsIsAnUnusedSlot) {
  if (!HaveTools({"sfdisk", "mkfs.fat", "mmls", "fls"}))
    GTEST_SKIP() << "util-linux, dosfstools or sleuthkit missing";
  ScratchDir dir("mbr_empty_slot");
  const std::string image = (dir.Path() / "disk.img").string();
  // The 12 MiB are 24576 sectors, exactly up to the end of partition 2 (8192 + 16384), and
  // mkfs.fat's 8192 blocks of 1024 bytes fill that partition.
  const ToolResult made = RunTool(
      "truncate -s 12M " + ShellQuote(image) + " && printf 'label: dos\nstart=2048, size=4096, " +
      "type=6\nstart=8192, size=16384, type=6\n' | sfdisk -q " + ShellQuote(image) +
      " && mkfs.fat --offset 8192 -n SECOND " + ShellQuote(image) + " 8192 >/dev/null");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::vector<uint8_t> bytes = ScratchDir::ReadFile(image);
  ASSERT_GE(bytes.size(), 512u);
  std::fill_n(bytes.begin() + 446 + 12, 4, uint8_t{0});  // slot 1: type 06h, start 2048, 0 sectors
  // The type must survive the edit, or this would be a plain zeroed slot and not the case meant
  // here.
  ASSERT_EQ(bytes[446 + 4], 0x06);
  ASSERT_FALSE(dir.WriteFile("disk.img", bytes).empty());

  const std::string mmls = RunTool("mmls -t dos " + ShellQuote(image)).output;
  // mmls prints start, end and length. The second partition has to be listed, and the first, once
  // 2048 to 6143, must be gone.
  EXPECT_NE(mmls.find("0000008192   0000024575   0000016384"), std::string::npos) << mmls;
  EXPECT_EQ(mmls.find("0000002048   0000006143"), std::string::npos) << mmls;
  EXPECT_EQ(RunTool("fls -o 8192 " + ShellQuote(image)).exitCode, 0);

  EXPECT_TRUE(ReadPartitionTable(std::span(bytes).first(512)));
  MemorySource source(bytes);
  PartitionTable table;
  std::string error;
  ASSERT_TRUE(ReadPartitions(source, &table, &error)) << error;
  EXPECT_EQ(table.kind, TableKind::Mbr);
  ASSERT_EQ(table.partitions.size(), 1u);
  // The unused slot still counts, so the remaining partition is 2, not 1.
  EXPECT_EQ(table.partitions[0].number, 2);
  for (const int asked : {0, 2}) {
    const Located l = Locate(bytes, asked);
    ASSERT_TRUE(l.found) << asked << ": " << l.error;
    EXPECT_EQ(l.extent.offset, 8192u * 512) << asked;
    EXPECT_EQ(l.extent.length, 16384u * 512) << asked;
  }
  const Located first = Locate(bytes, 1);
  EXPECT_FALSE(first.found);
  EXPECT_EQ(first.error, "partition 1 is empty");
}

TEST(MbrTest, LogicalPartitionsFollowThePrimariesInDosOrder) {
  MemorySource source(DiskWithLogicalPartitions().Bytes());
  PartitionTable table;
  std::string error;
  ASSERT_TRUE(ReadPartitions(source, &table, &error)) << error;
  EXPECT_EQ(table.kind, TableKind::Mbr);
  struct Want {
    int number;
    uint64_t offset;
    bool fat;
    bool extended;
  };
  // Primaries come first in slot order, so the one at sector 30000 precedes the logical ones on
  // lower sectors. Logical numbers start at 5 even though slot 4 is empty, and the extended
  // partition is listed without being a FAT one.
  const Want want[] = {
      {1, 64 * 512, true, false},           {2, 4000 * 512, false, true},
      {3, 30000 * 512, false, false},       {5, (4000 + 63) * 512, true, false},
      {6, (10000 + 63) * 512, true, false}, {7, (16000 + 63) * 512, true, false},
  };
  ASSERT_EQ(table.partitions.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(table.partitions[i].number, want[i].number) << i;
    EXPECT_EQ(table.partitions[i].offset, want[i].offset) << i;
    EXPECT_EQ(table.partitions[i].fat, want[i].fat) << i;
    EXPECT_EQ(table.partitions[i].extended, want[i].extended) << i;
  }
  EXPECT_EQ(ListPartitions(table),
            "@1 FAT16 (06h), @2 extended (0Fh), @3 Linux (83h), @5 FAT12 (01h), @6 FAT12 (01h), "
            "@7 FAT12 (01h)");
  VolumeExtent extent;
  ASSERT_TRUE(LocateVolume(source, 6, &extent, &error)) << error;
  EXPECT_EQ(extent.offset, (10000u + 63) * 512);
  EXPECT_EQ(extent.length, kFloppySectors * 512u);
  EXPECT_FALSE(LocateVolume(source, 8, &extent, &error));
  // Finding the text at position 0 tests for a prefix; the rest of the list is checked above.
  EXPECT_EQ(error.rfind("no partition @8 in the partition table (@1 FAT16 (06h)", 0), 0u) << error;

  // With no FAT primary, the first FAT partition is the first logical one.
  RawDisk onlyLogical = DiskWithLogicalPartitions();
  // Only the type changes, to Linux swap; the FAT volume is still at sector 64. The search goes by
  // type and moves on to the first logical partition.
  onlyLogical.Entry(0, 0, 0x82, 64, kFloppySectors);
  MemorySource second(onlyLogical.Bytes());
  ASSERT_TRUE(LocateVolume(second, 0, &extent, &error)) << error;
  EXPECT_EQ(extent.offset, (4000u + 63) * 512);
}

TEST(MbrTest, BrokenChainsOfLogicalPartitionsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(RawDisk&)> damage;
    const char* error;  // "" : the chain is read, as far as it goes
    size_t logical;     // logical partitions read when it is
  };
  // Links count from sector 4000 and partitions from their record. A link of 0 in the last record
  // leads back to 4000, and one of 100 to 4100, inside @5 (4063 to 6942). 9000 sectors from 16063
  // pass the end at 24000; 7000 from 4063 cover the record at 10000. Moved to 11000, @5 meets @6,
  // which runs from 10063 to 12942. A link of 25000 gives 29000, outside the extended partition.
  const Case cases[] = {
      {"back to the first record", [](RawDisk& d) { d.Entry(16000, 1, 0x05, 0, 6000); },
       "the chain of logical partitions loops back to sector 4000", 0},
      {"a record that names itself", [](RawDisk& d) { d.Entry(10000, 1, 0x05, 6000, 6000); },
       "the chain of logical partitions loops back to sector 10000", 0},
      {"a record inside a logical partition", [](RawDisk& d) { d.Entry(4000, 1, 0x05, 100, 6000); },
       "the chain of logical partitions runs into partition @5", 0},
      {"a logical partition past the extended one",
       [](RawDisk& d) { d.Entry(16000, 0, 0x01, 63, 9000); },
       "logical partition @7 lies outside its extended partition", 0},
      {"a logical partition over the next record",
       [](RawDisk& d) { d.Entry(4000, 0, 0x01, 63, 7000); },
       "the chain of logical partitions runs into partition @5", 0},
      {"a logical partition over an earlier one",
       [](RawDisk& d) { d.Entry(4000, 0, 0x01, 7000, 2880); },
       "logical partition @6 overlaps partition @5", 0},
      {"a logical partition over its own record",
       [](RawDisk& d) { d.Entry(10000, 0, 0x01, 0, 100); },
       "logical partition @6 lies outside its extended partition", 0},
      {"a next record outside the extended partition",
       [](RawDisk& d) { d.Entry(10000, 1, 0x05, 25000, 10); },
       "the chain of logical partitions leaves its extended partition", 0},
      {"a record without its mark ends the chain",
       [](RawDisk& d) { d.Put(16000, std::vector<uint8_t>(512, 0)); }, "", 2},
  };
  for (const Case& c : cases) {
    // A fresh disk for each case, so that damage does not add up.
    RawDisk disk = DiskWithLogicalPartitions();
    c.damage(disk);
    MemorySource source(disk.Bytes());
    PartitionTable table;
    std::string error;
    const bool read = ReadPartitions(source, &table, &error);
    EXPECT_EQ(read, std::string(c.error).empty()) << c.name;
    if (read) {
      // The 3 are the slots of sector 0, the extended partition among them.
      EXPECT_EQ(table.partitions.size(), 3 + c.logical) << c.name;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
      VolumeExtent extent;
      std::string located;
      // Partition 1 is a primary that none of the cases touch, yet it is refused with the same
      // reason: a broken chain spoils the whole table.
      EXPECT_FALSE(LocateVolume(source, 1, &extent, &located)) << c.name;
      EXPECT_EQ(located, c.error) << c.name;
    }
  }
}

TEST(MbrTest, AChainOfLogicalPartitionsIsBounded) {
  // A sound-looking chain of 200 records, each with a one-sector logical partition.
  RawDisk disk(1000);
  // Sectors 2 to 801 hold everything: record i is at 2 + 2i with its partition in the next sector,
  // the last at 401. Nothing overlaps, loops or leaves the extended partition, so only the limit
  // of 128 can stop the reading.
  disk.Entry(0, 0, 0x05, 2, 800);
  for (uint32_t i = 0; i < 200; ++i) {
    disk.Entry(2 + 2 * i, 0, 0x06, 1, 1);
    // The last link leads to sector 402, which has no mark and would simply end the chain if the
    // reader got that far.
    disk.Entry(2 + 2 * i, 1, 0x05, 2 * (i + 1), 2);
  }
  MemorySource source(disk.Bytes());
  PartitionTable table;
  std::string error;
  EXPECT_FALSE(ReadPartitions(source, &table, &error));
  EXPECT_EQ(error, "more than 128 logical partitions in the extended partition");
}

}  // namespace
