#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/cell_sink.h"
#include "pc/display_driver.h"

class ScreenListener;

// The one graphics mode the adapter offers: its size and its number of colours (16 or 2).
struct GraphicsMode {
  int width = 640;
  int height = 480;
  int colors = 16;
};

// The one reader of a mode written WxH or WxHxC (decimal digits; C 16 or 2), the launcher's
// --mode. Sizes run from 16 to 4096 pixels; false on anything else, with `mode` untouched and
// the reason in `reason` when given.
bool ParseGraphicsMode(std::string_view text, GraphicsMode* mode, std::string* reason = nullptr);

// Result codes of the graphics library.
inline constexpr int kGrOk = 0;
inline constexpr int kGrNoInitGraph = -1;
inline constexpr int kGrNotDetected = -2;
inline constexpr int kGrInvalidMode = -10;
inline constexpr int kGrError = -11;

// InitGraph's driver argument: detect the adapter. The detected driver is reported as kVgaDriver.
inline constexpr int kDetect = 0;
inline constexpr int kVgaDriver = 9;

// Fill styles.
inline constexpr int kEmptyFill = 0;
inline constexpr int kSolidFill = 1;
inline constexpr int kCloseDotFill = 11;
inline constexpr int kUserFill = 12;

// Line styles; thickness is always one pixel.
inline constexpr int kSolidLine = 0;
inline constexpr int kDottedLine = 1;
inline constexpr int kCenterLine = 2;
inline constexpr int kDashedLine = 3;
inline constexpr int kUserBitLine = 4;
inline constexpr int kNormWidth = 1;

// Write modes of lines, rectangles and text; PutImage's copy and XOR.
inline constexpr int kCopyPut = 0;
inline constexpr int kXorPut = 1;

// Text: the default 8 x 8 font, horizontal; justification.
inline constexpr int kDefaultFont = 0;
inline constexpr int kHorizDir = 0;
inline constexpr int kLeftText = 0;
inline constexpr int kCenterText = 1;
inline constexpr int kRightText = 2;
inline constexpr int kBottomText = 0;
inline constexpr int kTopText = 2;

// The standard 16 colours as 0xRRGGBB.
inline constexpr std::array<uint32_t, 16> kStandardPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A BGI-style graphics library on an indexed framebuffer. It owns the framebuffer and the
// drawing settings, opens the display driver at InitGraph and tells its listener (the video
// system, which routes the text console) as graphics starts, pauses and ends. It is the sink of
// the console's BIOS output while graphics is on, and keeps the characters and XOR outlines that
// stand on the screen for drivers that show characters. Every operation clips to the screen:
// nothing is drawn or read outside the framebuffer. Colours above the mode's maximum are taken
// modulo 16 in the 16-colour mode; in the two-colour mode every colour but 0 is 1.
class Graphics : public CellSink {
 public:
  // Where the screen stands: before InitGraph or after CloseGraph (Off), showing the
  // framebuffer (GraphicsOn) or the text screen after RestoreCrtMode (TextOn).
  enum class Screen { Off, GraphicsOn, TextOn };

  // `driver` and `listener` (either may be null) must outlive the library.
  Graphics(DisplayDriver* driver, GraphicsMode mode, ScreenListener* listener = nullptr);
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  // Opens the driver and starts graphics in the highest mode. `graphDriver` and `graphMode`
  // receive the driver and mode in use; on failure GraphResult is nonzero, GraphErrorMsg tells
  // the driver's reason and the text console is left as it was. The driver path is not used:
  // the driver is built in.
  void InitGraph(int* graphDriver, int* graphMode, std::string_view pathToDriver);
  // The code of the last failed operation, reset to kGrOk by reading it.
  int GraphResult();
  std::string GraphErrorMsg(int errorCode) const;
  int GetMaxMode() const { return 0; }
  // Graphics on in `mode`, the screen cleared to 0 and every drawing setting at its default.
  void SetGraphMode(int mode);
  // Back to the text screen (cleared, cursor top-left); the driver stays open.
  void RestoreCrtMode();
  // Ends graphics: the driver is closed and console output goes to the terminal again.
  void CloseGraph();
  Screen ScreenState() const { return screen_; }

  int GetMaxX() const { return width_ - 1; }
  int GetMaxY() const { return height_ - 1; }
  int GetMaxColor() const { return maxColor_; }

  void ClearDevice();
  void PutPixel(int x, int y, int color) {
    if (static_cast<unsigned>(x) < static_cast<unsigned>(width_) &&
        static_cast<unsigned>(y) < static_cast<unsigned>(height_)) {
      pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] =
          colorMap_[static_cast<unsigned>(color) & 15u];
      changed_ = true;
    }
  }
  // The colour of a pixel; 0 outside the screen.
  int GetPixel(int x, int y) const;

  void SetColor(int color);
  int GetColor() const { return color_; }
  // Both end points drawn, in the current colour, line style and write mode.
  void Line(int x1, int y1, int x2, int y2);
  void SetLineStyle(int lineStyle, uint16_t pattern, int thickness);
  void SetWriteMode(int mode);
  // The outline of the rectangle of two inclusive corners, each pixel drawn once (so that XOR
  // drawing twice restores the screen), clipped.
  void Rectangle(int left, int top, int right, int bottom);

  // Bar's fill: a standard style, or kUserFill with the pattern last set.
  void SetFillStyle(int pattern, int color);
  // An 8 x 8 pattern, top row first, high bit leftmost; 1 bits in `color`, 0 bits in 0.
  void SetFillPattern(const std::array<uint8_t, 8>& pattern, int color);
  // Fills the rectangle without an outline, ignoring the write mode. The pattern is aligned to
  // the screen: pixel (x, y) takes bit 7 - x % 8 of row y % 8.
  void Bar(int left, int top, int right, int bottom);

  // One block's fill for FillBlockRow: an 8 x 8 pattern as SetFillPattern takes it (all 1 bits
  // for a solid fill) and its colour number.
  struct BlockFill {
    const std::array<uint8_t, 8>* pattern;
    int color;
  };
  // A row of blocks from the screen's left edge: block i is `blockWidth` x `blockHeight` pixels
  // at x = i * blockWidth, y = top, filled with fills[i]. The pixels are those of one Bar per
  // block with that fill, clipped to the screen, drawn row by row; the fill settings are left
  // as they were.
  void FillBlockRow(int top, int blockWidth, int blockHeight, std::span<const BlockFill> fills);
  // The same for solid blocks: block i in colour number colors[i].
  void FillBlockRow(int top, int blockWidth, int blockHeight, std::span<const uint8_t> colors);

  void SetTextStyle(int font, int direction, int charSize);
  void SetTextJustify(int horizontal, int vertical);
  int TextWidth(std::string_view text) const;
  int TextHeight(std::string_view text) const;
  void MoveTo(int x, int y);
  int GetX() const { return currentX_; }
  int GetY() const { return currentY_; }
  // Draws CP437 text at the current position in the current colour (the 1 bits of the glyphs
  // only); with left justification the position moves past the text.
  void OutText(std::string_view text);
  void OutTextXY(int x, int y, std::string_view text);

  // Images of a rectangle (inclusive corners, in any order). A rectangle partly or wholly off
  // the screen keeps only its on-screen part; PutImage then restores those pixels at the same
  // offsets and skips whatever falls outside the screen, so that GetImage followed by PutImage
  // at the same place gives back the on-screen pixels exactly.
  uint32_t ImageSize(int left, int top, int right, int bottom) const;
  void GetImage(int left, int top, int right, int bottom, std::vector<uint8_t>* image) const;
  // Puts an image taken by GetImage with its top-left corner at (left, top); `op` kCopyPut or
  // kXorPut. A buffer that GetImage did not make is ignored.
  void PutImage(int left, int top, std::span<const uint8_t> image, int op);

  // The BIOS character service in graphics modes: the 8 x 8 glyph of `character` in `color` on
  // black at text cell (column, row), counted from 1, that is pixel (8 (column - 1),
  // 8 (row - 1)).
  void DrawTextCell(int column, int row, uint8_t character, int color);
  // The console's BIOS output: the cell's glyph in its text colour on black.
  void PutCell(int column, int row, ScreenCell cell) override;

  // The characters drawn with OutText or DrawTextCell whose pixels still stand unchanged, the
  // latest at each place, in the order drawn.
  std::span<const GraphicsGlyph> StandingGlyphs();
  // The XOR rectangles drawn an odd number of times since the screen was last cleared.
  std::span<const XorOutline> StandingOutlines() const { return outlines_; }

  // The framebuffer, row by row, and the palette the mode shows it in.
  std::span<const uint8_t> Pixels() const { return pixels_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  std::array<uint32_t, 16> Palette() const;
  // True once after any change of the framebuffer or of the screen state.
  bool TakeChanged();

 private:
  void ResetSettings();
  uint8_t MapColor(int color) const { return colorMap_[static_cast<unsigned>(color) & 15u]; }
  void Plot(int x, int y, uint8_t color);
  void PlotLinePixel(int x, int y, uint8_t color, uint32_t* step);
  void DrawSpanH(int64_t x1, int64_t x2, int64_t y, uint8_t color, uint32_t* step);
  void DrawSpanV(int64_t x, int64_t y1, int64_t y2, uint8_t color, uint32_t* step);
  void DrawGlyph(int x, int y, uint8_t character, uint8_t color);
  // `run` ties the glyphs of one OutText together: its blanks stand while its other glyphs do.
  void KeepGlyph(const GraphicsGlyph& glyph, uint32_t run, bool inked);
  bool GlyphStands(const GraphicsGlyph& glyph) const;
  void Notify();

  DisplayDriver* driver_;
  ScreenListener* listener_;
  int width_;
  int height_;
  int maxColor_;
  std::array<uint8_t, 16> colorMap_{};
  std::vector<uint8_t> pixels_;
  Screen screen_ = Screen::Off;
  bool driverOpen_ = false;
  // Only a driver that shows characters reads the kept glyphs; a long walk's progress line
  // would otherwise cost a record per character for nothing.
  bool keepGlyphs_ = false;
  bool changed_ = true;
  int result_ = kGrOk;
  std::string driverError_;

  int color_ = 15;
  int writeMode_ = kCopyPut;
  uint16_t linePattern_ = 0xFFFF;
  int lineStyle_ = kSolidLine;
  int fillStyle_ = kSolidFill;
  int fillColor_ = 15;
  std::array<uint8_t, 8> userPattern_{};
  int textSize_ = 1;
  int justifyHorizontal_ = kLeftText;
  int justifyVertical_ = kTopText;
  int currentX_ = 0;
  int currentY_ = 0;
  struct KeptGlyph {
    GraphicsGlyph glyph;
    uint32_t run = 0;  // 0: a cell of the BIOS output, which stands on its own pixels
    bool inked = false;
  };
  std::vector<KeptGlyph> glyphs_;
  std::vector<GraphicsGlyph> standing_;
  uint32_t textRuns_ = 0;
  std::vector<XorOutline> outlines_;
};

// Told after every switch of the screen (graphics on, the text screen, off), so that the text
// console's output follows it.
class ScreenListener {
 public:
  virtual ~ScreenListener() = default;
  virtual void ScreenSwitched(Graphics& graphics, Graphics::Screen screen) = 0;
};
