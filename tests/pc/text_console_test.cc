#include "pc/text_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "display/headless_driver.h"
#include "pc/font.h"
#include "pc/graphics.h"
#include "pc/video.h"

namespace {

// The characters of screen row `row` from column `from` to column `to`.
std::string Row(const TextConsole& console, int row, int from = 1, int to = 80) {
  std::string text;
  for (int column = from; column <= to; ++column)
    text.push_back(static_cast<char>(console.CellAt(column, row).character));
  return text;
}

// A console on the text screen of a paused graphics session, as the program's text screens
// use it.
struct TextScreen {
  TextScreen() {
    int driverNumber = kDetect;
    int mode = 0;
    graphics.InitGraph(&driverNumber, &mode, "");
    graphics.RestoreCrtMode();
  }
  std::ostringstream out;
  std::ostringstream err;
  HeadlessDriver driver;
  Video video{&driver, GraphicsMode{}, &out, &err};
  TextConsole& console = video.console();
  Graphics& graphics = video.graphics();
};

TEST(TextConsole, WindowsPlaceTheCursorAndLineBreaks) {
  TextScreen s;
  TextConsole& c = s.console;
  c.Window(5, 3, 40, 25);
  EXPECT_EQ(c.WhereX(), 1);
  EXPECT_EQ(c.WhereY(), 1);
  EXPECT_EQ(c.CursorColumn(), 5);
  EXPECT_EQ(c.CursorRow(), 3);
  c.WriteLn("one");
  c.Write("two");
  EXPECT_EQ(Row(c, 3, 1, 8), "    one ");
  EXPECT_EQ(Row(c, 4, 1, 8), "    two ");
  EXPECT_EQ(c.WhereX(), 4);
  EXPECT_EQ(c.WhereY(), 2);
  c.GotoXY(10, 5);
  EXPECT_EQ(c.CursorColumn(), 14);
  EXPECT_EQ(c.CursorRow(), 7);
  // Positions outside the window and windows off the screen are ignored.
  c.GotoXY(37, 1);
  c.GotoXY(1, 24);
  c.GotoXY(0, 1);
  EXPECT_EQ(c.WhereX(), 10);
  EXPECT_EQ(c.WhereY(), 5);
  c.Window(41, 1, 81, 25);
  c.Window(10, 5, 9, 6);
  c.Window(0, 1, 10, 10);
  EXPECT_EQ(c.CursorColumn(), 14);
  c.Window(1, 1, 80, 25);
  c.GotoXY(1, 25);
  c.Write("Press any key to continue...");
  EXPECT_EQ(Row(c, 25, 1, 28), "Press any key to continue...");
}

TEST(TextConsole, OutputWrapsAtTheWindowEdgeAndScrollsTheWindowOnly) {
  TextScreen s;
  TextConsole& c = s.console;
  c.Window(1, 1, 80, 25);
  for (int row = 1; row <= 25; ++row) {
    c.GotoXY(1, row);
    c.Write(std::string(80, '#'));
  }
  c.Window(11, 3, 15, 5);  // five columns, three rows
  c.ClrScr();
  c.Write("abcdefghij");  // two rows
  EXPECT_EQ(Row(c, 3, 10, 16), "#abcde#");
  EXPECT_EQ(Row(c, 4, 10, 16), "#fghij#");
  EXPECT_EQ(c.WhereX(), 1);
  EXPECT_EQ(c.WhereY(), 3);
  c.WriteLn("kl");
  c.Write("mn");  // past the bottom: the window scrolls up one row
  EXPECT_EQ(Row(c, 2, 10, 16), "#######");
  EXPECT_EQ(Row(c, 3, 10, 16), "#fghij#");
  EXPECT_EQ(Row(c, 4, 10, 16), "#kl   #");
  EXPECT_EQ(Row(c, 5, 10, 16), "#mn   #");
  EXPECT_EQ(Row(c, 6, 10, 16), "#######");
  EXPECT_EQ(c.WhereY(), 3);
}

TEST(TextConsole, ClearingTouchesTheWindowOnly) {
  TextScreen s;
  TextConsole& c = s.console;
  for (int row = 1; row <= 25; ++row) {
    c.GotoXY(1, row);
    c.Write(std::string(80, 'x'));
  }
  c.Window(5, 3, 40, 25);
  c.Write("Counting cluster distribution...");
  c.GotoXY(1, c.WhereY());  // clearing the line: back to the window's first column
  c.ClrEol();
  EXPECT_EQ(Row(c, 3, 1, 42), "xxxx" + std::string(36, ' ') + "xx");
  EXPECT_EQ(c.WhereX(), 1);
  c.GotoXY(10, 4);  // screen column 14, row 6
  c.ClrEol();
  EXPECT_EQ(Row(c, 6, 13, 41), "x" + std::string(27, ' ') + "x");
  EXPECT_EQ(c.WhereX(), 10);  // the cursor stays
  c.Window(41, 10, 42, 11);
  c.ClrScr();
  EXPECT_EQ(Row(c, 10, 40, 43), "x  x");
  EXPECT_EQ(Row(c, 11, 40, 43), "x  x");
  EXPECT_EQ(Row(c, 12, 40, 43), "xxxx");
  EXPECT_EQ(c.CursorColumn(), 41);
  EXPECT_EQ(c.CursorRow(), 10);
}

TEST(TextConsole, NumbersAreRightAligned) {
  struct Case {
    int64_t value;
    int width;
    const char* text;
  } cases[] = {
      {0, 6, "     0"},
      {2846, 6, "  2846"},
      {65535, 13, "        65535"},
      {-5, 3, " -5"},
      {1234567, 3, "1234567"},
      {42, 0, "42"},
      {-2147483648LL, 0, "-2147483648"},
      {354, 1, "354"},
  };
  for (const Case& k : cases) {
    TextScreen s;
    s.console.WriteNumber(k.value, k.width);
    s.console.Write("|");
    EXPECT_EQ(Row(s.console, 1, 1, static_cast<int>(std::string(k.text).size()) + 1),
              std::string(k.text) + "|");
  }
}

TEST(TextConsole, ControlBytesActAsOnAConsole) {
  TextScreen s;
  TextConsole& c = s.console;
  c.Window(3, 2, 20, 10);
  c.Write("abc\rX");  // carriage return: back to the window's first column
  EXPECT_EQ(Row(c, 2, 3, 5), "Xbc");
  c.Write("\nY");  // line feed: down one row, same column
  EXPECT_EQ(Row(c, 3, 3, 5), " Y ");
  c.Write("\b\bZ");  // backspace moves back without erasing, never past the window's edge
  EXPECT_EQ(Row(c, 3, 3, 5), "ZY ");
  c.Write("\b\b\bW");
  EXPECT_EQ(Row(c, 3, 3, 5), "WY ");
  const int x = c.WhereX();
  c.Write("\a");  // bell: nothing to see
  EXPECT_EQ(c.WhereX(), x);
  EXPECT_EQ(Row(c, 3, 3, 6), "WY  ");
  c.Write(std::string("\x1b[2J\x00\x01", 6));  // other control bytes are glyphs
  EXPECT_EQ(c.CellAt(4, 3).character, 0x1B);
  EXPECT_EQ(c.CellAt(5, 3).character, '[');
  EXPECT_EQ(c.CellAt(8, 3).character, 0x00);
  EXPECT_EQ(c.CellAt(9, 3).character, 0x01);
  // The dump shows them as glyphs; the zero byte as a blank.
  const std::string dump = c.DumpText();
  EXPECT_NE(dump.find("W\u2190[2J \u263A\n"), std::string::npos) << dump;
  EXPECT_EQ(s.out.str(), "");  // nothing reached the terminal
}

TEST(TextConsole, TextColourGoesIntoTheAttribute) {
  TextScreen s;
  TextConsole& c = s.console;
  EXPECT_EQ(c.TextAttr(), 7);
  c.GotoXY(22, 18);
  c.TextColor(10);
  c.Write("\xDB\xDB\xDB");
  c.TextColor(7);
  c.Write("x");
  EXPECT_EQ(c.CellAt(22, 18).character, 219);
  EXPECT_EQ(c.CellAt(24, 18).attribute, 10);
  EXPECT_EQ(c.CellAt(25, 18).attribute, 7);
  c.TextColor(16 + 14);
  EXPECT_EQ(c.TextAttr(), 14);
}

TEST(TextConsole, DumpCutsTrailingBlanks) {
  TextScreen s;
  TextConsole& c = s.console;
  c.WriteLn("Cluster distribution:   ");
  c.GotoXY(5, 3);
  c.Write("\xC9\xCD\xBB \xFF");
  const std::string dump = c.DumpText();
  std::istringstream lines(dump);
  std::string line;
  int count = 0;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line), ++count;
  EXPECT_EQ(count, 25);
  EXPECT_EQ(rows[0], "Cluster distribution:");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2], "    \u2554\u2550\u2557");
  EXPECT_EQ(rows[24], "");
  EXPECT_EQ(dump.back(), '\n');
}

TEST(TextConsoleTerminal, OutputGoesToTheTerminalLineByLine) {
  std::ostringstream out;
  std::ostringstream err;
  TextConsole c(&out, &err);
  EXPECT_EQ(c.CurrentOutput(), TextConsole::Output::Terminal);
  c.WriteLn("Reading FAT...");
  c.Write("half");
  EXPECT_EQ(out.str(), "Reading FAT...\n");  // a partial line waits
  c.WriteLn(" a line");
  c.Write("abc\rX\n");  // the line as a console would show it
  c.Write("12345\b\b\bZ\r\n");
  c.Write("D\x82j\xE0 vu \xB0\xDB\r\n");  // CP437 into UTF-8
  c.WriteNumber(1500, 6);
  c.WriteLn();
  EXPECT_EQ(out.str(),
            "Reading FAT...\nhalf a line\nXbc\n12Z45\nD\u00E9j\u03B1 vu \u2591\u2588\n  1500\n");
  EXPECT_EQ(err.str(), "");
}

// Nothing that reaches a terminal can be a control sequence: every control byte but CR, LF, BS
// and BEL arrives as its glyph.
TEST(TextConsoleTerminal, ControlBytesNeverReachTheTerminalRaw) {
  std::ostringstream out;
  std::ostringstream err;
  TextConsole c(&out, &err);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  c.Write(all);
  c.WriteLn();
  c.ErrorLine(all);
  // The line feed among the bytes ends the terminal line; the error line shows it as a glyph.
  const std::string terminal = out.str();
  const std::string error = err.str();
  for (const std::string* text : {&terminal, &error}) {
    for (size_t i = 0; i + 1 < text->size(); ++i) {
      const unsigned char b = static_cast<unsigned char>((*text)[i]);
      if (b == '\n' && text == &terminal) continue;
      ASSERT_TRUE(b >= 0x20 && b != 0x7F) << "raw control byte " << int(b) << " at " << i;
    }
    EXPECT_EQ(text->back(), '\n');
    EXPECT_NE(text->find("\u2190"), std::string::npos);  // ESC as its arrow
    EXPECT_NE(text->find("\u2302"), std::string::npos);  // 7Fh as the house
  }
  EXPECT_EQ(std::count(terminal.begin(), terminal.end(), '\n'), 2);
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1);  // one line, CR and LF shown
  EXPECT_NE(error.find("\u25D9\u2642\u2640\u266A"), std::string::npos);
}

TEST(TextConsoleTerminal, ErrorLinesKeepTheirPlaceAfterPendingOutput) {
  std::ostringstream both;
  TextConsole c(&both, &both);
  c.Write("Reading directories...");
  c.ErrorLine("zirore: no drive mounted as C:");
  c.WriteLn("Error reading FAT");
  EXPECT_EQ(both.str(),
            "Reading directories...zirore: no drive mounted as C:\nError reading FAT\n");
}

TEST(TextConsoleTerminal, RoutingFollowsTheGraphicsSession) {
  std::ostringstream out;
  std::ostringstream err;
  HeadlessDriver driver;
  Video video(&driver, GraphicsMode{}, &out, &err);
  TextConsole& c = video.console();
  Graphics& g = video.graphics();
  c.Write("before ");
  int driverNumber = kDetect;
  int mode = 0;
  g.InitGraph(&driverNumber, &mode, "");
  EXPECT_EQ(out.str(), "before ");  // the pending part is sent as graphics starts
  EXPECT_EQ(c.CurrentOutput(), TextConsole::Output::Cells);
  c.WriteLn("in graphics");
  g.RestoreCrtMode();
  EXPECT_EQ(c.CursorColumn(), 1);  // the text screen is cleared, the cursor top-left
  EXPECT_EQ(c.CursorRow(), 1);
  EXPECT_EQ(c.CellAt(1, 1).character, ' ');
  c.WriteLn("on the text screen");
  EXPECT_EQ(c.CellAt(1, 1).character, 'o');
  g.SetGraphMode(g.GetMaxMode());
  c.WriteLn("again in graphics");
  g.CloseGraph();
  EXPECT_EQ(c.CurrentOutput(), TextConsole::Output::Terminal);
  c.WriteLn("after");
  EXPECT_EQ(out.str(), "before after\n");
  EXPECT_EQ(err.str(), "");
}

// With the BIOS output switch on, console text is drawn onto the graphics screen in the 8 x 8
// font at pixel (8 (column - 1), 8 (row - 1)) in the text colour on black.
TEST(TextConsoleBios, CharactersAreDrawnOntoTheGraphicsScreen) {
  std::ostringstream out;
  HeadlessDriver driver;
  Video video(&driver, GraphicsMode{}, &out, &out);
  TextConsole& c = video.console();
  Graphics& g = video.graphics();
  int driverNumber = kDetect;
  int mode = 0;
  g.InitGraph(&driverNumber, &mode, "");
  g.SetFillStyle(kSolidFill, 1);
  g.Bar(0, 0, 639, 479);

  c.GotoXY(3, 2);
  c.Write("Q");  // direct video: nothing on the graphics screen
  EXPECT_EQ(g.GetPixel(16, 8), 1);
  EXPECT_EQ(g.GetPixel(23, 15), 1);

  c.SetBiosOutput(true);
  c.GotoXY(11, 1);
  c.TextColor(14);
  c.Write("\\A");
  for (int i = 0; i < 2; ++i) {
    const Glyph8x8& glyph = kFont8x8[static_cast<uint8_t>("\\A"[i])];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(g.GetPixel(80 + 8 * i + x, y), ((glyph[y] >> (7 - x)) & 1) ? 14 : 0);
  }
  EXPECT_EQ(g.GetPixel(79, 0), 1);
  EXPECT_EQ(g.GetPixel(96, 0), 1);
  EXPECT_EQ(g.GetPixel(80, 8), 1);
  // Padding with blanks paints the cells black.
  c.Write("   ");
  for (int x = 96; x < 120; ++x) EXPECT_EQ(g.GetPixel(x, 3), 0);
  EXPECT_EQ(c.CellAt(12, 1).character, 'A');
  EXPECT_EQ(out.str(), "");
}

// Scrolling with BIOS output scrolls the drawn text too: each cell of the window is drawn again
// from its new content.
TEST(TextConsoleBios, ScrollingRedrawsTheWindowsCells) {
  std::ostringstream out;
  HeadlessDriver driver;
  Video video(&driver, GraphicsMode{}, &out, &out);
  TextConsole& c = video.console();
  Graphics& g = video.graphics();
  int driverNumber = kDetect;
  int mode = 0;
  g.InitGraph(&driverNumber, &mode, "");
  c.SetBiosOutput(true);
  c.GotoXY(1, 25);
  c.Write(std::string(80, '\xDB') + "x");  // wraps past the bottom: one row up
  EXPECT_EQ(c.CellAt(1, 24).character, 0xDB);
  EXPECT_EQ(c.CellAt(1, 25).character, 'x');
  for (int x = 0; x < 640; ++x) ASSERT_EQ(g.GetPixel(x, 8 * 23 + 3), 7) << x;  // row 24
  for (int y = 8 * 24; y < 8 * 25; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(g.GetPixel(x, y), ((kFont8x8['x'][y - 192] >> (7 - x)) & 1) ? 7 : 0);
  for (int x = 8; x < 640; ++x) ASSERT_EQ(g.GetPixel(x, 8 * 24 + 3), 0) << x;
}

TEST(TextConsoleBios, TheTextScreenIsNotDrawnOnTheFramebuffer) {
  TextScreen s;
  s.console.SetBiosOutput(true);
  s.console.Write("text mode");
  for (uint8_t p : s.graphics.Pixels()) ASSERT_EQ(p, 0);
  EXPECT_EQ(s.console.CellAt(1, 1).character, 't');
}

TEST(TextConsole, ChangesAreReportedOnce) {
  TextScreen s;
  s.console.TakeChanged();
  EXPECT_FALSE(s.console.TakeChanged());
  s.console.GotoXY(5, 5);
  EXPECT_TRUE(s.console.TakeChanged());
  EXPECT_FALSE(s.console.TakeChanged());
  s.console.Write("x");
  EXPECT_TRUE(s.console.TakeChanged());
}

}  // namespace
