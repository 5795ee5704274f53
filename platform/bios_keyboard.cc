/*
 * Delivers keys from a script first and, once that has run out, from the driver through the
 * pending_ queue. KeyWaiting polls and WaitForKeyEvent blocks; both use AdvanceScript to carry out
 * snaps and idles on the way to the next scripted key, which ReadKey then takes. next_ is the
 * position in the script and idleStartMs_ the start of the idle under way.
 */
#include "platform/bios_keyboard.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

constexpr BiosKey kEscKey{0x1B, 0x01};

void PrintAndExit(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::exit(2);
}

}  // namespace

BiosKeyboard::BiosKeyboard(DisplayDriver& driver, Clock& clock, ScreenSnapper* snapper)
    : driver_(driver), clock_(clock), snapper_(snapper), fatal_(PrintAndExit) {}

void BiosKeyboard::SetScript(std::vector<KeyScriptItem> items) {
  script_ = std::move(items);
  next_ = 0;
  idleStartMs_.reset();
  asking_ = true;
  lastReadMs_.reset();
}

void BiosKeyboard::SetFatalHandler(FatalHandler handler) {
  // An empty handler falls back to PrintAndExit, so fatal_ can always be called.
  fatal_ = handler ? std::move(handler) : FatalHandler(PrintAndExit);
}

uint32_t BiosKeyboard::NowMs() {
  return MillisecondsOfDay(clock_.Now());
}

bool BiosKeyboard::Asking() {
  // A status check right after a read (draining the keys typed ahead) does not count; one after
  // the clock has moved, or any blocking request, does.
  if (!asking_ && lastReadMs_ && NowMs() != *lastReadMs_) asking_ = true;
  return asking_;
}

uint32_t BiosKeyboard::IdleElapsedMs() {
  // The first call for an idle starts its clock; later calls measure from there until the idle is
  // done and the start is reset.
  if (!idleStartMs_) idleStartMs_ = NowMs();
  return ElapsedMsOfDay(*idleStartMs_, NowMs());
}

// True leaves next_ on a key without consuming it. False means that an idle is still running or
// that the script is at its end; callers tell these apart by comparing next_ with the script's
// size.
bool BiosKeyboard::AdvanceScript() {
  while (next_ < script_.size()) {
    const KeyScriptItem& item = script_[next_];
    switch (item.kind) {
      case KeyScriptItem::Kind::Key:
        return true;
      case KeyScriptItem::Kind::Snap: {
        const std::string path = item.path;
        ++next_;
        std::string error = "there is no screen";
        Present();
        if (snapper_ == nullptr || !snapper_->Snap(path, &error)) {
          Fatal("zirore: cannot write the snap " + path + ": " + error);
          return false;
        }
        break;
      }
      case KeyScriptItem::Kind::Idle:
        if (IdleElapsedMs() < item.idleMs) return false;
        idleStartMs_.reset();
        ++next_;
        break;
    }
  }
  return false;
}

void BiosKeyboard::WaitOutIdle() {
  const uint32_t idleMs = script_[next_].idleMs;
  uint32_t elapsed = IdleElapsedMs();
  // With an idle of 500 ms of which 120 have passed, the clock is advanced by 380.
  if (elapsed < idleMs) clock_.Advance(idleMs - elapsed);
  // A real clock ignores Advance: the rest of the idle takes its real time.
  while ((elapsed = IdleElapsedMs()) < idleMs) {
    const uint32_t rest = idleMs - elapsed;
    if (driver_.Headless()) {
      clock_.Pause(rest);
      continue;
    }
    Present();
    BiosKey key;
    // A key typed during the idle does not cut it short; it queues until the script is finished.
    if (driver_.WaitKey(&key, static_cast<int>(rest))) pending_.push_back(key);
  }
  idleStartMs_.reset();
  ++next_;
}

bool BiosKeyboard::KeyWaiting() {
  if (!driver_.Headless()) Present();
  if (next_ < script_.size()) {
    if (!Asking()) return false;
    if (AdvanceScript()) return true;
    if (next_ < script_.size()) return false;  // an idle is running
  }
  if (!pending_.empty()) return true;
  if (driver_.Headless()) return false;
  BiosKey key;
  if (driver_.WaitKey(&key, 0)) {
    pending_.push_back(key);
    return true;
  }
  return false;
}

void BiosKeyboard::WaitForKeyEvent() {
  Present();
  for (;;) {
    if (next_ < script_.size()) {
      asking_ = true;
      if (AdvanceScript()) return;
      if (next_ < script_.size()) WaitOutIdle();
      continue;
    }
    if (!pending_.empty()) return;
    if (driver_.Headless()) {
      Fatal("zirore: key script ended before the program did");
      // If the handler returned, Fatal has queued Esc, and the next pass finds it.
      continue;
    }
    Present();
    BiosKey key;
    if (driver_.WaitKey(&key, -1)) {
      pending_.push_back(key);
      return;
    }
    // Only a closed window ends an unlimited wait, and its handler ends the program.
    Fatal("zirore: the keyboard is gone");
  }
}

BiosKey BiosKeyboard::ReadKey() {
  // On return either script_[next_] is a key or pending_ holds one, so both branches below may
  // take theirs unchecked.
  WaitForKeyEvent();
  if (next_ < script_.size()) {
    const BiosKey key = script_[next_++].key;
    // Keeps a loop that drains typed-ahead keys from swallowing the next scripted one: after a
    // read at 5000 ms, KeyWaiting says no at 5000 and moves on in the script at 5001.
    asking_ = false;
    lastReadMs_ = NowMs();
    return key;
  }
  const BiosKey key = pending_.front();
  pending_.pop_front();
  return key;
}

void BiosKeyboard::Fatal(const std::string& line) {
  fatal_(line);
  // Only a test's handler returns: end the script and leave Esc, so the program winds down.
  next_ = script_.size();
  idleStartMs_.reset();
  pending_.push_back(kEscKey);
}

void BiosKeyboard::Present() {
  if (snapper_ != nullptr) snapper_->PresentScreen();
}
