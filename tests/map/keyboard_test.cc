/*
 * Drives the keyboard layer end to end against a fake driver and a virtual clock, so that timing
 * and key order can be checked exactly. A test feeds keys through a script, through the fake
 * display's queues or by stuffing the ring, then reads them back and looks at the clock, the log
 * or the run's ending. Headless rigs take their input from the script, and a blocking read past
 * its end ends the run; the others take it from the fake display. The later group mixes pointer
 * events into the same script and checks which reads deliver, skip or keep them.
 */
#include "map/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/key_script.h"
#include "tests/pc/fake_keyboard_display.h"

namespace {

// Midday in milliseconds since midnight, 43,200,000, far enough from the day's end that waits of a
// few seconds do not wrap the clock.
constexpr uint32_t kNoon = 12u * 3600u * 1000u;

// The keyboard over a BIOS keyboard whose driver is a fake, on a virtual clock.
struct Rig {
  // Members are built in the order they are declared, not in the order of this list: the log and
  // the clock must stay above the parts that take them, and the BIOS keyboard above the keyboard
  // that reads through it.
  explicit Rig(bool headless, const std::string& script = "", uint32_t startMs = kNoon)
      : clock(startMs),
        display(headless, &log),
        snapper(&log),
        bios(display, clock, &snapper),
        keyboard(bios, clock) {
    std::vector<KeyScriptItem> items;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT returns from the function, which a constructor
    // does not allow. After a bad script the rig is still built, with the failure recorded.
    EXPECT_TRUE(ParseKeyScript(script, &items, &error)) << error;
    bios.SetScript(items);
    keyboard.InitKeyboard();
  }

  // Shared by the display and the snapper, which hold its address, so it must outlive both.
  std::vector<std::string> log;
  // The line of a run whose keys were used up, if it came to that.
  std::vector<std::string> fatal() const {
    // The ending stays unset while the run goes on. Another cause also gives an empty list, so an
    // empty result rules out only used-up keys.
    const auto& end = bios.End();
    if (end && end->cause == BiosKeyboard::Ending::Cause::KeysUsedUp) return {end->line};
    return {};
  }
  VirtualClock clock;
  FakeKeyboardDisplay display;
  FakeSnapper snapper;
  BiosKeyboard bios;
  Keyboard keyboard;
};

// Pairs with the same number show that the flag alone tells them apart: F1 and ";" are both 0x3B,
// Up and "H" both 0x48, PgDn and "Q" both 0x51.
TEST(KeyboardTest, ScriptKeysBecomeCodesAndExtendedFlags) {
  const struct {
    const char* token;
    Key key;
  } cases[] = {
      {"F1", {0x3B, true}},         {";", {0x3B, false}},       {"Up", {0x48, true}},
      {"GreyUp", {0x48, true}},     {"H", {0x48, false}},       {"GreyHome", {0x47, true}},
      {"PgDn", {0x51, true}},       {"GreyPgDn", {0x51, true}}, {"Q", {0x51, false}},
      {"Enter", {0x0D, false}},     {"Esc", {0x1B, false}},     {"Ctrl-C", {0x03, false}},
      {"Backspace", {0x08, false}}, {"F10", {0x44, true}},      {"\\", {0x5C, false}},
  };
  for (const auto& c : cases) {
    Rig rig(true, c.token);
    EXPECT_EQ(rig.keyboard.ReadKey(), c.key) << c.token;
    EXPECT_FALSE(rig.keyboard.KeyAvailable()) << c.token;  // no half key left behind
  }
}

TEST(KeyboardTest, E0hIsAGreyKeyOnlyWithAScanCode) {
  Rig rig(false);
  // Each pair is character, then scan code. 0xE0 with scan code 0x4D reads like the 0x00 form of
  // the same key, while 0xE0 with scan code 0 is the plain character 0xE0.
  rig.display.keys = {{0xE0, 0x4D}, {0xE0, 0x00}, {'a', 0x1E}, {0x00, 0x4D}};
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{0x4D, true}));
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{0xE0, false}));
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'a', false}));
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{0x4D, true}));
}

TEST(KeyboardTest, ReadKeyByteSplitsAnExtendedKeyIntoZeroAndScanCode) {
  Rig rig(true, "GreyDel x");
  EXPECT_EQ(rig.keyboard.ReadKeyByte(), 0x00);
  // The scan code half is still owed here, so a key must count as available although the script's
  // key has already been taken.
  EXPECT_TRUE(rig.keyboard.KeyAvailable());
  EXPECT_EQ(rig.keyboard.ReadKeyByte(), 0x53);
  EXPECT_EQ(rig.keyboard.ReadKeyByte(), 'x');
}

TEST(KeyboardTest, StuffedKeysAreReadBeforeTypedOnes) {
  Rig rig(true, "a b");
  // The length is passed explicitly because the leading zero byte would otherwise end the string.
  // The zero and 0x48 come back as one extended key, not two.
  rig.keyboard.StuffKeys(std::string("\0\x48", 2));
  rig.keyboard.StuffKey('?');
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{0x48, true}));
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'?', false}));
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'a', false}));
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'b', false}));
}

TEST(KeyboardTest, KeyAvailableWhileTheRingHoldsBytes) {
  Rig rig(true);
  // Looking at an empty script is harmless: only a blocking read ends the run, which is why no
  // ending is recorded below.
  EXPECT_FALSE(rig.keyboard.KeyAvailable());
  rig.keyboard.StuffKey('x');
  EXPECT_TRUE(rig.keyboard.KeyAvailable());
  EXPECT_TRUE(rig.keyboard.KeyAvailable());
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'x', false}));
  EXPECT_FALSE(rig.keyboard.KeyAvailable());
  EXPECT_TRUE(rig.fatal().empty());  // the ring alone served the read
}

TEST(KeyboardTest, InitKeyboardZeroesTheRing) {
  Rig rig(true);
  rig.keyboard.StuffKeys("abc");
  // Taking one byte first means the reset has to bring back both indices, and not merely empty the
  // ring.
  rig.keyboard.ReadKeyByte();
  rig.keyboard.InitKeyboard();
  const KeyStuffBuffer& ring = rig.keyboard.keyStuffBuffer();
  EXPECT_EQ(ring.head, 0);
  EXPECT_EQ(ring.tail, 0);
  for (const uint8_t byte : ring.bytes) ASSERT_EQ(byte, 0);
  EXPECT_FALSE(rig.keyboard.KeyAvailable());
  EXPECT_TRUE(rig.keyboard.enhancedKeyboard());
  EXPECT_FALSE(rig.keyboard.multitaskerPresent());
}

TEST(KeyboardTest, TheRingWrapsAndNeverLooksEmptyWhenFull) {
  Rig rig(true);
  // Move the indices near the end first, so the 511 bytes wrap around the ring.
  for (int i = 0; i < 500; ++i) rig.keyboard.StuffKey(1);
  // Leaves the ring empty with its head at 500, so the next fill crosses the end after 12 bytes.
  for (int i = 0; i < 500; ++i) rig.keyboard.ReadKeyByte();
  // Values run from 1 to 251 and repeat. As 251 does not divide 512, a byte stored in the wrong
  // slot shows up as a wrong value.
  for (int i = 0; i < 520; ++i) rig.keyboard.StuffKey(static_cast<uint8_t>(i % 251 + 1));
  // One of the 512 slots stays free, since equal indices mean empty. Of the 520 bytes offered, the
  // last 9 are dropped and the older ones are kept.
  EXPECT_EQ(rig.keyboard.keyStuffBuffer().Pending(), 511);
  for (int i = 0; i < 511; ++i) ASSERT_EQ(rig.keyboard.ReadKeyByte(), i % 251 + 1) << i;
  EXPECT_TRUE(rig.keyboard.keyStuffBuffer().Empty());
  // 1011 bytes read in all leave the head at 1011 - 512 = 499.
  EXPECT_EQ(rig.keyboard.keyStuffBuffer().head, (500 + 511) % 512);
}

TEST(KeyboardTest, StuffKeysTakesAtMost255Bytes) {
  Rig rig(true);
  rig.keyboard.StuffKeys(std::string(300, 'k'));
  EXPECT_EQ(rig.keyboard.keyStuffBuffer().Pending(), 255);
  rig.keyboard.StuffKeys("");
  EXPECT_EQ(rig.keyboard.keyStuffBuffer().Pending(), 255);
}

// The wait looks for a key after each pause, so even a limit of zero costs 100 ms. The clock
// starts again at zero at midnight: 5 seconds from 23:59:58 end at 3000, and 2 seconds from 50 ms
// before midnight end at 1950.
TEST(KeyboardTest, TimedWaitWithoutAKeyTimesOutAtTheLimit) {
  const struct {
    uint16_t seconds;
    uint32_t startMs;
    uint32_t endMs;
  } cases[] = {
      {5, kNoon, kNoon + 5000},
      {1, kNoon, kNoon + 1000},
      {0, kNoon, kNoon + 100},                        // the first look comes after one pause
      {5, (23 * 3600 + 59 * 60 + 58) * 1000u, 3000},  // past midnight
      {2, kMsPerDay - 50, 1950},
  };
  for (const auto& c : cases) {
    Rig rig(true, "", c.startMs);
    const TimedKey result = rig.keyboard.TimedWaitForKey(c.seconds);
    EXPECT_TRUE(result.timedOut) << c.seconds << " from " << c.startMs;
    EXPECT_FALSE(result.keyRead);
    EXPECT_EQ(result.key, Key{});
    EXPECT_EQ(rig.clock.NowMs(), c.endMs) << c.seconds << " from " << c.startMs;
    // The looks of a timed wait do not count as reads past the script's end, so the run survives
    // the timeout.
    EXPECT_TRUE(rig.fatal().empty());
  }
}

TEST(KeyboardTest, TimedWaitReturnsAWaitingKeyAfterTheFirstPause) {
  Rig rig(true, "F1");
  const TimedKey result = rig.keyboard.TimedWaitForKey(5);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.keyRead);
  EXPECT_EQ(result.key, (Key{0x3B, true}));
  EXPECT_EQ(rig.clock.NowMs(), kNoon + 100);
}

// The two flags are independent: the key is taken at the first look, by which time the limit has
// passed too. A caller must not treat a timeout as proof that no key was read.
TEST(KeyboardTest, TimedWaitWithLimitZeroGivesTheKeyAndTimedOut) {
  Rig rig(true, "x");
  const TimedKey result = rig.keyboard.TimedWaitForKey(0);
  EXPECT_TRUE(result.timedOut);
  EXPECT_TRUE(result.keyRead);
  EXPECT_EQ(result.key, (Key{'x', false}));
}

TEST(KeyboardTest, TimedWaitEndsWhenAStuffedKeyIsThere) {
  Rig rig(true);
  rig.keyboard.StuffKeys(std::string("\0\x50", 2));
  const TimedKey result = rig.keyboard.TimedWaitForKey(5);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.key, (Key{0x50, true}));
}

TEST(KeyboardTest, AnIdleLongerThanTheTimedWaitLetsItTimeOut) {
  Rig rig(true, "Enter @idle=6 x");
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{0x0D, false}));
  const TimedKey result = rig.keyboard.TimedWaitForKey(5);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.keyRead);
  // The idle starts at 100 ms and would end at 6100, past the limit of 5000. The key behind it
  // stays in the script for the next read.
  EXPECT_EQ(rig.clock.NowMs(), kNoon + 5000);
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'x', false}));
  // The idle began at the wait's first look, 100 ms in.
  EXPECT_EQ(rig.clock.NowMs(), kNoon + 6100);
}

TEST(KeyboardTest, AnIdleShorterThanTheTimedWaitLetsTheKeyEndIt) {
  Rig rig(true, "Enter @idle=2 Right");
  rig.keyboard.ReadKey();
  const TimedKey result = rig.keyboard.TimedWaitForKey(5);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.key, (Key{0x4D, true}));
  // 100 ms to the first look plus the 2000 ms idle.
  EXPECT_EQ(rig.clock.NowMs(), kNoon + 2100);
}

TEST(KeyboardTest, SnapHappensAtTheTimedWaitsFirstLook) {
  Rig rig(true, "Enter @snap=box.png Esc");
  // The screen's name changes between the read and the wait, so the logged name tells when the
  // picture was taken: after Enter was read it must still be pending.
  rig.snapper.screen = "map";
  rig.keyboard.ReadKey();
  rig.snapper.screen = "box";
  const TimedKey result = rig.keyboard.TimedWaitForKey(5);
  EXPECT_EQ(result.key, (Key{0x1B, false}));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "snap:box.png=box"), 1);
  EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "snap:box.png=map"), 0);
}

// Both sources are drained, the stuffed byte as well as the driver's three keys, so nothing typed
// early answers a later prompt.
TEST(KeyboardTest, WaitForKeyConsumesEveryKeyTypedAhead) {
  Rig rig(false);
  rig.display.keys = {{0x1B, 0x01}, {0x00, 0x3B}, {'q', 0x10}};
  rig.keyboard.StuffKey('s');
  rig.keyboard.WaitForKey();
  EXPECT_FALSE(rig.keyboard.KeyAvailable());
  EXPECT_TRUE(rig.display.keys.empty());
  EXPECT_TRUE(rig.keyboard.keyStuffBuffer().Empty());
}

TEST(KeyboardTest, WaitForKeyBlocksInTheDriverUntilAKeyComes) {
  Rig rig(false);
  // These keys arrive only once the driver is blocked waiting, unlike those in the display's
  // ordinary queue.
  rig.display.typedWhileWaiting = {{'a', 0x1E}};
  rig.keyboard.WaitForKey();
  EXPECT_EQ(rig.display.blockingWaits, 1);
  EXPECT_LE(rig.display.polls, 2);  // one look before the wait, one for the drain
  EXPECT_TRUE(rig.display.typedWhileWaiting.empty());
  EXPECT_FALSE(rig.keyboard.KeyAvailable());
}

TEST(KeyboardTest, WaitForKeyLeavesTheRestOfAScriptForTheNextCommand) {
  Rig rig(true, "? Esc q");
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'?', false}));
  // A script's keys are not typed ahead, so the drain stops after one; otherwise "q" would vanish
  // with Esc.
  rig.keyboard.WaitForKey();  // consumes Esc, as a key pressed at the prompt
  EXPECT_FALSE(rig.keyboard.KeyAvailable());
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'q', false}));
  EXPECT_TRUE(rig.fatal().empty());
}

TEST(KeyboardTest, ReadKeyGivesTheSliceAwayByBlockingNotSpinning) {
  Rig rig(false);
  rig.display.typedWhileWaiting = {{0x00, 0x50}};
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{0x50, true}));
  // The count of polls is bounded as well, since a loop that polled before blocking once would
  // pass on the blocking wait alone.
  EXPECT_EQ(rig.display.blockingWaits, 1);
  EXPECT_LE(rig.display.polls, 2);
}

TEST(KeyboardTest, AUsedUpScriptEndsAHeadlessRunAtTheNextRead) {
  Rig rig(true, "a");
  rig.keyboard.ReadKey();
  const Key key = rig.keyboard.ReadKey();
  ASSERT_EQ(rig.fatal().size(), 1u);
  EXPECT_EQ(rig.fatal()[0], "zirore: key script ended before the program did");
  // The read past the end still returns, and gives Esc.
  EXPECT_EQ(key, (Key{0x1B, false}));
}

TEST(KeyboardTest, AUsedUpScriptEndsAHeadlessRunInWaitForKey) {
  Rig rig(true);
  rig.keyboard.WaitForKey();
  EXPECT_EQ(rig.fatal().size(), 1u);
}

}  // namespace

namespace {

// What ReadInput gives, as a word: the key's code, or the pointer event's kind and place.
std::string Describe(const Input& input) {
  // The extended flag is dropped, so Up (0x48) comes out as "H", the same word as the letter.
  if (!input.isPointer) return std::string(1, static_cast<char>(input.key.code));
  const PointerEvent& p = input.pointer;
  switch (p.kind) {
    case PointerEvent::Kind::Press:
      return "click" + std::to_string(p.x) + "," + std::to_string(p.y);
    case PointerEvent::Kind::Move:
      return "move" + std::to_string(p.x) + "," + std::to_string(p.y);
    case PointerEvent::Kind::Wheel:
      // The sign comes from the number itself: -1 with Ctrl held gives "ctrl-wheel-1".
      return std::string(p.ctrl ? "ctrl-" : "") + "wheel" + std::to_string(p.wheelSteps);
  }
  return "?";
}

TEST(KeyboardPointerTest, ReadInputGivesKeysAndPointerEventsInOrder) {
  Rig rig(true, "a click:1,2 move:3,4 b wheel:2 ctrl-wheel:-1 Up");
  std::vector<std::string> seen;
  for (int i = 0; i < 7; ++i) seen.push_back(Describe(rig.keyboard.ReadInput()));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "click1,2", "move3,4", "b", "wheel2",
                                            "ctrl-wheel-1", "H"}));
  EXPECT_TRUE(rig.fatal().empty());
}

TEST(KeyboardPointerTest, AHandedBackEventComesFirst) {
  Rig rig(true, "x");
  PointerEvent click;
  click.kind = PointerEvent::Kind::Press;
  click.button = PointerEvent::Button::Left;
  click.x = 9;
  click.y = 8;
  rig.keyboard.HandBackPointer(click);
  EXPECT_EQ(Describe(rig.keyboard.ReadInput()), "click9,8");
  EXPECT_EQ(Describe(rig.keyboard.ReadInput()), "x");
}

TEST(KeyboardPointerTest, AReadOfAKeyPassesOverThePointer) {
  Rig rig(true, "click:1,2 move:3,4 wheel:1 q");
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'q', false}));
  EXPECT_TRUE(rig.fatal().empty());
}

// A move passed over while keys alone were read (a prompt, the answer's wait) still tells the
// map where the pointer is, before anything newer.
TEST(KeyboardPointerTest, TheLastMovePassedOverComesToTheMapFirst) {
  // Only the newest move is kept: 1,1 is replaced by 3,4, which comes out before the click
  // although a key was read in between.
  Rig rig(true, "move:1,1 move:3,4 q click:9,9");
  EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'q', false}));
  EXPECT_EQ(Describe(rig.keyboard.ReadInput()), "move3,4");
  EXPECT_EQ(Describe(rig.keyboard.ReadInput()), "click9,9");
}

TEST(KeyboardPointerTest, AClickIsAnyKeyAndAMoveIsNot) {
  // The click ends the wait and is consumed; the key after it is the next command's.
  Rig click(true, "click:5,5 x");
  click.keyboard.WaitForKey();
  EXPECT_EQ(click.keyboard.ReadKey(), (Key{'x', false}));
  // A move does not end it: the key after it does.
  Rig move(true, "move:5,5 x y");
  move.keyboard.WaitForKey();
  EXPECT_EQ(move.keyboard.ReadKey(), (Key{'y', false}));
  EXPECT_TRUE(move.fatal().empty());
}

TEST(KeyboardPointerTest, AClickEndsTheTimedWaitAndAMoveDoesNot) {
  Rig click(true, "click:7,8");
  const TimedKey clicked = click.keyboard.TimedWaitForKey(5);
  EXPECT_FALSE(clicked.timedOut);
  // A click sets neither the key flag nor the timeout flag; a caller has to check pointerRead to
  // learn why the wait ended.
  EXPECT_FALSE(clicked.keyRead);
  ASSERT_TRUE(clicked.pointerRead);
  EXPECT_EQ(clicked.pointer.kind, PointerEvent::Kind::Press);
  EXPECT_EQ(clicked.pointer.x, 7);
  EXPECT_EQ(clicked.pointer.y, 8);

  // The move is passed over and the 10 second idle outlasts the limit, so the wait runs out with
  // "q" still unread.
  Rig move(true, "move:7,8 @idle=10 q");
  const TimedKey moved = move.keyboard.TimedWaitForKey(5);
  EXPECT_TRUE(moved.timedOut);
  EXPECT_FALSE(moved.pointerRead);
  EXPECT_FALSE(moved.keyRead);
}

}  // namespace
