#pragma once

#include <deque>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/display_driver.h"

// A display driver for keyboard tests: a headless one has no keyboard; a window one hands out
// the keys queued in `keys` and `typedWhileWaiting`. Every call is written to `log` ("wait:-1",
// "present", ...).
class FakeKeyboardDisplay : public DisplayDriver {
 public:
  FakeKeyboardDisplay(bool headless, std::vector<std::string>* log)
      : headless_(headless), log_(log) {}

  bool Open(int, int, std::string*) override { return true; }
  void Close() override {}
  void Present(const Picture&) override {}
  bool WaitKey(BiosKey* key, int timeoutMs) override {
    log_->push_back("wait:" + std::to_string(timeoutMs));
    if (timeoutMs < 0) ++blockingWaits;
    if (timeoutMs == 0) ++polls;
    if (headless_ || end.cause != DisplayEnd::Cause::None) return false;
    if (keys.empty() && typedWhileWaiting.empty() &&
        endWhenOutOfKeys.cause != DisplayEnd::Cause::None) {
      end = endWhenOutOfKeys;
      return false;
    }
    if (!keys.empty()) {
      *key = keys.front();
      keys.pop_front();
      return true;
    }
    if (timeoutMs != 0 && !typedWhileWaiting.empty()) {
      *key = typedWhileWaiting.front();
      typedWhileWaiting.pop_front();
      return true;
    }
    // A real window waits out the time; a clock standing in for the real one is moved instead.
    if (timeoutMs > 0 && realTime != nullptr) realTime->Pause(static_cast<uint32_t>(timeoutMs));
    return false;
  }
  bool Headless() const override { return headless_; }
  DisplayEnd End() const override { return end; }

  std::deque<BiosKey> keys;               // typed ahead: any wait or poll takes them
  std::deque<BiosKey> typedWhileWaiting;  // typed only while the program waits, never at a poll
  Clock* realTime = nullptr;
  DisplayEnd end;               // set: the window is gone
  DisplayEnd endWhenOutOfKeys;  // becomes `end` when a wait finds no key left
  int blockingWaits = 0;
  int polls = 0;

 private:
  bool headless_;
  std::vector<std::string>* log_;
};

// Records presents and snaps in the shared log; a snap records what `screen` holds then.
class FakeSnapper : public ScreenSnapper {
 public:
  explicit FakeSnapper(std::vector<std::string>* log) : log_(log) {}

  void PresentScreen() override {
    ++presents;
    log_->push_back("present");
  }
  bool Snap(const std::string& path, std::string* error) override {
    log_->push_back("snap:" + path + "=" + screen);
    if (fail) *error = "disk full";
    return !fail;
  }

  std::string screen;
  bool fail = false;
  int presents = 0;

 private:
  std::vector<std::string>* log_;
};

// A clock that keeps real time's rules: Advance does not move it, only Pause (which the tests
// use in place of waiting).
class StandInRealClock : public Clock {
 public:
  explicit StandInRealClock(uint32_t startMs) : clock_(startMs) {}
  DosTime Now() override { return clock_.Now(); }
  void Pause(uint32_t pauseMs) override { clock_.Pause(pauseMs); }
  void Advance(uint32_t) override {}
  uint32_t NowMs() const { return clock_.NowMs(); }

 private:
  VirtualClock clock_;
};
