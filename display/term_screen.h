#pragma once

// What the terminal display shows, as pure values: the picture turned into a grid of character
// cells at the terminal's size, and the escape sequences that bring a terminal from one grid to
// the next.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/display_driver.h"

// How many colours the terminal shows: 24-bit, the xterm 256-colour palette, or the 16 ANSI
// colours.
enum class TermColors { TrueColor, Palette256, Palette16 };

// The colour depth from COLORTERM ("truecolor" or "24bit") and the colour count terminfo gives
// for the terminal (`terminfoColors`, 0 when unknown).
TermColors ChooseTermColors(std::string_view colorTerm, int terminfoColors);

// One cell of the terminal: a Unicode character in a foreground and background colour
// (0xRRGGBB).
struct TermCell {
  char32_t character = U' ';
  uint32_t foreground = 0xAAAAAA;
  uint32_t background = 0x000000;

  friend bool operator==(const TermCell&, const TermCell&) = default;
};

// A grid of cells, row by row, and where the cursor stands (column and row from 0; hidden when
// `cursorShown` is false).
struct TermFrame {
  int columns = 0;
  int rows = 0;
  std::vector<TermCell> cells;
  bool cursorShown = false;
  int cursorColumn = 0;
  int cursorRow = 0;

  TermCell& At(int column, int row) {
    return cells[static_cast<size_t>(row) * static_cast<size_t>(columns) +
                 static_cast<size_t>(column)];
  }
  const TermCell& At(int column, int row) const {
    return cells[static_cast<size_t>(row) * static_cast<size_t>(columns) +
                 static_cast<size_t>(column)];
  }
};

// The smallest terminal that shows the text screen.
inline constexpr int kTermMinColumns = 80;
inline constexpr int kTermMinRows = 25;

// The frame of a terminal of `columns` x `rows` for the picture.
//
// The text screen: its 80 x 25 cells at the top-left corner, the real characters (CP437 as
// Unicode) in their colours, the cursor on its cell. The graphics screen: stretched over the
// whole terminal, each cell two pixels high ("▀" in the upper colour on the lower one), each
// taking the colour most of its pixels have; the characters drawn on the screen as characters,
// each run of them starting at the cell of its first and the rest of the cells it covers blank;
// an XOR outline (the walkabout box) marks the cells inside it with "■". A terminal smaller than
// 80 x 25 gets only the line asking to enlarge it.
TermFrame ComposeTermFrame(const Picture& picture, int columns, int rows);

// The pixel of the picture that cell (`column`, `row`) of a frame of `columns` x `rows` stands
// for, as ComposeTermFrame lays the picture: on the graphics screen the middle of the pixels
// the cell shows, on the text screen the middle of its character cell. False for a cell that
// shows none (beside or below the text screen, a terminal too small, no picture).
bool PixelOfCell(const Picture& picture, int column, int row, int columns, int rows, int* x,
                 int* y);

// The frames of pictures shown one after another, each the frame ComposeTermFrame gives. Of the
// graphics screen only the cells are composed again whose pixels changed since the last frame,
// and those under the characters and outlines drawn on it, then or now: a key that moves the
// box touches a few pixels of a picture of 300,000. A change of the picture's size or palette,
// of the screen shown or of the terminal's size, or RecomposeAll, composes every cell.
class TermComposer {
 public:
  // Keeps a copy of `picture` in place of the last one, copying only the pixel rows that
  // changed and noting where they changed.
  void Take(const Picture& picture);
  // The frame of the picture last taken (an empty picture before any) at `columns` x `rows`.
  const TermFrame& Frame(int columns, int rows);
  // The next Frame composes every cell.
  void RecomposeAll() { whole_ = true; }
  // PixelOfCell for the picture last taken.
  bool PixelOfCell(int column, int row, int columns, int rows, int* x, int* y) const;

 private:
  struct Span {
    int begin = 0;
    int end = 0;  // one past the last; no span when not above begin
  };
  Picture Kept() const;
  bool ShowsPixels(int columns, int rows) const;
  void Lay(int columns, int rows);
  void ComposeCell(const Picture& picture, int column, int row);

  // The picture last taken.
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
  std::array<uint32_t, 16> palette_{};
  std::vector<ScreenCell> cells_;
  int cursorColumn_ = 0;
  int cursorRow_ = 0;
  std::vector<GraphicsGlyph> glyphs_;
  std::vector<XorOutline> outlines_;
  // Where each pixel row changed since the last frame.
  std::vector<Span> changed_;
  bool whole_ = true;

  TermFrame frame_;
  // The graphics screen's cells from its pixels alone, before characters and outlines.
  std::vector<TermCell> pixelCells_;
  // The cells that characters or outlines changed in the last frame.
  std::vector<size_t> overlaid_;
  // The first pixel of each cell column and of each half row, and the cells each pixel column
  // and pixel row falls in.
  std::vector<int> xEdges_;
  std::vector<int> yEdges_;
  std::vector<Span> columnsOfX_;
  std::vector<Span> rowsOfY_;
};

// The bytes that turn a terminal showing `shown` into one showing `next`: only the cells that
// differ, unless the sizes differ (then the screen is cleared and drawn whole), each colour set
// as `colors` can show it. Ends with the cursor placed and shown, or hidden.
std::string EncodeTermFrame(const TermFrame* shown, const TermFrame& next, TermColors colors);

// The SGR parameters ("38;2;170;0;0", "48;5;124", "91") of a colour as foreground or
// background.
std::string ColorParameters(uint32_t rgb, bool foreground, TermColors colors);

// The xterm palette index (16..255) nearest to a colour, and the ANSI colour (0..15, 8..15 the
// bright ones) nearest to it.
int NearestXterm256(uint32_t rgb);
int NearestAnsi16(uint32_t rgb);

// The RGB value of an xterm palette index 16..255 (the 6 x 6 x 6 cube and the grey ramp).
uint32_t Xterm256Color(int index);
