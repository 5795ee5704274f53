#include "display/term_screen.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "display/headless_driver.h"
#include "pc/graphics.h"
#include "pc/text_console.h"
#include "pc/video.h"

namespace {

TEST(TermColors, TheDepthComesFromColortermThenTerminfo) {
  EXPECT_EQ(ChooseTermColors("truecolor", 8), TermColors::TrueColor);
  EXPECT_EQ(ChooseTermColors("24bit", 0), TermColors::TrueColor);
  EXPECT_EQ(ChooseTermColors("", 256), TermColors::Palette256);
  EXPECT_EQ(ChooseTermColors("yes", 16777216), TermColors::Palette256);
  EXPECT_EQ(ChooseTermColors("", 8), TermColors::Palette16);
  EXPECT_EQ(ChooseTermColors("", 0), TermColors::Palette16);
}

// In 24-bit colour the 16 colours are exact; with 256 the nearest of the fixed palette (the
// cube's levels 0, 95, 135, 175, 215, 255 and the greys 8 + 10 n); with 16 the ANSI colour of
// the same VGA value (the PC numbers blue 1 and red 4 where ANSI has red 1 and blue 4).
TEST(TermColors, TheSixteenColoursInEachDepth) {
  const struct {
    uint32_t rgb;
    const char* trueColor;
    int xterm;
    const char* ansiForeground;
    const char* ansiBackground;
  } cases[] = {
      {0x000000, "38;2;0;0;0", 16, "30", "40"},
      {0x0000AA, "38;2;0;0;170", 19, "34", "44"},
      {0x00AA00, "38;2;0;170;0", 34, "32", "42"},
      {0x00AAAA, "38;2;0;170;170", 37, "36", "46"},
      {0xAA0000, "38;2;170;0;0", 124, "31", "41"},
      {0xAA00AA, "38;2;170;0;170", 127, "35", "45"},
      {0xAA5500, "38;2;170;85;0", 130, "33", "43"},
      {0xAAAAAA, "38;2;170;170;170", 248, "37", "47"},
      {0x555555, "38;2;85;85;85", 240, "90", "100"},
      {0x5555FF, "38;2;85;85;255", 63, "94", "104"},
      {0x55FF55, "38;2;85;255;85", 83, "92", "102"},
      {0x55FFFF, "38;2;85;255;255", 87, "96", "106"},
      {0xFF5555, "38;2;255;85;85", 203, "91", "101"},
      {0xFF55FF, "38;2;255;85;255", 207, "95", "105"},
      {0xFFFF55, "38;2;255;255;85", 227, "93", "103"},
      {0xFFFFFF, "38;2;255;255;255", 231, "97", "107"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorParameters(c.rgb, true, TermColors::TrueColor), c.trueColor) << c.rgb;
    EXPECT_EQ(NearestXterm256(c.rgb), c.xterm) << c.rgb;
    EXPECT_EQ(ColorParameters(c.rgb, false, TermColors::Palette256),
              "48;5;" + std::to_string(c.xterm));
    EXPECT_EQ(ColorParameters(c.rgb, true, TermColors::Palette16), c.ansiForeground) << c.rgb;
    EXPECT_EQ(ColorParameters(c.rgb, false, TermColors::Palette16), c.ansiBackground) << c.rgb;
  }
  EXPECT_EQ(Xterm256Color(124), 0xAF0000u);
  EXPECT_EQ(Xterm256Color(240), 0x585858u);
}

// The text screen: 80 x 25 cells at the top-left corner, CP437 as Unicode, each in its colours.
TEST(TermFrame, TheTextScreenIsItsCells) {
  std::vector<ScreenCell> cells(80 * 25);
  cells[0] = {'A', 0x1E};              // yellow on blue
  cells[1] = {0xDB, 0x04};             // a full block in red
  cells[80 * 24 + 79] = {0x01, 0x07};  // the last cell: a smiling face
  Picture picture;
  picture.palette = kStandardPalette;
  picture.cells = cells;
  picture.cursorColumn = 3;
  picture.cursorRow = 2;
  const TermFrame frame = ComposeTermFrame(picture, 100, 30);
  ASSERT_EQ(frame.columns, 100);
  EXPECT_EQ(frame.At(0, 0), (TermCell{U'A', 0xFFFF55, 0x0000AA}));
  EXPECT_EQ(frame.At(1, 0), (TermCell{U'\u2588', 0xAA0000, 0x000000}));
  EXPECT_EQ(frame.At(79, 24).character, U'\u263A');
  EXPECT_EQ(frame.At(90, 28).character, U' ');  // beyond the text screen: blank
  EXPECT_TRUE(frame.cursorShown);
  EXPECT_EQ(frame.cursorColumn, 2);
  EXPECT_EQ(frame.cursorRow, 1);
}

// The graphics screen: each cell two pixels high in the colours most of their pixels have.
TEST(TermFrame, TheGraphicsScreenInHalfCells) {
  // 160 x 100 pixels on 80 x 25 cells: each cell 2 x 4 pixels, each half 2 x 2.
  std::vector<uint8_t> pixels(160 * 100, 1);
  for (int x = 0; x < 160; ++x) pixels[static_cast<size_t>(x)] = 4;        // row 0: red
  for (int x = 0; x < 160; ++x) pixels[160 + static_cast<size_t>(x)] = 4;  // row 1: red
  pixels[160 * 2 + 2] = 14;  // one yellow pixel among blue: not the most
  Picture picture;
  picture.width = 160;
  picture.height = 100;
  picture.pixels = pixels;
  picture.palette = kStandardPalette;
  const TermFrame frame = ComposeTermFrame(picture, 80, 25);
  EXPECT_EQ(frame.At(0, 0), (TermCell{U'\u2580', 0xAA0000, 0x0000AA}));
  EXPECT_EQ(frame.At(1, 0), (TermCell{U'\u2580', 0xAA0000, 0x0000AA}));
  EXPECT_EQ(frame.At(5, 10), (TermCell{U' ', 0x0000AA, 0x0000AA}));
  EXPECT_FALSE(frame.cursorShown);
}

// Characters drawn on the graphics screen are shown as characters: a run side by side from the
// cell of its first, the rest of the cells it covers blank; the XOR box marks its block.
TEST(TermFrame, TextAndTheBoxOnTheGraphicsScreen) {
  std::vector<uint8_t> pixels(640 * 480, 2);
  const std::vector<GraphicsGlyph> glyphs = {
      {80, 0, 'H', 14, true},
      {88, 0, 'i', 14, true},
      {96, 0, ' ', 14, true},
      {320, 240, 'X', 15, false},
  };
  const std::vector<XorOutline> outlines = {{99, 99, 118, 118}};
  Picture picture;
  picture.width = 640;
  picture.height = 480;
  picture.pixels = pixels;
  picture.palette = kStandardPalette;
  picture.glyphs = glyphs;
  picture.outlines = outlines;
  // 640 x 480 on 160 x 48 cells: 4 x 10 pixels each, so a glyph covers two cells.
  const TermFrame frame = ComposeTermFrame(picture, 160, 48);
  EXPECT_EQ(frame.At(20, 0), (TermCell{U'H', 0xFFFF55, 0x000000}));
  EXPECT_EQ(frame.At(21, 0), (TermCell{U'i', 0xFFFF55, 0x000000}));
  EXPECT_EQ(frame.At(22, 0).character, U' ');
  EXPECT_EQ(frame.At(25, 0), (TermCell{U' ', 0xFFFF55, 0x000000}));  // covered, blank
  EXPECT_EQ(frame.At(26, 0), (TermCell{U' ', 0x00AA00, 0x00AA00}));  // the map again
  EXPECT_EQ(frame.At(80, 24).character, U'X');
  // The box around pixels 100..117: the cells whose middle is inside are marked.
  for (int column = 25; column <= 28; ++column)
    EXPECT_EQ(frame.At(column, 10), (TermCell{U'\u25A0', 0xFFFFFF, 0x00AA00})) << column;
  EXPECT_EQ(frame.At(24, 10).character, U' ');
  EXPECT_EQ(frame.At(29, 10).character, U' ');
  EXPECT_EQ(frame.At(26, 9).character, U' ');
}

TEST(TermFrame, ATooSmallTerminalGetsOneLine) {
  std::vector<ScreenCell> cells(80 * 25, ScreenCell{'x', 7});
  Picture picture;
  picture.palette = kStandardPalette;
  picture.cells = cells;
  const TermFrame frame = ComposeTermFrame(picture, 79, 40);
  std::string line;
  for (int column = 0; column < frame.columns; ++column)
    line.push_back(static_cast<char>(frame.At(column, 0).character));
  EXPECT_EQ(line.substr(0, 53), "zirore: enlarge the terminal to 80 x 25 (now 79 x 40)");
  for (int row = 1; row < frame.rows; ++row) EXPECT_EQ(frame.At(5, row).character, U' ');
}

// Only the cells that changed are sent; a new size clears and sends all.
TEST(TermEncoding, OnlyChangesAreSent) {
  TermFrame a;
  a.columns = 4;
  a.rows = 2;
  a.cells.assign(8, TermCell{U'.', 0xAAAAAA, 0x000000});
  const std::string whole = EncodeTermFrame(nullptr, a, TermColors::Palette16);
  EXPECT_EQ(whole, "\x1b[0m\x1b[H\x1b[2J\x1b[1;1H\x1b[37;40m....\x1b[2;1H....\x1b[?25l");
  TermFrame b = a;
  b.At(2, 1) = TermCell{U'\u2580', 0xAA0000, 0x000000};
  b.cursorShown = true;
  b.cursorColumn = 1;
  b.cursorRow = 0;
  EXPECT_EQ(EncodeTermFrame(&a, b, TermColors::TrueColor),
            "\x1b[2;3H\x1b[38;2;170;0;0;48;2;0;0;0m\xe2\x96\x80\x1b[1;2H\x1b[?25h");
  EXPECT_EQ(EncodeTermFrame(&b, b, TermColors::TrueColor), "\x1b[1;2H\x1b[?25h");
  TermFrame c = a;
  c.columns = 2;
  c.rows = 4;
  EXPECT_EQ(EncodeTermFrame(&a, c, TermColors::Palette16).rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

std::string RowText(const TermFrame& frame, int row, int from, int count) {
  std::string text;
  for (int column = from; column < from + count; ++column)
    text.push_back(static_cast<char>(frame.At(column, row).character));
  return text;
}

// The text the program draws on graphics, through the real graphics library and console: the
// progress line (BIOS output on row 1) and a message box (graphics text on a black bar) are
// characters in the terminal, and are gone once the map is drawn over them.
TEST(TermFrame, TheProgressLineAndAMessageBoxAreReadable) {
  // Off screen, but showing characters as the terminal does, so that the glyphs are kept.
  struct CharacterDriver : HeadlessDriver {
    bool ShowsCharacters() const override { return true; }
  } driver;
  std::ostringstream out;
  Video video(&driver, GraphicsMode{}, &out, &out);
  Graphics& g = video.graphics();
  TextConsole& console = video.console();
  int graphDriver = kDetect, graphMode = 0;
  g.InitGraph(&graphDriver, &graphMode, "");
  g.SetFillStyle(kSolidFill, 4);
  g.Bar(0, 0, 639, 479);
  console.SetBiosOutput(true);
  console.GotoXY(1, 1);
  console.TextColor(7);
  console.Write("Searching \\DOS\\UTIL");
  g.SetFillStyle(kSolidFill, 0);
  g.Bar(200, 230, 440, 250);
  g.SetColor(15);
  g.SetTextJustify(kCenterText, kCenterText);
  g.MoveTo(320, 240);
  g.OutText("1234:  \\DOS\\A.COM");

  for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{200, 60}}) {
    const TermFrame frame = ComposeTermFrame(video.ComposePicture(), columns, rows);
    EXPECT_EQ(RowText(frame, 0, 0, 19), "Searching \\DOS\\UTIL") << columns;
    EXPECT_EQ(frame.At(0, 0).foreground, 0xAAAAAAu);
    EXPECT_EQ(frame.At(0, 0).background, 0x000000u);
    const int row = 244 * rows / 480;
    const int column = (320 - 17 * 4) * columns / 640;
    EXPECT_EQ(RowText(frame, row, column, 17), "1234:  \\DOS\\A.COM") << columns;
    EXPECT_EQ(frame.At(column, row).foreground, 0xFFFFFFu);
  }

  // The map drawn again over both: no text is left.
  g.SetFillStyle(kSolidFill, 4);
  g.Bar(0, 0, 639, 479);
  const TermFrame frame = ComposeTermFrame(video.ComposePicture(), 80, 25);
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column)
      ASSERT_EQ(frame.At(column, row), (TermCell{U' ', 0xAA0000, 0xAA0000})) << column << row;
}

// A driver that shows pixels only is given no glyphs: the graphics library keeps none for it.
TEST(TermFrame, APixelDriverIsGivenNoGlyphs) {
  HeadlessDriver driver;
  std::ostringstream out;
  Video video(&driver, GraphicsMode{}, &out, &out);
  int graphDriver = kDetect, graphMode = 0;
  video.graphics().InitGraph(&graphDriver, &graphMode, "");
  video.console().SetBiosOutput(true);
  video.console().GotoXY(1, 1);
  video.console().Write("Searching \\DOS");
  video.graphics().OutTextXY(100, 100, "1234:");
  EXPECT_TRUE(video.ComposePicture().glyphs.empty());
}

}  // namespace
