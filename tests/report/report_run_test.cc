// The reports as a user runs them: the program itself on volumes laid out byte for byte, each
// stating the chains, damage and names whose answers it checks.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/sector_source.h"
#include "map/map_view.h"
#include "pc/dos_services.h"
#include "pc/graphics.h"
#include "report/report_options.h"
#include "report/report_run.h"
#include "shell/launcher.h"
#include "tests/e2e/png_reader.h"
#include "tests/e2e/program_runner.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat32_image.h"
#include "tests/fixtures/fat_decoding.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/long_names.h"

namespace {

using nlohmann::json;

// A FAT12 floppy with a bit of everything the reports tell:
//   \A.TXT on 10-14; \B.TXT on 20, then into A at 12; \C.TXT on 30, then into A at 13, so that
//   12 is shared by A and B, 13-14 by A, B and C;
//   \DIR on 40 holding \DIR\FRAG.DAT on 41, 43, 42 (in pieces, stepping back);
//   lost: a chain 100-102 and a loop 200 -> 201 -> 200; bad: 50-52 and 60;
//   a deleted entry whose first cluster is A's 13; a name of a quote, a backslash, a control
//   byte and CP437 letters.
std::vector<uint8_t> DamagedFloppy() {
  // Only the label and the serial number are set; the rest is the default geometry, which the
  // tests pin as 2847 one-sector clusters with data from sector 33. Cluster c therefore lies at
  // sector c + 31: cluster 100 is sector 131, byte 131 x 512 = 67072, the offset expected of the
  // first lost chain.
  FatGeometry g;
  g.volumeLabel = "DAMAGED";
  g.volumeId = 0x12AB34CD;
  FatImage image(g);
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "A.TXT", {10, 11, 12, 13, 14}, kAttrArchive, 2500);
  image.MakeFile(root, "B.TXT", {20}, kAttrArchive | kAttrReadOnly, 1536);
  // Redirecting 20 into A's chain makes B read 20, 12, 13, 14: four clusters, though its 1536
  // bytes would fill only three. The reports must count the chain and not the size.
  image.SetEntry(20, 12);
  image.MakeFile(root, "C.TXT", {30}, kAttrArchive | kAttrHidden, 1024);
  image.SetEntry(30, 13);
  const FatDir dir = image.MakeDir(root, "DIR", {40});
  image.MakeFile(dir, "FRAG.DAT", {41, 43, 42}, kAttrArchive, 1500);
  image.Chain({100, 101, 102});
  // Neither entry ends the chain and no directory entry leads to it, so a walk through it has to
  // stop by noticing a cluster it has already seen.
  image.SetEntry(200, 201);
  image.SetEntry(201, 200);
  for (const uint16_t c : std::initializer_list<uint16_t>{50, 51, 52, 60})
    image.SetEntry(c, image.BadCluster());
  // E5h as the first byte of a name marks a deleted entry on FAT. Only the entry is added here;
  // cluster 13 stays in A's chain, so the deleted file's start is in use by another.
  RawEntry deleted = NamedEntry("\xE5OO.TXT", kAttrArchive, 13, 700);
  image.AddEntry(root, deleted);
  RawEntry odd;
  // Six raw bytes: Q, a quote, B, a backslash, 01h and 82h. In CP437 82h is e acute, and the
  // extension's E1h is sharp s; both come back as UTF-8 in the reports.
  odd.name = std::string("Q\"B\\\x01\x82", 6);
  odd.ext = "\xE1";
  odd.startCluster = 70;
  odd.size = 10;
  image.AddEntry(root, odd);
  // The entry was added by hand, so its one-cluster chain is written separately. It is the last 1
  // in the used and by_files sums of the summary test.
  image.Chain({70});
  return std::move(image).TakeBytes();
}

// The fixture is built anew for each test, so SetUp writes the damaged image again every time and
// no test depends on what another left in it.
class ReportRunTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = dir_.WriteFile("damaged.img", DamagedFloppy()); }
  // Takes its arguments by value because it puts the drive option in front of them. It checks
  // nothing itself, so that tests of failing runs can use it too.
  ProgramRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--drive", "A=" + path_});
    return RunZirore(args, dir_.Path());
  }
  // The checks here are EXPECTs, since a fatal assertion cannot be used in a function that returns
  // a value. The parser is told not to throw: output that is no JSON comes back as a discarded
  // value.
  json Json(const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    all.push_back("--json");
    const ProgramRun run = Run(all);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return json::parse(run.out, nullptr, false);
  }

  ScratchDir dir_{"report_run"};
  std::string path_;
};

TEST_F(ReportRunTest, SummaryGivesTheTrueCounts) {
  const json doc = Json({"--report", "summary"});
  const json& s = doc["summary"];
  EXPECT_EQ(s["bad"], 4);
  EXPECT_EQ(s["lost"], 5);
  EXPECT_EQ(s["lost_chains"], 2);
  // Each cluster counts once here: A's five, 20, 30, DIR's one, FRAG.DAT's three, the lost chain's
  // three, the loop's two and 70, which makes 17.
  EXPECT_EQ(s["used"], 5 + 1 + 1 + 1 + 3 + 3 + 2 + 1);
  // By files, a shared cluster counts once for each owner: A 5, B 4 (20, 12-14), C 3 (30, 13-14),
  // FRAG.DAT 3 and the odd name 1. That is 16, although only 11 different clusters are involved.
  EXPECT_EQ(s["by_files"], 5 + 4 + 3 + 3 + 1);
  EXPECT_EQ(s["by_directories"], 1);
  EXPECT_EQ(s["directories"], 1);
  EXPECT_EQ(s["files"], 5);
  EXPECT_EQ(s["fragmented_files"], 3);  // B and C run into A; FRAG.DAT is in pieces
  EXPECT_EQ(s["cross_linked"], 3);
  // Lost and cross-linked clusters are left out of the sum because they are already among the used
  // ones. The four states together must cover clusters 2 to 2848 exactly once.
  EXPECT_EQ(s["free"].get<uint64_t>() + s["used"].get<uint64_t>() + s["bad"].get<uint64_t>() +
                s["reserved"].get<uint64_t>(),
            2847u);
  const json& v = doc["volume"];
  EXPECT_EQ(v["fat_type"], "FAT12");
  EXPECT_EQ(v["label"], "DAMAGED");
  EXPECT_EQ(v["serial"], "12AB-34CD");
  EXPECT_EQ(v["oem"], "ZIRORE  ");
  EXPECT_EQ(v["clusters"], 2847);
  EXPECT_EQ(v["last_cluster"], 2848);
  EXPECT_EQ(v["first_data_sector"], 33);
  // The image is a bare floppy without a partition table, and a FAT12 root lies in a fixed area
  // before the clusters; both values are null rather than 0.
  EXPECT_TRUE(v["partition"].is_null());
  EXPECT_TRUE(v["root_cluster"].is_null());
}

TEST_F(ReportRunTest, CrossLinksNameEachSharedRunAndEveryOwner) {
  const json doc = Json({"--report", "cross-links"});
  // A run ends where the set of owners changes, not only where the clusters stop: 12-14 are
  // adjacent, but C joins at 13. The raw string keeps both backslashes, and the JSON parser turns
  // them into one.
  EXPECT_EQ(doc["cross-links"], json::parse(R"([
    {"first_cluster": 12, "clusters": 1, "owners": ["\\A.TXT", "\\B.TXT"]},
    {"first_cluster": 13, "clusters": 2, "owners": ["\\A.TXT", "\\B.TXT", "\\C.TXT"]}])"));
}

TEST_F(ReportRunTest, ASpecificationHoldsCrossLinksAndDeletedEntriesToWhatItNames) {
  // A cross-link is named when one of its owners is, and keeps every owner; lost and bad
  // clusters belong to no entry and stay the volume's.
  struct Case {
    std::string fileSpec;
    std::vector<uint32_t> crossLinks;  // first clusters
    size_t deleted;
  };
  const Case cases[] = {
      {"A:", {12, 13}, 1},  {"\\B.TXT", {12, 13}, 0}, {"\\C.TXT", {13}, 0},
      {"\\?OO.TXT", {}, 1}, {"\\DIR\\*.*", {}, 0},    {"\\NOWHERE\\*.*", {}, 0},
  };
  for (const Case& c : cases) {
    const json doc = Json({c.fileSpec, "--report", "cross-links,deleted,lost,bad"});
    std::vector<uint32_t> firsts;
    for (const json& link : doc["cross-links"]) firsts.push_back(link["first_cluster"]);
    EXPECT_EQ(firsts, c.crossLinks) << c.fileSpec;
    if (!doc["cross-links"].empty()) {
      EXPECT_GE(doc["cross-links"][0]["owners"].size(), 2u);
    }
    EXPECT_EQ(doc["deleted"].size(), c.deleted) << c.fileSpec;
    EXPECT_EQ(doc["lost"]["clusters"], 5) << c.fileSpec;
    EXPECT_EQ(doc["bad"].size(), 2u) << c.fileSpec;
  }
}

TEST_F(ReportRunTest, LostChainsCountALoopAsOne) {
  const json doc = Json({"--report", "lost"});
  // A loop has no head, so the report names 200 and counts 200 and 201 once each. With the three
  // clusters of 100-102 that gives the total of 5.
  EXPECT_EQ(doc["lost"], json::parse(R"({"clusters": 5, "chains": [
    {"first_cluster": 100, "clusters": 3,
     "extents": [{"cluster": 100, "clusters": 3, "offset": 67072}]},
    {"first_cluster": 200, "clusters": 2,
     "extents": [{"cluster": 200, "clusters": 2, "offset": 118272}]}]})"));
}

TEST_F(ReportRunTest, BadClustersComeAsRuns) {
  const json doc = Json({"--report", "bad"});
  EXPECT_EQ(doc["bad"], json::parse(R"([
    {"first_cluster": 50, "clusters": 3, "offset": 41472},
    {"first_cluster": 60, "clusters": 1, "offset": 46592}])"));
}

TEST_F(ReportRunTest, FilesCarryTheirChainsAsExtents) {
  const json doc = Json({"--report", "files,fragmented"});
  // Five files and one directory, in the order DIR, FRAG.DAT, A, B, C and the odd name; the
  // indexes below, and the 5 in the test of odd names, rely on it. The deleted entry is not among
  // them.
  ASSERT_EQ(doc["files"].size(), 6u);
  const json& frag = doc["files"][1];  // directories first: \DIR, \DIR\FRAG.DAT
  EXPECT_EQ(frag["path"], "\\DIR\\FRAG.DAT");
  EXPECT_EQ(frag["long_path"], "DIR/FRAG.DAT");
  // The chain 41, 43, 42 breaks at both steps, once forwards and once backwards. The extents
  // follow the chain and not the disk, so 43 stands before 42.
  EXPECT_EQ(frag["fragments"], 3);
  EXPECT_EQ(frag["reverse"], true);
  EXPECT_EQ(frag["extents"], json::parse(R"([{"cluster": 41, "clusters": 1, "offset": 36864},
      {"cluster": 43, "clusters": 1, "offset": 37888}, {"cluster": 42, "clusters": 1,
      "offset": 37376}])"));
  const json& b = doc["files"][3];
  EXPECT_EQ(b["path"], "\\B.TXT");
  EXPECT_EQ(b["attributes"], "RA");
  EXPECT_EQ(b["clusters"], 4);
  EXPECT_EQ(b["cross_linked"], true);
  EXPECT_EQ(doc["files"][0]["directory"], true);
  EXPECT_EQ(doc["files"][0]["attributes"], "D");
  std::vector<std::string> fragmented;
  for (const json& f : doc["fragmented"]) fragmented.push_back(f["path"]);
  // A is cross-linked but not listed: its own chain 10-14 is in one piece. B jumps from 20 to 12
  // and C from 30 to 13, and each of them therefore has two pieces.
  EXPECT_EQ(fragmented, (std::vector<std::string>{"\\DIR\\FRAG.DAT", "\\B.TXT", "\\C.TXT"}));
}

TEST_F(ReportRunTest, NamesFromTheDiskAreEscapedInJsonAndShownAsGlyphsInText) {
  const json doc = Json({"--report", "files"});
  // A quote, a backslash or a control byte written raw would make the whole document unparseable,
  // so the test stops here before it looks inside.
  ASSERT_FALSE(doc.is_discarded());
  const json& odd = doc["files"][5];
  EXPECT_EQ(odd["path"], "\\Q\"B\\\x01\xC3\xA9.\xC3\x9F");
  const ProgramRun text = Run({"--report", "files"});
  EXPECT_EQ(text.exitCode, 0);
  // JSON gives back the control byte 01h itself, while the text shows its CP437 glyph, a smiling
  // face, so that a name cannot send control codes to the terminal.
  EXPECT_NE(text.out.find("\\Q\"B\\\xE2\x98\xBA\xC3\xA9.\xC3\x9F"), std::string::npos) << text.out;
  for (const char c : text.out) {
    // Without the cast, the bytes of UTF-8 letters would be negative where char is signed, and
    // would be taken for control characters.
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << static_cast<int>(c);
  }
}

// Its first cluster taken, the entry's predicted clusters are that one alone, overwritten.
TEST_F(ReportRunTest, DeletedEntriesTellWhoOwnsTheirFirstCluster) {
  const json doc = Json({"--report", "deleted"});
  EXPECT_EQ(doc["deleted"], json::parse(R"([{"path": "\\?OO.TXT", "long_path": "?OO.TXT",
      "directory": false, "size": 700, "created": null, "modified": "1994-06-01T12:00:00",
      "accessed": null, "first_cluster": 13, "first_cluster_state": "used",
      "first_cluster_owner": "\\A.TXT",
      "extents": [{"cluster": 13, "clusters": 1, "offset": 22528}], "recoverable": false,
      "overwritten": [{"first_cluster": 13, "clusters": 1, "owners": ["\\A.TXT"]}],
      "state": "overwritten"}])"));
}

// Every entry whose chain holds the cluster, as the chains of an independent decoding of the
// image give them, in the order the files answer lists the entries: 13 is on A's, B's and C's
// chains, 10 on A's alone, 1000 is free. Asked by cluster and by sector alike.
// The floppy's entries were last written 1994-06-01 12:00, a summer day in Berlin.
TEST_F(ReportRunTest, TheTimelineIsABodyFileInTheZoneAsked) {
  const ProgramRun utc = Run({"--report", "timeline"});
  EXPECT_EQ(utc.exitCode, 0) << utc.err;
  EXPECT_NE(utc.out.find("0|/A.TXT|0|r/rrwxrwxrwx|0|0|2500|0|770472000|0|0\n"), std::string::npos)
      << utc.out;
  EXPECT_NE(utc.out.find("0|/B.TXT|0|r/rr-xr-xr-x|0|0|1536|0|770472000|0|0\n"), std::string::npos);
  // A directory's size is its clusters'; the deleted entry comes after the live ones.
  EXPECT_NE(utc.out.find("0|/DIR|0|d/drwxrwxrwx|0|0|512|0|770472000|0|0\n"), std::string::npos);
  EXPECT_EQ(utc.out.substr(utc.out.rfind('\n', utc.out.size() - 2) + 1),
            "0|/_OO.TXT (deleted)|0|r/rrwxrwxrwx|0|0|700|0|770472000|0|0\n");
  // The 8.3 name's bytes as their CP437 characters, as the long paths give them.
  EXPECT_NE(utc.out.find("0|/Q\"B\\\xE2\x98\xBA\xC3\xA9.\xC3\x9F|0|"), std::string::npos);
  const ProgramRun berlin = Run({"--report", "timeline", "--timezone", "Europe/Berlin"});
  EXPECT_EQ(berlin.exitCode, 0) << berlin.err;
  EXPECT_NE(berlin.out.find("0|/A.TXT|0|r/rrwxrwxrwx|0|0|2500|0|770464800|0|0\n"),
            std::string::npos)
      << berlin.out;
  const ProgramRun nowhere = Run({"--report", "timeline", "--timezone", "Mars/Base"});
  EXPECT_EQ(nowhere.exitCode, 2);
  EXPECT_EQ(nowhere.out, "");
  EXPECT_EQ(nowhere.err,
            "zirore: --timezone: no time zone 'Mars/Base' in the system's zone database (an IANA "
            "name such as Europe/Berlin or UTC)\n");
}

// A control byte or "|" in a long name would begin another line or field for mactime.
TEST(ReportTimelineTest, ANameStaysOneFieldOfOneLine) {
  ScratchDir dir("report_timeline");
  FatImage image{FatGeometry{}};
  const FatDir root = FatImage::Root();
  for (const auto& slot : LongNameSlots(u"two\nlines|0|\x7F", "TWOLIN~1"))
    image.AddRawEntry(root, slot);
  image.MakeFile(root, "TWOLIN~1", {5}, kAttrArchive, 10);
  const std::string path = dir.WriteFile("names.img", std::move(image).TakeBytes());
  const ProgramRun run = RunZirore({"--drive", "A=" + path, "--report", "timeline"}, dir.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "0|/two^lines^0^^|0|r/rrwxrwxrwx|0|0|10|0|770472000|0|0\n");
}

TEST_F(ReportRunTest, OwnerOfACrossLinkedClusterNamesEveryEntryThatReachesIt) {
  const DecodedVolume volume = DecodeVolumeImage(path_);
  ASSERT_EQ(volume.error, "");
  const std::vector<DecodedFile> files = DecodeFiles(path_, volume);
  const json listed = Json({"--report", "files"})["files"];
  std::vector<std::string> order;
  for (const json& f : listed) order.push_back(f["path"]);
  const uint32_t asked[] = {13, 10, 1000};
  std::vector<std::string> args;
  for (const uint32_t c : asked) {
    args.insert(args.end(), {"--owner", std::to_string(c), "--owner",
                             "s" + std::to_string(volume.ClusterSector(c))});
  }
  const json answers = Json(args)["owners"];
  ASSERT_EQ(answers.size(), 2 * std::size(asked));
  size_t sizes[std::size(asked)] = {};
  for (size_t i = 0; i < answers.size(); ++i) {
    const uint32_t c = asked[i / 2];
    SCOPED_TRACE(c);
    std::vector<std::string> expected;
    for (const std::string& path : order) {
      for (const DecodedFile& f : files) {
        if (f.path != path) continue;
        const std::vector<uint32_t> chain = volume.Chain(f.firstCluster);
        if (std::find(chain.begin(), chain.end(), c) != chain.end()) expected.push_back(path);
      }
    }
    const json& a = answers[i];
    EXPECT_EQ(a["owners"], json(expected));
    EXPECT_EQ(a["cross_linked"], expected.size() > 1);
    ASSERT_EQ(a["long_paths"].size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
      EXPECT_EQ(a["long_paths"][k], expected[k].substr(1));
    if (expected.empty()) {
      EXPECT_TRUE(a["owner"].is_null());
    } else {
      EXPECT_EQ(a["owner"], expected.front());
      EXPECT_EQ(a["long_path"], expected.front().substr(1));
    }
    sizes[i / 2] = expected.size();
  }
  EXPECT_EQ(sizes[0], 3u);
  EXPECT_EQ(sizes[1], 1u);
  EXPECT_EQ(sizes[2], 0u);

  // As text: the first owner on the query's line as before, each further one on a line of
  // its own, and how many entries reach the cluster.
  const ProgramRun run = Run({"--owner", "13", "--owner", "10", "--owner", "1000"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "QUERY  CLUSTER  SECTOR  AREA    STATE            INDEX  LOST  OWNERS  OWNER   "
            "LONG_PATH\n"
            "13          13      44  data    used                 3  -          3  \\A.TXT  A.TXT\n"
            "13          13      44  data    used                 -  -          3  \\B.TXT  B.TXT\n"
            "13          13      44  data    used                 -  -          3  \\C.TXT  C.TXT\n"
            "10          10      41  data    used                 0  -          1  \\A.TXT  A.TXT\n"
            "1000      1000    1031  data    free                 -  -          0  -\n");
}

TEST_F(ReportRunTest, EveryFormOfOwnerFindsTheSameCluster) {
  // Cluster 13: sector 33 + 11 = 44, byte 22528 of the image.
  const json doc =
      Json({"--owner", "13", "--owner", "s44",  "--owner", "@22600", "--owner", "101",
            "--owner", "s0", "--owner", "s1",   "--owner", "s20",    "--owner", "s2880",
            "--owner", "1",  "--owner", "3000", "--owner", "52"});
  const json& o = doc["owners"];
  ASSERT_EQ(o.size(), 11u);
  // Byte 22600 lies 72 bytes into sector 44, so an offset need not fall on a sector boundary. The
  // index counts from 0 along A's chain 10, 11, 12, 13, hence 3.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(o[i]["cluster"], 13);
    EXPECT_EQ(o[i]["owner"], "\\A.TXT");
    EXPECT_EQ(o[i]["long_path"], "A.TXT");
    EXPECT_EQ(o[i]["index"], 3);
    EXPECT_EQ(o[i]["state"], "used");
    EXPECT_EQ(o[i]["area"], "data");
    EXPECT_EQ(o[i]["lost"], false);
  }
  EXPECT_EQ(o[0]["sector"], 44);
  EXPECT_EQ(o[2]["query"], "@22600");
  // Cluster 101 is used but reached from no entry, which is what lost means. The bad cluster 52 at
  // the end has no owner either, yet it is not lost.
  EXPECT_EQ(o[3]["lost"], true);
  EXPECT_TRUE(o[3]["owner"].is_null());
  // Answers 4 to 10, in the order asked. Sector 2880 is one past the last, 33 + 2847 - 1 = 2879.
  // Cluster 1 has an entry in the FAT but no data sector, so its area is the FAT and its state
  // reserved.
  const std::vector<std::string> areas = {"boot", "fat", "root", "beyond", "fat", "beyond", "data"};
  for (size_t i = 0; i < areas.size(); ++i) EXPECT_EQ(o[4 + i]["area"], areas[i]) << i;
  EXPECT_EQ(o[6]["owner"], "\\");
  EXPECT_EQ(o[8]["state"], "reserved");
  EXPECT_EQ(o[10]["state"], "bad");
  EXPECT_TRUE(o[10]["owner"].is_null());
  EXPECT_EQ(o[10]["lost"], false);
}

TEST_F(ReportRunTest, ClustersBeyondTheVolumeAnswerAsBeyondWhateverTheirSize) {
  // The floppy's last cluster is 2848: past it there is no cluster and no sector to name, for
  // numbers that fit in 32 bits as for those that do not.
  const std::vector<std::string> queries = {"2849", "3000", "4294967295", "4294967296",
                                            "18446744073709551615"};
  // Cut to 32 bits, 4294967296 would become cluster 0, and 4294967295 + 31 would wrap to sector
  // 30, which lies in the root. Either would give a plausible but false answer.
  std::vector<std::string> args;
  for (const std::string& q : queries) args.insert(args.end(), {"--owner", q});
  const json doc = Json(args);
  ASSERT_EQ(doc["owners"].size(), queries.size());
  for (size_t i = 0; i < queries.size(); ++i) {
    const json& o = doc["owners"][i];
    SCOPED_TRACE(queries[i]);
    EXPECT_EQ(o["query"], queries[i]);
    EXPECT_EQ(o["area"], "beyond");
    EXPECT_TRUE(o["cluster"].is_null());
    EXPECT_TRUE(o["sector"].is_null());
    EXPECT_TRUE(o["state"].is_null());
    EXPECT_TRUE(o["owner"].is_null());
  }
  // The last cluster itself is still the volume's.
  EXPECT_EQ(Json({"--owner", "2848"})["owners"][0]["area"], "data");
  const ProgramRun run = Run({"--owner", "4294967295", "--owner", "4294967296"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  // Compares the rows from the first space on, which leaves out the query. Both numbers have ten
  // digits, so the padding after them is equal too.
  EXPECT_EQ(lines[1].substr(lines[1].find(' ')), lines[2].substr(lines[2].find(' ')));
}

TEST_F(ReportRunTest, AnOffsetThatHoldsNoVolumeIsRefusedForTheMapAndForTheAnswers) {
  // One sector into the floppy is its FAT, nothing of a boot sector: the launcher says so, with
  // exit code 2 either way.
  const std::string offsetImage = path_ + "@@1s";
  const std::string refusal =
      "zirore: " + path_ + ": no FAT12, FAT16, FAT32 or exFAT volume at byte 512\n";
  const ProgramRun map = RunZirore({"--headless", "--keys", "q", offsetImage}, dir_.Path());
  EXPECT_EQ(map.exitCode, 2) << map.err;
  EXPECT_EQ(map.out, "");
  EXPECT_EQ(map.err, refusal);
  for (const std::vector<std::string>& answer :
       {std::vector<std::string>{"--report", "summary"}, {"--owner", "2"}, {"--report", "files"}}) {
    std::vector<std::string> args = answer;
    args.push_back(offsetImage);
    const ProgramRun r = RunZirore(args, dir_.Path());
    EXPECT_EQ(r.exitCode, 2) << answer[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, refusal);
  }
}

TEST_F(ReportRunTest, TextAnswersAreColumnsAPersonAndAwkCanRead) {
  const ProgramRun run = Run({"--report", "cross-links,bad", "--owner", "13"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "FIRST  CLUSTERS  OWNERS\n"
      "   12         1  \\A.TXT  \\B.TXT\n"
      "   13         2  \\A.TXT  \\B.TXT  \\C.TXT\n"
      "\n"
      "FIRST  CLUSTERS   OFFSET\n"
      "   50         3    41472\n"
      "   60         1    46592\n"
      "\n"
      "QUERY  CLUSTER  SECTOR  AREA    STATE            INDEX  LOST  OWNERS  OWNER   LONG_PATH\n"
      "13          13      44  data    used                 3  -          3  \\A.TXT  A.TXT\n"
      "13          13      44  data    used                 -  -          3  \\B.TXT  B.TXT\n"
      "13          13      44  data    used                 -  -          3  \\C.TXT  C.TXT\n");
}

TEST_F(ReportRunTest, UsageErrorsAreOneLineWithExitCode2) {
  // Run names a good volume in every case, so the arguments listed are the only mistake. Some are
  // malformed by themselves, like --json=1, others lack a partner: --json without an answer to
  // shape, or --highlight without a picture.
  const std::vector<std::vector<std::string>> cases = {
      {"--report", "everything"},
      {"--owner", "x"},
      {"--json"},
      {"--highlight", "L"},
      {"--report"},
      {"--json=1", "--report", "bad"},
      {"--export-map", "a.png", "--highlight", "Z"},
      // Keys are typed into the map, which the answers do not open.
      {"--report", "summary", "--keys", "q"},
      {"--keys", "L", "--export-map", "a.png"},
      {"--owner", "2", "--keys", "Enter"},
      // --partitions is an answer of its own.
      {"--partitions", path_, "--report", "summary"},
      {"--owner", "2", "--partitions", path_},
      {"--partitions", path_, "--export-map", "a.png"},
      {"--partitions", path_, "--json"},
  };
  for (const auto& args : cases) {
    const ProgramRun run = Run(args);
    EXPECT_EQ(run.exitCode, 2) << args[0];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // message begins with the program's name.
    EXPECT_EQ(run.err.rfind("zirore: ", 0), 0u) << run.err;
  }
}

TEST_F(ReportRunTest, AVolumeThatCannotBeReadEndsWithExitCode1) {
  FatGeometry g;
  g.sectorsPerCluster = 3;  // no power of two: no volume DOS would read
  const std::string bad = dir_.WriteFile("bad.img", FatImage(g).Bytes());
  ProgramRun run = RunZirore({"--drive", "A=" + bad, "--report", "summary"}, dir_.Path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "zirore: " + bad +
                         ": the boot sector cannot be used (no FAT12, FAT16 or FAT32 layout)\n");
  run = RunZirore({"--drive", "A=" + path_, "--cd", "B:", "--owner", "2"}, dir_.Path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
}

TEST_F(ReportRunTest, NoDisplayIsOpenedAndNothingButTheAnswerIsPrinted) {
  const ProgramRun run = RunZirore({"--drive", "A=" + path_, "--report", "summary", "--export-map",
                                    (dir_.Path() / "x.png").string()},
                                   dir_.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.find("Reading FAT"), std::string::npos);
  EXPECT_EQ(run.out.find("Graphics error"), std::string::npos);
  // The summary's first row is the image's name, so output that starts with it has had nothing
  // printed before, not even about the picture written in the same run.
  EXPECT_EQ(run.out.rfind("image ", 0), 0u) << run.out;
}

// The palette index of cluster c's block (8 x 8 pixels, 64 a row on a floppy).
uint32_t BlockColor(const RgbImage& picture, uint32_t cluster, int dx = 0, int dy = 0) {
  // The value read back from the PNG is an RGB colour, to be compared with entries of
  // kStandardPalette. Cluster 201 is column 9 of row 3, so its block starts at pixel (72, 24).
  return picture.At(static_cast<int>(cluster % 64 * 8) + dx,
                    static_cast<int>(cluster / 64 * 8) + dy);
}

TEST_F(ReportRunTest, ThePictureShowsEveryClusterAndTheHighlightedOnes) {
  const std::string all = (dir_.Path() / "all.png").string();
  const std::string lost = (dir_.Path() / "lost.png").string();
  const std::string dos = (dir_.Path() / "dos.png").string();
  ASSERT_EQ(Run({"--export-map", all}).exitCode, 0);
  ASSERT_EQ(Run({"--export-map", lost, "--highlight", "L"}).exitCode, 0);
  ASSERT_EQ(Run({"--export-map", dos, "A:\\DIR\\*.*", "/M"}).exitCode, 0);
  RgbImage a, l, s;
  std::string error;
  ASSERT_TRUE(ReadPngFile(all, &a, &error)) << error;
  ASSERT_TRUE(ReadPngFile(lost, &l, &error)) << error;
  ASSERT_TRUE(ReadPngFile(dos, &s, &error)) << error;
  // StateColors holds palette indexes, while the PNG reader returns RGB; this takes a state's
  // index to the colour expected in the file.
  auto rgb = [](int color) { return kStandardPalette[static_cast<size_t>(color)]; };
  EXPECT_EQ(BlockColor(a, 0), rgb(StateColors[1]));
  EXPECT_EQ(BlockColor(a, 10), rgb(StateColors[4]));
  EXPECT_EQ(BlockColor(a, 14), rgb(StateColors[3]));
  EXPECT_EQ(BlockColor(a, 50), rgb(StateColors[2]));
  EXPECT_EQ(BlockColor(a, 2847), rgb(StateColors[0]));
  EXPECT_EQ(BlockColor(l, 100), rgb(StateColors[4]));
  // Both clusters of the loop are drawn as used: 201 points back to 200, so neither is the last of
  // a file. Clusters outside the lost chains, even the bad 50, fall to the colour for not shown.
  EXPECT_EQ(BlockColor(l, 201), rgb(StateColors[4]));
  EXPECT_EQ(BlockColor(l, 10), rgb(StateColors[5]));
  EXPECT_EQ(BlockColor(l, 50), rgb(StateColors[5]));
  // \DIR\*.* shows FRAG.DAT only, in patterns: 41 solid (Used), 42 vertical lines (last).
  EXPECT_EQ(BlockColor(s, 41, 3, 3), 0xFFFFFFu);
  EXPECT_EQ(BlockColor(s, 42, 0, 0), 0x000000u);
  EXPECT_EQ(BlockColor(s, 42, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(BlockColor(s, 40, 3, 3), 0x000000u);  // \DIR itself is not named by \DIR\*.*
}

TEST_F(ReportRunTest, APictureThatCannotBeWrittenSaysWhy) {
  const ProgramRun run = Run({"--export-map", "/nonexistent/dir/map.png"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
}

// Bytes whose reads of [begin, end) succeed the first time, then fail: a device going bad
// while the answers are written, after the volume was read.
class FailingAgainSource : public SectorSource {
 public:
  FailingAgainSource(std::vector<uint8_t> bytes, uint64_t begin, uint64_t end)
      : bytes_(std::move(bytes)), begin_(begin), end_(end) {}
  uint64_t Size() const override { return bytes_.Size(); }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override {
    if (offset < end_ && offset + buffer.size() > begin_ && readOnce_++ > 0) return false;
    return bytes_.ReadAt(offset, buffer);
  }

 private:
  MemorySource bytes_;
  uint64_t begin_;
  uint64_t end_;
  int readOnce_ = 0;
};

// A read that fails while the answers are written (\DIR read for the tree, then not again for
// its deleted entries) ends the run with exit code 1 and its line. The JSON document then stops
// unclosed, so that no parser takes it for whole; the same answers on the sound disk parse.
TEST_F(ReportRunTest, AJsonDocumentCutShortByAFailedReadDoesNotParse) {
  if (!HaveTools({"python3"})) GTEST_SKIP() << "no python3";
  FatImage image{FatGeometry{}};
  const FatDir root = FatImage::Root();
  image.AddEntry(root, NamedEntry("\xE5ONE.TXT", kAttrArchive, 5, 100));
  const FatDir dir = image.MakeDir(root, "DIR", {40});
  image.MakeFile(dir, "IN.TXT", {41}, kAttrArchive, 10);
  const uint64_t dirAt = image.ClusterOffset(40);
  const std::string document = (dir_.Path() / "answer.json").string();
  const std::string parse =
      "python3 -c 'import json,sys; json.load(sys.stdin)' <" + ShellQuote(document);
  for (const char* kinds : {"deleted", "summary,deleted,files"}) {
    for (const bool failing : {false, true}) {
      SCOPED_TRACE(std::string(kinds) + (failing ? ", failing" : ", sound"));
      DosServices dos;
      dos.Mount(0,
                std::make_shared<FailingAgainSource>(image.Bytes(), failing ? dirAt : 0,
                                                     failing ? dirAt + 512 : 0),
                0, 0);
      ReportOptions options;
      std::string error;
      ASSERT_TRUE(
          ParseReportOptions({{"report", kinds}, {"owner", "41"}, {"json", ""}}, &options, &error))
          << error;
      std::ostringstream out;
      std::ostringstream err;
      const int code = RunReports(options, ReportLaunch{}, dos, out, err);
      std::ofstream(document, std::ios::binary) << out.str();
      const ToolResult parsed = RunTool(parse);
      if (!failing) {
        EXPECT_EQ(code, 0) << err.str();
        EXPECT_EQ(parsed.exitCode, 0) << parsed.output << out.str();
        continue;
      }
      EXPECT_EQ(code, 1);
      EXPECT_EQ(err.str(), "zirore: A:: a directory could not be read again for deleted entries\n");
      EXPECT_NE(out.str().find("\"deleted\":["), std::string::npos) << out.str();
      EXPECT_EQ(parsed.exitCode, 1) << out.str();
      EXPECT_NE(parsed.output.find("JSONDecodeError"), std::string::npos) << parsed.output;
    }
  }
}

// A FAT32 root on clusters 2, 10 and 5 with SUB (20) and FILE.TXT (30): the root's chain counts
// by directories in the summary as on the information screen.
TEST(ReportFat32Test, TheRootsChainCountsByDirectoriesAsOnTheScreen) {
  Fat32Image image(300);
  image.GrowRoot({10, 5});
  image.AddDir(image.Root(), "SUB", "", {20});
  image.AddFile(image.Root(), "FILE.TXT", "", {30}, 100);
  std::vector<uint8_t> bytes = image.Bytes();
  // Extends the image with zeros up to the end of its last cluster, so that the file is as long as
  // the volume it describes.
  bytes.resize(image.ClusterOffset(image.LastCluster() + 1), 0);
  ScratchDir dir("report_fat32_root");
  const std::string path = dir.WriteFile("root.img", bytes);

  const ProgramRun report =
      RunZirore({"--drive", "A=" + path, "--report", "summary", "--json"}, dir.Path());
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const json doc = json::parse(report.out, nullptr, false);
  // The root's clusters 2, 10 and 5 and SUB's 20. FILE.TXT on 30 counts by files.
  EXPECT_EQ(doc["summary"]["by_directories"], 3 + 1);
  EXPECT_EQ(doc["summary"]["directories"], 1);  // the root is no entry

  const std::string snap = (dir.Path() / "info.txt").string();
  const ProgramRun screen = RunZirore(
      {"--headless", "--drive", "A=" + path, "--keys", "? @snap=" + snap + " Esc q", "A:"},
      dir.Path());
  ASSERT_EQ(screen.exitCode, 0) << screen.err;
  const std::vector<uint8_t> text = ScratchDir::ReadFile(snap);
  const std::string info(text.begin(), text.end());
  // The spaces before the 4 are part of the check: without them 14 or 24 by directories would
  // match as well.
  EXPECT_NE(info.find("     4 by directories"), std::string::npos) << info;
}

}  // namespace
