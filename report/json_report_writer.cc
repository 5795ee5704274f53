/*
 * Streams a volume report as one JSON object, building one item at a time. Begin opens the object
 * with the volume's facts and must come first: it sets how names are converted, and the later
 * members start with a comma. A list is opened by BeginList, BeginLost or BeginOwners, filled
 * through Item and closed by EndList, which writes the ending its opener left in `listClose_`. End
 * closes the object. File items go through a reusable FileRecord; the other items build a fresh
 * Json value.
 */
#include "report/json_report_writer.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "report/disk_text.h"

namespace {

using Json = nlohmann::ordered_json;

// Bytes that are not UTF-8 (a path from the command line) become U+FFFD instead of an error.
std::string Dump(const Json& value) {
  // An indent of -1 gives compact text without line breaks.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// With `utf8` set the text passes unchanged; otherwise it is taken as CP437 and converted.
Json DiskText(const std::string& text, bool utf8) {
  return utf8 ? text : DiskTextForJson(text);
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

// A deleted entry's predicted clusters that are taken: runs with their owners.
Json Overwritten(const std::vector<CrossLinkItem>& runs, bool utf8Names) {
  Json list = Json::array();
  for (const CrossLinkItem& run : runs) {
    Json owners = Json::array();
    for (const std::string& owner : run.owners) owners.push_back(DiskText(owner, utf8Names));
    list.push_back(
        Json{{"first_cluster", run.firstCluster}, {"clusters", run.clusters}, {"owners", owners}});
  }
  return list;
}

Json Time(const std::optional<EntryTime>& time) {
  return time ? Json(FormatEntryTime(*time)) : Json(nullptr);
}

std::string Serial(uint32_t id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "XXXX-XXXX";
  for (int i = 0; i < 8; ++i) {
    // Takes the digits from the top nibble down and steps over the dash at index 4. For 1234ABCDh,
    // i = 0 shifts by 28 and gives "1"; i = 4 shifts by 12 and puts "A" at index 5, making
    // "1234-ABCD".
    const uint32_t nibble = (id >> (28 - 4 * i)) & 0xF;
    text[static_cast<size_t>(i < 4 ? i : i + 1)] = kHex[nibble];
  }
  return text;
}

}  // namespace

// One JSON object built once and overwritten for each file, so that its keys and extent objects
// are not allocated anew every time. The references point into `json_`: no member may be added or
// removed after construction, and those held by a typed reference must keep their type. A copied
// or moved record would refer to the old object's values, so the writer holds it by pointer.
class JsonReportWriter::FileRecord {
 public:
  // The starting values settle each member's type: 0u makes an unsigned number, where a plain 0
  // would make a signed one and get_ref would throw.
  FileRecord()
      : json_{{"path", ""},
              {"long_path", ""},
              {"directory", false},
              {"attributes", ""},
              {"size", 0u},
              {"created", nullptr},
              {"modified", nullptr},
              {"accessed", nullptr},
              {"first_cluster", 0u},
              {"clusters", 0u},
              {"fragments", 0u},
              {"reverse", false},
              {"cross_linked", false},
              {"extents", Json::array()}},
        path_(json_["path"].get_ref<std::string&>()),
        longPath_(json_["long_path"].get_ref<std::string&>()),
        directory_(json_["directory"].get_ref<bool&>()),
        attributes_(json_["attributes"].get_ref<std::string&>()),
        size_(json_["size"].get_ref<Json::number_unsigned_t&>()),
        created_(json_["created"]),
        modified_(json_["modified"]),
        accessed_(json_["accessed"]),
        firstCluster_(json_["first_cluster"].get_ref<Json::number_unsigned_t&>()),
        clusters_(json_["clusters"].get_ref<Json::number_unsigned_t&>()),
        fragments_(json_["fragments"].get_ref<Json::number_unsigned_t&>()),
        reverse_(json_["reverse"].get_ref<bool&>()),
        crossLinked_(json_["cross_linked"].get_ref<bool&>()),
        extents_(json_["extents"]) {}

  // Returns the record itself, so the content lasts only until the next Fill.
  const Json& Fill(const FileItem& f, bool utf8Names) {
    path_ = utf8Names ? f.path : DiskTextForJson(f.path);
    // Long paths are not converted, whatever `utf8Names` says; only the path above may be CP437.
    longPath_ = f.longPath;
    directory_ = f.directory;
    attributes_ = AttributeLetters(f.attributes);
    size_ = f.size;
    created_ = Time(f.times.created);
    modified_ = Time(f.times.modified);
    accessed_ = Time(f.times.accessed);
    firstCluster_ = f.firstCluster;
    clusters_ = f.clusters;
    fragments_ = f.fragments;
    reverse_ = f.reverse;
    crossLinked_ = f.crossLinked;
    Json::array_t& list = extents_.get_ref<Json::array_t&>();
    // Drops the extents left from a file that had more; those that stay are overwritten below.
    // After a file with 3 extents, one with 2 reuses the first two objects.
    if (list.size() > f.extents.size()) list.resize(f.extents.size());
    for (size_t i = 0; i < f.extents.size(); ++i) {
      const ReportExtent& e = f.extents[i];
      if (i == list.size()) {
        // The key order here must match the writes by position below; ordered_json keeps members
        // in the order of insertion.
        list.push_back(Json{{"cluster", 0u}, {"clusters", 0u}, {"offset", 0u}});
      }
      Json::object_t& extent = list[i].get_ref<Json::object_t&>();
      auto field = extent.begin();  // cluster, clusters, offset, in that order
      field->second = e.cluster;
      (++field)->second = e.clusters;
      (++field)->second = e.offset;
    }
    return json_;
  }

 private:
  // Declared before the references, since members are initialised in declaration order and these
  // bind into it.
  Json json_;
  std::string& path_;
  std::string& longPath_;
  bool& directory_;
  std::string& attributes_;
  Json::number_unsigned_t& size_;
  // The times are held as whole values, not as typed references, because each can switch between
  // null and text.
  Json& created_;
  Json& modified_;
  Json& accessed_;
  Json::number_unsigned_t& firstCluster_;
  Json::number_unsigned_t& clusters_;
  Json::number_unsigned_t& fragments_;
  bool& reverse_;
  bool& crossLinked_;
  Json& extents_;
};

JsonReportWriter::JsonReportWriter(std::ostream& out)
    : out_(out), fileRecord_(std::make_unique<FileRecord>()) {}

JsonReportWriter::~JsonReportWriter() = default;

void JsonReportWriter::Member(const char* name) {
  // The comma needs no condition, since Begin has already written the volume member.
  out_ << ",\n" << Dump(Json(name)) << ':';
}

template <typename J>
void JsonReportWriter::Item(const J& value) {
  // The buffer is reused from item to item. The separator goes before an item, so the last one
  // leaves no trailing comma.
  buffer_.assign(firstItem_ ? "\n" : ",\n");
  // This serializer appends to the buffer, where dump() would return a new string for each item.
  // It belongs to the library's detail namespace, so a library update may change it.
  nlohmann::detail::serializer<Json> serializer(
      nlohmann::detail::output_adapter<char, std::string>(buffer_), ' ',
      Json::error_handler_t::replace);
  // Not indented, and non-ASCII characters stay UTF-8; line breaks inside strings are escaped, so
  // an item takes one line.
  serializer.dump(value, false, false, 0);
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  firstItem_ = false;
}

void JsonReportWriter::Begin(const VolumeFacts& v) {
  // Kept for the items that follow, whose names are converted by it.
  utf8Names_ = v.utf8Names;
  const Json volume = {
      {"image", v.image},
      {"container", v.container},
      {"offset", v.offset},
      {"partition", Nullable(v.partition)},
      {"fat_type", v.fatType},
      {"oem", DiskText(v.oem, utf8Names_)},
      {"label", DiskText(v.label, utf8Names_)},
      {"serial", v.serial ? Json(Serial(*v.serial)) : Json(nullptr)},
      {"bytes_per_sector", v.bytesPerSector},
      {"sectors_per_cluster", v.sectorsPerCluster},
      {"reserved_sectors", v.reservedSectors},
      {"fats", v.fats},
      {"sectors_per_fat", v.sectorsPerFat},
      {"root_entries", Nullable(v.rootEntries)},
      {"root_cluster", Nullable(v.rootCluster)},
      {"total_sectors", v.totalSectors},
      {"first_data_sector", v.firstDataSector},
      {"clusters", v.clusters},
      {"last_cluster", v.lastCluster},
  };
  // The outer brace stays open until End.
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
      {"damage", c.damage},
      {"fat_copies_differ", c.fatCopiesDiffer},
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
  Item(fileRecord_->Fill(f, utf8Names_));
}

void JsonReportWriter::CrossLink(const CrossLinkItem& x) {
  Json owners = Json::array();
  for (const std::string& owner : x.owners) owners.push_back(DiskText(owner, utf8Names_));
  Item(Json{{"first_cluster", x.firstCluster}, {"clusters", x.clusters}, {"owners", owners}});
}

void JsonReportWriter::BadRun(const BadRunItem& b) {
  Item(Json{{"first_cluster", b.firstCluster}, {"clusters", b.clusters}, {"offset", b.offset}});
}

// Absent optional values become null instead of leaving their key out, so each deleted item has
// the same keys.
void JsonReportWriter::Deleted(const DeletedItem& d) {
  Item(Json{
      {"path", DiskText(d.path, utf8Names_)},
      {"long_path", d.longPath},
      {"directory", d.directory},
      {"size", d.size},
      {"created", Time(d.times.created)},
      {"modified", Time(d.times.modified)},
      {"accessed", Time(d.times.accessed)},
      {"first_cluster", d.firstCluster},
      {"first_cluster_state",
       d.firstClusterState ? Json(ReportStateName(*d.firstClusterState)) : Json(nullptr)},
      {"first_cluster_owner",
       d.firstClusterOwner ? DiskText(*d.firstClusterOwner, utf8Names_) : Json(nullptr)},
      {"extents", Extents(d.extents)},
      {"recoverable", d.recoverable},
      {"overwritten", Overwritten(d.overwritten, utf8Names_)},
      {"state", d.state},
  });
}

void JsonReportWriter::DamageFound(const DamageItem& d) {
  Item(Json{{"kind", d.kind},
            {"path", d.path ? DiskText(*d.path, utf8Names_) : Json(nullptr)},
            {"cluster", Nullable(d.cluster)},
            {"detail", DiskText(d.detail, utf8Names_)}});
}

void JsonReportWriter::FatCopies(const FatCopiesItem& f) {
  Item(Json{{"first_cluster", f.firstCluster}, {"clusters", f.clusters}, {"values", f.values}});
}

// The array of chains sits inside an object that also gives the cluster total, so EndList has two
// brackets to close. The chain count is not written.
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
  // Owners are converted by the volume's name encoding, while the long paths below pass as they
  // are.
  Json owners = Json::array();
  for (const std::string& owner : a.owners) owners.push_back(DiskText(owner, utf8Names_));
  Item(Json{
      {"query", a.query},
      {"cluster", Nullable(a.cluster)},
      {"sector", Nullable(a.sector)},
      {"area", ReportAreaName(a.area)},
      {"state", a.state ? Json(ReportStateName(*a.state)) : Json(nullptr)},
      {"owner", a.owner ? DiskText(*a.owner, utf8Names_) : Json(nullptr)},
      {"long_path", Nullable(a.longPath)},
      {"index", Nullable(a.index)},
      {"lost", a.lost},
      {"cross_linked", a.crossLinked},
      {"owners", owners},
      {"long_paths", a.longPaths},
  });
}

void JsonReportWriter::EndList() {
  // An empty list stays "[]" on one line; otherwise the closing bracket starts a new line after
  // the last item.
  if (!firstItem_) out_ << '\n';
  out_ << listClose_;
}

void JsonReportWriter::End() {
  out_ << "}\n";
  // Flushing here lets a failed write show in the stream's state once End returns.
  out_.flush();
}

// Ends the line and flushes but closes no bracket, so a report stopped before End stays incomplete
// JSON, which a parser rejects instead of taking it for a whole answer.
void JsonReportWriter::CutShort() {
  out_ << '\n';
  out_.flush();
}
