/*
 * Reads the disk inside an EnCase image through libewf, whose functions are looked up at run time.
 * Open loads them, globs the segments, checks how the last one ends, and only then opens the whole
 * set in a Handle that owns both the library and the libewf handle. ReadAt goes through the chunk
 * cache, which calls Fetch for chunks it does not hold. Fetch turns short reads and checksum
 * errors into failures, so that damaged chunks are not kept as good data.
 */
#include "host/ewf_source.h"

#include <libewf.h>

#include <cctype>
#include <cstring>

#include "host/shared_library.h"

namespace {

// The functions of libewf that zirore calls, found in the library loaded apart.
struct EwfLibrary {
  // Held beside the pointers found in it, so that every copy of this struct keeps the library with
  // them.
  std::shared_ptr<SharedLibrary> library;
// clang-format off
#define ZIRORE_EWF_FUNCTIONS(X) \
  X(libewf_glob) X(libewf_glob_free) X(libewf_error_free) X(libewf_handle_initialize) \
  X(libewf_handle_free) X(libewf_handle_open) X(libewf_handle_close) \
  X(libewf_handle_read_random) X(libewf_handle_get_media_size) X(libewf_handle_get_chunk_size) \
  X(libewf_handle_set_read_zero_chunk_on_error) X(libewf_handle_get_number_of_checksum_errors) \
  X(libewf_handle_get_checksum_error)
// clang-format on
#define ZIRORE_MEMBER(name) decltype(&::name) name = nullptr;
  // Each function becomes a null pointer member of the same name, typed from libewf's own header,
  // so calls through it are checked by the compiler.
  ZIRORE_EWF_FUNCTIONS(ZIRORE_MEMBER)
#undef ZIRORE_MEMBER

  bool Load(std::string* error) {
    library = SharedLibrary::Open(ZIRORE_LIBEWF, error);
    if (!library) return false;
    bool found = true;
// Find stands before `found`, so the remaining names are still looked up after one is missing.
#define ZIRORE_FIND(name) found = library->Find(#name, &name) && found;
    ZIRORE_EWF_FUNCTIONS(ZIRORE_FIND)
#undef ZIRORE_FIND
    if (!found && error) *error = std::string(ZIRORE_LIBEWF) + " lacks a function zirore calls";
    return found;
  }
#undef ZIRORE_EWF_FUNCTIONS
};

}  // namespace

// Owns one libewf handle together with the functions needed to close and free it. It cannot be
// copied, as two owners would free the same handle twice.
class EwfSource::Handle {
 public:
  // A failure here is not reported at once: if handle_ stays null, Open returns false.
  explicit Handle(EwfLibrary library) : ewf(std::move(library)) {
    (void)ewf.libewf_handle_initialize(&handle_, nullptr);
  }
  // Closes only what was opened, and closes before freeing. The members, `ewf` among them, are
  // still alive while this body runs.
  ~Handle() {
    if (opened_) (void)ewf.libewf_handle_close(handle_, nullptr);
    if (handle_ != nullptr) (void)ewf.libewf_handle_free(&handle_, nullptr);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  libewf_handle_t* get() const { return handle_; }
  // The pointers borrow the strings of `names`, which must stay unchanged during the call.
  bool Open(const std::vector<std::string>& names) {
    std::vector<char*> pointers;
    for (const std::string& name : names) pointers.push_back(const_cast<char*>(name.c_str()));
    libewf_error_t* error = nullptr;
    opened_ = handle_ != nullptr &&
              ewf.libewf_handle_open(handle_, pointers.data(), static_cast<int>(pointers.size()),
                                     LIBEWF_OPEN_READ, &error) == 1;
    ewf.libewf_error_free(&error);
    return opened_;
  }

  const EwfLibrary ewf;

 private:
  libewf_handle_t* handle_ = nullptr;
  bool opened_ = false;
};

namespace {

// The segment names libewf's glob finds beside the first.
std::vector<std::string> GlobSegments(const EwfLibrary& ewf, const std::string& path) {
  // The names are copied into strings before libewf's array is freed. A failed glob gives an empty
  // list, which EwfSource::Open reports.
  char** names = nullptr;
  int count = 0;
  libewf_error_t* error = nullptr;
  std::vector<std::string> segments;
  if (ewf.libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &error) ==
      1) {
    for (int i = 0; i < count; ++i) segments.emplace_back(names[i]);
    (void)ewf.libewf_glob_free(names, count, nullptr);
  }
  ewf.libewf_error_free(&error);
  return segments;
}

// How a segment file ends: with the "done" section of the last segment, the "next" section of
// one that others follow, or neither (a segment cut short).
enum class SegmentEnd { Done, Next, Unknown };

// Follows the chain of section descriptors (a 16-byte type, then the next one's offset) from
// past the 13-byte file header.
SegmentEnd LastSection(const std::string& path) {
  std::unique_ptr<FileSource> file = FileSource::Open(path, nullptr);
  if (!file) return SegmentEnd::Unknown;
  uint64_t offset = 13;
  // A bound on the work a very long chain can cause; reaching it gives Unknown.
  for (int steps = 0; steps < 1000000; ++steps) {
    uint8_t descriptor[24];
    if (!file->ReadAt(offset, descriptor)) return SegmentEnd::Unknown;
    // strnlen stops at 16, because a type that fills its field has no terminating zero.
    const std::string type(reinterpret_cast<const char*>(descriptor),
                           strnlen(reinterpret_cast<const char*>(descriptor), 16));
    if (type == "done") return SegmentEnd::Done;
    if (type == "next") return SegmentEnd::Next;
    uint64_t next = 0;
    // The next offset is little-endian, so its last byte is taken first: 0D 01 followed by six
    // zeros gives 0x10D, or 269.
    for (int i = 7; i >= 0; --i) next = next << 8 | descriptor[16 + i];
    // Offsets must grow, so a descriptor that points at itself or backwards ends the walk instead
    // of looping.
    if (next <= offset) return SegmentEnd::Unknown;
    offset = next;
  }
  return SegmentEnd::Unknown;
}

// The name of the segment after `path`: .E01 ... .E99, then .EAA onwards as libewf names them.
std::string NextSegmentName(const std::string& path) {
  // "disk.E09" gives "disk.E10". A name ending in 99 or not in two digits gives "after disk.E99"
  // and the like. The result is used only in the error message.
  std::string name = path;
  const size_t n = name.size();
  if (n >= 2 && isdigit(static_cast<unsigned char>(name[n - 1])) &&
      isdigit(static_cast<unsigned char>(name[n - 2])) && name.compare(n - 2, 2, "99") != 0) {
    const int number = (name[n - 2] - '0') * 10 + (name[n - 1] - '0') + 1;
    name[n - 2] = static_cast<char>('0' + number / 10);
    name[n - 1] = static_cast<char>('0' + number % 10);
    return name;
  }
  return "after " + name;
}

}  // namespace

// `error` must not be null: the failures below write through it without a test.
std::unique_ptr<EwfSource> EwfSource::Open(const std::string& path, std::string* error) {
  EwfLibrary ewf;
  if (!ewf.Load(error)) return nullptr;
  std::vector<std::string> segments = GlobSegments(ewf, path);
  if (segments.empty()) {
    *error = "an EnCase image whose segments cannot be found";
    return nullptr;
  }
  // libewf opens a set cut short as if it were whole; the last segment says whether it is.
  if (LastSection(segments.back()) == SegmentEnd::Next) {
    *error = "an EnCase image whose segment " + NextSegmentName(segments.back()) + " is missing";
    return nullptr;
  }
  // The functions move into the handle here, so `ewf` must not be used from this line on; later
  // calls go through `api`.
  auto handle = std::make_unique<Handle>(std::move(ewf));
  if (!handle->Open(segments)) {
    *error = "an EnCase image (" + std::to_string(segments.size()) +
             (segments.size() == 1 ? " segment" : " segments") +
             ") that libewf cannot open: a segment missing or damaged";
    return nullptr;
  }
  const EwfLibrary& api = handle->ewf;
  size64_t size = 0;
  size32_t chunk = 0;
  if (api.libewf_handle_get_media_size(handle->get(), &size, nullptr) != 1) {
    *error = "an EnCase image without a disk size";
    return nullptr;
  }
  // The chunk size only sets the unit in which the cache reads, so a default will do when libewf
  // gives none.
  if (api.libewf_handle_get_chunk_size(handle->get(), &chunk, nullptr) != 1 || chunk == 0)
    chunk = 32768;
  // A chunk that fails its checksum is an unreadable one, not one of zeros.
  (void)api.libewf_handle_set_read_zero_chunk_on_error(handle->get(), 0, nullptr);
  return std::unique_ptr<EwfSource>(
      new EwfSource(std::move(handle), std::move(segments), size, chunk));
}

EwfSource::EwfSource(std::unique_ptr<Handle> handle, std::vector<std::string> segments,
                     uint64_t size, uint64_t chunkBytes)
    : handle_(std::move(handle)),
      segments_(std::move(segments)),
      size_(size),
      cache_(chunkBytes, kContainerCacheBytes) {}

// Defined here because Handle is complete only in this file, and destroying handle_ needs the
// complete type.
EwfSource::~EwfSource() = default;

// Fills the buffer from libewf for the cache, or fails as a whole.
bool EwfSource::Fetch(uint64_t offset, std::span<uint8_t> buffer) {
  const EwfLibrary& api = handle_->ewf;
  libewf_error_t* error = nullptr;
  const ssize_t got = api.libewf_handle_read_random(handle_->get(), buffer.data(), buffer.size(),
                                                    static_cast<off64_t>(offset), &error);
  api.libewf_error_free(&error);
  if (got < 0 || static_cast<size_t>(got) != buffer.size()) return false;
  // libewf hands back a chunk that failed its checksum and only notes its sectors.
  uint32_t errors = 0;
  // Without a count of errors, the read stands on its length alone.
  if (api.libewf_handle_get_number_of_checksum_errors(handle_->get(), &errors, nullptr) != 1)
    return true;
  // The sectors read, with the end excluded and rounded up: 32768 bytes at offset 32768 are
  // sectors 64 to 128.
  const uint64_t first = offset / 512;
  const uint64_t end = (offset + buffer.size() + 511) / 512;
  for (uint32_t i = 0; i < errors; ++i) {
    uint64_t start = 0;
    uint64_t count = 0;
    if (api.libewf_handle_get_checksum_error(handle_->get(), i, &start, &count, nullptr) != 1)
      continue;
    // Fails when the two ranges overlap. For sectors 64 to 128, an error at 100 of 64 sectors
    // fails the read; one starting at 128 does not touch it.
    if (start < end && first < start + count) return false;
  }
  return true;
}

// The cache checks the range against size_ and asks Fetch for whole chunks.
bool EwfSource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  return cache_.Read(offset, buffer, size_,
                     [this](uint64_t at, std::span<uint8_t> bytes) { return Fetch(at, bytes); });
}

// Every segment counts as a file being read, not only the one the path names.
void EwfSource::AddFilesRead(std::vector<FileIdentity>* files) const {
  for (const std::string& segment : segments_) AddFileIdentity(segment, files);
}
