/*
 * Lays out one run's answers as plain text on a stream. Begin keeps the volume's facts and takes
 * the least column widths from them, so it has to run before any list or summary. A list starts
 * with Heading, which sets the columns. The item methods then turn their items into cells for Row,
 * which only stores them and widens the columns. WriteList prints the stored cells once the widths
 * are final, called by EndList, End or the start of the next answer. The summary and the
 * lost-cluster count skip this store and go straight to the stream.
 */
#include "report/text_report_writer.h"

#include <algorithm>
#include <ostream>
#include <string_view>

#include "report/disk_text.h"

namespace {

// Starts at one so that 0 counts as one digit; 65536 is divided four times and gives 5.
size_t Digits(uint64_t value) {
  size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

std::string Number(uint64_t value) {
  return std::to_string(value);
}

// Each attribute has a fixed place among the six characters, with "-" where its bit is clear, so a
// letter stands in the same position on every line.
std::string FixedAttributes(uint8_t attributes) {
  std::string text(6, '-');
  for (size_t i = 0; i < 6; ++i) {
    if ((attributes & kAttributeBits[i]) != 0) text[i] = kAttributeLetters[i];
  }
  return text;
}

// "2-10,15,20-22": each run as its first and last cluster; "-" for none.
std::string ExtentText(const std::vector<ReportExtent>& extents) {
  if (extents.empty()) return "-";
  std::string text;
  for (const ReportExtent& e : extents) {
    if (!text.empty()) text += ',';
    text += Number(e.cluster);
    // The last cluster is first plus count minus one: cluster 20 with 3 clusters gives "20-22". A
    // run of one cluster gets no dash. The sum is made in 64 bits so that a large cluster number
    // cannot wrap.
    if (e.clusters > 1) text += '-' + Number(uint64_t{e.cluster} + e.clusters - 1);
  }
  return text;
}

// A recovery state as one word of a column: "partly-overwritten".
std::string RecoveryWord(std::string state) {
  // A blank inside the state would split it into several words and shift the later fields for awk.
  std::replace(state.begin(), state.end(), ' ', '-');
  return state.empty() ? "-" : state;
}

// The flag is the volume's utf8Names: its names are either UTF-8 already or disk text that has to
// be converted to glyphs first.
std::string Path(const std::string& text, bool utf8) {
  return utf8 ? Utf8ForTerminal(text) : DiskTextForTerminal(text);
}

std::string LongPath(const std::string& utf8) {
  return Utf8ForTerminal(utf8);
}

// The characters a cell takes on the terminal: its UTF-8 sequences (every CP437 glyph is one
// column wide).
size_t TextWidth(std::string_view text) {
  // Continuation bytes have 10 as their top two bits and are not counted, so a glyph of three
  // bytes adds one to the width.
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A time as the JSON document writes it, "-" for none: one word, so that the columns after it
// stay where they were for `awk`.
std::string TimeText(const std::optional<EntryTime>& time) {
  return time ? FormatEntryTime(*time) : "-";
}

// "2000-01-01T00:00:00", FAT's last write.
constexpr size_t kTimeWidth = 19;

// The summary's lines: the JSON document's names, values after them.
constexpr size_t kNameWidth = 24;

}  // namespace

void TextReportWriter::StartAnswer() {
  // A list still held has to come out before the blank line that separates it from the next
  // answer. The first answer gets no blank line.
  WriteList();
  if (anyAnswer_) out_ << '\n';
  anyAnswer_ = true;
}

void TextReportWriter::Heading(const std::vector<Column>& columns) {
  // The cells held belong to the old columns, so they are written before columns_ and widths_ are
  // replaced.
  WriteList();
  columns_ = columns;
  widths_.clear();
  std::vector<std::string> names;
  for (const Column& c : columns) {
    widths_.push_back(c.width);
    names.emplace_back(c.header);
  }
  // The heading line is held as the first row, so the column names widen their columns just as
  // cells do, and a column may be declared with width 0.
  Row(names);
}

void TextReportWriter::Row(const std::vector<std::string>& cells) {
  // Runs over the columns, not the cells: a missing cell is stored empty and a surplus one is
  // dropped. WriteList finds the row ends by counting, so each row must store exactly one cell a
  // column.
  for (size_t i = 0; i < columns_.size(); ++i) {
    const std::string_view cell = i < cells.size() ? std::string_view(cells[i]) : "";
    widths_[i] = std::max(widths_[i], TextWidth(cell));
    heldCells_ += cell;
    heldCells_ += '\0';  // the terminal texts hold no NUL
  }
}

void TextReportWriter::WriteList() {
  std::string line;
  size_t column = 0;
  for (size_t at = 0; at < heldCells_.size();) {
    const size_t end = heldCells_.find('\0', at);
    const std::string_view cell(heldCells_.data() + at, end - at);
    at = end + 1;
    if (column > 0) line += "  ";
    const size_t width = TextWidth(cell);
    // Row has already made the width at least that of the widest cell; the comparison keeps the
    // unsigned subtraction from wrapping.
    const size_t pad = widths_[column] > width ? widths_[column] - width : 0;
    if (columns_[column].right) line.append(pad, ' ');
    line += cell;
    // The last column's padding would only be cut off again below: where one of its cells is
    // very wide (a cross-link's owners), each row padded to it costs that cell's width.
    const bool last = column + 1 == columns_.size();
    if (!columns_[column].right && !last) line.append(pad, ' ');
    // The row is complete once a cell has been read for each column. Blanks at its end are then
    // cut, which also removes the separator before an empty last cell.
    if (++column < columns_.size()) continue;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += '\n';
    out_ << line;
    line.clear();
    column = 0;
  }
  heldCells_.clear();
  // With no columns left, Row stores nothing until the next Heading, and a second WriteList prints
  // nothing.
  columns_.clear();
}

void TextReportWriter::Begin(const VolumeFacts& volume) {
  volume_ = volume;
  const uint64_t bytes = volume.totalSectors * volume.bytesPerSector;
  // The lower bounds are the lengths of the column names, such as 5 for "FIRST" and 8 for
  // "CLUSTERS". A last cluster of 1234567 raises the cluster width to 7.
  clusterWidth_ = std::max<size_t>(5, Digits(volume.lastCluster));
  countWidth_ = std::max<size_t>(8, Digits(volume.clusters));
  sizeWidth_ = std::max<size_t>(4, Digits(bytes));
  sectorWidth_ = std::max<size_t>(6, Digits(volume.totalSectors));
  offsetWidth_ = std::max<size_t>(6, Digits(volume.offset + bytes));
}

void TextReportWriter::Summary(const SummaryCounts& c) {
  StartAnswer();
  const VolumeFacts& v = volume_;
  auto line = [this](std::string_view name, const std::string& value) {
    std::string text(name);
    // The subtraction is unsigned, so no name may be longer than kNameWidth. The longest,
    // "fragmented_directories", has 22 characters and leaves two blanks.
    text.append(kNameWidth - name.size(), ' ');
    text += value;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out_ << text << '\n';
  };
  auto serial = [](uint32_t id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "XXXX-XXXX";
    for (int i = 0; i < 8; ++i) {
      // Takes the hex digits from the highest down and steps over the dash at position 4:
      // 1234ABCDh gives "1234-ABCD", its fifth digit landing at position 5.
      text[static_cast<size_t>(i < 4 ? i : i + 1)] = kHex[(id >> (28 - 4 * i)) & 0xF];
    }
    return text;
  };
  // The image name comes from the command line and not from the volume, so utf8Names has no say in
  // how it is shown.
  line("image", Utf8ForTerminal(v.image));
  line("offset", Number(v.offset));
  line("partition", v.partition ? Number(static_cast<uint64_t>(*v.partition)) : "-");
  line("fat_type", v.fatType);
  line("oem", Path(v.oem, volume_.utf8Names));
  line("label", Path(v.label, volume_.utf8Names));
  line("serial", v.serial ? serial(*v.serial) : "-");
  line("bytes_per_sector", Number(v.bytesPerSector));
  line("sectors_per_cluster", Number(v.sectorsPerCluster));
  line("reserved_sectors", Number(v.reservedSectors));
  line("fats", Number(v.fats));
  line("sectors_per_fat", Number(v.sectorsPerFat));
  line("root_entries", v.rootEntries ? Number(*v.rootEntries) : "-");
  line("root_cluster", v.rootCluster ? Number(*v.rootCluster) : "-");
  line("total_sectors", Number(v.totalSectors));
  line("first_data_sector", Number(v.firstDataSector));
  line("clusters", Number(v.clusters));
  line("last_cluster", Number(v.lastCluster));
  line("free", Number(c.free));
  line("used", Number(c.used));
  line("reserved", Number(c.reserved));
  line("bad", Number(c.bad));
  line("lost", Number(c.lost));
  line("lost_chains", Number(c.lostChains));
  line("by_directories", Number(c.byDirectories));
  line("by_files", Number(c.byFiles));
  line("directories", Number(c.directories));
  line("files", Number(c.files));
  line("fragmented_directories", Number(c.fragmentedDirectories));
  line("fragmented_files", Number(c.fragmentedFiles));
  line("cross_linked", Number(c.crossLinked));
  line("damage", Number(c.damage));
  line("fat_copies_differ", Number(c.fatCopiesDiffer));
}

// The columns of each kind must stand in the same order as the cells its item method passes to
// Row, since cells are matched to columns by position alone. A change to one needs the same change
// in the other.
void TextReportWriter::BeginList(ReportKind kind) {
  StartAnswer();
  switch (kind) {
    case ReportKind::Files:
    case ReportKind::Fragmented:
      Heading({{"FIRST", clusterWidth_},
               {"CLUSTERS", countWidth_},
               {"FRAGMENTS", 9},
               {"SIZE", sizeWidth_},
               {"ATTR", 6, false},
               {"FLAGS", 5, false},
               {"PATH", 0, false},
               {"EXTENTS", 0, false},
               {"MODIFIED", kTimeWidth, false},
               {"LONG_PATH", 0, false}});
      break;
    case ReportKind::CrossLinks:
      Heading({{"FIRST", clusterWidth_}, {"CLUSTERS", countWidth_}, {"OWNERS", 0, false}});
      break;
    case ReportKind::Bad:
      Heading({{"FIRST", clusterWidth_}, {"CLUSTERS", countWidth_}, {"OFFSET", offsetWidth_}});
      break;
    case ReportKind::Deleted:
      Heading({{"FIRST", clusterWidth_},
               {"SIZE", sizeWidth_},
               {"TYPE", 4, false},
               {"STATE", 12, false},
               {"RECOVERY", 18, false},
               {"PATH", 0, false},
               {"OWNER", 0, false},
               {"EXTENTS", 0, false},
               {"MODIFIED", kTimeWidth, false},
               {"LONG_PATH", 0, false}});
      break;
    case ReportKind::Damage:
      Heading({{"KIND", 0, false},
               {"CLUSTER", clusterWidth_},
               {"PATH", 0, false},
               {"DETAIL", 0, false}});
      break;
    case ReportKind::FatCopies:
      Heading({{"FIRST", clusterWidth_}, {"CLUSTERS", countWidth_}, {"VALUES", 0, false}});
      break;
    // No heading is set for these kinds, so rows sent after them would be dropped; the summary and
    // the lost chains have methods of their own.
    case ReportKind::Summary:
    case ReportKind::Lost:
    case ReportKind::Timeline:
      break;
  }
}

void TextReportWriter::File(const FileItem& f) {
  // Two fixed places: "R-" for reverse, "-X" for cross-linked, "RX" for both.
  std::string flags = "--";
  if (f.reverse) flags[0] = 'R';
  if (f.crossLinked) flags[1] = 'X';
  Row({Number(f.firstCluster), Number(f.clusters), Number(f.fragments), Number(f.size),
       FixedAttributes(f.attributes), flags, Path(f.path, volume_.utf8Names), ExtentText(f.extents),
       TimeText(f.times.modified), LongPath(f.longPath)});
}

// The owners share one cell, joined by two blanks, so their number varies without changing the
// number of columns. That cell is the last one, where its width pads no other.
void TextReportWriter::CrossLink(const CrossLinkItem& x) {
  std::string owners;
  for (const std::string& owner : x.owners) {
    if (!owners.empty()) owners += "  ";
    owners += Path(owner, volume_.utf8Names);
  }
  Row({Number(x.firstCluster), Number(x.clusters), owners});
}

void TextReportWriter::BadRun(const BadRunItem& b) {
  Row({Number(b.firstCluster), Number(b.clusters), Number(b.offset)});
}

void TextReportWriter::Deleted(const DeletedItem& d) {
  // Absent values become "-" and not an empty cell, so that the fields after them keep their
  // number for awk.
  Row({Number(d.firstCluster), Number(d.size), d.directory ? "dir" : "file",
       d.firstClusterState ? ReportStateName(*d.firstClusterState) : "-", RecoveryWord(d.state),
       Path(d.path, volume_.utf8Names),
       d.firstClusterOwner ? Path(*d.firstClusterOwner, volume_.utf8Names) : "-",
       ExtentText(d.extents), TimeText(d.times.modified), LongPath(d.longPath)});
}

void TextReportWriter::DamageFound(const DamageItem& d) {
  Row({d.kind, d.cluster ? Number(*d.cluster) : "-",
       d.path ? Path(*d.path, volume_.utf8Names) : "-", Path(d.detail, volume_.utf8Names)});
}

// The differing values share the last cell, joined by two blanks: 5 and 0 give "5  0".
void TextReportWriter::FatCopies(const FatCopiesItem& f) {
  std::string values;
  for (const uint32_t value : f.values) {
    if (!values.empty()) values += "  ";
    values += Number(value);
  }
  Row({Number(f.firstCluster), Number(f.clusters), values});
}

void TextReportWriter::BeginLost(uint64_t lostClusters, uint64_t lostChains) {
  StartAnswer();
  // Written directly, ahead of the heading. The order holds because StartAnswer has just emptied
  // the held list and Heading only stores its line.
  out_ << lostClusters << " lost clusters in " << lostChains << " chains\n";
  Heading({{"FIRST", clusterWidth_}, {"CLUSTERS", countWidth_}, {"EXTENTS", 0, false}});
}

void TextReportWriter::LostChain(const LostChainItem& l) {
  Row({Number(l.firstCluster), Number(l.clusters), ExtentText(l.extents)});
}

void TextReportWriter::BeginOwners() {
  StartAnswer();
  Heading({{"QUERY", 5, false},
           {"CLUSTER", std::max<size_t>(7, clusterWidth_)},
           {"SECTOR", sectorWidth_},
           {"AREA", 6, false},
           {"STATE", 12, false},
           {"INDEX", std::max<size_t>(5, countWidth_)},
           {"LOST", 4, false},
           {"OWNERS", 6},
           {"OWNER", 0, false},
           {"LONG_PATH", 0, false}});
}

void TextReportWriter::Owner(const OwnerAnswer& a) {
  const std::string query = Utf8ForTerminal(a.query);
  const std::string cluster = a.cluster ? Number(*a.cluster) : "-";
  const std::string sector = a.sector ? Number(*a.sector) : "-";
  const std::string state = a.state ? ReportStateName(*a.state) : "-";
  // A data cluster without owners shows 0, while another area without an owner shows "-", as the
  // question does not apply there.
  const std::string owners = a.area == ReportArea::Data || a.owner ? Number(a.owners.size()) : "-";
  Row({query, cluster, sector, ReportAreaName(a.area), state, a.index ? Number(*a.index) : "-",
       a.lost ? "lost" : "-", owners, a.owner ? Path(*a.owner, volume_.utf8Names) : "-",
       a.longPath ? LongPath(*a.longPath) : ""});
  // Each further owner of a cross-linked cluster on a line of its own, so that every line
  // names one owner.
  for (size_t i = 1; i < a.owners.size() && i < a.longPaths.size(); ++i) {
    Row({query, cluster, sector, ReportAreaName(a.area), state, "-", "-", owners,
         Path(a.owners[i], volume_.utf8Names), LongPath(a.longPaths[i])});
  }
}

void TextReportWriter::EndList() {
  WriteList();
}

void TextReportWriter::End() {
  // Prints nothing after an EndList, which has already emptied the list. The flush pushes out
  // buffered text, so that the stream's state covers it when the caller looks.
  WriteList();
  out_.flush();
}
