#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "host/signal_end.h"
#include "host/standard_output.h"
#include "shell/program.h"

namespace {

// The process's output could not be written (standard output full, gone or failing).
constexpr int kExitOutputFailed = 3;

// Running out of memory is not handled anywhere else: it ends the process as a run-time error.
void OutOfMemory() {
  std::fputs("zirore: out of memory (run-time error 203)\n", stderr);
  std::_Exit(203);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::error_code ignored;
  std::string programPath = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
  if (programPath.empty() && argc > 0) programPath = argv[0];
  int endingSignal = 0;
  int code = RunProgram(args, programPath, std::cout, std::cerr, &endingSignal);
  // Output that never arrived is a failure even of a run that went well; an earlier failure
  // keeps its own code. A reader that left early (SIGPIPE ignored) is not told about.
  if (!FinishStandardOutput()) {
    if (!StandardOutputReaderGone()) std::fputs("zirore: output could not be written\n", stderr);
    if (code == 0) code = kExitOutputFailed;
  }
  // The terminal is back and the output out: the run ends by the signal that ended it, so that
  // its parent sees it was killed.
  if (endingSignal != 0) EndBySignal(endingSignal);
  return code;
}
