/*
 * Reads the virtual disk inside a VHD or VHDX image through libvhdi, which is loaded while the
 * program runs. Open loads the library, lets a Handle open the image, refuses kinds it cannot
 * serve and takes the disk's size, in that order. Later reads go through the cache, which gets
 * Fetch as its way to the library.
 */
#include "host/vhdi_source.h"

#include <libvhdi.h>

#include <cstring>

#include "host/shared_library.h"

namespace {

// The functions of libvhdi that zirore calls, found in the library loaded apart.
struct VhdiLibrary {
  std::shared_ptr<SharedLibrary> library;
// clang-format off
#define ZIRORE_VHDI_FUNCTIONS(X) \
  X(libvhdi_error_free) X(libvhdi_file_initialize) X(libvhdi_file_free) X(libvhdi_file_open) \
  X(libvhdi_file_close) X(libvhdi_file_read_buffer_at_offset) X(libvhdi_file_get_media_size) \
  X(libvhdi_file_get_file_type) X(libvhdi_file_get_disk_type) \
  X(libvhdi_file_get_utf8_parent_filename_size) X(libvhdi_file_get_utf8_parent_filename)
// clang-format on
#define ZIRORE_MEMBER(name) decltype(&::name) name = nullptr;
  // decltype gives each pointer the type the libvhdi header declares without calling for the
  // function at link time.
  ZIRORE_VHDI_FUNCTIONS(ZIRORE_MEMBER)
#undef ZIRORE_MEMBER

  bool Load(std::string* error) {
    library = SharedLibrary::Open(ZIRORE_LIBVHDI, error);
    if (!library) return false;
    bool found = true;
// Find stands before && so that each function is looked up even after one has failed; found stays
// false once it is.
#define ZIRORE_FIND(name) found = library->Find(#name, &name) && found;
    ZIRORE_VHDI_FUNCTIONS(ZIRORE_FIND)
#undef ZIRORE_FIND
    if (!found && error) *error = std::string(ZIRORE_LIBVHDI) + " lacks a function zirore calls";
    return found;
  }
#undef ZIRORE_VHDI_FUNCTIONS
};

}  // namespace

// Owns one libvhdi file object and the library it came from. Members outlive the destructor's
// body, so the library is still loaded while the file is closed and freed.
class VhdiSource::Handle {
 public:
  explicit Handle(VhdiLibrary library) : vhdi(std::move(library)) {
    (void)vhdi.libvhdi_file_initialize(&file_, nullptr);
  }
  ~Handle() {
    if (opened_) (void)vhdi.libvhdi_file_close(file_, nullptr);
    if (file_ != nullptr) (void)vhdi.libvhdi_file_free(&file_, nullptr);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  libvhdi_file_t* get() const { return file_; }
  bool Open(const std::string& path) {
    libvhdi_error_t* error = nullptr;
    // opened_ is set only by a return of 1, and the destructor closes the file only then; freeing
    // the object is separate, as it exists before the opening.
    opened_ = file_ != nullptr &&
              vhdi.libvhdi_file_open(file_, path.c_str(), LIBVHDI_OPEN_READ, &error) == 1;
    vhdi.libvhdi_error_free(&error);
    return opened_;
  }

  const VhdiLibrary vhdi;

 private:
  libvhdi_file_t* file_ = nullptr;
  bool opened_ = false;
};

namespace {

// Blocks of a dynamic image are megabytes; this is a read of the FAT's or a directory's size.
constexpr uint64_t kChunkBytes = 64u << 10;

std::string ParentName(const VhdiLibrary& vhdi, libvhdi_file_t* file) {
  size_t size = 0;
  if (vhdi.libvhdi_file_get_utf8_parent_filename_size(file, &size, nullptr) != 1 || size == 0)
    return "?";
  std::string name(size, '\0');
  if (vhdi.libvhdi_file_get_utf8_parent_filename(file, reinterpret_cast<uint8_t*>(name.data()),
                                                 size, nullptr) != 1)
    return "?";
  // The buffer's size may count the closing zero byte, so the name is cut at its first one;
  // c_str() guarantees one even when the buffer is full.
  name.resize(std::strlen(name.c_str()));
  return name.empty() ? "?" : name;
}

}  // namespace

std::unique_ptr<VhdiSource> VhdiSource::Open(const std::string& path, std::string* error) {
  VhdiLibrary library;
  if (!library.Load(error)) return nullptr;
  auto handle = std::make_unique<Handle>(std::move(library));
  if (!handle->Open(path)) {
    *error = "a VHD or VHDX image that libvhdi cannot open (damaged, or a kind it does not read)";
    return nullptr;
  }
  const VhdiLibrary& vhdi = handle->vhdi;
  int fileType = LIBVHDI_FILE_TYPE_UNKNOWN;
  (void)vhdi.libvhdi_file_get_file_type(handle->get(), &fileType, nullptr);
  const bool vhdx = fileType == LIBVHDI_FILE_TYPE_VHDX;
  const char* name = vhdx ? "VHDX" : "VHD";
  uint32_t diskType = 0;
  if (vhdi.libvhdi_file_get_disk_type(handle->get(), &diskType, nullptr) != 1) {
    *error = std::string("a ") + name + " image of no known kind";
    return nullptr;
  }
  // A differencing image stores only what changed from its parent, so alone it would not give the
  // whole disk.
  if (diskType == LIBVHDI_DISK_TYPE_DIFFERENTIAL) {
    *error = std::string("a differencing ") + name + " image over the parent image " +
             ParentName(vhdi, handle->get()) + ", which zirore does not open";
    return nullptr;
  }
  size64_t size = 0;
  if (vhdi.libvhdi_file_get_media_size(handle->get(), &size, nullptr) != 1) {
    *error = std::string("a ") + name + " image without a disk size";
    return nullptr;
  }
  return std::unique_ptr<VhdiSource>(new VhdiSource(std::move(handle), path, size, vhdx));
}

VhdiSource::VhdiSource(std::unique_ptr<Handle> handle, std::string path, uint64_t size, bool vhdx)
    : handle_(std::move(handle)),
      path_(std::move(path)),
      size_(size),
      vhdx_(vhdx),
      cache_(kChunkBytes, kContainerCacheBytes) {}

// Defined here, where Handle is complete, as unique_ptr needs to delete it.
VhdiSource::~VhdiSource() = default;

bool VhdiSource::Fetch(uint64_t offset, std::span<uint8_t> buffer) {
  const VhdiLibrary& vhdi = handle_->vhdi;
  libvhdi_error_t* error = nullptr;
  const ssize_t got = vhdi.libvhdi_file_read_buffer_at_offset(
      handle_->get(), buffer.data(), buffer.size(), static_cast<off64_t>(offset), &error);
  vhdi.libvhdi_error_free(&error);
  // A short read counts as failure, so the caller never takes a partly filled buffer for a whole
  // one.
  return got >= 0 && static_cast<size_t>(got) == buffer.size();
}

bool VhdiSource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  return cache_.Read(offset, buffer, size_,
                     [this](uint64_t at, std::span<uint8_t> bytes) { return Fetch(at, bytes); });
}

void VhdiSource::AddFilesRead(std::vector<FileIdentity>* files) const {
  // One path is enough: Open refuses images that need a parent.
  AddFileIdentity(path_, files);
}
