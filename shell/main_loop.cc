#include "shell/main_loop.h"

#include <algorithm>
#include <optional>
#include <string>

#include "map/block_scale.h"
#include "map/cluster_query.h"
#include "map/highlight.h"
#include "map/keyboard.h"
#include "map/map_view.h"
#include "map/status_line.h"
#include "map/walkabout_box.h"
#include "pc/graphics.h"
#include "pc/text_console.h"
#include "screens/change_dialog.h"
#include "screens/disk_info.h"
#include "screens/help_screen.h"
#include "screens/line_editor.h"
#include "shell/view_navigation.h"

void PromptDigit(Machine& machine, std::string_view prompt, int16_t& value) {
  TextConsole& console = machine.console;
  console.Write(prompt);
  console.WriteNumber(value);
  // Puts the cursor back on the value's digit, so that the number written at the end replaces it.
  // This counts on a value of one digit.
  console.GotoXY(console.WhereX() - 1, console.WhereY());
  for (;;) {
    const Key key = machine.keyboard.ReadKey();
    // Keys that have ended read as Esc, which this loop ignores, so without this test it would
    // never finish. The value stays as it was.
    if (machine.keyboard.Ended()) return;
    // A scan code could equal the code of Enter or of a digit.
    if (key.extended) continue;
    if (key.code == kEnter) break;
    if (key.code >= '1' && key.code <= '9') {
      value = static_cast<int16_t>(key.code - '0');
      break;
    }
  }
  console.WriteNumber(value);
  console.WriteLn();
}

namespace {

// Rows of blocks a notch of the wheel scrolls; with Ctrl, more notches than k has doublings
// change nothing more.
constexpr int64_t kWheelRows = 3;
constexpr int64_t kMaxZoomSteps = 32;

}  // namespace

int RunMainLoop(Machine& machine, ViewerState& state) {
  Graphics& graphics = machine.graphics;
  MapView view;
  if (state.initialBlockSize != 0) {
    view.blockWidth = view.blockHeight = state.initialBlockSize;
  } else {
    view.blockWidth = view.blockHeight =
        StartBlockSize(graphics.GetMaxX(), graphics.GetMaxY(), state.fat.lastCluster);
  }
  // The change dialog's line editor keeps the earlier line from one use to the next.
  LineEditor editor;
  view.firstCluster = 0;
  view.boxX = 0;
  view.boxY = 0;
  view.clustersPerBlock = StartClustersFor(graphics, state.fat);
  DrawMap(graphics, state.fat, state.monochrome, view, false);
  DrawBox(graphics, view);

  // Repaints the map over the old picture, then the box.
  const auto redraw = [&] {
    DrawMap(graphics, state.fat, state.monochrome, view, false);
    DrawBox(graphics, view);
  };
  // A command that changes only shown bits or colours. The box is taken off first: where its
  // outline lies outside every block (after the last cluster, below the last row, beside the
  // position indicator) the repaint would leave it, and drawing it again would erase it.
  const auto recolour = [&](const auto& command) {
    DrawBox(graphics, view);
    command();
    redraw();
  };

  bool exit = false;
  bool failed = false;
  // One key, as the design handles it.
  const auto handleKey = [&](const Key key) {
    if (key.extended) {
      const uint8_t scan = key.code;
      const bool arrow =
          scan == kScanUp || scan == kScanDown || scan == kScanLeft || scan == kScanRight;
      if (arrow) {
        DrawBox(graphics, view);
        MoveBox(view, scan);
      } else if (scan == kScanF1) {
        ShowHelp(machine, state, view);
      } else if (ScrollView(view, scan, state.fat.lastCluster)) {
        DrawMap(graphics, state.fat, state.monochrome, view, true);
        DrawBox(graphics, view);
      }
      if (arrow || scan == kScanF1) DrawBox(graphics, view);
      return;
    }

    uint8_t code = key.code;
    if (code >= 'a' && code <= 'z') code = static_cast<uint8_t>(code - 'a' + 'A');
    if (const std::optional<ShowKey> show = ShowKeyOf(static_cast<char>(code))) {
      recolour([&] { ShowByKey(machine, state, *show); });
      return;
    }
    switch (code) {
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        const auto n = static_cast<int16_t>(code - '0');
        if (n != view.blockWidth || n != view.blockHeight) {
          view.blockWidth = view.blockHeight = n;
          DrawMap(graphics, state.fat, state.monochrome, view, true);
          view.boxX = 0;
          view.boxY = 0;
          DrawBox(graphics, view);
        }
        break;
      }
      case '-':
      case '+': {
        // Blocks of twice or half as many clusters; the view keeps its first cluster (lowered
        // to a row start) and the box its place on the screen.
        const uint32_t k =
            code == '-' ? DoubledClustersPerBlock(view.clustersPerBlock, state.fat.lastCluster)
                        : HalvedClustersPerBlock(view.clustersPerBlock);
        if (k != view.clustersPerBlock) {
          view.clustersPerBlock = k;
          DrawMap(graphics, state.fat, state.monochrome, view, true);
          DrawBox(graphics, view);
        }
        break;
      }
      case 'Z':
        graphics.RestoreCrtMode();
        PromptDigit(machine, "Select width  (1-9):  ", view.blockWidth);
        PromptDigit(machine, "Select height (1-9):  ", view.blockHeight);
        graphics.SetGraphMode(state.graphMode);
        view.boxX = 0;
        view.boxY = 0;
        redraw();
        break;
      case 'M':
        if (graphics.GetMaxColor() >= 2) recolour([&] { state.monochrome = !state.monochrome; });
        break;
      case '?':
        ShowDiskInfo(machine, state, view);
        DrawBox(graphics, view);
        break;
      case 'P':
        if (!ChangeDriveFileDialog(machine, state, view, editor)) {
          failed = true;
          exit = true;
          return;
        }
        DrawBox(graphics, view);
        break;
      case kEnter:
        QueryBoxedCluster(machine, state, view);
        break;
      case kEsc:
      case 'Q':
      case 'X':
        exit = true;
        break;
      default:
        break;
    }
  };

  // Where the pointer is on the picture, when it is there.
  std::optional<PointerEvent> pointerAt;
  const auto pointedPlace = [&]() -> std::optional<BoxPlace> {
    if (!pointerAt) return std::nullopt;
    return BoxPlaceAt(view, pointerAt->x, pointerAt->y);
  };
  const auto handlePointer = [&](const PointerEvent& event) {
    if (event.kind != PointerEvent::Kind::Wheel) {
      pointerAt.reset();
      if (event.located) pointerAt = event;
    }
    switch (event.kind) {
      case PointerEvent::Kind::Move:
        break;
      case PointerEvent::Kind::Press: {
        // A click on a block: the box goes there and answers as Enter does.
        if (event.button != PointerEvent::Button::Left) break;
        const std::optional<BoxPlace> place = pointedPlace();
        if (!place) break;
        DrawBox(graphics, view);
        view.boxX = place->boxX;
        view.boxY = place->boxY;
        DrawBox(graphics, view);
        QueryBoxedCluster(machine, state, view);
        break;
      }
      case PointerEvent::Kind::Wheel: {
        // With Ctrl each notch is a - (towards the user) or a +; without, rows of blocks.
        const int64_t steps = event.wheelSteps;
        if (event.ctrl) {
          const Key zoom{static_cast<uint8_t>(steps > 0 ? '-' : '+'), false};
          const int64_t keys = std::min<int64_t>(steps > 0 ? steps : -steps, kMaxZoomSteps);
          for (int64_t i = 0; i < keys; ++i) handleKey(zoom);
        } else if (ScrollRows(view, steps * kWheelRows, state.fat.lastCluster)) {
          DrawMap(graphics, state.fat, state.monochrome, view, true);
          DrawBox(graphics, view);
        }
        break;
      }
    }
  };
  // The status line follows the pointer, or the box when the pointer is on no block. The
  // change dialog may have read another drive.
  const auto showStatus = [&] {
    if (!state.showStatus) return;
    const std::string drive = std::string(1, static_cast<char>('A' + state.Drive())) + ":";
    state.showStatus(StatusLineText(state.fat, drive, view, pointedPlace()));
  };

  while (!exit) {
    showStatus();
    const Input input = machine.keyboard.ReadInput();
    if (input.isPointer) {
      handlePointer(input.pointer);
    } else {
      handleKey(input.key);
    }
  }
  if (state.showStatus) state.showStatus("");
  return failed ? 1 : 0;
}
