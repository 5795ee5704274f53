// The file-system core and the analysis layer on the FAT32 volumes of make_fat32.sh, against
// the independent decoding, TSK, fsck.fat and minfo; and on the damaged ones, where it must
// stay bounded and say what is there.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "analysis/lost.h"
#include "analysis/ownership.h"
#include "fs/chain.h"
#include "fs/fat32_boot.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_decoding.h"
#include "tests/fixtures/fat_oracles.h"
#include "tests/fs/volume_oracle.h"

namespace {

bool HaveFat32Tools() {
  return HaveTools(
      {"mkfs.fat", "fsck.fat", "mcopy", "mmd", "mdel", "minfo", "fls", "istat", "fsstat", "flock"});
}

BootSector BootSectorOf(const std::string& image) {
  std::vector<uint8_t> boot(512);
  std::string error;
  auto source = FileSource::Open(image, &error);
  if (!source || !source->ReadAt(0, boot)) boot.clear();
  return ReadBootSector(boot);
}

// The 8.3 path the program shows for a TSK entry: directory names as stored, file names with
// A to Z in lower case.
std::string DisplayShortPath(const TskEntry& e) {
  std::string path = e.shortPath;
  if (e.directory) return path;
  const size_t last = path.rfind('\\');
  for (size_t i = last + 1; i < path.size(); ++i)
    if (path[i] >= 'A' && path[i] <= 'Z') path[i] = static_cast<char>(path[i] - 'A' + 'a');
  return path;
}

// A sound volume of make_fat32.sh and what it is made to hold.
struct SoundKind {
  const char* name;
  uint32_t minClusters;  // at least this many data clusters
  uint32_t maxClusters;
  uint32_t clusterBytes;
  size_t sampleEvery;  // TSK reads every n-th file's clusters (istat reads the whole volume)
  int fsckFat;         // the FAT copy fsck.fat must read (0: its choice, the first)
  bool furnished;      // long names, fragmented files, a deleted file, lost and bad clusters
};

constexpr SoundKind kSoundKinds[] = {
    {"small", 65525, 75000, 512, 1, 0, true},
    {"card4k", 100000, 140000, 4096, 1, 0, true},
    {"mirror", 65525, 75000, 512, 1, 2, false},
    {"card", 1000000, 1100000, 32768, 20, 0, true},
};

// Four readers that share nothing on each sound volume: the independent decoding, TSK, fsck.fat
// and minfo say what the volume holds, and the core reads the same. Each tool runs once a
// volume, its answer checked against both; one volume a test, so that they run side by side.
class SoundFat32Volume : public ::testing::TestWithParam<SoundKind> {};

void PrintTo(const SoundKind& kind, std::ostream* out) {
  *out << kind.name;
}

TEST_P(SoundFat32Volume, DecodingToolsAndCoreAgree) {
  if (!HaveFat32Tools()) GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
  const SoundKind& k = GetParam();
  const std::string image = Fat32Volume(Fat32VolumeCache(), k.name);
  ASSERT_NE(image, "");
  const DecodedVolume d = DecodeVolumeImage(image);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.fatBits, 32);
  EXPECT_GE(d.clusterCount, k.minClusters);
  EXPECT_LE(d.clusterCount, k.maxClusters);
  EXPECT_EQ(d.bytesPerSector * d.sectorsPerCluster, k.clusterBytes);
  const CoreVolume v = CoreVolume::Read(image);
  ASSERT_EQ(v.error, "");
  const Geometry& g = v.geometry;
  EXPECT_EQ(g.type, FatType::Fat32);
  EXPECT_EQ(g.clusterCount, d.clusterCount);
  EXPECT_EQ(g.activeFat, d.activeFat);
  EXPECT_EQ(g.rootCluster, d.rootCluster);
  EXPECT_EQ(g.dataStart, d.firstDataSector);

  // Every entry of the FAT copy in charge, and its state.
  ASSERT_EQ(v.table.LastCluster(), d.lastCluster);
  uint32_t wrong = 0;
  for (uint32_t c = 2; c <= d.lastCluster; ++c) {
    if (v.table.Entry(c) != d.entries[c] ||
        static_cast<int>(v.table.State(c)) != static_cast<int>(d.StateOf(c))) {
      if (wrong++ < 5) ADD_FAILURE() << "cluster " << c;
    }
  }

  // The boot fields and FSInfo, as minfo gives them, in the decoding and in the core.
  std::map<std::string, std::string> minfo = MinfoFields(image);
  EXPECT_EQ(minfo["Big fatlen"], std::to_string(d.sectorsPerFat));
  EXPECT_EQ(minfo["rootCluster"], std::to_string(d.rootCluster));
  EXPECT_EQ(minfo["infoSector location"], std::to_string(d.fsInfoSector));
  EXPECT_EQ(minfo["backup boot sector"], std::to_string(d.backupBootSector));
  EXPECT_EQ(minfo["free clusters"], std::to_string(d.fsInfoFree));
  EXPECT_EQ(minfo["last allocated cluster"], std::to_string(d.fsInfoNextFree));
  EXPECT_TRUE(d.fsInfoValid);
  const BootSector boot = BootSectorOf(image);
  const BootSector* f = &boot;
  ASSERT_TRUE(f->HasFat32Fields());
  EXPECT_EQ(std::to_string(f->sectorsPerFat32), minfo["Big fatlen"]);
  EXPECT_EQ(std::to_string(f->rootCluster), minfo["rootCluster"]);
  EXPECT_EQ(std::to_string(f->fsInfoSector), minfo["infoSector location"]);
  EXPECT_EQ(std::to_string(f->backupBootSector), minfo["backup boot sector"]);
  char flags[16];
  std::snprintf(flags, sizeof flags, "0x%04x", f->extFlags);
  EXPECT_EQ(flags, minfo["Extended flags"]);
  VolumeSectorReader reader(*v.source, 0, 0, g.bytesPerSector);
  const FsInfo info = ReadFsInfo(reader, g, f->fsInfoSector);
  EXPECT_TRUE(info.read && info.valid);
  EXPECT_EQ(std::to_string(info.freeClusters), minfo["free clusters"]);
  EXPECT_EQ(std::to_string(info.nextFree), minfo["last allocated cluster"]);

  // TSK reads the first FAT whatever the flags say; where it is the one in charge, every
  // entry that is not free must be what fsstat lists.
  if (d.activeFat == 0) {
    const std::map<uint32_t, uint32_t> tsk = FsstatFatContents(image, d);
    uint32_t differences = 0, listed = 0;
    for (uint32_t c = 2; c <= d.lastCluster; ++c) {
      const DecodedState s = d.StateOf(c);
      if (s == DecodedState::Free) continue;
      ++listed;
      const auto found = tsk.find(c);
      const uint32_t expected = s == DecodedState::LastInFile ? 0x0FFFFFFF : d.entries[c];
      if (found == tsk.end() || found->second != expected) {
        if (differences++ < 5) ADD_FAILURE() << "cluster " << c << ": " << d.entries[c];
      }
    }
    EXPECT_EQ(tsk.size(), listed);
  }

  // Every cluster in use belongs to an entry that TSK lists, or fsck.fat reclaims it; never
  // both.
  ScratchDir scratch(std::string("fs32_") + k.name);
  const std::vector<TskEntry> entries = TskEntries(image, d, k.sampleEvery);
  ASSERT_GT(entries.size(), 1u);
  const FsckReclaim fsck = FsckReclaimed(image, scratch.Path(), k.fsckFat);
  ASSERT_TRUE(fsck.ran);
  std::set<uint32_t> owned, reclaimed;
  for (const TskEntry& e : entries) owned.insert(e.clusters.begin(), e.clusters.end());
  for (const auto& chain : fsck.chains) reclaimed.insert(chain.begin(), chain.end());
  EXPECT_EQ(reclaimed.size(), fsck.reportedClusters);
  for (uint32_t c : reclaimed) {
    EXPECT_EQ(owned.count(c), 0u) << c;
    const DecodedState s = d.StateOf(c);
    EXPECT_TRUE(s == DecodedState::Used || s == DecodedState::LastInFile) << c;
  }
  uint32_t inUse = 0, bad = 0;
  for (uint32_t c = 2; c <= d.lastCluster; ++c) {
    const DecodedState s = d.StateOf(c);
    if (s == DecodedState::Bad) ++bad;
    if (s != DecodedState::Used && s != DecodedState::LastInFile) {
      EXPECT_EQ(owned.count(c), 0u) << c;
      continue;
    }
    ++inUse;
    if (k.sampleEvery == 1) {
      EXPECT_TRUE(owned.count(c) || reclaimed.count(c)) << c;
    }
  }
  if (k.sampleEvery == 1) {
    EXPECT_EQ(owned.size() + reclaimed.size(), inUse);
  }
  // The chains of the files TSK lists are the chains of the FAT, in order.
  for (const TskEntry& e : entries) {
    if (e.clusters.empty()) continue;
    EXPECT_EQ(d.Chain(e.clusters[0]), e.clusters) << e.longPath;
  }

  // What each volume is made to hold.
  size_t longNames = 0, fragmented = 0, files = 0;
  for (const TskEntry& e : entries) {
    if (!e.directory) ++files;
    const std::string last = e.longPath.substr(e.longPath.rfind('/') + 1);
    const std::string shortLast = e.shortPath.substr(e.shortPath.rfind('\\') + 1);
    if (!e.longPath.empty() && last != shortLast) ++longNames;
    for (size_t i = 1; i < e.clusters.size(); ++i) {
      if (e.clusters[i] != e.clusters[i - 1] + 1) {
        ++fragmented;
        break;
      }
    }
  }
  EXPECT_GT(longNames, 0u);
  EXPECT_GT(fragmented, 0u);
  if (k.furnished) {
    EXPECT_GE(fsck.chains.size(), 3u);
    EXPECT_GE(bad, 1u);
    EXPECT_NE(RunTool("fls -d " + ShellQuote(image)).output.find("ELETED.TXT"), std::string::npos);
  }
  if (std::string(k.name) == "card") {
    EXPECT_GE(files * k.sampleEvery, 3000u);
  }
  // Mirroring off names the second copy.
  if (std::string(k.name) == "mirror") {
    EXPECT_EQ(d.activeFat, 1u);
  }

  // The core's tree as TSK lists it: the same long paths, 8.3 paths and chains; each cluster's
  // owner the entry whose chain holds it.
  std::map<std::string, uint32_t> nodeOf;
  for (uint32_t n = 1; n < v.tree.Size(); ++n) nodeOf[v.tree.LongPath(n)] = n;
  const OwnerMap owners(v.table, v.tree);
  size_t checked = 0;
  for (const TskEntry& e : entries) {
    const uint32_t node = e.longPath.empty() ? FileTree::kRoot : nodeOf[e.longPath];
    if (!e.longPath.empty() && node == FileTree::kRoot) {
      ADD_FAILURE() << "no node " << e.longPath;
      continue;
    }
    EXPECT_EQ(v.tree.LongPath(node), e.longPath);
    if (node != FileTree::kRoot) {
      EXPECT_EQ(v.tree.Path(node), DisplayShortPath(e));
    }
    EXPECT_EQ(FollowChain(v.table, v.tree[node].startCluster), e.clusters) << e.longPath;
    for (size_t i = 0; i < e.clusters.size(); ++i) {
      const Owner o = owners.Of(e.clusters[i]);
      EXPECT_EQ(o.node, node) << e.longPath << " cluster " << e.clusters[i];
      EXPECT_EQ(o.index, i);
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
  if (k.sampleEvery == 1) {
    EXPECT_EQ(v.tree.Size(), entries.size());
  }

  // The core's lost clusters are exactly those fsck.fat reclaims, in as many chains.
  const ClusterSet lost = LostClusters(v.table, v.tree);
  std::set<uint32_t> ours;
  for (uint32_t c = 0; c <= lost.LastCluster(); ++c)
    if (lost.Has(c)) ours.insert(c);
  EXPECT_EQ(ours, reclaimed);
  EXPECT_EQ(LostChains(v.table, lost).size(), fsck.chains.size());
}

INSTANTIATE_TEST_SUITE_P(Fat32VolumeTest, SoundFat32Volume, ::testing::ValuesIn(kSoundKinds),
                         [](const ::testing::TestParamInfo<SoundKind>& param) {
                           std::string name = param.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(Fat32VolumeTest, TinyFat32IsStillFat32) {
  if (!HaveFat32Tools()) GTEST_SKIP() << "dosfstools or mtools missing";
  const std::string image = Fat32Volume(Fat32VolumeCache(), "tiny");
  ASSERT_NE(image, "");
  const CoreVolume v = CoreVolume::Read(image);
  ASSERT_EQ(v.error, "");
  EXPECT_EQ(v.geometry.type, FatType::Fat32);
  EXPECT_LT(v.geometry.clusterCount, 4087u);
  ASSERT_EQ(v.tree[FileTree::kRoot].childCount, 1u);
  const uint32_t file = v.tree[FileTree::kRoot].firstChild;
  EXPECT_EQ(v.tree.Path(file), "\\short.txt");
  EXPECT_EQ(FollowChain(v.table, v.tree[file].startCluster), (std::vector<uint32_t>{3, 4}));
}

// Damaged volumes: what the core makes of each, read through the same calls as the program.
TEST(Fat32VolumeTest, DamagedVolumesAreReadAsFarAsTheyCanBe) {
  if (!HaveFat32Tools()) GTEST_SKIP() << "dosfstools or mtools missing";
  auto read = [](const std::string& kind) {
    const std::string image = Fat32Volume(Fat32VolumeCache(), kind);
    EXPECT_NE(image, "") << kind;
    return CoreVolume::Read(image);
  };
  auto rootNames = [](const CoreVolume& v) {
    std::set<std::string> names;
    for (const TreeNode& n : v.tree.Children(FileTree::kRoot))
      names.insert(std::string(n.ShortName()));
    return names;
  };
  // A root cluster that is no data cluster: the FAT is there, the root empty.
  for (const char* kind : {"root0", "root1", "rootpast"}) {
    SCOPED_TRACE(kind);
    const CoreVolume v = read(kind);
    EXPECT_EQ(v.error, "");
    EXPECT_EQ(v.geometry.type, FatType::Fat32);
    EXPECT_FALSE(v.table.Empty());
    EXPECT_EQ(v.tree.Size(), 1u);
  }
  // A root chain that comes back to its start ends there, its entries read once.
  const CoreVolume loop = read("rootloop");
  EXPECT_EQ(loop.error, "");
  EXPECT_EQ(rootNames(loop), (std::set<std::string>{"ALONGF~1.TXT", "SECOND~1.TXT", "THIRDL~1.TXT",
                                                    "PLAIN.TXT", "SUB"}));
  EXPECT_EQ(FollowChain(loop.table, 2).size(), 2u);

  // No usable FAT: no geometry at all.
  for (const char* kind : {"fatsize0", "fatsize-short", "too-many-clusters"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(read(kind).error, "no geometry");
  }

  // FSInfo: garbage is read but not valid; a sector number outside the reserved area not read.
  for (const char* kind : {"fsinfo-garbage", "fsinfo-outside"}) {
    SCOPED_TRACE(kind);
    const CoreVolume v = read(kind);
    ASSERT_EQ(v.error, "");
    const BootSector boot = BootSectorOf(Fat32Volume(Fat32VolumeCache(), kind));
    const BootSector* f = &boot;
    ASSERT_TRUE(f->HasFat32Fields());
    VolumeSectorReader reader(*v.source, 0, 0, v.geometry.bytesPerSector);
    const FsInfo info = ReadFsInfo(reader, v.geometry, f->fsInfoSector);
    EXPECT_EQ(info.read, std::string(kind) == "fsinfo-garbage");
    EXPECT_FALSE(info.valid);
    EXPECT_FALSE(info.FreeCount(v.geometry.clusterCount).has_value());
  }

  // Top bits are no part of an entry: the chains are those of the sound volume.
  const CoreVolume top = read("topbits");
  const CoreVolume base = read("root0");  // the same files, a sound FAT
  ASSERT_EQ(top.error, "");
  for (uint32_t c = 2; c <= 40; ++c) EXPECT_EQ(top.table.Entry(c), base.table.Entry(c)) << c;
  EXPECT_EQ(top.table.State(top.table.LastCluster() - 2), ClusterState::Free);
  EXPECT_EQ(top.table.State(top.table.LastCluster() - 1), ClusterState::Bad);
  EXPECT_EQ(rootNames(top), rootNames(loop));

  // The backup boot sector is not read.
  EXPECT_EQ(read("backup-differs").geometry.sectorsPerCluster, 1u);

  // Broken long names: the entry keeps its 8.3 name alone; an orphaned run names nothing.
  struct Lfn {
    const char* kind;
    const char* shortName;
    const char* longName;  // "" : the run must not be taken
  } lfns[] = {
      {"lfn-checksum", "ALONGF~1.TXT", ""},
      {"lfn-order", "SECOND~1.TXT", ""},
  };
  for (const Lfn& l : lfns) {
    SCOPED_TRACE(l.kind);
    const CoreVolume v = read(l.kind);
    ASSERT_EQ(v.error, "");
    bool found = false;
    for (const TreeNode& n : v.tree.Children(FileTree::kRoot)) {
      if (n.ShortName() != l.shortName) continue;
      found = true;
      EXPECT_EQ(v.tree.LongName(n), l.longName);
    }
    EXPECT_TRUE(found);
    EXPECT_NE(v.NodeOf("PLAIN.TXT"), kNoNode);  // the entries after it are still read
  }
  const CoreVolume orphan = read("lfn-orphan");
  EXPECT_EQ(rootNames(orphan),
            (std::set<std::string>{"ALONGF~1.TXT", "SECOND~1.TXT", "PLAIN.TXT", "SUB"}));
  for (uint32_t n = 1; n < orphan.tree.Size(); ++n)
    EXPECT_NE(orphan.tree.LongPath(n), "Third long name of a file.txt");
}

}  // namespace
