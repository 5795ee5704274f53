#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "pc/display_driver.h"
#include "pc/pc_keys.h"

// The scale at which a picture of base size fits the usable screen: the requested one when it
// fits (or when the screen's size is unknown, `screenWidth` 0), else the largest whole number
// that fits, at least 1. Scale 0 asks for the largest that fits.
int FittingScale(int requested, int baseWidth, int baseHeight, int screenWidth, int screenHeight);

// The display driver of an SDL2 window. Each pixel of the picture is drawn scale x scale: the
// given scale (reduced to what fits the desktop, with one line on `err`), or when it is 0 the
// largest whole number that fits. The window can be resized: the picture then stays at the
// largest whole-number scale that fits, centred on black. SDL's software renderer draws into
// the window's own framebuffer, which starts fastest and needs no OpenGL driver (whose
// software rasteriser fails under a memory limit). Waiting for a key blocks in the window
// system's event wait; closing the window ends its keys (End: Closed).
class SdlDriver : public DisplayDriver {
 public:
  explicit SdlDriver(int scale = 0, std::string title = "ZIRORE", std::ostream* err = nullptr);
  ~SdlDriver() override;
  SdlDriver(const SdlDriver&) = delete;
  SdlDriver& operator=(const SdlDriver&) = delete;

  // False with SDL's reason when SDL cannot start or make the window.
  bool Open(int width, int height, std::string* error) override;
  void Close() override;
  void Present(const Picture& picture) override;
  bool WaitKey(BiosKey* key, int timeoutMs) override;
  // Keys and the mouse: its moves, button presses and wheel, at pixels of the picture.
  bool WaitInput(InputEvent* event, int timeoutMs) override;
  // A strip of one 8 x 16 text row below the picture, for the picture's status.
  void ReserveStatusLine(bool reserve) override { statusLine_ = reserve; }
  bool Headless() const override { return false; }
  DisplayEnd End() const override;

  // The scale in use (0 while closed).
  int Scale() const;

 private:
  struct Window;
  std::unique_ptr<Window> window_;
  int requestedScale_;
  std::string title_;
  std::ostream* err_;
  bool closed_ = false;
  bool statusLine_ = false;
};
