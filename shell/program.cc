#include "shell/program.h"

#include <cstdlib>
#include <memory>
#include <ostream>

#include "disk/disk_reader.h"
#include "platform/bios_keyboard.h"
#include "platform/clock.h"
#include "platform/dos_services.h"
#include "platform/drive_mount.h"
#include "platform/graphics.h"
#include "platform/headless_driver.h"
#include "platform/launcher.h"
#include "platform/sdl_driver.h"
#include "platform/text_console.h"
#include "platform/video.h"
#include "shell/main_loop.h"
#include "shell/startup.h"
#include "support/keyboard.h"

namespace {

// A launcher error line can quote the command line (a PATH): its control bytes are shown as "?"
// so that none reaches the terminal as an escape sequence.
void PrintLauncherError(std::ostream& err, std::string line) {
  for (char& c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  err << line << '\n';
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, const std::string& programPath,
               std::ostream& out, std::ostream& err) {
  LaunchOptions options;
  std::string error;
  if (!ParseLauncherOptions(args, &options, &error)) {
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

  DosServices dos;
  if (!MountDrives(options, dos, &error)) {
    PrintLauncherError(err, error);
    return 2;
  }
  dos.SetVersion(options.dosVersion);
  dos.SetCommandLine(options.programArguments, programPath);

  std::unique_ptr<Clock> clock;
  std::unique_ptr<DisplayDriver> driver;
  if (options.headless) {
    clock = std::make_unique<VirtualClock>(options.clockStartMs);
    driver = std::make_unique<HeadlessDriver>();
  } else {
    clock = std::make_unique<RealClock>();
    driver = std::make_unique<SdlDriver>(options.scale);
  }
  dos.SetClock(clock.get());

  const GraphicsMode mode{options.modeWidth, options.modeHeight, options.modeColors};
  Video video(driver.get(), mode, &out, &err);
  BiosKeyboard bios(*driver, *clock, &video);
  bios.SetScript(options.keyScript);
  Keyboard keyboard(bios, *clock);
  Machine machine{dos, video.graphics(), video.console(), keyboard};
  ViewerState state;
  state.longNames = options.longNames;

  // Closing the window ends the program from whatever screen it is on, as leaving the map does.
  driver->SetCloseHandler([&] {
    ShutDown(machine, state);
    PrintExitBanner(machine.console);
    machine.console.Flush();
    out.flush();
    std::exit(0);
  });

  keyboard.InitKeyboard();
  if (!CheckDosVersion(dos)) {
    machine.console.WriteLn(kDosVersionMessage);
    machine.console.Flush();
    return 1;
  }
  if (!StartUp(machine, state)) {
    machine.console.Flush();
    return 1;
  }
  if (state.continueRun) {
    if (RunMainLoop(machine, state) != 0) {
      machine.console.Flush();
      return 1;
    }
    ShutDown(machine, state);
  }
  PrintExitBanner(machine.console);
  machine.console.Flush();
  return 0;
}
