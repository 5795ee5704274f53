/*
 * Drives the BIOS keyboard with scripted keys, fake display keys and clocks that the tests
 * control, and checks which key comes when. A script is parsed into items and handed over with
 * SetScript; KeyWaiting, ReadKey and WaitForKeyEvent then work through its keys, idles and snaps.
 * When nothing more can come, the keyboard records an ending and answers with Esc, so the caller
 * can wind down. The fakes write to one shared log, which lets the tests check the order of
 * presenting, snapping and waiting.
 */
#include "pc/bios_keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/pc/fake_keyboard_display.h"

namespace {

// Milliseconds since midnight, 43,200,000. Even the longest idle started here, 100 seconds, stays
// clear of the wrap at the end of the day.
constexpr uint32_t kNoon = 12u * 3600u * 1000u;

// A parse error fails the test with the parser's message but does not stop it, so the items are
// returned either way.
std::vector<KeyScriptItem> Script(const std::string& text) {
  std::vector<KeyScriptItem> items;
  std::string error;
  EXPECT_TRUE(ParseKeyScript(text, &items, &error)) << error;
  return items;
}

// Both bytes count: keys that share a character or a scan code are still different keys.
bool SameKey(const BiosKey& a, const BiosKey& b) {
  return a.character == b.character && a.scanCode == b.scanCode;
}

int Count(const std::vector<std::string>& log, const std::string& entry) {
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

// One BIOS keyboard over the fakes, recording what reaches the fatal handler.
struct Rig {
  // The display and the snapper get the same log, so the order of their entries is the order of
  // events. An empty script stands for a run without one.
  explicit Rig(bool headless, const std::string& script = "")
      : display(headless, &log), snapper(&log), bios(display, clock, &snapper) {
    bios.SetScript(Script(script));
  }

  // Declared ahead of the fakes that are given its address, so it is built before them and
  // destroyed after them. The keyboard comes last because it refers to the clock, the display and
  // the snapper.
  std::vector<std::string> log;
  // The line of a run whose keys were used up, if it came to that.
  std::vector<std::string> fatal() const {
    const auto& end = bios.End();
    // A failed snap is reported under this cause too. A closed window or a signal is not, and
    // gives an empty list here.
    if (end && end->cause == BiosKeyboard::Ending::Cause::KeysUsedUp) return {end->line};
    return {};
  }
  VirtualClock clock{kNoon};
  FakeKeyboardDisplay display;
  FakeSnapper snapper;
  BiosKeyboard bios;
};

TEST(BiosKeyboardTest, ScriptKeysComeInOrderAndStatusConsumesNothing) {
  Rig rig(true, "a Enter GreyUp F1");
  EXPECT_TRUE(rig.bios.KeyWaiting());
  EXPECT_TRUE(rig.bios.KeyWaiting());
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {'a', 0x1E}));
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {0x0D, 0x1C}));
  // The grey arrow of an enhanced keyboard has E0h in the character byte; F1 below has no
  // character and gives 0 there.
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {0xE0, 0x48}));
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {0x00, 0x3B}));
  EXPECT_TRUE(rig.fatal().empty());
  EXPECT_EQ(rig.display.blockingWaits, 0);
}

// After a read, a status check reports no key until the clock has moved or the program blocks for
// one. A read needs neither.
TEST(BiosKeyboardTest, TheNextScriptKeyWaitsOnceTheProgramComesBackForIt) {
  Rig rig(true, "a b c");
  rig.bios.ReadKey();
  // Draining typed-ahead keys right after a read must not swallow the rest of the script.
  EXPECT_FALSE(rig.bios.KeyWaiting());
  rig.clock.Pause(10);
  EXPECT_TRUE(rig.bios.KeyWaiting());
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {'b', 0x30}));
  EXPECT_FALSE(rig.bios.KeyWaiting());
  // A blocking wait is the program asking for the key.
  rig.bios.WaitForKeyEvent();
  EXPECT_TRUE(rig.bios.KeyWaiting());
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {'c', 0x2E}));
  // Only the test's own pause moved the clock; the blocking wait added nothing, as no idle was
  // pending.
  EXPECT_EQ(rig.clock.NowMs(), kNoon + 10);
}

// A snap must show what the program drew in answer to the key before it, so it is held back until
// the program is done drawing and asks again.
TEST(BiosKeyboardTest, SnapIsWrittenWhenTheProgramNextAsksForAKey) {
  Rig rig(true, "Enter @snap=box.png Esc @snap=map.txt q");
  rig.snapper.screen = "map";
  rig.bios.ReadKey();
  // Changing the screen after the read makes the log entry tell when the snap was taken: a snap
  // made during the read would say "map".
  rig.snapper.screen = "box";
  EXPECT_EQ(Count(rig.log, "snap:box.png=box"), 0);
  EXPECT_FALSE(rig.bios.KeyWaiting());  // the status check of a drain, straight after the read
  EXPECT_EQ(Count(rig.log, "snap:box.png=box"), 0);
  rig.clock.Pause(100);
  EXPECT_TRUE(rig.bios.KeyWaiting());
  ASSERT_EQ(Count(rig.log, "snap:box.png=box"), 1);
  // The screen is presented before it is snapped.
  const auto snap = std::find(rig.log.begin(), rig.log.end(), "snap:box.png=box");
  ASSERT_NE(snap, rig.log.begin());
  EXPECT_EQ(*(snap - 1), "present");
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {0x1B, 0x01}));
  rig.snapper.screen = "map";
  // No pause is needed here: a read is itself a request for a key, so it writes the pending
  // map.txt snap before it returns q.
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {'q', 0x10}));
  EXPECT_EQ(Count(rig.log, "snap:map.txt=map"), 1);
  EXPECT_EQ(Count(rig.log, "snap:box.png=box"), 1);
  EXPECT_TRUE(rig.fatal().empty());
}

TEST(BiosKeyboardTest, ASnapThatFailsEndsTheRunWithOneLine) {
  Rig rig(true, "@snap=out.png q");
  rig.snapper.fail = true;
  // The status check is what runs the snap and meets the failure. It still answers true, because
  // Esc can now be read.
  EXPECT_TRUE(rig.bios.KeyWaiting());
  ASSERT_EQ(rig.fatal().size(), 1u);
  EXPECT_NE(rig.fatal()[0].find("out.png"), std::string::npos);
  EXPECT_NE(rig.fatal()[0].find("disk full"), std::string::npos);
  // From then on every read gives Esc, so that the program winds down.
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {0x1B, 0x01}));
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {0x1B, 0x01}));
  EXPECT_TRUE(rig.bios.KeyWaiting());
}

// The idle starts when the program first asks, not when the script is set, and the key appears
// exactly when the time is up.
TEST(BiosKeyboardTest, IdleKeepsKeysBackForItsTimeOnTheVirtualClock) {
  const struct {
    const char* script;
    uint32_t idleMs;
  } cases[] = {{"@idle=6 x", 6000}, {"@idle=0.5 x", 500}, {"@idle=0.01 x", 10}};
  for (const auto& c : cases) {
    Rig rig(true, c.script);
    EXPECT_FALSE(rig.bios.KeyWaiting()) << c.script;  // the idle begins here
    // Stops 10 ms short of the end. For the 0.01 second case this is a pause of 0, so the check
    // below still falls at the start of the idle.
    rig.clock.Pause(c.idleMs - 10);
    EXPECT_FALSE(rig.bios.KeyWaiting()) << c.script;
    rig.clock.Pause(10);
    EXPECT_TRUE(rig.bios.KeyWaiting()) << c.script;
    EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {'x', 0x2D})) << c.script;
    // The keyboard did not move the clock itself; the test's two pauses account for the whole
    // idle.
    EXPECT_EQ(rig.clock.NowMs(), kNoon + c.idleMs) << c.script;
  }
}

TEST(BiosKeyboardTest, IdleZeroLetsTheNextKeyWaitAtOnce) {
  Rig rig(true, "@idle=0 x");
  EXPECT_TRUE(rig.bios.KeyWaiting());
  EXPECT_EQ(rig.clock.NowMs(), kNoon);
}

// The status check starts the idle and 2000 ms pass, so the read has 4000 ms left to add, not
// another 6000.
TEST(BiosKeyboardTest, ABlockingReadDuringAnIdleMovesTheClockByTheRest) {
  Rig rig(true, "@idle=6 x");
  EXPECT_FALSE(rig.bios.KeyWaiting());
  rig.clock.Pause(2000);
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {'x', 0x2D}));
  EXPECT_EQ(rig.clock.NowMs(), kNoon + 6000);
}

// The wait moves the clock over the full idle but leaves x in place for the read that follows.
TEST(BiosKeyboardTest, WaitForKeyEventEndsAnIdleWithoutReading) {
  Rig rig(true, "@idle=3 x");
  rig.bios.WaitForKeyEvent();
  EXPECT_EQ(rig.clock.NowMs(), kNoon + 3000);
  EXPECT_TRUE(rig.bios.KeyWaiting());
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {'x', 0x2D}));
}

TEST(BiosKeyboardTest, AnIdlePassingMidnightEndsAfterItsTime) {
  std::vector<std::string> log;
  FakeKeyboardDisplay display(true, &log);
  // One second before midnight, so a 3 second idle ends at 2000 ms of the next day. A plain
  // comparison with the start reading would go wrong, since the clock reads less at the end than
  // at the start.
  VirtualClock clock(kMsPerDay - 1000);
  BiosKeyboard bios(display, clock, nullptr);
  bios.SetScript(Script("@idle=3 x"));
  EXPECT_FALSE(bios.KeyWaiting());
  clock.Pause(2990);
  EXPECT_FALSE(bios.KeyWaiting());
  clock.Pause(10);
  EXPECT_TRUE(bios.KeyWaiting());
  EXPECT_EQ(clock.NowMs(), 2000u);
}

TEST(BiosKeyboardTest, AUsedUpScriptEndsAHeadlessRunWhenTheProgramWaits) {
  Rig rig(true, "a");
  rig.bios.ReadKey();
  // Lets time pass so that the missing key below comes from the empty script and not from the hold
  // after a read.
  rig.clock.Pause(100);
  EXPECT_FALSE(rig.bios.KeyWaiting());  // a status check only reports no key
  EXPECT_TRUE(rig.fatal().empty());
  const BiosKey key = rig.bios.ReadKey();
  ASSERT_EQ(rig.fatal().size(), 1u);
  EXPECT_EQ(rig.fatal()[0], "zirore: key script ended before the program did");
  EXPECT_TRUE(SameKey(key, {0x1B, 0x01}));
  EXPECT_EQ(rig.display.blockingWaits, 0);
}

// Blocking is enough to end the run; no read has to follow.
TEST(BiosKeyboardTest, NoScriptHeadlessEndsAtTheFirstWait) {
  Rig rig(true);
  rig.bios.WaitForKeyEvent();
  EXPECT_EQ(rig.fatal().size(), 1u);
}

// The ending is a value the program reads after winding down; nothing ends the process here.
TEST(BiosKeyboardTest, AUsedUpScriptIsAnEndingWithItsLine) {
  std::vector<std::string> log;
  FakeKeyboardDisplay display(true, &log);
  VirtualClock clock;
  // No snapper is needed, as no script with a snap is set.
  BiosKeyboard bios(display, clock, nullptr);
  EXPECT_FALSE(bios.Ended());
  // One call does both: it records the ending and returns Esc in place of a key.
  EXPECT_TRUE(SameKey(bios.ReadKey(), {0x1B, 0x01}));
  ASSERT_TRUE(bios.End().has_value());
  EXPECT_EQ(bios.End()->cause, BiosKeyboard::Ending::Cause::KeysUsedUp);
  EXPECT_EQ(bios.End()->line, "zirore: key script ended before the program did");
  bios.WaitForKeyEvent();  // returns at once
  EXPECT_TRUE(SameKey(bios.ReadKey(), {0x1B, 0x01}));
}

TEST(BiosKeyboardTest, AfterTheScriptAWindowDeliversItsOwnKeys) {
  Rig rig(false, "a");
  rig.display.keys = {{'z', 0x2C}, {0x00, 0x3B}};
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {'a', 0x1E}));
  EXPECT_TRUE(rig.bios.KeyWaiting());  // polled from the driver, not consumed
  EXPECT_TRUE(rig.bios.KeyWaiting());
  // The first check moved z out of the driver's queue of two, and the keyboard holds it for the
  // next read. The second check found it there and fetched nothing more.
  EXPECT_EQ(rig.display.keys.size(), 1u);
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {'z', 0x2C}));
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {0x00, 0x3B}));
  EXPECT_TRUE(rig.fatal().empty());
}

TEST(BiosKeyboardTest, AWindowPresentsTheScreenBeforeItBlocks) {
  Rig rig(false);
  rig.display.keys = {{'k', 0x25}};
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {'k', 0x25}));
  // The entry of a wait without a time limit. The present must come directly before it, or the
  // user would face an old screen while the program blocks.
  const auto wait = std::find(rig.log.begin(), rig.log.end(), "wait:-1");
  ASSERT_NE(wait, rig.log.end());
  ASSERT_NE(wait, rig.log.begin());
  EXPECT_EQ(*(wait - 1), "present");
  EXPECT_EQ(rig.display.blockingWaits, 1);
}

// A wait that brings neither a key nor an ending is not repeated: the run ends as if its keys were
// used up, after a single wait.
TEST(BiosKeyboardTest, AWindowWithoutKeysLeftEndsTheRunInsteadOfSpinning) {
  Rig rig(false);
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {0x1B, 0x01}));
  EXPECT_EQ(rig.fatal().size(), 1u);
  EXPECT_EQ(rig.display.blockingWaits, 1);
}

TEST(BiosKeyboardTest, AClosedWindowOrASignalIsAnEndingAndReadsGiveEsc) {
  const struct {
    const char* what;
    DisplayEnd end;
    BiosKeyboard::Ending::Cause cause;
    int signal;
  } cases[] = {
      {"closed", {DisplayEnd::Cause::Closed, 0}, BiosKeyboard::Ending::Cause::DisplayClosed, 0},
      {"SIGTERM", {DisplayEnd::Cause::Signal, 15}, BiosKeyboard::Ending::Cause::Signal, 15},
  };
  for (const auto& c : cases) {
    Rig rig(false);
    rig.display.keys = {{'k', 0x25}};
    // The ending takes effect only when k has been taken, so the first read succeeds and the
    // second one meets it.
    rig.display.endWhenOutOfKeys = c.end;
    EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {'k', 0x25})) << c.what;
    EXPECT_FALSE(rig.bios.Ended()) << c.what;
    EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {0x1B, 0x01})) << c.what;
    ASSERT_TRUE(rig.bios.End().has_value()) << c.what;
    EXPECT_EQ(rig.bios.End()->cause, c.cause) << c.what;
    EXPECT_EQ(rig.bios.End()->signal, c.signal) << c.what;
    EXPECT_TRUE(rig.fatal().empty()) << c.what;
    // Nothing more is shown or waited for: the program winds down at once.
    const size_t logged = rig.log.size();
    // The unchanged log size shows that these calls neither present nor wait once the run has
    // ended.
    EXPECT_TRUE(rig.bios.KeyWaiting()) << c.what;
    EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {0x1B, 0x01})) << c.what;
    EXPECT_EQ(rig.log.size(), logged) << c.what;
  }
}

TEST(BiosKeyboardTest, AWindowClosedDuringAnIdleEndsIt) {
  std::vector<std::string> log;
  FakeKeyboardDisplay display(false, &log);
  StandInRealClock clock(kNoon);
  // Ties the fake display to the clock, so that time can pass while the keyboard waits in the
  // display.
  display.realTime = &clock;
  display.endWhenOutOfKeys = {DisplayEnd::Cause::Closed, 0};
  BiosKeyboard bios(display, clock, nullptr);
  bios.SetScript(Script("@idle=100 x"));
  EXPECT_TRUE(SameKey(bios.ReadKey(), {0x1B, 0x01}));
  ASSERT_TRUE(bios.Ended());
  EXPECT_EQ(bios.End()->cause, BiosKeyboard::Ending::Cause::DisplayClosed);
  // The read gave Esc instead of x, so the closing also dropped the rest of the script.
  EXPECT_LT(clock.NowMs(), kNoon + 100000);  // the idle was not waited out
}

TEST(BiosKeyboardTest, AnIdleOnARealClockIsWaitedOutInTheWindow) {
  std::vector<std::string> log;
  FakeKeyboardDisplay display(false, &log);
  StandInRealClock clock(kNoon);
  display.realTime = &clock;
  FakeSnapper snapper(&log);
  BiosKeyboard bios(display, clock, &snapper);
  bios.SetScript(Script("@idle=1.5 x"));
  EXPECT_TRUE(SameKey(bios.ReadKey(), {'x', 0x2D}));
  EXPECT_EQ(clock.NowMs(), kNoon + 1500);
  // The whole 1.5 seconds go to the driver as one wait with a limit, in contrast to the -1 of an
  // open-ended wait.
  EXPECT_EQ(Count(log, "wait:1500"), 1);  // waited in the driver, the window kept alive
}

TEST(BiosKeyboardTest, KeysTypedDuringTheScriptComeAfterIt) {
  std::vector<std::string> log;
  FakeKeyboardDisplay display(false, &log);
  StandInRealClock clock(kNoon);
  display.realTime = &clock;
  // This key is already there when the idle begins. It must neither cut the idle short nor
  // overtake the scripted x, and it must not be lost.
  display.keys = {{'y', 0x15}};
  BiosKeyboard bios(display, clock, nullptr);
  bios.SetScript(Script("@idle=1 x"));
  EXPECT_TRUE(SameKey(bios.ReadKey(), {'x', 0x2D}));
  // Exactly the idle's length, although y arrived during it.
  EXPECT_EQ(clock.NowMs(), kNoon + 1000);
  EXPECT_TRUE(SameKey(bios.ReadKey(), {'y', 0x15}));
}

// Headless there is no window to keep alive, and the display is not tied to the clock here, so the
// 2000 ms have to pass on the clock itself.
TEST(BiosKeyboardTest, AnIdleOnARealClockHeadlessSleeps) {
  std::vector<std::string> log;
  FakeKeyboardDisplay display(true, &log);
  StandInRealClock clock(kNoon);
  BiosKeyboard bios(display, clock, nullptr);
  bios.SetScript(Script("@idle=2 x"));
  EXPECT_TRUE(SameKey(bios.ReadKey(), {'x', 0x2D}));
  EXPECT_EQ(clock.NowMs(), kNoon + 2000);
}

TEST(BiosKeyboardTest, SetScriptStartsOver) {
  Rig rig(true, "a");
  rig.bios.ReadKey();
  rig.bios.SetScript(Script("b"));
  // True without a pause, although a key was read just before: a new script also clears the hold
  // that follows a read.
  EXPECT_TRUE(rig.bios.KeyWaiting());
  EXPECT_TRUE(SameKey(rig.bios.ReadKey(), {'b', 0x30}));
}

}  // namespace
