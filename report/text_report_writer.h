#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "report/report_writer.h"

// The answers as text for people, grep and awk: the summary as "name value" lines with the
// JSON document's names, every list as a heading line of column names and one item a line,
// numbers right-aligned and texts left-aligned, each column at least as wide as the volume's
// largest values and as wide as its widest cell, so that a value out of range (a garbage
// first cluster, a sector asked for past the volume) shifts no column after it; a blank line
// between answers. A list is held until it ends, then written. Texts from the disk are shown
// as their CP437 glyphs, so that no control byte reaches the terminal.
class TextReportWriter : public ReportWriter {
 public:
  // `digests`: the --hash columns of files and deleted entries, none when not asked for.
  explicit TextReportWriter(std::ostream& out, std::vector<DigestKind> digests = {})
      : out_(out), digests_(std::move(digests)) {}
  void Begin(const VolumeFacts& volume) override;
  void Summary(const SummaryCounts& counts) override;
  void BeginList(ReportKind kind) override;
  void File(const FileItem& item) override;
  void CrossLink(const CrossLinkItem& item) override;
  void BadRun(const BadRunItem& item) override;
  void Deleted(const DeletedItem& item) override;
  void DamageFound(const DamageItem& item) override;
  void FatCopies(const FatCopiesItem& item) override;
  void BeginLost(uint64_t lostClusters, uint64_t lostChains) override;
  void LostChain(const LostChainItem& item) override;
  void BeginOwners() override;
  void Owner(const OwnerAnswer& answer) override;
  void EndList() override;
  void End() override;

 private:
  struct Column {
    const char* header;
    size_t width;       // at least this wide: what the volume's values fit
    bool right = true;  // numbers right-aligned, words left-aligned
  };
  void StartAnswer();
  // Starts a list with its heading line; its rows are held until WriteList.
  void Heading(const std::vector<Column>& columns);
  void Row(const std::vector<std::string>& cells);
  // Writes the list held, each column as wide as its widest cell.
  void WriteList();
  // The digest columns' headings after `columns`, and their cells after `cells`.
  void AddDigestColumns(std::vector<Column>& columns) const;
  void AddDigestCells(const std::optional<std::vector<FileDigest>>& hashes,
                      std::vector<std::string>& cells) const;

  std::ostream& out_;
  std::vector<DigestKind> digests_;
  VolumeFacts volume_;
  bool anyAnswer_ = false;
  std::vector<Column> columns_;
  std::vector<size_t> widths_;  // each column's widest cell so far, in characters
  std::string heldCells_;       // the list's cells in order, each ended by a NUL
  size_t clusterWidth_ = 0;     // a cluster number
  size_t countWidth_ = 0;       // a number of clusters
  size_t sizeWidth_ = 0;        // a file size
  size_t sectorWidth_ = 0;      // a sector number
  size_t offsetWidth_ = 0;      // a byte offset in the image
};
