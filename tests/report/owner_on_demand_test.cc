// --owner alone on FAT32, where the FAT is read on demand: the same answers, text and JSON, as
// a run that reads the whole table, on chains that loop, cross-link, leave the volume, end in
// a free or bad cluster or pass an unreadable FAT sector, and only the FAT's pieces the chains
// lead to are read.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/sector_source.h"
#include "pc/dos_services.h"
#include "report/report_options.h"
#include "report/report_run.h"
#include "tests/fixtures/fat32_image.h"

namespace {

using nlohmann::json;

// Bytes whose reads touching [failFrom, failTo) fail, counting the bytes read of [countFrom,
// countTo).
class WatchedSource : public SectorSource {
 public:
  WatchedSource(std::vector<uint8_t> bytes, uint64_t failFrom, uint64_t failTo, uint64_t countFrom,
                uint64_t countTo)
      : bytes_(std::move(bytes)),
        failFrom_(failFrom),
        failTo_(failTo),
        countFrom_(countFrom),
        countTo_(countTo) {}
  uint64_t Size() const override { return bytes_.Size(); }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override {
    const uint64_t end = offset + buffer.size();
    if (offset < failTo_ && end > failFrom_) return false;
    if (offset < countTo_ && end > countFrom_)
      counted += std::min(end, countTo_) - std::max(offset, countFrom_);
    return bytes_.ReadAt(offset, buffer);
  }
  uint64_t counted = 0;

 private:
  MemorySource bytes_;
  uint64_t failFrom_;
  uint64_t failTo_;
  uint64_t countFrom_;
  uint64_t countTo_;
};

struct Answered {
  int code = 0;
  std::string out;
  std::string err;
  uint64_t fatBytesRead = 0;
};

// The volume's clusters, 40,000 of one sector: a FAT of 313 sectors, ten pieces of 4,096
// entries.
constexpr uint32_t kClusters = 40000;

Answered Answer(const Fat32Image& image,
                const std::vector<std::pair<std::string, std::string>>& given,
                uint64_t failAt = 0) {
  std::vector<uint8_t> bytes = image.Bytes();
  bytes.resize(image.ClusterOffset(image.LastCluster() + 1), 0);
  const uint64_t fat = image.FatOffset(0);
  auto source =
      std::make_shared<WatchedSource>(std::move(bytes), failAt, failAt == 0 ? 0 : failAt + 512, fat,
                                      fat + uint64_t{image.SectorsPerFat()} * 512);
  DosServices dos;
  dos.Mount(0, source, 0, 0);
  ReportOptions options;
  std::string error;
  EXPECT_TRUE(ParseReportOptions(given, &options, &error)) << error;
  std::ostringstream out;
  std::ostringstream err;
  Answered a;
  a.code = RunReports(options, ReportLaunch{}, dos, out, err);
  a.out = out.str();
  a.err = err.str();
  a.fatBytesRead = source->counted;
  return a;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::pair<std::string, std::string>> Owners(const std::vector<uint32_t>& clusters) {
  std::vector<std::pair<std::string, std::string>> given;
  for (const uint32_t c : clusters) given.emplace_back("owner", std::to_string(c));
  return given;
}

TEST(OwnerOnDemandTest, AnswersAsTheWholeTableDoesOnDamagedChains) {
  Fat32Image image(kClusters);
  const Fat32Image::Dir first = image.AddDir(image.Root(), "FIRST", "", {3});
  image.AddFile(first, "A.DAT", "", {4, 5}, 1000);
  image.AddFile(image.Root(), "B.DAT", "", {20000, 20001}, 1000);
  image.AddFile(image.Root(), "C.DAT", "", {25000}, 1000);
  image.SetEntry(25000, 20001);  // C runs into B
  image.AddFile(image.Root(), "LOOP.DAT", "", {30000, 30001, 30002}, 1536);
  image.SetEntry(30002, 30001);
  image.AddFile(image.Root(), "OUT.DAT", "", {35000}, 512);
  image.SetEntry(35000, 0x0FFFFFEF);  // a next cluster past the volume
  // E's FAT sector cannot be read: its entries read as free, its chain is its first cluster.
  image.AddFile(image.Root(), "E.DAT", "", {12000, 12001}, 1024);
  const uint64_t unreadable = image.FatOffset(0) + 12000 * 4 / 512 * 512;
  // Chains that end in a free and in a bad cluster: their entries alone do not say who owns
  // them.
  image.AddFile(image.Root(), "F.DAT", "", {15000}, 512);
  image.SetEntry(15000, 15001);
  image.AddFile(image.Root(), "G.DAT", "", {16000}, 512);
  image.SetEntry(16000, 16001);
  image.SetEntry(16001, 0x0FFFFFF7);

  struct Expected {
    uint32_t cluster;
    const char* state;
    const char* owner;  // null: none
    int index;
    std::vector<std::string> owners;
  };
  const std::vector<Expected> table = {
      {2, "last_in_file", "\\", 0, {"\\"}},
      {3, "last_in_file", "\\FIRST", 0, {"\\FIRST"}},
      {5, "last_in_file", "\\FIRST\\A.DAT", 1, {"\\FIRST\\A.DAT"}},
      {20000, "used", "\\B.DAT", 0, {"\\B.DAT"}},
      {20001, "last_in_file", "\\B.DAT", 1, {"\\B.DAT", "\\C.DAT"}},
      {25000, "used", "\\C.DAT", 0, {"\\C.DAT"}},
      {30001, "used", "\\LOOP.DAT", 1, {"\\LOOP.DAT"}},
      {30002, "used", "\\LOOP.DAT", 2, {"\\LOOP.DAT"}},
      {35000, "used", "\\OUT.DAT", 0, {"\\OUT.DAT"}},
      {12000, "free", "\\E.DAT", 0, {"\\E.DAT"}},
      {12001, "free", nullptr, 0, {}},
      {15001, "free", "\\F.DAT", 1, {"\\F.DAT"}},
      {16001, "bad", "\\G.DAT", 1, {"\\G.DAT"}},
      {39000, "free", nullptr, 0, {}},
  };
  std::vector<uint32_t> all;
  for (const Expected& e : table) all.push_back(e.cluster);

  // The whole table is read for any report beside the queries.
  auto whole = Owners(all);
  whole.emplace_back("report", "bad");
  whole.emplace_back("json", "");
  const Answered reference = Answer(image, whole, unreadable);
  ASSERT_EQ(reference.code, 0) << reference.err;
  const json expected = json::parse(reference.out, nullptr, false)["owners"];
  ASSERT_EQ(expected.size(), table.size());

  for (size_t i = 0; i < table.size(); ++i) {
    const Expected& e = table[i];
    SCOPED_TRACE(e.cluster);
    const json& a = expected[i];
    EXPECT_EQ(a["state"], e.state);
    EXPECT_EQ(a["owners"], json(e.owners));
    EXPECT_EQ(a["cross_linked"], e.owners.size() > 1);
    if (e.owner == nullptr) {
      EXPECT_TRUE(a["owner"].is_null());
      EXPECT_FALSE(a["lost"]);
    } else {
      EXPECT_EQ(a["owner"], e.owner);
      EXPECT_EQ(a["index"], e.index);
    }
    // Each alone, on demand: the same answer, text and JSON.
    auto alone = Owners({e.cluster});
    const Answered text = Answer(image, alone, unreadable);
    alone.emplace_back("json", "");
    const Answered document = Answer(image, alone, unreadable);
    ASSERT_EQ(document.code, 0) << document.err;
    EXPECT_EQ(json::parse(document.out, nullptr, false)["owners"][0], a);
    auto wholeText = Owners({e.cluster});
    wholeText.emplace_back("report", "bad");
    EXPECT_EQ(text.code, 0);
    EXPECT_TRUE(EndsWith(Answer(image, wholeText, unreadable).out, text.out)) << text.out;
  }

  // All at once, as text and JSON.
  auto together = Owners(all);
  const Answered text = Answer(image, together, unreadable);
  EXPECT_EQ(text.err, "");
  auto wholeText = Owners(all);
  wholeText.emplace_back("report", "bad");
  EXPECT_TRUE(EndsWith(Answer(image, wholeText, unreadable).out, text.out)) << text.out;
  together.emplace_back("json", "");
  const Answered document = Answer(image, together, unreadable);
  EXPECT_EQ(json::parse(document.out, nullptr, false)["owners"], expected);
}

// A query whose chains lie in two of the FAT's ten pieces reads those two; one whose chains
// lead into most of them reads the FAT whole, once.
TEST(OwnerOnDemandTest, ReadsThePiecesTheChainsLeadTo) {
  const uint64_t piece = 4096 * 4;
  struct Case {
    const char* what;
    std::vector<uint32_t> far;  // a file's cluster each
    uint64_t mostRead;
  };
  const Case cases[] = {
      {"an owner in the first directory, one far file", {35000}, 2 * piece},
      {"files in six pieces", {9000, 13000, 17000, 21000, 35000}, uint64_t{313} * 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fat32Image image(kClusters);
    const Fat32Image::Dir first = image.AddDir(image.Root(), "FIRST", "", {3});
    image.AddFile(first, "A.DAT", "", {4, 5}, 1000);
    for (size_t i = 0; i < c.far.size(); ++i)
      image.AddFile(image.Root(), "F" + std::to_string(i) + ".DAT", "", {c.far[i]}, 100);
    const Answered a = Answer(image, {{"owner", "5"}});
    EXPECT_EQ(a.code, 0) << a.err;
    EXPECT_NE(a.out.find("\\FIRST\\A.DAT"), std::string::npos) << a.out;
    EXPECT_LE(a.fatBytesRead, c.mostRead);
    EXPECT_GT(a.fatBytesRead, 0u);
  }
}

}  // namespace
