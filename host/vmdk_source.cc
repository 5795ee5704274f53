/*
 * Opens a VMDK image through a libvmdk loaded at run time and serves its bytes by offset. Open
 * works in steps, each of which can refuse the image: it loads the functions, opens the
 * descriptor, turns down a parent, checks each extent's name and file, and only then hands the
 * extent files to libvmdk through a libbfio pool. The resulting source owns one Handle, which
 * keeps library, image handle and pool together and tears them down in order. Reads go from ReadAt
 * through the chunk cache to Fetch.
 */
#include "host/vmdk_source.h"

#include <libbfio.h>
#include <libvmdk.h>

#include <cstring>

#include "host/shared_library.h"

namespace {

// The functions of libvmdk (and of the libbfio it reads its files with) that zirore calls,
// found in the library loaded apart.
struct VmdkLibrary {
  // The function pointers below point into this library, so it must stay loaded for as long as
  // they are called.
  std::shared_ptr<SharedLibrary> library;
// clang-format off
#define ZIRORE_VMDK_FUNCTIONS(X) \
  X(libvmdk_error_free) X(libvmdk_handle_initialize) X(libvmdk_handle_free) \
  X(libvmdk_handle_open) X(libvmdk_handle_close) X(libvmdk_handle_read_buffer_at_offset) \
  X(libvmdk_handle_open_extent_data_files_file_io_pool) X(libvmdk_handle_get_media_size) \
  X(libvmdk_handle_get_utf8_parent_filename_size) X(libvmdk_handle_get_utf8_parent_filename) \
  X(libvmdk_handle_get_number_of_extents) X(libvmdk_handle_get_extent_descriptor) \
  X(libvmdk_extent_descriptor_free) X(libvmdk_extent_descriptor_get_type) \
  X(libvmdk_extent_descriptor_get_utf8_filename_size) \
  X(libvmdk_extent_descriptor_get_utf8_filename) X(libbfio_pool_initialize) \
  X(libbfio_pool_free) X(libbfio_pool_append_handle) X(libbfio_file_initialize) \
  X(libbfio_file_set_name) X(libbfio_handle_free)
// clang-format on
#define ZIRORE_MEMBER(name) decltype(&::name) name = nullptr;
  ZIRORE_VMDK_FUNCTIONS(ZIRORE_MEMBER)
#undef ZIRORE_MEMBER

  bool Load(std::string* error) {
    library = SharedLibrary::Open(ZIRORE_LIBVMDK, error);
    if (!library) return false;
    bool found = true;
#define ZIRORE_FIND(name) found = library->Find(#name, &name) && found;
    // The lookup stands before "&& found", so it runs for each name even after one has failed; one
    // missing function still fails the whole load.
    ZIRORE_VMDK_FUNCTIONS(ZIRORE_FIND)
#undef ZIRORE_FIND
    if (!found && error) *error = std::string(ZIRORE_LIBVMDK) + " lacks a function zirore calls";
    return found;
  }
#undef ZIRORE_VMDK_FUNCTIONS
};

}  // namespace

class VmdkSource::Handle {
 public:
  // The result of initialize is not reported here: Open tests handle_ for null before using it.
  explicit Handle(VmdkLibrary library) : vmdk(std::move(library)) {
    (void)vmdk.libvmdk_handle_initialize(&handle_, nullptr);
  }
  // Close runs only after a successful open, and before free. The member vmdk is destroyed after
  // this body, so the library is still loaded for these calls.
  ~Handle() {
    if (opened_) (void)vmdk.libvmdk_handle_close(handle_, nullptr);
    if (handle_ != nullptr) (void)vmdk.libvmdk_handle_free(&handle_, nullptr);
    // The extent files outlive the handle that reads them; the pool frees its files.
    if (pool_ != nullptr) (void)vmdk.libbfio_pool_free(&pool_, nullptr);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  libvmdk_handle_t* get() const { return handle_; }
  bool Open(const std::string& path) {
    libvmdk_error_t* error = nullptr;
    opened_ = handle_ != nullptr &&
              vmdk.libvmdk_handle_open(handle_, path.c_str(), LIBVMDK_OPEN_READ, &error) == 1;
    vmdk.libvmdk_error_free(&error);
    return opened_;
  }
  // Opens the extent files, in the descriptor's order.
  bool OpenExtents(const std::vector<std::string>& names) {
    // An early return below leaves pool_, with the files appended so far, to the destructor.
    if (vmdk.libbfio_pool_initialize(&pool_, 0, 0, nullptr) != 1) return false;
    for (const std::string& name : names) {
      libbfio_handle_t* file = nullptr;
      if (vmdk.libbfio_file_initialize(&file, nullptr) != 1) return false;
      int entry = 0;
      // Until the append succeeds the file belongs to this function, which must free it on
      // failure. Afterwards the pool owns it, and freeing it here would free it twice.
      if (vmdk.libbfio_file_set_name(file, name.c_str(), name.size(), nullptr) != 1 ||
          vmdk.libbfio_pool_append_handle(pool_, &entry, file, LIBBFIO_OPEN_READ, nullptr) != 1) {
        (void)vmdk.libbfio_handle_free(&file, nullptr);
        return false;
      }
    }
    libvmdk_error_t* error = nullptr;
    const bool opened =
        vmdk.libvmdk_handle_open_extent_data_files_file_io_pool(handle_, pool_, &error) == 1;
    vmdk.libvmdk_error_free(&error);
    return opened;
  }

  const VmdkLibrary vmdk;

 private:
  libvmdk_handle_t* handle_ = nullptr;
  libbfio_pool_t* pool_ = nullptr;
  bool opened_ = false;
};

namespace {

constexpr uint64_t kChunkBytes = 64u << 10;

// The part before the last slash: "/vm/a.vmdk" gives "/vm", "a.vmdk" gives ".", and "/a.vmdk"
// gives "/", since cutting at position 0 would leave nothing.
std::string Directory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Reads a UTF-8 name through a pair of the library's size and value functions.
template <typename SizeOf, typename ValueOf>
std::string Name(SizeOf sizeOf, ValueOf valueOf) {
  size_t size = 0;
  if (sizeOf(&size) != 1 || size == 0) return {};
  std::string name(size, '\0');
  if (valueOf(reinterpret_cast<uint8_t*>(name.data()), size) != 1) return {};
  // The library's size counts the closing zero: "a.vmdk" comes as 7 bytes and is cut back to 6
  // here.
  name.resize(std::strlen(name.c_str()));
  return name;
}

// Tells a sparse file by its first four bytes; one that cannot be opened or is shorter than that
// counts as not sparse.
bool StartsWithSparseHeader(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char magic[4] = {};
  const bool sparse = std::fread(magic, 1, 4, file) == 4 &&
                      (std::memcmp(magic, "KDMV", 4) == 0 || std::memcmp(magic, "COWD", 4) == 0);
  std::fclose(file);
  return sparse;
}

}  // namespace

std::unique_ptr<VmdkSource> VmdkSource::Open(const std::string& path, std::string* error) {
  VmdkLibrary library;
  if (!library.Load(error)) return nullptr;
  auto handle = std::make_unique<Handle>(std::move(library));
  if (!handle->Open(path)) {
    *error = "a VMDK image that libvmdk cannot open (damaged, or a kind it does not read)";
    return nullptr;
  }
  // The local library was moved from above, so the functions are reached through the handle from
  // here on.
  const VmdkLibrary& api = handle->vmdk;
  libvmdk_handle_t* vmdk = handle->get();
  const std::string parent = Name(
      [&](size_t* size) {
        return api.libvmdk_handle_get_utf8_parent_filename_size(vmdk, size, nullptr);
      },
      [&](uint8_t* text, size_t size) {
        return api.libvmdk_handle_get_utf8_parent_filename(vmdk, text, size, nullptr);
      });
  if (!parent.empty()) {
    *error = "a VMDK snapshot over the parent image " + parent + ", which zirore does not open";
    return nullptr;
  }
  int count = 0;
  if (api.libvmdk_handle_get_number_of_extents(vmdk, &count, nullptr) != 1 || count < 1) {
    *error = "a VMDK image without extents";
    return nullptr;
  }
  // A sparse file with its descriptor inside is its own one extent, whatever it is called now.
  const bool selfContained = count == 1 && StartsWithSparseHeader(path);
  // files is what AddFilesRead reports, extents what libvmdk reads. A descriptor with two extents
  // gives three files and two extents; a self-contained image has its path once in each.
  std::vector<std::string> files{path};
  std::vector<std::string> extents;
  for (int i = 0; i < count; ++i) {
    libvmdk_extent_descriptor_t* extent = nullptr;
    if (api.libvmdk_handle_get_extent_descriptor(vmdk, i, &extent, nullptr) != 1) {
      *error = "a VMDK image whose extent " + std::to_string(i + 1) + " cannot be read";
      return nullptr;
    }
    int type = 0;
    // Type and name are both copied out before the descriptor is freed, so the refusals below have
    // nothing to release.
    const bool typed = api.libvmdk_extent_descriptor_get_type(extent, &type, nullptr) == 1;
    const std::string name = Name(
        [&](size_t* size) {
          return api.libvmdk_extent_descriptor_get_utf8_filename_size(extent, size, nullptr);
        },
        [&](uint8_t* text, size_t size) {
          return api.libvmdk_extent_descriptor_get_utf8_filename(extent, text, size, nullptr);
        });
    (void)api.libvmdk_extent_descriptor_free(&extent, nullptr);
    if (!typed || type == LIBVMDK_EXTENT_TYPE_ZERO || name.empty()) {
      *error = "a VMDK image with an extent that is no file, which zirore does not read";
      return nullptr;
    }
    if (selfContained) {
      extents.push_back(path);
      continue;
    }
    // Without a slash or a dot name, the joined path below stays an entry of the image's
    // directory: "a-s001.vmdk" passes, "../a-s001.vmdk" is refused.
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
      *error = "a VMDK descriptor naming the extent " + name +
               " outside its own directory, which zirore does not open";
      return nullptr;
    }
    const std::string extentPath = Directory(path) + "/" + name;
    if (KindOfPath(extentPath) != PathKind::RegularFile &&
        KindOfPath(extentPath) != PathKind::BlockDevice) {
      *error = "a VMDK descriptor whose extent file " + name + " is missing";
      return nullptr;
    }
    extents.push_back(extentPath);
    files.push_back(extentPath);
  }
  // Reached only when each extent has passed the checks above, so no extent file of a refused
  // descriptor is put in the pool.
  if (!handle->OpenExtents(extents)) {
    *error = "a VMDK image whose extent files libvmdk cannot read (damaged or missing)";
    return nullptr;
  }
  size64_t size = 0;
  if (api.libvmdk_handle_get_media_size(vmdk, &size, nullptr) != 1) {
    *error = "a VMDK image without a disk size";
    return nullptr;
  }
  return std::unique_ptr<VmdkSource>(new VmdkSource(std::move(handle), std::move(files), size));
}

VmdkSource::VmdkSource(std::unique_ptr<Handle> handle, std::vector<std::string> files,
                       uint64_t size)
    : handle_(std::move(handle)),
      files_(std::move(files)),
      size_(size),
      cache_(kChunkBytes, kContainerCacheBytes) {}

// Defaulted here because Handle is complete only in this file, and unique_ptr needs the complete
// type to delete it.
VmdkSource::~VmdkSource() = default;

bool VmdkSource::Fetch(uint64_t offset, std::span<uint8_t> buffer) {
  const VmdkLibrary& vmdk = handle_->vmdk;
  libvmdk_error_t* error = nullptr;
  const ssize_t got = vmdk.libvmdk_handle_read_buffer_at_offset(
      handle_->get(), buffer.data(), buffer.size(), static_cast<off64_t>(offset), &error);
  vmdk.libvmdk_error_free(&error);
  // The sign is tested first, since a negative result cast to size_t would become a huge number. A
  // short read counts as a failure, so a partly filled buffer is not passed off as a full one.
  return got >= 0 && static_cast<size_t>(got) == buffer.size();
}

bool VmdkSource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  return cache_.Read(offset, buffer, size_,
                     [this](uint64_t at, std::span<uint8_t> bytes) { return Fetch(at, bytes); });
}

void VmdkSource::AddFilesRead(std::vector<FileIdentity>* files) const {
  for (const std::string& file : files_) AddFileIdentity(file, files);
}
