#include "host/qcow_source.h"

#include <libqcow.h>

#include "host/shared_library.h"

namespace {

// The functions of libqcow that zirore calls, found in the library loaded apart.
struct QcowLibrary {
  std::shared_ptr<SharedLibrary> library;
// clang-format off
#define ZIRORE_QCOW_FUNCTIONS(X) \
  X(libqcow_error_free) X(libqcow_file_initialize) X(libqcow_file_free) X(libqcow_file_open) \
  X(libqcow_file_close) X(libqcow_file_read_buffer_at_offset) X(libqcow_file_get_media_size) \
  X(libqcow_file_get_encryption_method) X(libqcow_file_get_utf8_backing_filename_size) \
  X(libqcow_file_get_utf8_backing_filename)
// clang-format on
#define ZIRORE_MEMBER(name) decltype(&::name) name = nullptr;
  ZIRORE_QCOW_FUNCTIONS(ZIRORE_MEMBER)
#undef ZIRORE_MEMBER

  bool Load(std::string* error) {
    library = SharedLibrary::Open(ZIRORE_LIBQCOW, error);
    if (!library) return false;
    bool found = true;
#define ZIRORE_FIND(name) found = library->Find(#name, &name) && found;
    ZIRORE_QCOW_FUNCTIONS(ZIRORE_FIND)
#undef ZIRORE_FIND
    if (!found && error) *error = std::string(ZIRORE_LIBQCOW) + " lacks a function zirore calls";
    return found;
  }
#undef ZIRORE_QCOW_FUNCTIONS
};

}  // namespace

class QcowSource::Handle {
 public:
  explicit Handle(QcowLibrary library) : qcow(std::move(library)) {
    (void)qcow.libqcow_file_initialize(&file_, nullptr);
  }
  ~Handle() {
    if (opened_) (void)qcow.libqcow_file_close(file_, nullptr);
    if (file_ != nullptr) (void)qcow.libqcow_file_free(&file_, nullptr);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  libqcow_file_t* get() const { return file_; }
  bool Open(const std::string& path) {
    libqcow_error_t* error = nullptr;
    opened_ = file_ != nullptr &&
              qcow.libqcow_file_open(file_, path.c_str(), LIBQCOW_OPEN_READ, &error) == 1;
    qcow.libqcow_error_free(&error);
    return opened_;
  }

  const QcowLibrary qcow;

 private:
  libqcow_file_t* file_ = nullptr;
  bool opened_ = false;
};

namespace {

// Qcow2's clusters are 64 KiB unless the image says otherwise; one cache chunk holds one.
constexpr uint64_t kChunkBytes = 64u << 10;

std::string BackingFile(const QcowLibrary& qcow, libqcow_file_t* file) {
  size_t size = 0;
  if (qcow.libqcow_file_get_utf8_backing_filename_size(file, &size, nullptr) != 1 || size == 0)
    return {};
  std::string name(size, '\0');
  if (qcow.libqcow_file_get_utf8_backing_filename(file, reinterpret_cast<uint8_t*>(name.data()),
                                                  size, nullptr) != 1)
    return "?";
  name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
  return name.empty() ? "?" : name;
}

}  // namespace

std::unique_ptr<QcowSource> QcowSource::Open(const std::string& path, std::string* error) {
  QcowLibrary library;
  if (!library.Load(error)) return nullptr;
  auto handle = std::make_unique<Handle>(std::move(library));
  if (!handle->Open(path)) {
    *error = "a qcow2 image that libqcow cannot open (damaged or of a version it does not read)";
    return nullptr;
  }
  const QcowLibrary& qcow = handle->qcow;
  const std::string backing = BackingFile(qcow, handle->get());
  if (!backing.empty()) {
    *error = "a qcow2 image over the backing file " + backing +
             ", which zirore does not open (qemu-img convert -O raw makes it whole)";
    return nullptr;
  }
  uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
  if (qcow.libqcow_file_get_encryption_method(handle->get(), &method, nullptr) != 1 ||
      method != LIBQCOW_ENCRYPTION_METHOD_NONE) {
    *error = "an encrypted qcow2 image, which zirore does not read";
    return nullptr;
  }
  size64_t size = 0;
  if (qcow.libqcow_file_get_media_size(handle->get(), &size, nullptr) != 1) {
    *error = "a qcow2 image without a disk size";
    return nullptr;
  }
  return std::unique_ptr<QcowSource>(new QcowSource(std::move(handle), path, size));
}

QcowSource::QcowSource(std::unique_ptr<Handle> handle, std::string path, uint64_t size)
    : handle_(std::move(handle)),
      path_(std::move(path)),
      size_(size),
      cache_(kChunkBytes, kContainerCacheBytes) {}

QcowSource::~QcowSource() = default;

bool QcowSource::Fetch(uint64_t offset, std::span<uint8_t> buffer) {
  const QcowLibrary& qcow = handle_->qcow;
  libqcow_error_t* error = nullptr;
  const ssize_t got = qcow.libqcow_file_read_buffer_at_offset(
      handle_->get(), buffer.data(), buffer.size(), static_cast<off64_t>(offset), &error);
  qcow.libqcow_error_free(&error);
  return got >= 0 && static_cast<size_t>(got) == buffer.size();
}

bool QcowSource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  return cache_.Read(offset, buffer, size_,
                     [this](uint64_t at, std::span<uint8_t> bytes) { return Fetch(at, bytes); });
}

void QcowSource::AddFilesRead(std::vector<FileIdentity>* files) const {
  AddFileIdentity(path_, files);
}
