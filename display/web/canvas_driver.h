#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/display_driver.h"

// The web page's display driver: it draws each picture on the page's canvas, handed to the
// worker the program runs in, so that no frame crosses to the page; the page shows the status
// line below it and passes on the keys and pointer events it hears. Waiting for a key gives the
// browser its turn (the program's stack is put aside until a key or the time comes), so the
// page never freezes.
class CanvasDriver : public DisplayDriver {
 public:
  explicit CanvasDriver(std::string title) : title_(std::move(title)) {}
  bool Open(int width, int height, std::string* error) override;
  void Close() override;
  void Present(const Picture& picture) override;
  bool WaitKey(BiosKey* key, int timeoutMs) override;
  bool WaitInput(InputEvent* event, int timeoutMs) override;
  void ReserveStatusLine(bool reserve) override { statusLine_ = reserve; }
  bool Headless() const override { return false; }
  DisplayEnd End() const override;

 private:
  std::string title_;
  bool open_ = false;
  bool closed_ = false;
  bool statusLine_ = false;
  std::string shownStatus_;
  // The picture last handed over: the program presents before every look at the keyboard, and
  // a loop that looks often must not send the same picture each time.
  int shownWidth_ = 0;
  int shownHeight_ = 0;
  std::array<uint32_t, 16> shownPalette_{};
  std::vector<uint8_t> shownPixels_;
  // The canvas's pixels, R G B A in memory order; only the rows that changed are made again
  // and drawn.
  std::vector<uint32_t> rgba_;
};
