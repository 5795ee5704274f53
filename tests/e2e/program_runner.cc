/*
 * Runs the program through the shell with its output sent to files, and reads those back once it
 * has ended. RunWithSnaps builds on RunZirore: it joins all steps into one key script, runs the
 * program once and then decodes the pictures in step order. The file names under the work
 * directory are fixed, so runs that overlap in time need separate directories.
 */
#include "tests/e2e/program_runner.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/fixtures/external_tools.h"

namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

ProgramRun RunZirore(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                     const std::string& outputPath) {
  const std::filesystem::path outPath =
      outputPath.empty() ? workDir / "run.out" : std::filesystem::path(outputPath);
  const std::filesystem::path errPath = workDir / "run.err";
  // When the time is up, timeout itself exits with 124, so a hang shows as that exit code. Each
  // argument is quoted because one may hold blanks, as the key script does.
  std::string command = "timeout 120 " + ShellQuote(ZIRORE_BINARY);
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  command += " </dev/null >" + ShellQuote(outPath.string()) + " 2>" + ShellQuote(errPath.string());
  ProgramRun run;
  const int status = std::system(command.c_str());
  // std::system gives a wait status, not an exit code: on Linux, exit code 3 arrives as 768.
  if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (outputPath.empty()) run.out = ReadText(outPath);
  run.err = ReadText(errPath);
  return run;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Keeps a last line that has no line end; a text that ends in '\n' gets no extra empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

SnapRun RunWithSnaps(const std::vector<std::string>& args, const std::vector<std::string>& steps,
                     const std::filesystem::path& workDir) {
  std::string script;
  std::vector<std::string> files;
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string file = (workDir / ("snap" + std::to_string(i) + ".png")).string();
    // A picture left by an earlier run would otherwise pass for one that this run failed to write.
    std::filesystem::remove(file);
    files.push_back(file);
    if (!steps[i].empty()) script += steps[i] + " ";
    script += "@snap=" + file + " ";
  }
  script += "q";
  std::vector<std::string> all = {"--headless", "--keys", script};
  all.insert(all.end(), args.begin(), args.end());
  SnapRun result;
  result.run = RunZirore(all, workDir);
  for (size_t i = 0; i < files.size(); ++i) {
    RgbImage image;
    std::string error;
    if (!ReadPngFile(files[i], &image, &error) && result.error.empty())
      result.error = "snap after step " + std::to_string(i) + " (" + steps[i] + "): " + error;
    // Pushed even when decoding failed, so that snaps[i] stays the picture of step i; only the
    // first failure is reported.
    result.snaps.push_back(std::move(image));
  }
  return result;
}

std::string Repeat(const std::string& key, int count) {
  std::string keys;
  for (int i = 0; i < count; ++i) keys += (i ? " " : "") + key;
  return keys;
}
