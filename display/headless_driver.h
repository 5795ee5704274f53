#pragma once

#include <string>

#include "pc/display_driver.h"

// The off-screen display driver: it always opens, counts the pictures it is given and has no
// keyboard of its own. It keeps no copy of their pixels: a snap reads them from the video
// system, and a headless run would otherwise copy the whole screen before every key.
class HeadlessDriver : public DisplayDriver {
 public:
  bool Open(int width, int height, std::string* error) override;
  void Close() override;
  void Present(const Picture& picture) override;
  bool WaitKey(BiosKey* key, int timeoutMs) override;
  bool Headless() const override { return true; }
  bool ShowsTextPixels() const override { return false; }

  bool IsOpen() const { return open_; }
  int PresentCount() const { return presentCount_; }
  int LastWidth() const { return lastWidth_; }
  int LastHeight() const { return lastHeight_; }

 private:
  bool open_ = false;
  int presentCount_ = 0;
  int lastWidth_ = 0;
  int lastHeight_ = 0;
};
