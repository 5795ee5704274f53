#pragma once

// A whole machine for the map view's commands: a test volume mounted as A: with its FAT and
// tree read into a ViewerState, the graphics library in graphics mode on the off-screen driver
// with the text console attached, and the keyboard over a BIOS keyboard that plays a key script
// on a virtual clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/headless_driver.h"
#include "map/drive_tree.h"
#include "map/fat_table.h"
#include "map/keyboard.h"
#include "map/viewer_state.h"
#include "pc/bios_keyboard.h"
#include "pc/clock.h"
#include "pc/dos_services.h"
#include "pc/font.h"
#include "pc/graphics.h"
#include "pc/key_script.h"
#include "pc/text_console.h"
#include "pc/video.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/fixture_drive.h"

namespace maprig {

inline constexpr uint32_t kNoon = 12u * 3600u * 1000u;

// A virtual clock that calls `onPause` before each pause, so that a test can look at the screen
// while the program waits.
class WatchingClock : public Clock {
 public:
  DosTime Now() override { return clock_.Now(); }
  void Pause(uint32_t pauseMs) override {
    ++pauses;
    if (onPause) onPause();
    clock_.Pause(pauseMs);
  }
  void Advance(uint32_t elapsedMs) override { clock_.Advance(elapsedMs); }
  uint32_t NowMs() const { return clock_.NowMs(); }

  std::function<void()> onPause;
  int pauses = 0;

 private:
  VirtualClock clock_{kNoon};
};

struct MachineRig {
  explicit MachineRig(GraphicsMode mode = {}, const std::string& script = "")
      : video(&driver, mode, &out, &err),
        console(video.console()),
        graphics(video.graphics()),
        bios(driver, clock, nullptr),
        keyboard(bios, clock) {
    int driverNumber = kDetect;
    int graphMode = 0;
    graphics.InitGraph(&driverNumber, &graphMode, "");
    EXPECT_EQ(graphics.GraphResult(), kGrOk);
    std::vector<KeyScriptItem> items;
    std::string error;
    EXPECT_TRUE(ParseKeyScript(script, &items, &error)) << error;
    bios.SetScript(items);
    keyboard.InitKeyboard();
  }

  // Mounts the volume as A: and reads its FAT and tree into `state`.
  void Load(const FatImage& image) {
    MountBytes(dos, 0, image.Bytes());
    ASSERT_TRUE(LoadFat(dos, 0, state.fat));
    ASSERT_TRUE(ReadDriveTree(dos, 0, state.fat, state.tree));
  }
  void Load(std::vector<uint8_t> bytes) {
    MountBytes(dos, 0, std::move(bytes));
    ASSERT_TRUE(LoadFat(dos, 0, state.fat));
    ASSERT_TRUE(ReadDriveTree(dos, 0, state.fat, state.tree));
  }

  std::ostringstream out;
  std::ostringstream err;
  // The line of a run whose keys were used up, if it came to that.
  std::vector<std::string> fatal() const {
    const auto& end = bios.End();
    if (end && end->cause == BiosKeyboard::Ending::Cause::KeysUsedUp) return {end->line};
    return {};
  }
  DosServices dos;
  ViewerState state;
  HeadlessDriver driver;
  Video video;
  TextConsole& console;
  Graphics& graphics;
  WatchingClock clock;
  BiosKeyboard bios;
  Keyboard keyboard;
  Machine machine{dos, graphics, console, keyboard};
};

// The clusters 0 to lastCluster whose shown bit is set, in order.
inline std::vector<uint16_t> ShownClusters(const FatTable& fat) {
  std::vector<uint16_t> shown;
  for (uint32_t n = 0; n <= fat.lastCluster && fat.Holds(n); ++n) {
    if (fat.IsShown(static_cast<uint16_t>(n))) shown.push_back(static_cast<uint16_t>(n));
  }
  return shown;
}

// Every cluster number from `first` to `last`.
inline std::vector<uint16_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint16_t> clusters;
  for (uint32_t n = first; n <= last; ++n) clusters.push_back(static_cast<uint16_t>(n));
  return clusters;
}

// Row `row` of the console's cells as text, all 80 characters.
inline std::string ConsoleRow(const TextConsole& console, int row) {
  std::string text;
  for (int column = 1; column <= TextConsole::kColumns; ++column)
    text.push_back(static_cast<char>(console.CellAt(column, row).character));
  return text;
}

// The text of `count` 8 x 8 glyphs drawn in colour `ink` from pixel (x, y), read back from the
// screen with the font: each cell is the character whose glyph has exactly its ink pixels
// (printable ASCII preferred); "\x01" where no glyph matches.
inline std::string ReadGlyphs(const Graphics& g, int x, int y, size_t count, int ink) {
  auto matches = [&](int cellX, unsigned character) {
    const Glyph8x8& glyph = kFont8x8[character];
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        const bool bit = ((glyph[static_cast<size_t>(r)] >> (7 - c)) & 1) != 0;
        if ((g.GetPixel(cellX + c, y + r) == ink) != bit) return false;
      }
    }
    return true;
  };
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const int cellX = x + static_cast<int>(8 * i);
    char found = '\x01';
    for (unsigned character = 0x20; character < 0x7F && found == '\x01'; ++character) {
      if (matches(cellX, character)) found = static_cast<char>(character);
    }
    text.push_back(found);
  }
  return text;
}

}  // namespace maprig
