// Damaged exFAT volumes: every one is read to an end, bounded, and the answers stay within the
// volume; a boot region that fails is refused with its reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "analysis/chain_facts.h"
#include "analysis/counts.h"
#include "analysis/cross_links.h"
#include "analysis/damage.h"
#include "analysis/deleted_entries.h"
#include "analysis/exfat_damage.h"
#include "analysis/exfat_deleted.h"
#include "analysis/lost.h"
#include "analysis/ownership.h"
#include "fs/chain.h"
#include "fs/exfat_boot.h"
#include "fs/exfat_directory.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/seed_volumes.h"
#include "fuzz/volume_walk.h"
#include "report/report_volume.h"
#include "tests/e2e/program_runner.h"
#include "tests/fixtures/exfat_image.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/small_exfat.h"

namespace {

struct Image {
  std::vector<uint8_t> bytes;
  Geometry g;
  std::map<std::string, uint32_t> firstCluster;  // by long path

  uint64_t Cluster(uint32_t c) const {
    return uint64_t{g.dataStart} * g.bytesPerSector + uint64_t{c - 2} * g.ClusterBytes();
  }
  void Fat(uint32_t c, uint32_t v) {
    const uint64_t at = uint64_t{g.reservedSectors} * g.bytesPerSector + uint64_t{c} * 4;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // The file entry of the set whose stream starts at cluster `first`, searched in the heap.
  size_t SetOf(uint32_t first) const {
    for (size_t at = Cluster(2); at + 64 <= bytes.size(); at += 32) {
      if (bytes[at] == 0x85 && bytes[at + 32] == 0xC0 &&
          (bytes[at + 52] | bytes[at + 53] << 8 | bytes[at + 54] << 16 |
           static_cast<uint32_t>(bytes[at + 55]) << 24) == first)
        return at;
    }
    return 0;
  }
  void Reseal(size_t set) {
    const size_t size = (size_t{bytes[set + 1]} + 1) * 32;
    if (set + size > bytes.size()) return;
    const uint16_t sum = ExfatSetChecksum(std::span(bytes).subspan(set, size));
    bytes[set + 2] = static_cast<uint8_t>(sum);
    bytes[set + 3] = static_cast<uint8_t>(sum >> 8);
  }
};

const Image& Clean() {
  static const Image image = [] {
    Image i;
    const std::string path = ExfatTestVolume("damaged-4K");
    if (path.empty()) return i;
    i.bytes = ScratchDir::ReadFile(path);
    auto source = std::make_shared<MemorySource>(i.bytes);
    ReportVolume v;
    std::string error;
    if (!v.Load({source, 0, i.bytes.size(), "clean", 0, {}}, &error)) return Image{};
    i.g = v.geometry();
    for (uint32_t n = 1; n < v.tree().Size(); ++n)
      i.firstCluster[v.tree().LongPath(n)] = v.tree()[n].startCluster;
    return i;
  }();
  return image;
}

// Reads the volume and asks every answer of it; true when it was read.
bool ReadAll(const std::vector<uint8_t>& bytes, std::string* error) {
  auto source = std::make_shared<MemorySource>(bytes);
  ReportVolume v;
  if (!v.Load({source, 0, bytes.size(), "hostile", 0, {}}, error)) return false;
  const AllocationTable& t = v.table();
  const FileTree& tree = v.tree();
  EXPECT_EQ(t.LastCluster(), v.geometry().LastCluster());
  const ChainFacts facts(t, tree);
  (void)CountVolume(t, tree);
  const ClusterSet lost = LostClusters(t, tree);
  (void)LostChains(t, lost);
  (void)CrossLinks(t, tree);
  const std::vector<Damage> damage = FindExfatDamage(
      *v.exfat(), t, tree, true, v.reader(), v.geometry(),
      FindChainAndTreeDamage(t, tree, facts, v.geometry().ClusterBytes(), lost), lost);
  for (const Damage& d : damage) {
    EXPECT_FALSE(DamageKindName(d.kind).empty());
    if (d.node) {
      EXPECT_LT(*d.node, tree.Size());
    }
  }
  std::vector<uint32_t> every;
  for (uint32_t c = 2; c <= t.LastCluster(); c += 7) every.push_back(c);
  (void)FindOwners(t, tree, every);
  for (uint32_t n = 0; n < tree.Size(); ++n) {
    EXPECT_LE(FollowChain(t, tree[n].startCluster).size(), v.geometry().clusterCount);
    (void)v.StoredPath(n);
  }
  return true;
}

TEST(ExfatHostileTest, DamagedVolumesAreReadToAnEnd) {
  if (!HaveTools({"mkfs.exfat"})) GTEST_SKIP() << "exfatprogs missing";
  const Image& clean = Clean();
  ASSERT_FALSE(clean.bytes.empty());
  const uint32_t chained = clean.firstCluster.at("chained.dat");
  const uint32_t contiguous = clean.firstCluster.at("contiguous.bin");
  const uint32_t photos = clean.firstCluster.at("Photos \U0001F4F7");
  const uint32_t root = clean.g.rootCluster;
  const uint32_t last = clean.g.LastCluster();
  struct Case {
    const char* name;
    std::function<void(Image&)> damage;
    bool reads;
  };
  const Case cases[] = {
      {"both boot regions fail their checksum",
       [](Image& i) {
         i.bytes[100] ^= 1;
         i.bytes[12 * 512 + 100] ^= 1;
       },
       false},
      {"the heap past the volume in both regions",
       [](Image& i) {
         for (const size_t region : {size_t{0}, size_t{12 * 512}}) {
           i.bytes[region + 92] = 0xFF;  // cluster count
           i.bytes[region + 93] = 0xFF;
           const uint32_t sum = ExfatBootChecksum(std::span(i.bytes).subspan(region), 512);
           for (size_t k = 0; k < 512; k += 4)
             for (int b = 0; b < 4; ++b)
               i.bytes[region + 11 * 512 + k + b] = static_cast<uint8_t>(sum >> (8 * b));
         }
       },
       false},
      {"the main region fails, the backup holds", [](Image& i) { i.bytes[100] ^= 1; }, true},
      {"a bitmap shorter than the clusters",
       [&](Image& i) {
         for (size_t at = i.Cluster(root); at < i.Cluster(root) + 4096; at += 32)
           if (i.bytes[at] == 0x81)
             i.bytes[at + 24] = 1, i.bytes[at + 25] = 0, i.bytes[at + 26] = 0;
       },
       true},
      {"a bitmap not allocated in itself", [&](Image& i) { i.bytes[i.Cluster(2)] &= 0xFE; }, true},
      {"a chain that loops", [&](Image& i) { i.Fat(chained + 1, chained + 2); }, true},
      {"a chain that leaves the heap", [&](Image& i) { i.Fat(chained, last + 5); }, true},
      {"the root's chain loops", [&](Image& i) { i.Fat(root, root); }, true},
      {"an extent past the heap",
       [&](Image& i) {
         const size_t set = i.SetOf(contiguous);
         for (int b = 0; b < 4; ++b)
           i.bytes[set + 52 + b] = static_cast<uint8_t>((last - 1) >> (8 * b));
         for (int b = 0; b < 8; ++b) i.bytes[set + 56 + b] = 0xFF;  // data length
         i.Reseal(set);
       },
       true},
      {"name length 0",
       [&](Image& i) {
         const size_t set = i.SetOf(contiguous);
         i.bytes[set + 35] = 0;
         i.Reseal(set);
       },
       true},
      {"name length 255 over one name entry",
       [&](Image& i) {
         const size_t set = i.SetOf(contiguous);
         i.bytes[set + 35] = 255;
         i.Reseal(set);
       },
       true},
      {"a secondary count past the set",
       [&](Image& i) {
         const size_t set = i.SetOf(chained);
         i.bytes[set + 1] = 18;
         i.Reseal(set);
       },
       true},
      {"a secondary count short of the names",
       [&](Image& i) {
         const size_t set = i.SetOf(chained);
         i.bytes[set + 1] = 1;
         i.Reseal(set);
       },
       true},
      {"an up-case table of garbage",
       [&](Image& i) {
         const uint32_t upcase = i.firstCluster.at("$UPCASE_TABLE");
         std::fill_n(i.bytes.begin() + static_cast<std::ptrdiff_t>(i.Cluster(upcase)), 4096, 0xA5);
       },
       true},
      {"a directory that contains itself",
       [&](Image& i) {
         const uint32_t nested = i.firstCluster.at("Photos \U0001F4F7/nested");
         const size_t set = i.SetOf(nested);
         for (int b = 0; b < 4; ++b)
           i.bytes[set + 52 + b] = static_cast<uint8_t>(photos >> (8 * b));
         i.Reseal(set);
       },
       true},
      {"a directory that holds the root",
       [&](Image& i) {
         const size_t set = i.SetOf(photos);
         for (int b = 0; b < 4; ++b) i.bytes[set + 52 + b] = static_cast<uint8_t>(root >> (8 * b));
         i.Reseal(set);
       },
       true},
      {"many sets on one extent the bitmap leaves free",
       [&](Image& i) {
         const size_t set = i.SetOf(contiguous);
         const size_t size = (size_t{i.bytes[set + 1]} + 1) * 32;
         for (int b = 0; b < 8; ++b)
           i.bytes[set + 56 + b] =
               static_cast<uint8_t>((uint64_t{last - contiguous} * 4096) >> (8 * b));
         i.Reseal(set);
         const std::vector<uint8_t> copy(i.bytes.begin() + static_cast<std::ptrdiff_t>(set),
                                         i.bytes.begin() + static_cast<std::ptrdiff_t>(set + size));
         const size_t photosSet = i.Cluster(photos);
         for (size_t at = photosSet; at + size <= photosSet + 4096; at += size)
           std::copy(copy.begin(), copy.end(), i.bytes.begin() + static_cast<std::ptrdiff_t>(at));
       },
       true},
      {"a root of random bytes",
       [&](Image& i) {
         uint32_t x = 12345;
         for (size_t k = 0; k < 4096; ++k) {
           x = x * 1103515245 + 12345;
           i.bytes[i.Cluster(root) + k] = static_cast<uint8_t>(x >> 16);
         }
       },
       true},
  };
  for (const Case& c : cases) {
    Image image = clean;
    c.damage(image);
    std::string error;
    EXPECT_EQ(ReadAll(image.bytes, &error), c.reads) << c.name << ": " << error;
    if (!c.reads) {
      EXPECT_NE(error.find("an exFAT volume"), std::string::npos) << c.name;
    }
  }
}

TEST(ExfatHostileTest, TheBackupRegionIsUsedWhenTheMainFails) {
  if (!HaveTools({"mkfs.exfat"})) GTEST_SKIP() << "exfatprogs missing";
  std::vector<uint8_t> bytes = Clean().bytes;
  ASSERT_FALSE(bytes.empty());
  MemorySource sound(bytes);
  ExfatBoot boot;
  ASSERT_EQ(ReadExfatBoot(sound, 0, bytes.size(), &boot), ExfatBootStatus::Sound);
  EXPECT_FALSE(boot.backupUsed);
  bytes[100] ^= 1;  // the serial, under the checksum
  MemorySource damaged(bytes);
  ASSERT_EQ(ReadExfatBoot(damaged, 0, bytes.size(), &boot), ExfatBootStatus::Sound);
  EXPECT_TRUE(boot.backupUsed);
  // The volume flags and percent in use are outside the checksum.
  bytes[100] ^= 1;
  bytes[106] ^= 2;
  bytes[112] = 77;
  MemorySource flagged(bytes);
  ASSERT_EQ(ReadExfatBoot(flagged, 0, bytes.size(), &boot), ExfatBootStatus::Sound);
  EXPECT_FALSE(boot.backupUsed);
  EXPECT_TRUE(boot.Dirty());
}

// The small volume the fuzz seeds are made of is sound exFAT to fsck.exfat and The Sleuth Kit,
// and holds what it says it does; each of its damages is answered to an end, and the whole map
// program runs over it through every kind of key but on the volume whose boot regions both fail.
TEST(ExfatHostileTest, TheSmallVolumeAndItsDamagesAreReadToAnEnd) {
  ScratchDir dir("exfat_small");
  const std::string sound = dir.WriteFile("sound.img", SmallExfat().Bytes());
  if (HaveTools({"fsck.exfat", "fls"})) {
    EXPECT_EQ(RunTool("fsck.exfat -n " + ShellQuote(sound)).exitCode, 0);
    const std::string listed = RunTool("fls -r -p " + ShellQuote(sound)).output;
    for (const char* path : {"contiguous.bin", "chained.dat", "Sub directory with a long name",
                             "Sub directory with a long name/inner.txt",
                             "Sub directory with a long name/\U0001F600 smile.txt"})
      EXPECT_NE(listed.find(std::string("\t") + path + "\n"), std::string::npos) << path;
  }
  std::string error;
  ASSERT_TRUE(ReadAll(SmallExfat().Bytes(), &error)) << error;
  // A file specification names long names, and each row's path is its long path.
  const ToolResult files = RunTool(std::string(ZIRORE_BINARY) + " " + ShellQuote(sound) +
                                   " '\\SUB DIRECTORY WITH A LONG NAME\\*.TXT' --report files");
  EXPECT_EQ(files.exitCode, 0);
  const std::vector<std::string> rows = SplitLines(files.output);
  ASSERT_EQ(rows.size(), 3u) << files.output;
  EXPECT_NE(rows[1].find(" \\Sub directory with a long name\\inner.txt "), std::string::npos)
      << rows[1];

  for (const ExfatDamage& d : ExfatDamages()) {
    SCOPED_TRACE(d.name);
    SmallExfat damaged;
    d.apply(damaged);
    const bool refused = std::string(d.name) == "both_boot_checksums_wrong";
    EXPECT_EQ(ReadAll(damaged.Bytes(), &error), !refused) << error;
    const std::string image = dir.WriteFile(std::string(d.name) + ".img", damaged.Bytes());
    const ToolResult run = RunTool(std::string(ZIRORE_BINARY) + " --headless " + ShellQuote(image) +
                                   " /1 --keys '? Space E Home Enter Space L Enter Space - - + "
                                   "G R U D S H W A End Enter Space P text:*.* Enter Y N q'");
    // A volume that cannot be read ends the map as a FAT that cannot be read does.
    EXPECT_EQ(run.exitCode, refused ? 1 : 0) << run.output;
  }
}

// exFAT's FAT entries are whole 32-bit words: only FFFFFFF7h marks a bad cluster, and a word
// whose top four bits are set names no cluster in the heap rather than the one its low 28 bits
// would (FAT32's reading of the same word).
TEST(ExfatHostileTest, FatEntriesCountAllThirtyTwoBits) {
  struct Case {
    const char* name;
    uint32_t cluster;
    uint32_t stored;
    ClusterState state;
    std::vector<uint32_t> chain;  // followed from the cluster
  };
  const Case cases[] = {
      {"bad", 20, 0xFFFFFFF7, ClusterState::Bad, {}},
      {"low bad value only", 20, 0x0FFFFFF7, ClusterState::Used, {20}},
      {"top bits on the bad value", 20, 0x7FFFFFF7, ClusterState::Used, {20}},
      {"end of chain", 20, 0xFFFFFFFF, ClusterState::LastInFile, {20}},
      {"below the end", 20, 0xFFFFFFF8, ClusterState::LastInFile, {20}},
      {"FAT32's end, low bits only", 20, 0x0FFFFFFF, ClusterState::Used, {20}},
      {"a next cluster", 10, 9, ClusterState::Used, {10, 9, 8}},
      {"a next cluster with top bits", 10, 0x10000009, ClusterState::Used, {10}},
      {"top bits alone", 20, 0xF0000000, ClusterState::Used, {20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallExfat volume;
    volume.SetFat(c.cluster, c.stored);
    auto source = std::make_shared<MemorySource>(volume.Bytes());
    ReportVolume v;
    std::string error;
    ASSERT_TRUE(v.Load({source, 0, volume.Bytes().size(), "entries", 0, {}}, &error)) << error;
    EXPECT_EQ(v.table().State(c.cluster), c.state);
    if (c.state != ClusterState::Bad) {
      EXPECT_EQ(FollowChain(v.table(), c.cluster), c.chain);
    }
  }
}

// The volume fuzzer's exFAT seeds: the walk over the map's model, the highlights, the
// information screen, the map and (where asked) the whole program keeps every promise.
TEST(ExfatHostileTest, TheWalkRunsCleanOverEveryExfatSeed) {
  for (const SeedVolume& seed : ExfatSeedVolumes()) {
    SCOPED_TRACE(seed.name);
    const WalkReport report = WalkVolume(seed.input);
    EXPECT_TRUE(report.located);
    EXPECT_EQ(report.fatLoaded, seed.name != "exfat_both_boot_checksums_wrong");
    EXPECT_EQ(report.problems, std::vector<std::string>());
  }
}

// Free clusters full of entry sets: in each, deleted directories whose clusters are their own,
// the next one's and the first's, so that orphan directories hold one another in a ring, and a
// file entry whose set runs past its cluster (in the last, past the heap). The search ends,
// lists each directory once, and what it writes stays in the folder asked for.
TEST(ExfatHostileTest, FreeClustersFullOfSetsAreSearchedToAnEnd) {
  SmallExfat v;
  std::vector<uint8_t>& b = v.Bytes();
  constexpr uint32_t kFirst = 21, kLast = SmallExfat::kClusters + 1;
  auto put = [&](size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  size_t sets = 0;
  for (uint32_t c = kFirst; c <= kLast; ++c) {
    ASSERT_FALSE(b[v.ClusterAt(2) + (c - 2) / 8] & (1u << ((c - 2) % 8)));  // free
    const uint32_t targets[] = {c, c == kLast ? kFirst : c + 1, kFirst, c, c};
    size_t at = v.ClusterAt(c);
    for (const uint32_t target : targets) {
      b[at] = 0x05;
      b[at + 1] = 2;
      put(at + 4, 0x10, 2);
      for (const size_t stamp : {8u, 12u, 16u}) put(at + stamp, 0x58210000, 4);
      b[at + 32] = 0x40;
      b[at + 33] = 3;
      b[at + 35] = 1;
      put(at + 40, SmallExfat::kSector, 8);
      put(at + 52, target, 4);
      put(at + 56, SmallExfat::kSector, 8);
      b[at + 64] = 0x41;
      put(at + 66, 'a' + sets++ % 26, 2);
      at += 96;
    }
    // The cluster's last slot: a file entry of 18 secondaries that lie beyond it.
    b[at] = 0x05;
    b[at + 1] = 18;
    for (const size_t stamp : {8u, 12u, 16u}) put(at + stamp, 0x58210000, 4);
  }
  ScratchDir dir("exfat_orphan_ring");
  const std::string image = dir.WriteFile("ring.img", b);
  const ToolResult report =
      RunTool(std::string(ZIRORE_BINARY) + " " + ShellQuote(image) + " --report deleted --json");
  ASSERT_EQ(report.exitCode, 0) << report.output;
  const nlohmann::json doc = nlohmann::json::parse(report.output, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << report.output;
  // Every set at most once, whatever ring its directories make.
  std::set<std::string> paths;
  for (const nlohmann::json& d : doc["deleted"]) EXPECT_TRUE(paths.insert(d["long_path"]).second);
  EXPECT_LE(paths.size(), sets + 1);
  const std::filesystem::path out = dir.Path() / "out";
  for (const std::string& run : {std::string("--extract-deleted ") + ShellQuote(out.string()),
                                 std::string("--report timeline"), std::string("--report dfxml")}) {
    SCOPED_TRACE(run);
    EXPECT_EQ(RunTool(std::string(ZIRORE_BINARY) + " " + ShellQuote(image) + " " + run).exitCode,
              0);
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
    const std::string path = entry.path().string();
    EXPECT_TRUE(path.rfind(out.string(), 0) == 0 || entry.path() == image) << path;
  }
}

// A volume whose free space is all entry sets: the search keeps kMaxOrphans of them and says
// it stopped short.
TEST(ExfatHostileTest, AHugeCountOfOrphansIsCut) {
  const std::string source = ExfatTestVolume("empty-4K");
  ASSERT_FALSE(source.empty());
  ScratchDir dir("exfat_orphan_flood");
  std::ifstream in(source, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint64_t sector = uint64_t{1} << b[108];
  const uint64_t cluster = sector << b[109];
  const uint64_t heap = (b[88] | b[89] << 8 | b[90] << 16 | uint64_t{b[91]} << 24) * sector;
  // Past the first clusters (bitmap, up-case table, root), every 96 bytes one deleted file's set.
  std::array<uint8_t, 96> set{};
  set[0] = 0x05;
  set[1] = 2;
  for (const size_t stamp : {8u, 12u, 16u}) set[stamp + 3] = 0x58;
  set[32] = 0x40;
  set[35] = 1;
  set[64] = 0x41;
  set[66] = 'x';
  size_t laid = 0;
  for (uint64_t at = heap + 16 * cluster; at + cluster <= b.size(); at += cluster) {
    for (uint64_t k = 0; k + set.size() <= cluster; k += set.size(), ++laid)
      std::copy(set.begin(), set.end(), b.begin() + static_cast<std::ptrdiff_t>(at + k));
  }
  ASSERT_GT(laid, kMaxOrphans);
  const std::string image = dir.WriteFile("flood.img", b);
  const ProgramRun run = RunZirore({image, "--report", "deleted"}, dir.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("the search for orphan entries stopped short"), std::string::npos)
      << run.err;
  const std::vector<std::string> lines = SplitLines(run.out);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("\\$OrphanFiles\\x ") != std::string::npos;
                          }),
            static_cast<std::ptrdiff_t>(kMaxOrphans));
}

// The fuzz target's orphan seed holds what it says: a file and a directory in free space, and
// the set the directory holds inside it, as fls lists them; the set that runs past its
// cluster is not read into the next cluster's sets.
TEST(ExfatHostileTest, TheOrphanSeedHoldsItsOrphans) {
  std::vector<uint8_t> seed;
  for (const FuzzSeed& s : exfatSeeds())
    if (s.name == "orphans") seed = s.input;
  ASSERT_FALSE(seed.empty());
  std::vector<uint8_t> image(seed.begin() + 1, seed.end());  // after the control byte
  image.resize(size_t{SmallExfat::kHeapOffset + SmallExfat::kClusters} * SmallExfat::kSector);
  ScratchDir dir("exfat_orphan_seed");
  const std::string path = dir.WriteFile("seed.img", image);
  const ProgramRun run = RunZirore({path, "--report", "deleted", "--json"}, dir.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  std::set<std::string> ours;
  for (const nlohmann::json& d : doc["deleted"]) ours.insert(d["long_path"].get<std::string>());
  EXPECT_EQ(ours, (std::set<std::string>{"gone.txt", "$OrphanFiles/f", "$OrphanFiles/d",
                                         "$OrphanFiles/d/g"}));
  if (!HaveTools({"fls"})) GTEST_SKIP() << "sleuthkit missing";
  std::set<std::string> fls;
  for (const std::string& line : SplitLines(RunTool("fls -r -d -p " + ShellQuote(path)).output))
    if (line.find('\t') != std::string::npos) fls.insert(line.substr(line.find('\t') + 1));
  // The set that runs past the cluster TSK names by its inode number; it is left out.
  EXPECT_EQ(
      std::erase_if(
          fls, [](const std::string& p) { return p.rfind("$OrphanFiles/OrphanFile-", 0) == 0; }),
      1u);
  EXPECT_EQ(ours, fls);
}

}  // namespace
