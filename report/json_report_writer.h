#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "report/report_writer.h"

// The answers as one JSON document: an object with `volume` and a member per answer, one item a
// line. Every value goes through the JSON library, so every text from the disk is escaped; the
// frame around the items is written as the items come.
class JsonReportWriter : public ReportWriter {
 public:
  explicit JsonReportWriter(std::ostream& out);
  ~JsonReportWriter() override;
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
  // Instead of End when a read failed: the document stops where it stands, unclosed, so that
  // no parser (jq, json.load) takes what is missing for a whole answer.
  void CutShort();

 private:
  void Member(const char* name);
  template <typename Json>
  void Item(const Json& value);

  // One file's object, kept from item to item with its values replaced in place, so that a
  // list of a million entries costs no allocation per entry.
  class FileRecord;

  std::ostream& out_;
  std::string buffer_;
  std::unique_ptr<FileRecord> fileRecord_;
  bool firstItem_ = true;
  bool utf8Names_ = false;
  const char* listClose_ = "]";
};
