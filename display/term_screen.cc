/*
 * Turns a picture into a grid of coloured character cells, and the difference between two such
 * grids into terminal escape sequences. ComposeTermFrame builds a frame from nothing: a request to
 * enlarge, the text screen, or the pixels with outlines and then characters laid over them.
 * TermComposer gives the same frames one after another by keeping the last picture: Take notes
 * which pixels changed, and Frame composes only the cells those fall in, puts back the cells that
 * were overlaid and lays the overlays again. Both ways share PixelCell, Edge and the overlay
 * functions, so their cells agree. EncodeTermFrame then writes the cells that differ, with colours
 * reduced to what the terminal shows.
 */
#include "display/term_screen.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "fs/cp437.h"

namespace {

// The 16 ANSI colours as the VGA shows them, in ANSI order (red before blue).
constexpr std::array<uint32_t, 16> kAnsiColors = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

// The six levels a channel can have in the 6 x 6 x 6 colour cube. The steps are uneven (95, then
// 40 each), so the nearest level can't be had by a plain division.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

constexpr char32_t kUpperHalfBlock = U'\u2580';
constexpr char32_t kBlackSquare = U'\u25A0';

// Squared distance in RGB, at most 3 * 255 * 255 = 195075. Without the root it still orders
// colours rightly, which is all the searches for the nearest one need. The channels are widened to
// signed values first, as a difference may be negative.
int64_t Distance(uint32_t a, uint32_t b) {
  const int64_t dr = static_cast<int64_t>((a >> 16) & 0xFF) - ((b >> 16) & 0xFF);
  const int64_t dg = static_cast<int64_t>((a >> 8) & 0xFF) - ((b >> 8) & 0xFF);
  const int64_t db = static_cast<int64_t>(a & 0xFF) - (b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

// Lightness for choosing a mark that shows on a colour.
bool IsLight(uint32_t rgb) {
  // The weights add up to 1000, so the limit stands for a lightness of 128 of 255 without any
  // fractions. 0xAAAAAA gives 170000 and is light; 0x00AA00 gives 587 * 170 = 99790 and is dark.
  const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return 299 * r + 587 * g + 114 * b > 128000;
}

// The colour most of the pixels of [x0, x1) x [y0, y1) have (the lower index on a tie), of
// pixels `width` a row.
uint8_t MostCommon(const uint8_t* pixels, int width, int x0, int x1, int y0, int y1) {
  // Most of the map's half cells are of one colour: those need no counting.
  const uint8_t first = pixels[static_cast<size_t>(y0) * static_cast<size_t>(width) + x0] & 15u;
  // Stays true while every pixel equals the first. The first other colour ends the scan, and the
  // full count below starts again from the top row.
  bool one = true;
  for (int y = y0; y < y1 && one; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = x0; x < x1; ++x) one = one && (row[x] & 15u) == first;
  }
  if (one) return first;
  std::array<int, 16> counts{};
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = x0; x < x1; ++x) ++counts[row[x] & 15u];
  }
  // max_element gives the first of equal counts, which is what makes the lower index win a tie.
  return static_cast<uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// The cell of pixel columns from `x0` and half rows from `yTop` and `yMiddle` to `yBottom`:
// its upper half over its lower one.
TermCell PixelCell(const Picture& picture, int x0, int x1, int yTop, int yMiddle, int yBottom) {
  // Two neighbouring edges can be the same pixel when there are more cells than pixels. Each range
  // is widened to one pixel here and below, so MostCommon always has something to count.
  x1 = std::max(x1, x0 + 1);
  const uint8_t* pixels = picture.pixels.data();
  const uint8_t upper =
      MostCommon(pixels, picture.width, x0, x1, yTop, std::max(yMiddle, yTop + 1));
  const uint8_t lower =
      MostCommon(pixels, picture.width, x0, x1, yMiddle, std::max(yBottom, yMiddle + 1));
  // Even where both halves agree and the cell is a space, the foreground holds the upper half's
  // colour. ComposeOutlines relies on that: it takes the foreground as the colour under its mark.
  return TermCell{upper == lower ? U' ' : kUpperHalfBlock, picture.palette[upper],
                  picture.palette[lower]};
}

// The cell at `column`, `row`, noted in `touched` when given.
TermCell& Touch(TermFrame& frame, int column, int row, std::vector<size_t>* touched) {
  // The index is taken row by row, as in TermFrame::At. One cell may be noted twice, by a run's
  // blank and then by its character; that does no harm, since TermComposer::Frame only copies the
  // cell back from pixelCells_.
  const size_t index =
      static_cast<size_t>(row) * static_cast<size_t>(frame.columns) + static_cast<size_t>(column);
  if (touched) touched->push_back(index);
  return frame.cells[index];
}

// The first pixel of cell `cell` of `cells` cells over `pixels` pixels; at least one pixel
// each, so that a terminal larger than the picture repeats pixels.
int Edge(int cell, int cells, int pixels) {
  // Rounds down, and multiplies in 64 bits so that the product can't overflow. With 100 cells over
  // 640 pixels, cells 0 to 3 begin at 0, 6, 12 and 19. Edge(cells, cells, pixels) is `pixels`, so
  // the end of each cell is the start of the next and no pixel is left out.
  return static_cast<int>(static_cast<int64_t>(cell) * pixels / cells);
}

// Writes on the top row only and cuts the line at the frame's width, since this runs just when the
// terminal is too small.
void ComposeRequest(TermFrame& frame) {
  const std::string line = "zirore: enlarge the terminal to " + std::to_string(kTermMinColumns) +
                           " x " + std::to_string(kTermMinRows) + " (now " +
                           std::to_string(frame.columns) + " x " + std::to_string(frame.rows) + ")";
  for (size_t i = 0; i < line.size() && static_cast<int>(i) < frame.columns; ++i)
    frame.At(static_cast<int>(i), 0) = TermCell{static_cast<char32_t>(line[i]), 0xAAAAAA, 0};
}

// Needs a frame of at least 80 x 25, which ComposeTermFrame has checked, as At does not check its
// arguments. With fewer than 2000 cells in the picture the frame stays blank.
void ComposeText(const Picture& picture, TermFrame& frame) {
  constexpr int kColumns = 80;
  constexpr int kRows = 25;
  if (picture.cells.size() < static_cast<size_t>(kColumns * kRows)) return;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const ScreenCell cell = picture.cells[static_cast<size_t>(row * kColumns + column)];
      TermCell& out = frame.At(column, row);
      out.character = Cp437ToUnicode(cell.character);
      // The low four bits of the attribute are the foreground and the next three the background;
      // the top bit is left out. 0x1E and 0x9E both give colour 14 on colour 1.
      out.foreground = picture.palette[cell.attribute & 0x0F];
      out.background = picture.palette[(cell.attribute >> 4) & 0x07];
    }
  }
  // The picture counts the cursor from 1 and the frame from 0. A position outside the 80 x 25
  // cells leaves the cursor hidden, as the frame starts.
  if (picture.cursorColumn >= 1 && picture.cursorColumn <= kColumns && picture.cursorRow >= 1 &&
      picture.cursorRow <= kRows) {
    frame.cursorShown = true;
    frame.cursorColumn = picture.cursorColumn - 1;
    frame.cursorRow = picture.cursorRow - 1;
  }
}

// Each terminal row shows two half rows, so the height is divided into twice as many parts as
// there are rows. With 25 rows over 480 pixels, row 1 has its edges at 19, 28 and 38: the upper
// half reads rows 19 to 27, the lower one 28 to 37. The column edges are the same for every row
// and worked out once.
void ComposePixels(const Picture& picture, TermFrame& frame) {
  const int halfRows = frame.rows * 2;
  std::vector<int> xEdges(static_cast<size_t>(frame.columns) + 1);
  for (int c = 0; c <= frame.columns; ++c)
    xEdges[static_cast<size_t>(c)] = Edge(c, frame.columns, picture.width);
  for (int row = 0; row < frame.rows; ++row) {
    const int yTop = Edge(2 * row, halfRows, picture.height);
    const int yMiddle = Edge(2 * row + 1, halfRows, picture.height);
    const int yBottom = Edge(2 * row + 2, halfRows, picture.height);
    for (int column = 0; column < frame.columns; ++column) {
      frame.At(column, row) =
          PixelCell(picture, xEdges[static_cast<size_t>(column)],
                    xEdges[static_cast<size_t>(column) + 1], yTop, yMiddle, yBottom);
    }
  }
}

// The cell of pixel (x, y), clamped to the frame.
int CellColumn(const TermFrame& frame, const Picture& picture, int64_t x) {
  // The clamp lets callers pass pixels outside the picture, such as an outline that runs over its
  // border. The width must be above zero; the callers run only once a picture with pixels is
  // known.
  return static_cast<int>(
      std::clamp<int64_t>(x * frame.columns / picture.width, 0, frame.columns - 1));
}
int CellRow(const TermFrame& frame, const Picture& picture, int64_t y) {
  return static_cast<int>(std::clamp<int64_t>(y * frame.rows / picture.height, 0, frame.rows - 1));
}

// Must run on cells that hold only pixels, because each mark takes its colours from what stands in
// the cell.
void ComposeOutlines(const Picture& picture, TermFrame& frame, std::vector<size_t>* touched) {
  for (const XorOutline& outline : picture.outlines) {
    // The outline stands one pixel around what it marks.
    const int64_t left = outline.left + 1, right = outline.right - 1;
    const int64_t top = outline.top + 1, bottom = outline.bottom - 1;
    // Leaves out an outline with nothing inside it, or one wholly outside the picture. Without
    // this the clamping below would pull it onto a cell at the border.
    if (right < left || bottom < top || right < 0 || bottom < 0 || left >= picture.width ||
        top >= picture.height)
      continue;
    // The cells whose middle lies inside, or else the one under the middle of the outline.
    bool marked = false;
    // Fills the cell with the colour of its upper half and draws the square in black or white,
    // whichever stands out on it.
    const auto mark = [&](int column, int row) {
      TermCell& cell = Touch(frame, column, row, touched);
      const uint32_t under = cell.foreground;
      cell.background = under;
      cell.foreground = IsLight(under) ? 0x000000 : 0xFFFFFF;
      cell.character = kBlackSquare;
      marked = true;
    };
    const int c0 = CellColumn(frame, picture, left);
    const int c1 = CellColumn(frame, picture, right);
    const int r0 = CellRow(frame, picture, top);
    const int r1 = CellRow(frame, picture, bottom);
    for (int row = r0; row <= r1; ++row) {
      // The middle of a cell in pixels, (2 * row + 1) / 2 cells from the top. Columns go the same
      // way: column 3 of 80 over 640 pixels has its middle at 7 * 640 / 160 = 28.
      const int64_t middleY =
          (2 * static_cast<int64_t>(row) + 1) * picture.height / (2 * frame.rows);
      if (middleY < top || middleY > bottom) continue;
      for (int column = c0; column <= c1; ++column) {
        const int64_t middleX =
            (2 * static_cast<int64_t>(column) + 1) * picture.width / (2 * frame.columns);
        if (middleX >= left && middleX <= right) mark(column, row);
      }
    }
    // A box smaller than a cell can miss every middle. With 80 columns over 640 pixels, an inside
    // of 13 to 15 misses the middle of cell 1, which is 12; its own middle, 14, falls in cell 1,
    // so that one is marked and the box stays visible.
    if (!marked)
      mark(CellColumn(frame, picture, (left + right) / 2),
           CellRow(frame, picture, (top + bottom) / 2));
  }
}

void ComposeGlyphs(const Picture& picture, TermFrame& frame, std::vector<size_t>* touched) {
  std::vector<GraphicsGlyph> glyphs(picture.glyphs.begin(), picture.glyphs.end());
  // Sorting by row and then column brings the glyphs of a run together, whatever order they were
  // drawn in. The sort is stable, so of two glyphs at the same place the later one is still
  // written last and shows.
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](const GraphicsGlyph& a, const GraphicsGlyph& b) {
                     return a.y != b.y ? a.y < b.y : a.x < b.x;
                   });
  const uint32_t black = picture.palette[0];
  size_t i = 0;
  while (i < glyphs.size()) {
    // A run: glyphs side by side on one pixel row.
    size_t end = i + 1;
    while (end < glyphs.size() && glyphs[end].y == glyphs[i].y &&
           glyphs[end].x == glyphs[end - 1].x + 8)
      ++end;
    const GraphicsGlyph& first = glyphs[i];
    // The row is chosen by a point four pixels below the glyph's top, not by the top itself. With
    // 25 rows over 480 pixels, a glyph at y = 16 goes to row 20 * 25 / 480 = 1, where its top
    // alone would give row 0.
    const int row = CellRow(frame, picture, static_cast<int64_t>(first.y) + 4);
    const int startColumn = CellColumn(frame, picture, first.x);
    const int lastCovered = CellColumn(frame, picture, static_cast<int64_t>(glyphs[end - 1].x) + 7);
    // Characters take one cell each however wide the terminal is, so a run may need fewer cells
    // than its pixels cover. All of them are blanked first. With 160 columns over 640 pixels,
    // three glyphs from x = 0 cover columns 0 to 5; the characters fill 0 to 2 and the rest stays
    // blank.
    for (int column = startColumn; column <= lastCovered; ++column)
      Touch(frame, column, row, touched) =
          TermCell{U' ', picture.palette[first.color & 15u], black};
    for (size_t k = i; k < end; ++k) {
      const int column = startColumn + static_cast<int>(k - i);
      // The run is not wrapped: characters past the right edge are dropped.
      if (column >= frame.columns) break;
      const GraphicsGlyph& glyph = glyphs[k];
      Touch(frame, column, row, touched) =
          TermCell{Cp437ToUnicode(glyph.character), picture.palette[glyph.color & 15u], black};
    }
    i = end;
  }
}

}  // namespace

TermColors ChooseTermColors(std::string_view colorTerm, int terminfoColors) {
  // COLORTERM goes before terminfo and must match exactly. An unknown count of 0, or one below
  // 256, falls back to the 16 colours.
  if (colorTerm == "truecolor" || colorTerm == "24bit") return TermColors::TrueColor;
  return terminfoColors >= 256 ? TermColors::Palette256 : TermColors::Palette16;
}

uint32_t Xterm256Color(int index) {
  if (index < 16) return kAnsiColors[static_cast<size_t>(std::max(index, 0))];
  // The grey ramp: 24 steps of 10, from 8 at index 232 to 238 at index 255.
  if (index >= 232) {
    const auto level = static_cast<uint32_t>(8 + 10 * (index - 232));
    return level << 16 | level << 8 | level;
  }
  // The index in the cube is 36 * r + 6 * g + b, taken apart here. For 124 that is 108, so r = 3
  // and g = b = 0, which gives 0xAF0000.
  const int cube = index - 16;
  const auto r = static_cast<uint32_t>(kCubeLevels[static_cast<size_t>(cube / 36)]);
  const auto g = static_cast<uint32_t>(kCubeLevels[static_cast<size_t>(cube / 6 % 6)]);
  const auto b = static_cast<uint32_t>(kCubeLevels[static_cast<size_t>(cube % 6)]);
  return r << 16 | g << 8 | b;
}

int NearestXterm256(uint32_t rgb) {
  // Indexes 0..15 are whatever the terminal's theme makes them: only 16..255 are fixed.
  int best = 16;
  // Only a smaller distance replaces the best, so the lower index wins a tie. 0xAA0000 gets 124
  // (0xAF0000), at a distance of 25.
  for (int index = 16; index < 256; ++index)
    if (Distance(rgb, Xterm256Color(index)) < Distance(rgb, Xterm256Color(best))) best = index;
  return best;
}

int NearestAnsi16(uint32_t rgb) {
  int best = 0;
  for (int index = 1; index < 16; ++index)
    if (Distance(rgb, kAnsiColors[static_cast<size_t>(index)]) <
        Distance(rgb, kAnsiColors[static_cast<size_t>(best)]))
      best = index;
  return best;
}

std::string ColorParameters(uint32_t rgb, bool foreground, TermColors colors) {
  switch (colors) {
    case TermColors::TrueColor:
      return std::string(foreground ? "38;2;" : "48;2;") + std::to_string((rgb >> 16) & 0xFF) +
             ";" + std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF);
    case TermColors::Palette256:
      return std::string(foreground ? "38;5;" : "48;5;") + std::to_string(NearestXterm256(rgb));
    case TermColors::Palette16: {
      const int index = NearestAnsi16(rgb);
      // The bright colours have codes of their own: index 9 as foreground gives 90 + 1 = 91, index
      // 4 as background gives 40 + 4 = 44.
      const int base = index < 8 ? (foreground ? 30 : 40) : (foreground ? 90 : 100);
      return std::to_string(base + index % 8);
    }
  }
  return {};
}

TermFrame ComposeTermFrame(const Picture& picture, int columns, int rows) {
  TermFrame frame;
  frame.columns = std::max(columns, 1);
  frame.rows = std::max(rows, 1);
  const TermCell blank{U' ', picture.palette[7], picture.palette[0]};
  frame.cells.assign(static_cast<size_t>(frame.columns) * static_cast<size_t>(frame.rows), blank);
  // The size is checked before the picture is looked at, so that ComposeText can count on its 80 x
  // 25 cells. The request has fixed colours and doesn't depend on the picture's palette.
  if (frame.columns < kTermMinColumns || frame.rows < kTermMinRows) {
    frame.cells.assign(frame.cells.size(), TermCell{U' ', 0xAAAAAA, 0});
    ComposeRequest(frame);
    return frame;
  }
  if (!picture.cells.empty()) {
    ComposeText(picture, frame);
    return frame;
  }
  // Negative sizes count as zero, as they would turn into huge values in size_t. A picture with
  // fewer pixels than its size asks for gives the blank frame, since PixelCell reads without
  // checking bounds.
  const size_t pixelCount = static_cast<size_t>(std::max(picture.width, 0)) *
                            static_cast<size_t>(std::max(picture.height, 0));
  if (pixelCount == 0 || picture.pixels.size() < pixelCount) return frame;
  ComposePixels(picture, frame);
  // The order matters: outlines read the colours the pixels left, and characters come last so that
  // they stay readable on a marked cell.
  ComposeOutlines(picture, frame, nullptr);
  ComposeGlyphs(picture, frame, nullptr);
  return frame;
}

bool PixelOfCell(const Picture& picture, int column, int row, int columns, int rows, int* x,
                 int* y) {
  // `x` and `y` are written only when the answer is true.
  if (columns < kTermMinColumns || rows < kTermMinRows || column < 0 || row < 0 ||
      column >= columns || row >= rows || picture.width <= 0 || picture.height <= 0)
    return false;
  if (!picture.cells.empty()) {
    constexpr int kCellWidth = 8, kCellHeight = 16;
    // On a picture 640 pixels wide the columns go up to 79, whose middle is pixel 636; column 80
    // lies beside the text and stands for nothing.
    if (column >= picture.width / kCellWidth || row >= picture.height / kCellHeight) return false;
    *x = column * kCellWidth + kCellWidth / 2;
    *y = row * kCellHeight + kCellHeight / 2;
    return true;
  }
  // Uses the same edges as ComposePixels, so a click finds the pixels the cell shows. Column 3 of
  // 80 over 640 pixels covers 24 to 31 and gives 27.
  const int x0 = Edge(column, columns, picture.width);
  const int x1 = std::max(Edge(column + 1, columns, picture.width), x0 + 1);
  const int y0 = Edge(2 * row, 2 * rows, picture.height);
  const int y1 = std::max(Edge(2 * row + 2, 2 * rows, picture.height), y0 + 1);
  *x = (x0 + x1 - 1) / 2;
  *y = (y0 + y1 - 1) / 2;
  return true;
}

bool TermComposer::PixelOfCell(int column, int row, int columns, int rows, int* x, int* y) const {
  // The leading :: picks the free function; without it the name would mean this member.
  return ::PixelOfCell(Kept(), column, row, columns, rows, x, y);
}

void TermComposer::Take(const Picture& picture) {
  const size_t pixelCount = static_cast<size_t>(std::max(picture.width, 0)) *
                            static_cast<size_t>(std::max(picture.height, 0));
  // Compares with the picture still kept, so it must come before the fields are replaced below.
  // The pixel counts are part of it because the row loop reads width * height pixels from both
  // buffers.
  const bool sameScreen = picture.width == width_ && picture.height == height_ &&
                          picture.palette == palette_ && picture.cells.empty() == cells_.empty() &&
                          picture.pixels.size() == pixels_.size() && pixelCount > 0 &&
                          pixels_.size() >= pixelCount;
  if (whole_ || !sameScreen) {
    // Stays set until Frame has composed every cell, so later calls of Take before that Frame also
    // copy the whole picture.
    whole_ = true;
    pixels_.assign(picture.pixels.begin(), picture.pixels.end());
  } else {
    // Most keys change a few rows, or a few pixels of a few: only those are looked into and
    // copied.
    const auto width = static_cast<size_t>(width_);
    // Keeps the spans already noted: Take may run several times before one Frame, and their
    // changes add up.
    changed_.resize(static_cast<size_t>(height_));
    for (size_t y = 0; y < changed_.size(); ++y) {
      const uint8_t* from = picture.pixels.data() + y * width;
      uint8_t* to = pixels_.data() + y * width;
      if (std::memcmp(from, to, width) == 0) continue;
      // The two scans need no bounds check, because memcmp has just found a differing byte in the
      // row.
      size_t begin = 0, end = width;
      while (from[begin] == to[begin]) ++begin;
      while (from[end - 1] == to[end - 1]) --end;
      std::memcpy(to + begin, from + begin, end - begin);
      Span& span = changed_[y];
      // An empty span is replaced, not widened, or its 0 would stretch the change back to the
      // row's start. Otherwise the spans are joined: 10 to 20 and then 40 to 45 become 10 to 45.
      if (span.end <= span.begin) span = Span{static_cast<int>(begin), static_cast<int>(end)};
      span.begin = std::min(span.begin, static_cast<int>(begin));
      span.end = std::max(span.end, static_cast<int>(end));
    }
  }
  width_ = picture.width;
  height_ = picture.height;
  palette_ = picture.palette;
  cells_.assign(picture.cells.begin(), picture.cells.end());
  cursorColumn_ = picture.cursorColumn;
  cursorRow_ = picture.cursorRow;
  glyphs_.assign(picture.glyphs.begin(), picture.glyphs.end());
  outlines_.assign(picture.outlines.begin(), picture.outlines.end());
}

// Puts the kept fields together as a Picture again, so that the functions for a whole picture
// serve TermComposer too. The status text isn't kept, since nothing drawn here uses it.
Picture TermComposer::Kept() const {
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

// True just when ComposeTermFrame would get as far as the pixels. The two sets of conditions must
// stay alike, or Frame would take the wrong way.
bool TermComposer::ShowsPixels(int columns, int rows) const {
  const size_t pixelCount =
      static_cast<size_t>(std::max(width_, 0)) * static_cast<size_t>(std::max(height_, 0));
  return columns >= kTermMinColumns && rows >= kTermMinRows && cells_.empty() && pixelCount > 0 &&
         pixels_.size() >= pixelCount;
}

// Works out all that depends only on the sizes of the terminal and the picture. It leaves old
// contents in the cells, so Frame must compose every one of them afterwards.
void TermComposer::Lay(int columns, int rows) {
  frame_.columns = columns;
  frame_.rows = rows;
  frame_.cells.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  frame_.cursorShown = false;
  frame_.cursorColumn = frame_.cursorRow = 0;
  pixelCells_.resize(frame_.cells.size());
  xEdges_.resize(static_cast<size_t>(columns) + 1);
  for (int c = 0; c <= columns; ++c) xEdges_[static_cast<size_t>(c)] = Edge(c, columns, width_);
  yEdges_.resize(2 * static_cast<size_t>(rows) + 1);
  for (int h = 0; h <= 2 * rows; ++h) yEdges_[static_cast<size_t>(h)] = Edge(h, 2 * rows, height_);
  // A cell reads the pixels from its first edge to the next, and at least one: where the
  // terminal has more cells than the picture pixels, one pixel falls in several cells.
  const auto spread = [](std::vector<Span>& of, int cell, int begin, int end) {
    for (int p = begin; p < end; ++p) {
      Span& span = of[static_cast<size_t>(p)];
      span.begin = std::min(span.begin, cell);
      span.end = std::max(span.end, cell + 1);
    }
  };
  // Starts as an inverted span, from which min and max grow the true one. With 1280 columns over
  // 640 pixels, pixel 5 falls in cells 10 and 11 and gets the span 10 to 12.
  columnsOfX_.assign(static_cast<size_t>(width_), Span{columns, 0});
  for (int c = 0; c < columns; ++c) {
    const int x0 = xEdges_[static_cast<size_t>(c)];
    spread(columnsOfX_, c, x0, std::max(xEdges_[static_cast<size_t>(c) + 1], x0 + 1));
  }
  rowsOfY_.assign(static_cast<size_t>(height_), Span{rows, 0});
  for (int r = 0; r < rows; ++r) {
    const int yTop = yEdges_[2 * static_cast<size_t>(r)];
    const int yMiddle = yEdges_[2 * static_cast<size_t>(r) + 1];
    const int yBottom = yEdges_[2 * static_cast<size_t>(r) + 2];
    // Covers all that PixelCell reads for the row, with the one pixel its lower half takes at
    // least. A shorter span would leave a cell unchanged when that pixel changes.
    spread(rowsOfY_, r, yTop, std::max(yBottom, yMiddle + 1));
  }
}

void TermComposer::ComposeCell(const Picture& picture, int column, int row) {
  const size_t index =
      static_cast<size_t>(row) * static_cast<size_t>(frame_.columns) + static_cast<size_t>(column);
  const size_t h = 2 * static_cast<size_t>(row);
  // The cell is kept twice: in pixelCells_ as the pixels alone give it, and in the frame, where
  // overlays may cover it.
  pixelCells_[index] = PixelCell(picture, xEdges_[static_cast<size_t>(column)],
                                 xEdges_[static_cast<size_t>(column) + 1], yEdges_[h],
                                 yEdges_[h + 1], yEdges_[h + 2]);
  frame_.cells[index] = pixelCells_[index];
}

const TermFrame& TermComposer::Frame(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  const Picture picture = Kept();
  if (!ShowsPixels(columns, rows)) {
    // The text screen and the request to enlarge are a few thousand cells at most.
    frame_ = ComposeTermFrame(picture, columns, rows);
    // The pixel cells no longer match the frame, so they are dropped, and the next graphics frame
    // is composed whole.
    pixelCells_.clear();
    changed_.clear();
    whole_ = true;
    return frame_;
  }
  if (whole_ || frame_.columns != columns || frame_.rows != rows) {
    Lay(columns, rows);
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < columns; ++column) ComposeCell(picture, column, row);
  } else {
    // For each terminal row, the columns to compose again, empty at first. One span a row may take
    // in unchanged cells between two changes; composing those gives the same result, only at some
    // cost.
    std::vector<Span> stale(static_cast<size_t>(rows), Span{columns, 0});
    for (size_t y = 0; y < changed_.size(); ++y) {
      const Span pixels = changed_[y];
      if (pixels.end <= pixels.begin) continue;
      // From the first cell of the first changed pixel to the last cell of the last one. With 80
      // columns over 640 pixels, a change of pixels 100 to 129 gives cells 12 to 16.
      const int first = columnsOfX_[static_cast<size_t>(pixels.begin)].begin;
      const int last = columnsOfX_[static_cast<size_t>(pixels.end) - 1].end;
      for (int r = rowsOfY_[y].begin; r < rowsOfY_[y].end; ++r) {
        Span& cells = stale[static_cast<size_t>(r)];
        cells.begin = std::min(cells.begin, first);
        cells.end = std::max(cells.end, last);
      }
    }
    for (int row = 0; row < rows; ++row) {
      const Span cells = stale[static_cast<size_t>(row)];
      for (int column = cells.begin; column < cells.end; ++column)
        ComposeCell(picture, column, row);
    }
    // Takes off the last frame's characters and marks. This must come before the new overlays: an
    // outline would otherwise take its colour from its own old mark, and what has moved away would
    // stay on the screen.
    for (const size_t index : overlaid_) frame_.cells[index] = pixelCells_[index];
  }
  // The changes are now in the frame, so noting starts afresh with one empty span for each pixel
  // row.
  changed_.assign(static_cast<size_t>(height_), Span{});
  overlaid_.clear();
  ComposeOutlines(picture, frame_, &overlaid_);
  ComposeGlyphs(picture, frame_, &overlaid_);
  whole_ = false;
  return frame_;
}

std::string EncodeTermFrame(const TermFrame* shown, const TermFrame& next, TermColors colors) {
  std::string out;
  out.reserve(next.cells.size() * 8);
  // With no earlier frame, or one of another size, there is nothing to compare cell by cell.
  const bool whole = shown == nullptr || shown->columns != next.columns || shown->rows != next.rows;
  // Colours are unknown at the start: the first cell sets both.
  bool known = false;
  uint32_t foreground = 0, background = 0;
  // Resets the attributes, moves to the top left and clears the screen.
  if (whole) out += "\x1b[0m\x1b[H\x1b[2J";
  int cursorColumn = -1, cursorRow = -1;  // where the terminal's cursor stands, if known
  for (int row = 0; row < next.rows; ++row) {
    for (int column = 0; column < next.columns; ++column) {
      const TermCell& cell = next.At(column, row);
      if (!whole && shown->At(column, row) == cell) continue;
      // Writing a character moves the terminal's cursor one column on, so neighbouring cells need
      // no move. A new row always gets one, and nothing depends on how the terminal wraps at its
      // right edge. Positions are sent counted from 1: column 9 of row 4 is "5;10".
      if (cursorRow != row || cursorColumn != column) {
        out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
      }
      std::string parameters;
      // Only a colour that differs from the last one sent is set, and both go into one sequence
      // when both change. White on blue in the 16 colours becomes "97;44".
      if (!known || cell.foreground != foreground)
        parameters += ColorParameters(cell.foreground, true, colors);
      if (!known || cell.background != background) {
        if (!parameters.empty()) parameters += ';';
        parameters += ColorParameters(cell.background, false, colors);
      }
      if (!parameters.empty()) out += "\x1b[" + parameters + "m";
      known = true;
      foreground = cell.foreground;
      background = cell.background;
      AppendUtf8(cell.character, &out);
      cursorRow = row;
      cursorColumn = column + 1;
    }
  }
  // Comes after the cells, because writing them moves the cursor. It is sent even when no cell
  // differs, so a cursor that only moved is still placed.
  if (next.cursorShown) {
    out += "\x1b[" + std::to_string(next.cursorRow + 1) + ";" +
           std::to_string(next.cursorColumn + 1) + "H\x1b[?25h";
  } else {
    out += "\x1b[?25l";
  }
  return out;
}
