// The information screen against volumes that no one here laid out: images made by mkfs.fat and
// filled by mtools, their boot sector read back by minfo and their clusters counted by fsck.fat
// and fsstat.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "fs/text_utils.h"
#include "screens/disk_info.h"
#include "tests/fixtures/external_tools.h"
#include "tests/screens/screen_rig.h"

namespace {

// Builds a FAT volume with outside tools for each table entry, has the information screen draw it,
// and compares the drawn text with what other tools report about the same image. The image is made
// and filled first, then mounted as D: and snapped once. BootBlock turns the right half of that
// snapshot into label and value pairs, while LeftFigure reads the counts on the left. Match pulls
// the reference figures out of the tools' output. TrimRight removes padding on both sides, so that
// padded labels compare equal.
std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// The boot block of the screen, label (without its padding) to value.
std::map<std::string, std::string> BootBlock(const TextScreen& screen) {
  // A value starts at offset 18 of the right half, so a colon at 18 or beyond belongs to a value
  // and the row has no label. "Reserved Sectors:" has its colon at 16. A label missing from the
  // screen later reads as an empty string through operator[].
  std::map<std::string, std::string> fields;
  for (int row = 3; row <= 24; ++row) {
    const std::string line = screen.Row(row).substr(44);
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon >= 18) continue;
    fields[line.substr(0, colon)] = TrimRight(line.substr(18));
  }
  return fields;
}

// The number at the start of a statistics row of the left half.
long LeftFigure(const TextScreen& screen, int row) {
  // stol skips the leading blanks and stops at the first character that is not a digit, so the
  // words after the figure do no harm. A row without a number throws.
  return std::stol(screen.Row(row).substr(4, 13));
}

std::string Match(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) {
    // The failure is not fatal, so the caller goes on with an empty string. Where that goes into
    // stol or stoul, the conversion throws and ends the test.
    ADD_FAILURE() << "no " << pattern << " in:\n" << text;
    return "";
  }
  return match[1];
}

// An empty badBlocks also states the expectation that the screen shows no bad clusters.
struct ToolVolume {
  const char* what;
  std::string mkfs;  // mkfs.fat options, {img} the image, {bad} the bad block list
  std::vector<std::string> badBlocks;
};

TEST(DiskInfoToolsTest, AgreesWithMinfoFsckAndFsstat) {
  if (!HaveTools({"mkfs.fat", "mcopy", "mmd", "mdel", "minfo", "fsck.fat", "fsstat"}))
    GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
  // The last number of the options counts blocks of 1024 bytes. 16384 blocks are 32768 sectors of
  // 512 bytes, which fit the 16-bit total; 36000 blocks are 72000 sectors, which do not, so the
  // 32-bit field is used.
  const std::vector<ToolVolume> volumes = {
      {"FAT12 floppy", "-F 12 -n TOOLFLOPPY -i 9ABCDEF0 {img} 1440", {}},
      {"FAT12 with bad blocks",
       "-F 12 -s 4 -i 1234ABCD -l {bad} {img} 8192",
       {"300", "301", "2000"}},
      {"FAT16 with a 16-bit total", "-F 16 -n SIXTEEN -h 63 -i 0BADF00D {img} 16384", {}},
      {"FAT16 with a 32-bit total and bad blocks",
       "-F 16 -s 8 -D 0x80 -i F00DCAFE -l {bad} {img} 36000",
       {"5000", "5001", "5002", "20000"}},
  };
  for (const ToolVolume& volume : volumes) {
    SCOPED_TRACE(volume.what);
    ScratchDir dir("zirore-info-tools");
    const std::string image = (dir.Path() / "volume.img").string();
    const std::string badFile = (dir.Path() / "bad.txt").string();
    std::string badList;
    for (const std::string& block : volume.badBlocks) badList += block + "\n";
    dir.WriteFile("bad.txt", std::vector<uint8_t>(badList.begin(), badList.end()));
    std::string options = volume.mkfs;
    // Both placeholders are five characters long. {img} has to be present, since replace throws
    // when find returns npos; {bad} may be absent.
    options.replace(options.find("{img}"), 5, ShellQuote(image));
    if (const size_t at = options.find("{bad}"); at != std::string::npos)
      options.replace(at, 5, ShellQuote(badFile));
    const ToolResult made = RunTool("mkfs.fat -C " + options);
    ASSERT_EQ(made.exitCode, 0) << options << "\n" << made.output;

    // Files, a directory, and a file that fills a hole and goes on past the next file, so that
    // it is fragmented.
    const std::string mtools = std::string(kMtoolsEnv);
    const std::string img = " -i " + ShellQuote(image);
    const std::string small = ShellQuote(ZIRORE_SOURCE_DIR "/CMakeLists.txt");
    const std::string larger = ShellQuote(ZIRORE_SOURCE_DIR "/pc/text_console.cc");
    // The order matters: HOLE.TXT is deleted only after THIRD.TXT lies behind it, otherwise its
    // clusters would just join the free space at the end. FRAG.CC has the same size as HOLE.TXT,
    // and SUB needs a cluster of its own before it.
    for (const std::string& command : {
             mtools + "mcopy" + img + " " + small + " ::FIRST.TXT",
             mtools + "mcopy" + img + " " + larger + " ::HOLE.TXT",
             mtools + "mcopy" + img + " " + small + " ::THIRD.TXT",
             mtools + "mdel" + img + " ::HOLE.TXT",
             mtools + "mmd" + img + " ::SUB",
             mtools + "mcopy" + img + " " + larger + " ::SUB/FRAG.CC",
             mtools + "mcopy" + img + " " + larger + " ::SUB/" + "MORE.CC",
         }) {
      ASSERT_EQ(RunTool(command).exitCode, 0) << command;
    }

    ScreenRig rig;
    std::string error;
    std::shared_ptr<SectorSource> file = FileSource::Open(image, &error);
    ASSERT_TRUE(file) << error;
    rig.dos.Mount(3, file, 0, 0);
    ASSERT_TRUE(rig.Load("D:"));
    // The keys are queued before the screen opens: the first takes the snapshot while it is shown,
    // and Esc leaves it.
    rig.Keys("@snap=info.txt Esc");
    ShowDiskInfo(rig.machine, rig.state, rig.view);
    const TextScreen& screen = rig.Snap("info.txt");
    std::map<std::string, std::string> boot = BootBlock(screen);

    const ToolResult minfo = RunTool(mtools + "minfo" + img + " ::");
    ASSERT_EQ(minfo.exitCode, 0) << minfo.output;
    const std::string& m = minfo.output;
    EXPECT_EQ(boot["OEM"], Match(m, "banner:\"([^\"]*)\""));
    EXPECT_EQ(boot["Bytes/Sector"], Match(m, "sector size: (\\d+) bytes"));
    EXPECT_EQ(boot["Sectors/Cluster"], Match(m, "cluster size: (\\d+) sectors"));
    EXPECT_EQ(boot["Reserved Sectors"], Match(m, "reserved \\(boot\\) sectors: (\\d+)"));
    EXPECT_EQ(boot["# of FATs"], Match(m, "fats: (\\d+)"));
    EXPECT_EQ(boot["Root Dir Entries"], Match(m, "root directory slots: (\\d+)"));
    EXPECT_EQ(boot["Sectors/Disk"], Match(m, "small size: (\\d+) sectors"));
    // minfo gives the byte in lower-case hexadecimal and the screen in upper case, as with f8 and
    // F8.
    EXPECT_EQ(boot["Media ID"], UpperCaseStr(Match(m, "media descriptor byte: 0x([0-9a-f]+)")));
    EXPECT_EQ(boot["Sectors/FAT"], Match(m, "sectors per fat: (\\d+)"));
    EXPECT_EQ(boot["Sectors/Track"], Match(m, "sectors per track: (\\d+)"));
    EXPECT_EQ(boot["Heads"], Match(m, "heads: (\\d+)"));
    EXPECT_EQ(boot["Hidden Sectors"], Match(m, "hidden sectors: (\\d+)"));
    if (m.find("big size:") != std::string::npos) {
      EXPECT_EQ(boot["Sectors/Volume"], Match(m, "big size: (\\d+) sectors"));
    } else {
      EXPECT_EQ(boot["Sectors/Volume"], "0");
    }
    // minfo prints the drive in hexadecimal and the screen in decimal, so 0x80 has to appear as
    // 128.
    EXPECT_EQ(boot["Drive #"], std::to_string(std::stoul(
                                   Match(m, "physical drive id: 0x([0-9a-f]+)"), nullptr, 16)));
    // The signature byte 0x29 is the character ")" in ASCII, and the screen shows it as that
    // character.
    EXPECT_EQ(Match(m, "dos4=0x([0-9a-f]+)"), "29");
    EXPECT_EQ(boot["Extended Boot"], ")");
    const auto serial =
        static_cast<uint32_t>(std::stoul(Match(m, "serial number: ([0-9A-Fa-f]+)"), nullptr, 16));
    // The screen prints the serial number as a signed 32-bit value, so 9ABCDEF0 is expected as
    // -1698898192.
    EXPECT_EQ(boot["Volume ID"], std::to_string(static_cast<int32_t>(serial)));
    EXPECT_EQ(boot["Volume Label"], TrimRight(Match(m, "disk label=\"([^\"]*)\"")));
    EXPECT_EQ(boot["FAT ID"], TrimRight(Match(m, "disk type=\"([^\"]*)\"")));

    // fsck.fat counts the bad clusters among those in use; fsstat lists their sectors.
    const ToolResult fsck = RunTool("fsck.fat -n -v " + ShellQuote(image));
    const long inUse = std::stol(Match(fsck.output, ", (\\d+)/\\d+ clusters"));
    const long total = std::stol(Match(fsck.output, ", \\d+/(\\d+) clusters"));
    const ToolResult fsstat = RunTool("fsstat " + ShellQuote(image));
    long badSectors = 0;
    // The third group is the number of sectors in a run. The sum is divided by the cluster size: 8
    // bad sectors at 4 sectors per cluster are 2 bad clusters.
    const std::regex badRun("(\\d+)-(\\d+) \\((\\d+)\\) -> BAD");
    for (auto it = std::sregex_iterator(fsstat.output.begin(), fsstat.output.end(), badRun);
         it != std::sregex_iterator(); ++it)
      badSectors += std::stol((*it)[3]);
    const long bad = badSectors / std::stol(boot["Sectors/Cluster"]);
    // Without this check, a bad block list that had no effect would go unnoticed, as both sides
    // would agree on 0.
    EXPECT_EQ(bad > 0, !volume.badBlocks.empty());

    EXPECT_EQ(LeftFigure(screen, 3) + LeftFigure(screen, 8), inUse);  // used + bad
    EXPECT_EQ(LeftFigure(screen, 8), bad);
    EXPECT_EQ(LeftFigure(screen, 9), total - inUse);  // free
    EXPECT_EQ(LeftFigure(screen, 11), total);
    EXPECT_EQ(LeftFigure(screen, 6), 0);  // mtools leaves nothing lost
    // The one directory is SUB. The four files are FIRST.TXT, THIRD.TXT, FRAG.CC and MORE.CC,
    // since HOLE.TXT is gone.
    EXPECT_EQ(LeftFigure(screen, 13), 1);
    EXPECT_EQ(LeftFigure(screen, 15), 4);
    EXPECT_GE(LeftFigure(screen, 16), 1);  // FRAG.CC fills the hole and goes on
    EXPECT_EQ(boot["Clusters/Drive"], std::to_string(total));
    // The label with its blanks takes 17 characters, so the compared length grows with the digits
    // of the total.
    EXPECT_EQ(screen.Row(22).substr(4, 17 + std::to_string(total).size()),
              "Clusters/Drive:  " + std::to_string(total));
  }
}

}  // namespace
