#include "report/json_report_writer.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "report/disk_text.h"

namespace {

using Json = nlohmann::ordered_json;

// Bytes that are not UTF-8 (a path from the command line) become U+FFFD instead of an error.
std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json DiskText(const std::string& cp437) {
  return DiskTextForJson(cp437);
}

template <typename T>
Json Nullable(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json Extents(const std::vector<ReportExtent>& extents) {
  Json list = Json::array();
  for (const ReportExtent& e : extents) {
    list.push_back(Json{{"cluster", e.cluster}, {"clusters", e.clusters}, {"offset", e.offset}});
  }
  return list;
}

std::string Serial(uint32_t id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "XXXX-XXXX";
  for (int i = 0; i < 8; ++i) {
    const uint32_t nibble = (id >> (28 - 4 * i)) & 0xF;
    text[static_cast<size_t>(i < 4 ? i : i + 1)] = kHex[nibble];
  }
  return text;
}

}  // namespace

void JsonReportWriter::Member(const char* name) {
  out_ << ",\n" << Dump(Json(name)) << ':';
}

template <typename J>
void JsonReportWriter::Item(const J& value) {
  out_ << (firstItem_ ? "\n" : ",\n") << Dump(value);
  firstItem_ = false;
}

void JsonReportWriter::Begin(const VolumeFacts& v) {
  const Json volume = {
      {"image", v.image},
      {"offset", v.offset},
      {"partition", Nullable(v.partition)},
      {"fat_type", v.fatType},
      {"oem", DiskText(v.oem)},
      {"label", DiskText(v.label)},
      {"serial", v.serial ? Json(Serial(*v.serial)) : Json(nullptr)},
      {"bytes_per_sector", v.bytesPerSector},
      {"sectors_per_cluster", v.sectorsPerCluster},
      {"reserved_sectors", v.reservedSectors},
      {"fats", v.fats},
      {"sectors_per_fat", v.sectorsPerFat},
      {"root_entries", v.rootEntries},
      {"root_cluster", Nullable(v.rootCluster)},
      {"total_sectors", v.totalSectors},
      {"first_data_sector", v.firstDataSector},
      {"clusters", v.clusters},
      {"last_cluster", v.lastCluster},
  };
  out_ << "{\"volume\":" << Dump(volume);
}

void JsonReportWriter::Summary(const SummaryCounts& c) {
  Member("summary");
  const Json summary = {
      {"free", c.free},
      {"used", c.used},
      {"reserved", c.reserved},
      {"bad", c.bad},
      {"lost", c.lost},
      {"lost_chains", c.lostChains},
      {"by_directories", c.byDirectories},
      {"by_files", c.byFiles},
      {"directories", c.directories},
      {"files", c.files},
      {"fragmented_directories", c.fragmentedDirectories},
      {"fragmented_files", c.fragmentedFiles},
      {"cross_linked", c.crossLinked},
  };
  out_ << Dump(summary);
}

void JsonReportWriter::BeginList(ReportKind kind) {
  Member(std::string(ReportKindName(kind)).c_str());
  out_ << '[';
  firstItem_ = true;
  listClose_ = "]";
}

void JsonReportWriter::File(const FileItem& f) {
  Item(Json{
      {"path", DiskText(f.path)},
      {"long_path", f.longPath},
      {"directory", f.directory},
      {"attributes", AttributeLetters(f.attributes)},
      {"size", f.size},
      {"first_cluster", f.firstCluster},
      {"clusters", f.clusters},
      {"fragments", f.fragments},
      {"reverse", f.reverse},
      {"cross_linked", f.crossLinked},
      {"extents", Extents(f.extents)},
  });
}

void JsonReportWriter::CrossLink(const CrossLinkItem& x) {
  Json owners = Json::array();
  for (const std::string& owner : x.owners) owners.push_back(DiskText(owner));
  Item(Json{{"first_cluster", x.firstCluster}, {"clusters", x.clusters}, {"owners", owners}});
}

void JsonReportWriter::BadRun(const BadRunItem& b) {
  Item(Json{{"first_cluster", b.firstCluster}, {"clusters", b.clusters}, {"offset", b.offset}});
}

void JsonReportWriter::Deleted(const DeletedItem& d) {
  Item(Json{
      {"path", DiskText(d.path)},
      {"long_path", d.longPath},
      {"directory", d.directory},
      {"size", d.size},
      {"first_cluster", d.firstCluster},
      {"first_cluster_state",
       d.firstClusterState ? Json(ReportStateName(*d.firstClusterState)) : Json(nullptr)},
      {"first_cluster_owner", d.firstClusterOwner ? DiskText(*d.firstClusterOwner) : Json(nullptr)},
  });
}

void JsonReportWriter::BeginLost(uint64_t lostClusters, uint64_t /*lostChains*/) {
  Member("lost");
  out_ << "{\"clusters\":" << lostClusters << ",\"chains\":[";
  firstItem_ = true;
  listClose_ = "]}";
}

void JsonReportWriter::LostChain(const LostChainItem& l) {
  Item(Json{{"first_cluster", l.firstCluster},
            {"clusters", l.clusters},
            {"extents", Extents(l.extents)}});
}

void JsonReportWriter::BeginOwners() {
  Member("owners");
  out_ << '[';
  firstItem_ = true;
  listClose_ = "]";
}

void JsonReportWriter::Owner(const OwnerAnswer& a) {
  Item(Json{
      {"query", a.query},
      {"cluster", Nullable(a.cluster)},
      {"sector", Nullable(a.sector)},
      {"area", ReportAreaName(a.area)},
      {"state", a.state ? Json(ReportStateName(*a.state)) : Json(nullptr)},
      {"owner", a.owner ? DiskText(*a.owner) : Json(nullptr)},
      {"long_path", Nullable(a.longPath)},
      {"index", Nullable(a.index)},
      {"lost", a.lost},
  });
}

void JsonReportWriter::EndList() {
  if (!firstItem_) out_ << '\n';
  out_ << listClose_;
}

void JsonReportWriter::End() {
  out_ << "}\n";
  out_.flush();
}
