#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/bios_keyboard.h"
#include "pc/clock.h"

// A key as the program sees it: an ordinary key's character code, or an extended key's scan
// code with `extended` set. Test `extended` before comparing `code` with a character: F1 and ";"
// are both 3Bh.
struct Key {
  uint8_t code = 0;
  bool extended = false;

  friend bool operator==(const Key&, const Key&) = default;
};

// The codes of the two ordinary keys that most commands test for.
inline constexpr uint8_t kEnter = 0x0D;
inline constexpr uint8_t kEsc = 0x1B;

// The ring of key bytes the program stuffs itself, read before anything typed. Empty when
// `head` equals `tail`, so it holds at most 511 pending bytes.
struct KeyStuffBuffer {
  static constexpr uint16_t kSize = 512;
  std::array<uint8_t, kSize> bytes{};
  uint16_t head = 0;  // the next byte to read
  uint16_t tail = 0;  // the next free slot

  bool Empty() const { return head == tail; }
  uint16_t Pending() const { return static_cast<uint16_t>((tail + kSize - head) % kSize); }
};

// What a timed wait gives: whether the limit was reached, and the key when one came (both can
// happen in the same check). Without a key, `key` stays {0, false}. A click or a turn of the
// wheel ends the wait as a key does: `pointerRead` is then set, with the event.
struct TimedKey {
  bool timedOut = false;
  bool keyRead = false;
  Key key;
  bool pointerRead = false;
  PointerEvent pointer;
};

// What the map reads: a key, or what the pointer did.
struct Input {
  bool isPointer = false;
  Key key;               // !isPointer
  PointerEvent pointer;  // isPointer
};

// The program's only source of key input: the key ring in front of the BIOS keyboard, waits
// for any key and timed waits. One instance lives for the whole run; nothing here fails.
class Keyboard {
 public:
  Keyboard(BiosKeyboard& bios, Clock& clock);

  // Zeroes the ring. The PC's adapter, multitasker and keyboard-type detections have no
  // counterpart here: the driver always delivers the enhanced keyboard's codes (grey keys as
  // E0h), no multitasker is present, and the text console needs no snow avoidance.
  void InitKeyboard();

  // True while the ring holds bytes or the BIOS has a key, a click or a turn of the wheel
  // waiting; pointer moves waiting in front of them are passed over.
  bool KeyAvailable();
  // Waits for a key (blocking, never spinning) and returns it.
  Key ReadKey();
  // Waits for a key, then consumes every key waiting, so none reaches the caller's caller. A
  // click (of any button) counts as a key here, where any key will do; the wheel does not.
  void WaitForKey();
  // Waits up to `seconds`, looking at the keyboard every 100 ms of the clock.
  TimedKey TimedWaitForKey(uint16_t seconds);
  // ReadKey for a question that any key other than some answers: a click (of any button) is
  // such a key, and gives none.
  std::optional<Key> ReadKeyOrClick();

  // The map's read: the next key as ReadKey gives it, or the next pointer event (moves
  // included), whichever comes first. Before both: the last move other reads passed over, then
  // a pointer event handed back.
  Input ReadInput();
  // Hands a pointer event back, as StuffKeys does a key: the next ReadInput returns it.
  void HandBackPointer(const PointerEvent& event) { handedBack_ = event; }

  // True once the keys have come to an end (a used-up script, a closed window or terminal, a
  // signal): a key is then always available and reads give Esc. Loops that ignore Esc ask this
  // so that they return and the program winds down.
  bool Ended() const { return bios_.Ended(); }

  // Appends a byte to the ring; a byte that would fill the ring (making it look empty) is
  // dropped.
  void StuffKey(uint8_t byte);
  // Appends up to the first 255 bytes of `bytes`, in order. An extended key is a 0 byte and its
  // scan code.
  void StuffKeys(std::string_view bytes);

  // One byte of the key stream: the ring first, else a BIOS read, an extended key giving 0 and
  // then (through the ring) its scan code.
  uint8_t ReadKeyByte();
  // Gives the processor away until a key is waiting: blocks in the BIOS keyboard's event wait.
  void ReleaseTimeSlice();

  bool enhancedKeyboard() const { return enhancedKeyboard_; }
  bool multitaskerPresent() const { return multitaskerPresent_; }
  const KeyStuffBuffer& keyStuffBuffer() const { return ring_; }

 private:
  BiosKeyboard& bios_;
  Clock& clock_;
  KeyStuffBuffer ring_;
  std::optional<PointerEvent> handedBack_;
  bool enhancedKeyboard_ = true;
  bool multitaskerPresent_ = false;
};
