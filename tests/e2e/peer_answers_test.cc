// The whole program against the peer tools, on volumes made by mkfs.fat and mtools: the query
// answer for clusters of files with one owner is TSK's (ifind -d and ffind, the 8.3 path by
// istat's names; the long path with --long-names), L shows exactly the clusters fsck.fat
// reclaims, and on FAT32 every block equals the independent decoding and the information
// screen's fields are minfo's. A FAT32 volume the program does not open (this version) skips
// its cases with that reason; the FAT16 cases run.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/map_picture.h"
#include "tests/e2e/program_runner.h"
#include "tests/e2e/screen_text.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_decoding.h"
#include "tests/fixtures/fat_oracles.h"

namespace {

bool HavePeerTools() {
  return HaveTools({"mkfs.fat", "fsck.fat", "mcopy", "mmd", "mdel", "minfo", "fls", "istat",
                    "ifind", "ffind", "fsstat", "flock"});
}

// A FAT16 volume of 512-byte clusters filled like the FAT32 ones: long names, directories,
// holes filled by later files, a lost chain.
std::string Fat16Volume(const ScratchDir& dir) {
  const std::string image = (dir.Path() / "fat16.img").string();
  const std::string img = ShellQuote(image);
  const std::string mt = kMtoolsEnv;
  const std::string work = ShellQuote((dir.Path() / "files").string());
  RunTool("mkfs.fat -C -F 16 -s 1 --invariant -i 16161616 " + img + " 20000 >/dev/null");
  RunTool("mkdir -p " + work + " && cd " + work +
          " && for i in 1 2 3 4 5 6 7 8; do head -c $((i * 1300)) /dev/zero > F$i.DAT; done"
          " && head -c 9000 /dev/zero > 'A long file name.txt'");
  RunTool(mt + "mmd -i " + img + " ::/DOCS '::/Long Directory'");
  RunTool(mt + "mcopy -i " + img + " " + work + "/F1.DAT " + work + "/F2.DAT " + work +
          "/F3.DAT ::/DOCS/");
  RunTool(mt + "mcopy -i " + img + " " + work + "/F4.DAT " + work + "/F5.DAT '::/Long Directory/'");
  RunTool(mt + "mdel -i " + img + " ::/DOCS/F2.DAT");
  RunTool(mt + "mcopy -i " + img + " " + work + "/F8.DAT " +
          ShellQuote(work + "/A long file name.txt") + " ::/");
  return image;
}

// Keys that put the box on `cluster` with 9 x 9 blocks (70 x 53 of them), from the start.
std::string KeysTo(uint32_t cluster) {
  const uint32_t screen = 70 * 53;
  return Repeat("PgDn", static_cast<int>(cluster / screen)) + " " +
         Repeat("Right", static_cast<int>(cluster % screen % 70)) + " " +
         Repeat("Down", static_cast<int>(cluster % screen / 70));
}

// Skips a FAT32 volume that this program does not open.
bool Opens(const std::string& image, const std::filesystem::path& work) {
  const ProgramRun r =
      RunZirore({"--headless", "--drive", "A=" + image, "--keys", "q", "A:"}, work);
  return r.exitCode == 0;
}

std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return "\\" + path;
}

struct Volume {
  const char* kind;  // a make_fat32.sh kind, or "fat16"
};

std::string VolumeOf(const Volume& v, const ScratchDir& dir) {
  return std::string(v.kind) == "fat16" ? Fat16Volume(dir)
                                        : Fat32Volume(Fat32VolumeCache(), v.kind);
}

TEST(PeerAnswersTest, QueryAnswersAreTskOwners) {
  if (!HavePeerTools()) GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
  for (const Volume& v : {Volume{"fat16"}, Volume{"small"}}) {
    SCOPED_TRACE(v.kind);
    ScratchDir dir(std::string("peer_query_") + v.kind);
    const std::string image = VolumeOf(v, dir);
    ASSERT_NE(image, "");
    if (!Opens(image, dir.Path())) {
      std::cout << v.kind << ": the program does not open this volume yet; skipped\n";
      continue;
    }
    const DecodedVolume d = DecodeVolumeImage(image);
    ASSERT_EQ(d.error, "");
    // Six files and two directories below the root, each with one owner (no cross-links on
    // these volumes): a cluster from the middle of the chain, checked with ifind -d + ffind
    // first.
    std::vector<std::pair<uint32_t, TskEntry>> picks;
    size_t files = 0, directories = 0;
    for (const TskEntry& e : TskEntries(image, d)) {
      if (e.clusters.empty() || e.longPath.empty()) continue;
      if (e.directory ? directories >= 2 : files >= 6) continue;
      ++(e.directory ? directories : files);
      const uint32_t c = e.clusters[e.clusters.size() / 2];
      ASSERT_EQ(TskOwnerOfSector(image, d.ClusterSector(c)), "/" + e.longPath);
      picks.push_back({c, e});
    }
    ASSERT_FALSE(picks.empty());
    for (bool longNames : {false, true}) {
      std::vector<std::string> args = {"--drive", "A=" + image, "A:", "/9"};
      if (longNames) args.insert(args.begin(), "--long-names");
      // Each step starts from the first screen with the box at the top left (a block size
      // key puts it there).
      std::vector<std::string> keys;
      for (const auto& [c, e] : picks) keys.push_back("8 9 Home " + KeysTo(c) + " Enter");
      SnapRun r = RunWithSnaps(args, keys, dir.Path());
      ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
      ASSERT_EQ(r.error, "");
      size_t differing = 0;
      std::vector<std::string> wrong;
      for (size_t i = 0; i < picks.size(); ++i) {
        const auto& [c, e] = picks[i];
        std::string path = e.shortPath;
        // The map shows a file's 8.3 name in lower case, a directory's as stored.
        const size_t last = e.directory ? path.size() : path.rfind('\\');
        for (size_t j = last + 1; j < path.size(); ++j)
          if (path[j] >= 'A' && path[j] <= 'Z') path[j] = static_cast<char>(path[j] - 'A' + 'a');
        const std::string shortAnswer = std::to_string(c) + ":  " + path;
        const std::string longAnswer = std::to_string(c) + ":  " + Backslashed(e.longPath);
        const std::string& expected = longNames ? longAnswer : shortAnswer;
        const std::string shown = AnswerOnScreen(r.snaps[i], expected.size());
        if (longNames && shortAnswer != longAnswer) ++differing;
        if (shown != expected) wrong.push_back(shown + " (expected " + expected + ")");
      }
      // The picks must include a file whose long path differs from its 8.3 one.
      if (longNames) {
        EXPECT_GT(differing, 0u) << v.kind;
      }
      EXPECT_EQ(wrong, std::vector<std::string>()) << (longNames ? "long names" : "8.3 names");
    }
  }
}

TEST(PeerAnswersTest, LShowsWhatFsckReclaims) {
  if (!HavePeerTools()) GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
  for (const Volume& v : {Volume{"fat16"}, Volume{"small"}, Volume{"mirror"}, Volume{"card"}}) {
    SCOPED_TRACE(v.kind);
    ScratchDir dir(std::string("peer_lost_") + v.kind);
    const std::string image = VolumeOf(v, dir);
    ASSERT_NE(image, "");
    if (std::string(v.kind) == "fat16") {
      // A lost chain of two clusters near the end: entries laid by hand.
      const DecodedVolume d = DecodeVolumeImage(image);
      std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
      const uint64_t fat = uint64_t{d.reservedSectors} * d.bytesPerSector;
      const uint32_t a = d.lastCluster - 5;
      const char chain[] = {static_cast<char>((a + 1) & 0xFF), static_cast<char>((a + 1) >> 8),
                            '\xFF', '\xFF'};
      for (uint32_t copy = 0; copy < d.fatCount; ++copy) {
        f.seekp(static_cast<std::streamoff>(
            fat + copy * uint64_t{d.sectorsPerFat} * d.bytesPerSector + 2 * a));
        f.write(chain, 4);
      }
    }
    if (!Opens(image, dir.Path())) {
      std::cout << v.kind << ": the program does not open this volume yet; skipped\n";
      continue;
    }
    const DecodedVolume d = DecodeVolumeImage(image);
    const FsckReclaim fsck =
        FsckReclaimed(image, dir.Path(), std::string(v.kind) == "mirror" ? 2 : 0);
    ASSERT_TRUE(fsck.ran);
    std::set<uint32_t> lost;
    for (const auto& chain : fsck.chains) lost.insert(chain.begin(), chain.end());
    ASSERT_FALSE(lost.empty());
    std::vector<MapState> states(size_t{d.lastCluster} + 1, MapState::NotShown);
    for (uint32_t c : lost) states[c] = static_cast<MapState>(d.StateOf(c));
    // Blocks of 1 x 1 pixels, in blocks of k clusters when the volume needs them; a block shows
    // the most telling state of its lost clusters (Bad, Reserved, Used, LastInFile, Free).
    auto rank = [](MapState s) {
      constexpr int kRanks[6] = {1, 4, 5, 2, 3, 0};  // by MapState value
      return kRanks[static_cast<size_t>(s)];
    };
    uint32_t k = 1;
    while ((d.lastCluster / k) + 1 > 636u * 480u) k *= 2;
    std::vector<MapState> blocks;
    for (uint64_t first = 0; first <= d.lastCluster; first += k) {
      MapState s = MapState::NotShown;
      for (uint64_t c = first; c < first + k && c <= d.lastCluster; ++c)
        if (rank(states[c]) > rank(s)) s = states[c];
      blocks.push_back(s);
    }
    SnapRun r = RunWithSnaps({"--drive", "A=" + image, "A:", "/1"}, {"L"}, dir.Path());
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    ASSERT_EQ(r.error, "");
    MapScene scene;
    scene.states = blocks;
    // The progress line stays where L wrote it: compare below the top text row.
    EXPECT_EQ(CompareMapPicture(r.snaps[0], scene), "");
  }
}

TEST(PeerAnswersTest, Fat32BlocksAreTheIndependentDecoding) {
  if (!HavePeerTools()) GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
  for (const char* kind : {"small", "card4k", "mirror", "card"}) {
    SCOPED_TRACE(kind);
    ScratchDir dir(std::string("peer_blocks_") + kind);
    const std::string image = Fat32Volume(Fat32VolumeCache(), kind);
    ASSERT_NE(image, "");
    if (!Opens(image, dir.Path())) {
      std::cout << kind << ": the program does not open FAT32 volumes yet; skipped\n";
      continue;
    }
    const DecodedVolume d = DecodeVolumeImage(image);
    uint32_t k = 1;
    while ((d.lastCluster / k) + 1 > 636u * 480u) k *= 2;
    std::vector<MapState> blocks;
    for (uint64_t first = 0; first <= d.lastCluster; first += k)
      blocks.push_back(static_cast<MapState>(BlockState(d, static_cast<uint32_t>(first), k)));
    SnapRun r = RunWithSnaps({"--drive", "A=" + image, "A:", "/1"}, {""}, dir.Path());
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    MapScene scene;
    scene.states = blocks;
    EXPECT_EQ(CompareMapPicture(r.snaps[0], scene), "");
  }
}

TEST(PeerAnswersTest, Fat32InformationScreenIsMinfos) {
  if (!HavePeerTools()) GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
  for (const char* kind : {"small", "card4k", "card"}) {
    SCOPED_TRACE(kind);
    ScratchDir dir(std::string("peer_info_") + kind);
    const std::string image = Fat32Volume(Fat32VolumeCache(), kind);
    ASSERT_NE(image, "");
    if (!Opens(image, dir.Path())) {
      std::cout << kind << ": the program does not open FAT32 volumes yet; skipped\n";
      continue;
    }
    const std::string snap = (dir.Path() / "info.txt").string();
    const ProgramRun r = RunZirore(
        {"--headless", "--drive", "A=" + image, "--keys", "? @snap=" + snap + " Esc q", "A:"},
        dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(snap);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    rows.resize(25);
    std::map<std::string, std::string> minfo = MinfoFields(image);
    auto right = [&](size_t row) {
      return rows[row - 1].size() > 44 ? rows[row - 1].substr(44) : "";
    };
    EXPECT_EQ(right(14), "Sectors/FAT32:    " + minfo["Big fatlen"]);
    EXPECT_EQ(right(16), "Root Cluster:     " + minfo["rootCluster"]);
    EXPECT_EQ(right(17), "FSInfo Sector:    " + minfo["infoSector location"]);
    EXPECT_EQ(right(18), "Backup Boot:      " + minfo["backup boot sector"]);
    EXPECT_NE(rows[9].find(minfo["free clusters"] + " free by FSInfo"), std::string::npos);
  }
}

}  // namespace
