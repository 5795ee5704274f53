/*
 * Runs the change-drive/file dialog from key scripts and checks its text screens, the
 * specification and subdirectory flag it stores, the disk reads it causes and the map it leaves. A
 * dialog test builds a DialogRig, which mounts drives A and D and loads D, and passes a script to
 * Run. The @snap steps in a script save the text screen at that point, to be compared later with
 * an ExpectedScreen built up from DialogScreen. Reads are counted on the mounted source, so a test
 * notes the count before Run and compares it afterwards. The block size formula is also tested on
 * its own, without a rig.
 */
#include "screens/change_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fs/text_utils.h"
#include "map/cluster_chain.h"
#include "screens/line_editor.h"
#include "tests/fixtures/fat_image.h"
#include "tests/screens/screen_rig.h"

namespace {

// Drive numbers count from 0 for A, which makes B 1 and D 3.
constexpr uint8_t kDriveA = 0;
constexpr uint8_t kDriveB = 1;
constexpr uint8_t kDriveD = 3;

// Clusters of the files on drive D.
constexpr uint16_t kUtilCom1 = 11;  // \UTIL\X.COM on 11 and 12
constexpr uint16_t kUtilExe = 13;   // \UTIL\Y.EXE
constexpr uint16_t kSubCom = 15;    // \UTIL\SUB\Z.COM
constexpr uint16_t kRootCom = 20;   // \ROOT.COM

// Drive D, the current drive with current directory \UTIL, 5,000 clusters; drive A, a 1.44 MB
// floppy. The disk of D is read and graphics started, as after start-up with "D:".
struct DialogRig : ScreenRig {
  DialogRig() {
    FatImage d = FatImage::WithClusters(5000);
    const FatDir root = FatImage::Root();
    // The directories own clusters as well, 10 for UTIL and 14 for SUB; ShownFiles looks only at
    // clusters of files.
    const FatDir util = d.MakeDir(root, "UTIL", {10});
    d.MakeFile(util, "X.COM", {kUtilCom1, 12});
    d.MakeFile(util, "Y.EXE", {kUtilExe});
    const FatDir sub = d.MakeDir(util, "SUB", {14});
    d.MakeFile(sub, "Z.COM", {kSubCom});
    d.MakeFile(root, "ROOT.COM", {kRootCom});
    // Has to be worked out before TakeBytes moves the image away. The test of failing reads uses
    // this byte offset to keep the FATs readable while the directories are not.
    rootDirOffsetD = uint64_t{512} * d.RootStartSector();
    driveD = Mount(kDriveD, std::move(d).TakeBytes());
    FatImage a;
    a.MakeFile(FatImage::Root(), "A.TXT", {2});
    driveA = Mount(kDriveA, std::move(a).TakeBytes());
    // The dialog completes a name typed without drive or directory from these two settings, so
    // *.COM becomes D:\UTIL\*.COM.
    dos.SetCurrentDrive(kDriveD);
    dos.SetCurrentDirectory(kDriveD, "UTIL");
    EXPECT_TRUE(Load("D:"));
    // Deliberately not the size a fresh read would choose: the 5,001 of drive D gives 8. A block
    // size still at 3 after the dialog therefore proves that the view was left alone.
    view.blockWidth = view.blockHeight = 3;
  }

  // Queues the whole script before the dialog starts, then returns the dialog's own result, which
  // is false when the disk could not be read. The same editor goes into each call, so a second Run
  // can recall the line typed in the first.
  bool Run(const std::string& keys) {
    Keys(keys);
    return ChangeDriveFileDialog(machine, state, view, editor);
  }

  // Which of D's file clusters are shown: X.COM, Y.EXE, Z.COM, ROOT.COM.
  std::vector<bool> ShownFiles() const {
    // The expected vectors in the tests depend on this order. One cluster stands for each file, so
    // the second cluster of X.COM is not looked at.
    return {state.fat.IsShown(kUtilCom1), state.fat.IsShown(kUtilExe), state.fat.IsShown(kSubCom),
            state.fat.IsShown(kRootCom)};
  }

  // The pixels are copied into a local before ReferenceMap is called, so the comparison holds
  // whatever that call does to the screen.
  void ExpectMapRedrawn() {
    EXPECT_EQ(video.graphics().ScreenState(), Graphics::Screen::GraphicsOn);
    const std::vector<uint8_t> shown = Pixels();
    EXPECT_EQ(shown, ReferenceMap());
  }

  // Belongs to the rig and not to Run, because the recall keys work on the line kept from the
  // previous use.
  LineEditor editor;
  // Handles to the mounted sources. Through them a test reads the read counter or makes reads fail
  // after the drive has been loaded.
  std::shared_ptr<MutableSource> driveD;
  std::shared_ptr<MutableSource> driveA;
  uint64_t rootDirOffsetD = 0;
};

// The dialog's screen down to the file name typed so far.
ExpectedScreen DialogScreen(const std::string& lastSpecified, const std::string& typed) {
  // Row 3 stays blank and the questions follow from row 5. The label "File name:  " is 12
  // characters long, so typed text starts in column 13.
  ExpectedScreen screen;
  screen.Put(1, 1, "Current directory:   D:\\UTIL");
  screen.Put(1, 2, "Last file specified: " + lastSpecified);
  screen.Put(1, 4, "File name:  " + typed);
  return screen;
}

// Columns and rows count from 1, as in ExpectedScreen::Put; the cursor after an empty file name is
// at column 13, row 4.
void ExpectCursor(const TextScreen& screen, int column, int row) {
  EXPECT_EQ(screen.cursorColumn, column);
  EXPECT_EQ(screen.cursorRow, row);
}

TEST(ChangeDialogTest, EmptyLineChangesNothingButTheMarkingIsAppliedAgain) {
  DialogRig rig;
  rig.state.fileSpec = "D:\\UTIL\\*.COM";
  rig.state.searchSubdirs = true;
  MarkAll(rig.state.fat, true);  // as after the A command
  rig.view.firstCluster = 0;
  const int reads = rig.driveD->reads;

  ASSERT_TRUE(rig.Run("@snap=prompt.txt Enter"));

  const TextScreen& prompt = rig.Snap("prompt.txt");
  ExpectScreen(prompt, DialogScreen("/S D:\\UTIL\\*.COM", ""), "prompt");
  ExpectCursor(prompt, 13, 4);
  EXPECT_EQ(rig.state.fileSpec, "D:\\UTIL\\*.COM");
  EXPECT_TRUE(rig.state.searchSubdirs);
  // Marking works from the tree and table already in memory, so an equal count shows that the
  // empty line did not read the disk.
  EXPECT_EQ(rig.driveD->reads, reads);
  // X.COM and Z.COM match in UTIL and below it. Y.EXE fails the pattern and ROOT.COM lies above
  // the directory, so both lose the shown bit that MarkAll had given them.
  EXPECT_EQ(rig.ShownFiles(), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(rig.view.blockWidth, 3);
  rig.ExpectMapRedrawn();
}

TEST(ChangeDialogTest, BareDriveOfTheDriveShownAsksOnlyWhetherToReadAgain) {
  struct Case {
    const char* answer;
    bool reread;
    // The letter left on the screen: a lower-case answer appears in upper case, and Enter accepts
    // the Y already standing there.
    char shownAnswer;
  };
  const std::vector<Case> cases = {
      {"Enter", true, 'Y'}, {"y", true, 'Y'},  {"Y", true, 'Y'},
      {"n", false, 'N'},    {"N", false, 'N'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    DialogRig rig;
    rig.state.fileSpec = "D:\\UTIL\\*.COM";
    rig.state.searchSubdirs = true;
    // Starts with only the *.COM files shown. Without this the later check that all four files are
    // shown could pass even if the dialog marked nothing.
    MarkAll(rig.state.fat, false);
    MarkSpecifiedFiles(rig.state);
    rig.view.boxX = 9;
    rig.view.boxY = 6;
    rig.view.firstCluster = 212;  // the second row of 212 blocks
    const int reads = rig.driveD->reads;

    // Keys that are no answer are ignored and not echoed.
    ASSERT_TRUE(rig.Run(std::string("text:d: Enter @snap=question.txt x F1 Space 5 Esc "
                                    "@snap=still.txt ") +
                        c.answer));

    ExpectedScreen question = DialogScreen("/S D:\\UTIL\\*.COM", "d:");
    // The default answer is already displayed with the cursor on it: the question and its space
    // take 20 characters, which puts the Y in column 21.
    question.Put(1, 5, "Re-read disk? (Y/N) Y");
    ExpectScreen(rig.Snap("question.txt"), question, "question");
    ExpectCursor(rig.Snap("question.txt"), 21, 5);
    ExpectScreen(rig.Snap("still.txt"), question, "after keys that are no answer");
    ExpectCursor(rig.Snap("still.txt"), 21, 5);

    // A bare drive drops both the pattern and the subdirectory flag, and shows all the files
    // again, whichever way the question is answered.
    EXPECT_EQ(rig.state.fileSpec, "D:");
    EXPECT_FALSE(rig.state.searchSubdirs);
    EXPECT_EQ(rig.ShownFiles(), (std::vector<bool>{true, true, true, true}));
    // The second line still names the old specification, since it was written before the new one
    // was typed.
    ExpectedScreen after = DialogScreen("/S D:\\UTIL\\*.COM", "d:");
    after.Put(1, 5, std::string("Re-read disk? (Y/N) ") + c.shownAnswer);
    if (c.reread) {
      after.Put(1, 6, "Reading FAT...");
      after.Put(1, 7, "Reading directories...");
    }
    ExpectScreen(rig.TextNow(), after, "text screen left behind");
    if (c.reread) {
      EXPECT_GT(rig.driveD->reads, reads);
      // 5,001 clusters on 640 x 480: the square root of 61.4 is 7.8, so 8; the box moves to
      // the top-left block because the size changed.
      EXPECT_EQ(rig.view.blockWidth, 8);
      EXPECT_EQ(rig.view.blockHeight, 8);
      EXPECT_EQ(rig.view.firstCluster, 0);
      EXPECT_EQ(rig.view.boxX, 0);
      EXPECT_EQ(rig.view.boxY, 0);
    } else {
      // Declining the read keeps block size, first cluster and box; only the specification, the
      // flag and the marking change.
      EXPECT_EQ(rig.driveD->reads, reads);
      EXPECT_EQ(rig.view.blockWidth, 3);
      EXPECT_EQ(rig.view.firstCluster, 212);
      EXPECT_EQ(rig.view.boxX, 9);
    }
    rig.ExpectMapRedrawn();
  }
}

TEST(ChangeDialogTest, AnotherDriveIsReadWithoutTheSecondQuestion) {
  for (const char* answer : {"Enter", "n", "Y"}) {
    SCOPED_TRACE(answer);
    DialogRig rig;
    rig.view.boxX = 9;
    rig.view.boxY = 6;
    ASSERT_TRUE(rig.Run(std::string("text:a:*.* Enter @snap=question.txt ") + answer));

    ExpectedScreen question = DialogScreen("D:", "a:*.*");
    question.Put(1, 5, "Search subdirectories? (Y/N) N");
    ExpectScreen(rig.Snap("question.txt"), question, "question");
    // Question and space are 29 characters here, so the default N is in column 30.
    ExpectCursor(rig.Snap("question.txt"), 30, 5);
    // Only the answer "Y" begins with Y. "Enter" begins with E and so falls to N, which is also
    // the default of this question.
    question.Put(1, 5,
                 std::string("Search subdirectories? (Y/N) ") + (answer[0] == 'Y' ? 'Y' : 'N'));
    question.Put(1, 6, "Reading FAT...");
    question.Put(1, 7, "Reading directories...");
    ExpectScreen(rig.TextNow(), question, "text screen left behind");

    // Drive A was given no current directory, so the pattern is completed from the root, with the
    // drive letter in upper case.
    EXPECT_EQ(rig.state.fileSpec, "A:\\*.*");
    EXPECT_EQ(rig.state.searchSubdirs, answer[0] == 'Y');
    // The floppy has 2,847 clusters, and numbering starts at 2, so the last one is 2848.
    EXPECT_EQ(rig.state.fat.lastCluster, 2848);
    ASSERT_EQ(rig.state.tree.Children(FileTree::kRoot).size(), 1u);
    EXPECT_EQ(DisplayName(rig.state.tree.Children(FileTree::kRoot)[0]), "a.txt");
    EXPECT_EQ(rig.view.blockWidth, 9);
    EXPECT_EQ(rig.view.firstCluster, 0);
    EXPECT_EQ(rig.view.boxX, 0);
    EXPECT_TRUE(rig.state.fat.IsShown(2));
    rig.ExpectMapRedrawn();
  }

  // A bare drive asks nothing at all: the script holds no answer, and none is asked for.
  DialogRig rig;
  ASSERT_TRUE(rig.Run("text:A: Enter"));
  EXPECT_EQ(rig.state.fileSpec, "A:");
  EXPECT_EQ(rig.state.fat.lastCluster, 2848);
  // Cluster 100 belongs to no file on A. Its shown bit means that a bare drive shows the whole
  // disk, not just what files own.
  EXPECT_TRUE(rig.state.fat.IsShown(100));
}

TEST(ChangeDialogTest, FileOfTheCurrentDirectoryWithoutReadingAgain) {
  struct Case {
    const char* directory;
    // After the line and its Enter come two answers: first for the subdirectories, then for
    // reading again. The second is N in each case, so the read count must not move.
    const char* keys;
    // The stored form is the full path in upper case with ".." resolved: ..\root.com typed in UTIL
    // is kept as D:\ROOT.COM.
    const char* fileSpec;
    bool subdirs;
    std::vector<bool> shown;  // X.COM, Y.EXE, Z.COM, ROOT.COM
  };
  const std::vector<Case> cases = {
      {"UTIL", "text:*.COM Enter Y N", "D:\\UTIL\\*.COM", true, {true, false, true, false}},
      {"UTIL", "text:*.com Enter y n", "D:\\UTIL\\*.COM", true, {true, false, true, false}},
      {"UTIL", "text:*.com Enter Enter n", "D:\\UTIL\\*.COM", false, {true, false, false, false}},
      {"", "text:*.COM Enter y N", "D:\\*.COM", true, {true, false, true, true}},
      {"UTIL", "text:..\\root.com Enter n n", "D:\\ROOT.COM", false, {false, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    DialogRig rig;
    // An empty name means the root directory, from which a search with subdirectories also reaches
    // ROOT.COM.
    rig.dos.SetCurrentDirectory(kDriveD, c.directory);
    const int reads = rig.driveD->reads;
    ASSERT_TRUE(rig.Run(c.keys));
    EXPECT_EQ(rig.state.fileSpec, c.fileSpec);
    EXPECT_EQ(rig.state.searchSubdirs, c.subdirs);
    EXPECT_EQ(rig.driveD->reads, reads);
    EXPECT_EQ(rig.ShownFiles(), c.shown);
    rig.ExpectMapRedrawn();
  }

  // Both answers on the screen as given, each on its own line.
  DialogRig rig;
  // Each snapshot stands before the key that answers, so first.txt holds the open first question
  // and second.txt the first one answered with the second open.
  ASSERT_TRUE(rig.Run("text:*.COM Enter @snap=first.txt y @snap=second.txt n"));
  ExpectedScreen screen = DialogScreen("D:", "*.COM");
  screen.Put(1, 5, "Search subdirectories? (Y/N) N");
  ExpectScreen(rig.Snap("first.txt"), screen, "first question");
  screen.Put(1, 5, "Search subdirectories? (Y/N) Y");
  screen.Put(1, 6, "Re-read disk? (Y/N) Y");
  ExpectScreen(rig.Snap("second.txt"), screen, "second question");
  ExpectCursor(rig.Snap("second.txt"), 21, 6);
  screen.Put(1, 6, "Re-read disk? (Y/N) N");
  ExpectScreen(rig.TextNow(), screen, "text screen left behind");
}

TEST(ChangeDialogTest, BlockSizeAfterReadingAgain) {
  struct Case {
    uint32_t lastCluster;
    int16_t blockSize;
  };
  // On 640 x 480: 16,385 clusters give the root of 18.75, 4.33; 2,848 give 10.39, lowered to
  // 9; 49,000 give 2.504, so 3 (start-up would choose 2).
  for (const Case c : {Case{16385, 4}, Case{2848, 9}, Case{49000, 3}}) {
    SCOPED_TRACE(c.lastCluster);
    DialogRig rig;
    // Data clusters are numbered from 2, so a volume of n clusters ends at n + 1; asking for
    // 16,384 gives a last cluster of 16385.
    rig.Mount(kDriveB, FatImage::WithClusters(c.lastCluster - 1).TakeBytes());
    // Starting at 4 makes the 16,385 case end with an unchanged size, which is the one where the
    // box must stay.
    rig.view.blockWidth = rig.view.blockHeight = 4;
    rig.view.boxX = 8;
    rig.view.boxY = 12;
    rig.state.initialBlockSize = 7;  // a /7 of the command line plays no part here
    ASSERT_TRUE(rig.Run("text:B: Enter"));
    EXPECT_EQ(rig.state.fat.lastCluster, c.lastCluster);
    EXPECT_EQ(rig.view.blockWidth, c.blockSize);
    EXPECT_EQ(rig.view.blockHeight, c.blockSize);
    EXPECT_EQ(rig.view.firstCluster, 0);
    // The box keeps its place when the size stays, else goes to the top-left block.
    EXPECT_EQ(rig.view.boxX, c.blockSize == 4 ? 8 : 0);
    EXPECT_EQ(rig.view.boxY, c.blockSize == 4 ? 12 : 0);
    rig.ExpectMapRedrawn();
  }
}

TEST(ChangeDialogTest, RereadBlockSizeFormula) {
  struct Case {
    // The largest pixel coordinates, one less than width and height: 99 and 99 mean 100 x 100
    // pixels. Divided by 1,600 that is 6.25, whose root 2.5 becomes 3. However few the clusters,
    // the result does not exceed 9.
    int maxX, maxY;
    uint16_t lastCluster;
    int16_t expected;
  };
  const std::vector<Case> cases = {
      {639, 479, 16385, 4}, {639, 479, 2848, 9},
      {639, 479, 49000, 3}, {99, 99, 1600, 3},  // exactly 2.5: halves go away from zero
      {99, 99, 4444, 2},                        // 1.50006
      {99, 99, 4445, 1},                        // 1.49989
      {639, 479, 65535, 2},                     // 2.17
      {319, 199, 65535, 1},                     // 0.99, raised to 1
      {4095, 4095, 1, 9},   {639, 479, 1, 9},
      {639, 479, 0, 9},  // no clusters: no division by zero
  };
  for (const Case& c : cases)
    EXPECT_EQ(RereadBlockSize(c.maxX, c.maxY, c.lastCluster), c.expected)
        << c.maxX << "x" << c.maxY << " " << c.lastCluster;
}

TEST(ChangeDialogTest, FailedReadReturnsFalseWithTheErrorOnScreenAndStandardError) {
  struct Case {
    const char* what;
    const char* keys;
    std::vector<std::string> lines;  // rows 4 on
    bool directoryUnreadable = false;
  };
  // The name 1:X is not a bare drive, so it first gets the subdirectory question and fails only
  // when its FAT is read. The bare b: goes straight to reading.
  const std::vector<Case> cases = {
      {"a drive with nothing mounted",
       "text:b: Enter",
       {"File name:  b:", "Reading FAT...", "Error reading FAT"}},
      {"a drive that is no letter",
       "text:1:X Enter Enter",
       {"File name:  1:X", "Search subdirectories? (Y/N) N", "Reading FAT...",
        "Error reading FAT"}},
      {"the drive shown, unreadable now",
       "text:D: Enter Enter",
       {"File name:  D:", "Re-read disk? (Y/N) Y", "Reading FAT...", "Error reading FAT"}},
      {"the directories of the drive shown, unreadable now",
       "text:D: Enter Enter",
       {"File name:  D:", "Re-read disk? (Y/N) Y", "Reading FAT...", "Reading directories...",
        "Error reading directory"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogRig rig;
    if (c.directoryUnreadable) {
      // Boot sector and FATs lie below this offset and still load, so the failure comes in the
      // second step, after "Reading directories..." is shown.
      rig.driveD->failFrom = rig.rootDirOffsetD;
    } else {
      // With the limit at the image size, any read within the image fails.
      rig.driveD->failBelow = rig.driveD->bytes.size();
    }
    EXPECT_FALSE(rig.Run(c.keys));
    // After a failure the dialog stays in text mode instead of drawing the map, which keeps the
    // error line visible.
    EXPECT_EQ(rig.video.graphics().ScreenState(), Graphics::Screen::TextOn);
    ExpectedScreen screen = DialogScreen("D:", "");
    // The first line goes over the empty file name prompt that DialogScreen put on row 4.
    for (size_t i = 0; i < c.lines.size(); ++i) screen.Put(1, static_cast<int>(4 + i), c.lines[i]);
    ExpectScreen(rig.TextNow(), screen, c.what);
    // The error line once, first; a drive with nothing mounted adds the hint to mount one.
    const std::string err = rig.err.str();
    const std::string errorLine = c.lines.back() + "\n";
    EXPECT_EQ(err.substr(0, errorLine.size()), errorLine) << c.what;
    // The search starts at 1 to pass over the copy just found at position 0.
    EXPECT_EQ(err.find(errorLine, 1), std::string::npos) << c.what;
    const bool unmounted = std::string(c.keys).find("b:") != std::string::npos;
    EXPECT_EQ(err.find("--drive B=IMAGE") != std::string::npos, unmounted) << c.what << ": " << err;
    // The model of the drive shown before is gone too, even if the new FAT had loaded and only the
    // directories failed.
    EXPECT_TRUE(rig.state.fat.Empty());
    EXPECT_TRUE(rig.state.tree.Empty());
  }
}

TEST(ChangeDialogTest, LineEditorKeysOnTheScreen) {
  DialogRig rig;
  ASSERT_TRUE(
      rig.Run("text:abcd Backspace Backspace X @snap=a.txt Ctrl-S @snap=b.txt Esc @snap=c.txt "
              "text:QQ Ctrl-A Tab Ctrl-Z F1 Up Ctrl-B @snap=d.txt text:d: Enter n"));
  // Two of the four letters are erased before X is added. Ctrl-S then takes off one character,
  // while Esc and Ctrl-A clear the line.
  ExpectScreen(rig.Snap("a.txt"), DialogScreen("D:", "abX"), "backspace");
  ExpectCursor(rig.Snap("a.txt"), 16, 4);
  ExpectScreen(rig.Snap("b.txt"), DialogScreen("D:", "ab"), "ctrl-s");
  ExpectCursor(rig.Snap("b.txt"), 15, 4);
  ExpectScreen(rig.Snap("c.txt"), DialogScreen("D:", ""), "esc");
  ExpectCursor(rig.Snap("c.txt"), 13, 4);
  ExpectScreen(rig.Snap("d.txt"), DialogScreen("D:", ""), "ctrl-a and ignored keys");
  ExpectCursor(rig.Snap("d.txt"), 13, 4);
  EXPECT_EQ(rig.state.fileSpec, "D:");
}

TEST(ChangeDialogTest, LongLineWrapsAndIsErasedAcrossTheWrap) {
  DialogRig rig;
  // Four more than the line accepts; the surplus is dropped, so one Backspace then removes the
  // 126th character and not the 130th.
  const std::string typed(130, 'K');
  ASSERT_TRUE(rig.Run("text:" + typed + " @snap=full.txt Backspace @snap=less.txt Esc " +
                      "@snap=empty.txt Enter"));
  // 126 characters from column 13: 68 on row 4, 58 on row 5.
  ExpectedScreen full = DialogScreen("D:", std::string(68, 'K'));
  full.Put(1, 5, std::string(58, 'K'));
  ExpectScreen(rig.Snap("full.txt"), full, "126 characters");
  ExpectCursor(rig.Snap("full.txt"), 59, 5);
  full.Put(58, 5, " ");
  ExpectScreen(rig.Snap("less.txt"), full, "one erased");
  ExpectCursor(rig.Snap("less.txt"), 58, 5);
  ExpectScreen(rig.Snap("empty.txt"), DialogScreen("D:", ""), "all erased");
  ExpectCursor(rig.Snap("empty.txt"), 13, 4);
  // The line was empty when Enter came, so the specification loaded at the start remains.
  EXPECT_EQ(rig.state.fileSpec, "D:");
}

TEST(ChangeDialogTest, EarlierLineIsRecalledAtTheNextUse) {
  DialogRig rig;
  ASSERT_TRUE(rig.Run("text:*.exe Enter n n"));
  EXPECT_EQ(rig.state.fileSpec, "D:\\UTIL\\*.EXE");
  ASSERT_TRUE(
      rig.Run("Ctrl-D Ctrl-D @snap=two.txt Ctrl-F @snap=all.txt Ctrl-F Ctrl-D "
              "@snap=same.txt Enter n n"));
  // Ctrl-D brings back one character at a time and Ctrl-F the rest. The text returns as it was
  // typed, in lower case, not as the expanded specification above it.
  ExpectScreen(rig.Snap("two.txt"), DialogScreen("D:\\UTIL\\*.EXE", "*."), "ctrl-d twice");
  ExpectScreen(rig.Snap("all.txt"), DialogScreen("D:\\UTIL\\*.EXE", "*.exe"), "ctrl-f");
  // Nothing stood after the end of the earlier line.
  ExpectScreen(rig.Snap("same.txt"), DialogScreen("D:\\UTIL\\*.EXE", "*.exe"), "past its end");
  EXPECT_EQ(rig.state.fileSpec, "D:\\UTIL\\*.EXE");

  // Characters typed and erased in this use come back too.
  ASSERT_TRUE(rig.Run("text:..\\root Esc Ctrl-F text:.com Enter n n"));
  // The typed ..\root is wiped by Esc, restored by Ctrl-F and continued with .com, so the line
  // entered is ..\root.com.
  EXPECT_EQ(rig.state.fileSpec, "D:\\ROOT.COM");
}

TEST(ChangeDialogTest, LongSpecificationIsCutTo79Characters) {
  DialogRig rig;
  std::string path;
  for (int i = 0; i < 10; ++i) path += "abcdefgh\\";
  path += "*.com";
  ASSERT_TRUE(rig.Run("text:" + path + " Enter n n"));
  const std::string expanded = "D:\\UTIL\\" + UpperCaseStr(path);
  ASSERT_GT(expanded.size(), 79u);
  EXPECT_EQ(rig.state.fileSpec, expanded.substr(0, 79));
  // The directory does not exist: the file specification is kept and the marking leaves the shown
  // bits as they were.
  EXPECT_EQ(rig.ShownFiles(), (std::vector<bool>{true, true, true, true}));
}

}  // namespace
