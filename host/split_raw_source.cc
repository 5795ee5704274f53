/*
 * Finds the numbered files of a split raw disk and serves them as one range of bytes. Pieces turns
 * the first file's name into the ordered list, which Open opens while adding up where each one
 * starts. Reads and run queries then look up the piece by those ascending starts and turn the
 * joined offset into one inside that piece's file.
 */
#include "host/split_raw_source.h"

#include <algorithm>
#include <filesystem>

namespace {

// More pieces than a split of any disk makes into files of a useful size.
constexpr uint64_t kMostPieces = 100000;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// `prefix` followed by `number` written in `width` digits with leading zeros.
std::string Numbered(const std::string& prefix, uint64_t number, size_t width) {
  std::string digits = std::to_string(number);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return prefix + digits;
}

bool IsPieceFile(const std::string& path) {
  const PathKind kind = KindOfPath(path);
  return kind == PathKind::RegularFile || kind == PathKind::BlockDevice;
}

// The highest number a sibling `prefix` + `width` digits carries in the directory.
uint64_t HighestSibling(const std::string& prefix, size_t width) {
  const std::filesystem::path whole(prefix);
  const std::string stem = whole.filename().string();
  std::filesystem::path directory = whole.parent_path();
  if (directory.empty()) directory = ".";
  std::error_code error;
  uint64_t highest = 0;
  // The error_code overloads keep the scan from throwing; a failure ends it with the highest
  // number seen so far, 0 when the directory cannot be opened.
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() != stem.size() + width || name.compare(0, stem.size(), stem) != 0) continue;
    uint64_t number = 0;
    bool digits = true;
    for (size_t i = stem.size(); i < name.size() && digits; ++i) {
      digits = IsDigit(name[i]);
      // The cap leaves room for the next multiplication by ten, so a long number cannot wrap
      // round.
      number = std::min(number * 10 + static_cast<uint64_t>(name[i] - '0'), UINT64_MAX / 16);
    }
    if (digits) highest = std::max(highest, number);
  }
  return highest;
}

}  // namespace

std::vector<std::string> SplitRawSource::Pieces(const std::string& path, std::string* missing) {
  missing->clear();
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t width = 0;
  while (width < path.size() - nameStart && IsDigit(path[path.size() - 1 - width])) ++width;
  if (width < 3 || width > 9) return {};
  const std::string prefix = path.substr(0, path.size() - width);
  // disk.001 gives width 3 and prefix "disk." and passes; disk.002 and disk.101 do not, as only
  // 001 starts a list.
  if (path.substr(prefix.size()) != Numbered("", 1, width)) return {};
  std::vector<std::string> pieces{path};
  for (uint64_t number = 2; number < kMostPieces; ++number) {
    const std::string next = Numbered(prefix, number, width);
    // After 999 at width 3 comes 1000, a longer name, which ends the list.
    if (next.size() != path.size() || !IsPieceFile(next)) break;
    pieces.push_back(next);
  }
  if (pieces.size() < 2) return {};
  // Numbers run from 1 without a gap, so the count is also the last number: with 001, 002 and 004
  // present, 4 > 2 and 003 is named missing.
  if (HighestSibling(prefix, width) > pieces.size())
    *missing = Numbered(prefix, pieces.size() + 1, width);
  return pieces;
}

std::unique_ptr<SplitRawSource> SplitRawSource::Open(const std::vector<std::string>& names,
                                                     std::string* error) {
  std::vector<Piece> pieces;
  uint64_t size = 0;
  for (const std::string& name : names) {
    std::unique_ptr<FileSource> file = FileSource::Open(name, error);
    if (!file) return nullptr;
    const uint64_t length = file->Size();
    pieces.push_back({std::move(file), size});
    size += length;
  }
  return std::unique_ptr<SplitRawSource>(new SplitRawSource(std::move(pieces), size));
}

bool SplitRawSource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  // Compared by subtraction, since offset + size could wrap.
  if (offset > size_ || buffer.size() > size_ - offset) return false;
  // The first piece past the offset, found by halving.
  auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                [](uint64_t at, const Piece& p) { return at < p.start; });
  size_t done = 0;
  while (done < buffer.size()) {
    if (piece == pieces_.begin()) return false;
    const Piece& in = *(piece - 1);
    // With pieces of 100 and 50 bytes, 30 bytes from offset 90 take 10 at 90 in the first, then 20
    // at 90 + 10 - 100 = 0 in the second.
    const uint64_t at = offset + done - in.start;
    const uint64_t length = in.file->Size();
    // An empty piece holds nothing to take, so the next one is tried.
    if (at >= length) {
      if (piece == pieces_.end()) return false;
      ++piece;
      continue;
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(length - at, buffer.size() - done));
    if (!in.file->ReadAt(at, buffer.subspan(done, take))) return false;
    done += take;
    if (piece == pieces_.end()) break;
    ++piece;
  }
  return done == buffer.size();
}

bool SplitRawSource::FileRunAt(uint64_t offset, uint64_t length, FileRun* run) const {
  if (offset > size_ || length > size_ - offset) return false;
  const auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                      [](uint64_t at, const Piece& p) { return at < p.start; });
  if (piece == pieces_.begin()) return false;
  const Piece& in = *(piece - 1);
  // A run over a seam reaches past the end of this piece's file, which FileRunAt answers with
  // false.
  return in.file->FileRunAt(offset - in.start, length, run);
}

void SplitRawSource::AddFilesRead(std::vector<FileIdentity>* files) const {
  for (const Piece& piece : pieces_) piece.file->AddFilesRead(files);
}
