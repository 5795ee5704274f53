/*
 * Tests the SDL display driver on two levels. Key translation and scale fitting are plain
 * functions, checked against tables without a display. The window tests open a real driver,
 * present pictures and read pixels back with ImageMagick, or have an outside program send keys or
 * a close request while WaitKey runs. Those programs find the window by this process's id and its
 * title. Each window test takes a DisplayLock before it declares its driver, so the driver is
 * destroyed before the lock is released.
 */
#include "platform/sdl_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Window tests share the display's keyboard focus: when ctest runs them in parallel, each holds
// this lock (one per display) while its window is up.
class DisplayLock {
 public:
  // Derives the lock file from the display's name, with "/" and ":" replaced so that it stays one
  // file name: ":99" gives /tmp/zirore-display_99.lock. Tests on different displays therefore
  // don't wait for each other.
  DisplayLock() {
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    for (char& c : display)
      if (c == '/' || c == ':') c = '_';
    const std::string path = "/tmp/zirore-display" + display + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT, 0666);
    // Blocks until the current holder lets go. If the file could not be opened, fd_ stays -1 and
    // the test runs without the lock.
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~DisplayLock() {
    // Closing the descriptor gives up the flock, once no child process started meanwhile still
    // holds an inherited copy of it.
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time.
  DisplayLock(const DisplayLock&) = delete;
  DisplayLock& operator=(const DisplayLock&) = delete;

 private:
  int fd_ = -1;
};

// The search for this process's window.
std::string FindWindow() {
  // Returns the command's text only; callers build it into a longer shell line. --all demands that
  // both the process id and the name match, where xdotool is content with either by default, and
  // --sync waits until such a window exists.
  return "xdotool search --sync --all --pid " + std::to_string(getpid()) + " --name '^ZIRORE$'";
}

// base is the character of the key without Shift; what the modifiers make of it is left to
// TranslateKeyStroke. Char('/', true) is thus the stroke for "?".
KeyStroke Char(char base, bool shift = false, bool ctrl = false, bool alt = false,
               bool caps = false) {
  KeyStroke stroke;
  stroke.key = PcKey::Character;
  stroke.base = base;
  stroke.shift = shift;
  stroke.ctrl = ctrl;
  stroke.alt = alt;
  stroke.capsLock = caps;
  return stroke;
}

KeyStroke Key(PcKey key, bool shift = false, bool ctrl = false, bool numLock = false) {
  KeyStroke stroke;
  stroke.key = key;
  stroke.shift = shift;
  stroke.ctrl = ctrl;
  stroke.numLock = numLock;
  return stroke;
}

// Patterns in the table: Ctrl with a letter gives its place in the alphabet (D is the fourth, so
// 0x04) and keeps the scan code. CapsLock affects letters but not digits, and Shift undoes it.
// NumLock turns pad keys into characters unless Shift is held, and leaves the grey keys alone. A
// pad key and its grey twin share a scan code and differ in the character, 0x00 against 0xE0,
// except for Enter on the pad, which carries 0xE0 as its scan code.
TEST(KeyTranslation, KeysAsTheBiosDeliversThem) {
  struct Case {
    const char* name;
    KeyStroke stroke;
    uint8_t character, scanCode;
  } cases[] = {
      {"a", Char('a'), 'a', 0x1E},
      {"Shift-a", Char('a', true), 'A', 0x1E},
      {"CapsLock a", Char('a', false, false, false, true), 'A', 0x1E},
      {"Shift CapsLock a", Char('a', true, false, false, true), 'a', 0x1E},
      {"CapsLock 1", Char('1', false, false, false, true), '1', 0x02},
      {"q", Char('q'), 'q', 0x10},
      {"x", Char('x'), 'x', 0x2D},
      {"z", Char('z'), 'z', 0x2C},
      {"m", Char('m'), 'm', 0x32},
      {"5", Char('5'), '5', 0x06},
      {"0", Char('0'), '0', 0x0B},
      {"Shift-/ (?)", Char('/', true), '?', 0x35},
      {"\\", Char('\\'), '\\', 0x2B},
      {"Shift-; (:)", Char(';', true), ':', 0x27},
      {"Shift-8 (*)", Char('8', true), '*', 0x09},
      {".", Char('.'), '.', 0x34},
      {"Space", Char(' '), ' ', 0x39},
      {"Enter", Key(PcKey::Enter), 0x0D, 0x1C},
      {"Esc", Key(PcKey::Escape), 0x1B, 0x01},
      {"Backspace", Key(PcKey::Backspace), 0x08, 0x0E},
      {"Tab", Key(PcKey::Tab), 0x09, 0x0F},
      {"Shift-Tab", Key(PcKey::Tab, true), 0x00, 0x0F},
      {"Ctrl-A", Char('a', false, true), 0x01, 0x1E},
      {"Ctrl-D", Char('d', false, true), 0x04, 0x20},
      {"Ctrl-F", Char('f', false, true), 0x06, 0x21},
      {"Ctrl-S", Char('s', false, true), 0x13, 0x1F},
      {"Ctrl-Shift-Z", Char('z', true, true), 0x1A, 0x2C},
      {"Alt-X", Char('x', false, false, true), 0x00, 0x2D},
      {"F1", Key(PcKey::F1), 0x00, 0x3B},
      {"F10", Key(PcKey::F10), 0x00, 0x44},
      {"Shift-F1", Key(PcKey::F1, true), 0x00, 0x54},
      {"F12", Key(PcKey::F12), 0x00, 0x86},
      {"Pad Home", Key(PcKey::PadHome), 0x00, 0x47},
      {"Pad Up", Key(PcKey::PadUp), 0x00, 0x48},
      {"Pad PgUp", Key(PcKey::PadPgUp), 0x00, 0x49},
      {"Pad Left", Key(PcKey::PadLeft), 0x00, 0x4B},
      {"Pad Right", Key(PcKey::PadRight), 0x00, 0x4D},
      {"Pad End", Key(PcKey::PadEnd), 0x00, 0x4F},
      {"Pad Down", Key(PcKey::PadDown), 0x00, 0x50},
      {"Pad PgDn", Key(PcKey::PadPgDn), 0x00, 0x51},
      {"Pad Ins", Key(PcKey::PadIns), 0x00, 0x52},
      {"Pad Del", Key(PcKey::PadDel), 0x00, 0x53},
      {"Pad 8 NumLock", Key(PcKey::PadUp, false, false, true), '8', 0x48},
      {"Pad . NumLock", Key(PcKey::PadDel, false, false, true), '.', 0x53},
      {"Shift Pad 8 NumLock", Key(PcKey::PadUp, true, false, true), 0x00, 0x48},
      {"Grey Home", Key(PcKey::GreyHome), 0xE0, 0x47},
      {"Grey Up", Key(PcKey::GreyUp), 0xE0, 0x48},
      {"Grey PgUp", Key(PcKey::GreyPgUp), 0xE0, 0x49},
      {"Grey Left", Key(PcKey::GreyLeft), 0xE0, 0x4B},
      {"Grey Right", Key(PcKey::GreyRight), 0xE0, 0x4D},
      {"Grey End", Key(PcKey::GreyEnd), 0xE0, 0x4F},
      {"Grey Down", Key(PcKey::GreyDown), 0xE0, 0x50},
      {"Grey PgDn", Key(PcKey::GreyPgDn), 0xE0, 0x51},
      {"Grey Ins", Key(PcKey::GreyIns), 0xE0, 0x52},
      {"Grey Del", Key(PcKey::GreyDel), 0xE0, 0x53},
      {"Grey Up NumLock", Key(PcKey::GreyUp, false, false, true), 0xE0, 0x48},
      {"Ctrl Grey Home", Key(PcKey::GreyHome, false, true), 0xE0, 0x77},
      {"Pad Enter", Key(PcKey::PadEnter), 0x0D, 0xE0},
      {"Pad +", Key(PcKey::PadPlus), '+', 0x4E},
  };
  for (const Case& c : cases) {
    BiosKey key;
    ASSERT_TRUE(TranslateKeyStroke(c.stroke, &key)) << c.name;
    EXPECT_EQ(key.character, c.character) << c.name;
    EXPECT_EQ(key.scanCode, c.scanCode) << c.name;
  }
}

TEST(KeyTranslation, KeysWithoutACode) {
  // Filled with a marker value, so that a translation that writes before it returns false is
  // noticed.
  BiosKey key{0x55, 0x55};
  EXPECT_FALSE(TranslateKeyStroke(Key(PcKey::None), &key));
  EXPECT_FALSE(TranslateKeyStroke(Key(PcKey::PadCenter), &key));
  EXPECT_FALSE(TranslateKeyStroke(Char('\x01'), &key));
  EXPECT_FALSE(TranslateKeyStroke(Char(';', false, true), &key));
  EXPECT_EQ(key.character, 0x55);  // untouched
}

// Both characters of one key map to the same code: "1" and "!" give 0x02, "/" and "?" give 0x35.
// Values outside the table of typed characters, here 0x0D and 0x82, give 0.
TEST(KeyTranslation, ScanCodesOfCharacters) {
  struct Case {
    uint8_t character, scanCode;
  } cases[] = {{'a', 0x1E}, {'A', 0x1E},  {'?', 0x35}, {'/', 0x35}, {'1', 0x02}, {'!', 0x02},
               {' ', 0x39}, {'\\', 0x2B}, {'~', 0x29}, {0x0D, 0},   {0x82, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ScanCodeOfCharacter(c.character), c.scanCode) << c.character;
}

// Runs in a process of its own: SDL's video, once started by an earlier test, stays running.
TEST(SdlDriver, OpenFailsWithSdlsReasonWithoutADisplay) {
  // In this style the child runs the test binary afresh instead of continuing from a fork, so it
  // inherits no SDL state from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child, so its setenv calls don't reach the other tests. It exits with 0
  // only if Open failed with a reason, the scale stayed 0, and WaitKey on the unopened driver
  // returned false; the pattern then requires the reason on standard error.
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":32123", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        SdlDriver driver;
        std::string error;
        const bool opened = driver.Open(640, 480, &error);
        BiosKey key;
        const bool gotKey = driver.WaitKey(&key, 10);
        std::fprintf(stderr, "reason: %s\n", error.c_str());
        std::exit(!opened && !error.empty() && driver.Scale() == 0 && !gotKey ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "reason: .+");
}

// The colour of one pixel of the ZIRORE window on the display, as RRGGBB.
std::string WindowPixel(int x, int y) {
  // head keeps a single window id should the search print several.
  const std::string command = "import -window $(" + FindWindow() + " | head -n 1) -crop 1x1+" +
                              std::to_string(x) + "+" + std::to_string(y) +
                              " -depth 8 txt:- 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string text;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  // The first line of the txt: format is a header that itself starts with "#", so the search
  // begins after it. From a line such as "0,0: (0,0,170)  #0000AA" the six digits behind "#" are
  // taken.
  const size_t hash = text.find('#', text.find('\n'));
  // Without a colour the whole text is returned, so that the failed comparison shows what import
  // printed.
  return hash == std::string::npos ? text : text.substr(hash + 1, 6);
}

// A real window, where a display is at hand (xvfb-run gives one).
TEST(SdlDriver, WindowShowsPicturesAndTimesOut) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
  DisplayLock lock;
  SdlDriver driver(2);
  std::string error;
  ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
  EXPECT_EQ(driver.Scale(), 2);
  EXPECT_FALSE(driver.Headless());
  std::vector<uint8_t> pixels(640 * 480, 1);
  Picture picture;
  picture.width = 640;
  picture.height = 480;
  picture.pixels = pixels;
  picture.palette[1] = 0x0000AA;
  driver.Present(picture);
  BiosKey key;
  EXPECT_FALSE(driver.WaitKey(&key, 100));
  // The pixel checks need both tools; without them the rest of the test still runs. At scale 2 the
  // window is 1280x960, so (1279, 959) is its last pixel and has the colour only if the picture is
  // scaled over the full area.
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") == 0) {
    // What the window shows: the picture's colour, scaled to twice the size.
    EXPECT_EQ(WindowPixel(1279, 959), "0000AA");
    EXPECT_EQ(WindowPixel(0, 0), "0000AA");
  }
  std::vector<uint8_t> text(640 * 400, 7);
  picture.palette[7] = 0xAAAAAA;
  picture.height = 400;
  picture.pixels = text;
  driver.Present(picture);  // the text screen, smaller than the window: it stands in the middle
  EXPECT_FALSE(driver.WaitKey(&key, 100));
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") == 0) {
    // The picture is as wide as the window, so borders appear only above and below. The checks
    // take the rows on either side of both edges: 79 and 80, 879 and 880.
    EXPECT_EQ(WindowPixel(640, 480), "AAAAAA");
    EXPECT_EQ(WindowPixel(640, 79), "000000");  // 800 of the 960 rows, 80 above and below
    EXPECT_EQ(WindowPixel(640, 80), "AAAAAA");
    EXPECT_EQ(WindowPixel(640, 879), "AAAAAA");
    EXPECT_EQ(WindowPixel(640, 880), "000000");
  }
  driver.Close();
  EXPECT_EQ(driver.Scale(), 0);
  // Opening again after a close works, with the largest scale that fits when none is given.
  SdlDriver fitting;
  ASSERT_TRUE(fitting.Open(640, 480, &error)) << error;
  // The scale depends on the screen the test runs on, so only the lower bound can be checked.
  EXPECT_GE(fitting.Scale(), 1);
}

}  // namespace

namespace {

// Keys typed into the window by xdotool arrive translated, in order.
TEST(SdlDriver, KeysFromTheWindow) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
  DisplayLock lock;
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  SdlDriver driver(1);
  std::string error;
  ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
  BiosKey key;
  driver.WaitKey(&key, 200);  // let the window appear
  // The trailing "&" puts xdotool in the background, so system returns at once and the loop below
  // can receive the keys while they are typed.
  const std::string command = FindWindow() +
                              " windowfocus --sync key --delay 30 a shift+a question KP_Home Home "
                              "F1 ctrl+a Return Escape BackSpace >/dev/null 2>&1 &";
  // This shows only that the shell started the job. If xdotool itself fails, the first WaitKey
  // below times out.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const BiosKey expected[] = {{'a', 0x1E},  {'A', 0x1E},  {'?', 0x35},  {0x00, 0x47}, {0xE0, 0x47},
                              {0x00, 0x3B}, {0x01, 0x1E}, {0x0D, 0x1C}, {0x1B, 0x01}, {0x08, 0x0E}};
  // Ten keys are sent and ten are expected: pressing Shift or Ctrl as part of a combination must
  // not deliver a key of its own. KP_Home and Home check that the pad key and the grey key stay
  // distinct.
  for (const BiosKey& want : expected) {
    BiosKey got;
    ASSERT_TRUE(driver.WaitKey(&got, 5000));
    EXPECT_EQ(got.character, want.character);
    EXPECT_EQ(got.scanCode, want.scanCode);
  }
  // Releasing the keys gives nothing more; this also lets xdotool finish before the window goes.
  BiosKey extra;
  EXPECT_FALSE(driver.WaitKey(&extra, 500)) << int(extra.character) << " " << int(extra.scanCode);
}

}  // namespace

namespace {

// The close button: the window manager's request to close reaches the close handler.
TEST(SdlDriver, ClosingTheWindowCallsTheCloseHandler) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
  DisplayLock lock;
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no xdotool or python3";
  SdlDriver driver(1);
  std::string error;
  ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
  int closed = 0;
  driver.SetCloseHandler([&] { ++closed; });
  BiosKey key;
  driver.WaitKey(&key, 200);
  const std::string command = "python3 " ZIRORE_SOURCE_DIR
                              "/tests/platform/x11_close_window.py $(" +
                              FindWindow() + " | head -n 1) &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Waits at most 50 times 100 ms, about five seconds, and stops once the handler has run. A close
  // request is not a key, so each wait must return false, the one that delivers it included.
  for (int i = 0; i < 50 && closed == 0; ++i) EXPECT_FALSE(driver.WaitKey(&key, 100));
  EXPECT_EQ(closed, 1);
}

}  // namespace

namespace {

// Waiting for a key blocks in the event wait: a second of waiting costs almost no CPU time.
TEST(SdlDriver, WaitingForAKeyDoesNotSpin) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
  DisplayLock lock;
  SdlDriver driver(1);
  std::string error;
  ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
  BiosKey key;
  // Lets the work of showing the window happen before the measurement starts.
  driver.WaitKey(&key, 100);
  // std::clock counts the processor time used by the process, not elapsed time. A blocked wait
  // adds next to nothing, while a polling loop would add up to the full second, well over the
  // limit of 0.2.
  const std::clock_t before = std::clock();
  EXPECT_FALSE(driver.WaitKey(&key, 1000)) << int(key.character) << " " << int(key.scanCode);
  const double cpuSeconds = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
  EXPECT_LT(cpuSeconds, 0.2);
}

}  // namespace

namespace {

TEST(SdlDriver, ScaleFitsTheScreen) {
  struct Case {
    int requested, baseWidth, baseHeight, screenWidth, screenHeight, scale;
  };
  // The limit is the smaller whole quotient of the two sides: 1920 / 640 = 3 and 1080 / 480 = 2
  // give 2. A request of 0 takes that limit and a larger request is cut to it. With an unknown
  // screen there is no limit, so 4 stays 4 and 0 becomes 1.
  const Case cases[] = {
      {0, 640, 480, 1920, 1080, 2},  // the largest that fits
      {3, 640, 480, 1920, 1080, 2},  // too large: reduced
      {1, 640, 480, 1920, 1080, 1},  // smaller ones are kept
      {0, 640, 480, 1920, 1440, 3}, {16, 640, 480, 3840, 2160, 4},
      {0, 640, 480, 600, 400, 1},  // never below 1, even on a small screen
      {5, 640, 480, 600, 400, 1},   {4, 640, 480, 0, 0, 4},  // the screen's size is unknown
      {0, 640, 480, 0, 0, 1},       {2, 4096, 4096, 1920, 1080, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FittingScale(c.requested, c.baseWidth, c.baseHeight, c.screenWidth, c.screenHeight),
              c.scale)
        << c.requested << " " << c.screenWidth << "x" << c.screenHeight;
  }
}

}  // namespace
