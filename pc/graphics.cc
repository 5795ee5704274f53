/*
 * Keeps the graphics screen as one array of colour indexes, a byte per pixel, row after row from
 * the top, and draws lines, bars, text and images into it. Drawing clips to the screen, stores
 * into that array and sets changed_, which TakeChanged hands out and clears. InitGraph opens the
 * display driver and goes on to SetGraphMode, which resets the settings, blanks the pixels and
 * tells the listener. Errors wait in result_ until GraphResult reads them. Characters are drawn as
 * pixels and, if the driver shows characters, also remembered, so that StandingGlyphs can list
 * those whose pixels are still intact.
 */
#include "pc/graphics.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <unordered_set>

#include "pc/font.h"

namespace {

// The standard fill patterns, by style number. Close dots (11) are a dot on every other pixel
// of every other row, so that even a strip four pixels wide shows them.
constexpr std::array<std::array<uint8_t, 8>, 12> kFillPatterns = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // empty
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // solid
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},  // lines
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // light slashes
    {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x81},  // slashes
    {0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x81},  // backslashes
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // light backslashes
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // hatch
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // cross hatch
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},  // interleave
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // wide dots
    {0xAA, 0x00, 0x55, 0x00, 0xAA, 0x00, 0x55, 0x00},  // close dots
}};

// Indexed by line style and read from the high bit down: 0xF8F8 gives five pixels on, then three
// off. The user style has no entry, as SetLineStyle takes the caller's pattern for it.
constexpr std::array<uint16_t, 4> kLinePatterns = {0xFFFF, 0xCCCC, 0xF8F8, 0xF0F0};

// Coordinates beyond this are clipped in floating point before a line is stepped, so that the
// exact integer stepping below never overflows and never walks far outside the screen.
constexpr int kExactLimit = 1 << 24;

// The image header: the size of the whole rectangle, then the on-screen part's offset in it and
// its size, each a 32-bit little-endian number after a tag.
constexpr uint32_t kImageTag = 0x5A494D47;  // "ZIMG"
// Seven numbers with the tag, so 28 bytes; the pixels follow directly, one byte each.
constexpr size_t kImageHeader = 7 * 4;

// Shifting instead of copying memory gives the same byte order on any machine.
void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t GetLe32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The on-screen part of a rectangle: offset (dx, dy) from its top-left corner and size.
struct Clipped {
  // All zero means that nothing is on the screen. The fields are 64 bits wide so that differences
  // of any two int coordinates fit.
  int64_t dx = 0;
  int64_t dy = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// Corners are inclusive and may come in any order. With left -3 and right 4 the visible columns
// are 0 to 4, so dx is 3 and width is 5. Width and height are either both zero or both positive,
// so callers need test only one.
Clipped ClipRectangle(int left, int top, int right, int bottom, int screenWidth, int screenHeight) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const int64_t x1 = std::max<int64_t>(left, 0);
  const int64_t y1 = std::max<int64_t>(top, 0);
  const int64_t x2 = std::min<int64_t>(right, screenWidth - 1);
  const int64_t y2 = std::min<int64_t>(bottom, screenHeight - 1);
  Clipped c;
  if (x1 > x2 || y1 > y2) return c;
  c.dx = x1 - left;
  c.dy = y1 - top;
  c.width = x2 - x1 + 1;
  c.height = y2 - y1 + 1;
  return c;
}

// Liang-Barsky clipping of a segment to a box; false when nothing of it is inside.
bool ClipSegment(double* x1, double* y1, double* x2, double* y2, double minX, double minY,
                 double maxX, double maxY) {
  // t0 and t1 bound the part of the segment still inside, as fractions of the way from the first
  // end to the second.
  double t0 = 0.0;
  double t1 = 1.0;
  const double dx = *x2 - *x1;
  const double dy = *y2 - *y1;
  // One entry for each edge: left, right, top, bottom. A negative p means the segment crosses that
  // edge going in, a positive p going out; a negative q means the first end lies outside it.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {*x1 - minX, maxX - *x1, *y1 - minY, maxY - *y1};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge, so it is outside along its whole length or not
    // limited by the edge at all. This also keeps the division below from dividing by zero.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  // The first end is overwritten before the second is computed, and both are measured from the
  // original start.
  const double sx = *x1;
  const double sy = *y1;
  *x1 = sx + t0 * dx;
  *y1 = sy + t0 * dy;
  *x2 = sx + t1 * dx;
  *y2 = sy + t1 * dy;
  return true;
}

}  // namespace

// Reads texts such as "640x350" or "640x350x2"; without the third field the colours stay at the
// preset 16. The mode is written only when everything is valid, and reason may be null.
bool ParseGraphicsMode(std::string_view text, GraphicsMode* mode, std::string* reason) {
  // Up to three fields between "x"s, each of decimal digits only (no sign, no blanks); the
  // value saturates so that any number of digits is read without overflow, and the first byte
  // that is no digit ends the reading before it is taken into the value.
  std::array<long, 3> values{0, 0, 16};
  size_t count = 0;
  bool shaped = true;
  size_t start = 0;
  // The index runs one past the end so that the end of the text closes the last field just as an
  // "x" would.
  for (size_t i = 0; i <= text.size() && shaped; ++i) {
    if (i < text.size() && text[i] != 'x' && text[i] != 'X') continue;
    const std::string_view field = text.substr(start, i - start);
    // A fourth field or an empty one spoils the whole text, so "640x" and "x350" are both refused.
    if (count == values.size() || field.empty()) {
      shaped = false;
      break;
    }
    long value = 0;
    for (const char c : field) {
      if (c < '0' || c > '9') {
        shaped = false;
        break;
      }
      // The cap lies far above every accepted value, so a saturated number still fails the range
      // checks below, and 100000 * 10 + 9 fits even a 32-bit long.
      value = std::min(value * 10 + (c - '0'), 100000L);
    }
    if (!shaped) break;
    values[count++] = value;
    start = i + 1;
  }
  auto fail = [&](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  if (!shaped || count < 2) return fail("expected WxH or WxHxC");
  if (values[0] < 16 || values[0] > 4096 || values[1] < 16 || values[1] > 4096)
    return fail("width and height must be 16 to 4096");
  if (values[2] != 16 && values[2] != 2) return fail("colours must be 16 or 2");
  mode->width = static_cast<int>(values[0]);
  mode->height = static_cast<int>(values[1]);
  mode->colors = static_cast<int>(values[2]);
  return true;
}

// The pixel array is sized from the clamped width_ and height_, so the class must declare those
// two before pixels_: members are initialised in declaration order. maxColor_ is either 1 or 15,
// which lets other methods use it as a bit mask too.
Graphics::Graphics(DisplayDriver* driver, GraphicsMode mode, ScreenListener* listener)
    : driver_(driver),
      listener_(listener),
      width_(std::clamp(mode.width, 1, 4096)),
      height_(std::clamp(mode.height, 1, 4096)),
      maxColor_(mode.colors == 2 ? 1 : 15),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0) {
  // With two colours, 0 stays background and each other number becomes 1; with sixteen, each
  // number maps to itself.
  for (int c = 0; c < 16; ++c)
    colorMap_[static_cast<size_t>(c)] = static_cast<uint8_t>(maxColor_ == 1 ? (c != 0 ? 1 : 0) : c);
  ResetSettings();
}

// The values passed in are not read, only replaced, and either pointer may be null. While the
// driver is open a further call does not open it again but starts the graphics screen afresh.
void Graphics::InitGraph(int* graphDriver, int* graphMode, std::string_view /*pathToDriver*/) {
  driverError_.clear();
  if (!driverOpen_) {
    std::string error;
    if (driver_ == nullptr || !driver_->Open(width_, height_, &error)) {
      // Kept apart from the result code so that GraphErrorMsg can still give the driver's own
      // words after GraphResult has reset the code.
      driverError_ = driver_ == nullptr ? "no display driver" : error;
      result_ = kGrNotDetected;
      if (graphDriver) *graphDriver = -2;
      return;
    }
    driverOpen_ = true;
    keepGlyphs_ = driver_->ShowsCharacters();
  }
  if (graphDriver) *graphDriver = kVgaDriver;
  if (graphMode) *graphMode = GetMaxMode();
  // Set before SetGraphMode so that an error reported there is not wiped out.
  result_ = kGrOk;
  SetGraphMode(GetMaxMode());
}

// Reading resets the code, so a second call in a row returns kGrOk; a caller who needs the value
// twice must store it.
int Graphics::GraphResult() {
  return std::exchange(result_, kGrOk);
}

std::string Graphics::GraphErrorMsg(int errorCode) const {
  switch (errorCode) {
    case kGrOk:
      return "No error";
    case kGrNoInitGraph:
      return "Graphics not initialized";
    case kGrNotDetected:
      return driverError_.empty() ? "Graphics hardware not detected" : driverError_;
    case kGrInvalidMode:
      return "Invalid graphics mode";
    case kGrError:
      return "Graphics error";
    default:
      return "Graphics error (" + std::to_string(errorCode) + ")";
  }
}

// Any mode number in range gives the same screen size, as the size was fixed by the constructor.
// The listener is told last, so that it finds the screen blank and the settings reset.
void Graphics::SetGraphMode(int mode) {
  if (!driverOpen_) {
    result_ = kGrNoInitGraph;
    return;
  }
  if (mode < 0 || mode > GetMaxMode()) {
    result_ = kGrInvalidMode;
    return;
  }
  screen_ = Screen::GraphicsOn;
  ResetSettings();
  ClearDevice();
  changed_ = true;
  Notify();
}

void Graphics::Notify() {
  if (listener_) listener_->ScreenSwitched(*this, screen_);
}

// Pixels and settings are left as they are; it is the way back through SetGraphMode that clears
// them.
void Graphics::RestoreCrtMode() {
  if (!driverOpen_) {
    result_ = kGrNoInitGraph;
    return;
  }
  screen_ = Screen::TextOn;
  changed_ = true;
  Notify();
}

// Closing when nothing is open does nothing and reports no error. Clearing driverOpen_ makes the
// next InitGraph open the driver again.
void Graphics::CloseGraph() {
  if (!driverOpen_) return;
  if (driver_) driver_->Close();
  driverOpen_ = false;
  screen_ = Screen::Off;
  changed_ = true;
  Notify();
}

// lineStyle_ and linePattern_ must be set together, since drawing looks only at the pattern.
void Graphics::ResetSettings() {
  color_ = maxColor_;
  writeMode_ = kCopyPut;
  lineStyle_ = kSolidLine;
  linePattern_ = 0xFFFF;
  fillStyle_ = kSolidFill;
  fillColor_ = maxColor_;
  userPattern_.fill(0xFF);
  textSize_ = 1;
  justifyHorizontal_ = kLeftText;
  justifyVertical_ = kTopText;
  currentX_ = 0;
  currentY_ = 0;
}

void Graphics::ClearDevice() {
  std::fill(pixels_.begin(), pixels_.end(), uint8_t{0});
  // The records must go with the pixels: an outline left in the list would make the next XOR
  // drawing of it count as an erasure.
  glyphs_.clear();
  outlines_.clear();
  currentX_ = 0;
  currentY_ = 0;
  changed_ = true;
}

int Graphics::GetPixel(int x, int y) const {
  // As unsigned, a negative coordinate becomes a huge number, so one comparison checks both ends
  // of the range. Outside the screen the answer is 0, the same as for background.
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(width_) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(height_))
    return 0;
  return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void Graphics::SetColor(int color) {
  // Mapped once here, so that drawing code can store color_ as a pixel value without another look.
  color_ = MapColor(color);
}

void Graphics::SetLineStyle(int lineStyle, uint16_t pattern, int /*thickness*/) {
  // A bad style leaves the former one in force, and the check keeps the table index below in
  // range. The pattern argument counts only for kUserBitLine, and the thickness is not used.
  if (lineStyle < kSolidLine || lineStyle > kUserBitLine) {
    result_ = kGrError;
    return;
  }
  lineStyle_ = lineStyle;
  linePattern_ =
      lineStyle == kUserBitLine ? pattern : kLinePatterns[static_cast<size_t>(lineStyle)];
}

void Graphics::SetWriteMode(int mode) {
  // Any value but kXorPut means plain copying. The mode governs lines, rectangles and text; bars,
  // block rows, text cells and images do not look at it.
  writeMode_ = (mode == kXorPut) ? kXorPut : kCopyPut;
}

// One pixel of a line or rectangle: the line pattern decides whether it is drawn (the pattern
// walks on over pixels outside the screen too).
void Graphics::PlotLinePixel(int x, int y, uint8_t color, uint32_t* step) {
  // Step 0 takes bit 15, step 15 takes bit 0 and step 16 starts over. Wrapping of the 32-bit
  // counter does no harm, as its range is a multiple of 16.
  const bool on = (linePattern_ >> (15 - (*step & 15u))) & 1u;
  ++*step;
  if (on) Plot(x, y, color);
}

// One pixel of a line, rectangle or text, in the write mode.
void Graphics::Plot(int x, int y, uint8_t color) {
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(width_) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(height_))
    return;
  uint8_t& pixel =
      pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  // Drawing the same colour twice in XOR restores the old pixel. A copied colour is stored
  // unmasked, so it must already be mapped.
  pixel = writeMode_ == kXorPut ? static_cast<uint8_t>((pixel ^ color) & maxColor_) : color;
  changed_ = true;
}

// Both ends are inclusive and x1 must not exceed x2. Off-screen parts before the visible one still
// advance the step, so the dashes fall where they would on an endless screen.
void Graphics::DrawSpanH(int64_t x1, int64_t x2, int64_t y, uint8_t color, uint32_t* step) {
  if (x1 > x2) return;
  if (y < 0 || y >= height_) {
    *step += static_cast<uint32_t>(x2 - x1 + 1);
    return;
  }
  // Skip the part left of the screen without walking it pixel by pixel.
  if (x1 < 0) {
    *step += static_cast<uint32_t>(std::min<int64_t>(x2, -1) - x1 + 1);
    // From -5 to 10 the step has moved on by 5 and drawing starts at 0. A span from -10 to -3
    // counts its 8 pixels and then draws nothing, since its end lies before 0.
    x1 = 0;
  }
  // Pixels beyond the right edge are not counted in the step, so callers start a new step for each
  // span.
  const int64_t last = std::min<int64_t>(x2, width_ - 1);
  for (int64_t x = x1; x <= last; ++x)
    PlotLinePixel(static_cast<int>(x), static_cast<int>(y), color, step);
}

// The same as DrawSpanH with the axes exchanged, including how the step advances over the part
// above the screen.
void Graphics::DrawSpanV(int64_t x, int64_t y1, int64_t y2, uint8_t color, uint32_t* step) {
  if (y1 > y2) return;
  if (x < 0 || x >= width_) {
    *step += static_cast<uint32_t>(y2 - y1 + 1);
    return;
  }
  if (y1 < 0) {
    *step += static_cast<uint32_t>(std::min<int64_t>(y2, -1) - y1 + 1);
    y1 = 0;
  }
  const int64_t last = std::min<int64_t>(y2, height_ - 1);
  for (int64_t y = y1; y <= last; ++y)
    PlotLinePixel(static_cast<int>(x), static_cast<int>(y), color, step);
}

// Both ends are drawn. Slanted lines start the pattern at the first end, but level and upright
// ones always run left to right or top to bottom, whichever end was given first.
void Graphics::Line(int x1, int y1, int x2, int y2) {
  const uint8_t color = static_cast<uint8_t>(color_);
  uint32_t step = 0;
  if (std::abs(static_cast<int64_t>(x1)) > kExactLimit ||
      std::abs(static_cast<int64_t>(y1)) > kExactLimit ||
      std::abs(static_cast<int64_t>(x2)) > kExactLimit ||
      std::abs(static_cast<int64_t>(y2)) > kExactLimit) {
    // Doubles hold every int exactly. After clipping, the ends lie within a pixel of the screen,
    // so the pattern then starts at the clipped end rather than the original one.
    double fx1 = x1, fy1 = y1, fx2 = x2, fy2 = y2;
    if (!ClipSegment(&fx1, &fy1, &fx2, &fy2, -1.0, -1.0, width_, height_)) return;
    x1 = static_cast<int>(std::lround(fx1));
    y1 = static_cast<int>(std::lround(fy1));
    x2 = static_cast<int>(std::lround(fx2));
    y2 = static_cast<int>(std::lround(fy2));
  }
  // Level and upright lines leave here, a single point among them, so the major extent is above
  // zero when the stepping below divides by it.
  if (y1 == y2) {
    DrawSpanH(std::min(x1, x2), std::max(x1, x2), y1, color, &step);
    return;
  }
  if (x1 == x2) {
    DrawSpanV(x1, std::min(y1, y2), std::max(y1, y2), color, &step);
    return;
  }
  // Pixel i along the major axis lies at minor offset floor((2 i d + D) / (2 D)), with D and d
  // the major and minor extents: the Bresenham line, in closed form so that the walk can start
  // where the line enters the screen.
  const int64_t dx = std::abs(static_cast<int64_t>(x2) - x1);
  const int64_t dy = std::abs(static_cast<int64_t>(y2) - y1);
  const int64_t sx = x2 >= x1 ? 1 : -1;
  const int64_t sy = y2 >= y1 ? 1 : -1;
  const bool xMajor = dx >= dy;
  const int64_t major = xMajor ? dx : dy;
  const int64_t minor = xMajor ? dy : dx;
  const int64_t majorStart = xMajor ? x1 : y1;
  const int64_t majorDir = xMajor ? sx : sy;
  const int64_t majorSize = xMajor ? width_ : height_;
  // The steps i for which the major coordinate is on the screen.
  int64_t first = 0;
  int64_t last = major;
  // With a start at -5 going right, step 5 is the first on the screen, at coordinate 0.
  if (majorDir > 0) {
    first = std::max<int64_t>(first, -majorStart);
    last = std::min<int64_t>(last, majorSize - 1 - majorStart);
  } else {
    // Going left from 700 on a screen 640 wide, step 61 reaches column 639 and step 700 reaches
    // column 0.
    first = std::max<int64_t>(first, majorStart - (majorSize - 1));
    last = std::min<int64_t>(last, majorStart);
  }
  // Starting the pattern at the skipped step count keeps the dashes in place when part of the line
  // is off the screen.
  step = static_cast<uint32_t>(std::max<int64_t>(first, 0));
  for (int64_t i = first; i <= last; ++i) {
    // With extents 4 and 2 the offsets for steps 0 to 4 are 0, 1, 1, 2, 2: halves round away from
    // the start. Extents are at most 2^25, so the product stays near 2^51.
    const int64_t offset = (2 * i * minor + major) / (2 * major);
    const int64_t x = xMajor ? x1 + sx * i : x1 + sx * offset;
    const int64_t y = xMajor ? y1 + sy * offset : y1 + sy * i;
    // Only the major coordinate was limited beforehand; Plot drops pixels whose minor coordinate
    // is off the screen.
    PlotLinePixel(static_cast<int>(x), static_cast<int>(y), color, &step);
  }
}

void Graphics::Rectangle(int left, int top, int right, int bottom) {
  // Ordering the corners first also lets the search below recognise an outline given from its
  // opposite corner.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (writeMode_ == kXorPut) {
    // Drawing the same outline again in XOR takes it off the screen.
    const XorOutline outline{left, top, right, bottom};
    const auto found = std::find(outlines_.begin(), outlines_.end(), outline);
    if (found != outlines_.end()) {
      outlines_.erase(found);
    } else {
      // Only a handful stand at a time; a program that never erases them must not grow this.
      if (outlines_.size() >= 64) outlines_.erase(outlines_.begin());
      outlines_.push_back(outline);
    }
  }
  const uint8_t color = static_cast<uint8_t>(color_);
  const int64_t l = left, t = top, r = right, b = bottom;
  uint32_t step = 0;
  // The four sides share no pixel, since a corner plotted twice in XOR would vanish. The top takes
  // both its corners, the right side the lower right one, the bottom the lower left one. From (0,
  // 0) to (2, 2) that is 3 + 2 + 2 + 1 = 8 pixels.
  DrawSpanH(l, r, t, color, &step);
  if (b > t) {
    step = 0;
    DrawSpanV(r, t + 1, b, color, &step);
    step = 0;
    DrawSpanH(l, r - 1, b, color, &step);
    // In a rectangle one pixel wide the right side has already drawn the whole column, and the
    // bottom span was empty.
    if (r > l) {
      step = 0;
      DrawSpanV(l, t + 1, b - 1, color, &step);
    }
  }
}

void Graphics::SetFillStyle(int pattern, int color) {
  // This check is what lets Bar use fillStyle_ as a table index. A refused call keeps both the
  // former pattern and the former colour.
  if (pattern < kEmptyFill || pattern > kUserFill) {
    result_ = kGrError;
    return;
  }
  fillStyle_ = pattern;
  fillColor_ = MapColor(color);
}

void Graphics::SetFillPattern(const std::array<uint8_t, 8>& pattern, int color) {
  userPattern_ = pattern;
  fillStyle_ = kUserFill;
  fillColor_ = MapColor(color);
}

// Paints every pixel of the visible part, with colour 0 where the pattern bit is off, so nothing
// beneath shows through.
void Graphics::Bar(int left, int top, int right, int bottom) {
  const Clipped c = ClipRectangle(left, top, right, bottom, width_, height_);
  if (c.width == 0) return;
  // The offset counts from the smaller corner, whichever argument that was; the sum is on the
  // screen and so fits an int.
  const int x1 = static_cast<int>(std::min(left, right) + c.dx);
  const int y1 = static_cast<int>(std::min(top, bottom) + c.dy);
  const int w = static_cast<int>(c.width);
  const int h = static_cast<int>(c.height);
  const std::array<uint8_t, 8>& pattern =
      fillStyle_ == kUserFill ? userPattern_ : kFillPatterns[static_cast<size_t>(fillStyle_)];
  const uint8_t color = static_cast<uint8_t>(fillColor_);
  for (int y = y1; y < y1 + h; ++y) {
    uint8_t* row = &pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_)];
    // Patterns are anchored to the screen, not to the bar, so that bars side by side join without
    // a seam.
    const uint8_t bits = pattern[static_cast<size_t>(y & 7)];
    if (bits == 0xFF || bits == 0x00) {
      std::memset(row + x1, bits ? color : 0, static_cast<size_t>(w));
      continue;
    }
    for (int x = x1; x < x1 + w; ++x) row[x] = ((bits >> (7 - (x & 7))) & 1) ? color : uint8_t{0};
  }
  changed_ = true;
}

// Lays the fills side by side from the left edge of the screen: three fills of width 16 cover
// columns 0 to 47. Parts beyond the screen are cut off. Each fill must point to a pattern, because
// all of them may be read.
void Graphics::FillBlockRow(int top, int blockWidth, int blockHeight,
                            std::span<const BlockFill> fills) {
  if (blockWidth <= 0 || blockHeight <= 0 || fills.empty()) return;
  const int64_t yEnd = std::min<int64_t>(int64_t{top} + blockHeight, height_);
  const int64_t xEnd =
      std::min<int64_t>(int64_t{blockWidth} * static_cast<int64_t>(fills.size()), width_);
  if (top >= height_ || yEnd <= 0 || xEnd <= 0) return;
  const auto w = static_cast<size_t>(blockWidth);
  const bool solid = std::all_of(fills.begin(), fills.end(), [](const BlockFill& f) {
    return std::all_of(f.pattern->begin(), f.pattern->end(), [](uint8_t b) { return b == 0xFF; });
  });
  const auto rowOf = [&](int64_t y) {
    return &pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_)];
  };
  const auto drawRow = [&](int64_t y) {
    uint8_t* row = rowOf(y);
    size_t x = 0;
    for (const BlockFill& fill : fills) {
      // Blocks that would begin past the visible end are skipped; the one that straddles it is
      // shortened by the next line.
      if (x >= static_cast<size_t>(xEnd)) break;
      const size_t end = std::min(x + w, static_cast<size_t>(xEnd));
      const uint8_t color = MapColor(fill.color);
      const uint8_t bits = (*fill.pattern)[static_cast<size_t>(y & 7)];
      if (bits == 0xFF) {
        for (size_t i = x; i < end; ++i) row[i] = color;
      } else if (bits == 0x00) {
        for (size_t i = x; i < end; ++i) row[i] = 0;
      } else {
        for (size_t i = x; i < end; ++i)
          row[i] = ((bits >> (7 - (i & 7))) & 1) ? color : uint8_t{0};
      }
      x += w;
    }
  };
  const int64_t yBegin = std::max<int64_t>(top, 0);
  if (solid) {
    // Every row of a solid block row is the same: draw one and copy it.
    drawRow(yBegin);
    for (int64_t y = yBegin + 1; y < yEnd; ++y)
      std::memcpy(rowOf(y), rowOf(yBegin), static_cast<size_t>(xEnd));
  } else {
    // Patterned rows depend on y, so they cannot be copied from the first one.
    for (int64_t y = yBegin; y < yEnd; ++y) drawRow(y);
  }
  changed_ = true;
}

// The plain-colour form: builds the topmost visible row once and copies it down to the others.
void Graphics::FillBlockRow(int top, int blockWidth, int blockHeight,
                            std::span<const uint8_t> colors) {
  if (blockWidth <= 0 || blockHeight <= 0 || colors.empty()) return;
  const int64_t yEnd = std::min<int64_t>(int64_t{top} + blockHeight, height_);
  const int64_t xEnd =
      std::min<int64_t>(int64_t{blockWidth} * static_cast<int64_t>(colors.size()), width_);
  if (top >= height_ || yEnd <= 0 || xEnd <= 0) return;
  const int64_t yBegin = std::max<int64_t>(top, 0);
  uint8_t* first = &pixels_[static_cast<size_t>(yBegin) * static_cast<size_t>(width_)];
  const auto w = static_cast<size_t>(blockWidth);
  const auto end = static_cast<size_t>(xEnd);
  size_t x = 0;
  size_t i = 0;
  // Whole blocks, then the part of the last that the screen holds.
  if (w <= 8) {
    // Short blocks: a call per block would cost more than the stores.
    for (; x + w <= end; x += w, ++i) {
      const uint8_t color = MapColor(colors[i]);
      for (size_t k = 0; k < w; ++k) first[x + k] = color;
    }
  }
  // Goes on from wherever the short-block loop stopped, which for short blocks leaves nothing to
  // do here.
  for (; x + w <= end; x += w, ++i) std::memset(first + x, MapColor(colors[i]), w);
  // With blocks of 50 on a screen 320 wide, six whole blocks end at 300 and the seventh gets the
  // last 20 pixels. Index i is still valid, as xEnd never exceeds the total width of the blocks.
  if (x < end) std::memset(first + x, MapColor(colors[i]), end - x);
  for (int64_t y = yBegin + 1; y < yEnd; ++y)
    std::memcpy(first + static_cast<size_t>(y - yBegin) * static_cast<size_t>(width_), first, end);
  changed_ = true;
}

void Graphics::SetTextStyle(int font, int /*direction*/, int charSize) {
  // An unknown font only reports an error; the size takes effect either way.
  if (font != kDefaultFont) result_ = kGrError;
  textSize_ = std::clamp(charSize, 1, 10);
}

void Graphics::SetTextJustify(int horizontal, int vertical) {
  // Both values are checked before either is stored, so a refused call changes neither.
  if (horizontal < kLeftText || horizontal > kRightText || vertical < kBottomText ||
      vertical > kTopText) {
    result_ = kGrError;
    return;
  }
  justifyHorizontal_ = horizontal;
  justifyVertical_ = vertical;
}

int Graphics::TextWidth(std::string_view text) const {
  // Capping the length at 2^20 characters keeps the product within an int: at size 10 it is
  // 83,886,080.
  return static_cast<int>(std::min<size_t>(text.size(), 1u << 20)) * 8 * textSize_;
}

int Graphics::TextHeight(std::string_view /*text*/) const {
  return 8 * textSize_;
}

void Graphics::MoveTo(int x, int y) {
  currentX_ = x;
  currentY_ = y;
}

// Each set bit becomes a square of textSize_ pixels: at size 2, column 3 covers x + 6 and x + 7.
// Clear bits leave the background alone, and the pixels go through Plot, so XOR applies.
void Graphics::DrawGlyph(int x, int y, uint8_t character, uint8_t color) {
  const Glyph8x8& glyph = kFont8x8[character];
  for (int row = 0; row < 8; ++row) {
    const uint8_t bits = glyph[static_cast<size_t>(row)];
    if (bits == 0) continue;
    for (int col = 0; col < 8; ++col) {
      if (!((bits >> (7 - col)) & 1)) continue;
      for (int sy = 0; sy < textSize_; ++sy) {
        for (int sx = 0; sx < textSize_; ++sx) {
          // Computed in 64 bits and checked before narrowing, since x near the int limit would
          // otherwise overflow.
          const int64_t px = static_cast<int64_t>(x) + col * textSize_ + sx;
          const int64_t py = static_cast<int64_t>(y) + row * textSize_ + sy;
          if (px < 0 || py < 0 || px >= width_ || py >= height_) continue;
          Plot(static_cast<int>(px), static_cast<int>(py), color);
        }
      }
    }
  }
}

// The given point is the left end, middle or right end of the text, and likewise its top, middle
// or bottom. Ten characters at size 1 centred on 160 are 80 wide and start at 120.
void Graphics::OutTextXY(int x, int y, std::string_view text) {
  const int64_t w = TextWidth(text);
  const int64_t h = TextHeight(text);
  int64_t left = x;
  if (justifyHorizontal_ == kCenterText) left -= w / 2;
  if (justifyHorizontal_ == kRightText) left -= w;
  int64_t top = y;
  if (justifyVertical_ == kCenterText) top -= h / 2;
  if (justifyVertical_ == kBottomText) top -= h;
  const int64_t advance = 8 * textSize_;
  // Gives all characters of this call one number. Zero is skipped when the counter wraps, because
  // it marks glyphs that belong to no text.
  const uint32_t run = ++textRuns_ == 0 ? ++textRuns_ : textRuns_;
  for (size_t i = 0; i < text.size(); ++i) {
    const int64_t gx = left + static_cast<int64_t>(i) * advance;
    // Later characters lie further right, so the loop can end here, while one left of the screen
    // is merely skipped because its successors may be visible.
    if (gx >= width_) break;
    if (gx + advance <= 0 || top >= height_ || top + h <= 0) continue;
    const auto character = static_cast<uint8_t>(text[i]);
    DrawGlyph(static_cast<int>(gx), static_cast<int>(top), character, static_cast<uint8_t>(color_));
    // Characters of the default size can be shown as characters; whether they still stand is
    // told by their pixels.
    if (textSize_ == 1) {
      // A glyph without set pixels cannot be recognised on the screen, so StandingGlyphs judges it
      // by the other characters of its run.
      bool inked = false;
      for (uint8_t bits : kFont8x8[character]) inked = inked || bits != 0;
      KeepGlyph(GraphicsGlyph{static_cast<int>(gx), static_cast<int>(top), character,
                              static_cast<uint8_t>(color_), false},
                run, inked);
    }
  }
}

void Graphics::OutText(std::string_view text) {
  OutTextXY(currentX_, currentY_, text);
  // The position moves only for left-justified text; otherwise it stays put.
  if (justifyHorizontal_ == kLeftText) {
    const int64_t moved = static_cast<int64_t>(currentX_) + TextWidth(text);
    currentX_ = static_cast<int>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
  }
}

uint32_t Graphics::ImageSize(int left, int top, int right, int bottom) const {
  const Clipped c = ClipRectangle(left, top, right, bottom, width_, height_);
  // Counts visible pixels only: a 10 by 10 rectangle fully on the screen needs 128 bytes, one
  // wholly outside just the 28 of the header.
  return static_cast<uint32_t>(kImageHeader + static_cast<size_t>(c.width * c.height));
}

void Graphics::GetImage(int left, int top, int right, int bottom,
                        std::vector<uint8_t>* image) const {
  const Clipped c = ClipRectangle(left, top, right, bottom, width_, height_);
  image->assign(ImageSize(left, top, right, bottom), 0);
  uint8_t* out = image->data();
  // The full size is recorded even where the screen cut the rectangle: columns -3 to 4 give full
  // width 8, offset 3 and stored width 5.
  const int64_t fullWidth = static_cast<int64_t>(std::max(left, right)) - std::min(left, right) + 1;
  const int64_t fullHeight =
      static_cast<int64_t>(std::max(top, bottom)) - std::min(top, bottom) + 1;
  PutLe32(out, kImageTag);
  PutLe32(out + 4, static_cast<uint32_t>(fullWidth));
  PutLe32(out + 8, static_cast<uint32_t>(fullHeight));
  PutLe32(out + 12, static_cast<uint32_t>(c.dx));
  PutLe32(out + 16, static_cast<uint32_t>(c.dy));
  PutLe32(out + 20, static_cast<uint32_t>(c.width));
  PutLe32(out + 24, static_cast<uint32_t>(c.height));
  out += kImageHeader;
  const int64_t x1 = std::min(left, right) + c.dx;
  const int64_t y1 = std::min(top, bottom) + c.dy;
  for (int64_t y = 0; y < c.height; ++y) {
    const uint8_t* row = &pixels_[static_cast<size_t>((y1 + y) * width_ + x1)];
    std::memcpy(out, row, static_cast<size_t>(c.width));
    out += c.width;
  }
}

// The position is that of the whole rectangle, so the stored offset is added to put the visible
// part back where it was. An image with a wrong tag or size is ignored without an error.
void Graphics::PutImage(int left, int top, std::span<const uint8_t> image, int op) {
  if (image.size() < kImageHeader || GetLe32(image.data()) != kImageTag) return;
  const int64_t dx = GetLe32(image.data() + 12);
  const int64_t dy = GetLe32(image.data() + 16);
  const int64_t w = GetLe32(image.data() + 20);
  const int64_t h = GetLe32(image.data() + 24);
  // Two 32-bit factors cannot overflow 64 unsigned bits, and an exact match keeps every index in
  // the loops below within the image.
  if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) != image.size() - kImageHeader) return;
  const uint8_t* in = image.data() + kImageHeader;
  for (int64_t y = 0; y < h; ++y) {
    const int64_t sy = static_cast<int64_t>(top) + dy + y;
    if (sy < 0 || sy >= height_) continue;
    for (int64_t x = 0; x < w; ++x) {
      const int64_t sx = static_cast<int64_t>(left) + dx + x;
      if (sx < 0 || sx >= width_) continue;
      uint8_t& pixel = pixels_[static_cast<size_t>(sy * width_ + sx)];
      // The mask keeps the value within the colours of this screen, even for an image taken with
      // more of them.
      const uint8_t value = static_cast<uint8_t>(in[y * w + x] & maxColor_);
      pixel = op == kXorPut ? static_cast<uint8_t>(pixel ^ value) : value;
    }
  }
  changed_ = true;
}

// Columns and rows count from 1, so cell (1, 1) is at pixel (0, 0). Ink and background are both
// overwritten, the latter with 0.
void Graphics::DrawTextCell(int column, int row, uint8_t character, int color) {
  const int x = 8 * (column - 1);
  const int y = 8 * (row - 1);
  const Glyph8x8& glyph = kFont8x8[character];
  const uint8_t ink = MapColor(color);
  if (x >= 0 && y >= 0 && x + 8 <= width_ && y + 8 <= height_) {
    // A whole cell on the screen: each glyph row as eight bytes at once.
    static constexpr auto kSpread = [] {
      // For each glyph row byte, holds eight bytes that are 0xFF where the pixel is set. The
      // leftmost pixel goes into the lowest byte, which little-endian memory puts first: 0x80
      // becomes 0xFF.
      std::array<uint64_t, 256> spread{};
      for (size_t bits = 0; bits < 256; ++bits) {
        for (size_t c = 0; c < 8; ++c) {
          if ((bits >> (7 - c)) & 1) spread[bits] |= uint64_t{0xFF} << (8 * c);
        }
      }
      return spread;
    }();
    static_assert(std::endian::native == std::endian::little, "pixel bytes are spread in place");
    // Repeats the ink in all eight bytes, so 5 becomes 0x0505050505050505 and the mask then picks
    // the set pixels.
    const uint64_t inks = uint64_t{0x0101010101010101} * ink;
    uint8_t* at =
        &pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
    for (size_t r = 0; r < 8; ++r, at += width_) {
      const uint64_t pixels = kSpread[glyph[r]] & inks;
      // Copied rather than stored through a 64-bit pointer, because the address need not be
      // aligned for one.
      std::memcpy(at, &pixels, sizeof pixels);
    }
    changed_ = true;
    return;
  }
  // A cell cut by the screen edge goes pixel by pixel.
  for (int r = 0; r < 8; ++r) {
    const int py = y + r;
    if (py < 0 || py >= height_) continue;
    const uint8_t bits = glyph[static_cast<size_t>(r)];
    for (int c = 0; c < 8; ++c) {
      const int px = x + c;
      if (px < 0 || px >= width_) continue;
      pixels_[static_cast<size_t>(py) * static_cast<size_t>(width_) + static_cast<size_t>(px)] =
          ((bits >> (7 - c)) & 1) ? ink : uint8_t{0};
    }
  }
  changed_ = true;
}

void Graphics::PutCell(int column, int row, ScreenCell cell) {
  // Only the low four bits of the attribute, the ink, are used. The glyph is kept as opaque and
  // inked with no run, so even a blank cell is checked by its own pixels, all of which must be 0.
  DrawTextCell(column, row, cell.character, cell.attribute & 0x0F);
  KeepGlyph(GraphicsGlyph{8 * (column - 1), 8 * (row - 1), cell.character,
                          MapColor(cell.attribute & 0x0F), true},
            0, true);
}

// Call this after drawing the glyph: a full list is pruned at once by comparing with the pixels,
// and a glyph not yet drawn would be thrown out.
void Graphics::KeepGlyph(const GraphicsGlyph& glyph, uint32_t run, bool inked) {
  if (!keepGlyphs_) return;
  glyphs_.push_back(KeptGlyph{glyph, run, inked});
  // A long highlight walk rewrites its progress line thousands of times between two frames.
  if (glyphs_.size() > 4096) StandingGlyphs();
}

// Every visible ink pixel must have the glyph's colour, and for an opaque glyph every other
// visible pixel must be 0. Parts off the screen are not judged, but a glyph wholly outside does
// not stand.
bool Graphics::GlyphStands(const GraphicsGlyph& glyph) const {
  const Glyph8x8& shape = kFont8x8[glyph.character];
  bool onScreen = false;
  for (int r = 0; r < 8; ++r) {
    const int y = glyph.y + r;
    if (y < 0 || y >= height_) continue;
    for (int c = 0; c < 8; ++c) {
      const int x = glyph.x + c;
      if (x < 0 || x >= width_) continue;
      onScreen = true;
      const uint8_t pixel =
          pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
      if ((shape[static_cast<size_t>(r)] >> (7 - c)) & 1) {
        if (pixel != glyph.color) return false;
      } else if (glyph.opaque && pixel != 0) {
        return false;
      }
    }
  }
  return onScreen;
}

namespace {

// The places a pass over the kept glyphs has seen: open addressing in one array, so that a pass
// over thousands of glyphs at a few dozen places allocates once rather than once per glyph.
class PlaceSet {
 public:
  // A power of two lets a mask replace the remainder, and the table stays less than half full, so
  // every probe meets a free slot and ends. For 3 places it has 8 slots.
  explicit PlaceSet(size_t most) : slots_(std::bit_ceil(2 * most + 2), kEmpty) {}
  // True when `place` was not in the set.
  bool Insert(uint64_t place) {
    // The place (-1, -1) has the same bits as the mark for a free slot, so a flag records it
    // instead.
    if (place == kEmpty) return !std::exchange(emptyTaken_, true);
    const size_t mask = slots_.size() - 1;
    // The low half of the product depends only on the low half of the place, which is y. Shifting
    // the high half down brings x in; without it all glyphs of one line would start at the same
    // slot.
    for (size_t i = static_cast<size_t>(place * 0x9E3779B97F4A7C15ull >> 32) & mask;;
         i = (i + 1) & mask) {
      if (slots_[i] == place) return false;
      if (slots_[i] == kEmpty) {
        slots_[i] = place;
        return true;
      }
    }
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  std::vector<uint64_t> slots_;
  bool emptyTaken_ = false;
};

}  // namespace

// Also prunes glyphs_ to what it returns. The span points into standing_, so it holds only until
// the next call, which KeepGlyph may make as well.
std::span<const GraphicsGlyph> Graphics::StandingGlyphs() {
  // From the latest back: the first glyph seen at a place wins, and only if its pixels stand.
  // The blanks of a text stand while one of its inked glyphs does.
  PlaceSet taken(glyphs_.size());
  std::unordered_set<uint32_t> standingRuns;
  std::vector<KeptGlyph> kept;
  for (auto it = glyphs_.rbegin(); it != glyphs_.rend(); ++it) {
    // Going through 32 bits unsigned keeps a negative y from spreading its sign over the half that
    // holds x.
    const uint64_t place = (static_cast<uint64_t>(static_cast<uint32_t>(it->glyph.x)) << 32) |
                           static_cast<uint32_t>(it->glyph.y);
    if (!taken.Insert(place)) continue;
    if (!it->inked) {
      // Kept for now, because inked glyphs of the same run may still come later in this backward
      // pass.
      kept.push_back(*it);
    } else if (GlyphStands(it->glyph)) {
      kept.push_back(*it);
      if (it->run != 0) standingRuns.insert(it->run);
    }
  }
  glyphs_.clear();
  standing_.clear();
  // The first pass collected the latest first; walking it backwards restores drawing order, which
  // the next call relies on to find the latest at the end.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    // A text of nothing but blanks has no inked glyph to vouch for it and is dropped as well.
    if (!it->inked && it->run != 0 && standingRuns.count(it->run) == 0) continue;
    glyphs_.push_back(*it);
    standing_.push_back(it->glyph);
  }
  return standing_;
}

std::array<uint32_t, 16> Graphics::Palette() const {
  // With two colours only entries 0 and 1 occur as pixels: black and white.
  if (maxColor_ == 15) return kStandardPalette;
  std::array<uint32_t, 16> palette{};
  palette[1] = 0xFFFFFF;
  return palette;
}

bool Graphics::TakeChanged() {
  // Taking the flag clears it, so all drawing between two calls counts as one change, and a second
  // reader would miss it.
  return std::exchange(changed_, false);
}
