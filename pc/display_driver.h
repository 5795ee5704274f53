#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pc/cell_sink.h"
#include "pc/pointer.h"

// One key as the BIOS keyboard delivers it: the character byte and the PC scan code. Grey cursor
// keys come as character E0h with their scan code, keypad ones with character 0.
struct BiosKey {
  uint8_t character = 0;
  uint8_t scanCode = 0;
};

// One input of a display driver: a key or a pointer event.
struct InputEvent {
  bool isPointer = false;
  BiosKey key;           // !isPointer
  PointerEvent pointer;  // isPointer
};

// A character drawn onto the graphics screen in the 8 x 8 font that still stands there: the
// top-left pixel of its glyph, its CP437 byte and colour, and whether its background was painted
// black (the BIOS character service) or left as it was (graphics text).
struct GraphicsGlyph {
  int x = 0;
  int y = 0;
  uint8_t character = ' ';
  uint8_t color = 15;
  bool opaque = false;
};

// An outline drawn in XOR that stands on the graphics screen: two inclusive corners.
struct XorOutline {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  friend bool operator==(const XorOutline&, const XorOutline&) = default;
};

// What the screen shows at a moment: indexed pixels and the RGB (0xRRGGBB) of each index. A
// driver that shows characters rather than pixels takes the text screen from `cells` and, on the
// graphics screen, the text drawn on it from `glyphs`.
struct Picture {
  int width = 0;
  int height = 0;
  std::span<const uint8_t> pixels;  // width * height, row by row
  std::array<uint32_t, 16> palette{};
  // The text screen: its 80 x 25 cells, row by row, and the cursor's column and row from 1;
  // empty while the graphics screen is shown.
  std::span<const ScreenCell> cells;
  int cursorColumn = 0;
  int cursorRow = 0;
  // The graphics screen: the characters and the XOR outlines that stand on it.
  std::span<const GraphicsGlyph> glyphs;
  std::span<const XorOutline> outlines;
  // The status line beside the picture (below it, never in it), in code page 437; empty for
  // none. Drivers that do not reserve room for it (ReserveStatusLine) do not show it.
  std::string_view status;
};

// Why a driver will deliver no more keys: its window or terminal was closed, or a signal asked
// the program to end.
struct DisplayEnd {
  enum class Cause { None, Closed, Signal };
  Cause cause = Cause::None;
  int signal = 0;  // Cause::Signal: its number
};

// A display driver shows pictures and delivers keys: the SDL2 window, the terminal or the
// off-screen one.
class DisplayDriver {
 public:
  virtual ~DisplayDriver() = default;
  // Starts the output for the graphics session; false with the driver's reason when it cannot.
  virtual bool Open(int width, int height, std::string* error) = 0;
  virtual void Close() = 0;
  // Shows the picture; called before the program blocks, so only what changed needs sending.
  virtual void Present(const Picture& picture) = 0;
  // Waits for a key: true with the key, false once timeoutMs have passed (negative: no limit),
  // at once when the driver has no keyboard of its own, and from the moment its End is set.
  virtual bool WaitKey(BiosKey* key, int timeoutMs) = 0;
  // The same for keys and pointer events alike; a driver without a pointer waits for a key.
  virtual bool WaitInput(InputEvent* event, int timeoutMs) {
    InputEvent key;
    if (!WaitKey(&key.key, timeoutMs)) return false;
    *event = key;
    return true;
  }
  // Asked before Open: room for the status line beside the picture. Drivers without it ignore
  // it, and a picture's status is then shown nowhere.
  virtual void ReserveStatusLine(bool /*reserve*/) {}
  virtual bool Headless() const = 0;
  // Set once the window or terminal is gone or a signal came: the program is to wind down.
  virtual DisplayEnd End() const { return {}; }
  // True while the driver draws on the terminal: lines for standard error wait until it has
  // given the terminal back.
  virtual bool OwnsTerminal() const { return false; }
  // True when the driver shows the characters drawn on graphics as characters (the frame's
  // glyphs); the others show pixels only, and the graphics library need not keep the glyphs.
  virtual bool ShowsCharacters() const { return false; }
  // True when the driver shows the text screen as pixels (a window); the others show it from
  // its cells or not at all, and the video system need not draw its pixels for them.
  virtual bool ShowsTextPixels() const { return true; }
};

// The part of the video system that the keyboard needs: showing the screen before it blocks,
// and writing screen snaps for the key script's @snap.
class ScreenSnapper {
 public:
  virtual ~ScreenSnapper() = default;
  virtual void PresentScreen() = 0;
  // .png: the picture as shown; .txt: the 25 lines of the text screen in UTF-8.
  virtual bool Snap(const std::string& path, std::string* error) = 0;
};
