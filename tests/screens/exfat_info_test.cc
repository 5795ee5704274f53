// The exFAT boot fields of the information screen: every field as dump.exfat reads it on the
// volumes a real driver wrote, and the largest values the fields can hold within the right half
// of 80 x 25.

#include "screens/exfat_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos_services.h"
#include "pc/text_console.h"
#include "tests/e2e/program_runner.h"
#include "tests/fixtures/exfat_image.h"
#include "tests/fixtures/external_tools.h"

namespace {

// Draws the exFAT boot fields into a console held in memory and compares the text row by row.
// Written opens a window from this column to column 80, lets the screen code fill it and collects
// the rows through Row, which starts at the same column. One test loads prepared volumes and takes
// its expected values from DumpFields; the other fills the structures by hand with extreme values.
// The window is 38 columns wide, which is the limit the second test presses against.
constexpr int kLeft = 43;

// For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is an
// empty string.
std::string Row(const TextConsole& console, int row) {
  std::string text;
  for (int column = kLeft; column <= TextConsole::kColumns; ++column)
    text.push_back(static_cast<char>(console.CellAt(column, row).character));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The result has 23 entries, and index r stands for screen row r + 3. Index 22 is therefore row
// 25.
std::vector<std::string> Written(const ExfatDrive& exfat) {
  TextConsole console;
  console.SetOutput(TextConsole::Output::Cells);
  console.Window(kLeft, 3, 80, 25);
  WriteExfatBootRegion(console, exfat);
  std::vector<std::string> rows;
  for (int row = 3; row <= 25; ++row) rows.push_back(Row(console, row));
  return rows;
}

// dump.exfat's "Name: value" lines, names trimmed.
std::map<std::string, std::string> DumpFields(const std::string& image) {
  std::map<std::string, std::string> fields;
  for (const std::string& line : SplitLines(RunTool("dump.exfat " + ShellQuote(image)).output)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // A value of nothing but blanks gives npos here, which erases all of it.
    value.erase(0, value.find_first_not_of(" \t"));
    // emplace keeps the first value when a name occurs twice.
    fields.emplace(line.substr(0, colon), value);
  }
  return fields;
}

TEST(ExfatInfoTest, FieldsAreThoseDumpExfatReads) {
  if (!HaveTools({"dump.exfat", "xz"})) GTEST_SKIP() << "exfatprogs or xz missing";
  for (const char* kind : {"card4k", "card32k", "stick512"}) {
    SCOPED_TRACE(kind);
    const std::string image = ExfatTestVolume(kind);
    ASSERT_NE(image, "");
    std::string error;
    std::shared_ptr<SectorSource> source = FileSource::Open(image, &error);
    ASSERT_TRUE(source) << error;
    DosServices dos;
    dos.Mount(0, source, 0, 0);
    FatTable fat;
    FileTree tree;
    ExfatDrive exfat;
    ASSERT_TRUE(LoadExfatDrive(dos, 0, fat, tree, exfat));
    std::map<std::string, std::string> d = DumpFields(image);
    char serial[16];
    // The number is brought to eight upper-case digits with leading zeros, so that it can be split
    // in the middle: 1a2b becomes 00001A2B and is expected as 0000-1A2B.
    std::snprintf(serial, sizeof serial, "%08X",
                  static_cast<unsigned>(std::stoul(d["Volume Serial"], nullptr, 16)));
    // Both sizes are stored as powers of two: a shift of 9 means 512 bytes, and a cluster shift of
    // 3 means 8 sectors.
    const uint64_t shift = std::stoul(d["Sector Size Bits"]);
    const uint64_t clusterShift = std::stoul(d["Sector per Cluster bits"]);
    // The list covers the whole window: 19 fields and four blank rows. Percent In Use is taken
    // from the loaded drive and not from dump.exfat, so that row checks only how the value is
    // shown.
    const std::vector<std::string> expected = {
        "File System:     exFAT",
        "Volume Length:   " + d["Volume Length(sectors)"],
        "FAT Offset:      " + d["FAT Offset(sector offset)"],
        "FAT Length:      " + d["FAT Length(sectors)"],
        "# of FATs:       1",
        "Heap Offset:     " + d["Cluster Heap Offset (sector offset)"],
        "Cluster Count:   " + d["Cluster Count"],
        "Root Cluster:    " + d["Root Cluster (cluster offset)"],
        "Serial Number:   " + std::string(serial, 4) + "-" + std::string(serial + 4, 4),
        "Revision:        1.00",
        "Volume Flags:    0000 (FAT 1)",
        "Percent In Use:  " + std::to_string(exfat.boot.percentInUse),
        "Bytes/Sector:    " + std::to_string(uint64_t{1} << shift),
        "Sectors/Cluster: " + std::to_string(uint64_t{1} << clusterShift),
        "Bitmap Cluster:  " + d["Bitmap start cluster"],
        "Bitmap Length:   " + d["Bitmap size"],
        // dump.exfat prints this one in hexadecimal.
        "Up-case Cluster: " +
            std::to_string(std::stoul(d["Upcase table start cluster"], nullptr, 16)),
        "Up-case Length:  " + d["Upcase table size"],
        "Boot Region:     main",
        "",
        "",
        "",
        "",
    };
    EXPECT_EQ(Written(exfat), expected);
  }
}

// The widest value of each field stays on its row: nothing wraps, row 25 stays free.
TEST(ExfatInfoTest, TheLargestValuesFitTheRightHalf) {
  ExfatDrive exfat;
  ExfatBoot& b = exfat.boot;
  // This value has 20 digits. With the 17 characters of the label it takes 37 of the 38 columns.
  b.volumeLength = ~uint64_t{0};
  b.fatOffset = b.fatLength = b.clusterHeapOffset = b.clusterCount = b.rootCluster = ~0u;
  b.serial = ~0u;
  // The high and low bytes are shown as two decimal numbers, hence 255.255.
  b.revision = 0xFFFF;
  // With all bits set, the flags select the second FAT and mark the volume dirty, which gives the
  // longest text for this row.
  b.volumeFlags = 0xFFFF;
  b.bytesPerSectorShift = 12;
  b.sectorsPerClusterShift = 13;
  b.fatCount = 2;
  b.percentInUse = 100;
  b.backupUsed = true;
  // The up-case table is left unset, so its row has to read (none).
  exfat.bitmap = ExfatStream{~0u, ~uint64_t{0}};
  const std::vector<std::string> rows = Written(exfat);
  EXPECT_EQ(rows[1], "Volume Length:   18446744073709551615");
  EXPECT_EQ(rows[8], "Serial Number:   FFFF-FFFF");
  EXPECT_EQ(rows[9], "Revision:        255.255");
  EXPECT_EQ(rows[10], "Volume Flags:    FFFF (FAT 2, dirty)");
  EXPECT_EQ(rows[15], "Bitmap Length:   18446744073709551615");
  EXPECT_EQ(rows[16], "Up-case Cluster: (none)");
  EXPECT_EQ(rows[18], "Boot Region:     backup (main failed)");
  for (size_t r = 19; r < rows.size(); ++r) EXPECT_EQ(rows[r], "") << "row " << r + 3;
}

}  // namespace
