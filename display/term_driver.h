#pragma once

#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>

#include "display/term_mouse.h"
#include "display/term_screen.h"
#include "pc/display_driver.h"

// The display driver of a terminal (an SSH session, a console): the picture drawn with
// characters in the terminal's alternate screen, keys read from it and turned into BIOS codes.
//
// While open it holds the terminal in raw mode and takes through a signalfd every signal whose
// default action ends the process (but those ignored or handled when it opened), SIGTSTP,
// SIGCONT and SIGWINCH: a resize draws the screen again at the new size; SIGTSTP gives the
// terminal back and stops the process, and SIGCONT takes the terminal again and draws the
// screen anew; the others end its keys (End: Signal), as a closed terminal (end of input, EIO)
// does (End: Closed). Close, also run by the destructor, gives the terminal back exactly as it
// was found: its termios mode, the main screen, the cursor and the default colours; the
// signals are unblocked then.
// Waiting for a key blocks in poll: an idle program takes no processor time. A terminal smaller
// than 80 x 25 shows one line asking to enlarge it, and keys wait until it is.
class TermDriver : public DisplayDriver {
 public:
  // `inputFd` and `outputFd` are the terminal (standard input and output). The colour depth is
  // taken from COLORTERM and terminfo at Open unless `colors` is given.
  TermDriver(int inputFd, int outputFd, std::optional<TermColors> colors = std::nullopt);
  ~TermDriver() override;
  TermDriver(const TermDriver&) = delete;
  TermDriver& operator=(const TermDriver&) = delete;

  // Both descriptors are terminals.
  static bool Usable(int inputFd, int outputFd);

  // False with the reason when the input is no terminal or its mode cannot be set.
  bool Open(int width, int height, std::string* error) override;
  void Close() override;
  void Present(const Picture& picture) override;
  bool WaitKey(BiosKey* key, int timeoutMs) override;
  // Keys and the terminal's mouse reports (SGR), at pixels of the picture.
  bool WaitInput(InputEvent* event, int timeoutMs) override;
  // The terminal's last row for the picture's status, when it has more than 25 rows; the mouse
  // then reports its moves too, which the status line follows.
  void ReserveStatusLine(bool reserve) override { statusLine_ = reserve; }
  bool Headless() const override { return false; }
  DisplayEnd End() const override { return end_; }
  bool OwnsTerminal() const override { return open_; }
  bool ShowsCharacters() const override { return true; }
  bool ShowsTextPixels() const override { return false; }

  bool IsOpen() const { return open_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  TermColors Colors() const { return colors_; }

 private:
  struct Keys;
  void ReadSize();
  void Draw();
  void Write(const std::string& bytes);
  // Takes the next decoded key or pointer event; `force` decodes a lone Esc that waited long
  // enough.
  bool TakeInput(InputEvent* event, bool force);
  // The rows the picture takes: all but the status line's.
  int PictureRows() const;
  // The mouse modes, on and off, with the other modes of the screen.
  std::string EnterScreen() const;
  std::string LeaveScreen() const;
  // Moves every key libtermkey can decode from its bytes into decoded_; `force` also takes an
  // Esc held for a mouse report that did not come.
  void Decode(bool force);
  void DecodeBuffered(bool force);
  // Bytes that may start a longer sequence (a lone Esc) have waited long enough to be a key.
  bool EscapeDue() const;
  void HandleSignals();
  // Job control's stop: the terminal given back while stopped, taken again after.
  void Suspend();
  void Resume();
  void ReadInput();
  // Key bytes for libtermkey.
  void PushKeyBytes(std::string_view bytes);

  int inputFd_;
  int outputFd_;
  std::optional<TermColors> requestedColors_;
  TermColors colors_ = TermColors::Palette16;
  bool open_ = false;
  termios savedMode_{};
  termios rawMode_{};
  sigset_t savedMask_{};
  int signalFd_ = -1;
  std::unique_ptr<Keys> keys_;
  MouseReportSplitter mouse_;
  bool partialKey_ = false;         // bytes that may start a longer sequence are waiting
  int64_t lastInputMs_ = 0;         // when bytes last came from the terminal
  std::deque<InputEvent> decoded_;  // keys and pointer events decoded and not yet taken
  DisplayEnd end_;
  bool statusLine_ = false;
  std::string status_;  // the status of the picture last presented
  int columns_ = 80;
  int rows_ = 25;

  // The picture last presented, kept for drawing again after a resize.
  TermComposer composer_;
  std::optional<TermFrame> shown_;
};
