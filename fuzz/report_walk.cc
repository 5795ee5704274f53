#include "fuzz/report_walk.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "fuzz/volume_input.h"
#include "image/mbr.h"
#include "pc/dos_services.h"
#include "report/report_options.h"
#include "report/report_run.h"
#include "shell/launcher.h"

namespace {

constexpr uint32_t kMaxReportClusters = 8192;

}  // namespace

std::vector<std::string> WalkReports(std::span<const uint8_t> data) {
  std::vector<std::string> problems;
  const VolumeInput volume = DecodeVolume(data);
  VolumeExtent extent;
  std::string error;
  if (!volume.source || !LocateVolume(*volume.source, volume.Partition(), &extent, &error))
    return problems;
  DosServices dos;
  dos.Mount(0, volume.source, extent.offset, extent.length);
  // A large damaged volume can rightly answer with tens of megabytes (every run of a cross-link
  // with its every owner), which the instrumented build takes seconds to write: the fuzzer
  // answers for the smaller volumes, where it finds more per second. The test suite answers
  // for every volume of the regression corpus. Volumes DOS would not read (FAT32 among them)
  // are left to the walk of the program.
  const DosAllocation allocation = dos.GetAllocation(1);
  if (allocation.sectorsPerCluster == 0xFF || allocation.clusters > kMaxReportClusters)
    return problems;
  const ReportLaunch launch;
  // JSON only: the text writer prints the same items.
  for (const bool json : {true}) {
    std::vector<std::pair<std::string, std::string>> given = {
        {"report", "summary,files,fragmented,lost,cross-links,bad,deleted"},
        {"owner", "2"},
        {"owner", "65525"},
        {"owner", "s0"},
        {"owner", "s40"},
        {"owner", "@70000"}};
    if (json) given.emplace_back("json", "");
    ReportOptions options;
    if (!ParseReportOptions(given, &options, &error)) return {"report options: " + error};
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunReports(options, launch, dos, out, err);
    if (code != 0 && code != 1) problems.push_back("reports ended with " + std::to_string(code));
    if (code == 0 && json && nlohmann::json::parse(out.str(), nullptr, false).is_discarded())
      problems.push_back("the JSON document does not parse");
    for (const char c : out.str()) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\n') {
        problems.push_back("a control byte in the answer");
        break;
      }
    }
  }
  return problems;
}
