// Deleted entries and their predicted clusters against The Sleuth Kit: trees deleted by mtools'
// mdel and mdeltree (one, two and three directories deep) on FAT12, FAT16 and FAT32 volumes of
// mkfs.fat, and laid deleted byte for byte on an exFAT volume of mkfs.exfat; the paths are
// those of fls -r -d -p, the predicted clusters those of istat.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/program_runner.h"
#include "tests/fixtures/exfat_image.h"
#include "tests/fixtures/external_tools.h"

namespace {

using nlohmann::json;

struct VolumeCase {
  const char* name;
  const char* mkfs;  // options and size in KiB after "mkfs.fat -C IMAGE"
};

const VolumeCase kVolumes[] = {
    {"fat12", "-F 12 1440"},
    {"fat16", "-F 16 -s 4 20480"},
    {"fat32", "-F 32 -s 1 40960"},
};

// A live tree with files and directories deleted around it: a fragmented file deleted so that
// its predicted clusters pass over a live one, an empty file, a deleted file in a live
// directory, directories deleted whole one, two and three levels deep, and orphans.
std::string TreeCommands(const std::string& image) {
  const std::string i = " -i " + ShellQuote(image) + " ";
  std::ostringstream s;
  s << "export MTOOLS_SKIP_CHECK=1 && "
    << "head -c 100 /dev/urandom > s100 && head -c 5000 /dev/urandom > s5000 && "
    << "head -c 70000 /dev/urandom > s70000 && : > empty && "
    << "mmd" << i << "::KEEP ::D1 ::D2 ::D2/SUB ::D3 ::D3/SUB ::D3/SUB/SUB2 && "
    << "mcopy" << i << "s100 ::KEEP/KEPT.TXT && mcopy" << i << "s5000 ::KEEP/GONE.DAT && "
    << "mcopy" << i << "s5000 ::F1.BIN && mcopy" << i << "s5000 ::F2.BIN && mcopy" << i
    << "s5000 ::F3.BIN && "
    << "mcopy" << i << "s100 ::D1/A.TXT && mcopy" << i << "s70000 ::D1/BIG.DAT && mcopy" << i
    << "empty ::D1/EMPTY && "
    << "mcopy" << i << "s5000 ::D2/B.BIN && mcopy" << i << "s100 ::D2/SUB/c.txt && "
    << "mcopy" << i << "s5000 \"::D3/SUB/SUB2/Long name file.dat\" && mcopy" << i
    << "s100 ::D3/SUB/D.TXT && "
    << "mmd" << i << "::HOLD ::HOLD/ORPH ::HOLD/ORPH/SUB ::HOLD/ORPH/SUB/S2 && mcopy" << i
    << "s100 ::HOLD/ORPH/Y.TXT && mcopy" << i << "s5000 \"::HOLD/ORPH/Long orphan.dat\" && mcopy"
    << i << "s100 ::HOLD/ORPH/SUB/x.txt && mcopy" << i
    << "s5000 \"::HOLD/ORPH/SUB/S2/Deep long name.txt\" && "
    << "mdel" << i << "::F2.BIN && mcopy" << i << "s70000 ::FRAG.DAT && "
    << "mdel" << i << "::FRAG.DAT ::KEEP/GONE.DAT && "
    << "mdeltree" << i << "::D1 && mdeltree" << i << "::D2 && mdeltree" << i
    << "::D3 && "
    // Orphans: a directory deleted whole, its entry then taken by an empty file, so that its
    // clusters stay free with what they hold, one, two and three levels below it.
    << "mdeltree" << i << "::HOLD/ORPH && mcopy" << i << "empty ::HOLD/NEW.TXT";
  return s.str();
}

// fls -r -d -p's deleted entries, the orphans TSK finds in free space included: inode, path
// with each name's first "_" (TSK's mark of a deleted name) made the "?" ours is.
std::map<std::string, uint64_t> FlsDeleted(const std::string& image) {
  std::map<std::string, uint64_t> entries;
  const ToolResult r = RunTool("fls -r -d -p " + ShellQuote(image));
  for (const std::string& line : SplitLines(r.output)) {
    const size_t tab = line.find('\t');
    const size_t star = line.find("* ");
    if (tab == std::string::npos || star == std::string::npos) continue;
    std::string path = line.substr(tab + 1);
    for (size_t at = 0; at < path.size(); at = path.find('/', at) + 1) {
      if (path[at] == '_') path[at] = '?';
      if (path.find('/', at) == std::string::npos) break;
    }
    entries[path] = std::stoull(line.substr(star + 2, line.find(':', star) - star - 2));
  }
  return entries;
}

// istat's sectors of an inode as clusters, in order, each once.
std::vector<uint32_t> IstatClusters(const std::string& image, uint64_t inode,
                                    uint64_t firstDataSector, uint64_t sectorsPerCluster) {
  const ToolResult r = RunTool("istat " + ShellQuote(image) + " " + std::to_string(inode));
  std::vector<uint32_t> clusters;
  const size_t at = r.output.find("Sectors:");
  if (at == std::string::npos) return clusters;
  std::istringstream in(r.output.substr(at + 8));
  uint64_t sector = 0;
  while (in >> sector) {
    if (sector < firstDataSector) continue;
    const auto c = static_cast<uint32_t>((sector - firstDataSector) / sectorsPerCluster + 2);
    if (clusters.empty() || clusters.back() != c) clusters.push_back(c);
  }
  return clusters;
}

std::vector<uint32_t> Clusters(const json& extents) {
  std::vector<uint32_t> clusters;
  for (const json& e : extents) {
    for (uint32_t k = 0; k < e["clusters"].get<uint32_t>(); ++k)
      clusters.push_back(e["cluster"].get<uint32_t>() + k);
  }
  return clusters;
}

// Checks the deleted report `doc` of `image` against fls and istat: the same paths, each
// entry's predicted clusters istat's, every one still recoverable or empty. Our entries by
// long path.
// With `unnumbered`, fls's exFAT orphans named by inode number ("OrphanFile-1542") are left
// out, and counted there.
std::map<std::string, json> ExpectTsksDeleted(const json& doc, const std::string& image,
                                              size_t* unnumbered = nullptr) {
  std::map<std::string, uint64_t> fls = FlsDeleted(image);
  if (unnumbered != nullptr) {
    *unnumbered = std::erase_if(fls, [](const auto& entry) {
      return entry.first.find("/OrphanFile-") != std::string::npos;
    });
  }
  std::map<std::string, json> ours;
  for (const json& d : doc["deleted"]) ours[d["long_path"]] = d;
  std::vector<std::string> flsPaths, ourPaths;
  for (const auto& [path, inode] : fls) flsPaths.push_back(path);
  for (const auto& [path, d] : ours) ourPaths.push_back(path);
  EXPECT_EQ(ourPaths, flsPaths);
  const uint64_t first = doc["volume"]["first_data_sector"];
  const uint64_t perCluster = doc["volume"]["sectors_per_cluster"];
  for (const auto& [path, inode] : fls) {
    if (!ours.count(path)) continue;
    SCOPED_TRACE(path);
    const json& d = ours[path];
    EXPECT_EQ(Clusters(d["extents"]), IstatClusters(image, inode, first, perCluster));
    const bool empty = d["size"] == 0 && !d["directory"].get<bool>();
    EXPECT_EQ(d["state"], empty ? "empty" : "recoverable");
    EXPECT_EQ(d["recoverable"], !empty);
    EXPECT_EQ(d["overwritten"], json::array());
  }
  return ours;
}

class DeletedOracleTest : public ::testing::TestWithParam<VolumeCase> {
 protected:
  void SetUp() override {
    if (!HaveTools({"mkfs.fat", "mcopy", "mmd", "mdel", "mdeltree", "fls", "istat"}))
      GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
    image_ = (dir_.Path() / "deleted.img").string();
    const ToolResult made =
        RunTool("cd " + ShellQuote(dir_.Path().string()) + " && mkfs.fat -C " + ShellQuote(image_) +
                " " + GetParam().mkfs + " >/dev/null && " + TreeCommands(image_));
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  json Report() {
    const ProgramRun run =
        RunZirore({"--drive", "A=" + image_, "--report", "deleted", "--json"}, dir_.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return json::parse(run.out, nullptr, false);
  }

  ScratchDir dir_{"deleted_oracle"};
  std::string image_;
};

TEST_P(DeletedOracleTest, DeletedPathsAreFlsAndPredictedClustersAreIstats) {
  const json doc = Report();
  ASSERT_FALSE(doc.is_discarded());
  const std::map<std::string, json> ours = ExpectTsksDeleted(doc, image_);
  // Everything deleted whole three levels down is there.
  EXPECT_TRUE(ours.count("?3/?UB/?UB2/Long name file.dat")) << doc["deleted"].dump(1);
  // And the orphans, under TSK's folder: the top ones by their 8.3 names, as TSK names them.
  for (const char* orphan : {"$OrphanFiles/?ONGOR~1.DAT", "$OrphanFiles/?UB/?2/Deep long name.txt"})
    EXPECT_TRUE(ours.count(orphan)) << orphan << "\n" << doc["deleted"].dump(1);
  // The fragmented file's prediction passes over F3.BIN's clusters, as istat's does. On FAT32
  // mtools goes on after the last cluster it gave (the FSInfo hint) and leaves no hole to fill.
  if (std::string(GetParam().name) != "fat32") {
    EXPECT_GT(ours.at("?RAG.DAT").at("extents").size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, DeletedOracleTest, ::testing::ValuesIn(kVolumes),
                         [](const auto& volume) { return std::string(volume.param.name); });

TEST(ExfatDeletedOracleTest, DeletedPathsAreFlsAndPredictedClustersAreIstats) {
  if (!HaveTools({"mkfs.exfat", "fls", "istat"})) GTEST_SKIP() << "exfatprogs or sleuthkit missing";
  const ScratchDir dir("exfat_deleted_oracle");
  const std::string image = ExfatTestVolume("deleted-4K");
  ASSERT_FALSE(image.empty());
  const ProgramRun run = RunZirore({image, "--report", "deleted", "--json"}, dir.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json doc = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  const std::map<std::string, json> ours = ExpectTsksDeleted(doc, image);
  EXPECT_TRUE(ours.count("old one/two/three/still in use.txt")) << doc["deleted"].dump(1);
  // The FAT-chained file's prediction passes over the live file's cluster.
  EXPECT_EQ(ours.at("frag.dat").at("extents").size(), 2u) << ours.at("frag.dat").dump();
}

// exFAT orphans. "old one"'s set is made a file's, as a later set laid over its slots leaves
// it, so that no directory read reaches its cluster: the sets there (one with a directory two
// levels deep) are found in free space. Each case then edits the cluster's bytes: its first
// slot decides whether TSK reads the first sector, the others whether a set there is taken.
struct ExfatOrphanCase {
  const char* name;
  size_t offset;  // into the orphan cluster, whose first set is a.txt's and second big.dat's
  std::vector<uint8_t> bytes;
  bool firstSectorRead;
  size_t unnumbered = 0;  // sets TSK names by inode number, which are left out
  std::vector<std::pair<size_t, uint8_t>> more = {};  // further bytes, by offset
};

std::vector<uint8_t> Slot(uint8_t type, uint32_t first = 0, uint64_t length = 0) {
  std::vector<uint8_t> slot(32, 0);
  slot[0] = type;
  for (int i = 0; i < 4; ++i) slot[20 + i] = static_cast<uint8_t>(first >> (8 * i));
  for (int i = 0; i < 8; ++i) slot[24 + i] = static_cast<uint8_t>(length >> (8 * i));
  return slot;
}

const ExfatOrphanCase kExfatOrphanCases[] = {
    {"as_left", 0, {}, true},
    {"no_secondaries", 1, {0x00}, false},
    {"one_secondary", 1, {0x01}, false},
    {"eighteen_secondaries", 1, {0x12}, true},
    {"nineteen_secondaries", 1, {0x13}, false},
    {"undated_file_entry", 8, std::vector<uint8_t>(12, 0), false},
    {"all_zero_slot", 0, std::vector<uint8_t>(32, 0), false},
    {"zero_stream", 0, Slot(0x40), true},
    {"zero_name", 0, Slot(0x41), true},
    {"volume_label", 0, Slot(0x83), false},
    {"bitmap_entry", 0, Slot(0x81), false},
    {"stream_of_cluster_1_and_no_bytes", 0, Slot(0x40, 1, 0), true},
    {"stream_of_no_cluster_and_a_byte", 0, Slot(0x40, 0, 1), false},
    {"stream_past_the_last_cluster", 0, Slot(0x40, 0xFFFF, 4096), false},
    {"stream_longer_than_the_heap", 0, Slot(0x40, 5, uint64_t{1} << 40), false},
    // big.dat's set: its stream failing leaves a set TSK names by inode number.
    {"second_stream_past_the_heap", 0x98, {0, 0, 0, 0, 0, 0, 0, 0x10}, true, 1},
    {"second_set_undated", 0x68, std::vector<uint8_t>(12, 0), true},
    {"second_file_entry_in_use", 0x60, {0x85}, true, 1},
    // In use throughout, its checksum made for the deleted types: taken all the same.
    {"second_set_in_use_bad_checksum", 0x60, {0x85}, true, 0, {{0x80, 0xC0}, {0xA0, 0xC1}}},
};

class ExfatOrphanOracleTest : public ::testing::TestWithParam<ExfatOrphanCase> {};

TEST_P(ExfatOrphanOracleTest, OrphansAreFlsAndPredictedClustersAreIstats) {
  if (!HaveTools({"mkfs.exfat", "fls", "istat"})) GTEST_SKIP() << "exfatprogs or sleuthkit missing";
  const ExfatOrphanCase& c = GetParam();
  const ScratchDir dir("exfat_orphan_oracle");
  const std::string source = ExfatTestVolume("deleted-4K");
  ASSERT_FALSE(source.empty());
  const std::string image = (dir.Path() / "orphans.img").string();
  std::filesystem::copy_file(source, image);
  std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // "old one"'s name entry, and its set's file and stream entries before it.
  const std::u16string name = u"old one";
  const std::string nameEntry =
      std::string("\x41") + '\0' + std::string(reinterpret_cast<const char*>(name.data()), 14);
  const size_t at = bytes.find(nameEntry);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find(nameEntry, at + 1), std::string::npos);
  const size_t fileEntry = at - 64;
  ASSERT_EQ(static_cast<uint8_t>(bytes[fileEntry + 4]), 0x10);
  bytes[fileEntry + 4] = 0x20;
  auto le = [&](size_t offset, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[offset + i]);
    return v;
  };
  const uint64_t sectorBytes = uint64_t{1} << static_cast<uint8_t>(bytes[108]);
  const uint64_t clusterBytes = sectorBytes << static_cast<uint8_t>(bytes[109]);
  const uint64_t cluster = le(fileEntry + 32 + 20, 4);
  const uint64_t orphans = le(88, 4) * sectorBytes + (cluster - 2) * clusterBytes;
  ASSERT_EQ(static_cast<uint8_t>(bytes[orphans]), 0x05);  // a.txt's deleted set
  std::copy(c.bytes.begin(), c.bytes.end(),
            bytes.begin() + static_cast<std::ptrdiff_t>(orphans + c.offset));
  for (const auto& [offset, value] : c.more) bytes[orphans + offset] = static_cast<char>(value);
  f.seekp(0);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();

  const ProgramRun run = RunZirore({image, "--report", "deleted", "--json"}, dir.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json doc = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  size_t unnumbered = 0;
  const std::map<std::string, json> ours = ExpectTsksDeleted(doc, image, &unnumbered);
  EXPECT_EQ(unnumbered, c.unnumbered);
  EXPECT_TRUE(ours.count("old one"));
  // The second level is inside the first wherever the first sector is read, else on top.
  EXPECT_TRUE(ours.count(c.firstSectorRead ? "$OrphanFiles/two/three/still in use.txt"
                                           : "$OrphanFiles/three/still in use.txt"))
      << doc["deleted"].dump(1);
  EXPECT_EQ(ours.count("$OrphanFiles/two/b.bin"), c.firstSectorRead ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Slots, ExfatOrphanOracleTest, ::testing::ValuesIn(kExfatOrphanCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
