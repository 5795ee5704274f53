#include "map/keyboard.h"

#include <cstddef>

namespace {

double SecondsOfDay(const DosTime& time, int hour) {
  return hour * 3600.0 + time.minute * 60.0 + time.second + time.hundredths * 0.01;
}

}  // namespace

Keyboard::Keyboard(BiosKeyboard& bios, Clock& clock) : bios_(bios), clock_(clock) {}

void Keyboard::InitKeyboard() {
  ring_ = KeyStuffBuffer{};
  // The driver hands over what an enhanced keyboard delivers, grey keys as E0h; there is no
  // DESQview to give time slices to, and no CGA whose snow the console must avoid.
  enhancedKeyboard_ = true;
  multitaskerPresent_ = false;
}

bool Keyboard::KeyAvailable() {
  if (!ring_.Empty()) return true;
  while (bios_.KeyWaiting()) {
    const PointerEvent* pointer = bios_.NextPointer();
    if (pointer == nullptr || pointer->kind != PointerEvent::Kind::Move) return true;
    bios_.DropPointer();
  }
  return false;
}

uint8_t Keyboard::ReadKeyByte() {
  if (!ring_.Empty()) {
    const uint8_t byte = ring_.bytes[ring_.head];
    ring_.head = static_cast<uint16_t>((ring_.head + 1) % KeyStuffBuffer::kSize);
    return byte;
  }
  BiosKey key = bios_.ReadKey();
  // The grey cursor keys become the keypad's; E0h with no scan code is a character of its own.
  if (key.character == 0xE0 && key.scanCode != 0) key.character = 0;
  if (key.character == 0) StuffKey(key.scanCode);
  return key.character;
}

Key Keyboard::ReadKey() {
  while (!KeyAvailable()) ReleaseTimeSlice();
  Key key;
  key.code = ReadKeyByte();
  key.extended = key.code == 0;
  if (key.extended) key.code = ReadKeyByte();
  return key;
}

void Keyboard::ReleaseTimeSlice() {
  bios_.WaitForKeyEvent();
}

void Keyboard::WaitForKey() {
  // Blocking in the event wait rather than polling keeps an idle program off the processor.
  for (;;) {
    while (!KeyAvailable()) bios_.WaitForKeyEvent();
    // A click is a key here; the wheel is not.
    const PointerEvent* pointer = ring_.Empty() ? bios_.NextPointer() : nullptr;
    if (pointer == nullptr || pointer->kind != PointerEvent::Kind::Wheel) break;
    bios_.DropPointer();
  }
  while (!bios_.Ended() && KeyAvailable()) {
    if (ring_.Empty() && bios_.NextPointer() != nullptr) {
      bios_.DropPointer();
    } else {
      ReadKeyByte();
    }
  }
}

TimedKey Keyboard::TimedWaitForKey(uint16_t seconds) {
  const DosTime startTime = clock_.Now();
  const double start = SecondsOfDay(startTime, startTime.hour);
  TimedKey result;
  do {
    clock_.Pause(100);
    const DosTime nowTime = clock_.Now();
    int hour = nowTime.hour;
    if (hour < startTime.hour) hour += 24;  // the wait has passed midnight
    result.timedOut = SecondsOfDay(nowTime, hour) - start >= seconds;
  } while (!KeyAvailable() && !result.timedOut);
  if (KeyAvailable()) {
    if (ring_.Empty() && bios_.NextPointer() != nullptr) {
      result.pointer = bios_.TakePointer();
      result.pointerRead = true;
    } else {
      result.key = ReadKey();
      result.keyRead = true;
    }
  }
  return result;
}

std::optional<Key> Keyboard::ReadKeyOrClick() {
  for (;;) {
    while (!KeyAvailable()) ReleaseTimeSlice();
    const PointerEvent* pointer = ring_.Empty() ? bios_.NextPointer() : nullptr;
    if (pointer == nullptr) return ReadKey();
    const bool click = pointer->kind == PointerEvent::Kind::Press;
    bios_.DropPointer();
    if (click) return std::nullopt;
  }
}

Input Keyboard::ReadInput() {
  Input input;
  // Where the pointer went while keys alone were read comes first: it is older than the rest.
  if (const std::optional<PointerEvent> moved = bios_.TakeDroppedMove()) {
    input.isPointer = true;
    input.pointer = *moved;
    return input;
  }
  if (handedBack_) {
    input.isPointer = true;
    input.pointer = *handedBack_;
    handedBack_.reset();
    return input;
  }
  if (ring_.Empty()) {
    while (!bios_.KeyWaiting()) bios_.WaitForKeyEvent();
    if (bios_.NextPointer() != nullptr) {
      input.isPointer = true;
      input.pointer = bios_.TakePointer();
      return input;
    }
  }
  input.key = ReadKey();
  return input;
}

void Keyboard::StuffKey(uint8_t byte) {
  const auto next = static_cast<uint16_t>((ring_.tail + 1) % KeyStuffBuffer::kSize);
  // Filling the last slot would make the ring look empty and lose every byte in it.
  if (next == ring_.head) return;
  ring_.bytes[ring_.tail] = byte;
  ring_.tail = next;
}

void Keyboard::StuffKeys(std::string_view bytes) {
  const size_t count = bytes.size() < 255 ? bytes.size() : 255;
  for (size_t i = 0; i < count; ++i) StuffKey(static_cast<uint8_t>(bytes[i]));
}
