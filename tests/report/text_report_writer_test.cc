/*
 * Pins the exact text that TextReportWriter sends to a stream. Each test hands the writer an
 * ostringstream, calls Begin with the facts of one small volume, feeds it lists, owner answers or
 * a summary, and reads the stream after End. Lists are compared whole, so a changed space, heading
 * or order of columns fails; summaries are searched for single lines. The items are made by hand
 * and need not agree with the volume, because the writer only formats what it is given.
 */
#include "report/text_report_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// The serial is left unset on purpose of the summary test, which expects a dash for it.
VolumeFacts Floppy() {
  VolumeFacts v;
  v.image = "floppy.img";
  v.fatType = "FAT12";
  v.oem = "MSDOS5.0";
  v.label = "DISK";
  v.bytesPerSector = 512;
  v.sectorsPerCluster = 1;
  v.totalSectors = 2880;
  v.clusters = 2847;
  // Cluster numbers start at 2, so the last one is 2847 + 1 = 2848.
  v.lastCluster = 2848;
  return v;
}

// Numbers stand right-aligned under their headings and text left-aligned. SIZE is seven wide
// although the longest size here has five digits; the volume's 2880 x 512 = 1474560 bytes take
// seven.
TEST(TextReportWriterTest, FilesAreAlignedColumnsOneALine) {
  std::ostringstream out;
  TextReportWriter writer(out);
  writer.Begin(Floppy());
  writer.BeginList(ReportKind::Files);
  FileItem dir;
  dir.path = "\\DOS";
  dir.longPath = "dos";
  dir.directory = true;
  dir.attributes = 0x10;
  dir.firstCluster = 2;
  dir.clusters = 1;
  dir.fragments = 1;
  // An extent is first cluster, length and byte offset. This list shows only the clusters, and a
  // run of one cluster as a bare number, so the cell is "2" and 16896 appears nowhere.
  dir.extents = {{2, 1, 16896}};
  writer.File(dir);
  FileItem file;
  file.path = "\\DOS\\COMMAND.COM";
  // The control byte 0x1B must come out as its CP437 glyph, a left arrow in UTF-8, so that it
  // never reaches a terminal as an escape.
  file.longPath = "dos/Command \x1B.com";
  file.attributes = 0x21;
  file.size = 54645;
  file.firstCluster = 1000;
  file.clusters = 107;
  file.fragments = 2;
  file.reverse = true;
  file.crossLinked = true;
  // A run prints as first to first + length - 1: 1000 + 100 - 1 = 1099 and 3 + 7 - 1 = 9. The runs
  // keep the file's order, so the lower clusters come second.
  file.extents = {{1000, 100, 0}, {3, 7, 0}};
  // With no UTC offset and no hundredths the time ends at the seconds, with no suffix.
  file.times.modified = EntryTime{.year = 1994,
                                  .month = 5,
                                  .day = 31,
                                  .hour = 22,
                                  .minute = 1,
                                  .second = 2,
                                  .utcOffsetMinutes = {}};
  writer.File(file);
  // A file with no clusters keeps its line: the numbers print as 0, while the extents and the
  // missing time print as dashes.
  FileItem empty;
  empty.path = "\\EMPTY";
  empty.longPath = "empty";
  writer.File(empty);
  writer.EndList();
  writer.End();
  EXPECT_EQ(out.str(),
            "FIRST  CLUSTERS  FRAGMENTS     SIZE  ATTR    FLAGS  PATH              EXTENTS        "
            "MODIFIED             LONG_PATH\n"
            "    2         1          1        0  ----D-  --     \\DOS              2              "
            "-                    dos\n"
            " 1000       107          2    54645  R----A  RX     \\DOS\\COMMAND.COM  "
            "1000-1099,3-9  1994-05-31T22:01:02  dos/Command \xE2\x86\x90.com\n"
            "    0         0          0        0  ------  --     \\EMPTY            -              "
            "-                    empty\n");
}

// Every column is as wide as its widest cell, a value past what the volume's figures predict
// and a glyph of several bytes included, so that the columns after it stay in line.
TEST(TextReportWriterTest, AWideValueWidensItsColumnForEveryLine) {
  // Runs one section through a fresh writer. The callback opens and closes its own list, and the
  // text is taken only after End.
  auto write = [](auto&& items) {
    std::ostringstream out;
    TextReportWriter writer(out);
    writer.Begin(Floppy());
    items(writer);
    writer.End();
    return out.str();
  };
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"a garbage first cluster of ten digits", write([](TextReportWriter& w) {
         w.BeginList(ReportKind::Files);
         FileItem garbage;
         garbage.path = "\\BAD";
         garbage.longPath = "bad";
         // Ten digits, where the volume's last cluster needs four. FIRST must grow to ten for the
         // heading and for the sound file's line as well.
         garbage.firstCluster = 4294967295u;
         w.File(garbage);
         FileItem sound;
         // The path is seven glyphs but nine bytes in UTF-8. PATH is expected seven wide, so
         // padding by bytes would shift the columns after it.
         sound.path = "\\\x80\xE1.TXT";  // two CP437 glyphs of two bytes each in UTF-8
         sound.longPath = "sound";
         sound.firstCluster = 2;
         sound.clusters = 1;
         sound.fragments = 1;
         sound.extents = {{2, 1, 0}};
         w.File(sound);
         w.EndList();
       }),
       "     FIRST  CLUSTERS  FRAGMENTS     SIZE  ATTR    FLAGS  PATH     EXTENTS  MODIFIED        "
       "     "
       "LONG_PATH\n"
       "4294967295         0          0        0  ------  --     \\BAD     -        -              "
       "      "
       "bad\n"
       "         2         1          1        0  ------  --     \\\xC3\x87\xC3\x9F.TXT  2        "
       "-                    sound\n"},
      {"a sector asked for past the volume", write([](TextReportWriter& w) {
         w.BeginOwners();
         OwnerAnswer past;
         past.query = "s99999999999";
         // Eleven digits do not fit in 32 bits, so the sector has to be held and printed in a
         // wider type.
         past.sector = 99999999999u;
         past.area = ReportArea::Beyond;
         w.Owner(past);
         OwnerAnswer root;
         root.query = "s20";
         root.sector = 20;
         root.area = ReportArea::Root;
         root.owner = "\\";
         root.longPath = "";
         root.owners = {"\\"};
         root.longPaths = {""};
         w.Owner(root);
         w.EndList();
       }),
       "QUERY         CLUSTER       SECTOR  AREA    STATE            INDEX  LOST  OWNERS  OWNER  "
       "LONG_PATH\n"
       "s99999999999        -  99999999999  beyond  -                    -  -          -  -\n"
       "s20                 -           20  root    -                    -  -          1  \\\n"},
      {"a deleted entry's garbage first cluster", write([](TextReportWriter& w) {
         w.BeginList(ReportKind::Deleted);
         DeletedItem d;
         d.path = "\\?ONE.TXT";
         d.longPath = "?one.txt";
         d.firstCluster = 3000000000u;
         d.size = 10;
         // Covers the longest form of a time: 50 hundredths give ".50" and -300 minutes give
         // "-05:00". The 28 characters widen MODIFIED.
         d.times.modified = EntryTime{.year = 2024,
                                      .month = 6,
                                      .day = 1,
                                      .hour = 12,
                                      .hundredths = 50,
                                      .hasHundredths = true,
                                      .utcOffsetMinutes = -300};
         w.Deleted(d);
         w.EndList();
       }),
       "     FIRST     SIZE  TYPE  STATE         RECOVERY            PATH       OWNER  EXTENTS  "
       "MODIFIED                      LONG_PATH\n"
       "3000000000       10  file  -             -                   \\?ONE.TXT  -      -        "
       "2024-06-01T12:00:00.50-05:00  ?one.txt\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(TextReportWriterTest, TheSummaryUsesTheJsonNamesAndTrueCounts) {
  std::ostringstream out;
  TextReportWriter writer(out);
  writer.Begin(Floppy());
  SummaryCounts c;
  // More free clusters than the volume's 2847, to show that the count is printed as given and in
  // full.
  c.free = 100000;
  c.crossLinked = 2;
  writer.Summary(c);
  writer.End();
  const std::string text = out.str();
  EXPECT_NE(text.find("\nfat_type                FAT12\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nfree                    100000\n"), std::string::npos);
  EXPECT_NE(text.find("\ncross_linked            2\n"), std::string::npos);
  EXPECT_NE(text.find("\nserial                  -\n"), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // image line comes first. The other searches begin with a newline to pin the start of a line.
  EXPECT_EQ(text.rfind("image                   floppy.img\n", 0), 0u);
}

TEST(TextReportWriterTest, AnswersAreSeparatedByABlankLine) {
  std::ostringstream out;
  TextReportWriter writer(out);
  writer.Begin(Floppy());
  // The totals are passed before any chain, for the heading; they match the chains below, 3 + 2 =
  // 5 clusters. The chains are then listed in the order given, not sorted by cluster.
  writer.BeginLost(5, 2);
  writer.LostChain({100, 3, {{100, 3, 0}}});
  writer.LostChain({7, 2, {{7, 1, 0}, {9, 1, 0}}});
  writer.EndList();
  writer.BeginList(ReportKind::CrossLinks);
  // Every owner goes on the same line, two spaces apart, under the one OWNERS heading.
  writer.CrossLink({40, 2, {"\\A.TXT", "\\B.TXT", "\\C.TXT"}});
  writer.EndList();
  writer.BeginList(ReportKind::Bad);
  writer.BadRun({50, 4, 42496});
  writer.EndList();
  writer.End();
  EXPECT_EQ(out.str(),
            "5 lost clusters in 2 chains\n"
            "FIRST  CLUSTERS  EXTENTS\n"
            "  100         3  100-102\n"
            "    7         2  7,9\n"
            "\n"
            "FIRST  CLUSTERS  OWNERS\n"
            "   40         2  \\A.TXT  \\B.TXT  \\C.TXT\n"
            "\n"
            "FIRST  CLUSTERS   OFFSET\n"
            "   50         4    42496\n");
}

// An owner count of 0 differs from a dash: the lost cluster prints 0, while the boot sector, which
// has no cluster, prints a dash. Lines without a long path end right after the owner, with no
// padding.
TEST(TextReportWriterTest, OwnersShowADashForWhatIsNotThere) {
  std::ostringstream out;
  TextReportWriter writer(out);
  writer.Begin(Floppy());
  writer.BeginOwners();
  OwnerAnswer a;
  a.query = "@1048576";
  a.sector = 2048;
  // The figures fit the volume: 1048576 / 512 = sector 2048, and with data starting at sector 2880
  // - 2847 = 33, the cluster is 2048 - 33 + 2 = 2017.
  a.cluster = 2017;
  a.area = ReportArea::Data;
  a.state = ReportState::LastInFile;
  a.lost = true;
  writer.Owner(a);
  OwnerAnswer b;
  b.query = "s20";
  b.sector = 20;
  b.area = ReportArea::Root;
  b.owner = "\\";
  b.longPath = "";
  b.owners = {"\\"};
  b.longPaths = {""};
  writer.Owner(b);
  OwnerAnswer c;
  c.query = "s0";
  // Sector 0 is a real answer and must print as 0, not as a dash.
  c.sector = 0;
  c.area = ReportArea::Boot;
  writer.Owner(c);
  writer.EndList();
  writer.End();
  EXPECT_EQ(out.str(),
            "QUERY     CLUSTER  SECTOR  AREA    STATE            INDEX  LOST  OWNERS  OWNER  "
            "LONG_PATH\n"
            "@1048576     2017    2048  data    last_in_file         -  lost       0  -\n"
            "s20             -      20  root    -                    -  -          1  \\\n"
            "s0              -       0  boot    -                    -  -          -  -\n");
}

}  // namespace

namespace {

TEST(TextReportWriterTest, DamageAndFatCopiesAreOneLineAnItemWithDashesForNone) {
  std::ostringstream out;
  TextReportWriter writer(out);
  writer.Begin(Floppy());
  writer.BeginList(ReportKind::Damage);
  writer.DamageFound({"partition", std::nullopt, std::nullopt, "partitions @1 and @2 overlap"});
  // The byte 0x01 becomes a glyph of three bytes that counts as one, so this path sets PATH to ten
  // columns.
  writer.DamageFound({"loop", "\\DOS\\\x01.COM", 1234, "the chain comes back to cluster 1234"});
  // The widest cluster comes last, yet the heading and the earlier lines are padded to its ten
  // digits, so widths cannot be settled before the list's last item.
  writer.DamageFound({"bad_start", "\\A", 4000000000u, "first cluster 4000000000 is no data"});
  writer.EndList();
  writer.BeginList(ReportKind::FatCopies);
  // The values print in decimal in the order given, two spaces apart.
  writer.FatCopies({500, 3, {0, 4095}});
  writer.EndList();
  writer.End();
  EXPECT_EQ(out.str(),
            "KIND          CLUSTER  PATH        DETAIL\n"
            "partition           -  -           partitions @1 and @2 overlap\n"
            "loop             1234  \\DOS\\\xE2\x98\xBA.COM  the chain comes back to cluster 1234\n"
            "bad_start  4000000000  \\A          first cluster 4000000000 is no data\n"
            "\n"
            "FIRST  CLUSTERS  VALUES\n"
            "  500         3  0  4095\n");
}

TEST(TextReportWriterTest, TheSummaryCountsTheDamageAndTheEntriesTheCopiesDisagreeOn) {
  std::ostringstream out;
  TextReportWriter writer(out);
  writer.Begin(Floppy());
  SummaryCounts c;
  c.damage = 7;
  c.fatCopiesDiffer = 70000;
  writer.Summary(c);
  writer.End();
  const std::string text = out.str();
  // One search across three lines also pins their order, and shows that a count left unset prints
  // as 0.
  EXPECT_NE(text.find("\ncross_linked            0\ndamage                  7\n"
                      "fat_copies_differ       70000\n"),
            std::string::npos)
      << text;
}

}  // namespace
