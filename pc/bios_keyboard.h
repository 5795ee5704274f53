#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/display_driver.h"
#include "pc/key_script.h"

// The BIOS keyboard queue (INT 16h) that the program reads: keys of the --keys script first, then
// those of the display driver. It owns the script and the keys already taken from the driver.
// Pointer events travel in the same queue, in order with the keys; a read of a key passes over
// those before it.
// Waiting never spins: it blocks in the driver's WaitKey, after presenting the screen.
//
// Script keys are typed at the pace the program asks for them: after one is read, the next
// counts as waiting once the program blocks for a key or the clock has moved, so that draining
// the keys typed ahead does not swallow the rest of a script.
//
// The keys can come to an end: a headless run needs a key its script does not have, a snap
// cannot be written, the window or terminal is closed, a signal comes. From then on a key is
// always waiting and every read gives Esc, so that the program winds down through its own ways
// out; End tells the shell why.
class BiosKeyboard {
 public:
  // How the keys came to an end.
  struct Ending {
    enum class Cause {
      KeysUsedUp,     // `line` (no newline) says why; the run ends with exit code 2
      DisplayClosed,  // the window or the terminal was closed
      Signal,         // `signal` asked the program to end
    };
    Cause cause = Cause::KeysUsedUp;
    std::string line;
    int signal = 0;
  };

  // `snapper` may be null (no screen to show or snap).
  BiosKeyboard(DisplayDriver& driver, Clock& clock, ScreenSnapper* snapper);

  void SetScript(std::vector<KeyScriptItem> items);
  // Set from the first ending on; it stays.
  const std::optional<Ending>& End() const { return ending_; }
  bool Ended() const { return ending_.has_value(); }

  // Status (AH = 01h/11h): true when a key or a pointer event is waiting; consumes nothing.
  bool KeyWaiting();
  // Read (AH = 00h/10h): the next key, blocking until there is one; pointer events before it
  // are dropped.
  BiosKey ReadKey();
  // Blocks until a key or a pointer event is waiting, without reading it.
  void WaitForKeyEvent();
  // The pointer event that is next, when KeyWaiting found one at the front; else null.
  const PointerEvent* NextPointer() const;
  // Takes the pointer event NextPointer shows, for its reader.
  PointerEvent TakePointer();
  // Takes it and passes over it; a move is kept, as where the pointer last was.
  void DropPointer();
  // The last move passed over since the last call, if any: where the pointer went while the
  // program read only keys.
  std::optional<PointerEvent> TakeDroppedMove() { return std::exchange(droppedMove_, {}); }

 private:
  uint32_t NowMs();
  // The program has come back for the next script item since the last script key was read.
  bool Asking();
  // Runs the snaps and finished idles at the front of the script; true when a key is next.
  bool AdvanceScript();
  uint32_t IdleElapsedMs();
  // Lets the idle at the front run out: at once on a virtual clock, else by waiting.
  void WaitOutIdle();
  void UsedUp(const std::string& line);
  // True, having recorded the ending, when the driver's keys have come to an end.
  bool DriverEnded();
  void Present();
  // Queues what the driver gave; a move after a move replaces it, so that a pointer swept over
  // the map costs one event.
  void Queue(const InputEvent& event);
  // The script item at the front was read.
  void ScriptItemRead();

  DisplayDriver& driver_;
  Clock& clock_;
  ScreenSnapper* snapper_;
  std::optional<Ending> ending_;
  std::vector<KeyScriptItem> script_;
  size_t next_ = 0;                      // the script item at the front
  std::optional<uint32_t> idleStartMs_;  // when the idle at the front began
  bool asking_ = true;
  std::optional<uint32_t> lastReadMs_;  // when the last script key was read
  std::deque<InputEvent> pending_;      // keys and pointer events taken from the driver
  std::optional<PointerEvent> droppedMove_;
};
