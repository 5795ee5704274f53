#include "shell/program.h"

#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

#include "display/display_choice.h"
#include "image/volume_probe.h"
#include "map/disk_reader.h"
#include "map/keyboard.h"
#include "pc/bios_keyboard.h"
#include "pc/clock.h"
#include "pc/dos_services.h"
#include "pc/graphics.h"
#include "pc/text_console.h"
#include "pc/video.h"
#include "report/report_options.h"
#include "report/report_run.h"
#include "shell/drive_mount.h"
#include "shell/launcher.h"
#include "shell/main_loop.h"
#include "shell/startup.h"

namespace {

// The image of the first mounted drive that holds exFAT, which the map cannot show through
// DOS; empty when there is none.
std::string ExfatDrive(const DosServices& dos) {
  for (uint8_t drive = 0; drive < 26; ++drive) {
    std::shared_ptr<SectorSource> source;
    uint64_t offset = 0;
    uint64_t length = 0;
    if (!dos.MountedVolume(drive, &source, &offset, &length)) continue;
    if (!HoldsExfat(*source, {offset, length})) continue;
    if (const auto* image = dynamic_cast<const ImageVolume*>(source.get()))
      return image->Choice().path;
    return std::string(1, static_cast<char>('A' + drive)) + ":";
  }
  return {};
}

// A launcher error line can quote the command line (a PATH): its control bytes are shown as "?"
// so that none reaches the terminal as an escape sequence.
void PrintLauncherError(std::ostream& err, std::string line) {
  for (char& c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  err << line << '\n';
}

// The buffer of HeldWhileBusy: what `busy` holds back, passed on to `target` at the first write
// or flush after it has stopped saying so.
class HeldBuffer : public std::streambuf {
 public:
  HeldBuffer(std::ostream& target, std::function<bool()> busy)
      : target_(target), busy_(std::move(busy)) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    held_.push_back(traits_type::to_char_type(c));
    Pass();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    held_.append(s, static_cast<size_t>(n));
    Pass();
    return n;
  }
  int sync() override {
    Pass();
    target_.flush();
    return 0;
  }

 private:
  void Pass() {
    if (held_.empty() || busy_()) return;
    target_ << held_;
    held_.clear();
  }

  std::ostream& target_;
  std::function<bool()> busy_;
  std::string held_;
};

// An output stream that passes its bytes on to `target`, except while `busy` says so. The buffer
// is a base before the stream, so that it exists when the stream is given it.
class HeldWhileBusy : private HeldBuffer, public std::ostream {
 public:
  HeldWhileBusy(std::ostream& target, std::function<bool()> busy)
      : HeldBuffer(target, std::move(busy)), std::ostream(static_cast<HeldBuffer*>(this)) {}
};

}  // namespace

int RunViewer(Machine& machine, ViewerState& state, const BiosKeyboard& bios, std::ostream& err) {
  machine.keyboard.InitKeyboard();
  if (!CheckDosVersion(machine.dos)) {
    machine.console.WriteLn(kDosVersionMessage);
    machine.console.Flush();
    return 1;
  }
  if (!StartUp(machine, state)) {
    machine.console.Flush();
    return 1;
  }
  if (state.continueRun) {
    const int loopResult = RunMainLoop(machine, state);
    if (const auto& ending = bios.End()) {
      // The keys came to an end somewhere in the map, a dialog or a prompt, which have all
      // returned: the run ends as the ending asks.
      ShutDown(machine, state);
      switch (ending->cause) {
        case BiosKeyboard::Ending::Cause::KeysUsedUp:
          // The line can quote a snap's path: its bytes go out as they are.
          machine.console.Flush();
          err << ending->line << '\n';
          err.flush();
          return 2;
        case BiosKeyboard::Ending::Cause::Signal:
          machine.console.Flush();
          return 128 + ending->signal;
        case BiosKeyboard::Ending::Cause::DisplayClosed:
          // Closing the window ends the program from whatever screen it is on, as leaving the
          // map does.
          break;
      }
    } else if (loopResult != 0) {
      machine.console.Flush();
      return 1;
    } else {
      ShutDown(machine, state);
    }
  }
  PrintExitBanner(machine.console);
  machine.console.Flush();
  return 0;
}

int RunProgram(const std::vector<std::string>& args, const std::string& programPath,
               std::ostream& out, std::ostream& err, int* endingSignal) {
  if (endingSignal) *endingSignal = 0;
  LaunchOptions options;
  std::string error;
  if (!ParseLauncherOptions(args, &options, &error, kReportOptionNames)) {
    PrintLauncherError(err, error);
    return 2;
  }
  if (options.help) {
    out << LauncherHelpText();
    return 0;
  }
  if (options.version) {
    out << LauncherVersionText();
    return 0;
  }
  ReportOptions report;
  if (!ParseReportOptions(options.addedOptions, &report, &error)) {
    PrintLauncherError(err, error);
    return 2;
  }
  // Each of these answers alone; a run that asks for two, or types keys into a map that an
  // answer does not open, would leave part of what it asks undone without a word.
  if (!options.partitionsOf.empty() && !options.addedOptions.empty()) {
    PrintLauncherError(err,
                       "zirore: --partitions answers alone, not with --report, --owner, --json "
                       "or --export-map");
    return 2;
  }
  if (report.Any() && !options.keyScript.empty()) {
    PrintLauncherError(err,
                       "zirore: --keys works only in the map, not with --report, --owner or "
                       "--export-map (--highlight gives --export-map its keys)");
    return 2;
  }
  if (!options.partitionsOf.empty()) {
    const int code = PrintPartitions(options.partitionsOf, out, &error);
    if (code != 0) PrintLauncherError(err, error);
    return code;
  }

  DosServices dos;
  if (!MountDrives(options, dos, &error)) {
    PrintLauncherError(err, error);
    return 2;
  }
  // Answers from the shell: printed, and the program ends without opening a display.
  if (report.Any())
    return RunReports(report, {options.programArguments, options.longNames}, dos, out, err);
  if (const std::string exfat = ExfatDrive(dos); !exfat.empty()) {
    PrintLauncherError(err, "zirore: " + exfat +
                                ": an exFAT volume: the map does not show exFAT yet (--report "
                                "and --owner answer for it)");
    return 2;
  }
  dos.SetVersion(options.dosVersion);
  dos.SetCommandLine(options.programArguments, programPath);

  std::unique_ptr<Clock> clock;
  if (options.headless) {
    clock = std::make_unique<VirtualClock>(options.clockStartMs);
  } else {
    clock = std::make_unique<RealClock>();
  }
  dos.SetClock(clock.get());
  const std::string title =
      options.imageName.empty() ? "ZIRORE" : "ZIRORE \u2014 " + options.imageName;
  const std::unique_ptr<DisplayDriver> driver =
      MakeDisplayDriver(options.display, options.scale, title, &err);
  driver->ReserveStatusLine(options.statusLine);
  // Error lines wait while the terminal display has the terminal, which would lose them.
  HeldWhileBusy heldErr(err, [&driver] { return driver->OwnsTerminal(); });

  const GraphicsMode mode{options.modeWidth, options.modeHeight, options.modeColors};
  Video video(driver.get(), mode, &out, &heldErr);
  // Asked at each snap: a re-read may have opened another file.
  video.SetFilesRead([&dos] { return dos.FilesRead(); });
  BiosKeyboard bios(*driver, *clock, &video);
  bios.SetScript(options.keyScript);
  Keyboard keyboard(bios, *clock);
  Machine machine{dos, video.graphics(), video.console(), keyboard};
  ViewerState state;
  state.longNames = options.longNames;
  if (options.statusLine)
    state.showStatus = [&video](std::string text) { video.SetStatusLine(std::move(text)); };
  const int exitCode = RunViewer(machine, state, bios, heldErr);
  // The terminal is given back before the lines held for it are written.
  machine.graphics.CloseGraph();
  heldErr.flush();
  if (const std::string hint = NoDisplayHint(*driver); !hint.empty()) err << hint << '\n';
  if (const auto& ending = bios.End();
      endingSignal && ending && ending->cause == BiosKeyboard::Ending::Cause::Signal)
    *endingSignal = ending->signal;
  return exitCode;
}
