#include "display/browser_keys.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<std::string_view, PcKey>, 43> kKeysByCode{{
    {"Enter", PcKey::Enter},
    {"Escape", PcKey::Escape},
    {"Backspace", PcKey::Backspace},
    {"Tab", PcKey::Tab},
    {"F1", PcKey::F1},
    {"F2", PcKey::F2},
    {"F3", PcKey::F3},
    {"F4", PcKey::F4},
    {"F5", PcKey::F5},
    {"F6", PcKey::F6},
    {"F7", PcKey::F7},
    {"F8", PcKey::F8},
    {"F9", PcKey::F9},
    {"F10", PcKey::F10},
    {"F11", PcKey::F11},
    {"F12", PcKey::F12},
    {"Numpad7", PcKey::PadHome},
    {"Numpad8", PcKey::PadUp},
    {"Numpad9", PcKey::PadPgUp},
    {"Numpad4", PcKey::PadLeft},
    {"Numpad5", PcKey::PadCenter},
    {"Numpad6", PcKey::PadRight},
    {"Numpad1", PcKey::PadEnd},
    {"Numpad2", PcKey::PadDown},
    {"Numpad3", PcKey::PadPgDn},
    {"Numpad0", PcKey::PadIns},
    {"NumpadDecimal", PcKey::PadDel},
    {"NumpadEnter", PcKey::PadEnter},
    {"NumpadDivide", PcKey::PadSlash},
    {"NumpadMultiply", PcKey::PadStar},
    {"NumpadSubtract", PcKey::PadMinus},
    {"NumpadAdd", PcKey::PadPlus},
    {"Home", PcKey::GreyHome},
    {"ArrowUp", PcKey::GreyUp},
    {"PageUp", PcKey::GreyPgUp},
    {"ArrowLeft", PcKey::GreyLeft},
    {"ArrowRight", PcKey::GreyRight},
    {"End", PcKey::GreyEnd},
    {"ArrowDown", PcKey::GreyDown},
    {"PageDown", PcKey::GreyPgDn},
    {"Insert", PcKey::GreyIns},
    {"Delete", PcKey::GreyDel},
    {"Space", PcKey::Character},
}};

}  // namespace

KeyStroke StrokeOfBrowserKey(const BrowserKey& pressed) {
  KeyStroke stroke;
  for (const auto& [code, key] : kKeysByCode) {
    if (code != pressed.code) continue;
    stroke.key = key;
    if (key == PcKey::Character) stroke.base = ' ';
  }
  // A key that typed one ASCII character, on whatever layout, is the US key that types it; with
  // Ctrl or Alt a browser still gives the character (Ctrl-A as "a").
  if (stroke.key == PcKey::None && pressed.key.size() == 1) {
    KeyStroke typed;
    if (StrokeOfCharacter(pressed.key[0], &typed)) {
      stroke = typed;
      // The shift the character needs is the one it was typed with; a capital made by Caps Lock
      // is typed as the shifted letter.
      stroke.ctrl = pressed.ctrl;
      stroke.alt = pressed.alt;
      stroke.numLock = pressed.numLock;
      return stroke;
    }
  }
  stroke.shift = pressed.shift;
  stroke.ctrl = pressed.ctrl;
  stroke.alt = pressed.alt;
  stroke.capsLock = pressed.capsLock;
  stroke.numLock = pressed.numLock;
  return stroke;
}
