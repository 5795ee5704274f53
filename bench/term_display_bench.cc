#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "display/term_driver.h"
#include "fs/fat_codec.h"
#include "map/fat_table.h"
#include "map/map_view.h"
#include "map/walkabout_box.h"
#include "pc/graphics.h"
#include "pc/video.h"

namespace {

// A full FAT16 volume: 65,524 data clusters in chains of 1 to 40 clusters, free gaps, a few bad
// ones, so that the 2 x 2 map changes colour often along every row.
FatTable FullFat16() {
  constexpr uint16_t kLastCluster = 65525;
  FatTable fat = FatTable::WithLastCluster(kLastCluster);
  fat.SetEntry(0, NormaliseEntry(FatType::Fat16, 0xFFF8));
  fat.SetEntry(1, NormaliseEntry(FatType::Fat16, 0xFFFF));
  uint32_t seed = 2026;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (uint32_t n = 2; n <= kLastCluster;) {
    const uint32_t kind = next() % 10;
    const uint32_t length = 1 + next() % 40;
    for (uint32_t i = 0; i < length && n <= kLastCluster; ++i, ++n) {
      uint16_t value = 0;
      if (kind == 1) {
        value = i % 7 == 0 ? 0xFFF7 : 0;
      } else if (kind != 0) {
        value = i + 1 == length ? 0xFFFF : static_cast<uint16_t>(n + 1);
      }
      fat.SetEntry(n, NormaliseEntry(FatType::Fat16, value));
    }
  }
  return fat;
}

// The terminal display on a pseudo-terminal of `columns` x `rows` whose other side is read as
// fast as a terminal emulator would take it.
struct TerminalRig {
  TerminalRig(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    openpty(&master, &terminal, nullptr, nullptr, &size);
    reader = std::thread([this] {
      char buffer[1 << 16];
      while (read(master, buffer, sizeof buffer) > 0) received += sizeof buffer;
    });
    driver = std::make_unique<TermDriver>(terminal, terminal, TermColors::TrueColor);
    video = std::make_unique<Video>(driver.get(), GraphicsMode{});
    int graphDriver = kDetect, graphMode = 0;
    video->graphics().InitGraph(&graphDriver, &graphMode, "");
  }
  ~TerminalRig() {
    video.reset();
    driver.reset();
    close(terminal);
    reader.join();
    close(master);
  }

  int master = -1;
  int terminal = -1;
  std::atomic<uint64_t> received{0};
  std::thread reader;
  std::unique_ptr<TermDriver> driver;
  std::unique_ptr<Video> video;
};

// PgDn and PgUp in turn: the whole map drawn again, then the terminal brought up to date, as
// the keyboard does before it waits for the next key. In 3 x 3 blocks the volume takes two
// screens, so that each press shows other clusters, as the program's PgDn would.
void BM_TermKeyPageFullFat16(benchmark::State& state) {
  const FatTable fat = FullFat16();
  TerminalRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Graphics& g = rig.video->graphics();
  MapView view;
  view.blockWidth = view.blockHeight = 3;
  DrawMap(g, fat, false, view, true);
  DrawBox(g, view);
  rig.video->PresentScreen();
  const uint16_t page = static_cast<uint16_t>(view.columns * view.rows);
  bool down = true;
  for (auto _ : state) {
    view.firstCluster = down ? page : 0;
    down = !down;
    DrawMap(g, fat, false, view, true);
    DrawBox(g, view);
    rig.video->PresentScreen();
  }
  state.counters["columns"] = rig.driver->Columns();
  state.counters["rows"] = rig.driver->Rows();
  state.counters["page"] = page;
}
BENCHMARK(BM_TermKeyPageFullFat16)
    ->Args({200, 60})
    ->Args({400, 120})
    ->Unit(benchmark::kMillisecond);

// An arrow key: the box moves, and only the cells that changed are sent.
void BM_TermKeyArrowFullFat16(benchmark::State& state) {
  const FatTable fat = FullFat16();
  TerminalRig rig(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Graphics& g = rig.video->graphics();
  MapView view;
  view.blockWidth = view.blockHeight = 2;
  DrawMap(g, fat, false, view, true);
  DrawBox(g, view);
  rig.video->PresentScreen();
  int step = 0;
  for (auto _ : state) {
    DrawBox(g, view);
    view.boxX = static_cast<uint16_t>(2 * (++step % 200));
    DrawBox(g, view);
    rig.video->PresentScreen();
  }
}
BENCHMARK(BM_TermKeyArrowFullFat16)
    ->Args({200, 60})
    ->Args({400, 120})
    ->Unit(benchmark::kMillisecond);

}  // namespace
