/*
 * Turns the command line into a LaunchOptions and supplies the help and version texts.
 * ParseLauncherOptions walks the arguments once, looks each "--" name up in kOptions and hands its
 * value to the parser for that option; whatever is not a launcher option is kept, in order, for
 * the program. Drives are gathered as requests first, because AssignLetters can give out free
 * letters only when all the named ones are known. Everything is built in a local object that
 * replaces the caller's only on success, while a failure returns false with one line of error
 * text. No path is opened here, so a missing image file goes unnoticed at this stage.
 */
#include "platform/launcher.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string_view>

#ifndef ZIRORE_VERSION
// Must be a string literal when the build defines it, because LauncherVersionText joins it to the
// literals around it.
#define ZIRORE_VERSION "unknown"
#endif

namespace {

// A new option needs an enumerator here, a row in kOptions (whose array size is fixed) and a case
// in the switch of ParseLauncherOptions.
enum class Option {
  Drive,
  Cd,
  Mode,
  Headless,
  Keys,
  Clock,
  DosVersion,
  Scale,
  LongNames,
  Help,
  Version
};

// The name is stored without its leading dashes. takesValue decides whether the next argument may
// be consumed, so a wrong flag would shift the reading of everything after it.
struct OptionInfo {
  std::string_view name;
  Option option;
  bool takesValue;
};

constexpr std::array<OptionInfo, 11> kOptions = {{
    {"drive", Option::Drive, true},
    {"cd", Option::Cd, true},
    {"mode", Option::Mode, true},
    {"headless", Option::Headless, false},
    {"keys", Option::Keys, true},
    {"clock", Option::Clock, true},
    {"dos-version", Option::DosVersion, true},
    {"scale", Option::Scale, true},
    {"long-names", Option::LongNames, false},
    {"help", Option::Help, false},
    {"version", Option::Version, false},
}};

constexpr std::string_view kSeeHelp = " (see zirore --help)";

// These three helpers know ASCII only and do not depend on the C locale, so a letter always lies
// in A to Z once it has gone through Upper.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A decimal number of 1 to `maxDigits` digits and nothing else.
std::optional<int> ParseNumber(std::string_view text, size_t maxDigits) {
  // The digit limit also guards the arithmetic: callers pass 2 or 4, so the value stays at or
  // below 9999 and cannot overflow. A sign or a blank is refused by the digit test, while leading
  // zeros are accepted ("08" gives 8).
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// One --drive as it was typed. The letter may still be open here, and a partition of 0 means that
// no @N was given.
struct DriveRequest {
  char letter = 0;  // 0: the first free letter
  std::string path;
  int partition = 0;
};

// Peels the value from both ends: "c=disk.img@2" gives letter C, then partition 2, and leaves
// "disk.img" as the path. *drive may be partly filled when this returns false, so the caller keeps
// it only on success.
bool ParseDrive(std::string_view value, DriveRequest* drive, std::string* error) {
  // Any value with '=' as its second character is read as having a drive letter, so "1=x.img" is
  // an error and not a path.
  if (value.size() >= 2 && value[1] == '=') {
    if (!IsLetter(value[0])) {
      *error =
          "zirore: --drive: bad drive letter '" + std::string(value.substr(0, 1)) + "' (A to Z)";
      return false;
    }
    drive->letter = Upper(value[0]);
    value.remove_prefix(2);
  }
  // Only a trailing @ and one digit selects a partition; any other @ belongs to the path.
  if (value.size() >= 2 && value[value.size() - 2] == '@' && IsDigit(value.back())) {
    // "disk@12" never gets here, since its last but one character is '1', and stays a path as a
    // whole. "disk@7" does get here and is refused.
    const int partition = value.back() - '0';
    if (partition < 1 || partition > 4) {
      *error =
          "zirore: --drive: partition @" + std::to_string(partition) + " out of range (1 to 4)";
      return false;
    }
    drive->partition = partition;
    value.remove_suffix(2);
  }
  // Tested after both ends are cut off, so "C=" and "C=@2" are caught as well as an empty value.
  if (value.empty()) {
    *error = "zirore: --drive: no image file or device given";
    return false;
  }
  drive->path = std::string(value);
  return true;
}

// Brings the directory into one form: "d:/dos/bin/" gives drive D and "DOS\BIN". A bare "D:" or
// "D:\" leaves the directory empty, which stands for the root. Whether drive D is mounted is not
// checked here.
bool ParseCd(std::string_view value, LaunchOptions* out, std::string* error) {
  if (value.size() < 2 || !IsLetter(value[0]) || value[1] != ':') {
    *error = "zirore: --cd: expected D:\\DIR, got '" + std::string(value) + "'";
    return false;
  }
  std::string directory;
  for (char c : value.substr(2)) {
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
  std::array<std::string_view, 3> parts;
  size_t count = 0;
  size_t start = 0;
  // Runs one step past the last character, so that the end of the text closes the last part just
  // as an 'x' does. "640x480" gives two parts and "640x480x2" three.
  for (size_t i = 0; i <= value.size(); ++i) {
    if (i == value.size() || value[i] == 'x' || value[i] == 'X') {
      if (count == parts.size()) {
        // A fourth part sets the count to 4, which the check below refuses; without it "1x2x3x4"
        // would pass as its first three parts.
        count = parts.size() + 1;
        break;
      }
      parts[count++] = value.substr(start, i - start);
      start = i + 1;
    }
  }
  const std::string bad = "zirore: --mode: expected WxH or WxHxC, got '" + std::string(value) + "'";
  if (count < 2 || count > 3) {
    *error = bad;
    return false;
  }
  // Empty parts, as in "640x" or "x480", come out of ParseNumber without a value and are refused
  // below.
  const auto width = ParseNumber(parts[0], 4);
  const auto height = ParseNumber(parts[1], 4);
  // Colours default to 16 only when the third part is absent; "640x480x" has an empty third part
  // and is an error.
  const auto colors = count == 3 ? ParseNumber(parts[2], 4) : std::optional<int>(16);
  if (!width || !height || !colors) {
    *error = bad;
    return false;
  }
  if (*width < 16 || *width > 4096 || *height < 16 || *height > 4096) {
    *error = "zirore: --mode: width and height must be 16 to 4096";
    return false;
  }
  if (*colors != 16 && *colors != 2) {
    *error = "zirore: --mode: colours must be 16 or 2";
    return false;
  }
  out->modeWidth = *width;
  out->modeHeight = *height;
  out->modeColors = *colors;
  return true;
}

bool ParseClock(std::string_view value, LaunchOptions* out, std::string* error) {
  // The shape is settled first, so the substr calls below run only on a text of eight characters.
  // Both digits are needed in each field: "9:00:00" is refused.
  const bool shaped = value.size() == 8 && value[2] == ':' && value[5] == ':';
  const auto hour = shaped ? ParseNumber(value.substr(0, 2), 2) : std::nullopt;
  const auto minute = shaped ? ParseNumber(value.substr(3, 2), 2) : std::nullopt;
  const auto second = shaped ? ParseNumber(value.substr(6, 2), 2) : std::nullopt;
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
    *error = "zirore: --clock: expected HH:MM:SS (00:00:00 to 23:59:59), got '" +
             std::string(value) + "'";
    return false;
  }
  out->clockGiven = true;
  // Milliseconds since midnight: 12:00:00 gives 43200000, and the largest value, 86399000 for
  // 23:59:59, still fits an int.
  out->clockStartMs = static_cast<uint32_t>(((*hour * 60 + *minute) * 60 + *second) * 1000);
  return true;
}

bool ParseDosVersion(std::string_view value, LaunchOptions* out, std::string* error) {
  const size_t dot = value.find('.');
  const auto major =
      dot == std::string_view::npos ? std::nullopt : ParseNumber(value.substr(0, dot), 2);
  const std::string_view minorText =
      dot == std::string_view::npos ? std::string_view() : value.substr(dot + 1);
  // Without a dot the minor text is empty and is refused here, so "6" is an error. A second dot
  // fails too, because it is not a digit.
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
  // Two passes are needed so that a named letter wins over an earlier unnamed drive: with "--drive
  // a.img --drive A=b.img", b.img keeps A and a.img gets B.
  std::array<bool, 26> taken{};
  for (const DriveRequest& request : requests) {
    if (request.letter == 0) continue;
    // Relies on ParseDrive having checked the letter and made it upper case, which keeps the index
    // within 0 to 25.
    const size_t index = static_cast<size_t>(request.letter - 'A');
    if (taken[index]) {
      *error = std::string("zirore: --drive: drive ") + request.letter + ": given twice";
      return false;
    }
    taken[index] = true;
  }
  out->drives.clear();
  // Goes through the requests in their given order, not by letter, so the first drive in the list
  // is the first one on the command line.
  for (const DriveRequest& request : requests) {
    DriveOption drive;
    drive.path = request.path;
    drive.partition = request.partition;
    if (request.letter != 0) {
      drive.letter = request.letter;
    } else {
      size_t index = 0;
      while (index < taken.size() && taken[index]) ++index;
      // Reached only when all 26 letters are in use.
      if (index == taken.size()) {
        *error = "zirore: --drive: no free drive letter for " + request.path;
        return false;
      }
      taken[index] = true;
      drive.letter = static_cast<char>('A' + index);
    }
    out->drives.push_back(drive);
  }
  return true;
}

}  // namespace

bool ParseLauncherOptions(const std::vector<std::string>& args, LaunchOptions* out,
                          std::string* error) {
  LaunchOptions options;
  std::vector<DriveRequest> drives;
  bool launcherOptionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Arguments such as /S, -? or a file name pass through untouched, and so does everything after
    // a bare "--", even if it begins with two dashes.
    if (launcherOptionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      options.programArguments.push_back(arg);
      continue;
    }
    if (arg == "--") {
      launcherOptionsEnded = true;
      continue;
    }
    // Only the first '=' separates name and value, so "--drive=C=disk.img" gives the name "drive"
    // and the value "C=disk.img".
    const size_t equals = arg.find('=');
    const std::string name =
        arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const OptionInfo* info = nullptr;
    for (const OptionInfo& candidate : kOptions) {
      // Names must match exactly, case included; abbreviations are not accepted.
      if (candidate.name == name) info = &candidate;
    }
    if (info == nullptr) {
      *error = "zirore: unknown option --" + name + std::string(kSeeHelp);
      return false;
    }
    std::string value;
    if (!info->takesValue) {
      if (equals != std::string::npos) {
        *error = "zirore: option --" + name + " takes no value";
        return false;
      }
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Takes the next argument whatever it looks like and steps over it, so the loop does not
      // read it a second time as an option or program argument.
      value = args[++i];
    } else {
      *error = "zirore: option --" + name + " needs a value" + std::string(kSeeHelp);
      return false;
    }

    bool ok = true;
    // An option given twice overwrites its earlier value, except that --drive adds another request
    // and --keys adds to the script.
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
      case Option::Headless:
        options.headless = true;
        break;
      case Option::LongNames:
        options.longNames = true;
        break;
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
      case Option::Help:
        // Only sets a flag and lets parsing go on, so an error in a later argument still makes the
        // whole call fail.
        options.help = true;
        break;
      case Option::Version:
        options.version = true;
        break;
    }
    if (!ok) return false;
  }
  // Has to wait until the loop is done, since a later --drive may name a letter that an earlier
  // one would otherwise get.
  if (!AssignLetters(drives, &options, error)) return false;
  *out = std::move(options);
  return true;
}

// The ranges, defaults and key names below are written out by hand, so a changed limit in one of
// the parsers above has to be changed here as well.
std::string LauncherHelpText() {
  // The text starts right after the opening parenthesis, so the output has no blank first line. A
  // closing parenthesis followed directly by a double quote would end the literal early.
  return R"(Usage: zirore [launcher options] [d:][path][file] [options]

Shows a FAT12 or FAT16 volume (disk image, partition, block device) as a map of
its clusters. Volumes are only ever read.

Launcher options:
  --drive [D=]PATH[@N]  mount the volume in PATH (image file or block device) as
                        drive D; without D= the first free letter from A. When
                        PATH holds a partition table: the first FAT12/FAT16
                        primary partition, or partition N (1-4). Repeatable; the
                        first drive given is the current drive.
  --cd D:\DIR           the current directory of drive D (default: its root);
                        also makes D the current drive
  --mode WxH[xC]        the highest graphics mode offered: width, height and
                        colours 16 or 2 (default 640x480x16)
  --headless            no window: draw off screen (scripts, tests, servers)
  --keys SCRIPT         keys to type before the keyboard is read, as blank-
                        separated tokens: a printable character; a key name in
                        any case (Enter Esc Space Tab Backspace F1..F10 Home End
                        PgUp PgDn Up Down Left Right Ins Del, GreyUp and the like
                        for the grey keys, Ctrl-A..Ctrl-Z); text:CHARS;
                        @snap=FILE.png or @snap=FILE.txt (write the screen when
                        the program next asks for a key); @idle=SECONDS (no key
                        waiting for that long). Headless, a script must end the
                        program itself (Esc, Q or X).
  --clock HH:MM:SS      headless: the time of day the clock starts at
                        (default 12:00:00)
  --dos-version X.Y     the DOS version reported to the program (default 6.22)
  --scale N             window: draw each pixel N x N (default: the largest
                        that fits)
  --long-names          long file names in the map's answers and progress
                        lines (8.3 names without it)
  --help                show this help and exit
  --version             show the version and exit
  --                    end of the launcher options

Program options (separated by blanks, beginning with / or -):
  /? -?  display command-line help
  /M -M  force monochrome mode
  /S -S  with a wildcard file specification, trace all subdirectories for matches
  /n -n  n = 1 to 9: force the initial block size to n by n

Wildcard characters are allowed in the file part of the file specification.
In the map, F1 shows the keys.

Exit codes: 0 done; 1 DOS version too old or the disk could not be read;
2 launcher error or a headless key script used up.
)";
}

std::string LauncherVersionText() {
  return "zirore " ZIRORE_VERSION "\n";
}
