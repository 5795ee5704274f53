#include "display/term_driver.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termkey.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "display/term_info.h"
#include "display/term_mouse.h"
#include "fs/cp437.h"
#include "pc/pc_keys.h"

namespace {

// Enter the alternate screen, hide the cursor, default colours, a clear screen; and back.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// Mouse reports in the SGR form (1006), which holds any column: of presses and releases
// (1000), or of every move as well (1003).
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1006h";
constexpr char kMouseMovesOn[] = "\x1b[?1003h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1003l\x1b[?1000l";
// The status line: black on light grey.
constexpr uint32_t kStatusInk = 0x000000;
constexpr uint32_t kStatusPaper = 0xAAAAAA;

constexpr BiosKey kEscKey{0x1B, 0x01};

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool DefaultAction(int signal) {
  struct sigaction action {};
  return sigaction(signal, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
         action.sa_handler == SIG_DFL;
}

// The signals taken while the terminal is held: every one whose default action ends the
// process, the stop and continue of job control, and the resize. One that the program was
// started with ignored stays ignored (a blocked signal is queued even so), and one that
// has a handler (a sanitizer's on the faults) keeps it. (A fault the processor itself raises
// is not held by the mask: it still ends the process at once.)
sigset_t TakenSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                     SIGSEGV, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                     SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGTSTP,   SIGCONT}) {
    if (DefaultAction(signal)) sigaddset(&set, signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    if (DefaultAction(signal)) sigaddset(&set, signal);
  }
  sigaddset(&set, SIGWINCH);
  return set;
}

PcKey GreyKeyOf(TermKeySym sym) {
  switch (sym) {
    case TERMKEY_SYM_UP:
      return PcKey::GreyUp;
    case TERMKEY_SYM_DOWN:
      return PcKey::GreyDown;
    case TERMKEY_SYM_LEFT:
      return PcKey::GreyLeft;
    case TERMKEY_SYM_RIGHT:
      return PcKey::GreyRight;
    case TERMKEY_SYM_HOME:
    case TERMKEY_SYM_FIND:
      return PcKey::GreyHome;
    case TERMKEY_SYM_END:
    case TERMKEY_SYM_SELECT:
      return PcKey::GreyEnd;
    case TERMKEY_SYM_PAGEUP:
      return PcKey::GreyPgUp;
    case TERMKEY_SYM_PAGEDOWN:
      return PcKey::GreyPgDn;
    case TERMKEY_SYM_INSERT:
      return PcKey::GreyIns;
    case TERMKEY_SYM_DELETE:
      return PcKey::GreyDel;
    default:
      return PcKey::None;
  }
}

// The key the terminal reported as the PC keyboard would have typed it.
bool StrokeOfTermKey(const TermKeyKey& key, KeyStroke* stroke) {
  const bool shift = (key.modifiers & TERMKEY_KEYMOD_SHIFT) != 0;
  const bool ctrl = (key.modifiers & TERMKEY_KEYMOD_CTRL) != 0;
  const bool alt = (key.modifiers & TERMKEY_KEYMOD_ALT) != 0;
  KeyStroke result;
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE: {
      if (key.code.codepoint < 0x20 || key.code.codepoint > 0x7E) return false;
      const char c = static_cast<char>(key.code.codepoint);
      if (ctrl && c >= 'a' && c <= 'z') {
        result.key = PcKey::Character;
        result.base = c;
      } else if (!StrokeOfCharacter(c, &result)) {
        return false;
      }
      result.shift = result.shift || shift;
      break;
    }
    case TERMKEY_TYPE_FUNCTION:
      if (key.code.number < 1 || key.code.number > 12) return false;
      result.key = static_cast<PcKey>(static_cast<int>(PcKey::F1) + key.code.number - 1);
      result.shift = shift;
      break;
    case TERMKEY_TYPE_KEYSYM: {
      const TermKeySym sym = key.code.sym;
      result.shift = shift;
      if (sym >= TERMKEY_SYM_KP0 && sym <= TERMKEY_SYM_KP9) {
        result.key = PcKey::Character;
        result.base = static_cast<char>('0' + (sym - TERMKEY_SYM_KP0));
        break;
      }
      switch (sym) {
        case TERMKEY_SYM_ENTER:
          result.key = PcKey::Enter;
          break;
        case TERMKEY_SYM_ESCAPE:
          result.key = PcKey::Escape;
          break;
        case TERMKEY_SYM_BACKSPACE:
        case TERMKEY_SYM_DEL:
          result.key = PcKey::Backspace;
          break;
        case TERMKEY_SYM_TAB:
          result.key = PcKey::Tab;
          break;
        case TERMKEY_SYM_SPACE:
          result.key = PcKey::Character;
          result.base = ' ';
          break;
        case TERMKEY_SYM_KPENTER:
          result.key = PcKey::PadEnter;
          break;
        case TERMKEY_SYM_KPPLUS:
          result.key = PcKey::PadPlus;
          break;
        case TERMKEY_SYM_KPMINUS:
          result.key = PcKey::PadMinus;
          break;
        case TERMKEY_SYM_KPMULT:
          result.key = PcKey::PadStar;
          break;
        case TERMKEY_SYM_KPDIV:
          result.key = PcKey::PadSlash;
          break;
        case TERMKEY_SYM_KPPERIOD:
          result.key = PcKey::Character;
          result.base = '.';
          break;
        default:
          result.key = GreyKeyOf(sym);
          if (result.key == PcKey::None) return false;
          break;
      }
      break;
    }
    default:
      return false;
  }
  result.ctrl = ctrl;
  result.alt = alt;
  *stroke = result;
  return true;
}

}  // namespace

// libtermkey's decoder, fed with the bytes the driver reads itself.
struct TermDriver::Keys {
  TermKey* termKey = nullptr;
  ~Keys() {
    if (termKey) termkey_destroy(termKey);
  }
};

TermDriver::TermDriver(int inputFd, int outputFd, std::optional<TermColors> colors)
    : inputFd_(inputFd), outputFd_(outputFd), requestedColors_(colors) {}

TermDriver::~TermDriver() {
  Close();
}

bool TermDriver::Usable(int inputFd, int outputFd) {
  return isatty(inputFd) == 1 && isatty(outputFd) == 1;
}

bool TermDriver::Open(int /*width*/, int /*height*/, std::string* error) {
  if (open_) return true;
  if (tcgetattr(inputFd_, &savedMode_) != 0) {
    if (error) *error = "the terminal display needs a terminal on standard input";
    return false;
  }
  if (isatty(outputFd_) != 1) {
    if (error) *error = "the terminal display needs a terminal on standard output";
    return false;
  }
  const std::string term = Environment("TERM");
  colors_ = requestedColors_ ? *requestedColors_
                             : ChooseTermColors(Environment("COLORTERM"), TerminfoColors(term));
  auto keys = std::make_unique<Keys>();
  keys->termKey = termkey_new_abstract(term.empty() ? "xterm" : term.c_str(),
                                       TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOTERMIOS);
  if (keys->termKey == nullptr) {
    if (error) *error = "the terminal's keys cannot be decoded";
    return false;
  }
  termkey_set_canonflags(keys->termKey,
                         termkey_get_canonflags(keys->termKey) | TERMKEY_CANON_DELBS);

  rawMode_ = savedMode_;
  termios& raw = rawMode_;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  // The signals become readable on a descriptor, so that they end a key wait and the program
  // winds down to Close instead of dying with the terminal in raw mode.
  const sigset_t signals = TakenSignals();
  if (sigprocmask(SIG_BLOCK, &signals, &savedMask_) != 0) {
    if (error) *error = std::string("signals cannot be blocked: ") + std::strerror(errno);
    return false;
  }
  signalFd_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signalFd_ < 0 || tcsetattr(inputFd_, TCSAFLUSH, &raw) != 0) {
    if (error) *error = std::string("the terminal cannot be set up: ") + std::strerror(errno);
    if (signalFd_ >= 0) close(signalFd_);
    signalFd_ = -1;
    sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
    return false;
  }
  keys_ = std::move(keys);
  open_ = true;
  partialKey_ = false;
  mouse_.Reset();
  decoded_.clear();
  end_ = DisplayEnd{};
  shown_.reset();
  composer_.RecomposeAll();
  ReadSize();
  Write(EnterScreen());
  Draw();
  return true;
}

void TermDriver::Close() {
  if (!open_) return;
  Write(LeaveScreen());
  tcsetattr(inputFd_, TCSAFLUSH, &savedMode_);
  close(signalFd_);
  signalFd_ = -1;
  // A signal still pending acts now, on a terminal already given back.
  sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
  keys_.reset();
  open_ = false;
  shown_.reset();
}

std::string TermDriver::EnterScreen() const {
  return std::string(kEnterScreen) + (statusLine_ ? kMouseMovesOn : kMouseOn);
}

std::string TermDriver::LeaveScreen() const {
  return std::string(kMouseOff) + kLeaveScreen;
}

int TermDriver::PictureRows() const {
  return statusLine_ && rows_ > kTermMinRows ? rows_ - 1 : rows_;
}

void TermDriver::ReadSize() {
  winsize size{};
  if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  }
}

void TermDriver::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(outputFd_, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      // The terminal is gone: nothing more can be shown, and no key will come.
      if (end_.cause == DisplayEnd::Cause::None) end_.cause = DisplayEnd::Cause::Closed;
      return;
    }
  }
}

void TermDriver::Present(const Picture& picture) {
  composer_.Take(picture);
  status_.assign(picture.status.begin(), picture.status.end());
  if (open_) Draw();
}

void TermDriver::Draw() {
  if (!open_ || end_.cause != DisplayEnd::Cause::None) return;
  const int pictureRows = PictureRows();
  const TermFrame& frame = composer_.Frame(columns_, pictureRows);
  if (pictureRows == rows_) {
    Write(EncodeTermFrame(shown_ ? &*shown_ : nullptr, frame, colors_));
    shown_ = frame;
    return;
  }
  TermFrame withStatus = frame;
  withStatus.rows = rows_;
  withStatus.cells.resize(static_cast<size_t>(columns_) * static_cast<size_t>(rows_),
                          TermCell{U' ', kStatusInk, kStatusPaper});
  for (size_t i = 0; i < status_.size() && static_cast<int>(i) < columns_; ++i)
    withStatus.At(static_cast<int>(i), pictureRows).character =
        Cp437ToUnicode(static_cast<uint8_t>(status_[i]));
  Write(EncodeTermFrame(shown_ ? &*shown_ : nullptr, withStatus, colors_));
  shown_ = std::move(withStatus);
}

namespace {

// The mouse report as a pointer event on the picture `composer` last took, shown on `columns` x
// `rows` cells; false for one the program takes no notice of (a release, a sideways wheel, the
// extra buttons).
bool PointerOfReport(const MouseReport& report, const TermComposer& composer, int columns, int rows,
                     PointerEvent* pointer) {
  constexpr uint32_t kCtrl = 16, kMove = 32, kWheel = 64, kExtra = 128;
  if (report.release || (report.code & kExtra) != 0) return false;
  const uint32_t button = report.code & 3u;
  PointerEvent result;
  result.ctrl = (report.code & kCtrl) != 0;
  if ((report.code & kWheel) != 0) {
    if (button > 1) return false;
    result.kind = PointerEvent::Kind::Wheel;
    result.wheelSteps = button == 1 ? 1 : -1;
  } else if ((report.code & kMove) != 0) {
    result.kind = PointerEvent::Kind::Move;
  } else {
    if (button == 3) return false;
    result.kind = PointerEvent::Kind::Press;
    result.button = button == 0   ? PointerEvent::Button::Left
                    : button == 1 ? PointerEvent::Button::Middle
                                  : PointerEvent::Button::Right;
  }
  int x = 0, y = 0;
  result.located = composer.PixelOfCell(report.column - 1, report.row - 1, columns, rows, &x, &y);
  result.x = x;
  result.y = y;
  *pointer = result;
  return true;
}

}  // namespace

void TermDriver::Decode(bool force) {
  DecodeBuffered(force);
  // An Esc held because a mouse report might follow it is a key after all once it waited.
  if (force && mouse_.HoldsPrefix()) {
    const std::string prefix = mouse_.TakePrefix();
    termkey_push_bytes(keys_->termKey, prefix.data(), prefix.size());
    DecodeBuffered(true);
  }
  partialKey_ = partialKey_ || mouse_.HoldsPrefix();
}

void TermDriver::DecodeBuffered(bool force) {
  for (;;) {
    TermKeyKey decoded{};
    TermKeyResult result = termkey_getkey(keys_->termKey, &decoded);
    if (result == TERMKEY_RES_AGAIN && force)
      result = termkey_getkey_force(keys_->termKey, &decoded);
    partialKey_ = result == TERMKEY_RES_AGAIN;
    if (result != TERMKEY_RES_KEY) return;
    // Keys typed while the terminal is too small to show the program are not for it.
    if (columns_ < kTermMinColumns || rows_ < kTermMinRows) continue;
    // Mouse reports come out before the decoder (mouse_); one it decodes itself is the old
    // form, which the program never asks for.
    if (decoded.type == TERMKEY_TYPE_MOUSE) continue;
    InputEvent input;
    KeyStroke stroke;
    if (StrokeOfTermKey(decoded, &stroke) && TranslateKeyStroke(stroke, &input.key))
      decoded_.push_back(input);
  }
}

bool TermDriver::TakeInput(InputEvent* event, bool force) {
  if (decoded_.empty()) Decode(force);
  if (decoded_.empty()) return false;
  *event = decoded_.front();
  decoded_.pop_front();
  return true;
}

void TermDriver::HandleSignals() {
  signalfd_siginfo info{};
  while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGWINCH) {
      ReadSize();
      Draw();
    } else if (info.ssi_signo == SIGTSTP) {
      Suspend();
    } else if (info.ssi_signo == SIGCONT) {
      // Stopped from outside (SIGSTOP): the shell may have set its own mode meanwhile.
      Resume();
    } else if (end_.cause == DisplayEnd::Cause::None) {
      end_.cause = DisplayEnd::Cause::Signal;
      end_.signal = static_cast<int>(info.ssi_signo);
    }
  }
}

void TermDriver::Suspend() {
  Write(LeaveScreen());
  tcsetattr(inputFd_, TCSADRAIN, &savedMode_);
  // Stopped by the signal's own default action, as the shell's job control expects; it goes
  // on here once continued. The rest of the job stopped at once: the shell may have taken
  // the terminal back already, so that giving it back stopped the program (SIGTTOU) until a
  // `fg` continued it, and stopping now would be for good.
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0 || sigismember(&pending, SIGCONT) != 1) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
  }
  Resume();
}

void TermDriver::Resume() {
  if (end_.cause != DisplayEnd::Cause::None) return;
  tcsetattr(inputFd_, TCSADRAIN, &rawMode_);
  Write(EnterScreen());
  // A screen drawn anew is composed anew: nothing of the last frame is trusted.
  shown_.reset();
  composer_.RecomposeAll();
  ReadSize();
  Draw();
}

void TermDriver::ReadInput() {
  char buffer[4096];
  const ssize_t got = read(inputFd_, buffer, sizeof buffer);
  if (got > 0) {
    lastInputMs_ = NowMs();
    std::vector<TermInputPiece> pieces;
    mouse_.Feed(std::string_view(buffer, static_cast<size_t>(got)), &pieces);
    for (const TermInputPiece& piece : pieces) {
      if (piece.isMouse) {
        // The keys before it first, in their order.
        Decode(true);
        InputEvent input;
        input.isPointer = true;
        if (columns_ >= kTermMinColumns && rows_ >= kTermMinRows &&
            PointerOfReport(piece.report, composer_, columns_, PictureRows(), &input.pointer))
          decoded_.push_back(input);
        continue;
      }
      PushKeyBytes(piece.bytes);
    }
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    // End of input or EIO: the terminal was closed.
    if (end_.cause == DisplayEnd::Cause::None) end_.cause = DisplayEnd::Cause::Closed;
  }
}

void TermDriver::PushKeyBytes(std::string_view bytes) {
  // An Esc that another Esc follows is a key of its own: libtermkey would read the two as
  // Alt-Esc, and lose a third.
  size_t start = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '\x1b') continue;
    termkey_push_bytes(keys_->termKey, bytes.data() + start, i - start);
    Decode(true);
    if (columns_ >= kTermMinColumns && rows_ >= kTermMinRows) {
      InputEvent esc;
      esc.key = kEscKey;
      decoded_.push_back(esc);
    }
    start = i + 1;
  }
  termkey_push_bytes(keys_->termKey, bytes.data() + start, bytes.size() - start);
}

bool TermDriver::EscapeDue() const {
  return partialKey_ && NowMs() - lastInputMs_ >= termkey_get_waittime(keys_->termKey);
}

bool TermDriver::WaitKey(BiosKey* key, int timeoutMs) {
  const int64_t deadline = timeoutMs >= 0 ? NowMs() + timeoutMs : -1;
  for (;;) {
    const int left =
        deadline >= 0 ? static_cast<int>(std::max<int64_t>(deadline - NowMs(), 0)) : -1;
    InputEvent event;
    if (!WaitInput(&event, left)) return false;
    if (!event.isPointer) {
      *key = event.key;
      return true;
    }
  }
}

bool TermDriver::WaitInput(InputEvent* key, int timeoutMs) {
  if (!open_) return false;
  const int64_t deadline = timeoutMs >= 0 ? NowMs() + timeoutMs : -1;
  for (;;) {
    if (end_.cause != DisplayEnd::Cause::None) return false;
    // A lone Esc is a key once nothing has followed it for a moment, counted from its arrival
    // rather than from this call: a program that polls (the answer box's timed wait) asks
    // again and again with no time to wait, and would never see it.
    if (TakeInput(key, EscapeDue())) return true;
    const int64_t now = NowMs();
    int64_t wait = deadline >= 0 ? std::max<int64_t>(deadline - now, 0) : -1;
    if (partialKey_) {
      const int64_t escapeLeft =
          std::max<int64_t>(lastInputMs_ + termkey_get_waittime(keys_->termKey) - now, 0);
      if (wait < 0 || escapeLeft < wait) wait = escapeLeft;
    }
    pollfd fds[2] = {{inputFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(wait));
    if (ready < 0) {
      if (errno == EINTR) continue;
      end_.cause = DisplayEnd::Cause::Closed;
      return false;
    }
    if (ready == 0) {
      if (deadline >= 0 && NowMs() >= deadline) return TakeInput(key, EscapeDue());
      continue;
    }
    if (fds[1].revents != 0) HandleSignals();
    if (end_.cause != DisplayEnd::Cause::None) return false;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      if (fds[0].revents & POLLNVAL) {
        end_.cause = DisplayEnd::Cause::Closed;
        return false;
      }
      ReadInput();
    }
  }
}
