#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display_driver.h"
#include "platform/pc_keys.h"

// The display driver of an SDL2 window. Each pixel of the picture is drawn scale x scale: the
// given scale, or when it is 0 the largest whole number that fits the desktop. Waiting for a key
// blocks in the window system's event wait; closing the window ends its keys (End: Closed).
class SdlDriver : public DisplayDriver {
 public:
  explicit SdlDriver(int scale = 0);
  ~SdlDriver() override;
  SdlDriver(const SdlDriver&) = delete;
  SdlDriver& operator=(const SdlDriver&) = delete;

  // False with SDL's reason when SDL cannot start or make the window.
  bool Open(int width, int height, std::string* error) override;
  void Close() override;
  void Present(const Picture& picture) override;
  bool WaitKey(BiosKey* key, int timeoutMs) override;
  bool Headless() const override { return false; }
  DisplayEnd End() const override;

  // The scale in use (0 while closed).
  int Scale() const;

 private:
  struct Window;
  std::unique_ptr<Window> window_;
  int requestedScale_;
  bool closed_ = false;
};
