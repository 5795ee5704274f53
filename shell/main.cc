#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "shell/program.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::error_code ignored;
  std::string programPath = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
  if (programPath.empty() && argc > 0) programPath = argv[0];
  return RunProgram(args, programPath, std::cout, std::cerr);
}
