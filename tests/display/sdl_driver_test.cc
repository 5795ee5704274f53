#include "display/sdl_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/e2e/virtual_display.h"

namespace {

// Window tests share the display's keyboard focus: when ctest runs them in parallel, each holds
// this lock (one per display) while its window is up.
class DisplayLock {
 public:
  DisplayLock() {
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    for (char& c : display)
      if (c == '/' || c == ':') c = '_';
    const std::string path = "/tmp/zirore-display" + display + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~DisplayLock() {
    if (fd_ >= 0) close(fd_);
  }
  DisplayLock(const DisplayLock&) = delete;
  DisplayLock& operator=(const DisplayLock&) = delete;

 private:
  int fd_ = -1;
};

// The search for this process's window.
std::string FindWindow() {
  return "xdotool search --sync --all --pid " + std::to_string(getpid()) + " --name '^ZIRORE$'";
}

// Runs in a process of its own: SDL's video, once started by an earlier test, stays running.
TEST(SdlDriver, OpenFailsWithSdlsReasonWithoutADisplay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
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
  const size_t hash = text.find('#', text.find('\n'));
  return hash == std::string::npos ? text : text.substr(hash + 1, 6);
}

// A real window, on a virtual display of its own.
TEST(SdlDriver, WindowShowsPicturesAndTimesOut) {
  VirtualDisplay display;
  if (!display.Ready()) GTEST_SKIP() << display.Error();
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
  EXPECT_GE(fitting.Scale(), 1);
}

}  // namespace

namespace {

// Keys typed into the window by xdotool arrive translated, in order.
TEST(SdlDriver, KeysFromTheWindow) {
  VirtualDisplay display;
  if (!display.Ready()) GTEST_SKIP() << display.Error();
  DisplayLock lock;
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  SdlDriver driver(1);
  std::string error;
  ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
  BiosKey key;
  driver.WaitKey(&key, 200);  // let the window appear
  const std::string command = FindWindow() +
                              " windowfocus --sync key --delay 30 a shift+a question KP_Home Home "
                              "F1 ctrl+a Return Escape BackSpace >/dev/null 2>&1 &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const BiosKey expected[] = {{'a', 0x1E},  {'A', 0x1E},  {'?', 0x35},  {0x00, 0x47}, {0xE0, 0x47},
                              {0x00, 0x3B}, {0x01, 0x1E}, {0x0D, 0x1C}, {0x1B, 0x01}, {0x08, 0x0E}};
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

// The close button: the window manager's request to close ends the window's keys.
TEST(SdlDriver, ClosingTheWindowEndsItsKeys) {
  VirtualDisplay display;
  if (!display.Ready()) GTEST_SKIP() << display.Error();
  DisplayLock lock;
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no xdotool or python3";
  SdlDriver driver(1);
  std::string error;
  ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
  EXPECT_EQ(driver.End().cause, DisplayEnd::Cause::None);
  BiosKey key;
  driver.WaitKey(&key, 200);
  const std::string command = "python3 " ZIRORE_SOURCE_DIR "/tests/display/x11_close_window.py $(" +
                              FindWindow() + " | head -n 1) &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int i = 0; i < 50 && driver.End().cause == DisplayEnd::Cause::None; ++i)
    EXPECT_FALSE(driver.WaitKey(&key, 100));
  EXPECT_EQ(driver.End().cause, DisplayEnd::Cause::Closed);
  EXPECT_FALSE(driver.WaitKey(&key, -1));  // no more waiting once closed
}

}  // namespace

namespace {

// Waiting for a key blocks in the event wait: a second of waiting costs almost no CPU time.
TEST(SdlDriver, WaitingForAKeyDoesNotSpin) {
  VirtualDisplay display;
  if (!display.Ready()) GTEST_SKIP() << display.Error();
  DisplayLock lock;
  SdlDriver driver(1);
  std::string error;
  ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
  BiosKey key;
  driver.WaitKey(&key, 100);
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
