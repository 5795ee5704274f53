#pragma once

// A machine for the text screens of the map view: the headless video system, a key script
// typed into the BIOS keyboard, DOS services with drives mounted from bytes, and a snapper that
// keeps the whole text screen, characters and colours, at each @snap of the script, that is at
// the moment the program asks for the next key.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/headless_driver.h"
#include "host/sector_source.h"
#include "map/drive_tree.h"
#include "map/fat_table.h"
#include "map/highlight.h"
#include "map/keyboard.h"
#include "map/map_view.h"
#include "map/viewer_state.h"
#include "pc/bios_keyboard.h"
#include "pc/clock.h"
#include "pc/dos_services.h"
#include "pc/graphics.h"
#include "pc/key_script.h"
#include "pc/text_console.h"
#include "pc/video.h"

// The text screen at one moment.
struct TextScreen {
  std::array<TextConsole::Cell, TextConsole::kColumns * TextConsole::kRows> cells{};
  int cursorColumn = 0;
  int cursorRow = 0;

  static TextScreen Of(const TextConsole& console) {
    TextScreen screen;
    for (int row = 1; row <= TextConsole::kRows; ++row)
      for (int column = 1; column <= TextConsole::kColumns; ++column)
        screen.cells[Index(column, row)] = console.CellAt(column, row);
    screen.cursorColumn = console.CursorColumn();
    screen.cursorRow = console.CursorRow();
    return screen;
  }
  static size_t Index(int column, int row) {
    return static_cast<size_t>((row - 1) * TextConsole::kColumns + (column - 1));
  }
  const TextConsole::Cell& At(int column, int row) const { return cells[Index(column, row)]; }
  // The 80 character bytes of a row, as they stand (zero bytes included).
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= TextConsole::kColumns; ++column)
      text.push_back(static_cast<char>(At(column, row).character));
    return text;
  }
};

// An 80 x 25 screen of blanks that a test fills with the texts it expects where it expects
// them; every cell in the normal colour unless a test sets another.
struct ExpectedScreen {
  std::array<std::string, TextConsole::kRows> rows;
  std::array<std::array<uint8_t, TextConsole::kColumns>, TextConsole::kRows> attributes;

  ExpectedScreen() {
    rows.fill(std::string(TextConsole::kColumns, ' '));
    for (auto& row : attributes) row.fill(7);
  }
  ExpectedScreen& Put(int column, int row, std::string_view text) {
    EXPECT_LE(column - 1 + static_cast<int>(text.size()), TextConsole::kColumns) << text;
    rows[static_cast<size_t>(row - 1)].replace(static_cast<size_t>(column - 1), text.size(), text);
    return *this;
  }
  ExpectedScreen& Color(int column, int row, int count, uint8_t attribute) {
    for (int i = 0; i < count; ++i)
      attributes[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1 + i)] = attribute;
    return *this;
  }
};

// Compares a screen cell for cell, row by row, so that a failure names the rows that differ.
inline void ExpectScreen(const TextScreen& actual, const ExpectedScreen& expected,
                         const std::string& what) {
  for (int row = 1; row <= TextConsole::kRows; ++row) {
    EXPECT_EQ(actual.Row(row), expected.rows[static_cast<size_t>(row - 1)])
        << what << ", row " << row;
    for (int column = 1; column <= TextConsole::kColumns; ++column) {
      const uint8_t want =
          expected.attributes[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)];
      if (actual.At(column, row).attribute != want) {
        ADD_FAILURE() << what << ": attribute of column " << column << ", row " << row << " is "
                      << int{actual.At(column, row).attribute} << ", not " << int{want};
        break;
      }
    }
  }
}

// Keeps the text screen at each snap of the key script, by the snap's name.
class TextScreenSnapper : public ScreenSnapper {
 public:
  explicit TextScreenSnapper(const TextConsole& console) : console_(console) {}
  void PresentScreen() override {}
  bool Snap(const std::string& path, std::string*) override {
    snaps[path] = TextScreen::Of(console_);
    order.push_back(path);
    return true;
  }

  std::map<std::string, TextScreen> snaps;
  std::vector<std::string> order;

 private:
  const TextConsole& console_;
};

// Bytes of a volume that a test may change or make unreadable after it is mounted, as a disk
// changes under a running program or a device develops bad sectors.
class MutableSource : public SectorSource {
 public:
  explicit MutableSource(std::vector<uint8_t> data) : bytes(std::move(data)) {}
  uint64_t Size() const override { return bytes.size(); }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override {
    ++reads;
    if (offset > bytes.size() || buffer.size() > bytes.size() - offset) return false;
    if (offset < failBelow) return false;
    if (failFrom != 0 && offset + buffer.size() > failFrom) return false;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
    return true;
  }

  std::vector<uint8_t> bytes;
  // Reads that begin below this offset fail (0: none fails).
  uint64_t failBelow = 0;
  // Reads that reach this offset or beyond fail (0: none fails).
  uint64_t failFrom = 0;
  int reads = 0;
};

// The machine and the program-wide state; the drives are mounted by the test, the disk read
// and graphics started by Load, the keys set by Keys.
struct ScreenRig {
  explicit ScreenRig(GraphicsMode mode = {})
      : video(&driver, mode, &out, &err),
        snapper(video.console()),
        bios(driver, clock, &snapper),
        keyboard(bios, clock),
        machine{dos, video.graphics(), video.console(), keyboard} {
    keyboard.InitKeyboard();
  }
  ~ScreenRig() {
    for (const std::string& line : fatal()) ADD_FAILURE() << line;
    ReleaseFat(state.fat);
    state.tree.Clear();
  }

  std::shared_ptr<MutableSource> Mount(uint8_t drive, std::vector<uint8_t> bytes) {
    auto source = std::make_shared<MutableSource>(std::move(bytes));
    dos.Mount(drive, source, 0, 0);
    return source;
  }

  // As at start-up: the disk of fileSpec's drive, graphics on, the file specification marked.
  bool Load(const std::string& fileSpec) {
    state.fileSpec = fileSpec;
    if (!LoadFat(dos, state.Drive(), state.fat)) return false;
    if (!ReadDriveTree(dos, state.Drive(), state.fat, state.tree)) return false;
    int graphDriver = kDetect;
    int graphMode = 0;
    video.graphics().InitGraph(&graphDriver, &graphMode, "");
    if (video.graphics().GraphResult() != kGrOk) return false;
    state.graphMode = static_cast<int16_t>(graphMode);
    video.graphics().SetGraphMode(state.graphMode);
    MarkSpecifiedFiles(state);
    return true;
  }

  void Keys(std::string_view script) {
    std::vector<KeyScriptItem> items;
    std::string error;
    ASSERT_TRUE(ParseKeyScript(script, &items, &error)) << error;
    bios.SetScript(std::move(items));
  }

  const TextScreen& Snap(const std::string& name) {
    static const TextScreen kNone{};
    auto found = snapper.snaps.find(name);
    if (found == snapper.snaps.end()) {
      ADD_FAILURE() << "no snap " << name;
      return kNone;
    }
    return found->second;
  }

  // The text screen as it stands now. The console keeps its cells while graphics is shown, so
  // after a screen has returned to graphics this is the text screen it left.
  TextScreen TextNow() { return TextScreen::Of(video.console()); }

  std::vector<uint8_t> Pixels() {
    return {video.graphics().Pixels().begin(), video.graphics().Pixels().end()};
  }

  // The pixels DrawMap gives on a freshly set graphics screen for a copy of `view`; it draws
  // over the screen, so take the pixels to compare first.
  std::vector<uint8_t> ReferenceMap() {
    MapView copy = view;
    video.graphics().SetGraphMode(state.graphMode);
    DrawMap(video.graphics(), state.fat, state.monochrome, copy, false);
    std::vector<uint8_t> reference = Pixels();
    EXPECT_EQ(copy.columns, view.columns);
    EXPECT_EQ(copy.rows, view.rows);
    return reference;
  }

  std::ostringstream out;
  std::ostringstream err;
  HeadlessDriver driver;
  Video video;
  VirtualClock clock;
  TextScreenSnapper snapper;
  BiosKeyboard bios;
  Keyboard keyboard;
  DosServices dos;
  Machine machine;
  ViewerState state;
  MapView view;
  // The line of a run whose keys were used up, if it came to that.
  std::vector<std::string> fatal() const {
    const auto& end = bios.End();
    if (end && end->cause == BiosKeyboard::Ending::Cause::KeysUsedUp) return {end->line};
    return {};
  }
};
