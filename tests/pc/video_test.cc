#include "pc/video.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/headless_driver.h"
#include "pc/font.h"

using namespace std::string_literals;

namespace {

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("zirore_video_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Session {
  explicit Session(GraphicsMode mode = {}) : video(&driver, mode, &out, &err) {
    int driverNumber = kDetect;
    int modeNumber = 0;
    video.graphics().InitGraph(&driverNumber, &modeNumber, "");
  }
  HeadlessDriver driver;
  std::ostringstream out;
  std::ostringstream err;
  Video video;
};

TEST(Video, GraphicsPictureIsTheFramebuffer) {
  Session s(GraphicsMode{800, 600, 2});
  Graphics& g = s.video.graphics();
  g.PutPixel(799, 599, 1);
  EXPECT_TRUE(s.video.ShowsGraphics());
  const Picture picture = s.video.ComposePicture();
  EXPECT_EQ(picture.width, 800);
  EXPECT_EQ(picture.height, 600);
  ASSERT_EQ(picture.pixels.size(), 800u * 600u);
  EXPECT_EQ(picture.pixels.back(), 1);
  EXPECT_EQ(picture.palette[1], 0xFFFFFFu);
}

// The text screen is drawn cell by cell in the 8 x 16 font, in the cells' colours, with the
// cursor as an underline.
TEST(Video, TextPictureShowsTheCellsInTheirColours) {
  Session s;
  s.video.graphics().RestoreCrtMode();
  TextConsole& c = s.video.console();
  c.GotoXY(22, 18);
  c.TextColor(14);
  c.Write("\xDBg");
  c.TextColor(7);
  EXPECT_FALSE(s.video.ShowsGraphics());
  const Picture picture = s.video.ComposePicture();
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 400);
  EXPECT_EQ(picture.palette[14], 0xFFFF55u);
  auto at = [&](int x, int y) { return picture.pixels[static_cast<size_t>(y * 640 + x)]; };
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      ASSERT_EQ(at(21 * 8 + x, 17 * 16 + y), 14);  // the full block
      const bool ink = (kFont8x16['g'][static_cast<size_t>(y)] >> (7 - x)) & 1;
      ASSERT_EQ(at(22 * 8 + x, 17 * 16 + y), ink ? 14 : 0);
    }
  }
  // The cursor stands after the "g": the two bottom rows of its cell in the cell's colour.
  EXPECT_EQ(at(23 * 8, 17 * 16 + 15), 7);
  EXPECT_EQ(at(23 * 8 + 7, 17 * 16 + 14), 7);
  EXPECT_EQ(at(23 * 8, 17 * 16 + 13), 0);
}

// The off-screen driver keeps no pixels: this one also keeps those of the last picture.
class RecordingDriver : public HeadlessDriver {
 public:
  void Present(const Picture& picture) override {
    HeadlessDriver::Present(picture);
    pixels_.assign(picture.pixels.begin(), picture.pixels.end());
    cellCount_ = picture.cells.size();
  }
  const std::vector<uint8_t>& LastPixels() const { return pixels_; }
  size_t LastCellCount() const { return cellCount_; }

 private:
  std::vector<uint8_t> pixels_;
  size_t cellCount_ = 0;
};

// A driver that shows the text screen as pixels, as the window does.
class TextPixelDriver : public RecordingDriver {
 public:
  bool ShowsTextPixels() const override { return true; }
};

// The text screen is drawn as pixels for a driver that shows them; the others get its cells
// alone, and a snap still has its pixels.
TEST(Video, TextPixelsAreDrawnOnlyForADriverThatShowsThem) {
  TextPixelDriver window;
  RecordingDriver offScreen;
  for (RecordingDriver* driver : {static_cast<RecordingDriver*>(&window), &offScreen}) {
    std::ostringstream out;
    Video video(driver, GraphicsMode{}, &out, &out);
    int driverNumber = kDetect, modeNumber = 0;
    video.graphics().InitGraph(&driverNumber, &modeNumber, "");
    video.graphics().RestoreCrtMode();
    video.console().TextColor(14);
    video.console().Write("\xDB");
    video.PresentScreen();
    ASSERT_GE(driver->PresentCount(), 1);
    EXPECT_EQ(driver->LastHeight(), 400);
    EXPECT_EQ(driver->LastCellCount(), 80u * 25u);
    if (driver == &window) {
      ASSERT_EQ(driver->LastPixels().size(), 640u * 400u);
      EXPECT_EQ(driver->LastPixels()[0], 14);  // the full block in its colour
    } else {
      EXPECT_TRUE(driver->LastPixels().empty());
    }
    EXPECT_EQ(video.ComposePicture().pixels.size(), 640u * 400u);
    EXPECT_EQ(video.ComposePicture().pixels[0], 14);
  }
}

TEST(Video, PresentSendsOnlyChanges) {
  RecordingDriver driver;
  std::ostringstream out;
  Video video(&driver, GraphicsMode{}, &out, &out);
  video.PresentScreen();
  EXPECT_EQ(driver.PresentCount(), 0);  // before graphics there is no window to show
  int driverNumber = kDetect;
  int mode = 0;
  video.graphics().InitGraph(&driverNumber, &mode, "");
  video.PresentScreen();
  EXPECT_EQ(driver.PresentCount(), 1);
  EXPECT_EQ(driver.LastWidth(), 640);
  EXPECT_EQ(driver.LastHeight(), 480);
  video.PresentScreen();
  EXPECT_EQ(driver.PresentCount(), 1);
  video.console().Write("hidden");  // the text screen is not shown
  video.PresentScreen();
  EXPECT_EQ(driver.PresentCount(), 1);
  video.graphics().PutPixel(3, 4, 9);
  video.PresentScreen();
  EXPECT_EQ(driver.PresentCount(), 2);
  EXPECT_EQ(driver.LastPixels()[4 * 640 + 3], 9);
  video.graphics().RestoreCrtMode();
  video.PresentScreen();
  EXPECT_EQ(driver.PresentCount(), 3);
  EXPECT_EQ(driver.LastHeight(), 400);
  video.PresentScreen();
  EXPECT_EQ(driver.PresentCount(), 3);
  video.console().GotoXY(2, 2);
  video.PresentScreen();
  EXPECT_EQ(driver.PresentCount(), 4);
  video.graphics().SetGraphMode(0);
  video.PresentScreen();
  EXPECT_EQ(driver.PresentCount(), 5);
  EXPECT_EQ(driver.LastHeight(), 480);
  video.graphics().CloseGraph();
  video.PresentScreen();
  EXPECT_EQ(driver.PresentCount(), 5);
}

TEST(Video, TextSnapHoldsTheTextScreen) {
  Session s;
  s.video.graphics().RestoreCrtMode();
  TextConsole& c = s.video.console();
  c.WriteLn("Active keys:");
  c.WriteLn("       F1:  Help (this stuff)   ");
  c.GotoXY(1, 25);
  c.Write("Press Esc \xAF");
  const std::string path = TempPath("screen.txt");
  std::string error;
  ASSERT_TRUE(s.video.Snap(path, &error)) << error;
  std::string expected = "Active keys:\n       F1:  Help (this stuff)\n";
  for (int i = 3; i <= 24; ++i) expected += "\n";
  expected += "Press Esc \u00BB\n";
  EXPECT_EQ(ReadAll(path), expected);
  std::filesystem::remove(path);
}

bool HaveConvert() {
  return std::system("command -v convert >/dev/null 2>&1") == 0;
}

std::string Decode(const std::string& path) {
  std::string command = "convert '" + path + "' -depth 8 rgb:- 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string data;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) data.append(buffer, n);
  pclose(pipe);
  return data;
}

TEST(Video, PngSnapIsThePictureAsShown) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  Session s;
  Graphics& g = s.video.graphics();
  g.SetFillStyle(kSolidFill, 10);
  g.Bar(0, 0, 9, 9);
  const std::string path = TempPath("map.png");
  std::string error;
  ASSERT_TRUE(s.video.Snap(path, &error)) << error;
  std::string rgb = Decode(path);
  ASSERT_EQ(rgb.size(), 640u * 480u * 3u);
  EXPECT_EQ(rgb.substr(0, 3), "\x55\xFF\x55");                          // light green
  EXPECT_EQ(rgb.substr((10 * 640 + 10) * 3, 3), std::string(3, '\0'));  // black

  g.RestoreCrtMode();
  s.video.console().TextColor(4);
  s.video.console().Write("\xDB");
  ASSERT_TRUE(s.video.Snap(path, &error)) << error;
  rgb = Decode(path);
  ASSERT_EQ(rgb.size(), 640u * 400u * 3u);
  EXPECT_EQ(rgb.substr(0, 3), "\xAA\x00\x00"s);  // the red full block in the first cell
  std::filesystem::remove(path);
}

// Both formats give the system's reason for a file that cannot be written, and only that: the
// caller names the file.
TEST(Video, SnapFailuresAreReported) {
  Session s;
  std::string error;
  EXPECT_FALSE(s.video.Snap(TempPath("screen.bmp"), &error));
  EXPECT_NE(error.find(".png"), std::string::npos);
  for (const char* extension : {".png", ".txt"}) {
    error.clear();
    EXPECT_FALSE(s.video.Snap(std::string("/nonexistent-dir/screen") + extension, &error));
    EXPECT_EQ(error, "No such file or directory") << extension;
    error.clear();
    EXPECT_FALSE(s.video.Snap(std::string("/dev/full/screen") + extension, &error));
    EXPECT_EQ(error, "Not a directory") << extension;
  }
  EXPECT_TRUE(s.video.Snap(TempPath("UPPER.TXT"), &error));
  std::filesystem::remove(TempPath("UPPER.TXT"));
}

// A snap never lands on a file the run reads: the files are asked for at each snap, as a
// re-read may have opened another.
TEST(Video, SnapsRefuseTheFilesBeingRead) {
  Session s;
  const std::string image = TempPath("read.img");
  std::ofstream(image) << "image";
  struct stat status {};
  ASSERT_EQ(::stat(image.c_str(), &status), 0);
  const std::vector<FileIdentity> reading = {
      {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)}};
  int asked = 0;
  s.video.SetFilesRead([&] {
    ++asked;
    return reading;
  });
  for (const std::string& path : {TempPath("read.png"), TempPath("read.txt")}) {
    std::filesystem::remove(path);
    std::filesystem::create_hard_link(image, path);
    std::string error;
    EXPECT_FALSE(s.video.Snap(path, &error)) << path;
    EXPECT_EQ(error, "it is a disk image being read") << path;
    std::filesystem::remove(path);
  }
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ReadAll(image), "image");
  std::filesystem::remove(image);
}

// A driver that shows what it is given, as a window or a terminal does.
class ShowingDriver : public RecordingDriver {
 public:
  bool Headless() const override { return false; }
};

// A walk writes its progress line without asking for a key: a shown screen is presented now and
// then while it does, so that the line is seen; an off-screen one waits for the next key.
TEST(Video, BiosOutputIsPresentedNowAndThenOnAShownScreen) {
  ShowingDriver shown;
  RecordingDriver offScreen;
  for (RecordingDriver* driver : {static_cast<RecordingDriver*>(&shown), &offScreen}) {
    std::ostringstream out;
    Video video(driver, GraphicsMode{}, &out, &out);
    int driverNumber = kDetect, modeNumber = 0;
    video.graphics().InitGraph(&driverNumber, &modeNumber, "");
    video.PresentScreen();
    const int before = driver->PresentCount();
    TextConsole& console = video.console();
    console.SetBiosOutput(true);
    for (int i = 0; i < 3; ++i) {
      usleep(60 * 1000);
      console.GotoXY(1, 1);
      console.Write("Searching \\DIR" + std::to_string(i));
    }
    if (driver == &shown) {
      EXPECT_GE(driver->PresentCount() - before, 3);
      // The last picture shown has the line as it stood then.
      EXPECT_EQ(driver->LastPixels().size(), 640u * 480u);
    } else {
      EXPECT_EQ(driver->PresentCount(), before);
    }
  }
}

}  // namespace
