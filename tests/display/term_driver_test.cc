#include "display/term_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pc/graphics.h"

namespace {

// A pseudo-terminal: the driver gets the terminal side, the test plays the terminal emulator
// on the other.
class Pty {
 public:
  explicit Pty(int columns = 80, int rows = 25) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    EXPECT_EQ(openpty(&master_, &terminal_, nullptr, nullptr, &size), 0);
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
    if (terminal_ >= 0) close(terminal_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int terminal() const { return terminal_; }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything the driver has written so far.
  std::string Output() {
    std::string out;
    char buffer[65536];
    pollfd fd{master_, POLLIN, 0};
    while (poll(&fd, 1, 50) > 0 && (fd.revents & POLLIN)) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      out.append(buffer, static_cast<size_t>(got));
    }
    return out;
  }
  void Resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }
  void Hangup() {
    close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::vector<uint8_t> OneColour(int width, int height, uint8_t color) {
  return std::vector<uint8_t>(static_cast<size_t>(width) * height, color);
}

// A 640 x 480 graphics screen of `pixels`.
Picture GraphicsPicture(const std::vector<uint8_t>& pixels) {
  Picture picture;
  picture.width = 640;
  picture.height = 480;
  picture.pixels = pixels;
  picture.palette = kStandardPalette;
  return picture;
}

TEST(TermDriver, OpensTheAlternateScreenInRawModeAndGivesBothBack) {
  Pty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);
  sigset_t maskBefore;
  sigprocmask(SIG_SETMASK, nullptr, &maskBefore);
  {
    TermDriver driver(pty.terminal(), pty.terminal(), TermColors::TrueColor);
    std::string error;
    ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
    EXPECT_TRUE(driver.OwnsTerminal());
    termios during{};
    ASSERT_EQ(tcgetattr(pty.terminal(), &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);
    const std::string opened = pty.Output();
    EXPECT_NE(opened.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(opened.find("\x1b[?25l"), std::string::npos);
    // The mouse reports, in the SGR form.
    EXPECT_NE(opened.find("\x1b[?1000h\x1b[?1006h"), std::string::npos);
    driver.Close();
    EXPECT_FALSE(driver.OwnsTerminal());
    const std::string closed = pty.Output();
    EXPECT_NE(closed.find("\x1b[0m\x1b[?25h\x1b[?1049l"), std::string::npos);
    EXPECT_NE(closed.find("\x1b[?1006l\x1b[?1003l\x1b[?1000l"), std::string::npos);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.terminal(), &after), 0);
    EXPECT_TRUE(SameMode(before, after));
    sigset_t maskAfter;
    sigprocmask(SIG_SETMASK, nullptr, &maskAfter);
    for (int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGALRM, SIGTSTP, SIGCONT, SIGWINCH, SIGRTMIN})
      EXPECT_EQ(sigismember(&maskAfter, signal), sigismember(&maskBefore, signal)) << signal;
    ASSERT_TRUE(driver.Open(640, 480, &error)) << error;  // a second session, destroyed open
  }
  termios after{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &after), 0);
  EXPECT_TRUE(SameMode(before, after));
}

TEST(TermDriver, OpenFailsWithoutATerminal) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  TermDriver driver(pipeFds[0], pipeFds[1]);
  std::string error;
  EXPECT_FALSE(driver.Open(640, 480, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(TermDriver::Usable(pipeFds[0], pipeFds[1]));
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// Keys from the terminal but the picture into a file or pipe would draw where no one sees it:
// refused, the terminal left as it was.
TEST(TermDriver, OpenFailsWhenOnlyTheInputIsATerminal) {
  Pty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    TermDriver driver(pty.terminal(), pipeFds[1]);
    std::string error;
    EXPECT_FALSE(driver.Open(640, 480, &error));
    EXPECT_EQ(error, "the terminal display needs a terminal on standard output");
    EXPECT_FALSE(driver.OwnsTerminal());
  }
  termios after{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &after), 0);
  EXPECT_TRUE(SameMode(before, after));
  pollfd written{pipeFds[0], POLLIN, 0};
  EXPECT_EQ(poll(&written, 1, 0), 0) << "something was written to the output";
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(TermDriver, KeysBecomeBiosCodes) {
  Pty pty;
  TermDriver driver(pty.terminal(), pty.terminal(), TermColors::TrueColor);
  std::string error;
  ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
  const struct {
    const char* what;
    std::string bytes;
    uint8_t character, scanCode;
  } cases[] = {
      {"a", "a", 'a', 0x1E},
      {"Q", "Q", 'Q', 0x10},
      {"?", "?", '?', 0x35},
      {"5", "5", '5', 0x06},
      {"-", "-", '-', 0x0C},
      {"+", "+", '+', 0x0D},
      {"Space", " ", ' ', 0x39},
      {"Enter", "\r", 0x0D, 0x1C},
      {"Backspace (DEL)", "\x7f", 0x08, 0x0E},
      {"Tab", "\t", 0x09, 0x0F},
      {"Ctrl-A", "\x01", 0x01, 0x1E},
      {"Ctrl-C", "\x03", 0x03, 0x2E},
      {"Ctrl-D", "\x04", 0x04, 0x20},
      {"Ctrl-S", "\x13", 0x13, 0x1F},
      {"Up", "\x1b[A", 0xE0, 0x48},
      {"Down (application mode)", "\x1bOB", 0xE0, 0x50},
      {"Right", "\x1b[C", 0xE0, 0x4D},
      {"Left", "\x1b[D", 0xE0, 0x4B},
      {"PgUp", "\x1b[5~", 0xE0, 0x49},
      {"PgDn", "\x1b[6~", 0xE0, 0x51},
      {"Home", "\x1b[1~", 0xE0, 0x47},
      {"Home (xterm)", "\x1b[H", 0xE0, 0x47},
      {"End", "\x1b[4~", 0xE0, 0x4F},
      {"End (xterm)", "\x1b[F", 0xE0, 0x4F},
      {"Ins", "\x1b[2~", 0xE0, 0x52},
      {"Del", "\x1b[3~", 0xE0, 0x53},
      {"F1", "\x1bOP", 0x00, 0x3B},
      {"F5", "\x1b[15~", 0x00, 0x3F},
      {"F10", "\x1b[21~", 0x00, 0x44},
      {"Alt-X", "\x1bx", 0x00, 0x2D},
  };
  for (const auto& c : cases) {
    pty.Type(c.bytes);
    BiosKey key;
    ASSERT_TRUE(driver.WaitKey(&key, 2000)) << c.what;
    EXPECT_EQ(key.character, c.character) << c.what;
    EXPECT_EQ(key.scanCode, c.scanCode) << c.what;
  }
}

// The mouse's SGR reports come as pointer events at the pixels their cells show, in order with
// the keys; releases and reports the program does not use are not delivered.
TEST(TermDriver, MouseReportsBecomePointerEvents) {
  Pty pty;
  TermDriver driver(pty.terminal(), pty.terminal(), TermColors::TrueColor);
  std::string error;
  ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
  const std::vector<uint8_t> pixels = OneColour(640, 480, 1);
  Picture picture = GraphicsPicture(pixels);
  driver.Present(picture);
  pty.Type(
      "a\x1b[<0;1;1Mb\x1b[<0;1;1m\x1b[<35;80;25M\x1b[<65;5;5M\x1b[<80;2;2M"
      "\x1b[<2;90;30M\x1b[<0;99999999;1M\x1b[<66;1;1Mc");
  using Kind = PointerEvent::Kind;
  using Button = PointerEvent::Button;
  struct Expected {
    bool isPointer;
    uint8_t character;
    Kind kind;
    Button button;
    int x, y, steps;
    bool ctrl, located;
  };
  const Expected expected[] = {
      {false, 'a', Kind::Move, Button::None, 0, 0, 0, false, true},
      {true, 0, Kind::Press, Button::Left, 3, 9, 0, false, true},
      {false, 'b', Kind::Move, Button::None, 0, 0, 0, false, true},
      {true, 0, Kind::Move, Button::None, 635, 469, 0, false, true},
      {true, 0, Kind::Wheel, Button::None, 35, 85, 1, false, true},
      {true, 0, Kind::Wheel, Button::None, 11, 28, -1, true, true},
      {true, 0, Kind::Press, Button::Right, 0, 0, 0, false, false},
      {false, 'c', Kind::Move, Button::None, 0, 0, 0, false, true},
  };
  for (const Expected& e : expected) {
    InputEvent event;
    ASSERT_TRUE(driver.WaitInput(&event, 2000));
    ASSERT_EQ(event.isPointer, e.isPointer) << static_cast<int>(e.character);
    if (!e.isPointer) {
      EXPECT_EQ(event.key.character, e.character);
      continue;
    }
    const PointerEvent& p = event.pointer;
    EXPECT_EQ(p.kind, e.kind);
    EXPECT_EQ(p.button, e.button);
    EXPECT_EQ(p.ctrl, e.ctrl);
    EXPECT_EQ(p.located, e.located);
    EXPECT_EQ(p.wheelSteps, e.steps);
    if (e.located) {
      EXPECT_EQ(p.x, e.x);
      EXPECT_EQ(p.y, e.y);
    }
  }
  InputEvent none;
  EXPECT_FALSE(driver.WaitInput(&none, 100));
  // A wait for a key alone passes over the pointer.
  pty.Type("\x1b[<0;3;3Mz");
  BiosKey key;
  ASSERT_TRUE(driver.WaitKey(&key, 2000));
  EXPECT_EQ(key.character, 'z');
}

// The status line takes the terminal's last row when it has one to spare; the mouse then
// reports moves too, and the picture's rows are the others.
TEST(TermDriver, TheStatusLineTakesTheLastRow) {
  Pty pty(100, 40);
  TermDriver driver(pty.terminal(), pty.terminal(), TermColors::TrueColor);
  driver.ReserveStatusLine(true);
  std::string error;
  ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
  const std::string opened = pty.Output();
  EXPECT_NE(opened.find("\x1b[?1003h\x1b[?1006h"), std::string::npos);
  const std::vector<uint8_t> pixels = OneColour(640, 480, 1);
  Picture picture = GraphicsPicture(pixels);
  // Without blanks, which the row already shows: the cells that change are sent in one run.
  picture.status = "A:FAT16-status";
  driver.Present(picture);
  const std::string drawn = pty.Output();
  const size_t at = drawn.find("\x1b[40;1H");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(drawn.find("A:FAT16-status", at), std::string::npos);
  EXPECT_EQ(drawn.find("\x1b[41;"), std::string::npos);
  // Row 39 is the picture's last; row 40 shows none of it.
  pty.Type("\x1b[<0;1;39M\x1b[<0;1;40M");
  InputEvent event;
  ASSERT_TRUE(driver.WaitInput(&event, 2000));
  EXPECT_TRUE(event.pointer.located);
  EXPECT_GE(event.pointer.y, 466);
  EXPECT_LT(event.pointer.y, 480);
  ASSERT_TRUE(driver.WaitInput(&event, 2000));
  EXPECT_FALSE(event.pointer.located);
  driver.Close();
  EXPECT_NE(pty.Output().find("\x1b[?1006l\x1b[?1003l\x1b[?1000l"), std::string::npos);
}

// A lone Esc is a key once nothing follows it for a moment; it does not wait for the next key.
TEST(TermDriver, ALoneEscIsAKeyAfterAShortWait) {
  Pty pty;
  TermDriver driver(pty.terminal(), pty.terminal(), TermColors::TrueColor);
  std::string error;
  ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
  pty.Type("\x1b");
  BiosKey key;
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  ASSERT_TRUE(driver.WaitKey(&key, -1));
  clock_gettime(CLOCK_MONOTONIC, &end);
  EXPECT_EQ(key.character, 0x1B);
  EXPECT_EQ(key.scanCode, 0x01);
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                         static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  EXPECT_LT(seconds, 1.0);
  // Two Esc in a row are two keys, and so are three.
  for (const std::string presses : {"\x1b\x1b", "\x1b\x1b\x1b"}) {
    pty.Type(presses);
    for (size_t i = 0; i < presses.size(); ++i) {
      ASSERT_TRUE(driver.WaitKey(&key, 2000)) << presses.size() << " " << i;
      EXPECT_EQ(key.character, 0x1B);
    }
    EXPECT_FALSE(driver.WaitKey(&key, 200)) << presses.size();
  }
}

// However the program waits, a lone Esc becomes a key: a wait with no time at all (a status
// check) and waits shorter than the Esc's own, asked again and again as a timed wait does,
// then a key typed later stands apart from it.
TEST(TermDriver, ALoneEscIsAKeyToWaitsShorterThanItsOwn) {
  for (const int timeoutMs : {0, 1, 20}) {
    Pty pty;
    TermDriver driver(pty.terminal(), pty.terminal(), TermColors::TrueColor);
    std::string error;
    ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
    pty.Type("\x1b");
    BiosKey key;
    bool got = false;
    for (int i = 0; i < 200 && !got; ++i) {
      got = driver.WaitKey(&key, timeoutMs);
      if (!got) usleep(10000);
    }
    ASSERT_TRUE(got) << "no Esc to waits of " << timeoutMs << " ms";
    EXPECT_EQ(key.character, 0x1B) << timeoutMs;
    EXPECT_EQ(key.scanCode, 0x01) << timeoutMs;
    pty.Type("\x1bOP");
    ASSERT_TRUE(driver.WaitKey(&key, 2000)) << timeoutMs;
    EXPECT_EQ(key.character, 0x00) << timeoutMs;
    EXPECT_EQ(key.scanCode, 0x3B) << "F1 after the Esc, " << timeoutMs << " ms";
  }
}

TEST(TermDriver, WaitingTimesOutAndDoesNotSpin) {
  Pty pty;
  TermDriver driver(pty.terminal(), pty.terminal(), TermColors::TrueColor);
  std::string error;
  ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
  BiosKey key;
  EXPECT_FALSE(driver.WaitKey(&key, 0));
  const std::clock_t before = std::clock();
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  EXPECT_FALSE(driver.WaitKey(&key, 500));
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double cpuSeconds = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                         static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  EXPECT_GE(seconds, 0.45);
  EXPECT_LT(cpuSeconds, 0.05);
  EXPECT_EQ(driver.End().cause, DisplayEnd::Cause::None);
}

// Signals whose default action ends the process end a wait and the keys, with the signal's
// number; the driver still gives the terminal back at Close.
TEST(TermDriver, SignalsEndTheKeys) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, SIGUSR2, SIGXCPU,
                     SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX}) {
    Pty pty;
    termios before{};
    ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);
    TermDriver driver(pty.terminal(), pty.terminal(), TermColors::TrueColor);
    std::string error;
    ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
    ASSERT_EQ(raise(signal), 0);  // blocked while open: it waits for the driver
    BiosKey key;
    EXPECT_FALSE(driver.WaitKey(&key, -1)) << signal;
    EXPECT_EQ(driver.End().cause, DisplayEnd::Cause::Signal) << signal;
    EXPECT_EQ(driver.End().signal, signal);
    pty.Type("a");
    EXPECT_FALSE(driver.WaitKey(&key, 100)) << "no keys after the end";
    driver.Close();
    termios after{};
    ASSERT_EQ(tcgetattr(pty.terminal(), &after), 0);
    EXPECT_TRUE(SameMode(before, after));
  }
}

// A signal the program was started with ignored (SIGHUP under nohup) is not taken: it stays
// ignored while the terminal is held and after.
TEST(TermDriver, IgnoredSignalsStayIgnored) {
  for (int signal : {SIGHUP, SIGPIPE, SIGUSR1}) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(sigaction(signal, &ignore, &before), 0);
    Pty pty;
    TermDriver driver(pty.terminal(), pty.terminal(), TermColors::TrueColor);
    std::string error;
    ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
    ASSERT_EQ(raise(signal), 0);
    BiosKey key;
    EXPECT_FALSE(driver.WaitKey(&key, 100)) << signal;
    EXPECT_EQ(driver.End().cause, DisplayEnd::Cause::None) << signal;
    pty.Type("a");
    ASSERT_TRUE(driver.WaitKey(&key, 1000)) << signal;
    EXPECT_EQ(key.character, 'a');
    driver.Close();
    struct sigaction after {};
    ASSERT_EQ(sigaction(signal, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN) << signal;
  }
}

TEST(TermDriver, AClosedTerminalEndsTheKeys) {
  Pty pty;
  TermDriver driver(pty.terminal(), pty.terminal(), TermColors::TrueColor);
  std::string error;
  ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
  pty.Hangup();
  BiosKey key;
  EXPECT_FALSE(driver.WaitKey(&key, -1));
  EXPECT_EQ(driver.End().cause, DisplayEnd::Cause::Closed);
  driver.Close();
}

// A resize draws the picture again at the new size; below 80 x 25 only a request to enlarge
// the terminal shows, and keys wait until it is large enough.
TEST(TermDriver, AResizeDrawsAgainAndATooSmallTerminalAsksToBeEnlarged) {
  Pty pty(100, 30);
  TermDriver driver(pty.terminal(), pty.terminal(), TermColors::TrueColor);
  std::string error;
  ASSERT_TRUE(driver.Open(64, 48, &error)) << error;
  const std::vector<uint8_t> pixels = OneColour(64, 48, 4);
  Picture picture;
  picture.width = 64;
  picture.height = 48;
  picture.pixels = pixels;
  picture.palette = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000};
  driver.Present(picture);
  EXPECT_NE(pty.Output().find("48;2;170;0;0"), std::string::npos);
  EXPECT_EQ(driver.Columns(), 100);

  pty.Resize(60, 20);
  raise(SIGWINCH);
  BiosKey key;
  pty.Type("a");
  EXPECT_FALSE(driver.WaitKey(&key, 300));  // too small: the key is not delivered
  EXPECT_EQ(driver.Columns(), 60);
  EXPECT_EQ(driver.Rows(), 20);
  const std::string request = pty.Output();
  EXPECT_NE(request.find("zirore: enlarge the terminal to 80 x 25 (now 60 x 20)"),
            std::string::npos)
      << request;

  pty.Resize(90, 26);
  raise(SIGWINCH);
  EXPECT_FALSE(driver.WaitKey(&key, 100));
  const std::string redrawn = pty.Output();
  EXPECT_NE(redrawn.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(redrawn.find("48;2;170;0;0"), std::string::npos);
  pty.Type("b");
  ASSERT_TRUE(driver.WaitKey(&key, 1000));
  EXPECT_EQ(key.character, 'b');
  EXPECT_EQ(driver.End().cause, DisplayEnd::Cause::None);
}

// What the driver writes for a run of pictures, the terminal resized between them, is byte for
// byte what composing each frame whole and sending its changes writes.
TEST(TermDriver, ItWritesWhatWholeFramesWouldWrite) {
  int master = -1, terminal = -1;
  winsize size{};
  size.ws_col = 200;
  size.ws_row = 60;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, &size), 0);
  // The other side read at once, as a terminal emulator does: a whole frame fills the
  // pseudo-terminal's buffer.
  std::string written;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(master, buffer, sizeof buffer)) > 0)
      written.append(buffer, static_cast<size_t>(got));
  });

  std::string expected = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[?1000h\x1b[?1006h";
  std::mt19937 random(11);
  std::vector<uint8_t> pixels(640 * 480);
  for (uint8_t& pixel : pixels) pixel = static_cast<uint8_t>(random() % 3 == 0 ? random() % 16 : 1);
  std::vector<XorOutline> outlines;
  {
    TermDriver driver(terminal, terminal, TermColors::Palette256);
    std::string error;
    ASSERT_TRUE(driver.Open(640, 480, &error)) << error;
    TermFrame shown = ComposeTermFrame(Picture{}, 200, 60);
    expected += EncodeTermFrame(nullptr, shown, TermColors::Palette256);
    Picture picture;
    picture.width = 640;
    picture.height = 480;
    picture.palette = kStandardPalette;
    for (int step = 0; step < 60; ++step) {
      const auto at = static_cast<size_t>(random() % pixels.size());
      if (step % 10 == 9) {
        std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(random() % 16));
      } else {
        for (size_t i = at; i < std::min(pixels.size(), at + random() % 50); ++i) pixels[i] ^= 5;
      }
      const int x = static_cast<int>(random() % 600), y = static_cast<int>(random() % 440);
      outlines = {XorOutline{x, y, x + 5, y + 5}};
      picture.pixels = pixels;
      picture.outlines = outlines;
      driver.Present(picture);
      TermFrame next = ComposeTermFrame(picture, driver.Columns(), driver.Rows());
      expected += EncodeTermFrame(&shown, next, TermColors::Palette256);
      shown = std::move(next);
      if (step % 20 == 5) {
        size.ws_col = static_cast<unsigned short>(size.ws_col == 200 ? 137 : 200);
        size.ws_row = static_cast<unsigned short>(size.ws_row == 60 ? 43 : 60);
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
        raise(SIGWINCH);
        BiosKey key;
        EXPECT_FALSE(driver.WaitKey(&key, 50));
        ASSERT_EQ(driver.Columns(), size.ws_col);
        next = ComposeTermFrame(picture, size.ws_col, size.ws_row);
        expected += EncodeTermFrame(&shown, next, TermColors::Palette256);
        shown = std::move(next);
      }
    }
  }
  expected += "\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[0m\x1b[?25h\x1b[?1049l";
  close(terminal);
  reader.join();
  close(master);
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

}  // namespace
