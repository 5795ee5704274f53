// The file-system core on images that mkfs.fat and mtools made, checked against what fsck.fat
// and sleuthkit read from the same images; and its codecs and FAT reading on their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <regex>
#include <set>

#include "fs/chain.h"
#include "fs/fat_codec.h"
#include "pc/dos_services.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fs/volume_oracle.h"

namespace {

// A FAT12 volume of 512-byte sectors and clusters whose fixed root of `rootEntries` starts
// at sector 1, with four data clusters after it.
Geometry FixedRootGeometry(uint32_t rootEntries) {
  Geometry g;
  g.type = FatType::Fat12;
  g.bytesPerSector = 512;
  g.sectorsPerCluster = 1;
  g.rootEntries = rootEntries;
  g.rootStart = 1;
  g.rootSectors = (rootEntries * 32 + 511) / 512;
  g.dataStart = g.rootStart + g.rootSectors;
  g.clusterCount = 4;
  return g;
}

TEST(FatCodecTest, EveryWidthNormalisesToOneRangeOfStates) {
  struct Case {
    FatType type;
    uint32_t stored;
    ClusterState state;
    uint32_t value;
  };
  const Case cases[] = {
      {FatType::Fat12, 0x000, ClusterState::Free, 0},
      {FatType::Fat12, 0x002, ClusterState::Used, 2},
      {FatType::Fat12, 0xFF0, ClusterState::Used, 0xFF0},  // DOS takes FF0h as a cluster number
      {FatType::Fat12, 0xFF1, ClusterState::Reserved, 0x0FFFFFF1},
      {FatType::Fat12, 0xFF6, ClusterState::Reserved, 0x0FFFFFF6},
      {FatType::Fat12, 0xFF7, ClusterState::Bad, kBadCluster},
      {FatType::Fat12, 0xFF8, ClusterState::LastInFile, 0x0FFFFFF8},
      {FatType::Fat12, 0xFFF, ClusterState::LastInFile, 0x0FFFFFFF},
      {FatType::Fat16, 0xFFEF, ClusterState::Used, 0xFFEF},
      {FatType::Fat16, 0xFFF0, ClusterState::Reserved, kReservedFirst},
      {FatType::Fat16, 0xFFF6, ClusterState::Reserved, kReservedLast},
      {FatType::Fat16, 0xFFF7, ClusterState::Bad, kBadCluster},
      {FatType::Fat16, 0xFFF8, ClusterState::LastInFile, kLastInFileFirst},
      {FatType::Fat32, 0x0FFFFFEF, ClusterState::Used, 0x0FFFFFEF},
      {FatType::Fat32, 0xF0000005, ClusterState::Used, 5},  // the top four bits do not count
      {FatType::Fat32, 0xF0000000, ClusterState::Free, 0},
      {FatType::Fat32, 0x0FFFFFF0, ClusterState::Reserved, kReservedFirst},
      {FatType::Fat32, 0xFFFFFFF7, ClusterState::Bad, kBadCluster},
      {FatType::Fat32, 0x0FFFFFF8, ClusterState::LastInFile, kLastInFileFirst},
      {FatType::ExFat, 0x0FFFFFEF, ClusterState::Used, 0x0FFFFFEF},
      {FatType::ExFat, 0x0FFFFFF7, ClusterState::Used, 1},  // exFAT counts all 32 bits
      {FatType::ExFat, 0xF0000005, ClusterState::Used, 1},
      {FatType::ExFat, 0xFFFFFFF6, ClusterState::Used, 1},
      {FatType::ExFat, 0xFFFFFFF7, ClusterState::Bad, kBadCluster},
      {FatType::ExFat, 0xFFFFFFF8, ClusterState::LastInFile, 0x0FFFFFFF},
      {FatType::ExFat, 0xFFFFFFFF, ClusterState::LastInFile, 0x0FFFFFFF},
      {FatType::ExFat, 0, ClusterState::Free, 0},
  };
  for (const Case& c : cases) {
    const uint32_t value = NormaliseEntry(c.type, c.stored);
    EXPECT_EQ(value, c.value) << static_cast<int>(c.type) << " " << std::hex << c.stored;
    EXPECT_EQ(StateOfValue(value), c.state)
        << static_cast<int>(c.type) << " " << std::hex << c.stored;
    // The word widths' two paths, a word at a time and in place, read alike.
    const FatCodec& codec = CodecFor(c.type);
    if (codec.NormaliseWords == nullptr) continue;
    const std::vector<uint8_t> bytes = {
        static_cast<uint8_t>(c.stored), static_cast<uint8_t>(c.stored >> 8),
        static_cast<uint8_t>(c.stored >> 16), static_cast<uint8_t>(c.stored >> 24)};
    uint32_t decoded = 0;
    ASSERT_EQ(codec.Decode(bytes, 0, std::span(&decoded, 1)), 1u);
    EXPECT_EQ(decoded, c.value) << std::hex << c.stored;
    uint32_t word = 0;
    std::memcpy(&word, bytes.data(), 4);
    codec.NormaliseWords(std::span(&word, 1));
    EXPECT_EQ(word, c.value) << std::hex << c.stored;
  }
}

TEST(FatCodecTest, DecodesPackedEntriesFromAnyStartingEntry) {
  // FAT12 entries 0..3 = 0xFF8, 0xFFF, 0x003, 0xABC packed two in three bytes.
  const std::vector<uint8_t> fat12 = {0xF8, 0xFF, 0xFF, 0x03, 0xC0, 0xAB};
  std::vector<uint32_t> out(4);
  ASSERT_EQ(CodecFor(FatType::Fat12).Decode(fat12, 0, out), 4u);
  EXPECT_EQ(out, (std::vector<uint32_t>{0x0FFFFFF8, 0x0FFFFFFF, 3, 0xABC}));
  // From entry 2, whose bytes start at byte 3.
  std::vector<uint32_t> tail(2);
  ASSERT_EQ(CodecFor(FatType::Fat12).Decode(std::span(fat12).subspan(3), 2, tail), 2u);
  EXPECT_EQ(tail, (std::vector<uint32_t>{3, 0xABC}));
  EXPECT_EQ(CodecFor(FatType::Fat12).BytesFor(4), 6u);
  EXPECT_EQ(CodecFor(FatType::Fat16).BytesFor(4), 8u);
  EXPECT_EQ(CodecFor(FatType::Fat32).BytesFor(4), 16u);
  // Entries whose bytes are not all there are not written.
  std::vector<uint32_t> short32(3, 7);
  const std::vector<uint8_t> fat32 = {1, 0, 0, 0xF0, 2, 0, 0};
  EXPECT_EQ(CodecFor(FatType::Fat32).Decode(fat32, 0, short32), 1u);
  EXPECT_EQ(short32, (std::vector<uint32_t>{1, 7, 7}));
}

// A reader over an image that counts its transfers and fails the sectors it is told to.
class CountingReader : public SectorReader {
 public:
  CountingReader(SectorSource& source, uint32_t sectorSize) : inner_(source, 0, 0, sectorSize) {}
  bool Read(uint32_t first, uint32_t count, std::span<uint8_t> buffer) override {
    ++transfers;
    for (uint32_t s : failing)
      if (s >= first && s < first + count) return false;
    return inner_.Read(first, count, buffer);
  }
  int transfers = 0;
  std::set<uint32_t> failing;

 private:
  VolumeSectorReader inner_;
};

class ToolImages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools({"mkfs.fat", "mcopy", "fsck.fat", "fls", "istat"}))
      GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
  }
  static ScratchDir& Dir() {
    static ScratchDir dir("fs_images");
    return dir;
  }
  // A small FAT32 volume with long names in the root chain and below it.
  static std::string Fat32Image() {
    const std::string path = (Dir().Path() / "fat32.img").string();
    if (std::filesystem::exists(path)) return path;
    const std::string img = ShellQuote(path);
    const std::string work = ShellQuote((Dir().Path() / "f32files").string());
    RunTool("mkdir -p " + work + " && cd " + work +
            " && head -c 70000 /dev/zero | tr '\\0' a > 'Quite A Long Name.bin'"
            " && head -c 3000 /dev/zero | tr '\\0' b > SHORT.TXT"
            " && mkfs.fat -C -F 32 --invariant -i 1234ABCD -s 1 -n FAT32T " +
            img +
            " 40000 >/dev/null"
            " && " +
            kMtoolsEnv + "mmd -i " + img +
            " '::/Sub Directory' ::/OTHER"
            " && " +
            kMtoolsEnv + "mcopy -i " + img +
            " SHORT.TXT ::/"
            " && " +
            kMtoolsEnv + "mcopy -i " + img +
            " 'Quite A Long Name.bin' SHORT.TXT '::/Sub Directory/'"
            " && for i in $(seq 1 40); do " +
            kMtoolsEnv + "mcopy -i " + img + " SHORT.TXT \"::/OTHER/File number $i.txt\"; done");
    return path;
  }
};

// fsck.fat's figures for an image: the first data sector and the data clusters.
void ExpectGeometryAsFsck(const std::string& image, const Geometry& g) {
  const ToolResult r = RunTool("fsck.fat -n -v " + ShellQuote(image));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.output, m,
                                std::regex("Data area starts at byte \\d+ \\(sector (\\d+)\\)")))
      << r.output;
  EXPECT_EQ(g.dataStart, std::stoul(m[1]));
  ASSERT_TRUE(std::regex_search(r.output, m, std::regex("(\\d+) data clusters")));
  EXPECT_EQ(g.clusterCount, std::stoul(m[1]));
}

// Every file and directory fls lists is a node at the same long path, no more, and its chain
// holds the clusters istat gives, in order.
void ExpectTreeAsSleuthkit(const std::string& image, const std::string& type, const CoreVolume& v) {
  const std::map<std::string, FlsEntry> listed = ListWithFls(image, type);
  ASSERT_FALSE(listed.empty());
  std::set<std::string> ours;
  for (uint32_t n = 1; n < v.tree.Size(); ++n) ours.insert(v.tree.LongPath(n));
  std::set<std::string> theirs;
  for (const auto& [path, entry] : listed) theirs.insert(path);
  EXPECT_EQ(ours, theirs);
  for (const auto& [path, entry] : listed) {
    const uint32_t node = v.NodeOf(path);
    ASSERT_NE(node, kNoNode) << path;
    EXPECT_EQ(v.tree[node].IsDirectory(), entry.directory) << path;
    const std::vector<uint32_t> clusters = ClustersWithIstat(image, type, entry.inode, v.geometry);
    EXPECT_EQ(FollowChain(v.table, v.tree[node].startCluster), clusters) << path;
  }
}

TEST_F(ToolImages, Fat12AndFat16ReadAsTheToolsReadThem) {
  for (const char* name : {"gold12", "gold16", "gold16_small_clusters"}) {
    SCOPED_TRACE(name);
    const std::string image = GoldenImage(Dir(), name);
    const CoreVolume v = CoreVolume::Read(image);
    ASSERT_EQ(v.error, "");
    EXPECT_EQ(v.geometry.type, std::string(name) == "gold12" ? FatType::Fat12 : FatType::Fat16);
    ExpectGeometryAsFsck(image, v.geometry);
    ExpectTreeAsSleuthkit(image, "fat", v);
    // The 8.3 names stand beside the long ones.
    const uint32_t longFile = v.NodeOf("Long Directory Name/A Long File Name.txt");
    ASSERT_NE(longFile, kNoNode);
    EXPECT_EQ(v.tree[longFile].ShortName(), "ALONGF~1.TXT");
    EXPECT_EQ(v.tree.Path(longFile), "\\LONGDI~1\\alongf~1.txt");
  }
}

TEST_F(ToolImages, Fat32ReadsItsRootChainAndLongNames) {
  const std::string image = Fat32Image();
  std::vector<uint8_t> boot(512);
  {
    std::string error;
    auto source = FileSource::Open(image, &error);
    ASSERT_TRUE(source) << error;
    ASSERT_TRUE(source->ReadAt(0, boot));
  }
  // A FAT32 layout is FAT32 whatever its cluster count (this one has fewer than 65,525).
  const std::optional<Geometry> decided = DecideGeometry(ReadBootSector(boot));
  ASSERT_TRUE(decided.has_value());
  EXPECT_EQ(decided->type, FatType::Fat32);
  EXPECT_EQ(AllocationFromBootSector(ReadBootSector(boot)).sectorsPerCluster, 0xFF);
  const CoreVolume v = CoreVolume::Read(image, true);
  ASSERT_EQ(v.error, "");
  EXPECT_EQ(v.geometry.type, FatType::Fat32);
  EXPECT_EQ(v.geometry.rootCluster, 2u);
  ExpectGeometryAsFsck(image, v.geometry);
  ExpectTreeAsSleuthkit(image, "fat32", v);
  EXPECT_NE(v.NodeOf("OTHER/File number 40.txt"), kNoNode);
}

TEST_F(ToolImages, Fat32ActiveFatFollowsTheExtendedFlags) {
  std::vector<uint8_t> boot(512, 0);
  {
    std::string error;
    auto source = FileSource::Open(Fat32Image(), &error);
    ASSERT_TRUE(source && source->ReadAt(0, boot));
  }
  struct Case {
    uint16_t flags;
    std::optional<uint32_t> active;
  };
  for (const Case c : {Case{0x0000, 0}, Case{0x0001, 0}, Case{0x0081, 1}, Case{0x0080, 0},
                       Case{0x0082, std::nullopt}}) {
    boot[40] = static_cast<uint8_t>(c.flags);
    boot[41] = static_cast<uint8_t>(c.flags >> 8);
    const std::optional<Geometry> g = DecideFat32Geometry(ReadBootSector(boot));
    ASSERT_EQ(g.has_value(), c.active.has_value()) << c.flags;
    if (g) {
      EXPECT_EQ(g->activeFat, *c.active) << c.flags;
      EXPECT_EQ(g->FatStart(), g->reservedSectors + *c.active * g->sectorsPerFat);
    }
  }
}

TEST_F(ToolImages, TheFatIsReadInFewTransfersAndAFailedSectorCostsOnlyItsEntries) {
  const std::string image = GoldenImage(Dir(), "gold16_small_clusters");
  const CoreVolume whole = CoreVolume::Read(image);
  ASSERT_EQ(whole.error, "");
  const Geometry& g = whole.geometry;
  const uint64_t fatBytes = (uint64_t{g.LastCluster()} + 1) * 2;
  CountingReader reader(*whole.source, g.bytesPerSector);
  AllocationTable table;
  ASSERT_TRUE(table.Load(reader, g));
  EXPECT_EQ(reader.transfers, static_cast<int>((fatBytes + AllocationTable::kChunkBytes - 1) /
                                               AllocationTable::kChunkBytes));
  EXPECT_TRUE(std::equal(table.Entries().begin(), table.Entries().end(),
                         whole.table.Entries().begin(), whole.table.Entries().end()));

  // Sector 3 of the FAT fails: its 256 entries are unread and 0, every other one is read.
  reader.failing = {g.FatStart() + 3};
  ASSERT_TRUE(table.Load(reader, g));
  for (uint32_t c = 0; c <= g.LastCluster(); ++c) {
    const bool inFailed = c / 256 == 3;
    ASSERT_EQ(table.WasRead(c), !inFailed) << c;
    ASSERT_EQ(table.Entry(c), inFailed ? 0 : whole.table.Entry(c)) << c;
  }

  // FAT12 is one transfer, read whole or not at all.
  const CoreVolume floppy = CoreVolume::Read(GoldenImage(Dir(), "gold12"));
  CountingReader floppyReader(*floppy.source, 512);
  ASSERT_TRUE(table.Load(floppyReader, floppy.geometry));
  EXPECT_EQ(floppyReader.transfers, 1);
  floppyReader.failing = {floppy.geometry.FatStart() + 1};
  ASSERT_TRUE(table.Load(floppyReader, floppy.geometry));
  EXPECT_EQ(table.LastCluster(), floppy.geometry.LastCluster());
  for (uint32_t c = 0; c <= table.LastCluster(); ++c) ASSERT_FALSE(table.WasRead(c)) << c;
}

// Layouts whose sector numbers pass 65,535 (a large reserved area) or whose root ends in a
// partial sector lie where fsck.fat and sleuthkit find them: the data area starts after the whole
// of the root, in 32 bits, and every entry of a partial last root sector is read.
TEST_F(ToolImages, DeepLayoutsAndPartialRootSectorsReadAsTheToolsReadThem) {
  const std::string deep = (Dir().Path() / "reserved65400.img").string();
  RunTool("mkfs.fat -C -F 16 -R 65400 --invariant " + ShellQuote(deep) +
          " 131072 >/dev/null && head -c 5000 /dev/zero > " + ShellQuote(deep + ".a") + " && " +
          kMtoolsEnv + "mmd -i " + ShellQuote(deep) + " ::/SUB && " + kMtoolsEnv + "mcopy -i " +
          ShellQuote(deep) + " " + ShellQuote(deep + ".a") + " ::/A.BIN ::/SUB/B.BIN");
  {
    SCOPED_TRACE("reserved area of 65,400 sectors");
    const CoreVolume v = CoreVolume::Read(deep);
    ASSERT_EQ(v.error, "");
    EXPECT_GT(v.geometry.dataStart, 0xFFFFu);
    ExpectGeometryAsFsck(deep, v.geometry);
    ExpectTreeAsSleuthkit(deep, "fat", v);
  }

  struct Case {
    const char* name;
    uint16_t bytesPerSector;
    uint16_t rootEntries;
    uint32_t totalSectors;
  };
  const Case cases[] = {
      {"224 entries in 2,048-byte sectors: 3.5 sectors", 2048, 224, 3915},
      {"200 entries in 512-byte sectors: 12.5 sectors", 512, 200, 2880},
      {"17 entries: a sector and 32 bytes", 512, 17, 2880},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FatGeometry fg;
    fg.bytesPerSector = c.bytesPerSector;
    fg.rootEntries = c.rootEntries;
    fg.totalSectors = c.totalSectors;
    FatImage image(fg);
    const FatDir root = FatImage::Root();
    const FatDir dir = image.MakeDir(root, "DIR", {2});
    image.MakeFile(dir, "INNER.TXT", {3, 4});
    // Files up to the root's last entry, which lies in its partial last sector.
    for (uint32_t i = 1; i + 1 < c.rootEntries; ++i)
      image.MakeFile(root, "F" + std::to_string(i) + ".TXT", {});
    image.SetEntryAt(root, c.rootEntries - 1u, NamedEntry("LAST.TXT", kAttrArchive, 5, 10));
    image.Chain({5});
    const std::string path =
        Dir().WriteFile(std::string("partial_root_") + std::to_string(c.bytesPerSector) + "_" +
                            std::to_string(c.rootEntries) + ".img",
                        image.Bytes());
    const CoreVolume v = CoreVolume::Read(path);
    ASSERT_EQ(v.error, "");
    EXPECT_EQ(v.geometry.dataStart, image.DataStartSector());
    // fsck.fat refuses a root that is no whole number of 512-byte units.
    if (c.rootEntries * 32u % 512 == 0) ExpectGeometryAsFsck(path, v.geometry);
    ExpectTreeAsSleuthkit(path, "fat", v);
    EXPECT_NE(v.NodeOf("LAST.TXT"), kNoNode);
  }
}

// A directory sector that cannot be read: the map's reading gives the tree up, the shell
// answers' reading marks that directory and keeps everything else as sleuthkit lists it.
TEST_F(ToolImages, AnUnreadableDirectoryIsMarkedAndTheRestIsRead) {
  for (const char* name : {"gold12", "gold16"}) {
    SCOPED_TRACE(name);
    const std::string image = GoldenImage(Dir(), name);
    const CoreVolume whole = CoreVolume::Read(image);
    ASSERT_EQ(whole.error, "");
    const Geometry& g = whole.geometry;
    const uint32_t dir = whole.NodeOf("Long Directory Name");
    ASSERT_NE(dir, kNoNode);
    struct Case {
      const char* what;
      uint32_t sector;
      uint32_t marked;  // the node marked unreadable
    };
    const Case cases[] = {
        {"a subdirectory's first sector", g.ClusterSector(whole.tree[dir].startCluster), dir},
        {"the root's first sector", g.rootStart, FileTree::kRoot},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      CountingReader reader(*whole.source, g.bytesPerSector);
      reader.failing = {c.sector};
      FileTree tree;
      EXPECT_FALSE(tree.Read(reader, g, whole.table));
      EXPECT_TRUE(tree.Empty());
      ASSERT_TRUE(tree.Read(reader, g, whole.table, FileTree::ReadErrors::kMarkDirectory));
      EXPECT_EQ(tree.UnreadableDirectories(), std::vector<uint32_t>{c.marked});
      // Every path sleuthkit lists is there but those the failed sector held.
      std::set<std::string> ours;
      for (uint32_t n = 1; n < tree.Size(); ++n) ours.insert(tree.LongPath(n));
      std::set<std::string> lost;
      for (uint32_t n = 1; n < whole.tree.Size(); ++n) {
        const std::string path = whole.tree.LongPath(n);
        if (ours.count(path) == 0) lost.insert(path);
      }
      for (const auto& [path, entry] : ListWithFls(image, "fat")) {
        if (lost.count(path) != 0) continue;
        EXPECT_EQ(ours.count(path), 1u) << path;
      }
      if (c.marked == dir) {
        // Only what lay in the directory is gone; the directory itself stays, marked.
        EXPECT_EQ(ours.count("Long Directory Name"), 1u);
        for (const std::string& path : lost)
          EXPECT_EQ(path.rfind("Long Directory Name/", 0), 0u) << path;
        EXPECT_FALSE(lost.empty());
      }
    }
  }
}

// Directory entries laid out by hand: a run of VFAT slots is taken only when it is whole, in
// order and carries the checksum of the 8.3 name after it.
TEST(FileTreeTest, BrokenRunsOfLongNameSlotsAreDropped) {
  // A FAT12 floppy layout with its root in sector 1 and one cluster per sector.
  std::vector<uint8_t> image(512 * 8, 0);
  auto entry = [&](size_t index, const char* name11, uint8_t attr) {
    uint8_t* e = image.data() + 512 + index * 32;
    std::memcpy(e, name11, 11);
    e[11] = attr;
  };
  auto slot = [&](size_t index, uint8_t order, const char* text, uint8_t checksum) {
    uint8_t* e = image.data() + 512 + index * 32;
    e[0] = order;
    e[11] = 0x0F;
    e[13] = checksum;
    const size_t at[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    bool ended = false;
    for (size_t i = 0; i < 13; ++i) {
      const uint16_t c = ended ? 0xFFFF : static_cast<uint8_t>(text[i]);
      e[at[i]] = static_cast<uint8_t>(c);
      e[at[i] + 1] = static_cast<uint8_t>(c >> 8);
      if (!ended && text[i] == 0) ended = true;
    }
  };
  const char* names[] = {"GOODNA~1TXT", "BADSUM~1TXT", "ORDER~1 TXT", "LONE~1  TXT"};
  auto sum = [&](const char* name11) {
    return ShortNameChecksum(
        std::span<const uint8_t, 11>(reinterpret_cast<const uint8_t*>(name11), 11));
  };
  // A sound two-slot name.
  slot(0, 0x42, "ng name.txt", sum(names[0]));
  slot(1, 0x01, "A good and lo", sum(names[0]));
  entry(2, names[0], 0x20);
  // A wrong checksum.
  slot(3, 0x41, "bad sum", static_cast<uint8_t>(sum(names[1]) + 1));
  entry(4, names[1], 0x20);
  // Slots out of order.
  slot(5, 0x01, "first", sum(names[2]));
  slot(6, 0x42, "second", sum(names[2]));
  entry(7, names[2], 0x20);
  // A run cut short by a deleted entry before its 8.3 entry.
  slot(8, 0x41, "lone", sum(names[3]));
  entry(9, "\xE5OTHER  TXT", 0x20);
  entry(10, names[3], 0x20);

  const Geometry g = FixedRootGeometry(16);
  MemorySource source(image);
  VolumeSectorReader reader(source, 0, 0, 512);
  const AllocationTable table(std::vector<uint32_t>(6, 0));
  FileTree tree;
  ASSERT_TRUE(tree.Read(reader, g, table));
  ASSERT_EQ(tree.Children(FileTree::kRoot).size(), 4u);
  std::map<std::string, std::string> longNames;
  for (const TreeNode& n : tree.Children(FileTree::kRoot))
    longNames[std::string(n.ShortName())] = std::string(tree.LongName(n));
  EXPECT_EQ(longNames["GOODNA~1.TXT"], "A good and long name.txt");
  EXPECT_EQ(longNames["BADSUM~1.TXT"], "");
  EXPECT_EQ(longNames["ORDER~1.TXT"], "");
  EXPECT_EQ(longNames["LONE~1.TXT"], "");
}

// A root laid out by hand out of order: its entries come back directories first, then by
// display name as bytes (a name before a longer one it begins, a zero byte before any other),
// and of entries equal by that order only the first stored.
TEST(FileTreeTest, EntriesComeInOrderAndOnlyTheFirstOfEqualOnesIsKept) {
  std::vector<uint8_t> image(512 * 8, 0);
  auto entry = [&](size_t index, const char* name11, uint8_t attr, uint32_t size) {
    uint8_t* e = image.data() + 512 + index * 32;
    std::memcpy(e, name11, 11);
    e[11] = attr;
    std::memcpy(e + 28, &size, 4);
  };
  const char zeroInName[] = {'A', '\0', ' ', ' ', ' ', ' ', ' ', ' ', 'T', 'X', 'T'};
  entry(0, "B       TXT", 0x20, 1);
  entry(1, "A       TXT", 0x20, 2);
  entry(2, "a       TXT", 0x20, 3);  // shown as a.txt, as the one before it
  entry(3, "ZDIR       ", 0x10, 0);
  entry(4, zeroInName, 0x20, 4);
  entry(5, "ABC        ", 0x20, 6);
  entry(6, "AB         ", 0x20, 5);
  entry(7, "B       TXT", 0x20, 7);

  const Geometry g = FixedRootGeometry(16);
  MemorySource source(image);
  VolumeSectorReader reader(source, 0, 0, 512);
  const AllocationTable table(std::vector<uint32_t>(6, 0));
  FileTree tree;
  ASSERT_TRUE(tree.Read(reader, g, table));
  std::vector<std::pair<std::string, uint32_t>> children;
  for (const TreeNode& n : tree.Children(FileTree::kRoot))
    children.emplace_back(DisplayName(n), n.size);
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"ZDIR", 0}, {std::string("a\0.txt", 6), 4}, {"a.txt", 2}, {"ab", 5}, {"abc", 6},
      {"b.txt", 1}};
  EXPECT_EQ(children, expected);
  for (const TreeNode& n : tree.Children(FileTree::kRoot)) EXPECT_EQ(n.parent, FileTree::kRoot);

  // Stored in order already, with an equal pair side by side: the first of them stays.
  image.assign(image.size(), 0);
  entry(0, "A       TXT", 0x20, 1);
  entry(1, "A       TXT", 0x20, 2);
  entry(2, "B       TXT", 0x20, 3);
  MemorySource inOrder(image);
  VolumeSectorReader inOrderReader(inOrder, 0, 0, 512);
  ASSERT_TRUE(tree.Read(inOrderReader, g, table));
  children.clear();
  for (const TreeNode& n : tree.Children(FileTree::kRoot))
    children.emplace_back(DisplayName(n), n.size);
  EXPECT_EQ(children, (std::vector<std::pair<std::string, uint32_t>>{{"a.txt", 1}, {"b.txt", 3}}));
}

}  // namespace

namespace {

// Names of bytes where the order's cases meet (letters of both cases at the ends of the
// alphabet, the bytes beside them, code page 437's upper half, a zero, blanks inside and before),
// of every length a name and an extension can have, files and directories mixed: the tree keeps,
// of each set of entries CompareNodes finds equal, one, in CompareNodes order.
TEST(FileTreeTest, TheOrderOfManyNamesIsCompareNodesOrder) {
  const uint8_t alphabet[] = {'A',  'Z',  'a',  'z',  '@',  '[', '`',  '{', '0',
                              0x80, 0x9A, 0xE1, 0xFF, 0x00, ' ', 0x05, '~'};
  constexpr uint32_t kEntries = 224;
  std::vector<uint8_t> image(512 * (1 + 14), 0);
  std::mt19937 random(26);
  for (int round = 0; round < 20; ++round) {
    std::fill(image.begin(), image.end(), 0);
    for (uint32_t i = 0; i < kEntries; ++i) {
      uint8_t* e = image.data() + 512 + i * 32;
      std::memset(e, ' ', 11);
      // Short names half the time, so that equal ones come often; the first byte no zero, dot
      // or E5h.
      const size_t nameLength = 1 + random() % (random() % 2 == 0 ? 4 : 8);
      for (size_t j = 0; j < nameLength; ++j) e[j] = alphabet[random() % sizeof alphabet];
      if (e[0] == 0x00) e[0] = 'A';
      const size_t extensionLength = random() % 4;
      for (size_t j = 0; j < extensionLength; ++j) e[8 + j] = alphabet[random() % sizeof alphabet];
      e[11] = random() % 3 == 0 ? 0x10 : 0x20;
      e[28] = static_cast<uint8_t>(i);
    }
    const Geometry g = FixedRootGeometry(kEntries);
    MemorySource source(image);
    VolumeSectorReader reader(source, 0, 0, 512);
    const AllocationTable table(std::vector<uint32_t>(6, 0));
    FileTree tree;
    ASSERT_TRUE(tree.Read(reader, g, table));
    const std::span<const TreeNode> children = tree.Children(FileTree::kRoot);
    for (size_t i = 1; i < children.size(); ++i)
      ASSERT_EQ(CompareNodes(children[i - 1], children[i]), -1) << round << " " << i;
    // Every entry stored has its equal among those kept, and the one kept came first.
    for (uint32_t i = 0; i < kEntries; ++i) {
      TreeNode stored;
      const uint8_t* e = image.data() + 512 + i * 32;
      stored.attr = e[11];
      size_t n = 0;
      size_t begin = 0;
      size_t end = 8;
      while (begin < end && e[begin] == ' ') ++begin;
      while (end > begin && e[end - 1] == ' ') --end;
      for (size_t j = begin; j < end; ++j) stored.shortName[n++] = static_cast<char>(e[j]);
      begin = 8;
      end = 11;
      while (begin < end && e[begin] == ' ') ++begin;
      while (end > begin && e[end - 1] == ' ') --end;
      if (end > begin) stored.shortName[n++] = '.';
      for (size_t j = begin; j < end; ++j) stored.shortName[n++] = static_cast<char>(e[j]);
      stored.shortNameLength = static_cast<uint8_t>(n);
      const auto kept = std::find_if(children.begin(), children.end(), [&](const TreeNode& c) {
        return CompareNodes(c, stored) == 0;
      });
      ASSERT_NE(kept, children.end()) << round << " " << i;
      EXPECT_LE(kept->size, i);
      // The one kept has its name as stored, blanks cut.
      if (kept->size == i) {
        EXPECT_EQ(kept->ShortName(), stored.ShortName()) << round << " " << i;
      }
    }
  }
}

}  // namespace
