/*
 * Turns the command line of a run into a LaunchOptions, and holds the texts of --help and
 * --version. ParseLauncherOptions walks the arguments once: it looks each "--" name up in a table,
 * has TakeValue fetch the value, and hands that to a small parser for the option, which checks it
 * and either fills its fields or writes one error line. Drives are only collected during the walk,
 * because their letters can be given out only when every request is known; AssignLetters does that
 * last. The first error ends the parsing, and the caller's struct is written only on success. No
 * image is opened or mounted here.
 */
#include "shell/launcher.h"

#include <cstdint>

#include <array>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string_view>

#include "fs/cp437.h"
#include "pc/graphics.h"

#ifndef ZIRORE_VERSION
// The macro has to expand to a string literal, since LauncherVersionText joins it to its
// neighbours at compile time.
#define ZIRORE_VERSION "unknown"
#endif

namespace {

// Ties a row of kOptions to its case in ParseLauncherOptions. A new option needs a value here, a
// row there, a case in the switch and its lines in the help text; the switch has no default, so a
// compiler can warn about a forgotten case.
enum class Option {
  Drive,
  Cd,
  Mode,
  Headless,
  Display,
  Keys,
  Clock,
  DosVersion,
  Scale,
  Partitions,
  LongNames,
  StatusLine,
  Help,
  Version
};

// The name is kept without its "--", as the parser cuts it out of the argument. takesValue decides
// whether TakeValue may use up the next argument.
struct OptionInfo {
  std::string_view name;
  Option option;
  bool takesValue;
};

// The count must match the rows: too small does not compile, while too large leaves rows with an
// empty name that stand for Option::Drive, the enum's zero value.
constexpr std::array<OptionInfo, 14> kOptions = {{
    {"drive", Option::Drive, true},
    {"cd", Option::Cd, true},
    {"mode", Option::Mode, true},
    {"headless", Option::Headless, false},
    {"display", Option::Display, true},
    {"keys", Option::Keys, true},
    {"clock", Option::Clock, true},
    {"dos-version", Option::DosVersion, true},
    {"scale", Option::Scale, true},
    {"partitions", Option::Partitions, true},
    {"long-names", Option::LongNames, false},
    {"status-line", Option::StatusLine, false},
    {"help", Option::Help, false},
    {"version", Option::Version, false},
}};

// Has to be wrapped in std::string where it is appended, since C++20 has no operator+ for a string
// and a string_view.
constexpr std::string_view kSeeHelp = " (see zirore --help)";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
// Plain ASCII ranges, unlike the functions of <cctype>, do not depend on the locale and are well
// defined for a char with a negative value, such as a byte of a UTF-8 path.
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Bytes outside a to z come back unchanged, so an accented CP437 letter in a --cd directory keeps
// its case.
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A decimal number of 1 to `maxDigits` digits and nothing else.
std::optional<int> ParseNumber(std::string_view text, size_t maxDigits) {
  // The limit on digits also keeps the sum below from overflowing: callers here pass 2, so 99 is
  // the largest result. Leading zeros count as digits: "07" is 7, "007" is refused.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// One --drive as it was typed, kept until all arguments are read. The letter the drive ends up
// with is set by AssignLetters in a copy of `volume`.
struct DriveRequest {
  char letter = 0;  // 0: the first free letter
  DriveOption volume;
};

// Splits an optional "D=" off the front and leaves the rest to ParseVolumeName: "d=disk.img@2"
// gives the letter D and the volume name "disk.img@2".
bool ParseDrive(std::string_view value, DriveRequest* drive, std::string* error) {
  // Any value with "=" as its second character is read as having a drive letter, so a file called
  // x=1.img must be written ./x=1.img to be taken as a path.
  if (value.size() >= 2 && value[1] == '=') {
    if (!IsLetter(value[0])) {
      *error =
          "zirore: --drive: bad drive letter '" + std::string(value.substr(0, 1)) + "' (A to Z)";
      return false;
    }
    drive->letter = Upper(value[0]);
    value.remove_prefix(2);
  }
  // ParseVolumeName gives only the reason; the program and option name are put before it here, so
  // that the line has the form of the other errors.
  std::string reason;
  if (!ParseVolumeName(value, &drive->volume, &reason)) {
    *error = "zirore: --drive: " + reason;
    return false;
  }
  return true;
}

// Brings the directory to the form LaunchOptions keeps: "d:/games/doom/" becomes drive D and
// "GAMES\DOOM". "D:" and "D:\" both give an empty directory, the root. Whether the directory
// exists is not checked here.
bool ParseCd(std::string_view value, LaunchOptions* out, std::string* error) {
  if (value.size() < 2 || !IsLetter(value[0]) || value[1] != ':') {
    *error = "zirore: --cd: expected D:\\DIR, got '" + std::string(value) + "'";
    return false;
  }
  std::string directory;
  // The conversion to CP437 comes first, so that the upper-casing and the length limit below work
  // on the bytes DOS will see and not on those of the host's encoding.
  for (char c : CommandLineToCp437(value.substr(2))) {
    if (c == '/') c = '\\';
    directory += Upper(c);
  }
  // The DOS layer keeps the directory without its leading and trailing backslashes.
  while (!directory.empty() && directory.front() == '\\') directory.erase(0, 1);
  while (!directory.empty() && directory.back() == '\\') directory.pop_back();
  // Measured after the outer backslashes are gone, so they do not count towards the 63.
  if (directory.size() > 63) {
    *error = "zirore: --cd: directory longer than 63 characters";
    return false;
  }
  out->cdGiven = true;
  out->cdDrive = Upper(value[0]);
  out->cdDirectory = directory;
  return true;
}

bool ParseMode(std::string_view value, LaunchOptions* out, std::string* error) {
  GraphicsMode mode;
  std::string reason;
  if (!ParseGraphicsMode(value, &mode, &reason)) {
    *error = "zirore: --mode: " + reason + ", got '" + std::string(value) + "'";
    return false;
  }
  // The three fields are set together and only after a successful parse; a later --mode replaces
  // all of them.
  out->modeWidth = mode.width;
  out->modeHeight = mode.height;
  out->modeColors = mode.colors;
  return true;
}

// The words are compared exactly, so "SDL" is refused.
bool ParseDisplay(std::string_view value, LaunchOptions* out, std::string* error) {
  if (value == "sdl") {
    out->display = DisplayKind::Sdl;
  } else if (value == "term") {
    out->display = DisplayKind::Term;
  } else if (value == "headless") {
    out->display = DisplayKind::Headless;
  } else {
    *error = "zirore: --display: expected sdl, term or headless, got '" + std::string(value) + "'";
    return false;
  }
  // Keeps the two fields in agreement whichever option came last: --display term after --headless
  // clears the flag again. RunProgram chooses between the virtual and the real clock by this flag
  // alone.
  out->headless = out->display == DisplayKind::Headless;
  return true;
}

bool ParseClock(std::string_view value, LaunchOptions* out, std::string* error) {
  // The size is tested first, which makes the two index reads and the substr calls below valid.
  // Each part must have two digits: "9:05:00" is refused, "09:05:00" accepted.
  const bool shaped = value.size() == 8 && value[2] == ':' && value[5] == ':';
  const auto hour = shaped ? ParseNumber(value.substr(0, 2), 2) : std::nullopt;
  const auto minute = shaped ? ParseNumber(value.substr(3, 2), 2) : std::nullopt;
  const auto second = shaped ? ParseNumber(value.substr(6, 2), 2) : std::nullopt;
  // Each optional is tested before one is dereferenced; the order of the conditions matters.
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
    *error = "zirore: --clock: expected HH:MM:SS (00:00:00 to 23:59:59), got '" +
             std::string(value) + "'";
    return false;
  }
  out->clockGiven = true;
  // 01:02:03 gives ((1 * 60 + 2) * 60 + 3) * 1000 = 3723000. The largest value, 23:59:59, gives
  // 86399000, which fits the int arithmetic before the cast.
  out->clockStartMs = static_cast<uint32_t>(((*hour * 60 + *minute) * 60 + *second) * 1000);
  return true;
}

// Cuts at the first dot and needs one or two digits on each side, so "6", "6." and "6.2.2" are all
// refused.
bool ParseDosVersion(std::string_view value, LaunchOptions* out, std::string* error) {
  const size_t dot = value.find('.');
  const auto major =
      dot == std::string_view::npos ? std::nullopt : ParseNumber(value.substr(0, dot), 2);
  const std::string_view minorText =
      dot == std::string_view::npos ? std::string_view() : value.substr(dot + 1);
  // Without a dot the minor text is empty, which ParseNumber refuses, so a missing part ends in
  // the same error as a malformed one.
  const auto minor = ParseNumber(minorText, 2);
  if (!major || !minor) {
    *error =
        "zirore: --dos-version: expected X.Y (for example 6.22), got '" + std::string(value) + "'";
    return false;
  }
  out->dosVersion.major = static_cast<uint8_t>(*major);
  // DOS counts the minor version in hundredths: 3.3 is reported as 3.30.
  out->dosVersion.minor = static_cast<uint8_t>(minorText.size() == 1 ? *minor * 10 : *minor);
  return true;
}

bool ParseScale(std::string_view value, LaunchOptions* out, std::string* error) {
  const auto scale = ParseNumber(value, 2);
  // 0 is refused although it is the field's default for "the largest that fits"; leaving the
  // option out is how to ask for that.
  if (!scale || *scale < 1 || *scale > 16) {
    *error =
        "zirore: --scale: expected a whole number from 1 to 16, got '" + std::string(value) + "'";
    return false;
  }
  out->scale = *scale;
  return true;
}

// Gives the drives their letters: first those named, then the others the first free letters
// from A, in command-line order.
bool AssignLetters(const std::vector<DriveRequest>& requests, LaunchOptions* out,
                   std::string* error) {
  // Two passes, so that a drive without a letter cannot take one that a later --drive names. With
  // "--drive x.img --drive A=y.img", y.img gets A and x.img gets B.
  std::array<bool, 26> taken{};
  for (const DriveRequest& request : requests) {
    if (request.letter == 0) continue;
    // Stays within 0 to 25 because ParseDrive lets through letters only and makes them upper case.
    const size_t index = static_cast<size_t>(request.letter - 'A');
    if (taken[index]) {
      *error = std::string("zirore: --drive: drive ") + request.letter + ": given twice";
      return false;
    }
    taken[index] = true;
  }
  out->drives.clear();
  for (const DriveRequest& request : requests) {
    DriveOption drive = request.volume;
    if (request.letter != 0) {
      drive.letter = request.letter;
    } else {
      size_t index = 0;
      while (index < taken.size() && taken[index]) ++index;
      // Reached when all 26 letters are in use, so a 27th drive without a letter fails here.
      if (index == taken.size()) {
        *error = "zirore: --drive: no free drive letter for " + request.volume.path;
        return false;
      }
      taken[index] = true;
      drive.letter = static_cast<char>('A' + index);
    }
    // The list keeps the command-line order and is not sorted by letter, because its first entry
    // is the current drive: in the example above that is B, with x.img.
    out->drives.push_back(drive);
  }
  return true;
}

// The value of the option args[*i] named `name`: after its "=" (at `equals`), else the next
// argument, which *i then moves to. False with the error when an option that takes a value has
// none, or one that takes none is given one.
bool TakeValue(const std::vector<std::string>& args, size_t* i, const std::string& name,
               size_t equals, bool takesValue, std::string* value, std::string* error) {
  // `value` is left as it is for an option without one, so the caller's empty string stays.
  if (!takesValue) {
    if (equals == std::string::npos) return true;
    *error = "zirore: option --" + name + " takes no value";
    return false;
  }
  // An "=" with nothing after it counts as a value, the empty string. In the other form the next
  // argument is taken whatever it looks like, even when it begins with "--".
  if (equals != std::string::npos) {
    *value = args[*i].substr(equals + 1);
  } else if (*i + 1 < args.size()) {
    *value = args[++*i];
  } else {
    *error = "zirore: option --" + name + " needs a value" + std::string(kSeeHelp);
    return false;
  }
  return true;
}

}  // namespace

bool ParseLauncherOptions(const std::vector<std::string>& args, LaunchOptions* out,
                          std::string* error, std::span<const AddedOption> added) {
  // Filled in place of *out, so that an error halfway leaves the caller's struct untouched.
  LaunchOptions options;
  std::vector<DriveRequest> drives;
  bool launcherOptionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Arguments with a single dash, such as -M, are the program's own and pass through in order.
    // After a lone "--" everything does, a second "--" included.
    if (launcherOptionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      options.programArguments.push_back(arg);
      continue;
    }
    if (arg == "--") {
      launcherOptionsEnded = true;
      continue;
    }
    // The first "=" ends the name and later ones belong to the value: "--drive=D=disk.img" has it
    // at index 7, which gives the 5 characters "drive" and the value "D=disk.img".
    const size_t equals = arg.find('=');
    const std::string name =
        arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const OptionInfo* info = nullptr;
    for (const OptionInfo& candidate : kOptions) {
      if (candidate.name == name) info = &candidate;
    }
    const AddedOption* addedOption = nullptr;
    for (const AddedOption& candidate : added) {
      if (candidate.name == name) addedOption = &candidate;
    }
    // A name in kOptions wins over the same name in `added`. Added options are only recorded, with
    // an empty value if they take none; the caller checks what they mean.
    if (info == nullptr && addedOption != nullptr) {
      std::string value;
      if (!TakeValue(args, &i, name, equals, addedOption->takesValue, &value, error)) return false;
      options.addedOptions.emplace_back(name, std::move(value));
      continue;
    }
    if (info == nullptr) {
      *error = "zirore: unknown option --" + name + std::string(kSeeHelp);
      return false;
    }
    std::string value;
    if (!TakeValue(args, &i, name, equals, info->takesValue, &value, error)) return false;

    bool ok = true;
    switch (info->option) {
      case Option::Drive: {
        DriveRequest drive;
        ok = ParseDrive(value, &drive, error);
        if (ok) drives.push_back(drive);
        break;
      }
      case Option::Cd:
        ok = ParseCd(value, &options, error);
        break;
      case Option::Mode:
        ok = ParseMode(value, &options, error);
        break;
      // Sets both fields, as ParseDisplay does, so that --headless and --display headless have the
      // same effect.
      case Option::Headless:
        options.headless = true;
        options.display = DisplayKind::Headless;
        break;
      case Option::Display:
        ok = ParseDisplay(value, &options, error);
        break;
      case Option::StatusLine:
        options.statusLine = true;
        break;
      case Option::LongNames:
        options.longNames = true;
        break;
      // The same list is passed for every --keys and is not cleared here, since several scripts
      // are to follow one another.
      case Option::Keys:
        ok = ParseKeyScript(value, &options.keyScript, error);
        break;
      case Option::Clock:
        ok = ParseClock(value, &options, error);
        break;
      case Option::DosVersion:
        ok = ParseDosVersion(value, &options, error);
        break;
      case Option::Scale:
        ok = ParseScale(value, &options, error);
        break;
      case Option::Partitions:
        options.partitionsOf = value;
        break;
      // Help and version only set a flag and the walk goes on, so a bad option elsewhere on the
      // line still gives its error in place of the help text.
      case Option::Help:
        options.help = true;
        break;
      case Option::Version:
        options.version = true;
        break;
    }
    // The parser that failed has already filled in `error`.
    if (!ok) return false;
  }
  // Has to wait until the loop is over, since a letter named by the last argument must be kept
  // from the drives before it.
  if (!AssignLetters(drives, &options, error)) return false;
  *out = std::move(options);
  return true;
}

std::string LauncherHelpText() {
  // A raw string: backslashes and quotes print as they stand, and so does every line break, the
  // last one included. Nothing ties the text to kOptions, so the two must be changed together.
  // Options described here but absent from that table, such as --report, are accepted only when
  // the caller passes them in `added`.
  return R"(Usage: zirore IMAGE [file specification] [options]
       zirore [launcher options] [d:][path][file] [options]

Shows a FAT12, FAT16 or FAT32 volume (disk image, partition, block device) as a
map of its clusters. Volumes are only ever read.

IMAGE (when no --drive is given): an image file or block device. A volume
without partition table is drive A:; every FAT partition of a partitioned disk
(MBR with logical partitions, or GPT) is a drive from C:, primaries first, and
the file specification is taken on the first. IMAGE@N and IMAGE@@OFFSET as for
--drive. Quote what the shell would change: zirore disk.img '\DOS\*.COM'

Launcher options:
  --drive [D=]PATH[@N|@@OFFSET]
                        mount the volume in PATH (image file or block device) as
                        drive D; without D= the first free letter from A. When
                        PATH holds a partition table: the first FAT partition,
                        or partition N (MBR: 1-4 primary, 5 on logical; GPT:
                        entries from 1). @@OFFSET: the volume OFFSET bytes into
                        PATH (OFFSETs: 512-byte sectors). Repeatable; the first
                        drive given is the current drive.
  --cd D:\DIR           the current directory of drive D (default: its root);
                        also makes D the current drive
  --mode WxH[xC]        the highest graphics mode offered: width, height and
                        colours 16 or 2 (default 640x480x16)
  --display sdl|term|headless
                        where the program shows: a window (sdl), the terminal
                        it runs in (term: over SSH, on a console), or nowhere
                        (headless). Default: a window when there is a display,
                        else the terminal when standard input and output are
                        one
  --headless            the same as --display headless: draw off screen
                        (scripts, tests, servers)
  --keys SCRIPT         keys to type before the keyboard is read, as blank-
                        separated tokens: a printable character; a key name in
                        any case (Enter Esc Space Tab Backspace F1..F10 Home End
                        PgUp PgDn Up Down Left Right Ins Del, also Return Escape
                        PageUp PageDown Insert Delete; GreyUp and the like for
                        the grey keys, Ctrl-A..Ctrl-Z); text:CHARS;
                        @snap=FILE.png or @snap=FILE.txt (write the screen when
                        the program next asks for a key); @idle=SECONDS (no key
                        waiting for that long); click:X,Y, move:X,Y, wheel:N,
                        ctrl-wheel:N (the pointer at pixel X,Y of the picture;
                        the wheel N notches, towards you when positive).
                        Headless, a script must end the program itself (Esc,
                        Q or X). Only for the map: not with --report, --owner
                        or --export-map
  --clock HH:MM:SS      headless: the time of day the clock starts at
                        (default 12:00:00)
  --dos-version X.Y     the DOS version reported to the program (default 6.22)
  --scale N             window: draw each pixel N x N (default: the largest
                        that fits; a larger N is reduced to that)
  --partitions PATH     list the partitions of PATH (number, type, offset and
                        length in bytes, drive letter as IMAGE) and exit; alone,
                        not with --report, --owner or --export-map
  --long-names          long file names in the map's answers and progress
                        lines (8.3 names without it)
  --status-line         window and terminal: a line below the map with the
                        volume, the block size and the clusters under the
                        pointer (or the box) and their state
  --report KIND[,KIND]  print answers and exit, opening no display; KIND:
                        summary, files, fragmented, lost, cross-links, bad,
                        deleted, damage, fat-copies; or timeline alone: a
                        body file for mactime (as fls -m writes it)
  --owner N|sN|@N       print who owns cluster N, sector sN of the volume or
                        byte @N of the image file, and exit; repeatable
  --json                the answers as one JSON document
  --export-map FILE.png
                        write a picture of the whole volume and exit
  --highlight KEYS      with --export-map: the clusters the map shows after
                        these keys (A U F B D S H W G R L E, M for patterns)
  --cat PATH            write the bytes of the file PATH (8.3 or long names, \
                        or /) to standard output and exit
  --extract DIR         write every file of the volume under DIR, by long names
  --extract-deleted DIR
                        write the deleted files that can come back under DIR
  --timezone ZONE       the zone FAT's local times are read in for the
                        timeline, an IANA name such as Europe/Berlin (UTC)
  --help                show this help and exit
  --version             show the version and exit
  --                    end of the launcher options

Program options (separated by blanks, beginning with / or -):
  /? -?  display command-line help
  /M -M  force monochrome mode
  /S -S  with a wildcard file specification, search all subdirectories too
  /n -n  n = 1 to 9: force the initial block size to n by n

Wildcard characters are allowed in the file part of the file specification.
In the map, F1 shows the keys. See also: man zirore

Exit codes: 0 done (or answered); 1 DOS version too old or the disk could not
be read; 2 launcher or usage error (also an image that holds no volume zirore
reads), a headless key script used up or a snap not written; 3 standard output
could not be written; 128 + N after signal N in the terminal display; 203 out
of memory.
)";
}

// Ends with its own newline, like the help text, because RunProgram writes both as they are.
// Without a version from the build it reads "zirore unknown".
std::string LauncherVersionText() {
  return "zirore " ZIRORE_VERSION "\n";
}
