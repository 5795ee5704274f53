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

std::vector<uint8_t> BootSector(const std::string& image) {
  std::vector<uint8_t> boot(512);
  std::string error;
  auto source = FileSource::Open(image, &error);
  if (!source || !source->ReadAt(0, boot)) boot.clear();
  return boot;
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

struct Kind {
  const char* name;
  size_t sampleEvery;
  int fsckFat;
};

constexpr Kind kKinds[] = {{"small", 1, 0}, {"card4k", 1, 0}, {"mirror", 1, 2}, {"card", 20, 0}};

TEST(Fat32VolumeTest, CoreReadsWhatTheToolsRead) {
  if (!HaveFat32Tools()) GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    const std::string image = Fat32Volume(Fat32VolumeCache(), k.name);
    ASSERT_NE(image, "");
    const DecodedVolume d = DecodeVolumeImage(image);
    ASSERT_EQ(d.error, "");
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

    // The boot fields and FSInfo, as minfo gives them.
    std::map<std::string, std::string> minfo = MinfoFields(image);
    const std::vector<uint8_t> boot = BootSector(image);
    const std::optional<Fat32BootFields> f = ReadFat32BootFields(boot);
    ASSERT_TRUE(f.has_value());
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

    // The tree as TSK lists it: the same long paths, 8.3 paths and chains; each cluster's
    // owner the entry whose chain holds it.
    std::map<std::string, uint32_t> nodeOf;
    for (uint32_t n = 1; n < v.tree.Size(); ++n) nodeOf[v.tree.LongPath(n)] = n;
    const std::vector<TskEntry> entries = TskEntries(image, d, k.sampleEvery);
    ASSERT_GT(entries.size(), 1u);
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

    // The lost clusters are exactly those fsck.fat reclaims, in as many chains.
    ScratchDir scratch(std::string("fs32_") + k.name);
    const FsckReclaim fsck = FsckReclaimed(image, scratch.Path(), k.fsckFat);
    ASSERT_TRUE(fsck.ran);
    const ClusterSet lost = LostClusters(v.table, v.tree);
    std::set<uint32_t> ours, theirs;
    for (uint32_t c = 0; c <= lost.LastCluster(); ++c)
      if (lost.Has(c)) ours.insert(c);
    for (const auto& chain : fsck.chains) theirs.insert(chain.begin(), chain.end());
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(LostChains(v.table, lost).size(), fsck.chains.size());
  }
}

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
    const std::optional<Fat32BootFields> f =
        ReadFat32BootFields(BootSector(Fat32Volume(Fat32VolumeCache(), kind)));
    ASSERT_TRUE(f);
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
