/*
 * Checks the answer shown for the cluster under the walkabout box by comparing whole screens of
 * pixels with screens computed here. The usual path builds a disk image, loads it into a rig with
 * scripted keys, draws the map with ViewOn, takes a Snapshot and then runs QueryBoxedCluster. That
 * call returns only once a key or the timeout closes the answer, so what it shows is inspected
 * from the clock's onPause hook, which has to be set beforehand. Afterwards the screen, the clock
 * and the keyboard are compared with what the main loop should find. Two tests go below the query,
 * to the BoxedCluster arithmetic and to the message box itself.
 */
#include "map/cluster_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "map/cluster_chain.h"
#include "map/drive_tree.h"
#include "map/highlight.h"
#include "map/map_view.h"
#include "map/walkabout_box.h"
#include "pc/font.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/long_names.h"
#include "tests/map/machine_rig.h"

namespace {

using maprig::MachineRig;
using Pixels = std::vector<uint8_t>;

// Copies the pixels out, so a snapshot keeps its contents while the query goes on drawing on the
// same screen.
Pixels Snapshot(const Graphics& g) {
  return Pixels(g.Pixels().begin(), g.Pixels().end());
}

// The screen `before` with the answer box for `text` on it, worked out here: the box fits the
// text left and right and reaches two pixels above it, black, the text centred in the maximum
// colour.
Pixels WithBox(const Graphics& g, Pixels before, const std::string& text) {
  // Corners are inclusive. On a 640 x 480 screen a 16-character text has w = 128, so the box spans
  // x 255 to 383 and y 233 to 243, while the glyphs fill 255 to 382 and 235 to 242. That leaves
  // one spare column on the right and one spare row below.
  const int maxX = g.GetMaxX();
  const int maxY = g.GetMaxY();
  const int w = 8 * static_cast<int>(text.size());
  const int left = (maxX - w) / 2;
  const int top = (maxY - 8) / 2 - 2;
  const int right = (maxX + w) / 2;
  const int bottom = (maxY + 8) / 2;
  const int width = maxX + 1;
  // Clamped because a text as wide as the screen, or a very low screen, can put a computed edge
  // outside the pixel array.
  for (int y = std::max(top, 0); y <= std::min(bottom, maxY); ++y) {
    for (int x = std::max(left, 0); x <= std::min(right, maxX); ++x)
      before[static_cast<size_t>(y * width + x)] = 0;
  }
  // Halves maxX and w separately, unlike the box edge above, so the two can differ by rounding.
  // With 40 characters on 320 pixels the box starts at (319 - 320) / 2 = 0, but the text starts at
  // 159 - 160 = -1.
  const int textX = maxX / 2 - w / 2;
  const int textY = maxY / 2 - 4;
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast to unsigned matters for codes above 127, such as the 0x82 in the long name test: a
    // signed char would index the font with a negative number.
    const Glyph8x8& glyph = kFont8x8[static_cast<uint8_t>(text[i])];
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        const int x = textX + 8 * static_cast<int>(i) + c;
        const int y = textY + r;
        // Bit 7 is the leftmost pixel of a glyph row. The bounds test drops pixels off the screen,
        // such as the first column of a text that starts at x = -1; without it they would land at
        // the end of the previous row.
        if (((glyph[static_cast<size_t>(r)] >> (7 - c)) & 1) && x >= 0 && x <= maxX && y >= 0 &&
            y <= maxY)
          before[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(g.GetMaxColor());
      }
    }
  }
  return before;
}

// The view with the walkabout box on `cluster`, drawn with the box as the main loop leaves it.
MapView ViewOn(MachineRig& rig, uint16_t cluster, int16_t blockSize = 5) {
  // Does the reverse of BoxedCluster. The cluster must lie on the screen being drawn, since an
  // offset below firstCluster would wrap around as unsigned.
  MapView view;
  view.blockWidth = blockSize;
  view.blockHeight = blockSize;
  // Has to come before the box is placed, because the position is worked out from the view's
  // columns and firstCluster as they stand after drawing.
  DrawMap(rig.graphics, rig.state.fat, false, view, true);
  const uint32_t offset = cluster - view.firstCluster;
  // With 9-pixel blocks in 70 columns, offset 72 gives column 2 and row 1, so the box goes to x =
  // 18, y = 9.
  view.boxX = static_cast<uint16_t>(offset % static_cast<uint32_t>(view.columns) * blockSize);
  view.boxY = static_cast<uint16_t>(offset / static_cast<uint32_t>(view.columns) * blockSize);
  DrawBox(rig.graphics, view);
  return view;
}

// \COMMAND.COM 2, 3; \DOS (4) holding SORT.EXE 5; directory ZDIR (6) and file A.COM
// cross-linked at 6; A.TXT 8, 9 and B.TXT cross-linked at 9; free 20, bad 21, reserved 22, lost
// 23.
FatImage QueryDisk() {
  FatImage image;
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "COMMAND.COM", {2, 3});
  const FatDir dos = image.MakeDir(root, "DOS", {4});
  image.MakeFile(dos, "SORT.EXE", {5});
  image.MakeDir(root, "ZDIR", {6});
  // Adds only a directory entry that starts at ZDIR's cluster, which is what makes cluster 6
  // belong to two owners. B.TXT does the same below with the tail of A.TXT's chain.
  image.AddEntry(root, NamedEntry("A.COM", kAttrArchive, 6, 512));
  image.MakeFile(root, "A.TXT", {8, 9});
  image.AddEntry(root, NamedEntry("B.TXT", kAttrArchive, 9, 512));
  image.SetEntry(21, image.BadCluster());
  // A value in the FAT12 reserved range, FF0h to FF6h.
  image.SetEntry(22, 0x0FF1);
  // Allocates the cluster without any directory entry leading to it, so a search finds no owner
  // and the answer is Lost.
  image.Chain({23});
  return image;
}

// Runs one query per case on a fresh rig, so neither hidden clusters nor leftover keys carry over
// from one case to the next.
TEST(QueryBoxedCluster, AnswersWhatTheBoxedClusterIs) {
  struct Case {
    uint16_t cluster;
    const char* answer;
    GraphicsMode mode = {};
    // The default 0xFFFF means that nothing is hidden. A hidden cluster has to answer "not shown"
    // whatever its state, hence the cases for an owned, a bad and a reserved one.
    uint16_t hidden = 0xFFFF;  // a cluster whose shown bit is cleared first
  };
  const Case cases[] = {
      {0, "0:  Reserved"},
      {1, "1:  Reserved"},
      {2, "2:  \\command.com"},
      {3, "3:  \\command.com"},
      {4, "4:  \\DOS"},
      {5, "5:  \\DOS\\sort.exe"},
      {6, "6:  \\ZDIR"},   // directories come before files
      {9, "9:  \\a.txt"},  // by name within a list
      {20, "20:  Free"},
      {21, "21:  Bad"},
      {22, "22:  Reserved"},
      {23, "23:  Lost"},
      {2, "2:  not shown", {}, 2},
      {21, "21:  not shown", {}, 21},
      {0, "0:  not shown", {}, 0},
      {4, "4:  \\DOS", {640, 200, 2}},
      {20, "20:  Free", {320, 200, 16}},
  };
  for (const Case& c : cases) {
    MachineRig rig(c.mode, "Esc");
    rig.Load(QueryDisk());
    // Done before ViewOn, so the map is already drawn with the cluster hidden when the snapshot is
    // taken.
    if (c.hidden != 0xFFFF) rig.state.fat.SetShown(c.hidden, false);
    const MapView view = ViewOn(rig, c.cluster);
    ASSERT_EQ(BoxedCluster(view), c.cluster);
    // Taken after the walkabout box is drawn, so the comparison at the end also proves that the
    // box survived the query.
    const Pixels before = Snapshot(rig.graphics);
    bool checked = false;
    // Runs while the answer is on the screen. Only the first pause is examined, and the flag is
    // checked after the call so that a query that never paused cannot pass unnoticed.
    rig.clock.onPause = [&] {
      if (checked) return;
      checked = true;
      EXPECT_TRUE(Snapshot(rig.graphics) == WithBox(rig.graphics, before, c.answer)) << c.answer;
      // Reads the same text back as characters, so a failure prints the wrong answer instead of
      // only reporting that the pixels differ.
      EXPECT_EQ(maprig::ReadGlyphs(
                    rig.graphics,
                    rig.graphics.GetMaxX() / 2 - 4 * static_cast<int>(std::string(c.answer).size()),
                    rig.graphics.GetMaxY() / 2 - 4, std::string(c.answer).size(),
                    rig.graphics.GetMaxColor()),
                c.answer);
    };
    QueryBoxedCluster(rig.machine, rig.state, view);
    EXPECT_TRUE(checked) << c.answer;
    EXPECT_TRUE(Snapshot(rig.graphics) == before) << c.answer;  // walkabout box included
    EXPECT_TRUE(rig.keyboard.keyStuffBuffer().Empty()) << c.answer;
  }
}

// \LONGDI~1 ("Long Directory", 2) holding ALONGF~1.TXT ("A long file name.txt", 3, 4),
// \CAF~1.TXT ("Caf\u00e9.txt", 5) and \SHORT.TXT (6) with no long name.
FatImage LongNameDisk() {
  FatImage image;
  const FatDir root = FatImage::Root();
  // Long name slots come directly before the 8.3 entry they belong to, so they are added ahead of
  // MakeDir or MakeFile for the same name. Reversing the two would detach the long name from its
  // entry.
  for (const auto& slot : LongNameSlots(u"Long Directory", "LONGDI~1"))
    image.AddRawEntry(root, slot);
  const FatDir dir = image.MakeDir(root, "LONGDI~1", {2});
  for (const auto& slot : LongNameSlots(u"A long file name.txt", "ALONGF~1.TXT"))
    image.AddRawEntry(dir, slot);
  image.MakeFile(dir, "ALONGF~1.TXT", {3, 4});
  for (const auto& slot : LongNameSlots(u"Caf\u00e9.txt", "CAF~1.TXT"))
    image.AddRawEntry(root, slot);
  image.MakeFile(root, "CAF~1.TXT", {5});
  // Has no slots, which tests the fallback: with long names on, it is shown in capitals as stored,
  // not in the lower case that 8.3 file names get otherwise.
  image.MakeFile(root, "SHORT.TXT", {6});
  return image;
}

// With --long-names the owner's path is the long one, in the screen's code page; without it,
// the 8.3 path as always.
TEST(QueryBoxedCluster, LongNamesAnswerWithLongPaths) {
  struct Case {
    uint16_t cluster;
    bool longNames;
    const char* answer;
  };
  // Clusters 2, 4 and 5 are asked both ways, so the same disk shows that the flag alone changes
  // the path. Cluster 4 is the second of its file, so its owner has to be found through the chain.
  const Case cases[] = {
      {2, false, "2:  \\LONGDI~1"},
      {2, true, "2:  \\Long Directory"},
      {4, false, "4:  \\LONGDI~1\\alongf~1.txt"},
      {4, true, "4:  \\Long Directory\\A long file name.txt"},
      {5, false, "5:  \\caf~1.txt"},
      {5, true, "5:  \\Caf\x82.txt"},  // CP437's e acute
      {6, true, "6:  \\SHORT.TXT"},    // no long name: the 8.3 name as stored
      {7, true, "7:  Free"},
  };
  for (const Case& c : cases) {
    MachineRig rig({}, "Esc");
    rig.Load(LongNameDisk());
    rig.state.longNames = c.longNames;
    const MapView view = ViewOn(rig, c.cluster);
    const Pixels before = Snapshot(rig.graphics);
    bool checked = false;
    rig.clock.onPause = [&] {
      if (checked) return;
      checked = true;
      EXPECT_TRUE(Snapshot(rig.graphics) == WithBox(rig.graphics, before, c.answer)) << c.answer;
    };
    QueryBoxedCluster(rig.machine, rig.state, view);
    EXPECT_TRUE(checked) << c.answer;
  }
}

TEST(QueryBoxedCluster, LostIsWhatLShows) {
  // One Esc for each of the four queries in the loop below.
  MachineRig rig({}, "Esc Esc Esc Esc");
  rig.Load(QueryDisk());
  // Leaves just the lost clusters marked as shown; the loop below collects them from the shown
  // bits.
  ShowByKey(rig.machine, rig.state, ShowKey::Lost);
  std::vector<uint16_t> lost;
  for (uint32_t n = 0; n <= rig.state.fat.lastCluster; ++n) {
    if (rig.state.fat.IsShown(static_cast<uint16_t>(n))) lost.push_back(static_cast<uint16_t>(n));
  }
  ASSERT_EQ(lost, std::vector<uint16_t>{23});
  // Shows everything again. With only 23 still shown, the queries for 2, 9 and 20 would answer
  // "not shown".
  MarkAll(rig.state.fat, true);
  int searches = 0;
  int found = 0;
  for (uint16_t n : {uint16_t{2}, uint16_t{9}, uint16_t{20}, uint16_t{23}}) {
    const MapView view = ViewOn(rig, n);
    // Passes its own search, which counts the calls and hands the work to FindOwner, so the test
    // sees both whether a search was made and what it found.
    QueryBoxedCluster(rig.machine, rig.state, view,
                      [&](const AllocationTable& table, const FileTree& tree, uint32_t cluster) {
                        ++searches;
                        EXPECT_EQ(cluster, n);
                        const Owner owner = FindOwner(table, tree, cluster);
                        found += owner.Found();
                        return owner;
                      });
  }
  EXPECT_EQ(searches, 3);  // a free cluster needs no search
  // Clusters 2 and 9 have owners. Cluster 23 is searched for too but has none, in agreement with
  // the list that the Lost key gave.
  EXPECT_EQ(found, 2);
}

TEST(QueryBoxedCluster, PositionsAfterTheLastClusterAreBeyondTheFat) {
  MachineRig rig({}, "Esc");
  rig.Load(QueryDisk());
  MapView view;
  view.blockWidth = 9;
  view.blockHeight = 9;
  DrawMap(rig.graphics, rig.state.fat, false, view, true);
  // The grid needs more places than there are clusters, counted from 0 to lastCluster, or there
  // would be no place beyond the FAT to put the box on.
  ASSERT_GT(view.columns * view.rows, rig.state.fat.lastCluster + 1);
  // First column of the last row. In a grid of 70 x 53 blocks that is position 52 * 70 = 3640.
  view.boxY = static_cast<uint16_t>((view.rows - 1) * 9);
  DrawBox(rig.graphics, view);
  ASSERT_GT(BoxedCluster(view), rig.state.fat.lastCluster);
  const Pixels before = Snapshot(rig.graphics);
  bool checked = false;
  rig.clock.onPause = [&] {
    if (checked) return;
    checked = true;
    EXPECT_TRUE(Snapshot(rig.graphics) == WithBox(rig.graphics, before, "Beyond FAT"));
  };
  QueryBoxedCluster(rig.machine, rig.state, view);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(Snapshot(rig.graphics) == before);
}

// The last screen of the largest FAT16 volume in 9 x 9 blocks reaches past cluster 65,535: the
// box there stands beyond the FAT, and says so, rather than on the low cluster that the
// position taken as 16 bits would name.
TEST(QueryBoxedCluster, PastClusterSixtyFiveThousandIsBeyondTheFat) {
  MachineRig rig({}, "Esc");
  // Cluster numbers begin at 2, so 65524 clusters end at number 65525.
  rig.Load(FatImage::WithClusters(65524, 1, FatType::Fat16));
  MapView view;
  view.blockWidth = 9;
  view.blockHeight = 9;
  view.firstCluster = 61880;
  DrawMap(rig.graphics, rig.state.fat, false, view, true);
  // The chosen start is 884 rows of 70, a whole number of rows, and must still be there after
  // drawing for the sums below to hold.
  ASSERT_EQ(view.firstCluster, 61880);
  view.boxX = static_cast<uint16_t>((view.columns - 1) * 9);
  view.boxY = static_cast<uint16_t>((view.rows - 1) * 9);
  // The last of 70 x 53 blocks is 61880 + 3709 = 65589. Cut to 16 bits that would be 53, an
  // ordinary cluster of the volume.
  ASSERT_GT(BoxedCluster(view), 65535u);
  DrawBox(rig.graphics, view);
  const Pixels before = Snapshot(rig.graphics);
  bool checked = false;
  rig.clock.onPause = [&] {
    if (checked) return;
    checked = true;
    EXPECT_TRUE(Snapshot(rig.graphics) == WithBox(rig.graphics, before, "Beyond FAT"));
  };
  QueryBoxedCluster(rig.machine, rig.state, view);
  EXPECT_TRUE(checked);
}

// Fills in the view by hand, without drawing, to test the arithmetic alone: firstCluster + boxX /
// blockWidth + boxY / blockHeight * columns. For the third case that is 140 + 6 / 3 + 10 / 5 * 212
// = 566.
TEST(QueryBoxedCluster, BoxedClusterFollowsTheGrid) {
  struct Case {
    uint16_t firstCluster;
    int16_t blockWidth;
    int16_t blockHeight;
    int32_t columns;
    uint16_t boxX;
    uint16_t boxY;
    uint32_t cluster;
  };
  const Case cases[] = {
      {0, 1, 1, 636, 0, 0, 0},
      {0, 9, 9, 70, 18, 9, 72},
      {140, 3, 5, 212, 6, 10, 566},
      {1272, 1, 1, 636, 635, 479, 1272 + 635 + 479 * 636},  // past 65,535: not wrapped
      {0, 0, 0, 10, 3, 2, 23},  // no block size: taken as 1, never a division by zero
  };
  for (const Case& c : cases) {
    MapView view;
    view.firstCluster = c.firstCluster;
    view.blockWidth = c.blockWidth;
    view.blockHeight = c.blockHeight;
    view.columns = c.columns;
    view.boxX = c.boxX;
    view.boxY = c.boxY;
    EXPECT_EQ(BoxedCluster(view), c.cluster) << c.firstCluster << " " << c.boxX << " " << c.boxY;
  }
}

// A volume of `clusters` DOS clusters, lastCluster one more, with X.DAT at cluster 100.
FatImage SearchDisk(uint32_t clusters) {
  FatImage image = FatImage::WithClusters(clusters);
  image.MakeFile(FatImage::Root(), "X.DAT", {100});
  return image;
}

TEST(QueryBoxedCluster, SearchingBoxOnlyAboveTenThousandClusters) {
  // The two sizes lie on either side of the limit, which applies to lastCluster: 9999 clusters end
  // at 10000 and get no box, 10000 clusters end at 10001 and do.
  for (uint32_t clusters : {9999u, 10000u}) {
    MachineRig rig({}, "Esc Esc");
    // Two keys for two queries on the same rig, one for the owned cluster and one for the free
    // cluster.
    rig.Load(SearchDisk(clusters));
    ASSERT_EQ(rig.state.fat.lastCluster, clusters + 1);
    const bool boxed = rig.state.fat.lastCluster > 10000;

    MapView view = ViewOn(rig, 100);
    const Pixels before = Snapshot(rig.graphics);
    int searches = 0;
    // Called in the middle of the query, which is the one moment when the search box can be seen.
    // Below the limit the screen must still equal the snapshot.
    auto search = [&](const AllocationTable& table, const FileTree& tree, uint32_t cluster) {
      ++searches;
      const Pixels during = Snapshot(rig.graphics);
      EXPECT_TRUE(during == (boxed ? WithBox(rig.graphics, before, "Searching...") : before))
          << rig.state.fat.lastCluster;
      return FindOwner(table, tree, cluster);
    };
    bool checked = false;
    rig.clock.onPause = [&] {
      if (checked) return;
      checked = true;
      // Only the answer, narrower than the search box, which is gone.
      EXPECT_TRUE(Snapshot(rig.graphics) == WithBox(rig.graphics, before, "100:  \\x.dat"));
    };
    QueryBoxedCluster(rig.machine, rig.state, view, search);
    EXPECT_EQ(searches, 1);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(Snapshot(rig.graphics) == before);

    // A free cluster is answered without a search, and so without the box.
    view = ViewOn(rig, 200);
    // Moving the walkabout box changed the screen, so the second query needs a snapshot of its
    // own, along with a cleared flag and a new hook.
    const Pixels beforeFree = Snapshot(rig.graphics);
    checked = false;
    rig.clock.onPause = [&] {
      if (checked) return;
      checked = true;
      EXPECT_TRUE(Snapshot(rig.graphics) == WithBox(rig.graphics, beforeFree, "200:  Free"));
    };
    QueryBoxedCluster(rig.machine, rig.state, view, search);
    // Still 1, as the free cluster did not reach the search function, which is passed in again
    // here.
    EXPECT_EQ(searches, 1);
    EXPECT_TRUE(checked);
  }
}

TEST(QueryBoxedCluster, TheAnswerGoesAfterFiveSecondsAndNoKeyIsLeft) {
  // The key x arrives only after six seconds without input, by which time the answer has already
  // gone.
  MachineRig rig({}, "@idle=6 x");
  rig.Load(QueryDisk());
  const MapView view = ViewOn(rig, 2);
  const Pixels before = Snapshot(rig.graphics);
  const uint32_t start = rig.clock.NowMs();
  QueryBoxedCluster(rig.machine, rig.state, view);
  EXPECT_EQ(rig.clock.NowMs() - start, 5000u);
  // 50 pauses in 5000 ms, so the keyboard is looked at every 100 ms.
  EXPECT_EQ(rig.clock.pauses, 50);
  EXPECT_TRUE(Snapshot(rig.graphics) == before);
  EXPECT_TRUE(rig.keyboard.keyStuffBuffer().Empty());
  EXPECT_FALSE(rig.keyboard.KeyAvailable());
  // The next key the main loop reads is the one typed after the idle.
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'x', false}));
  EXPECT_TRUE(rig.fatal().empty());
}

TEST(QueryBoxedCluster, AKeyThatComesAsTheTimeRunsOutIsDropped) {
  // The idle starts at the first look, 100 ms in, and ends with the check at 5 s.
  MachineRig rig({}, "@idle=4.9 y z");
  rig.Load(QueryDisk());
  const MapView view = ViewOn(rig, 2);
  const uint32_t start = rig.clock.NowMs();
  QueryBoxedCluster(rig.machine, rig.state, view);
  EXPECT_EQ(rig.clock.NowMs() - start, 5000u);
  // The y was taken in and thrown away: it is not in the buffer, and the next key read is z.
  EXPECT_TRUE(rig.keyboard.keyStuffBuffer().Empty());
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'z', false}));
}

TEST(QueryBoxedCluster, EnterAndEscAreSwallowedOtherKeysHandedBack) {
  struct Case {
    const char* token;
    // An extended key goes back as two bytes, 0 and then the scan code, and reads as one key with
    // its extended flag set. A plain character goes back as one byte.
    std::vector<uint8_t> ring;  // the bytes handed back
    Key key;                    // what the main loop then reads
  };
  const Case cases[] = {
      {"Esc", {}, {}},
      {"Enter", {}, {}},
      {"Down", {0x00, 0x50}, {0x50, true}},
      {"GreyUp", {0x00, 0x48}, {0x48, true}},
      {"F1", {0x00, 0x3B}, {0x3B, true}},
      {"?", {'?'}, {'?', false}},
      {";", {';'}, {';', false}},
      {"q", {'q'}, {'q', false}},
      {"Ctrl-M", {}, {}},  // Ctrl-M is the Enter code
  };
  for (const Case& c : cases) {
    // The z typed behind the tested key shows that exactly one key was consumed, and that a key
    // handed back is read ahead of it.
    MachineRig rig({}, std::string(c.token) + " z");
    rig.Load(QueryDisk());
    const MapView view = ViewOn(rig, 4);
    const Pixels before = Snapshot(rig.graphics);
    const uint32_t start = rig.clock.NowMs();
    QueryBoxedCluster(rig.machine, rig.state, view);
    EXPECT_EQ(rig.clock.NowMs() - start, 100u) << c.token;  // closed at the first look
    EXPECT_TRUE(Snapshot(rig.graphics) == before) << c.token;

    const KeyStuffBuffer& ring = rig.keyboard.keyStuffBuffer();
    std::vector<uint8_t> pending;
    // Walks the ring from head up to but not including tail, wrapping at kSize. Equal head and
    // tail mean an empty buffer.
    for (uint16_t i = ring.head; i != ring.tail;
         i = static_cast<uint16_t>((i + 1) % KeyStuffBuffer::kSize))
      pending.push_back(ring.bytes[i]);
    EXPECT_EQ(pending, c.ring) << c.token;
    if (!c.ring.empty()) {
      EXPECT_EQ(rig.keyboard.ReadKey(), c.key) << c.token;
    }
    EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'z', false})) << c.token;
  }
}

// Eight levels of eight-letter directories and a file: a path of 79 characters (cut) on a
// screen 40 characters wide.
TEST(QueryBoxedCluster, APathWiderThanTheScreenKeepsTheNumberAndItsEnd) {
  // Each directory adds a backslash and eight letters, so the full path would be 8 * 9 + 9 = 81
  // characters, two more than the 79 that ShownPath gives.
  FatImage image;
  FatDir dir = FatImage::Root();
  for (int level = 0; level < 8; ++level)
    dir = image.MakeDir(dir, std::string(8, static_cast<char>('A' + level)),
                        {static_cast<uint16_t>(2 + level)});
  image.MakeFile(dir, "FILE.TXT", {40});

  for (GraphicsMode mode : {GraphicsMode{320, 200, 16}, GraphicsMode{100, 60, 16}}) {
    MachineRig rig(mode, "Esc");
    rig.Load(image);
    const MapView view = ViewOn(rig, 40, 1);
    const Owner owner = FindOwner(rig.state.fat.table, rig.state.tree, 40);
    const std::string path = ShownPath(rig.state.tree, owner.node, false);
    ASSERT_EQ(path.size(), 79u);  // cut, as every path is
    // Whole characters only: 320 pixels hold 40 and 100 pixels hold 12.
    const size_t screenChars = static_cast<size_t>(mode.width / 8);
    const std::string prefix = "40:  ...";
    // The number and the dots take 8 characters, and the end of the path fills the rest: 32
    // characters on the wide screen and 4 on the narrow one.
    const std::string answer = prefix + path.substr(path.size() - (screenChars - prefix.size()));
    ASSERT_EQ(answer.size(), screenChars);
    const Pixels before = Snapshot(rig.graphics);
    bool checked = false;
    rig.clock.onPause = [&] {
      if (checked) return;
      checked = true;
      EXPECT_TRUE(Snapshot(rig.graphics) == WithBox(rig.graphics, before, answer)) << answer;
    };
    QueryBoxedCluster(rig.machine, rig.state, view);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(Snapshot(rig.graphics) == before);
  }
}

TEST(MessageBox, ATextWiderThanTheScreenLosesItsStart) {
  struct Case {
    GraphicsMode mode;
    std::string text;
    std::string shown;
  };
  const std::string digits = "0123456789";
  std::string long100;
  for (int i = 0; i < 10; ++i) long100 += digits;
  // The shown text is three dots and the end of the original, filling the whole characters that
  // fit: 40 on 320 pixels gives 3 + 37. A width of 327 still holds only 40, so 41 characters are
  // cut.
  const Case cases[] = {
      {{320, 200, 16}, long100, "..." + long100.substr(100 - 37)},
      {{320, 200, 16}, long100.substr(0, 40), long100.substr(0, 40)},  // as wide as the screen
      {{327, 200, 16}, long100.substr(0, 41), "..." + long100.substr(41 - 37, 37)},
      {{16, 16, 16}, "Searching...", ".."},  // not even the dots fit
      {{640, 480, 16}, std::string(255, 'W'), "..." + std::string(77, 'W')},
  };
  for (const Case& c : cases) {
    MachineRig rig(c.mode);
    Graphics& g = rig.graphics;
    for (int y = 0; y <= g.GetMaxY(); ++y) {
      // A pattern in which neighbouring pixels differ, so that pixels put back in the wrong place
      // or left black would show up in the comparison.
      for (int x = 0; x <= g.GetMaxX(); ++x) g.PutPixel(x, y, (x * 7 + y * 3) % 16);
    }
    g.SetTextStyle(kDefaultFont, kHorizDir, 1);
    g.SetTextJustify(kCenterText, kCenterText);
    g.SetColor(g.GetMaxColor());
    const Pixels before = Snapshot(g);
    MessageBox box;
    ShowMessageBox(g, box, c.text);
    // Holds a value exactly while a box is up; hiding the box puts the screen back and empties it.
    ASSERT_TRUE(box.saved.has_value());
    EXPECT_GE(box.left, 0) << c.text;
    EXPECT_LE(box.right, g.GetMaxX()) << c.text;
    EXPECT_GE(box.top, 0) << c.text;
    EXPECT_LE(box.bottom, g.GetMaxY()) << c.text;
    const int w = 8 * static_cast<int>(c.shown.size());
    // Integer division rounds toward zero, so 40 characters on 320 pixels give left = -1 / 2 = 0
    // and right = 639 / 2 = 319, just inside the screen.
    EXPECT_EQ(box.left, (g.GetMaxX() - w) / 2) << c.text;
    EXPECT_EQ(box.right, (g.GetMaxX() + w) / 2) << c.text;
    EXPECT_EQ(box.top, (g.GetMaxY() - 8) / 2 - 2) << c.text;
    EXPECT_EQ(box.bottom, (g.GetMaxY() + 8) / 2) << c.text;
    EXPECT_TRUE(Snapshot(g) == WithBox(g, before, c.shown)) << c.text;
    HideMessageBox(g, box);
    EXPECT_FALSE(box.saved.has_value());
    EXPECT_TRUE(Snapshot(g) == before) << c.text;
    HideMessageBox(g, box);  // nothing up: nothing happens
    EXPECT_TRUE(Snapshot(g) == before) << c.text;
  }
}

}  // namespace
