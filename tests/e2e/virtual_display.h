#pragma once

#include <sys/types.h>

#include <string>

// An Xvfb server of the test's own, on a display number the server picks, with DISPLAY pointing
// at it for as long as the object lives: window tests then run the same under a bare `ctest` as
// under xvfb-run, and never share keyboard focus with another test.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // False, with the reason, when the server could not be started (Xvfb missing, no answer).
  bool Ready() const { return pid_ > 0 && error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string error_;
  std::string previous_;
  bool hadPrevious_ = false;
};
