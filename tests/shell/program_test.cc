#include "shell/program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "map/keyboard.h"
#include "pc/bios_keyboard.h"
#include "pc/clock.h"
#include "pc/dos_services.h"
#include "pc/key_script.h"
#include "pc/video.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/fixture_drive.h"
#include "tests/fixtures/sample_disk.h"
#include "tests/pc/fake_keyboard_display.h"

namespace {

struct ProgramRun {
  int exitCode;
  std::string out;
  std::string err;
};

// Collects both streams in memory, so each test can compare complete output rather than search for
// fragments.
ProgramRun RunWith(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunProgram(args, "/usr/bin/zirore", out, err);
  return {code, out.str(), err.str()};
}

// Marks a normal end: the tests expect it after help, after quitting and after a closed window,
// but not after an error, a signal or a used-up script.
const char kBanner[] = "ZIRORE " ZIRORE_TEST_VERSION
                       " - the FAT cluster map viewer.\n"
                       "It only read the disk: nothing was written.\n";

const char kHelp[] =
    "Syntax:  ZIRORE [options] [d:][path][file] [options]\n"
    "\n"
    "Options (must be separated by spaces and start with / or -):\n"
    "   /? -?  display command-line help\n"
    "   /M -M  force monochrome mode\n"
    "   /S -S  when used with a wildcard filespec, traces all subdirs for matches\n"
    "   /n -n  where n=1 thru 9, force initial block size to n by n\n"
    "\n"
    "Wildcard characters are allowed in \"file\" part of filespec\n"
    "\n"
    "During FAT display, press F1 for useful keys.\n"
    "\n";

TEST(ProgramTest, HelpOptionPrintsTheSyntaxAndReadsNoDisk) {
  // The help option has to win wherever it stands among other arguments. B: has nothing mounted,
  // so a run that tried to read it would print "Reading FAT..." and fail instead of returning 0.
  const std::vector<std::vector<std::string>> commandLines = {
      {"/?"},
      {"-?"},
      {"C:\\DOS\\*.COM", "/S", "/?", "/M", "/3"},
      {"--headless", "B:", "/?"},
  };
  for (size_t i = 0; i < commandLines.size(); ++i) {
    const ProgramRun run = RunWith(commandLines[i]);
    EXPECT_EQ(run.exitCode, 0) << i;
    EXPECT_EQ(run.out, std::string(kHelp) + kBanner) << i;
    EXPECT_EQ(run.err, "") << i;
  }
}

TEST(ProgramTest, OldDosIsRefused) {
  // 2.11 is below the required 3.0. The output holds no "Reading FAT..." line, so the refusal must
  // come before the disk is touched.
  const ProgramRun run = RunWith({"--dos-version", "2.11", "--headless", "A:"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Requires DOS version 3.0 or later...\n");
}

TEST(ProgramTest, LauncherErrorsEndWithCodeTwoBeforeTheProgramStarts) {
  // The last path carries escape and bell bytes, which the error message must not pass on to the
  // terminal.
  const std::vector<std::vector<std::string>> commandLines = {
      {"--no-such-option"},
      {"--drive", "A=/nonexistent/zirore-image.img"},
      {"--mode", "banana"},
      {"--drive", "A=/nonexistent/\x1b]0;title\x07\x1b[2J.img"},
  };
  for (const auto& args : commandLines) {
    const ProgramRun run = RunWith(args);
    EXPECT_EQ(run.exitCode, 2) << args[0];
    EXPECT_EQ(run.out, "") << args[0];
    EXPECT_NE(run.err.find("zirore: "), std::string::npos) << args[0];
    // The first newline must also be the last character, which means the message is exactly one
    // line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    // The final newline is cut off because it is itself below 0x20. The cast in the check stops
    // bytes from 0x80 up counting as negative where char is signed.
    for (const char c : run.err.substr(0, run.err.size() - 1))
      EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "no control bytes: " << run.err;
  }
}

// A mode that is not WxH or WxHxC in digits, or whose numbers are out of range however many
// digits they have, is a usage error with its reason and the text as given.
TEST(ProgramTest, BadModesAreUsageErrors) {
  const struct {
    std::string mode;
    std::string reason;
  } cases[] = {
      {"....................x480", "expected WxH or WxHxC"},
      {"640x480x////////////////////", "expected WxH or WxHxC"},
      {"640x4a0", "expected WxH or WxHxC"},
      {"99999999999999999999x480", "width and height must be 16 to 4096"},
      {"640x480x99999999999999999999", "colours must be 16 or 2"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunWith({"--mode", c.mode, "--headless", "A:"});
    EXPECT_EQ(run.exitCode, 2) << c.mode;
    EXPECT_EQ(run.out, "") << c.mode;
    EXPECT_EQ(run.err, "zirore: --mode: " + c.reason + ", got '" + c.mode + "'\n") << c.mode;
  }
}

TEST(ProgramTest, UnreadableDrivesGiveErrorReadingFat) {
  ScratchDir dir("program");
  std::vector<uint8_t> random(1474560);
  uint32_t seed = 12345;
  for (auto& byte : random) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  // A boot sector's jump before the garbage: a damaged volume, which the launcher leaves to the
  // program (with nothing of a boot sector the launcher refuses it).
  random[0] = 0xEB;
  std::vector<uint8_t> truncated = FatImage().Bytes();
  truncated.resize(300);
  const std::string randomPath = dir.WriteFile("random.img", random);
  const std::string truncatedPath = dir.WriteFile("truncated.img", truncated);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool hint;
  };
  const Case cases[] = {
      {"nothing mounted", {"--headless", "B:"}, true},
      {"another letter than the one mounted",
       {"--headless", "--drive", "A=" + truncatedPath, "C:"},
       true},
      {"not a FAT volume", {"--headless", "--drive", "A=" + randomPath, "A:"}, false},
      {"shorter than a sector", {"--headless", "--drive", "A=" + truncatedPath, "A:"}, false},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunWith(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_EQ(run.out, "Reading FAT...\nError reading FAT\n") << c.what;
    EXPECT_EQ(run.err.find("--drive") != std::string::npos, c.hint) << c.what << ": " << run.err;
  }
}

TEST(ProgramTest, HeadlessRunOfTheSampleDiskEndsWithTheBanner) {
  ScratchDir dir("program");
  const std::string path = dir.WriteFile("sample.img", MakeSampleDisk().Bytes());
  const ProgramRun run = RunWith({"--headless", "--drive", "A=" + path, "--keys", "q", "A:"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, std::string("Reading FAT...\nReading directories...\n") + kBanner);
  EXPECT_EQ(run.err, "");
}

// The image is made read-only before the run and its bytes are compared afterwards, which covers
// both halves: the program works without write permission, and nothing in the file changes.
TEST(ProgramTest, EveryCommandLeavesTheImageUnchangedAndReadOnlyCopiesWork) {
  ScratchDir dir("program");
  const std::vector<uint8_t> bytes = MakeSampleDisk().Bytes();
  const std::string path = dir.WriteFile("sample.img", bytes);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // Passes through scrolling, box moves, block sizes, display keys, help, information, the cluster
  // query and the change dialog. Each dialog needs exactly as many answers as it asks questions,
  // or the later keys land on the wrong screen; the last Y and N answer the subdirectory and
  // re-read questions, and q then leaves the map.
  const std::string keys =
      "PgDn End Home PgUp Down Right Enter Up Left 3 a u f b d s h w g r l m m "
      "? Esc F1 x Esc Enter @idle=6 P Enter z 2 5 P text:A: Enter Enter "
      "P text:A:\\DOS\\*.COM Enter Y N q";
  const ProgramRun run = RunWith({"--headless", "--drive", "A=" + path, "--keys", keys, "A:"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ScratchDir::ReadFile(path), bytes);
}

TEST(ProgramTest, AFailedReReadEndsWithCodeOneAndTheErrorOnStandardError) {
  ScratchDir dir("program");
  const std::string path = dir.WriteFile("sample.img", MakeSampleDisk().Bytes());
  // The key scripts contain no quit key. Had the program survived the failed reading, it would
  // have run out of keys and returned 2, so code 1 shows that the reading itself ended it.
  struct Case {
    const char* what;
    std::string keys;
    const char* err;
  };
  const Case cases[] = {
      // Another drive: no re-read question, and nothing is mounted there.
      {"a drive with nothing mounted", "P text:B: Enter",
       "Error reading FAT\nzirore: no volume is mounted as B:; mount an image with --drive "
       "B=IMAGE\n"},
      // Not a drive letter at all.
      {"no drive letter", "P text:1:X Enter N", "Error reading FAT\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunWith({"--headless", "--drive", "A=" + path, "--keys", c.keys, "A:"});
    EXPECT_EQ(run.exitCode, 1) << c.what;
    // The lines of the first reading came before graphics; the failure is on the text screen,
    // and on standard error since the window is about to close. No banner.
    EXPECT_EQ(run.out, "Reading FAT...\nReading directories...\n") << c.what;
    // Compared in full: the hint about --drive belongs to the valid but unmounted letter B: only.
    EXPECT_EQ(run.err, c.err) << c.what;
  }
}

// The screens a run can be on when its keys come to an end, by the keys that lead there.
struct Screen {
  const char* what;
  const char* keys;
};
const Screen kScreens[] = {
    {"the map", ""},
    {"the key help", "F1"},
    {"the command-line help", "F1 x"},
    {"the block-size prompt", "z"},
    {"the second block-size prompt", "z 3"},
    {"the information screen", "?"},
    {"the change dialog's line", "P text:A:\\DO"},
    {"the subdirectory question", "P text:*.COM Enter"},
    {"the re-read question", "P text:*.COM Enter Y"},
    {"the query's message box", "Enter"},
};

// A used-up headless script ends the run from any screen with its line and code 2, and prints
// nothing more: no banner.
TEST(ProgramTest, AUsedUpScriptEndsTheRunFromEveryScreen) {
  ScratchDir dir("program");
  const std::string path = dir.WriteFile("sample.img", MakeSampleDisk().Bytes());
  for (const Screen& screen : kScreens) {
    const ProgramRun run =
        RunWith({"--headless", "--drive", "A=" + path, "--keys", screen.keys, "A:"});
    EXPECT_EQ(run.exitCode, 2) << screen.what;
    EXPECT_EQ(run.out, "Reading FAT...\nReading directories...\n") << screen.what;
    EXPECT_EQ(run.err, "zirore: key script ended before the program did\n") << screen.what;
  }
}

TEST(ProgramTest, ASnapThatCannotBeWrittenEndsTheRunWithCodeTwo) {
  const ProgramRun run =
      RunWith({"--headless", "--keys", "@snap=/nonexistent/dir/map.png q", "/?"});
  EXPECT_EQ(run.exitCode, 0);  // /? asks for no key, so the snap is never taken
  ScratchDir dir("program");
  const std::string path = dir.WriteFile("sample.img", MakeSampleDisk().Bytes());
  // On the map a key is asked for, so the snap is attempted after both reading lines have been
  // printed, and its failure ends the run without the banner.
  const ProgramRun failed = RunWith(
      {"--headless", "--drive", "A=" + path, "--keys", "@snap=/nonexistent/dir/map.png q", "A:"});
  EXPECT_EQ(failed.exitCode, 2);
  EXPECT_EQ(failed.out, "Reading FAT...\nReading directories...\n");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the message open.
  EXPECT_EQ(failed.err.rfind("zirore: cannot write the snap /nonexistent/dir/map.png", 0), 0u)
      << failed.err;
}

// The viewer on a window that closes, or gets a signal, once the keys typed into it are used.
struct WindowRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  bool diskModelReleased = false;
  bool graphicsClosed = false;
};

// Builds by hand what the viewer needs, in order of dependence: the log, streams and clock are
// declared before the objects given pointers to them, so they are destroyed after them.
WindowRun RunInAWindowThatEnds(const std::vector<uint8_t>& disk, const std::string& keys,
                               DisplayEnd end) {
  std::vector<std::string> log;
  FakeKeyboardDisplay window(false, &log);
  std::vector<KeyScriptItem> items;
  std::string error;
  EXPECT_TRUE(ParseKeyScript(keys, &items, &error)) << error;
  // The script is only a convenient notation here: the keys are queued in the window, and once
  // they are used up the window reports the chosen end.
  for (const KeyScriptItem& item : items) window.keys.push_back(item.key);
  window.endWhenOutOfKeys = end;
  std::ostringstream out;
  std::ostringstream err;
  VirtualClock clock(12u * 3600u * 1000u);
  DosServices dos;
  // Drive number 0 is A:, the drive named on the command line below.
  MountBytes(dos, 0, disk);
  dos.SetCommandLine({"A:"}, "/usr/bin/zirore");
  dos.SetClock(&clock);
  Video video(&window, GraphicsMode{}, &out, &err);
  BiosKeyboard bios(window, clock, &video);
  Keyboard keyboard(bios, clock);
  Machine machine{dos, video.graphics(), video.console(), keyboard};
  // Owned by this function and not by the viewer, so the disk model can still be examined after
  // the run.
  ViewerState state;
  WindowRun run;
  run.exitCode = RunViewer(machine, state, bios, err);
  run.out = out.str();
  run.err = err.str();
  // Read before this function returns, because the destructors that run then could otherwise hide
  // a missing clean-up in the viewer.
  run.diskModelReleased = state.fat.Empty() && state.tree.Empty();
  run.graphicsClosed = video.graphics().ScreenState() == Graphics::Screen::Off;
  return run;
}

// Closing the window ends the program from whatever screen it is on as leaving the map does;
// a signal ends it with the disk model released too, without the banner, with 128 + its number.
TEST(ProgramTest, AClosedWindowOrASignalEndsTheRunFromEveryScreen) {
  const std::vector<uint8_t> disk = MakeSampleDisk().Bytes();
  for (const Screen& screen : kScreens) {
    const WindowRun closed =
        RunInAWindowThatEnds(disk, screen.keys, {DisplayEnd::Cause::Closed, 0});
    EXPECT_EQ(closed.exitCode, 0) << screen.what;
    EXPECT_EQ(closed.out, std::string("Reading FAT...\nReading directories...\n") + kBanner)
        << screen.what;
    // A closed window is an ordinary way to leave, so unlike a used-up headless script it gives no
    // message and code 0.
    EXPECT_EQ(closed.err, "") << screen.what;
    EXPECT_TRUE(closed.diskModelReleased) << screen.what;
    EXPECT_TRUE(closed.graphicsClosed) << screen.what;

    const WindowRun signalled =
        RunInAWindowThatEnds(disk, screen.keys, {DisplayEnd::Cause::Signal, 15});
    // Signal 15 gives 143, the value a shell reports for a process ended by that signal.
    EXPECT_EQ(signalled.exitCode, 128 + 15) << screen.what;
    EXPECT_EQ(signalled.out, "Reading FAT...\nReading directories...\n") << screen.what;
    EXPECT_EQ(signalled.err, "") << screen.what;
    EXPECT_TRUE(signalled.diskModelReleased) << screen.what;
    EXPECT_TRUE(signalled.graphicsClosed) << screen.what;
  }
}

// A dialog the keys leave changes nothing: the disk is not read again.
TEST(ProgramTest, KeysEndingInTheChangeDialogReadNothing) {
  // Enter completes the dialog, and a change of drive asks no re-read question, so B: is read at
  // once and fails before the window's closing can end the run.
  const WindowRun run = RunInAWindowThatEnds(MakeSampleDisk().Bytes(), "P text:B: Enter",
                                             {DisplayEnd::Cause::Closed, 0});
  // B: has nothing mounted: a re-read would have failed with code 1.
  EXPECT_EQ(run.exitCode, 1);
  // The same text without Enter leaves the dialog open when the window closes, so B: is never
  // tried and the run ends normally.
  const WindowRun left =
      RunInAWindowThatEnds(MakeSampleDisk().Bytes(), "P text:B:", {DisplayEnd::Cause::Closed, 0});
  EXPECT_EQ(left.exitCode, 0);
  EXPECT_EQ(left.err, "");
}

}  // namespace
