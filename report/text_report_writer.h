#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "report/report_writer.h"

// The answers as text for people, grep and awk: the summary as "name value" lines with the
// JSON document's names, every list as a heading line of column names and one item a line,
// numeric columns right-aligned in widths that the volume's largest values fit, texts after
// them; a blank line between answers. Texts from the disk are shown as their CP437 glyphs, so
// that no control byte reaches the terminal.
class TextReportWriter : public ReportWriter {
 public:
  explicit TextReportWriter(std::ostream& out) : out_(out) {}
  void Begin(const VolumeFacts& volume) override;
  void Summary(const SummaryCounts& counts) override;
  void BeginList(ReportKind kind) override;
  void File(const FileItem& item) override;
  void CrossLink(const CrossLinkItem& item) override;
  void BadRun(const BadRunItem& item) override;
  void Deleted(const DeletedItem& item) override;
  void BeginLost(uint64_t lostClusters, uint64_t lostChains) override;
  void LostChain(const LostChainItem& item) override;
  void BeginOwners() override;
  void Owner(const OwnerAnswer& answer) override;
  void EndList() override;
  void End() override;

  // The owners' QUERY column fits the longest query; the caller knows them all beforehand.
  void SetLongestQuery(size_t length) { longestQuery_ = length; }

 private:
  struct Column {
    const char* header;
    size_t width;       // 0: not padded
    bool right = true;  // numbers right-aligned, words left-aligned
  };
  void StartAnswer();
  void Heading(const std::vector<Column>& columns);
  void Row(const std::vector<std::string>& cells);

  std::ostream& out_;
  VolumeFacts volume_;
  bool anyAnswer_ = false;
  std::vector<Column> columns_;
  size_t clusterWidth_ = 0;  // a cluster number
  size_t countWidth_ = 0;    // a number of clusters
  size_t sizeWidth_ = 0;     // a file size
  size_t sectorWidth_ = 0;   // a sector number
  size_t offsetWidth_ = 0;   // a byte offset in the image
  size_t longestQuery_ = 5;
};
