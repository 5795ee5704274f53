#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/display_driver.h"

// A key of the PC keyboard as a window system reports it, before the BIOS turns it into a
// character and scan code. Printable keys carry the character of the unshifted key on a US
// layout ('a', '1', '['); the others name the key.
enum class PcKey : uint8_t {
  None,
  Character,
  Enter,
  Escape,
  Backspace,
  Tab,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  // The numeric keypad.
  PadHome,
  PadUp,
  PadPgUp,
  PadLeft,
  PadCenter,
  PadRight,
  PadEnd,
  PadDown,
  PadPgDn,
  PadIns,
  PadDel,
  PadEnter,
  PadSlash,
  PadStar,
  PadMinus,
  PadPlus,
  // The grey cursor block.
  GreyHome,
  GreyUp,
  GreyPgUp,
  GreyLeft,
  GreyRight,
  GreyEnd,
  GreyDown,
  GreyPgDn,
  GreyIns,
  GreyDel,
};

// One key press with the shift state at that moment.
struct KeyStroke {
  PcKey key = PcKey::None;
  char base = 0;  // for PcKey::Character
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
};

// The key as the enhanced keyboard BIOS delivers it; false for keys that give no key code
// (a lone modifier, keypad 5 without NumLock, combinations the BIOS drops).
bool TranslateKeyStroke(const KeyStroke& stroke, BiosKey* key);

// The US-layout scan code of the key that types the ASCII character `character` (shifted or
// not), 0 when no key types it.
uint8_t ScanCodeOfCharacter(uint8_t character);

// The scale at which a picture of base size fits the usable screen: the requested one when it
// fits (or when the screen's size is unknown, `screenWidth` 0), else the largest whole number
// that fits, at least 1. Scale 0 asks for the largest that fits.
int FittingScale(int requested, int baseWidth, int baseHeight, int screenWidth, int screenHeight);

// The display driver of an SDL2 window. Each pixel of the picture is drawn scale x scale: the
// given scale (reduced to what fits the desktop, with one line on `err`), or when it is 0 the
// largest whole number that fits. The window can be resized: the picture then stays at the
// largest whole-number scale that fits, centred on black. SDL's software renderer draws into
// the window's own framebuffer, which starts fastest and needs no OpenGL driver (whose
// software rasteriser fails under a memory limit). Waiting for a key blocks in the window
// system's event wait; closing the window calls the close handler.
class SdlDriver : public DisplayDriver {
 public:
  explicit SdlDriver(int scale = 0, std::string title = "ZIRORE", std::ostream* err = nullptr);
  ~SdlDriver() override;
  SdlDriver(const SdlDriver&) = delete;
  SdlDriver& operator=(const SdlDriver&) = delete;

  // False with SDL's reason when SDL cannot start or make the window.
  bool Open(int width, int height, std::string* error) override;
  void Close() override;
  void Present(const Picture& picture) override;
  bool WaitKey(BiosKey* key, int timeoutMs) override;
  bool Headless() const override { return false; }

  // The scale in use (0 while closed).
  int Scale() const;

 private:
  struct Window;
  std::unique_ptr<Window> window_;
  int requestedScale_;
  std::string title_;
  std::ostream* err_;
};
