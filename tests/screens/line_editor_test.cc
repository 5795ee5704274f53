/*
 * Feeds a LineEditor one key at a time and checks the line it holds, the characters it sends back
 * for the screen, and whether Enter has ended the line. Key lists join with +, so a test reads as
 * a typing sequence. Type starts a line with Begin and feeds it a list; calling it again on the
 * same editor is how the tests reach recall, because the previous line's text outlives Begin. The
 * table test gives every case its own editor, while the other two tests keep one editor across
 * several lines or calls.
 */
#include "screens/line_editor.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The flag is part of the key's identity: code 0x0D ends the line when extended is false, but the
// same code with extended true must do nothing.
struct Key {
  uint8_t code = 0;
  bool extended = false;
};

using Keys = std::vector<Key>;

Keys Text(const std::string& text) {
  Keys keys;
  // The cast keeps the byte value where char is signed: '\xe1' is negative there and must still
  // arrive as 0xE1.
  for (char c : text) keys.push_back({static_cast<uint8_t>(c), false});
  return keys;
}

// The left operand is taken by value, so appending to it leaves shared constants such as kEnter
// unchanged.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Keys kBackspace = {{0x08, false}};
const Keys kCtrlS = {{0x13, false}};
const Keys kEsc = {{0x1B, false}};
const Keys kCtrlA = {{0x01, false}};
const Keys kCtrlD = {{0x04, false}};
const Keys kCtrlF = {{0x06, false}};
const Keys kEnter = {{0x0D, false}};

Keys Repeat(const Keys& keys, int times) {
  Keys all;
  for (int i = 0; i < times; ++i) all = all + keys;
  return all;
}

// The echo is the joined output of all keys of one use, while done reflects only the last key.
struct Outcome {
  std::string line;
  std::string echo;
  bool done = false;
};

// Feeds `keys` into `editor` after Begin and collects what came back.
Outcome Type(LineEditor& editor, const Keys& keys) {
  editor.Begin();
  Outcome outcome;
  for (const Key& key : keys) {
    LineEditStep step = editor.Feed(key.code, key.extended);
    outcome.echo += step.echo;
    // Overwritten rather than accumulated, so the result is the state after the last key; an empty
    // key list leaves it false.
    outcome.done = step.done;
  }
  outcome.line = editor.Line();
  // The flag returned with the last step and the editor's own Done must agree, whichever of them a
  // caller consults.
  EXPECT_EQ(editor.Done(), outcome.done);
  return outcome;
}

// The expected line, echo and done describe only the final use, in which keys is typed after the
// earlier lines.
struct Case {
  const char* name;
  std::vector<Keys> earlierLines;  // lines entered at earlier uses, each ended by Enter
  Keys keys;
  std::string line;
  std::string echo;
  bool done;
};

TEST(LineEditor, Keys) {
  // Erasing one character steps back, overwrites it with a blank and steps back again, so erasing
  // "ABC" whole must echo this three times.
  const std::string erase = "\b \b";
  const std::string full(126, 'x');
  // Recall goes by position: after "HELLO", typing J moves to position 1, and Ctrl-F then adds
  // "ELLO" to give "JELLO". Erased characters stay recallable too: "ABC" with two backspaces
  // leaves "A", and Ctrl-D brings back "B".
  const Case cases[] = {
      {"typed and ended", {}, Text("A:\\*.COM") + kEnter, "A:\\*.COM", "A:\\*.COM\r\n", true},
      {"Enter alone", {}, kEnter, "", "\r\n", true},
      {"not done without Enter", {}, Text("AB"), "AB", "AB", false},
      {"backspace", {}, Text("AB") + kBackspace + Text("C"), "AC", "AB" + erase + "C", false},
      {"Ctrl-S erases like backspace", {}, Text("AB") + kCtrlS, "A", "AB" + erase, false},
      {"backspace on the empty line", {}, kBackspace + kCtrlS, "", "", false},
      {"Esc erases all", {}, Text("ABC") + kEsc, "", "ABC" + erase + erase + erase, false},
      {"Ctrl-A erases all",
       {},
       Text("AB") + kCtrlA + Text("Z"),
       "Z",
       "AB" + erase + erase + "Z",
       false},
      {"Esc on the empty line", {}, kEsc, "", "", false},
      {"other control characters",
       {},
       Text("A") + Keys{{0x00, false},
                        {0x02, false},
                        {0x07, false},
                        {0x09, false},
                        {0x0A, false},
                        {0x1A, false},
                        {0x1F, false}},
       "A",
       "A",
       false},
      {"extended keys",
       {},
       Keys{{0x48, true}, {0x3B, true}, {0x4B, true}, {0x0D, true}},
       "",
       "",
       false},
      {"upper code page and DEL are characters",
       {},
       Text("\x7f\x80\xe1\xff"),
       "\x7f\x80\xe1\xff",
       "\x7f\x80\xe1\xff",
       false},
      {"at most 126 characters", {}, Text(std::string(130, 'x')), full, full, false},
      {"erase at the limit makes room",
       {},
       Text(full) + kBackspace + Text("yz"),
       full.substr(0, 125) + "y",
       full + erase + "y",
       false},
      {"Ctrl-D with no earlier text", {}, kCtrlD + kCtrlF, "", "", false},
      {"Ctrl-D brings back what was erased",
       {},
       Text("ABC") + kBackspace + kBackspace + kCtrlD,
       "AB",
       "ABC" + erase + erase + "B",
       false},
      {"Ctrl-F brings back the erased rest",
       {},
       Text("ABC") + kEsc + Text("X") + kCtrlF,
       "XBC",
       "ABC" + erase + erase + erase + "XBC",
       false},
      {"Ctrl-F recalls the line before",
       {Text("HELLO")},
       kCtrlF + kEnter,
       "HELLO",
       "HELLO\r\n",
       true},
      {"Ctrl-D one at a time", {Text("HELLO")}, kCtrlD + kCtrlD, "HE", "HE", false},
      {"recall stops at the earlier line's end",
       {Text("HELLO")},
       kCtrlF + kCtrlD + kCtrlF,
       "HELLO",
       "HELLO",
       false},
      {"recall continues after a typed character",
       {Text("HELLO")},
       Text("J") + kCtrlF,
       "JELLO",
       "JELLO",
       false},
      {"recall past the earlier line gives nothing",
       {Text("AB")},
       Text("ABCD") + kCtrlD,
       "ABCD",
       "ABCD",
       false},
      {"a shorter line ends the earlier text",
       {Text("ABCDEF"), Text("XY")},
       kCtrlF,
       "XY",
       "XY",
       false},
      {"an empty earlier line recalls nothing",
       {Text("ABCDEF"), {}},
       kCtrlF + kCtrlD,
       "",
       "",
       false},
      {"a longer line overwrites the end mark",
       {Text("AB"), Text("ABCD")},
       kCtrlF,
       "ABCD",
       "ABCD",
       false},
      {"recall keeps to 126 characters",
       {Text(full)},
       kCtrlF + kCtrlD + Text("y"),
       full,
       full,
       false},
  };
  for (const Case& c : cases) {
    // A fresh editor for each case keeps the text of one case from being recalled in the next.
    LineEditor editor;
    for (const Keys& earlier : c.earlierLines) {
      Outcome entered = Type(editor, earlier + kEnter);
      // Stops the whole test, since the recall expected below means nothing if an earlier line was
      // not accepted.
      ASSERT_TRUE(entered.done) << c.name;
    }
    Outcome outcome = Type(editor, c.keys);
    EXPECT_EQ(outcome.line, c.line) << c.name;
    EXPECT_EQ(outcome.echo, c.echo) << c.name;
    EXPECT_EQ(outcome.done, c.done) << c.name;
  }
}

TEST(LineEditor, KeysAfterEnterAreIgnoredUntilBegin) {
  LineEditor editor;
  Type(editor, Text("AB") + kEnter);
  // After Enter a further key still reports done but echoes nothing, and even a backspace must
  // leave "AB" in place.
  LineEditStep step = editor.Feed('C', false);
  EXPECT_EQ(step.echo, "");
  EXPECT_TRUE(step.done);
  step = editor.Feed(0x08, false);
  EXPECT_EQ(step.echo, "");
  EXPECT_EQ(editor.Line(), "AB");

  // Begin empties the line and clears done, after which the same 'C' is accepted.
  editor.Begin();
  EXPECT_FALSE(editor.Done());
  EXPECT_EQ(editor.Line(), "");
  EXPECT_EQ(editor.Feed('C', false).echo, "C");
}

TEST(LineEditor, EarlierTextLastsOverManyUses) {
  LineEditor editor;
  Type(editor, Text("D:\\DOS\\*.COM") + kEnter);
  // Three uses that change only the start: each recall sees the line entered just before.
  Outcome first = Type(editor, Text("C") + kCtrlF + kEnter);
  EXPECT_EQ(first.line, "C:\\DOS\\*.COM");
  // "C:\DOS\" is seven characters, so seven Ctrl-D keys recall exactly that much before the new
  // pattern is typed.
  Outcome second = Type(editor, Repeat(kCtrlD, 7) + Text("*.EXE") + kEnter);
  EXPECT_EQ(second.line, "C:\\DOS\\*.EXE");
  // Here the whole line is recalled and its last three characters replaced, so the echo holds the
  // recalled text, three erasures and then "BAT".
  Outcome third = Type(editor, kCtrlF + Repeat(kBackspace, 3) + Text("BAT") + kEnter);
  EXPECT_EQ(third.line, "C:\\DOS\\*.BAT");
  EXPECT_EQ(third.echo, "C:\\DOS\\*.EXE\b \b\b \b\b \bBAT\r\n");
}

}  // namespace
