// The whole program, headless, over damaged images: every command on each of them, the map or
// the program's own error line in the end, the image untouched, and no control byte of a disk
// ever reaching a terminal.

#include "shell/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/volume_input.h"
#include "host/sector_source.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/sample_disk.h"
#include "tests/hostile/damaged_volumes.h"

namespace {

constexpr uint64_t kComparedBytes = uint64_t{64} << 20;

struct ProgramRun {
  int exitCode;
  std::string out;
  std::string err;
};

ProgramRun RunZirore(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunProgram(args, "/usr/bin/zirore", out, err);
  return {code, out.str(), err.str()};
}

// Writes the image an input describes as a file, sparse where it is zeros.
bool WriteImage(const std::string& path, const std::vector<uint8_t>& input) {
  const VolumeInput volume = DecodeVolume(input);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(volume.source->Size())) == 0;
  auto put = [&](uint64_t offset, std::span<const uint8_t> bytes) {
    for (size_t done = 0; ok && done < bytes.size();) {
      const ssize_t n =
          ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (n <= 0) ok = false;
      done += n > 0 ? static_cast<size_t>(n) : 0;
    }
  };
  if (const auto* memory = dynamic_cast<const MemorySource*>(volume.source.get())) {
    put(0, memory->Bytes());
  } else if (const auto* pieces = dynamic_cast<const PieceSource*>(volume.source.get())) {
    for (const PieceSource::Piece& piece : pieces->Pieces()) {
      const uint64_t end = std::min(piece.offset + piece.length, volume.source->Size());
      for (uint64_t at = piece.offset; at < end; at += piece.bytes.size()) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.bytes.size(), end - at));
        put(at, std::span(piece.bytes).first(n));
      }
    }
  }
  return ::close(fd) == 0 && ok;
}

// What the file holds, for images small enough to compare whole; with its size and times.
struct FileState {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path) {
  FileState state;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return state;
  state.size = static_cast<uint64_t>(st.st_size);
  state.mtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  if (state.size <= kComparedBytes) state.bytes = ScratchDir::ReadFile(path);
  return state;
}

// Every command of the map view: scrolling, the box in both key sets, block sizes by digit and
// by Z, colours, every highlight, the query (closed by Esc and by its time running out), the
// information screen, the help with its command-line page, and the change dialog with a new
// file specification and a re-read; then Q.
const char kEveryCommand[] =
    "PgDn PgDn End PgUp Home Down Right Up Left GreyDown GreyRight GreyUp GreyLeft "
    "1 9 2 z 3 5 m m a u f b d s h w g r l "
    "Enter Esc Enter @idle=6 ? Esc F1 x Esc F1 Esc "
    "P Enter P text:*.TXT Enter Y N P text:A:\\*.* Enter Y Y q";

const char kBanner[] = "ZIRORE " ZIRORE_TEST_VERSION
                       " - the FAT cluster map viewer.\n"
                       "It only read the disk: nothing was written.\n";

// Each damaged image gives the map, or the program's own error line and exit code, after every
// command the map view has; the image file is the same afterwards.
TEST(WholeProgramTest, DamagedImagesGiveTheMapOrTheProgramsOwnErrorLine) {
  ScratchDir dir("hostile");
  const char* modes[] = {"640x480x16", "64x40x2", "800x600x16", "160x100x16"};
  size_t index = 0;
  for (const DamagedVolume& volume : DamagedVolumes()) {
    if (!volume.wholeProgram) continue;
    SCOPED_TRACE(volume.name);
    const std::string path = (dir.Path() / (volume.name + ".img")).string();
    ASSERT_TRUE(WriteImage(path, volume.input));
    const FileState before = StateOf(path);
    const std::string mode = modes[index++ % std::size(modes)];
    const ProgramRun run = RunZirore({"--headless", "--mode", mode, "--drive", "A=" + path,
                                      "--keys", kEveryCommand, "A:\\*.*", "/S"});
    switch (volume.outcome) {
      case Outcome::Map:
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, std::string("Reading FAT...\nReading directories...\n") + kBanner);
        EXPECT_EQ(run.err, "");
        break;
      case Outcome::FatError:
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "Reading FAT...\nError reading FAT\n");
        break;
      case Outcome::DirectoryError:
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "Reading FAT...\nReading directories...\nError reading directory\n");
        break;
      case Outcome::LauncherError:
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("zirore: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        break;
    }
    EXPECT_TRUE(StateOf(path) == before) << "the image changed";
  }
}

// The image files the launcher opens are opened read-only.
TEST(ReadOnlyTest, ImageFilesAreOpenedForReadingOnly) {
  ScratchDir dir("hostile");
  const std::string path = dir.WriteFile("floppy.img", FatImage().Bytes());
  std::string error;
  const std::unique_ptr<FileSource> source = FileSource::Open(path, &error);
  ASSERT_NE(source, nullptr) << error;
  // Among this process's descriptors, the one on the image: its access mode.
  int found = 0;
  for (const auto& link : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(link.path(), ignored) != std::filesystem::path(path))
      continue;
    std::ifstream info("/proc/self/fdinfo/" + link.path().filename().string());
    std::string key;
    std::string value;
    while (info >> key >> value) {
      if (key != "flags:") continue;
      const int flags = static_cast<int>(std::stol(value, nullptr, 8));
      EXPECT_EQ(flags & O_ACCMODE, O_RDONLY) << value;
      EXPECT_EQ(flags & (O_CREAT | O_TRUNC | O_APPEND), 0) << value;
      ++found;
    }
  }
  EXPECT_EQ(found, 1);
}

// The program as a process, traced: every command over a copy of an image opens the image
// read-only and never writes to it, truncates, maps it writable or changes it, and a copy that
// is read-only on the disk is shown as well.
TEST(ReadOnlyTest, EveryCommandLeavesTheImageUntouched) {
  if (!HaveTools({"strace"})) GTEST_SKIP() << "strace is not installed";
  ScratchDir dir("hostile");
  const std::vector<uint8_t> bytes = MakeSampleDisk().Bytes();
  const std::string path = dir.WriteFile("sample.img", bytes);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const FileState before = StateOf(path);
  const std::string trace = (dir.Path() / "trace.txt").string();
  const ToolResult traced = RunTool(
      // LeakSanitizer cannot run under a tracer; the other tests look for leaks.
      "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e "
      "trace=open,openat,openat2,creat,truncate,ftruncate,write,pwrite64,"
      "writev,pwritev,pwritev2,fallocate,mmap,close,dup,dup2,dup3,fcntl,rename,unlink,unlinkat "
      "-o " +
      ShellQuote(trace) + " " + ShellQuote(ZIRORE_BINARY) + " --headless --drive A=" +
      ShellQuote(path) + " --keys " + ShellQuote(kEveryCommand) + " 'A:\\*.*' /S");
  ASSERT_EQ(traced.exitCode, 0) << traced.output;
  EXPECT_NE(traced.output.find("It only read the disk"), std::string::npos) << traced.output;

  // Follow each descriptor that refers to the image from its open to its close. A line is
  // "pid name(arguments) = result".
  std::ifstream lines(trace);
  ASSERT_TRUE(lines.good());
  const std::regex callLine(R"(^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+|0x[0-9a-f]+))");
  const std::regex openArguments(R"(^(AT_FDCWD, )?\"([^\"]*)\", ([A-Z_|]+))");
  std::set<std::string> imageFds;
  int opens = 0;
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, callLine)) continue;
    const std::string call = m[1];
    const std::string arguments = m[2];
    const std::string result = m[3];
    std::vector<std::string> fields;
    for (size_t at = 0; at <= arguments.size();) {
      const size_t comma = std::min(arguments.find(", ", at), arguments.size());
      fields.push_back(arguments.substr(at, comma - at));
      at = comma + 2;
    }
    std::smatch o;
    if (call.rfind("open", 0) == 0 && std::regex_search(arguments, o, openArguments)) {
      if (o[2] != path) continue;
      ++opens;
      const std::string flags = o[3];
      EXPECT_NE(flags.find("O_RDONLY"), std::string::npos) << line;
      for (const char* bad : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND"})
        EXPECT_EQ(flags.find(bad), std::string::npos) << line;
      imageFds.insert(result);
      continue;
    }
    EXPECT_EQ(line.find(path), std::string::npos) << "the image named by another call: " << line;
    const std::string fd = call == "mmap" && fields.size() >= 5 ? fields[4] : fields[0];
    if (imageFds.count(fd) == 0) continue;
    if (call == "close") {
      imageFds.erase(fd);
    } else if (call == "mmap") {
      EXPECT_EQ(line.find("PROT_WRITE"), std::string::npos) << line;
    } else if (call == "fcntl") {
      EXPECT_EQ(line.find("F_DUPFD"), std::string::npos) << line;
    } else {
      ADD_FAILURE() << "a write-side call on the image: " << line;
    }
  }
  EXPECT_GE(opens, 1);
  EXPECT_TRUE(StateOf(path) == before) << "the image changed";
}

// Bytes of a disk are shown as their glyphs wherever they go: file names, the OEM name, the
// volume label and the file-system type full of escape sequences, bells, backspaces, line ends
// and zero bytes leave standard output, standard error and the text snaps without a single
// control byte but the line ends the program writes itself.
TEST(ControlBytesTest, NamesAndLabelsNeverReachATerminalAsControls) {
  FatGeometry g;
  g.oemName = std::string("\x1B]0;PW\x07\x9B", 8);               // set the window title, CSI
  g.volumeLabel = std::string("\x1B[2J\x1B[H\a\b\r\n\x7F", 11);  // clear the screen
  g.fatId = std::string(
      "\0\x1B[6n\x1B"
      "c\a",
      8);  // ask for the cursor, reset
  FatImage image(g);
  const FatDir root = FatImage::Root();
  RawEntry label;
  label.name = std::string("\x1B[31m\x07\x08\x0D", 8);
  label.ext = std::string("\x0A\x00\x1B", 3);
  label.attr = kAttrVolume;
  image.AddEntry(root, label);
  const FatDir dir = image.MakeDir(root, std::string("\x1B[5m\x9B\x07\x0D\x0A", 8), {2});
  RawEntry file;
  file.name = std::string("\x1B[2J\x08\x08\x7F\x00", 8);
  file.ext = std::string("\x07\x1B\x0A", 3);
  file.startCluster = 3;
  image.AddEntry(dir, file);
  image.SetEntry(3, image.EndOfChain());
  RawEntry rootFile = file;
  rootFile.name = std::string(
      "\x1B"
      "]2;X\x07\x0D\x0A",
      8);
  rootFile.startCluster = 4;
  image.AddEntry(root, rootFile);
  image.SetEntry(4, image.EndOfChain());

  ScratchDir scratch("hostile");
  const std::string path = scratch.WriteFile("controls.img", image.Bytes());
  auto snap = [&](const std::string& name) { return (scratch.Path() / name).string(); };
  // The box on cluster 2, then 3 and 4: the query shows the names' paths.
  const std::string keys = "? @snap=" + snap("info.txt") + " Esc F1 @snap=" + snap("help.txt") +
                           " x @snap=" + snap("syntax.txt") +
                           " Esc Right Right Enter @snap=" + snap("query.png") +
                           " Esc Right Enter Esc Right Enter Esc d s h w g "
                           "r l P @snap=" +
                           snap("dialog.txt") + " Enter q";
  const ProgramRun run = RunZirore(
      {"--headless", "--mode", "640x480x16", "--drive", "A=" + path, "--keys", keys, "A:"});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  auto expectHarmless = [](const std::string& text, const std::string& what) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<uint8_t>(text[i]);
      const bool control = (byte < 0x20 && byte != '\n') || byte == 0x7F;
      EXPECT_FALSE(control) << what << ": byte " << int{byte} << " at " << i;
      if (control) break;
    }
    // No C1 control (U+0080 to U+009F) either, which some terminals obey as well.
    EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << what;
    EXPECT_EQ(text.find("\xC2\x80"), std::string::npos) << what;
  };
  expectHarmless(run.out, "standard output");
  expectHarmless(run.err, "standard error");
  for (const char* name : {"info.txt", "help.txt", "syntax.txt", "dialog.txt"}) {
    const std::vector<uint8_t> bytes = ScratchDir::ReadFile(snap(name));
    ASSERT_FALSE(bytes.empty()) << name;
    expectHarmless(std::string(bytes.begin(), bytes.end()), name);
  }
  // The disk's bytes were shown as glyphs (ESC a left arrow, 9Bh a cent sign); the bell rang
  // on the console, as it does for any output, and left nothing.
  const std::vector<uint8_t> info = ScratchDir::ReadFile(snap("info.txt"));
  const std::string infoText(info.begin(), info.end());
  EXPECT_NE(infoText.find("\u2190]0;PW\u00A2"), std::string::npos) << infoText;
  EXPECT_NE(infoText.find("\u2190[2J\u2190[H"), std::string::npos) << infoText;
  EXPECT_NE(infoText.find("\u2190[6n\u2190c"), std::string::npos) << infoText;
}

}  // namespace
