#pragma once

#include <cstdint>

// What the pointer did, as any display driver reports it: a window's mouse, a terminal's mouse
// reports, a page's pointer events. The position is a pixel of the picture last presented (the
// graphics screen's, or the text screen's 640 x 400); it may lie outside the picture, where the
// program ignores it.
struct PointerEvent {
  enum class Kind : uint8_t {
    Move,   // the pointer moved, no button held or one held (a drag)
    Press,  // `button` went down
    Wheel,  // the wheel turned `wheelSteps` notches
  };
  enum class Button : uint8_t { None, Left, Middle, Right };

  Kind kind = Kind::Move;
  Button button = Button::None;
  int32_t x = 0;
  int32_t y = 0;
  // Wheel: notches towards the user (the map scrolls down) when positive, away when negative.
  int32_t wheelSteps = 0;
  bool ctrl = false;
  // False when the driver does not know where the pointer is (a wheel event without position,
  // or the pointer left the picture): x and y then mean nothing.
  bool located = true;

  friend bool operator==(const PointerEvent&, const PointerEvent&) = default;
};
