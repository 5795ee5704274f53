/*
 * Accepts pictures without showing them, recording just their count and latest size.
 */
#include "display/headless_driver.h"

bool HeadlessDriver::Open(int /*width*/, int /*height*/, std::string* /*error*/) {
  open_ = true;
  return true;
}

void HeadlessDriver::Close() {
  open_ = false;
}

void HeadlessDriver::Present(const Picture& picture) {
  ++presentCount_;
  lastWidth_ = picture.width;
  lastHeight_ = picture.height;
}

// Returns at once, even for a negative timeout, leaving the key unwritten.
bool HeadlessDriver::WaitKey(BiosKey* /*key*/, int /*timeoutMs*/) {
  return false;
}
