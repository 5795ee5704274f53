#pragma once

#include <cstdint>

#include "report/report_items.h"
#include "report/report_options.h"

// Writes the answers of one run as they are produced: the document's frame at once, then each
// item as it comes, so that an answer of a million items starts at once and never stands in
// memory whole. Calls come in this order: Begin; for each kind asked, either Summary, or
// BeginList then its items then EndList (Lost: BeginLost, LostChain..., EndList); owners:
// BeginOwners, Owner..., EndList; End. A writer never fails itself: the stream's state tells
// whether everything was written.
class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  virtual void Begin(const VolumeFacts& volume) = 0;
  virtual void Summary(const SummaryCounts& counts) = 0;
  // Files, Fragmented, CrossLinks, Bad, Deleted, Damage, FatCopies.
  virtual void BeginList(ReportKind kind) = 0;
  virtual void File(const FileItem& item) = 0;
  virtual void CrossLink(const CrossLinkItem& item) = 0;
  virtual void BadRun(const BadRunItem& item) = 0;
  virtual void Deleted(const DeletedItem& item) = 0;
  virtual void DamageFound(const DamageItem& item) = 0;
  virtual void FatCopies(const FatCopiesItem& item) = 0;
  virtual void BeginLost(uint64_t lostClusters, uint64_t lostChains) = 0;
  virtual void LostChain(const LostChainItem& item) = 0;
  virtual void BeginOwners() = 0;
  virtual void Owner(const OwnerAnswer& answer) = 0;
  virtual void EndList() = 0;
  virtual void End() = 0;
};
