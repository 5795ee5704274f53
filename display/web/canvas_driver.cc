#include "display/web/canvas_driver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "display/browser_keys.h"
#include "fs/cp437.h"

// The page's side, in web/library.js.
extern "C" {
void zirore_page_open(const char* title, int width, int height);
void zirore_page_close();
// The picture's pixels as the canvas takes them (width * height * 4 bytes, R G B A in memory
// order), of which rows [top, top + rows) are new.
void zirore_page_present(const uint32_t* rgba, int width, int height, int top, int rows);
void zirore_page_status(const char* utf8);
// The next input. A key press: its code and key into the buffers, and the shift state (bit 0
// Shift, 1 Ctrl, 2 Alt, 3 Caps Lock, 4 Num Lock) with bit 8 set. A pointer event: bit 9 set,
// and into `pointer` its kind, button, x, y, wheel steps, Ctrl and whether it is located (the
// numbers of PointerEvent). 0 when timeoutMs passed first, -1 once the page has let the program
// go. Waits (giving the browser its turn) unless timeoutMs is 0.
int zirore_page_next_input(int timeoutMs, char* code, int codeSize, char* key, int keySize,
                           int32_t* pointer);
}

bool CanvasDriver::Open(int width, int height, std::string* error) {
  (void)error;
  zirore_page_open(title_.c_str(), width, height);
  open_ = true;
  return true;
}

void CanvasDriver::Close() {
  if (open_) zirore_page_close();
  open_ = false;
  shownWidth_ = 0;
}

void CanvasDriver::Present(const Picture& picture) {
  if (!open_ || picture.width <= 0 || picture.height <= 0) return;
  if (statusLine_ && picture.status != shownStatus_) {
    shownStatus_ = picture.status;
    zirore_page_status(Cp437ToUtf8(shownStatus_).c_str());
  }
  const size_t width = static_cast<size_t>(picture.width);
  const size_t height = static_cast<size_t>(picture.height);
  const size_t count = width * height;
  const std::span<const uint8_t> pixels =
      picture.pixels.first(std::min(count, picture.pixels.size()));
  std::array<uint32_t, 16> colours{};
  for (size_t i = 0; i < colours.size(); ++i) {
    const uint32_t rgb = picture.palette[i];
    // Little-endian memory: R, G, B, A byte after byte, as ImageData holds them.
    colours[i] = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
  }
  // Where the size and the colours stay, only the rows between the first and the last that
  // changed are drawn again: an arrow moves the box over a few rows of the map.
  size_t top = 0;
  size_t bottom = height;
  if (picture.width == shownWidth_ && picture.height == shownHeight_ &&
      picture.palette == shownPalette_ && pixels.size() == count) {
    auto rowDiffers = [&](size_t row) {
      const auto from = pixels.begin() + static_cast<ptrdiff_t>(row * width);
      return !std::equal(from, from + static_cast<ptrdiff_t>(width),
                         shownPixels_.begin() + static_cast<ptrdiff_t>(row * width));
    };
    while (top < height && !rowDiffers(top)) ++top;
    if (top == height) return;
    while (bottom > top + 1 && !rowDiffers(bottom - 1)) --bottom;
  } else {
    shownWidth_ = picture.width;
    shownHeight_ = picture.height;
    shownPalette_ = picture.palette;
    // A picture short of its size is taken as ending in colour 0.
    shownPixels_.assign(count, 0);
    rgba_.assign(count, colours[0]);
  }
  for (size_t i = top * width; i < std::min(bottom * width, pixels.size()); ++i) {
    shownPixels_[i] = pixels[i];
    rgba_[i] = colours[pixels[i] & 15];
  }
  zirore_page_present(rgba_.data(), picture.width, picture.height, static_cast<int>(top),
                      static_cast<int>(bottom - top));
}

bool CanvasDriver::WaitKey(BiosKey* key, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    InputEvent event;
    if (!WaitInput(&event, timeoutMs)) return false;
    if (!event.isPointer) {
      *key = event.key;
      return true;
    }
    // A pointer event is passed over here, within the time asked.
    if (timeoutMs > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      timeoutMs = static_cast<int>(std::max<int64_t>(left.count(), 0));
    }
  }
}

bool CanvasDriver::WaitInput(InputEvent* event, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (closed_) return false;
    std::array<char, 32> code{};
    std::array<char, 16> typed{};
    std::array<int32_t, 7> pointer{};
    const int got =
        zirore_page_next_input(timeoutMs, code.data(), static_cast<int>(code.size()), typed.data(),
                               static_cast<int>(typed.size()), pointer.data());
    if (got < 0) closed_ = true;
    if (got <= 0) return false;
    if ((got & 0x200) != 0) {
      // The page sends only the kinds and buttons there are.
      *event = InputEvent{};
      event->isPointer = true;
      PointerEvent& p = event->pointer;
      p.kind = static_cast<PointerEvent::Kind>(std::clamp(pointer[0], 0, 2));
      p.button = static_cast<PointerEvent::Button>(std::clamp(pointer[1], 0, 3));
      p.x = pointer[2];
      p.y = pointer[3];
      p.wheelSteps = pointer[4];
      p.ctrl = pointer[5] != 0;
      p.located = pointer[6] != 0;
      return true;
    }
    BrowserKey pressed;
    pressed.code = code.data();
    pressed.key = typed.data();
    pressed.shift = (got & 1) != 0;
    pressed.ctrl = (got & 2) != 0;
    pressed.alt = (got & 4) != 0;
    pressed.capsLock = (got & 8) != 0;
    pressed.numLock = (got & 16) != 0;
    *event = InputEvent{};
    if (TranslateKeyStroke(StrokeOfBrowserKey(pressed), &event->key)) return true;
    // A key the PC keyboard lacks (a lone Shift) is passed over, within the time asked.
    if (timeoutMs > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      timeoutMs = static_cast<int>(std::max<int64_t>(left.count(), 0));
    }
  }
}

DisplayEnd CanvasDriver::End() const {
  DisplayEnd end;
  if (closed_) end.cause = DisplayEnd::Cause::Closed;
  return end;
}
