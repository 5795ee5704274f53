/*
 * Serves key and pointer events from two sources: the script while it has items left, then the
 * queue filled from the display driver. Script snaps and idles are carried out on the way to the
 * next event. Once ending_ is set, no wait blocks any more and every read returns Esc, so a
 * caller's loops can unwind.
 */
#include "pc/bios_keyboard.h"

#include <utility>

namespace {

constexpr BiosKey kEscKey{0x1B, 0x01};

}  // namespace

BiosKeyboard::BiosKeyboard(DisplayDriver& driver, Clock& clock, ScreenSnapper* snapper)
    : driver_(driver), clock_(clock), snapper_(snapper) {}

// Starts the new script from a clean state, an earlier ending included; events already queued from
// the driver stay.
void BiosKeyboard::SetScript(std::vector<KeyScriptItem> items) {
  script_ = std::move(items);
  next_ = 0;
  idleStartMs_.reset();
  asking_ = true;
  lastReadMs_.reset();
  ending_.reset();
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

// The count starts at the first call after a reset, so an idle is timed from when the script
// reaches it.
uint32_t BiosKeyboard::IdleElapsedMs() {
  if (!idleStartMs_) idleStartMs_ = NowMs();
  return ElapsedMsOfDay(*idleStartMs_, NowMs());
}

// Returns true with a key or pointer event at next_. False means an idle still running, the script
// used up or a failed snap; callers tell these apart by next_ and ending_.
bool BiosKeyboard::AdvanceScript() {
  while (next_ < script_.size()) {
    const KeyScriptItem& item = script_[next_];
    switch (item.kind) {
      case KeyScriptItem::Kind::Key:
      case KeyScriptItem::Kind::Pointer:
        return true;
      case KeyScriptItem::Kind::Snap: {
        const std::string path = item.path;
        ++next_;
        // This text is reported when there is no snapper; otherwise Snap is given the string to
        // fill.
        std::string error = "there is no screen";
        Present();
        if (snapper_ == nullptr || !snapper_->Snap(path, &error)) {
          UsedUp("zirore: cannot write the snap " + path + ": " + error);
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
  // With 120 of 500 ms gone, a clock that obeys moves on by 380 and the loop below is skipped.
  if (elapsed < idleMs) clock_.Advance(idleMs - elapsed);
  // A real clock ignores Advance: the rest of the idle takes its real time.
  while ((elapsed = IdleElapsedMs()) < idleMs) {
    const uint32_t rest = idleMs - elapsed;
    if (driver_.Headless()) {
      clock_.Pause(rest);
      continue;
    }
    Present();
    InputEvent event;
    if (driver_.WaitInput(&event, static_cast<int>(rest))) {
      // Input cuts the wait short, so it is queued and the loop works out the rest again.
      Queue(event);
    } else if (DriverEnded()) {
      return;
    }
  }
  idleStartMs_.reset();
  ++next_;
}

// Never blocks. An ending counts as a waiting key, so that a polling caller goes on to read and
// gets Esc.
bool BiosKeyboard::KeyWaiting() {
  if (ending_) return true;
  if (!driver_.Headless()) Present();
  if (next_ < script_.size()) {
    // Keeps a loop that drains typed-ahead keys from swallowing the whole script at once.
    if (!Asking()) return false;
    if (AdvanceScript() || ending_) return true;
    if (next_ < script_.size()) return false;  // an idle is running
  }
  if (!pending_.empty()) return true;
  if (driver_.Headless()) return false;
  InputEvent event;
  if (driver_.WaitInput(&event, 0)) {
    Queue(event);
    return true;
  }
  return DriverEnded();
}

void BiosKeyboard::WaitForKeyEvent() {
  if (ending_) return;
  Present();
  for (;;) {
    if (ending_) return;
    if (next_ < script_.size()) {
      // A blocking request always counts as asking, even in the millisecond of the last read.
      asking_ = true;
      if (AdvanceScript()) return;
      if (next_ < script_.size()) WaitOutIdle();
      continue;
    }
    if (!pending_.empty()) return;
    if (driver_.Headless()) {
      // Without a script or a window no key can come; the next pass sees the ending and returns.
      UsedUp("zirore: key script ended before the program did");
      continue;
    }
    Present();
    InputEvent event;
    if (driver_.WaitInput(&event, -1)) {
      Queue(event);
      return;
    }
    // Only a closed window or terminal, or a signal, ends an unlimited wait.
    if (!DriverEnded()) UsedUp("zirore: the keyboard is gone");
  }
}

// Pointer events ahead of the key are dropped, since only a key can answer this call.
BiosKey BiosKeyboard::ReadKey() {
  for (;;) {
    WaitForKeyEvent();
    if (ending_) return kEscKey;
    if (NextPointer() == nullptr) break;
    DropPointer();
  }
  if (next_ < script_.size()) {
    const BiosKey key = script_[next_].key;
    ScriptItemRead();
    return key;
  }
  const BiosKey key = pending_.front().key;
  pending_.pop_front();
  return key;
}

// The result points into the script or the queue, so it holds only until that item is taken.
const PointerEvent* BiosKeyboard::NextPointer() const {
  if (ending_) return nullptr;
  if (next_ < script_.size()) {
    const KeyScriptItem& item = script_[next_];
    return item.kind == KeyScriptItem::Kind::Pointer ? &item.pointer : nullptr;
  }
  if (pending_.empty() || !pending_.front().isPointer) return nullptr;
  return &pending_.front().pointer;
}

PointerEvent BiosKeyboard::TakePointer() {
  const PointerEvent* next = NextPointer();
  if (next == nullptr) return {};
  // Copied first, because pop_front destroys the event that next points to.
  const PointerEvent event = *next;
  if (next_ < script_.size()) {
    ScriptItemRead();
  } else {
    pending_.pop_front();
  }
  return event;
}

void BiosKeyboard::DropPointer() {
  if (NextPointer() == nullptr) return;
  const PointerEvent event = TakePointer();
  // The latest dropped move is remembered; other pointer events are lost.
  if (event.kind == PointerEvent::Kind::Move) droppedMove_ = event;
}

void BiosKeyboard::ScriptItemRead() {
  ++next_;
  // Until the clock moves or a blocking call comes, KeyWaiting now reports no scripted key.
  asking_ = false;
  lastReadMs_ = NowMs();
}

// A move directly after a move replaces it, while other events keep their order: move, move,
// click, move is stored as move, click, move.
void BiosKeyboard::Queue(const InputEvent& event) {
  const auto isMove = [](const InputEvent& e) {
    return e.isPointer && e.pointer.kind == PointerEvent::Kind::Move;
  };
  if (isMove(event) && !pending_.empty() && isMove(pending_.back())) {
    pending_.back() = event;
    return;
  }
  pending_.push_back(event);
}

// The first cause of an ending stands; later ones do not overwrite it.
void BiosKeyboard::UsedUp(const std::string& line) {
  if (!ending_) ending_ = Ending{Ending::Cause::KeysUsedUp, line, 0};
}

// Returns true whenever the driver has ended, even if an earlier ending is already recorded and
// kept.
bool BiosKeyboard::DriverEnded() {
  const DisplayEnd end = driver_.End();
  if (end.cause == DisplayEnd::Cause::None) return false;
  if (!ending_) {
    ending_ = end.cause == DisplayEnd::Cause::Signal ? Ending{Ending::Cause::Signal, "", end.signal}
                                                     : Ending{Ending::Cause::DisplayClosed, "", 0};
  }
  return true;
}

void BiosKeyboard::Present() {
  // A window that is closing shows nothing more.
  if (snapper_ != nullptr && !ending_) snapper_->PresentScreen();
}
