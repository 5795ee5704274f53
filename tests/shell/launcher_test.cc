/*
 * Checks how the launcher splits a command line into its own double-dash options and the words
 * left for the viewer, and what it reports when an option is bad. Most tests feed a word list to
 * ParseLauncherOptions through one helper that expects success, then compare fields of the
 * returned LaunchOptions. Tests of refused input call the parser directly, since they need its
 * false result and its error text. Tables of cases pin the edges of each value: drive letters,
 * partitions, offsets, modes, times and versions. The last test reads the help and version texts
 * instead of parsing.
 */
#include "shell/launcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/graphics.h"

namespace {

// Expects the parse to succeed and prints the parser's own error if it doesn't. EXPECT_TRUE
// doesn't stop the test, so after a failure the caller still gets an options object, holding
// whatever the parser left in it. Use it only for command lines that must be accepted.
LaunchOptions Parse(const std::vector<std::string>& args) {
  LaunchOptions options;
  std::string error;
  EXPECT_TRUE(ParseLauncherOptions(args, &options, &error)) << error;
  return options;
}

TEST(LauncherTest, NoOptionsGiveTheDefaults) {
  const LaunchOptions options = Parse({});
  EXPECT_TRUE(options.drives.empty());
  EXPECT_FALSE(options.cdGiven);
  EXPECT_EQ(options.modeWidth, 640);
  EXPECT_EQ(options.modeHeight, 480);
  EXPECT_EQ(options.modeColors, 16);
  EXPECT_FALSE(options.headless);
  EXPECT_TRUE(options.keyScript.empty());
  EXPECT_FALSE(options.clockGiven);
  // Noon in milliseconds: 12 * 3600 * 1000 = 43,200,000. The default differs from midnight, so a
  // clock given as 00:00:00 can be told from none by its value too.
  EXPECT_EQ(options.clockStartMs, 12u * 3600u * 1000u);
  EXPECT_EQ(options.dosVersion.major, 6);
  EXPECT_EQ(options.dosVersion.minor, 22);
  // 0 can't come from the command line, because "--scale 0" is refused, so it marks a scale that
  // was not given.
  EXPECT_EQ(options.scale, 0);
  EXPECT_FALSE(options.longNames);
  EXPECT_FALSE(options.help);
  EXPECT_FALSE(options.version);
  EXPECT_TRUE(options.programArguments.empty());
}

TEST(LauncherTest, TheProgramsOwnArgumentsStayInOrder) {
  // Words starting with a slash or a single dash, and a lone dash, belong to the viewer even
  // between launcher options. "800x600" must vanish with "--mode" as its value, while "--scale=2"
  // is a single word: of ten words, six remain.
  const LaunchOptions options = Parse({"/S", "--headless", "A:\\DOS\\*.COM", "--mode", "800x600",
                                       "-", "/3", "--scale=2", "-?", "-M"});
  EXPECT_EQ(options.programArguments,
            (std::vector<std::string>{"/S", "A:\\DOS\\*.COM", "-", "/3", "-?", "-M"}));
  EXPECT_TRUE(options.headless);
  EXPECT_EQ(options.modeWidth, 800);
  EXPECT_EQ(options.modeHeight, 600);
  EXPECT_EQ(options.scale, 2);
}

TEST(LauncherTest, DoubleDashEndsTheLauncherOptions) {
  const LaunchOptions options = Parse({"--headless", "--", "--keys", "x"});
  EXPECT_TRUE(options.headless);
  EXPECT_TRUE(options.keyScript.empty());
  // The "--" itself is dropped, and "--keys" after it is passed on as plain text instead of being
  // read as an option.
  EXPECT_EQ(options.programArguments, (std::vector<std::string>{"--keys", "x"}));
}

TEST(LauncherTest, OffsetsInBytesOrSectors) {
  // A number after @@ is in bytes, and an s or S after it makes it 512-byte sectors: 63 * 512 =
  // 32256, so the first three rows mean the same place. The last @@ is the one that splits, so
  // "x@@1@@7" gives the path "x@@1" and offset 7. The largest value is 2^64 - 1, the top of
  // uint64_t.
  const struct {
    const char* value;
    std::string path;
    uint64_t offset;
  } cases[] = {
      {"disk.img@@32256", "disk.img", 32256},
      {"disk.img@@63s", "disk.img", 63 * 512},
      {"disk.img@@63S", "disk.img", 63 * 512},
      {"C=a@b.img@@0", "a@b.img", 0},
      {"x@@1@@7", "x@@1", 7},
      {"disk.img@@18446744073709551615", "disk.img", 18446744073709551615u},
  };
  for (const auto& c : cases) {
    const LaunchOptions options = Parse({"--drive", c.value});
    // ASSERT, not EXPECT: the lines below index drives[0], which must exist.
    ASSERT_EQ(options.drives.size(), 1u) << c.value;
    EXPECT_EQ(options.drives[0].path, c.path) << c.value;
    // The flag is needed beside the number, because "@@0" gives an offset of 0 that is still an
    // explicit one.
    EXPECT_TRUE(options.drives[0].offsetGiven) << c.value;
    EXPECT_EQ(options.drives[0].offset, c.offset) << c.value;
    EXPECT_EQ(options.drives[0].partition, 0) << c.value;
  }
  // A single @ chooses a partition, so it must not count as an offset.
  EXPECT_FALSE(Parse({"--drive", "disk.img@3"}).drives[0].offsetGiven);
}

// One reader of the mode for the launcher and the graphics library: whatever one takes, the
// other takes the same.
TEST(LauncherTest, ModeIsReadByTheGraphicsModeReader) {
  // Good and bad texts are mixed on purpose. The loop doesn't say which should pass, only that
  // both readers agree, so a new text can be added without deciding its outcome here.
  for (const char* text : {"00640x480", "640x0480x016", "800X600", "640x480x2", "0640x480x02",
                           "640x480x4", "99999x480", "640x", "16x16"}) {
    GraphicsMode mode;
    const bool graphicsTakes = ParseGraphicsMode(text, &mode);
    LaunchOptions options;
    std::string error;
    const bool launcherTakes = ParseLauncherOptions({"--mode", text}, &options, &error);
    EXPECT_EQ(launcherTakes, graphicsTakes) << text << ": " << error;
    // The sizes are compared only after success; for a refused text only the refusal itself has to
    // match.
    if (launcherTakes) {
      EXPECT_EQ(options.modeWidth, mode.width) << text;
      EXPECT_EQ(options.modeHeight, mode.height) << text;
      EXPECT_EQ(options.modeColors, mode.colors) << text;
    }
  }
  // A fixed expectation beside the comparison: two readers that both refused everything would
  // agree in the loop, but fail here.
  EXPECT_EQ(Parse({"--mode", "00640x480"}).modeWidth, 640);
}

TEST(LauncherTest, DrivesGetTheirLettersPathsAndPartitions) {
  // Each expected drive is letter, path, partition, with 0 for no partition. The last @ splits, so
  // "a@b@1" is partition 1 of "a@b", and "007" reads as 7. If what follows isn't 1 to 3 digits,
  // the @ stays in the path. Only the first = ends the letter, so "D=a=b.img" keeps its second
  // one.
  const struct {
    std::vector<std::string> args;
    std::vector<DriveOption> drives;
  } cases[] = {
      {{"--drive", "floppy.img"}, {{'A', "floppy.img", 0}}},
      {{"--drive=c=disk.img@2"}, {{'C', "disk.img", 2}}},
      {{"--drive", "/dev/sdb@4"}, {{'A', "/dev/sdb", 4}}},
      {{"--drive", "me@host.img"}, {{'A', "me@host.img", 0}}},
      {{"--drive", "dump@12"}, {{'A', "dump", 12}}},  // @ and 1 to 3 digits is a partition
      {{"--drive", "dump@1234"}, {{'A', "dump@1234", 0}}},
      {{"--drive", "disk.img@007"}, {{'A', "disk.img", 7}}},
      {{"--drive", "a@b@1"}, {{'A', "a@b", 1}}},
      {{"--drive", "disk.img@@x"}, {{'A', "disk.img@@x", 0}}},
      {{"--drive", "x.img", "--drive", "y.img"}, {{'A', "x.img", 0}, {'B', "y.img", 0}}},
      // Named letters are taken first; the others get the first free ones, in order.
      {{"--drive", "x.img", "--drive", "A=y.img", "--drive", "z.img"},
       {{'B', "x.img", 0}, {'A', "y.img", 0}, {'C', "z.img", 0}}},
      {{"--drive", "D=a=b.img"}, {{'D', "a=b.img", 0}}},
  };
  for (const auto& c : cases) {
    const LaunchOptions options = Parse(c.args);
    ASSERT_EQ(options.drives.size(), c.drives.size()) << c.args[0];
    for (size_t i = 0; i < c.drives.size(); ++i) {
      // Drives keep the order of the command line, whatever letters they get: with "A=y.img" given
      // second, index 0 is B and index 1 is A.
      EXPECT_EQ(options.drives[i].letter, c.drives[i].letter) << c.args[0] << " " << i;
      EXPECT_EQ(options.drives[i].path, c.drives[i].path) << c.args[0] << " " << i;
      EXPECT_EQ(options.drives[i].partition, c.drives[i].partition) << c.args[0] << " " << i;
    }
    EXPECT_TRUE(options.programArguments.empty());
  }
}

TEST(LauncherTest, TwentySixDrivesFitAndTheTwentySeventhDoesNot) {
  std::vector<std::string> args;
  // The names d0.img to d25.img carry no letter, so each takes the next free one and index 25 ends
  // at Z.
  for (int i = 0; i < 26; ++i) {
    args.push_back("--drive");
    args.push_back("d" + std::to_string(i) + ".img");
  }
  const LaunchOptions options = Parse(args);
  ASSERT_EQ(options.drives.size(), 26u);
  EXPECT_EQ(options.drives[25].letter, 'Z');
  args.push_back("--drive=one-more.img");
  LaunchOptions more;
  std::string error;
  EXPECT_FALSE(ParseLauncherOptions(args, &more, &error));
  EXPECT_NE(error.find("no free drive letter"), std::string::npos) << error;
}

TEST(LauncherTest, CdGivesDriveAndDirectory) {
  const struct {
    const char* value;
    char drive;
    const char* directory;
  } cases[] = {
      {"C:\\DOS", 'C', "DOS"}, {"c:\\dos\\util\\", 'C', "DOS\\UTIL"}, {"b:", 'B', ""},
      {"A:\\", 'A', ""},       {"d:/games/old", 'D', "GAMES\\OLD"},
  };
  for (const auto& c : cases) {
    const LaunchOptions options = Parse({"--cd", c.value});
    EXPECT_TRUE(options.cdGiven) << c.value;
    EXPECT_EQ(options.cdDrive, c.drive) << c.value;
    EXPECT_EQ(options.cdDirectory, c.directory) << c.value;
  }
}

TEST(LauncherTest, ValuesOfTheOtherOptions) {
  LaunchOptions options =
      Parse({"--mode=320x200x2", "--clock", "23:59:58", "--dos-version=3.3", "--scale", "16",
             "--long-names", "--status-line", "--help", "--version"});
  EXPECT_EQ(options.modeWidth, 320);
  EXPECT_EQ(options.modeHeight, 200);
  EXPECT_EQ(options.modeColors, 2);
  EXPECT_TRUE(options.clockGiven);
  // 82,800 + 3,540 + 58 = 86,398 seconds, so 86,398,000 ms.
  EXPECT_EQ(options.clockStartMs, (23u * 3600u + 59u * 60u + 58u) * 1000u);
  EXPECT_EQ(options.dosVersion.major, 3);
  // A single digit after the point counts as tenths, so 3.3 is minor 30, while the two digits of
  // 2.11 are taken as they are.
  EXPECT_EQ(options.dosVersion.minor, 30);
  EXPECT_EQ(options.scale, 16);
  EXPECT_TRUE(options.longNames);
  EXPECT_TRUE(options.statusLine);
  EXPECT_TRUE(options.help);
  EXPECT_TRUE(options.version);

  options = Parse({"--mode", "4096X4096x16", "--dos-version", "2.11", "--clock=00:00:00"});
  EXPECT_EQ(options.modeWidth, 4096);
  EXPECT_EQ(options.modeHeight, 4096);
  EXPECT_EQ(options.dosVersion.major, 2);
  EXPECT_EQ(options.dosVersion.minor, 11);
  EXPECT_EQ(options.clockStartMs, 0u);
  // 16x16 is the smallest size accepted, and leaving out the colours gives 16.
  EXPECT_EQ(Parse({"--mode", "16x16"}).modeColors, 16);
  EXPECT_EQ(Parse({"--dos-version", "7.0"}).dosVersion.minor, 0);
}

TEST(LauncherTest, KeysAreParsedAndEveryKeysOptionAdds) {
  const LaunchOptions options = Parse({"--keys", "F1 Esc", "--keys=text:ab @idle=1"});
  // Two items from the first option, then 'a', 'b' and the idle item from the second: the later
  // option appends and doesn't replace.
  ASSERT_EQ(options.keyScript.size(), 5u);
  // F1 is an extended key with no character of its own, so it is known by its scan code; the next
  // three are checked by character.
  EXPECT_EQ(options.keyScript[0].key.scanCode, 0x3B);
  EXPECT_EQ(options.keyScript[1].key.character, 0x1B);
  EXPECT_EQ(options.keyScript[2].key.character, 'a');
  EXPECT_EQ(options.keyScript[3].key.character, 'b');
  EXPECT_EQ(options.keyScript[4].kind, KeyScriptItem::Kind::Idle);
}

TEST(LauncherTest, DisplayChoosesTheDriverAndHeadlessIsOneOfThem) {
  // The headless flag has to follow the display choice both ways: a later "--display term" must
  // clear it again, not just change the kind.
  const struct {
    std::vector<std::string> args;
    DisplayKind display;
    bool headless;
  } cases[] = {
      {{}, DisplayKind::Automatic, false},
      {{"--display", "sdl"}, DisplayKind::Sdl, false},
      {{"--display=term"}, DisplayKind::Term, false},
      {{"--display", "headless"}, DisplayKind::Headless, true},
      {{"--headless"}, DisplayKind::Headless, true},
      {{"--headless", "--display", "term"}, DisplayKind::Term, false},  // the last one wins
      {{"--display", "sdl", "--headless"}, DisplayKind::Headless, true},
  };
  for (const auto& c : cases) {
    const LaunchOptions options = Parse(c.args);
    // The message prints the number of words because the first row has none, so args[0] would not
    // exist there.
    EXPECT_EQ(options.display, c.display) << c.args.size();
    EXPECT_EQ(options.headless, c.headless) << c.args.size();
  }
}

TEST(LauncherTest, AValueMayLookLikeAnOption) {
  // The word after an option that needs a value is taken as that value, whatever it begins with.
  const LaunchOptions options = Parse({"--drive", "--odd-name.img"});
  ASSERT_EQ(options.drives.size(), 1u);
  EXPECT_EQ(options.drives[0].path, "--odd-name.img");
}

TEST(LauncherTest, ErrorsAreOneLineAndNameTheirCause) {
  // The second text need only occur somewhere in the error. Several rows sit just past a limit:
  // 36028797018963968 is 2^55, and times 512 that is 2^64, one more than uint64_t holds. Likewise
  // 64 letters against 63, 15 and 4097 against 16 to 4096, and 17 against 16.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--Headless"}, "unknown option --Headless"},
      {{"--drive"}, "--drive needs a value"},
      {{"--keys"}, "--keys needs a value"},
      {{"--headless=1"}, "takes no value"},
      {{"--drive", "1=x.img"}, "bad drive letter"},
      {{"--drive", "A=x.img", "--drive", "a=y.img"}, "drive A: given twice"},
      {{"--drive", "x.img@0"}, "out of range"},
      {{"--drive", "x.img@@99999999999999999999"}, "too large"},
      {{"--drive", "x.img@@36028797018963968s"}, "too large"},
      {{"--drive", "@@512"}, "no image file"},
      {{"--drive", "B="}, "no image file"},
      {{"--drive", "@1"}, "no image file"},
      {{"--drive="}, "no image file"},
      {{"--cd", "DOS"}, "--cd"},
      {{"--cd", "1:\\DOS"}, "--cd"},
      {{"--cd", "C:\\" + std::string(64, 'D')}, "longer than 63"},
      {{"--mode", "640"}, "--mode"},
      {{"--mode", "640x480x256"}, "16 or 2"},
      {{"--mode", "640x480x16x2"}, "--mode"},
      {{"--mode", "15x480"}, "16 to 4096"},
      {{"--mode", "640x4097"}, "16 to 4096"},
      {{"--mode", "x480"}, "--mode"},
      {{"--mode", "-640x480"}, "--mode"},
      {{"--mode", "640x+480"}, "--mode"},
      {{"--mode", "640x480 "}, "--mode"},
      {{"--clock", "24:00:00"}, "--clock"},
      {{"--clock", "12:60:00"}, "--clock"},
      {{"--clock", "1:02:03"}, "--clock"},
      {{"--dos-version", "6"}, "--dos-version"},
      {{"--dos-version", "6.222"}, "--dos-version"},
      {{"--dos-version", "x.y"}, "--dos-version"},
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "17"}, "--scale"},
      {{"--scale", "2x"}, "--scale"},
      {{"--keys", "Enter Bogus"}, "unknown key: Bogus"},
      {{"--display", "x11"}, "expected sdl, term or headless"},
      {{"--display"}, "--display needs a value"},
  };
  for (const auto& c : cases) {
    LaunchOptions options;
    // 7 is neither the default nor a value in the table, so the check at the end of the loop
    // notices both a reset to defaults and a partly stored result.
    options.scale = 7;
    std::string error;
    EXPECT_FALSE(ParseLauncherOptions(c.args, &options, &error)) << c.args[0];
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(error.rfind("zirore: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(options.scale, 7) << "a failed parse leaves the options alone";
  }
}

TEST(LauncherTest, HelpNamesEveryOptionAndVersionNamesTheProgram) {
  const std::string help = LauncherHelpText();
  for (const char* name : {"--drive",
                           "--cd",
                           "--mode",
                           "--headless",
                           "--display",
                           "--keys",
                           "--clock",
                           "--dos-version",
                           "--scale",
                           "--partitions",
                           "--long-names",
                           "--status-line",
                           "--help",
                           "--version",
                           "/?",
                           "/M",
                           "/S",
                           "/n",
                           "[d:][path][file]",
                           "zirore IMAGE",
                           "@@OFFSET"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  // What it shows, before any option: every FAT type the program reads.
  const std::string opening = help.substr(0, help.find("Launcher options:"));
  // Only the text before the launcher's option list is searched, so the phrase can't be satisfied
  // by a later mention.
  EXPECT_NE(opening.find("a FAT12, FAT16 or FAT32 volume"), std::string::npos) << opening;
  // Every line fits a terminal of 80 columns.
  size_t start = 0;
  while (start < help.size()) {
    const size_t end = help.find('\n', start);
    // The length leaves out the newline, so a line of exactly 80 characters passes.
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_EQ(help.back(), '\n');
  const std::string version = LauncherVersionText();
  EXPECT_EQ(version.rfind("zirore ", 0), 0u) << version;
  EXPECT_EQ(version.find("unknown"), std::string::npos) << version;
  EXPECT_EQ(version.back(), '\n');
}

}  // namespace
