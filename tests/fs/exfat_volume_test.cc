// exFAT volumes read by the core and the report layer, against The Sleuth Kit (fls, istat,
// ifind, blkstat) and fsck.exfat as black boxes: sample volumes a real driver wrote, volumes
// mkfs.exfat made at four cluster sizes, and the same filled by the fixture.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "analysis/counts.h"
#include "analysis/cross_links.h"
#include "analysis/lost.h"
#include "analysis/ownership.h"
#include "fs/chain.h"
#include "report/report_volume.h"
#include "tests/fixtures/exfat_image.h"
#include "tests/fixtures/external_tools.h"

namespace {

bool HaveExfatTools() {
  return HaveTools({"fls", "istat", "ifind", "blkstat", "fsck.exfat", "mkfs.exfat", "xz"});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TskEntry {
  std::string path;
  bool directory = false;
  bool deleted = false;
  uint64_t size = 0;
  std::string inode;
};

// fls -r -p -l: every entry but the label and TSK's own virtual files.
std::vector<TskEntry> TskEntries(const std::string& image, bool deletedOnly) {
  std::vector<TskEntry> entries;
  const ToolResult r =
      RunTool(std::string("fls -r -p -l ") + (deletedOnly ? "-d " : "") + ShellQuote(image));
  for (const std::string& line : Lines(r.output)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    if (fields.size() < 7 || fields[0].starts_with("v/v") || fields[0].starts_with("V/V")) continue;
    if (fields[1].ends_with("(Volume Label Entry)")) continue;
    TskEntry e;
    e.directory = fields[0].starts_with("d/d");
    e.deleted = fields[0].find('*') != std::string::npos;
    const size_t space = fields[0].find_last_of(' ');
    e.inode = fields[0].substr(space + 1, fields[0].size() - space - 2);
    e.path = fields[1];
    e.size = std::stoull(fields[6]);
    entries.push_back(e);
  }
  return entries;
}

// istat's sectors as clusters, in order.
std::vector<uint32_t> TskClusters(const std::string& image, const std::string& inode,
                                  const Geometry& g) {
  const ToolResult r = RunTool("istat " + ShellQuote(image) + " " + inode);
  std::vector<uint32_t> clusters;
  bool inSectors = false;
  for (const std::string& line : Lines(r.output)) {
    if (line.starts_with("Sectors:")) {
      inSectors = true;
      continue;
    }
    if (!inSectors) continue;
    std::istringstream in(line);
    for (uint64_t sector; in >> sector;) {
      if (sector < g.dataStart) continue;  // istat pads its last line with zeros
      const auto c = static_cast<uint32_t>(2 + (sector - g.dataStart) / g.sectorsPerCluster);
      if (clusters.empty() || clusters.back() != c) clusters.push_back(c);
    }
  }
  return clusters;
}

struct Loaded {
  std::shared_ptr<FileSource> file;
  ReportVolume volume;
};

std::unique_ptr<Loaded> Load(const std::string& image, std::string* error) {
  auto loaded = std::make_unique<Loaded>();
  std::string reason;
  std::unique_ptr<FileSource> file = FileSource::Open(image, &reason);
  if (!file) {
    *error = reason;
    return nullptr;
  }
  loaded->file = std::move(file);
  const uint64_t size = loaded->file->Size();
  if (!loaded->volume.Load({loaded->file, 0, size, image, 0, {}}, error)) return nullptr;
  return loaded;
}

const char* const kVolumes[] = {"card4k",   "card32k",    "stick512", "empty-512",
                                "empty-4K", "empty-128K", "empty-1M", "set-512",
                                "set-4K",   "set-128K",   "set-1M",   "damaged-4K"};

// One volume a test, so that ctest runs them side by side: each runs the tools hundreds of times.
class ExfatVolume : public ::testing::TestWithParam<const char*> {};

TEST_P(ExfatVolume, AnswersAgreeWithTheSleuthKit) {
  if (!HaveExfatTools()) GTEST_SKIP() << "sleuthkit, exfatprogs or xz missing";
  {
    const std::string kind = GetParam();
    const std::string image = ExfatTestVolume(kind);
    ASSERT_FALSE(image.empty());
    std::string error;
    const std::unique_ptr<Loaded> loaded = Load(image, &error);
    ASSERT_TRUE(loaded) << error;
    const ReportVolume& v = loaded->volume;
    const FileTree& tree = v.tree();
    const Geometry& g = v.geometry();
    if (!kind.starts_with("damaged")) {
      EXPECT_EQ(RunTool("fsck.exfat -n " + ShellQuote(image)).exitCode, 0);
      // A sound volume names no damage: the whole image is there, nothing is lost or shared.
      const ToolResult damage =
          RunTool(std::string(ZIRORE_BINARY) + " " + ShellQuote(image) + " --report damage");
      EXPECT_EQ(damage.exitCode, 0);
      EXPECT_EQ(std::count(damage.output.begin(), damage.output.end(), '\n'), 1) << damage.output;
    }

    // Paths, kinds and sizes of the live entries: fls -r -p.
    std::map<std::string, uint32_t> nodeOf;
    for (uint32_t n = 1; n < tree.Size(); ++n) nodeOf[tree.LongPath(n)] = n;
    std::map<std::string, std::string> pathOfInode;
    std::set<std::string> tskLive;
    for (const TskEntry& e : TskEntries(image, false)) {
      if (e.deleted) continue;  // ifind may name a deleted entry for a free cluster
      pathOfInode[e.inode] = e.path;
      tskLive.insert(e.path);
      const auto it = nodeOf.find(e.path);
      ASSERT_NE(it, nodeOf.end()) << e.path;
      EXPECT_EQ(tree[it->second].IsDirectory(), e.directory) << e.path;
      if (!e.directory) {
        EXPECT_EQ(v.Size(it->second), e.size) << e.path;
      }
      // Each entry's clusters: istat.
      EXPECT_EQ(FollowChain(v.table(), tree[it->second].startCluster),
                TskClusters(image, e.inode, g))
          << e.path;
    }
    EXPECT_EQ(tskLive.size(), nodeOf.size());

    // Owners and allocation of sectors across the heap: ifind -d and blkstat.
    const uint32_t clusters = g.clusterCount;
    std::vector<uint32_t> sample;
    for (uint32_t i = 0; i < 60; ++i)
      sample.push_back(2 + static_cast<uint32_t>(uint64_t{i} * clusters / 60));
    for (uint32_t c = 2, taken = 0; c <= g.LastCluster() && taken < 60; ++c) {
      if (v.table().State(c) != ClusterState::Free && c % 3 == 0) {
        sample.push_back(c);
        ++taken;
      }
    }
    const std::vector<Owner> owners = FindOwners(v.table(), tree, [&] {
      std::vector<uint32_t> sorted = sample;
      std::sort(sorted.begin(), sorted.end());
      sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
      sample = sorted;
      return sorted;
    }());
    for (size_t i = 0; i < sample.size(); ++i) {
      const uint32_t c = sample[i];
      // Its first sector: TSK gives the sectors past a file's size to no file.
      const uint64_t sector = g.ClusterSector(c);
      const std::string found =
          Lines(RunTool("ifind -d " + std::to_string(sector) + " " + ShellQuote(image)).output)
              .front();
      const bool tskOwned = pathOfInode.count(found) != 0;
      const std::string ours = owners[i].Found() ? tree.LongPath(owners[i].node) : "";
      // TSK names the root's clusters by no file; the root is "" here.
      if (owners[i].Found() && owners[i].node == FileTree::kRoot) {
        EXPECT_FALSE(tskOwned) << "cluster " << c;
      } else {
        EXPECT_EQ(ours, tskOwned ? pathOfInode[found] : "") << "cluster " << c;
      }
      const std::string stat =
          RunTool("blkstat " + ShellQuote(image) + " " + std::to_string(sector)).output;
      EXPECT_EQ(v.table().State(c) != ClusterState::Free,
                stat.find("Not Allocated") == std::string::npos)
          << "cluster " << c;
    }

    // Deleted sets in live directories: fls -r -d -p.
    std::multiset<std::string> tskDeleted;
    for (const TskEntry& e : TskEntries(image, true)) {
      const size_t slash = e.path.find_last_of('/');
      const std::string parent = slash == std::string::npos ? "" : e.path.substr(0, slash);
      if (parent.empty() || nodeOf.count(parent) != 0) tskDeleted.insert(e.path);
    }
    std::multiset<std::string> ours;
    for (const ExfatDeletedSet& d : v.exfat()->Deleted()) {
      const std::string parent = tree.LongPath(d.directory);
      ours.insert(parent.empty() ? d.set.name : parent + "/" + d.set.name);
    }
    EXPECT_EQ(ours, tskDeleted);
  }
}

INSTANTIATE_TEST_SUITE_P(ExfatVolumesTest, ExfatVolume, ::testing::ValuesIn(kVolumes),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// What the fixture laid in: the damage is where it was put, and the names beyond the Basic
// Multilingual Plane come back whole.
TEST(ExfatVolumesTest, TheDamagedSetHoldsItsDamage) {
  if (!HaveExfatTools()) GTEST_SKIP() << "sleuthkit, exfatprogs or xz missing";
  const std::string image = ExfatTestVolume("damaged-4K");
  ASSERT_FALSE(image.empty());
  std::string error;
  const std::unique_ptr<Loaded> loaded = Load(image, &error);
  ASSERT_TRUE(loaded) << error;
  const ReportVolume& v = loaded->volume;
  const VolumeCounts counts = CountVolume(v.table(), v.tree());
  EXPECT_EQ(counts.Count(ClusterState::Bad), 1u);
  EXPECT_EQ(LostClusters(v.table(), v.tree()).Count(), 1u);
  const std::vector<CrossLink> links = CrossLinks(v.table(), v.tree());
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].clusters, 3u);
  std::set<std::string> paths;
  for (uint32_t n = 1; n < v.tree().Size(); ++n) paths.insert(v.StoredPath(n));
  EXPECT_TRUE(paths.count("\\Photos \U0001F4F7\\\U0001D11E score \U0001F600.txt")) << "";
  EXPECT_TRUE(paths.count("\\" + std::string(251, 'L') + ".bin"));
  // The files report writes each entry's path as StoredPath does, its own name included.
  const ToolResult files = RunTool(std::string(ZIRORE_BINARY) + " " + ShellQuote(image) +
                                   " --report files --json 2>/dev/null");
  ASSERT_EQ(files.exitCode, 0);
  std::set<std::string> reported;
  const nlohmann::json report = nlohmann::json::parse(files.output, nullptr, false);
  for (const auto& entry : report["files"]) reported.insert(entry["path"].get<std::string>());
  EXPECT_EQ(reported, paths);
}

}  // namespace
