#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

// One key as the BIOS keyboard delivers it: the character byte and the PC scan code. Grey cursor
// keys come as character E0h with their scan code, keypad ones with character 0.
struct BiosKey {
  uint8_t character = 0;
  uint8_t scanCode = 0;
};

// What the screen shows at a moment: indexed pixels and the RGB (0xRRGGBB) of each index.
struct Picture {
  int width = 0;
  int height = 0;
  std::span<const uint8_t> pixels;  // width * height, row by row
  std::array<uint32_t, 16> palette{};
};

// A display driver shows pictures and delivers keys: the SDL2 window or the off-screen one.
class DisplayDriver {
 public:
  virtual ~DisplayDriver() = default;
  // Starts the output for the graphics session; false with the driver's reason when it cannot.
  virtual bool Open(int width, int height, std::string* error) = 0;
  virtual void Close() = 0;
  // Shows the picture; called before the program blocks, so only what changed needs sending.
  virtual void Present(const Picture& picture) = 0;
  // Waits for a key: true with the key, false once timeoutMs have passed (negative: no limit)
  // or at once when the driver has no keyboard of its own. Closing the window calls the close
  // handler, which ends the program.
  virtual bool WaitKey(BiosKey* key, int timeoutMs) = 0;
  virtual bool Headless() const = 0;

  void SetCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

 protected:
  void WindowClosed() {
    if (closeHandler_) closeHandler_();
  }

 private:
  std::function<void()> closeHandler_;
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
