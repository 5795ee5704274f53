/*
 * Writes a volume as one DFXML document: the live files and directories in tree order, then the
 * deleted entries, each as a fileobject with times, byte runs and, if asked for, digests.
 * DfxmlWriter::Run sets the order: Head opens the dfxml and volume elements and leaves them open,
 * Files and DeletedFiles fill them, and Run closes them. Both passes build a FileObject and hand
 * it to Write, sharing the id counter, the hasher and the failure flag. A file that cannot be
 * hashed is still listed, without digests, and the exit code is then 1.
 */
#include "report/dfxml_report.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/deleted_clusters.h"
#include "analysis/deleted_entries.h"
#include "analysis/exfat_deleted.h"
#include "analysis/ownership.h"
#include "fs/entry_times.h"
#include "host/xml_writer.h"
#include "report/content_hasher.h"
#include "report/disk_text.h"

namespace {

// Any other text falls through to "exfat", so a new type needs a line here and in
// FileSystemNumber.
const char* FileSystemName(const std::string& fatType) {
  if (fatType == "FAT12") return "fat12";
  if (fatType == "FAT16") return "fat16";
  if (fatType == "FAT32") return "fat32";
  return "exfat";
}

// The Sleuth Kit's number for the file system, which fiwalk writes as ftype.
const char* FileSystemNumber(const std::string& fatType) {
  if (fatType == "FAT12") return "2";
  if (fatType == "FAT16") return "4";
  if (fatType == "FAT32") return "8";
  return "10";
}

// One fileobject's values.
struct FileObject {
  std::string path;  // UTF-8, "/" between names, no leading "/"
  bool directory = false;
  bool allocated = true;
  uint64_t size = 0;
  // Borrowed, so what it points to must live until Write has run. Null leaves the time elements
  // out.
  const StoredTimes* times = nullptr;
  std::vector<uint32_t> clusters;  // the file's, in order
  // Unset when nothing was hashed or hashing failed; Write then puts no hashdigest.
  std::optional<std::vector<FileDigest>> digests;
};

// Holds the state of one document, so Run is meant to be called once on each object.
class DfxmlWriter {
 public:
  DfxmlWriter(ReportVolume& volume, std::span<const DigestKind> digests, bool progress,
              std::ostream& out, std::ostream& err)
      : v_(volume), xml_(out), err_(err), seen_(volume.table().LastCluster()) {
    // Without digests there is no hasher, and each pass tests for that before it hashes.
    if (!digests.empty()) hasher_.emplace(volume, digests, progress, err);
  }

  int Run() {
    Head();
    Files();
    DeletedFiles();
    if (hasher_) hasher_->End();
    xml_.End();  // volume
    xml_.End();  // dfxml
    // Asked after the last element is closed, so a document that could not be written gives 1 even
    // when every file was read.
    std::string reason;
    if (!xml_.Finish(&reason)) {
      err_ << "zirore: the DFXML document could not be written: " << reason << '\n';
      return 1;
    }
    return failed_ ? 1 : 0;
  }

 private:
  void Head() {
    const VolumeFacts& f = v_.facts();
    xml_.Start("dfxml");
    xml_.Attribute("xmlns", "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML");
    xml_.Attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    xml_.Attribute("xmlns:dc", "http://purl.org/dc/elements/1.1/");
    xml_.Attribute("version", "1.0");
    xml_.Start("metadata");
    xml_.Element("dc:type", "Disk Image");
    xml_.End();
    xml_.Start("creator");
    xml_.Attribute("version", "1.0");
    xml_.Element("program", "zirore");
    xml_.Element("version", ZIRORE_VERSION);
    xml_.End();
    xml_.Start("source");
    xml_.Element("image_filename", Utf8ForXml(f.image));
    xml_.End();
    xml_.Start("volume");
    xml_.Attribute("offset", std::to_string(f.offset));
    xml_.Element("partition_offset", f.offset);
    xml_.Element("sector_size", f.bytesPerSector);
    // As fiwalk: the block is the cluster, the blocks are counted in sectors.
    xml_.Element("block_size", v_.geometry().ClusterBytes());
    xml_.Element("ftype", FileSystemNumber(f.fatType));
    xml_.Element("ftype_str", FileSystemName(f.fatType));
    xml_.Element("block_count", f.totalSectors);
    xml_.Element("first_block", uint64_t{0});
    // Blocks count from 0: 2880 sectors end at 2879. An empty volume gives 0 instead of going
    // below it.
    xml_.Element("last_block", f.totalSectors == 0 ? 0 : f.totalSectors - 1);
  }

  void Files() {
    const FileTree& tree = v_.tree();
    ForEachInTreeOrder(tree, [&](uint32_t node) {
      // The root has no name to list; its children are visited as nodes of their own.
      if (node == FileTree::kRoot) return true;
      const TreeNode& n = tree[node];
      FileObject file;
      file.path = tree.LongPath(node);
      file.directory = n.IsDirectory();
      file.times = &n.times;
      // This call also sets file.size, so the test for something to hash has to come after it.
      file.clusters = NodeContents(v_, node, &file.size, seen_);
      if (hasher_ && file.size > 0) {
        file.digests.emplace();
        // An exFAT file may have a valid length shorter than its size. A directory is hashed over
        // its whole size.
        const uint64_t valid = file.directory ? file.size : v_.ValidSize(node);
        std::string reason;
        // A failure does not end the walk: Failed drops the digests and the object is still
        // written below.
        if (!hasher_->Hash(file.clusters, file.size, valid, &*file.digests, &reason))
          Failed(file, reason);
      }
      Write(file);
      return true;
    });
  }

  void DeletedFiles() {
    const FileTree& tree = v_.tree();
    const uint32_t clusterBytes = v_.geometry().ClusterBytes();
    // An exFAT volume has its own deleted entry sets and its own way to predict clusters, so it is
    // done here and never reaches the FAT scan.
    if (const ExfatVolume* exfat = v_.exfat()) {
      for (const ExfatDeletedEntry& d :
           ExfatDeletedEntries(v_.reader(), v_.geometry(), v_.table(), exfat->Deleted())) {
        const std::string directory = tree.LongPath(d.directory);
        FileObject file;
        // insidePath is joined with no separator after it, so it must be empty or end in "/". For
        // the root, whose path is empty, no leading "/" is put in.
        file.path = (directory.empty() ? "" : directory + "/") + d.insidePath + d.set.name;
        Deleted(file, d.set.IsDirectory(), d.set.dataLength, d.set.validDataLength,
                ExfatPredictedClusters(v_.table(), d.set, clusterBytes), &d.set.times,
                clusterBytes);
      }
      return;
    }
    const bool allRead = ForEachDeletedEntry(
        v_.reader(), v_.geometry(), v_.table(), tree, [&](const DeletedEntry& e) {
          const std::string directory = tree.LongPath(e.directory);
          FileObject file;
          file.path = RecoveredPath((directory.empty() ? "" : directory + "/") + e.insideLongPath +
                                    e.longName);
          // Clamped, not truncated, to 32 bits: a plain cast would turn 5 GiB into 1 GiB and
          // predict too few clusters.
          const auto cut = static_cast<uint32_t>(std::min<uint64_t>(e.size, UINT32_MAX));
          Deleted(file, e.IsDirectory(), e.size, e.size,
                  PredictedClusters(v_.table(), e.startCluster, cut, e.IsDirectory(), clusterBytes),
                  &e.times, clusterBytes);
        });
    // The entries found in other directories are already written by now; the failure only adds a
    // line and sets the exit code.
    if (!allRead) {
      failed_ = true;
      err_ << "zirore: " << v_.facts().image
           << ": a directory could not be read again for deleted entries\n";
    }
  }

  // A deleted entry: its predicted clusters, hashed when they are all still free.
  void Deleted(FileObject& file, bool directory, uint64_t size, uint64_t validSize,
               std::vector<uint32_t> predicted, const StoredTimes* times, uint32_t clusterBytes) {
    file.directory = directory;
    file.allocated = false;
    file.size = size;
    file.times = times;
    const auto cut = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    file.clusters = std::move(predicted);
    // A FAT directory's size field is 0: as a live one, it is as large as its clusters.
    if (directory && v_.exfat() == nullptr)
      file.size = uint64_t{file.clusters.size()} * clusterBytes;
    // Recovery is judged on the predicted clusters, which were moved into file.clusters above;
    // `predicted` must not be used after that.
    const Recovery recovery = RecoveryOf(v_.table(), file.clusters, cut, directory);
    // Clusters that hold less than the file (the volume ends, or past 4 GiB, which the
    // prediction does not follow) give no digest of it.
    const bool whole = uint64_t{file.clusters.size()} * clusterBytes >= size;
    // With clusters of 4096 bytes, a size of 10000 needs three (12288); two hold only 8192 and
    // give no digest. Unlike in Files, directories are not hashed here.
    if (hasher_ && !directory && size > 0 && whole && recovery == Recovery::Recoverable) {
      file.digests.emplace();
      std::string reason;
      if (!hasher_->Hash(file.clusters, size, validSize, &*file.digests, &reason))
        Failed(file, reason);
    }
    // Written whether or not the contents can be recovered, so every deleted entry passed in is
    // listed.
    Write(file);
  }

  // The "?" that a deletion put in an 8.3 name's first place, as "_", as The Sleuth Kit names
  // deleted files; no long name holds a "?".
  static std::string RecoveredPath(std::string path) {
    // Looks at the start of each path component, so deleted parent directories are covered too:
    // "?IR/?EADME.TXT" becomes "_IR/_EADME.TXT".
    for (size_t i = 0; i < path.size(); ++i) {
      if (path[i] == '?' && (i == 0 || path[i - 1] == '/')) path[i] = '_';
    }
    return path;
  }

  // Call only after a failed Hash: it uses hasher_ without a test. Later files are hashed with the
  // same hasher, so End must leave it usable.
  void Failed(FileObject& file, const std::string& reason) {
    // Digests begun before the failure must not reach the document as if they were the file's.
    file.digests.reset();
    failed_ = true;
    hasher_->End();
    err_ << "zirore: " << v_.facts().image << ": " << Utf8ForTerminal(file.path) << ": " << reason
         << '\n';
  }

  void Write(const FileObject& file) {
    xml_.Start("fileobject");
    xml_.Element("filename", Utf8ForXml(file.path));
    // Ids run from 1 in document order, and the deleted entries carry on from the live ones.
    xml_.Element("id", ++id_);
    xml_.Element("name_type", file.directory ? "d" : "r");
    xml_.Element("filesize", file.size);
    xml_.Element(file.allocated ? "alloc" : "unalloc", "1");
    xml_.Element("meta_type", file.directory ? "2" : "1");
    if (file.times) Times(*file.times);
    Runs(file);
    if (file.digests) {
      for (const FileDigest& d : *file.digests)
        xml_.Element("hashdigest", d.hex, "type", std::string(DigestKindName(d.kind)));
    }
    xml_.End();
  }

  void Times(const StoredTimes& stored) {
    const EntryTimes times = DecodeEntryTimes(stored);
    Time("mtime", times.modified);
    Time("atime", times.accessed);
    Time("crtime", times.created);
  }

  // A time with its precision in seconds: a date alone to the day, FAT's clock to its two
  // seconds, hundredths where they are stored.
  void Time(const char* name, const std::optional<EntryTime>& time) {
    // A time that is not set gets no element at all.
    if (!time) return;
    if (!time->hasClock) {
      // A copy, since the caller's value is const. With the clock flag set it is formatted as a
      // full time, and the precision of 86400 seconds tells that only the day is known.
      EntryTime midnight = *time;
      midnight.hasClock = true;
      xml_.Element(name, FormatEntryTime(midnight), "prec", "86400");
      return;
    }
    xml_.Element(name, FormatEntryTime(*time), "prec", time->hasHundredths ? "0.01" : "2");
  }

  // The runs of consecutive clusters that hold the file's bytes, the last cut at its end.
  void Runs(const FileObject& file) {
    const uint64_t clusterBytes = v_.geometry().ClusterBytes();
    uint64_t at = 0;
    bool started = false;
    // Stops at whichever ends first, the clusters or the size. Clusters past the size are not
    // listed, and too few clusters give runs that add up to less than filesize.
    for (size_t i = 0; i < file.clusters.size() && at < file.size;) {
      size_t run = 1;
      // Clusters 5, 6, 7, 9 of 4096 bytes with a size of 14000 give two runs: 12288 bytes at file
      // offset 0, then 1712 at 12288.
      while (i + run < file.clusters.size() && file.clusters[i + run] == file.clusters[i] + run)
        ++run;
      const uint64_t length = std::min<uint64_t>(run * clusterBytes, file.size - at);
      const uint64_t image = v_.ClusterOffset(file.clusters[i]);
      // Opened at the first run only, so an empty file gets no empty byte_runs element.
      if (!started) xml_.Start("byte_runs");
      started = true;
      xml_.Start("byte_run");
      xml_.Attribute("file_offset", std::to_string(at));
      // ClusterOffset counts from the start of the image, so the volume's offset is taken off:
      // 1064960 in a volume at 1048576 is 16384.
      xml_.Attribute("fs_offset", std::to_string(image - v_.facts().offset));
      xml_.Attribute("img_offset", std::to_string(image));
      xml_.Attribute("len", std::to_string(length));
      xml_.End();
      at += length;
      i += run;
    }
    if (started) xml_.End();
  }

  ReportVolume& v_;
  XmlWriter xml_;
  std::ostream& err_;
  std::optional<ContentHasher> hasher_;
  // One set for the whole walk of live files, passed to every NodeContents call.
  ClusterSet seen_;
  uint64_t id_ = 0;
  // Once set it stays set; the run goes on to the end and Run then returns 1.
  bool failed_ = false;
};

}  // namespace

int WriteDfxml(ReportVolume& volume, std::span<const DigestKind> digests, bool progress,
               std::ostream& out, std::ostream& err) {
  return DfxmlWriter(volume, digests, progress, out, err).Run();
}
