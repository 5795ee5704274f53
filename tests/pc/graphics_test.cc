/*
 * Checks the graphics library pixel by pixel on an off-screen driver. Most tests build a `Screen`,
 * which opens graphics mode in its constructor, then draw a shape and compare single pixels, a
 * count over the whole screen or a saved copy with what the shape should give. Counting the whole
 * screen shows that nothing landed outside the shape, which reading a few pixels could not. The
 * case tables lean on edges: swapped corners, boxes partly or wholly off the screen, coordinates
 * near the limits of int. Failure to open, text on the graphics screen, two-colour mode and the
 * filling of whole rows of blocks are covered too.
 */
#include "pc/graphics.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "display/headless_driver.h"
#include "pc/font.h"
#include "pc/text_console.h"
#include "pc/video.h"

namespace {

// A driver that cannot open, as SDL without a display.
class FailingDriver : public HeadlessDriver {
 public:
  // Fails with a reason of its own, so that a test can follow this exact text through InitGraph to
  // GraphErrorMsg.
  bool Open(int, int, std::string* error) override {
    *error = "No available video device";
    return false;
  }
};

// A graphics library in graphics mode on the off-screen driver.
struct Screen {
  // Passes kDetect and an empty path, and does not look at GraphResult; a test that cares about
  // the outcome of InitGraph calls it itself.
  explicit Screen(GraphicsMode mode = {}) : graphics(&driver, mode) {
    int driverNumber = kDetect;
    int modeNumber = 0;
    graphics.InitGraph(&driverNumber, &modeNumber, "");
  }
  // Must stay declared before `graphics`: members are built in this order and destroyed in
  // reverse, so the driver whose address `graphics` receives exists first and goes last.
  HeadlessDriver driver;
  Graphics graphics;
};

// Pixels of colour `color` (or any nonzero colour when -1), counted over the whole screen.
int Count(const Graphics& g, int color = -1) {
  // Each comparison adds 0 or 1. With -1 every nonzero pixel counts, so Count(g) == Count(g, 14)
  // means that no other colour but black is on the screen.
  int count = 0;
  for (uint8_t p : g.Pixels()) count += color < 0 ? (p != 0) : (p == color);
  return count;
}

// Gives a background on which a wrongly kept or wrongly changed pixel shows. The remainder by
// GetMaxColor() + 1 keeps colours in 0..15 or 0..1, and a fixed seed gives the same picture on
// each run.
void FillRandom(Graphics* g, uint32_t seed) {
  std::mt19937 random(seed);
  for (int y = 0; y <= g->GetMaxY(); ++y)
    for (int x = 0; x <= g->GetMaxX(); ++x)
      g->PutPixel(x, y, static_cast<int>(random() % static_cast<unsigned>(g->GetMaxColor() + 1)));
}

// Takes a copy of its own, so that later drawing cannot alter the picture it is compared with.
std::vector<uint8_t> Copy(const Graphics& g) {
  return {g.Pixels().begin(), g.Pixels().end()};
}

// The form is width x height with an optional colour count, which is 16 when left out. Either case
// of the x will do, leading zeros are harmless, and a trailing blank or a fourth number refuses
// the whole text.
TEST(GraphicsMode, ParsesTheLauncherForm) {
  struct Case {
    const char* text;
    bool ok;
    int width, height, colors;
  } cases[] = {
      {"640x480", true, 640, 480, 16},
      {"800x600x16", true, 800, 600, 16},
      {"640X350x2", true, 640, 350, 2},
      {"320x200x2", true, 320, 200, 2},
      {"640x480x4", false, 0, 0, 0},
      {"640", false, 0, 0, 0},
      {"640x", false, 0, 0, 0},
      {"x480", false, 0, 0, 0},
      {"640x480x16x1", false, 0, 0, 0},
      {"8x8", false, 0, 0, 0},
      {"99999x480", false, 0, 0, 0},
      {"-640x480", false, 0, 0, 0},
      {"640x480 ", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      // Bytes below and above the digits, and runs of digits far past any int.
      {"....................x480", false, 0, 0, 0},
      {"640x....................", false, 0, 0, 0},
      {"640x480x////////////////////", false, 0, 0, 0},
      {"\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xffx480", false, 0, 0, 0},
      {"64.0x480", false, 0, 0, 0},
      {"99999999999999999999x480", false, 0, 0, 0},
      {"640x99999999999999999999999999999999", false, 0, 0, 0},
      {"640x480x99999999999999999999999999999999", false, 0, 0, 0},
      {"00000000000000000000000000000640x480", true, 640, 480, 16},
  };
  for (const Case& c : cases) {
    // Starts from values that no accepted case has, so a width still 1 after a refusal shows that
    // the parser did not write to it.
    GraphicsMode mode{1, 2, 3};
    EXPECT_EQ(ParseGraphicsMode(c.text, &mode), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(mode.width, c.width) << c.text;
      EXPECT_EQ(mode.height, c.height) << c.text;
      EXPECT_EQ(mode.colors, c.colors) << c.text;
    } else {
      EXPECT_EQ(mode.width, 1) << c.text;  // untouched
    }
  }
}

// InitGraph both reads and writes its two numbers: kDetect goes in and the driver and mode found
// come out. The largest coordinates are one less than the size, 799 and 599 for 800x600.
TEST(Graphics, InitGraphOpensTheDriverAndReportsTheMode) {
  HeadlessDriver driver;
  Graphics graphics(&driver, GraphicsMode{800, 600, 16});
  EXPECT_EQ(graphics.ScreenState(), Graphics::Screen::Off);
  int driverNumber = kDetect;
  // Not a usable mode, so the comparison with GetMaxMode below holds only if InitGraph has stored
  // one.
  int modeNumber = -1;
  graphics.InitGraph(&driverNumber, &modeNumber, "/usr/bin/");
  EXPECT_EQ(graphics.GraphResult(), kGrOk);
  EXPECT_TRUE(driver.IsOpen());
  EXPECT_EQ(graphics.ScreenState(), Graphics::Screen::GraphicsOn);
  EXPECT_EQ(driverNumber, kVgaDriver);
  EXPECT_EQ(modeNumber, graphics.GetMaxMode());
  EXPECT_EQ(graphics.GetMaxX(), 799);
  EXPECT_EQ(graphics.GetMaxY(), 599);
  EXPECT_EQ(graphics.GetMaxColor(), 15);
  graphics.CloseGraph();
  EXPECT_FALSE(driver.IsOpen());
  EXPECT_EQ(graphics.ScreenState(), Graphics::Screen::Off);
}

// When the driver refuses to open, the program must be able to go on as a plain terminal program:
// the text written before and after the failure comes out in order.
TEST(Graphics, FailedInitGraphGivesTheDriversReasonAndLeavesTheConsole) {
  FailingDriver driver;
  std::ostringstream out;
  // Both output streams are the same string, so anything written to either would show in the
  // comparison at the end.
  Video video(&driver, GraphicsMode{}, &out, &out);
  TextConsole& console = video.console();
  Graphics& graphics = video.graphics();
  console.WriteLn("Reading FAT...");
  int driverNumber = kDetect;
  int modeNumber = 0;
  graphics.InitGraph(&driverNumber, &modeNumber, "");
  // Kept in a variable because reading the result resets it; the message is then looked up by the
  // code, not by the library's current state.
  const int result = graphics.GraphResult();
  EXPECT_NE(result, kGrOk);
  EXPECT_EQ(graphics.GraphResult(), kGrOk);  // reading resets it
  EXPECT_EQ(graphics.GraphErrorMsg(result), "No available video device");
  EXPECT_EQ(graphics.ScreenState(), Graphics::Screen::Off);
  EXPECT_EQ(console.CurrentOutput(), TextConsole::Output::Terminal);
  console.WriteLn("Graphics error:");
  // An exact match: the line written before the failure must not be printed a second time, and the
  // failure itself prints nothing.
  EXPECT_EQ(out.str(), "Reading FAT...\nGraphics error:\n");
  EXPECT_EQ(console.CellAt(1, 1).character, 'R');  // the text screen is untouched
}

TEST(Graphics, ErrorTextsAreOneLineEach) {
  Screen s;
  // The last code is none of the named ones; an unknown code must still give a text fit for one
  // line.
  for (int code : {kGrOk, kGrNoInitGraph, kGrNotDetected, kGrInvalidMode, kGrError, -99}) {
    const std::string text = s.graphics.GraphErrorMsg(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find('\n'), std::string::npos) << code;
  }
  // A mode number that the library does not have is reported through GraphResult, as a failed
  // InitGraph is.
  s.graphics.SetGraphMode(5);
  EXPECT_EQ(s.graphics.GraphResult(), kGrInvalidMode);
}

// Moves each setting away from its default and inks part of the screen first, so that a setting
// which survives the mode change shows in the drawing that follows.
TEST(Graphics, SetGraphModeClearsAndRestoresDefaults) {
  Screen s;
  Graphics& g = s.graphics;
  g.SetColor(3);
  g.SetWriteMode(kXorPut);
  g.SetFillStyle(kCloseDotFill, 4);
  g.SetTextJustify(kCenterText, kCenterText);
  g.SetLineStyle(kDottedLine, 0, kNormWidth);
  g.MoveTo(50, 60);
  g.Bar(0, 0, 99, 99);
  g.RestoreCrtMode();
  EXPECT_EQ(g.ScreenState(), Graphics::Screen::TextOn);
  EXPECT_EQ(g.GetMaxX(), 639);  // still valid on the text screen
  g.SetGraphMode(g.GetMaxMode());
  EXPECT_EQ(g.ScreenState(), Graphics::Screen::GraphicsOn);
  EXPECT_EQ(Count(g), 0);
  EXPECT_EQ(g.GetColor(), 15);
  EXPECT_EQ(g.GetX(), 0);
  EXPECT_EQ(g.GetY(), 0);
  // Solid lines in copy mode: a line drawn twice stays; the default fill is solid white.
  g.Line(0, 0, 9, 0);
  // In XOR mode this second pass would erase the first and leave 0 pixels; in copy mode the 10
  // stay.
  g.Line(0, 0, 9, 0);
  EXPECT_EQ(Count(g, 15), 10);
  g.Bar(0, 10, 9, 19);
  // The 10 pixels of the line plus a bar of 10 x 10.
  EXPECT_EQ(Count(g, 15), 110);
  // Left/top justification: text starts at the current position.
  g.OutTextXY(100, 100, "\xDB");
  // The full block fills columns 100 to 107. Had centring survived, it would start at 96 and also
  // cover (99, 100), which must be empty.
  EXPECT_EQ(g.GetPixel(100, 100), 15);
  EXPECT_EQ(g.GetPixel(107, 107), 15);
  EXPECT_EQ(g.GetPixel(99, 100), 0);
}

// Tries the four corners, their neighbours just outside and the extremes of int. Reading a point
// off the screen gives 0, whatever was written to it.
TEST(Graphics, PutPixelClipsAndGetPixelReadsBack) {
  Screen s;
  Graphics& g = s.graphics;
  struct Case {
    int x, y;
    bool onScreen;
  } cases[] = {
      {0, 0, true},
      {639, 479, true},
      {639, 0, true},
      {0, 479, true},
      {-1, 0, false},
      {0, -1, false},
      {640, 0, false},
      {0, 480, false},
      {-100000, 5, false},
      {5, 2147483647, false},
      {-2147483647 - 1, -2147483647 - 1, false},
  };
  // The screen is not cleared between cases, so the running total also catches a pixel that wraps
  // round: (640, 0) taken as a plain offset would light (0, 1).
  int expected = 0;
  for (const Case& c : cases) {
    g.PutPixel(c.x, c.y, 12);
    expected += c.onScreen;
    EXPECT_EQ(g.GetPixel(c.x, c.y), c.onScreen ? 12 : 0) << c.x << "," << c.y;
    EXPECT_EQ(Count(g), expected);
  }
  g.PutPixel(1, 1, 16 + 9);  // colours are taken modulo 16
  EXPECT_EQ(g.GetPixel(1, 1), 9);
}

// Corners are inclusive and may come in either order. The bar from (-10, -10) to (3, 2) keeps
// columns 0 to 3 and rows 0 to 2, which is 4 x 3 = 12 pixels.
TEST(Graphics, BarFillsItsRectangleOnly) {
  struct Case {
    int left, top, right, bottom;
    int x1, y1, x2, y2;  // the expected on-screen part; x1 > x2 for none
  } cases[] = {
      {10, 20, 30, 25, 10, 20, 30, 25},
      {30, 25, 10, 20, 10, 20, 30, 25},
      {5, 5, 5, 5, 5, 5, 5, 5},
      {-10, -10, 3, 2, 0, 0, 3, 2},
      {630, 470, 700, 500, 630, 470, 639, 479},
      {-5, 100, 1000, 100, 0, 100, 639, 100},
      {640, 0, 700, 10, 1, 0, 0, -1},
      {-20, -20, -1, -1, 1, 0, 0, -1},
      {-2147483647, -2147483647, 2147483647, 2147483647, 0, 0, 639, 479},
  };
  for (const Case& c : cases) {
    Screen s;
    s.graphics.SetFillStyle(kSolidFill, 6);
    s.graphics.Bar(c.left, c.top, c.right, c.bottom);
    const int area = c.x1 > c.x2 ? 0 : (c.x2 - c.x1 + 1) * (c.y2 - c.y1 + 1);
    EXPECT_EQ(Count(s.graphics, 6), area) << c.left << "," << c.top;
    // Together with the count of colour 6 this shows that the bar left no pixel in another colour.
    EXPECT_EQ(Count(s.graphics), area);
    if (area > 0) {
      EXPECT_EQ(s.graphics.GetPixel(c.x1, c.y1), 6);
      EXPECT_EQ(s.graphics.GetPixel(c.x2, c.y2), 6);
    }
  }
}

TEST(Graphics, BarReplacesPixelsEvenInXorMode) {
  Screen s;
  Graphics& g = s.graphics;
  // The random background is what makes the test work: two bars in XOR would give it back, while
  // two bars that replace pixels leave solid 10.
  FillRandom(&g, 1);
  g.SetWriteMode(kXorPut);
  g.SetFillStyle(kSolidFill, 10);
  g.Bar(0, 0, 19, 19);
  g.Bar(0, 0, 19, 19);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(g.GetPixel(x, y), 10);
  // An empty fill paints colour 0 and ignores the 10 given with it.
  g.SetFillStyle(kEmptyFill, 10);
  g.Bar(0, 0, 19, 19);
  EXPECT_EQ(g.GetPixel(7, 7), 0);
}

// A fill pattern is aligned to the screen, not to the bar: pixel (x, y) takes bit 7 - x % 8 of
// row y % 8, 1 bits in the colour and 0 bits in 0.
TEST(Graphics, FillPatternIsAlignedToTheScreen) {
  const std::array<uint8_t, 8> patterns[] = {
      {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF},
      {0x88, 0x55, 0x22, 0x55, 0x88, 0x55, 0x22, 0x55},
      {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
      {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55},
      {0x80, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0xC3},
  };
  for (const auto& pattern : patterns) {
    for (int colors : {16, 2}) {
      Screen s(GraphicsMode{640, 480, colors});
      Graphics& g = s.graphics;
      FillRandom(&g, 7);
      const int color = g.GetMaxColor();
      g.SetFillPattern(pattern, color);
      g.Bar(3, 5, 20, 17);
      for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
          // Outside the bar the random background remains, so only columns 3 to 20 and rows 5 to
          // 17 are compared.
          if (x < 3 || x > 20 || y < 5 || y > 17) continue;
          // The bar's own corner (3, 5) takes row 5, bit 4 of the pattern; a pattern that began at
          // the bar would take row 0, bit 7.
          const bool bit = (pattern[static_cast<size_t>(y % 8)] >> (7 - x % 8)) & 1;
          ASSERT_EQ(g.GetPixel(x, y), bit ? color : 0) << x << "," << y;
        }
      }
      // A second bar elsewhere continues the same grid.
      g.Bar(101, 203, 104, 206);
      // For (101, 203) this is row 3, bit 2, since 203 % 8 is 3 and 101 % 8 is 5.
      const bool bit = (pattern[203 % 8] >> (7 - 101 % 8)) & 1;
      EXPECT_EQ(g.GetPixel(101, 203), bit ? color : 0);
    }
  }
}

// A strip only four pixels wide must still look dotted, neither empty nor solid, over the whole
// height of the screen.
TEST(Graphics, CloseDotsShowInAFourPixelStrip) {
  Screen s;
  Graphics& g = s.graphics;
  g.SetFillStyle(kCloseDotFill, 15);
  g.Bar(636, 0, 639, 479);
  int dots = 0;
  for (int y = 0; y < 480; y += 2) {
    // Counts the dots in a block of 4 columns by 2 rows, so 8 would mean solid and 0 would mean a
    // gap.
    int inPair = 0;
    for (int x = 636; x < 640; ++x)
      inPair += (g.GetPixel(x, y) == 15) + (g.GetPixel(x, y + 1) == 15);
    EXPECT_GT(inPair, 0) << y;  // every two rows show a dot
    EXPECT_LT(inPair, 8) << y;  // and some black
    dots += inPair;
  }
  // The total equals the dots found in the strip, so nothing was drawn to the left of it; the next
  // check adds that each dot has the fill colour.
  EXPECT_EQ(Count(g), dots);
  EXPECT_EQ(Count(g, 15), dots);
}

// A line has one pixel per step of its longer axis, both ends included: from (5, 5) to (12, 9) the
// steps are 7 across and 4 down, so 8 pixels. Lines are also drawn backwards, and one has a single
// point.
TEST(Graphics, LinesDrawBothEndsAndEveryStep) {
  struct Case {
    int x1, y1, x2, y2;
  } cases[] = {
      {10, 10, 10, 10}, {10, 10, 20, 10}, {20, 10, 10, 10},     {10, 10, 10, 30}, {10, 30, 10, 10},
      {0, 0, 639, 479}, {639, 0, 0, 479}, {5, 5, 12, 9},        {12, 9, 5, 5},    {5, 5, 9, 20},
      {100, 50, 3, 57}, {0, 0, 1, 1},     {300, 300, 301, 100},
  };
  for (const Case& c : cases) {
    Screen s;
    Graphics& g = s.graphics;
    g.SetColor(14);
    g.Line(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(g.GetPixel(c.x1, c.y1), 14);
    EXPECT_EQ(g.GetPixel(c.x2, c.y2), 14);
    const int dx = std::abs(c.x2 - c.x1);
    const int dy = std::abs(c.y2 - c.y1);
    EXPECT_EQ(Count(g, 14), std::max(dx, dy) + 1)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    EXPECT_EQ(Count(g), Count(g, 14));
    // One pixel per step of the longer axis, and no step jumps over a pixel.
    if (dx >= dy) {
      // No column has been read yet, so the first one has no neighbour to compare with. Steeper
      // lines skip this walk and rely on their ends and count.
      int lastY = -1;
      for (int x = std::min(c.x1, c.x2); x <= std::max(c.x1, c.x2); ++x) {
        // Stays -1 when the column holds no pixel, which the assertion after the scan reports as a
        // gap.
        int found = -1;
        for (int y = 0; y < 480; ++y)
          if (g.GetPixel(x, y)) found = y;
        ASSERT_GE(found, 0) << x;
        if (lastY >= 0) {
          EXPECT_LE(std::abs(found - lastY), 1);
        }
        lastY = found;
      }
    }
  }
}

// A line that leaves the screen draws exactly the pixels that the same line shows on a larger
// screen, where it is whole.
TEST(Graphics, ClippedLinesMatchTheUnclippedLine) {
  struct Case {
    int x1, y1, x2, y2;
  } cases[] = {
      {-50, -30, 100, 60}, {600, 400, 700, 520}, {-80, 200, 720, 260}, {320, -90, 300, 560},
      {-1, -1, 5, 5},      {-100, 10, -1, 40},   {650, 100, 700, 200}, {-99, 530, 700, -40},
  };
  // Large enough to bring each end in the table onto the larger screen: the lowest coordinate,
  // -100, becomes 0, and the highest, 720 across and 560 down, become 820 and 660 on 840 x 680. A
  // new case must stay within this margin.
  constexpr int kShift = 100;
  for (const Case& c : cases) {
    Screen small;
    Screen large(GraphicsMode{640 + 2 * kShift, 480 + 2 * kShift, 16});
    small.graphics.Line(c.x1, c.y1, c.x2, c.y2);
    large.graphics.Line(c.x1 + kShift, c.y1 + kShift, c.x2 + kShift, c.y2 + kShift);
    // Compares black pixels as well, so a clipped line that bends at the edge or draws a pixel too
    // many fails.
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        ASSERT_EQ(small.graphics.GetPixel(x, y), large.graphics.GetPixel(x + kShift, y + kShift))
            << x << "," << y << " of " << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

// The ends are 4,000,000,000 apart, more than a 32-bit signed int can hold, so the clipping has to
// work in a wider type; stepping along the line would also take far too long.
TEST(Graphics, HugeLinesAreClippedWithoutWalkingThem) {
  Screen s;
  Graphics& g = s.graphics;
  g.Line(-2000000000, 240, 2000000000, 240);
  EXPECT_EQ(Count(g), 640);
  g.ClearDevice();
  g.Line(-2000000000, -2000000000, 2000000000, 2000000000);
  // The exact diagonal crosses 480 rows. The limits leave room for rounding where the line is cut,
  // and the check at (240, 240) keeps it in its place.
  EXPECT_GE(Count(g), 470);
  EXPECT_LE(Count(g), 482);
  EXPECT_NE(g.GetPixel(240, 240), 0);
  g.ClearDevice();
  // Neither line touches the screen: one runs above it, the other far to the right of it.
  g.Line(-2000000000, -5, 2000000000, -5);
  g.Line(2000000000, 0, 2000000001, 100);
  EXPECT_EQ(Count(g), 0);
}

TEST(Graphics, RectangleIsClippedAtMinusOne) {
  Screen s;
  Graphics& g = s.graphics;
  // The right side shows rows 0 to 5 and the bottom side columns 0 to 5; they share the corner (5,
  // 5), so 6 + 6 - 1 = 11 pixels.
  g.Rectangle(-1, -1, 5, 5);
  // Only the right and bottom sides are on the screen.
  EXPECT_EQ(Count(g), 11);
  for (int i = 0; i <= 5; ++i) {
    EXPECT_EQ(g.GetPixel(5, i), 15);
    EXPECT_EQ(g.GetPixel(i, 5), 15);
  }
  EXPECT_EQ(g.GetPixel(0, 0), 0);
  g.ClearDevice();
  // Five pixels of the left side and five of the top share one corner, which gives 9.
  g.Rectangle(635, 475, 640, 480);  // only the left and top sides
  EXPECT_EQ(Count(g), 9);
  g.ClearDevice();
  // The outline of a 3 x 3 box is 9 pixels less the middle one, which must stay untouched.
  g.Rectangle(9, 9, 11, 11);  // the box around a one-pixel block
  EXPECT_EQ(Count(g), 8);
  EXPECT_EQ(g.GetPixel(10, 10), 0);
}

// The walkabout box: drawing in XOR mode twice gives back every pixel, on any background, in
// both colour depths, also where its outline is clipped.
TEST(Graphics, XorTwiceRestoresThePixels) {
  struct Case {
    int left, top, right, bottom;
  } cases[] = {
      {-1, -1, 1, 1},       {-1, -1, 9, 9},       {9, 9, 11, 11},      {100, 200, 100, 200},
      {100, 200, 108, 200}, {630, 470, 640, 480}, {-1, 300, 639, 310}, {0, 0, 639, 479},
  };
  for (int colors : {16, 2}) {
    Screen s(GraphicsMode{640, 480, colors});
    Graphics& g = s.graphics;
    FillRandom(&g, 99);
    // Stays valid for all the cases, because each pair of drawings has to bring the screen back to
    // it.
    const std::vector<uint8_t> before = Copy(g);
    g.SetLineStyle(kSolidLine, 0, kNormWidth);
    g.SetWriteMode(kXorPut);
    g.SetColor(g.GetMaxColor());
    for (const Case& c : cases) {
      g.Rectangle(c.left, c.top, c.right, c.bottom);
      // One drawing has to show. In XOR mode a pixel visited twice within one rectangle cancels
      // itself, so corners, and sides that coincide as in the flat and the single-point boxes,
      // must be drawn once.
      EXPECT_NE(Copy(g), before) << c.left << "," << c.top;
      g.Rectangle(c.left, c.top, c.right, c.bottom);
      ASSERT_EQ(Copy(g), before) << c.left << "," << c.top;
      g.Line(c.left, c.top, c.right, c.bottom);
      g.Line(c.left, c.top, c.right, c.bottom);
      ASSERT_EQ(Copy(g), before);
      // Text follows the write mode too, and must also restore what lies under it where it runs
      // over the screen's edge.
      g.OutTextXY(c.left, c.top, "Beyond FAT");
      g.OutTextXY(c.left, c.top, "Beyond FAT");
      ASSERT_EQ(Copy(g), before);
    }
    // XOR in the maximum colour inverts every pixel of the outline.
    g.Rectangle(9, 9, 11, 11);
    for (int x = 9; x <= 11; ++x) {
      // Pixels are stored row by row, 640 to a row, so row 9 starts at 9 * 640.
      const size_t at = static_cast<size_t>(9 * 640 + x);
      EXPECT_EQ(g.GetPixel(x, 9), before[at] ^ g.GetMaxColor());
    }
  }
}

TEST(Graphics, LineStylesSkipPixels) {
  Screen s;
  Graphics& g = s.graphics;
  // The 16 bits cover 16 pixels in groups of four, drawn and skipped in turn, so half of the line
  // appears. Skipped pixels keep what they had.
  g.SetLineStyle(kUserBitLine, 0xF0F0, kNormWidth);
  g.Line(0, 0, 15, 0);
  EXPECT_EQ(Count(g), 8);
  EXPECT_EQ(g.GetPixel(0, 0), 15);
  EXPECT_EQ(g.GetPixel(4, 0), 0);
  g.SetLineStyle(kSolidLine, 0, kNormWidth);
  g.Line(0, 2, 15, 2);
  // The 8 pixels of the first line plus the 16 of a solid one, which shows that the user pattern
  // is no longer in force.
  EXPECT_EQ(Count(g), 24);
}

// With two colours, any nonzero colour here becomes 1. It is not a remainder: 14 and 4 are even
// and still draw white, unlike the modulo 16 of the other depth.
TEST(Graphics, TwoColourModeDrawsBlackAndWhite) {
  Screen s(GraphicsMode{640, 480, 2});
  Graphics& g = s.graphics;
  EXPECT_EQ(g.GetMaxColor(), 1);
  const auto palette = g.Palette();
  EXPECT_EQ(palette[0], 0x000000u);
  EXPECT_EQ(palette[1], 0xFFFFFFu);
  g.SetColor(7);
  g.Line(0, 0, 3, 0);
  g.PutPixel(5, 5, 14);
  g.PutPixel(6, 6, 0);
  g.SetFillStyle(kSolidFill, 4);
  g.Bar(10, 10, 11, 11);
  for (uint8_t p : g.Pixels()) ASSERT_LE(p, 1);
  EXPECT_EQ(g.GetPixel(0, 0), 1);
  EXPECT_EQ(g.GetPixel(5, 5), 1);
  EXPECT_EQ(g.GetPixel(6, 6), 0);
  // Four pixels of the line, the single white pixel and the 2 x 2 bar; the pixel put in colour 0
  // adds none.
  EXPECT_EQ(Count(g, 1), 4 + 1 + 4);
  EXPECT_EQ(g.GetColor(), 1);
}

// The text is 16 pixels wide and 8 high, so centring it on (100, 100) puts its top left corner at
// (92, 96), where the comparison with the font begins.
TEST(Graphics, CentredTextStandsOnTheCurrentPosition) {
  Screen s;
  Graphics& g = s.graphics;
  EXPECT_EQ(g.TextWidth("Beyond FAT"), 80);
  EXPECT_EQ(g.TextHeight("Beyond FAT"), 8);
  g.SetTextStyle(kDefaultFont, kHorizDir, 1);
  g.SetTextJustify(kCenterText, kCenterText);
  g.SetColor(13);
  g.MoveTo(100, 100);
  g.OutText("AB");
  EXPECT_EQ(g.GetX(), 100);  // centred text does not move the position
  for (int i = 0; i < 2; ++i) {
    const Glyph8x8& glyph = kFont8x8[static_cast<uint8_t>("AB"[i])];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(g.GetPixel(92 + 8 * i + x, 96 + y), ((glyph[y] >> (7 - x)) & 1) ? 13 : 0);
  }
  // Ink counted straight from the font: if the screen holds the same number, nothing was drawn
  // outside the two cells.
  int ink = 0;
  for (char c : std::string("AB"))
    for (uint8_t row : kFont8x8[static_cast<uint8_t>(c)]) ink += __builtin_popcount(row);
  EXPECT_EQ(Count(g), ink);

  // Left justified text moves the position past it; text partly off the screen is clipped.
  g.ClearDevice();
  g.SetTextJustify(kLeftText, kTopText);
  // Two blocks from x = -4 cover columns -4 to 11 and rows 476 to 483, of which 12 columns and 4
  // rows are on the screen.
  g.MoveTo(-4, 476);
  g.OutText("\xDB\xDB");
  // The position moves by the full 16 pixels, from -4 to 12, although 4 of them were clipped.
  EXPECT_EQ(g.GetX(), 12);
  EXPECT_EQ(Count(g), 12 * 4);
}

// The message box of the cluster query saves the pixels under it and puts them back; a box
// wider than the screen keeps only its on-screen part.
TEST(Graphics, GetImageAndPutImageRestoreTheOnScreenPixels) {
  struct Case {
    int left, top, right, bottom;
  } cases[] = {
      {279, 233, 359, 243}, {0, 0, 639, 479},     {-100, 233, 739, 243},
      {-5, -5, 4, 4},       {630, 470, 650, 490}, {700, 10, 800, 20},
      {-50, -50, -1, -1},   {359, 243, 279, 233}, {-2147483647, 0, 2147483647, 0},
  };
  for (const Case& c : cases) {
    Screen s;
    Graphics& g = s.graphics;
    FillRandom(&g, 5);
    const std::vector<uint8_t> before = Copy(g);
    std::vector<uint8_t> image;
    g.GetImage(c.left, c.top, c.right, c.bottom, &image);
    // Callers may size a buffer from ImageSize, so it must agree with GetImage for clipped,
    // reversed and wholly off-screen boxes as well.
    EXPECT_EQ(image.size(), g.ImageSize(c.left, c.top, c.right, c.bottom));
    // Blacks out the box, so that the pixels seen afterwards can only come from the image.
    g.SetFillStyle(kSolidFill, 0);
    g.Bar(c.left, c.top, c.right, c.bottom);
    // PutImage wants the top left corner, while the table also has reversed boxes. The corner is
    // passed unclipped: for a box from x = -100 the saved pixels must still return to column 0
    // onwards.
    g.PutImage(std::min(c.left, c.right), std::min(c.top, c.bottom), image, kCopyPut);
    ASSERT_EQ(Copy(g), before) << c.left << "," << c.top;
  }
}

TEST(Graphics, PutImageElsewhereCopiesAndClips) {
  Screen s;
  Graphics& g = s.graphics;
  g.PutPixel(10, 10, 3);
  g.PutPixel(12, 11, 4);
  std::vector<uint8_t> image;
  // An image of 3 x 2 pixels, with colour 3 in its top left corner and colour 4 in its bottom
  // right one.
  g.GetImage(10, 10, 12, 11, &image);
  g.PutImage(100, 50, image, kCopyPut);
  EXPECT_EQ(g.GetPixel(100, 50), 3);
  EXPECT_EQ(g.GetPixel(102, 51), 4);
  g.PutImage(638, 478, image, kCopyPut);  // only the top-left 2 x 2 lands on the screen
  EXPECT_EQ(g.GetPixel(638, 478), 3);
  // Two original pixels, two in the first copy and one here: the pixel of colour 4 would fall on
  // column 640 and is clipped.
  EXPECT_EQ(Count(g), 5);
  g.PutImage(100, 50, image, kXorPut);  // XOR with itself clears
  EXPECT_EQ(g.GetPixel(100, 50), 0);
  EXPECT_EQ(g.GetPixel(102, 51), 0);

  // A buffer that GetImage did not make changes nothing.
  const std::vector<uint8_t> before = Copy(g);
  // Three kinds of bad buffer: one byte short, far too short, and the right length with
  // meaningless content. A check of the length alone would let the last one through.
  std::vector<uint8_t> damaged = image;
  damaged.pop_back();
  g.PutImage(0, 0, damaged, kCopyPut);
  g.PutImage(0, 0, std::vector<uint8_t>(3, 0xFF), kCopyPut);
  std::vector<uint8_t> garbage(image.size(), 0x41);
  g.PutImage(0, 0, garbage, kCopyPut);
  EXPECT_EQ(Copy(g), before);
}

// Cells are numbered from 1, so column 11, row 1 starts at pixel (80, 0). The background of the
// cell is painted black over the random pixels, and in two-colour mode colour 7 becomes 1.
TEST(Graphics, TextCellsAreDrawnAtTheirPixelPosition) {
  for (int colors : {16, 2}) {
    Screen s(GraphicsMode{640, 480, colors});
    Graphics& g = s.graphics;
    FillRandom(&g, 3);
    g.DrawTextCell(11, 1, 'S', 7);
    const int ink = colors == 16 ? 7 : 1;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(g.GetPixel(80 + x, y), ((kFont8x8['S'][y] >> (7 - x)) & 1) ? ink : 0);
    // A cell past the screen's edge is clipped.
    g.DrawTextCell(81, 61, 'X', 15);
    // Cell (0, 0) lies above and to the left of the screen, as (81, 61) lies below and to the
    // right of it.
    g.DrawTextCell(0, 0, 'X', 15);
    EXPECT_EQ(g.Pixels().size(), 640u * 480u);
  }
}

// TakeChanged answers and clears in one step. A newly opened screen counts as changed, a pixel off
// the screen does not, and a switch to the text screen does.
TEST(Graphics, ChangesAreReportedOnce) {
  Screen s;
  Graphics& g = s.graphics;
  EXPECT_TRUE(g.TakeChanged());
  EXPECT_FALSE(g.TakeChanged());
  g.PutPixel(-1, 0, 3);
  EXPECT_FALSE(g.TakeChanged());
  g.PutPixel(1, 0, 3);
  EXPECT_TRUE(g.TakeChanged());
  g.RestoreCrtMode();
  EXPECT_TRUE(g.TakeChanged());
}

}  // namespace

// A row of blocks filled at once gives the pixels of one Bar per block, at every block size,
// solid or patterned, a last block cut by the screen's edge included; and leaves the fill
// settings alone.
TEST(GraphicsTest, FillBlockRowDrawsWhatOneBarPerBlockDraws) {
  // `fills` holds pointers to these arrays, not copies, so they have to outlive it.
  static constexpr std::array<uint8_t, 8> kSolid = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static constexpr std::array<uint8_t, 8> kChecks = {0xAA, 0x55, 0xAA, 0x55,
                                                     0xAA, 0x55, 0xAA, 0x55};
  static constexpr std::array<uint8_t, 8> kEmpty = {};
  for (int size : {1, 2, 3, 7, 9, 13}) {
    for (bool patterned : {false, true}) {
      SCOPED_TRACE(testing::Message() << size << (patterned ? " patterned" : " solid"));
      // No driver is needed here: after SetGraphMode the pixels are drawn in memory and can be
      // compared.
      Graphics bars(nullptr, GraphicsMode{100, 40, 16});
      Graphics rows(nullptr, GraphicsMode{100, 40, 16});
      bars.SetGraphMode(0);
      rows.SetGraphMode(0);
      const int top = 40 - size - 1;     // the last row of blocks near the bottom edge
      // At size 7 this makes 15 blocks, the last one covering columns 98 to 104, of which 98 and
      // 99 show. At size 1 the last block starts at column 100 and is wholly off the screen.
      const int count = 100 / size + 1;  // one more than fits: cut at the right edge
      std::vector<Graphics::BlockFill> fills;
      std::vector<uint8_t> colors;
      for (int i = 0; i < count; ++i) {
        const auto* pattern = !patterned   ? &kSolid
                              : i % 3 == 0 ? &kChecks
                              : i % 3 == 1 ? &kEmpty
                                           : &kSolid;
        // Steps through the colours as 3, 8, 13, 2 and so on, so neighbouring blocks differ and a
        // block filled with its neighbour's colour is noticed.
        const int color = (i * 5 + 3) % 16;
        fills.push_back({pattern, color});
        colors.push_back(static_cast<uint8_t>(color));
        bars.SetFillPattern(*pattern, color);
        bars.Bar(i * size, top, i * size + size - 1, top + size - 1);
      }
      // Set before the row is filled, so that the single-pixel bar at the end can tell whether
      // FillBlockRow changed the settings.
      rows.SetFillStyle(kSolidFill, 4);
      if (patterned) {
        // The two overloads are tested in turn: this one takes a pattern and colour for each
        // block, the other only colours and fills solid.
        rows.FillBlockRow(top, size, size, fills);
      } else {
        rows.FillBlockRow(top, size, size, colors);
      }
      ASSERT_TRUE(std::equal(bars.Pixels().begin(), bars.Pixels().end(), rows.Pixels().begin()));
      // The fill settings are those set before: a Bar after it fills solid in colour 4.
      rows.Bar(0, 0, 0, 0);
      EXPECT_EQ(rows.GetPixel(0, 0), 4);
    }
  }
}
