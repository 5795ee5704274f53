#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display_driver.h"

// The off-screen display driver: it always opens, keeps the last picture it was given (the same
// pixels a window would show) and has no keyboard of its own.
class HeadlessDriver : public DisplayDriver {
 public:
  bool Open(int width, int height, std::string* error) override;
  void Close() override;
  void Present(const Picture& picture) override;
  bool WaitKey(BiosKey* key, int timeoutMs) override;
  bool Headless() const override { return true; }

  bool IsOpen() const { return open_; }
  int PresentCount() const { return presentCount_; }
  int LastWidth() const { return lastWidth_; }
  int LastHeight() const { return lastHeight_; }
  const std::vector<uint8_t>& LastPixels() const { return lastPixels_; }

 private:
  bool open_ = false;
  int presentCount_ = 0;
  int lastWidth_ = 0;
  int lastHeight_ = 0;
  std::vector<uint8_t> lastPixels_;
};
