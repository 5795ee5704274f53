#include "display/term_screen.h"

#include <gtest/gtest.h>

#include <random>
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

// A screen that changes as the program changes it: pixels in runs of colour (the map), an XOR
// box that moves, characters drawn on graphics, the palette, the text screen, the picture's
// size.
class ChangingScreen {
 public:
  explicit ChangingScreen(uint32_t seed) : random_(seed) { Resize(640, 480); }

  Picture View() const {
    Picture picture;
    picture.width = width_;
    picture.height = height_;
    picture.pixels = pixels_;
    picture.palette = palette_;
    picture.cells = cells_;
    picture.cursorColumn = cursorColumn_;
    picture.cursorRow = cursorRow_;
    picture.glyphs = glyphs_;
    picture.outlines = outlines_;
    return picture;
  }

  // One change, of a kind chosen at random; small ones most often.
  void Change() {
    const int kind = Below(100);
    if (kind < 25) {
      MoveBox();
    } else if (kind < 45) {
      for (int i = Below(10) + 1; i > 0; --i)
        Pixel(Below(width_), Below(height_)) = static_cast<uint8_t>(Below(16));
    } else if (kind < 60) {
      const int x = Below(width_), y = Below(height_);
      Fill(x, y, x + 1 + Below(40), y + 1 + Below(12), static_cast<uint8_t>(Below(16)));
    } else if (kind < 70) {
      Paint(Below(height_), height_);
    } else if (kind < 78) {
      ChangeGlyphs();
    } else if (kind < 82) {
      std::swap(palette_[static_cast<size_t>(Below(16))], palette_[static_cast<size_t>(Below(16))]);
    } else if (kind < 86) {
      ToggleText();
    } else if (kind < 89) {
      const std::pair<int, int> sizes[] = {{640, 480}, {320, 200}, {64, 48}, {640, 350}};
      const auto [width, height] = sizes[Below(4)];
      Resize(width, height);
    } else if (kind < 93 && !cells_.empty()) {
      cells_[static_cast<size_t>(Below(80 * 25))] =
          ScreenCell{static_cast<uint8_t>(Below(256)), static_cast<uint8_t>(Below(256))};
      cursorColumn_ = Below(82);
      cursorRow_ = Below(27);
    }
    // else: nothing changed
  }

 private:
  int Below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  uint8_t& Pixel(int x, int y) {
    return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  }
  void Fill(int x0, int y0, int x1, int y1, uint8_t color) {
    for (int y = y0; y < std::min(y1, height_); ++y)
      for (int x = x0; x < std::min(x1, width_); ++x) Pixel(x, y) = color;
  }
  // Rows from `y0` to `y1` painted again in runs of colour.
  void Paint(int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      for (int x = 0; x < width_;) {
        const auto color = static_cast<uint8_t>(Below(16));
        for (int end = std::min(width_, x + 1 + Below(9)); x < end; ++x) Pixel(x, y) = color;
      }
    }
  }
  void Xor(const XorOutline& box) {
    for (int x = std::max(box.left, 0); x <= std::min(box.right, width_ - 1); ++x) {
      for (int y : {box.top, box.bottom})
        if (y >= 0 && y < height_) Pixel(x, y) ^= 15;
    }
    for (int y = std::max(box.top + 1, 0); y <= std::min(box.bottom - 1, height_ - 1); ++y) {
      for (int x : {box.left, box.right})
        if (x >= 0 && x < width_) Pixel(x, y) ^= 15;
    }
  }
  void MoveBox() {
    if (!outlines_.empty()) {
      Xor(outlines_.back());
      outlines_.pop_back();
    }
    if (Below(8) == 0) return;  // the box taken away
    const int size = 2 + Below(10);
    const int x = Below(width_) - 1, y = Below(height_) - 1;
    outlines_.push_back(XorOutline{x, y, x + size + 1, y + size + 1});
    Xor(outlines_.back());
  }
  void ChangeGlyphs() {
    if (!glyphs_.empty() && Below(3) == 0) {
      glyphs_.clear();
      return;
    }
    const int x = 8 * Below(width_ / 8), y = Below(height_ - 7);
    for (int i = Below(12) + 1; i > 0 && x + 8 * i < width_; --i) {
      glyphs_.push_back(GraphicsGlyph{x + 8 * i, y, static_cast<uint8_t>('A' + Below(26)),
                                      static_cast<uint8_t>(Below(16)), Below(2) == 0});
      Fill(x + 8 * i, y, x + 8 * i + 8, y + 8, 0);
    }
  }
  void ToggleText() {
    if (!cells_.empty()) {
      cells_.clear();
      return;
    }
    cells_.resize(80 * 25);
    for (ScreenCell& cell : cells_)
      cell = ScreenCell{static_cast<uint8_t>(Below(256)), static_cast<uint8_t>(Below(256))};
    cursorColumn_ = 1 + Below(80);
    cursorRow_ = 1 + Below(25);
  }
  void Resize(int width, int height) {
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    glyphs_.clear();
    outlines_.clear();
    Paint(0, height_);
  }

  std::mt19937 random_;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
  std::array<uint32_t, 16> palette_ = kStandardPalette;
  std::vector<ScreenCell> cells_;
  int cursorColumn_ = 0;
  int cursorRow_ = 0;
  std::vector<GraphicsGlyph> glyphs_;
  std::vector<XorOutline> outlines_;
};

bool SameFrame(const TermFrame& a, const TermFrame& b) {
  return a.columns == b.columns && a.rows == b.rows && a.cells == b.cells &&
         a.cursorShown == b.cursorShown && a.cursorColumn == b.cursorColumn &&
         a.cursorRow == b.cursorRow;
}

// Frames composed only where the picture changed are the frames composed whole, and the bytes
// sent for them the same: over changes small and large, of the box, of the characters, of the
// palette, of the screen shown and of the picture's and the terminal's size, some pictures
// taken without a frame between.
TEST(TermComposer, EveryFrameIsTheFrameComposedWhole) {
  const std::pair<int, int> sizes[] = {{200, 60}, {80, 25},   {133, 41}, {400, 120},
                                       {60, 20},  {720, 250}, {81, 26}};
  ChangingScreen screen(2027);
  std::mt19937 random(7);
  TermComposer composer;
  TermFrame incremental, whole;
  int columns = 200, rows = 60;
  int checked = 0;
  for (int step = 0; step < 600; ++step) {
    if (random() % 16 == 0) std::tie(columns, rows) = sizes[random() % std::size(sizes)];
    if (random() % 40 == 0) composer.RecomposeAll();
    const int takes = random() % 8 == 0 ? 2 + static_cast<int>(random() % 3) : 1;
    for (int take = 0; take < takes; ++take) {
      screen.Change();
      composer.Take(screen.View());
    }
    const TermFrame& next = composer.Frame(columns, rows);
    const TermFrame reference = ComposeTermFrame(screen.View(), columns, rows);
    ASSERT_TRUE(SameFrame(next, reference)) << "step " << step;
    ASSERT_EQ(EncodeTermFrame(step == 0 ? nullptr : &incremental, next, TermColors::TrueColor),
              EncodeTermFrame(step == 0 ? nullptr : &whole, reference, TermColors::TrueColor))
        << "step " << step;
    incremental = next;
    whole = reference;
    ++checked;
  }
  EXPECT_EQ(checked, 600);
}

// The cells under changed pixels are composed again, and so are those the box marked before it
// moved, where no pixel changed.
TEST(TermComposer, ChangedPixelsChangeTheirCellsAndTheBoxLeavesNoMark) {
  std::vector<uint8_t> pixels(640 * 480, 2);
  std::vector<XorOutline> outlines = {{99, 99, 118, 118}};
  Picture picture;
  picture.width = 640;
  picture.height = 480;
  picture.pixels = pixels;
  picture.palette = kStandardPalette;
  picture.outlines = outlines;
  TermComposer composer;
  composer.Take(picture);
  EXPECT_EQ(composer.Frame(160, 48).At(26, 10).character, U'\u25A0');

  // The box moved away and one pixel changed far from it.
  outlines = {{299, 299, 318, 318}};
  picture.outlines = outlines;
  std::fill(pixels.end() - 3 * 640, pixels.end(), 4);  // the last three pixel rows
  for (int y = 0; y < 10; ++y) std::fill_n(pixels.begin() + y * 640, 4, 4);  // the first cell
  composer.Take(picture);
  const TermFrame& frame = composer.Frame(160, 48);
  EXPECT_EQ(frame.At(26, 10), (TermCell{U' ', 0x00AA00, 0x00AA00}));
  EXPECT_EQ(frame.At(76, 30).character, U'\u25A0');
  EXPECT_EQ(frame.At(0, 0), (TermCell{U' ', 0xAA0000, 0xAA0000}));
  EXPECT_EQ(frame.At(1, 0), (TermCell{U' ', 0x00AA00, 0x00AA00}));
  EXPECT_EQ(frame.At(5, 47), (TermCell{U'\u2580', 0x00AA00, 0xAA0000}));
  EXPECT_TRUE(SameFrame(frame, ComposeTermFrame(picture, 160, 48)));
}

}  // namespace

namespace {

// A click lands on the pixel its cell shows: wherever a cell shows one colour, the pixel
// PixelOfCell gives has that colour, at sizes smaller and larger than the picture. The squares'
// colours grow to the right and down, as a tie of two goes to the lower.
TEST(PixelOfCell, TheCellsPixelIsOneItShows) {
  constexpr int kWidth = 640, kHeight = 480;
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] =
          static_cast<uint8_t>(x / 80 + y / 60);
  Picture picture;
  picture.width = kWidth;
  picture.height = kHeight;
  picture.pixels = pixels;
  picture.palette = kStandardPalette;
  for (const auto& [columns, rows] : {std::pair{80, 25}, {200, 60}, {133, 47}, {700, 300}}) {
    const TermFrame frame = ComposeTermFrame(picture, columns, rows);
    int uniform = 0;
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        int x = -1, y = -1;
        ASSERT_TRUE(PixelOfCell(picture, column, row, columns, rows, &x, &y));
        ASSERT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight) << x << "," << y;
        const TermCell& cell = frame.At(column, row);
        if (cell.character != U' ') continue;
        ++uniform;
        const uint8_t index = pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
        EXPECT_EQ(kStandardPalette[index], cell.background)
            << columns << "x" << rows << " cell " << column << "," << row;
      }
    }
    EXPECT_GT(uniform, columns * rows / 4) << columns << "x" << rows;
  }
}

TEST(PixelOfCell, TheTextScreenAndCellsThatShowNothing) {
  std::vector<ScreenCell> cells(80 * 25);
  Picture text;
  text.width = 640;
  text.height = 400;
  text.cells = cells;
  std::vector<uint8_t> pixels(640 * 480);
  Picture graphics;
  graphics.width = 640;
  graphics.height = 480;
  graphics.pixels = pixels;
  struct Case {
    const char* what;
    const Picture* picture;
    int column, row, columns, rows;
    bool shows;
    int x, y;
  };
  const Case cases[] = {
      {"the first character", &text, 0, 0, 100, 30, true, 4, 8},
      {"the last character", &text, 79, 24, 100, 30, true, 636, 392},
      {"beside the text screen", &text, 80, 0, 100, 30, false, 0, 0},
      {"below the text screen", &text, 0, 25, 100, 30, false, 0, 0},
      {"the first cell of the map", &graphics, 0, 0, 80, 25, true, 3, 9},
      {"the last cell of the map", &graphics, 79, 24, 80, 25, true, 635, 469},
      {"past the last column", &graphics, 80, 0, 80, 25, false, 0, 0},
      {"past the last row", &graphics, 0, 25, 80, 25, false, 0, 0},
      {"a negative cell", &graphics, -1, 3, 80, 25, false, 0, 0},
      {"a terminal too small", &graphics, 0, 0, 79, 25, false, 0, 0},
  };
  for (const Case& c : cases) {
    int x = -1, y = -1;
    EXPECT_EQ(PixelOfCell(*c.picture, c.column, c.row, c.columns, c.rows, &x, &y), c.shows)
        << c.what;
    if (!c.shows) continue;
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
  }
  Picture none;
  int x = 0, y = 0;
  EXPECT_FALSE(PixelOfCell(none, 0, 0, 80, 25, &x, &y));
}

}  // namespace
