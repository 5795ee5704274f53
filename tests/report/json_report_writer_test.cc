/*
 * Feeds hand-filled records to JsonReportWriter, parses what it wrote with nlohmann::json and
 * compares the values, so escaping is judged by an independent parser. Calls nest as the document
 * does: Begin with the volume, then each list opened, filled and closed by EndList, and End last,
 * after which the text is complete JSON. Where the parser would hide a difference, such as member
 * order or a raw control byte, the tests look at the written text itself.
 */
#include "report/json_report_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

using nlohmann::json;

// A FAT16 volume with every value the tests rely on; a test changes its own copy. No partition or
// root cluster is set, so both are expected as null, and the label ends in a CP437 byte to show
// that volume texts are converted too.
VolumeFacts SomeVolume() {
  VolumeFacts v;
  v.image = "disk.img";
  v.fatType = "FAT16";
  v.oem = "MSDOS5.0";
  v.label = "NAME\x82";
  v.serial = 0x1A2B3C4D;
  v.bytesPerSector = 512;
  v.sectorsPerCluster = 4;
  v.reservedSectors = 1;
  v.fats = 2;
  v.sectorsPerFat = 9;
  v.rootEntries = 512;
  v.totalSectors = 66069;
  v.firstDataSector = 51;
  v.clusters = 5000;
  v.lastCluster = 5001;
  return v;
}

TEST(JsonReportWriterTest, EveryNameFromTheDiskComesBackExactly) {
  std::ostringstream out;
  JsonReportWriter writer(out);
  writer.Begin(SomeVolume());
  writer.BeginList(ReportKind::Files);
  FileItem f;
  // The length is given explicitly and counts the 11 bytes after C++ escapes; it must change with
  // the literal. This path is in CP437, while the long path below is already UTF-8 and must pass
  // through unconverted.
  f.path = std::string("\\Q\"B\\S\x01\x1F\x7F\x82\xE1", 11);
  f.longPath = "q\"b/s\x01\xC3\xA9";
  f.attributes = 0x21;
  // The largest 32-bit size, which would come back as -1 if it went through a signed 32-bit
  // integer.
  f.size = 4294967295u;
  f.firstCluster = 3;
  f.clusters = 2;
  f.fragments = 2;
  f.reverse = true;
  f.extents = {{3, 1, 26624}, {9, 1, 38912}};
  writer.File(f);
  writer.EndList();
  writer.End();

  const json doc = json::parse(out.str());
  const json& item = doc["files"][0];
  // 0x01 and 0x1F survive as themselves through JSON escapes, while 0x7F becomes the house glyph,
  // 0x82 e acute and 0xE1 sharp s.
  EXPECT_EQ(item["path"], "\\Q\"B\\S\x01\x1F\xE2\x8C\x82\xC3\xA9\xC3\x9F");
  EXPECT_EQ(item["long_path"], "q\"b/s\x01\xC3\xA9");
  // 0x21 is the archive bit 0x20 plus the read-only bit 0x01.
  EXPECT_EQ(item["attributes"], "RA");
  EXPECT_EQ(item["size"], 4294967295u);
  EXPECT_EQ(item["reverse"], true);
  EXPECT_EQ(item["cross_linked"], false);
  EXPECT_EQ(item["extents"], json::parse(R"([{"cluster":3,"clusters":1,"offset":26624},
                                               {"cluster":9,"clusters":1,"offset":38912}])"));
  EXPECT_EQ(doc["volume"]["label"], "NAME\xC3\xA9");
  EXPECT_EQ(doc["volume"]["serial"], "1A2B-3C4D");
  EXPECT_TRUE(doc["volume"]["root_cluster"].is_null());
  EXPECT_TRUE(doc["volume"]["partition"].is_null());
  // No control character is written raw.
  for (const char c : out.str()) {
    // Without the cast, a signed char would make UTF-8 bytes such as 0xC3 negative and so less
    // than 0x20. Newlines are exempt because the writer puts them between members. DEL needs its
    // own check, since JSON allows it raw and the parser would not object.
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << int(c);
    EXPECT_NE(c, '\x7F');
  }
}

TEST(JsonReportWriterTest, AnItemIsWrittenBeforeTheNextIsAskedFor) {
  std::ostringstream out;
  JsonReportWriter writer(out);
  writer.Begin(SomeVolume());
  writer.BeginList(ReportKind::Files);
  FileItem f;
  f.path = "\\FIRST.TXT";
  writer.File(f);
  // The list is still open here, so the text is not yet valid JSON and is only searched. A writer
  // that held an item back until the next one or EndList would fail.
  EXPECT_NE(out.str().find("FIRST.TXT"), std::string::npos);
}

TEST(JsonReportWriterTest, TheDocumentHasAMemberPerAnswerInOrder) {
  std::ostringstream out;
  JsonReportWriter writer(out);
  VolumeFacts v = SomeVolume();
  v.image = "bad\xFF.img";  // a path that is not UTF-8
  v.serial.reset();
  v.partition = 5;
  writer.Begin(v);
  SummaryCounts counts;
  counts.free = 70000;
  counts.crossLinked = 3;
  writer.Summary(counts);
  // The totals go in before the chains because items are written as they arrive: 7 clusters in 2
  // chains, matching the 5 and 2 below. The single EndList closes the whole lost object, not just
  // its chains.
  writer.BeginLost(7, 2);
  writer.LostChain({100, 5, {{100, 3, 1000}, {200, 2, 2000}}});
  writer.LostChain({300, 2, {{300, 2, 3000}}});
  writer.EndList();
  writer.BeginList(ReportKind::CrossLinks);
  writer.CrossLink({40, 2, {"\\A.TXT", "\\B.TXT", "\\C.TXT"}});
  writer.EndList();
  // A list opened and closed without items must still appear, as an empty array rather than a
  // missing member.
  writer.BeginList(ReportKind::Bad);
  writer.EndList();
  writer.BeginList(ReportKind::Deleted);
  DeletedItem d;
  d.path = "\\?ELETED.TXT";
  d.firstCluster = 40;
  d.firstClusterState = ReportState::LastInFile;
  d.firstClusterOwner = "\\A.TXT";
  writer.Deleted(d);
  writer.EndList();
  writer.BeginOwners();
  // A sector inside the FAT belongs to no cluster, so cluster and state stay unset and must come
  // out as null.
  OwnerAnswer a;
  a.query = "s5";
  a.sector = 5;
  a.area = ReportArea::Fat;
  writer.Owner(a);
  OwnerAnswer b;
  b.query = "40";
  b.cluster = 40;
  b.sector = 1000;
  b.area = ReportArea::Data;
  b.state = ReportState::Used;
  b.owner = "\\A.TXT";
  b.longPath = "a.txt";
  // Index 0 is a real position, the first cluster of the file, and must be written as 0, not as
  // null.
  b.index = 0;
  writer.Owner(b);
  writer.EndList();
  writer.End();

  const json doc = json::parse(out.str());
  std::string members;
  for (const auto& [key, value] : doc.items()) members += key + ",";
  // nlohmann::json sorts the keys of an object it reads; the written order is checked below.
  EXPECT_EQ(members, "bad,cross-links,deleted,lost,owners,summary,volume,");
  const std::string text = out.str();
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test.
  EXPECT_EQ(text.rfind("{\"volume\":", 0), 0u);
  // The leading newline ties each search to a top-level member; an owner item has a "lost" key of
  // its own. A missing right-hand member would give npos and still pass, which is why the member
  // list above is checked first.
  EXPECT_LT(text.find("\n\"summary\":"), text.find("\n\"lost\":"));
  EXPECT_LT(text.find("\n\"lost\":"), text.find("\n\"cross-links\":"));
  EXPECT_LT(text.find("\n\"deleted\":"), text.find("\n\"owners\":"));

  EXPECT_EQ(doc["volume"]["image"], "bad\xEF\xBF\xBD.img");
  EXPECT_TRUE(doc["volume"]["serial"].is_null());
  EXPECT_EQ(doc["volume"]["partition"], 5);
  EXPECT_EQ(doc["summary"]["free"], 70000);
  EXPECT_EQ(doc["summary"]["cross_linked"], 3);
  EXPECT_EQ(doc["lost"]["clusters"], 7);
  EXPECT_EQ(doc["lost"]["chains"].size(), 2u);
  EXPECT_EQ(doc["lost"]["chains"][0]["extents"][1]["cluster"], 200);
  EXPECT_EQ(doc["cross-links"][0]["owners"], json::parse(R"(["\\A.TXT","\\B.TXT","\\C.TXT"])"));
  EXPECT_TRUE(doc["bad"].is_array());
  EXPECT_TRUE(doc["bad"].empty());
  EXPECT_EQ(doc["deleted"][0]["first_cluster_state"], "last_in_file");
  EXPECT_EQ(doc["deleted"][0]["first_cluster_owner"], "\\A.TXT");
  EXPECT_TRUE(doc["owners"][0]["cluster"].is_null());
  EXPECT_TRUE(doc["owners"][0]["state"].is_null());
  EXPECT_EQ(doc["owners"][0]["area"], "fat");
  EXPECT_EQ(doc["owners"][1]["state"], "used");
  EXPECT_EQ(doc["owners"][1]["index"], 0);
  EXPECT_EQ(doc["owners"][1]["lost"], false);
}

}  // namespace

namespace {

TEST(JsonReportWriterTest, DamageAndFatCopiesItemsWithNullForWhatIsNotThere) {
  std::ostringstream out;
  JsonReportWriter writer(out);
  writer.Begin(SomeVolume());
  writer.BeginList(ReportKind::Damage);
  // A finding about the volume as a whole has neither path nor cluster, and both keys stay in the
  // item as null. In the next one, the CP437 byte 0x82 is converted in the detail as well as in
  // the path.
  writer.DamageFound({"truncated", std::nullopt, std::nullopt, "100 sectors missing"});
  writer.DamageFound({"cross_link", "\\A\x82", 12, "2 clusters also held by  \\B\x82"});
  writer.EndList();
  writer.BeginList(ReportKind::FatCopies);
  // 5002 entries from 0 cover the table up to the last cluster, 5001. The values, one per FAT
  // copy, are written as decimal numbers: 0xFFF8 is 65528 and 0xFFF0 is 65520.
  writer.FatCopies({0, 5002, {0xFFF8, 0xFFF0}});
  writer.EndList();
  writer.End();
  const json doc = json::parse(out.str());
  EXPECT_EQ(doc["damage"], json::parse(R"([
      {"kind": "truncated", "path": null, "cluster": null, "detail": "100 sectors missing"},
      {"kind": "cross_link", "path": "\\Aé", "cluster": 12,
       "detail": "2 clusters also held by  \\Bé"}])"));
  EXPECT_EQ(doc["fat-copies"],
            json::parse(R"([{"first_cluster": 0, "clusters": 5002, "values": [65528, 65520]}])"));
}

// The file record is filled again for each file: a time one file has and the next lacks is
// null for the next, never left over.
TEST(JsonReportWriterTest, TimesAsStoredOrNull) {
  std::ostringstream out;
  JsonReportWriter writer(out);
  writer.Begin(SomeVolume());
  writer.BeginList(ReportKind::Files);
  FileItem timed;
  timed.path = "\\A";
  timed.times.created = EntryTime{.year = 2021,
                                  .month = 3,
                                  .day = 4,
                                  .hour = 5,
                                  .minute = 6,
                                  .second = 7,
                                  .hundredths = 45,
                                  .hasHundredths = true,
                                  .utcOffsetMinutes = {}};
  // The clock fields left out count as midnight, and no fraction is written without hasHundredths.
  // The offset of 120 minutes becomes +02:00, whereas the created time above has no offset and
  // gets no suffix.
  timed.times.modified = EntryTime{.year = 2022, .month = 7, .day = 15, .utcOffsetMinutes = 120};
  EntryTime date;
  date.year = 2022;
  date.month = 8;
  date.day = 1;
  // Without a clock only the date is written, so that a stored date is not mistaken for midnight.
  date.hasClock = false;
  timed.times.accessed = date;
  writer.File(timed);
  FileItem untimed;
  untimed.path = "\\B";
  writer.File(untimed);
  writer.EndList();
  writer.BeginList(ReportKind::Deleted);
  DeletedItem deleted;
  deleted.path = "\\?C";
  // Only the modified time is set, so the other two must be null in a deleted item as well.
  deleted.times.modified = timed.times.modified;
  writer.Deleted(deleted);
  writer.EndList();
  writer.End();

  const json doc = json::parse(out.str());
  const json& a = doc["files"][0];
  EXPECT_EQ(a["created"], "2021-03-04T05:06:07.45");
  EXPECT_EQ(a["modified"], "2022-07-15T00:00:00+02:00");
  EXPECT_EQ(a["accessed"], "2022-08-01");
  for (const char* field : {"created", "modified", "accessed"})
    EXPECT_TRUE(doc["files"][1][field].is_null()) << field;
  const json& c = doc["deleted"][0];
  EXPECT_TRUE(c["created"].is_null());
  EXPECT_EQ(c["modified"], "2022-07-15T00:00:00+02:00");
  EXPECT_TRUE(c["accessed"].is_null());
}

}  // namespace
