#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/file_identity.h"

// How writing a file the program makes (a snap, a picture) ended.
enum class OutputStatus {
  Written,
  // The path names what is not the program's to write: a file the run reads (whatever link
  // leads to it), or anything but a regular file or a new name (a directory, a FIFO, a device,
  // a socket). Nothing was opened for writing.
  Refused,
  // The system failed a step (a missing directory, permission, a full disk); whatever stood
  // at the path before is left as it was.
  Failed,
};

// How a copy the kernel makes between two files ended.
enum class KernelCopy {
  // The bytes asked for were copied, or as many as the source had from there (fewer where the
  // source ends or one of its sectors fails: the caller reads those itself and says why).
  Copied,
  // The kernel copies nothing between these files (another kind of file system, a device):
  // the caller writes what is left itself.
  Unsupported,
  // Writing failed; the file is given up.
  Failed,
};

// A directory held open that new files are made in by name, so that the system does not walk
// the whole path again for each file.
class OutputDirectory {
 public:
  OutputDirectory() = default;
  OutputDirectory(OutputDirectory&& other) noexcept;
  OutputDirectory& operator=(OutputDirectory&& other) noexcept;
  ~OutputDirectory();
  // False with the system's reason when `path` cannot be opened as a directory.
  [[nodiscard]] static bool Open(const std::string& path, OutputDirectory* directory,
                                 std::string* reason);
  const std::string& Path() const { return path_; }

 private:
  friend class OutputFile;
  int fd_ = -1;
  std::string path_;
};

// A file written under a temporary name in the directory of its place and renamed into the
// place whole when committed, so that no existing file is ever truncated and a failure leaves
// the old content: the replaced file keeps its permission bits. An anonymous pipe (standard
// output piped, `>(viewer)`) holds nothing to replace and is written as the bytes come.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  // Removes the temporary file when it was not committed.
  ~OutputFile();

  // Looks at `path` before anything is made: refused when it is one of `reading` or no
  // regular file or new name (see OutputStatus); the reason is one phrase for "cannot write
  // PATH: REASON". Nothing is created until the first Write, so that a run stopped before it
  // leaves nothing behind.
  [[nodiscard]] static OutputStatus Open(const std::string& path,
                                         std::span<const FileIdentity> reading, OutputFile* file,
                                         std::string* reason);
  // Like Open, for a name that must be new: the file is made at `path` at once, refused when
  // anything (a link too) stands there, so that no file is replaced (a file being read among
  // them); until committed a failure or the object's end removes it again.
  [[nodiscard]] static OutputStatus OpenNew(const std::string& path, OutputFile* file,
                                            std::string* reason);
  // OpenNew for `name` in an open directory (`path` is that directory's path and the name,
  // as the failure says): the same promises, the path not walked again.
  [[nodiscard]] static OutputStatus OpenNewIn(const OutputDirectory& directory,
                                              const std::string& name, const std::string& path,
                                              OutputFile* file, std::string* reason);
  // The modification time the file gets when committed.
  void SetModifiedTime(const struct timespec& time) {
    modified_ = time;
    hasModified_ = true;
  }
  // False with the system's reason; the file is then given up.
  [[nodiscard]] bool Write(std::span<const uint8_t> bytes, std::string* reason);
  // Appends `bytes` bytes of the open file `from` at `offset`, copied by the kernel between the
  // two files' pages; `*copied` says how many (see KernelCopy), the reason why writing failed.
  [[nodiscard]] KernelCopy CopyFrom(int from, uint64_t offset, uint64_t bytes, uint64_t* copied,
                                    std::string* reason);
  // Puts the file in its place, after looking again that the place is no file being read.
  [[nodiscard]] OutputStatus Commit(std::string* reason);

 private:
  static OutputStatus OpenNewAt(int directory, const std::string& name, const std::string& path,
                                OutputFile* file, std::string* reason);
  bool Start(std::string* reason);
  void Discard();

  int fd_ = -1;
  bool open_ = false;  // between an Open that succeeded and the end
  bool pipe_ = false;
  bool replacing_ = false;
  bool newOnly_ = false;
  bool hasModified_ = false;
  struct timespec modified_ {};
  struct stat replaced_ {};  // the owner and mode the replaced file had
  std::string place_;        // where the file goes, symbolic links followed
  std::string temporary_;    // while it is written beside its place
  std::vector<FileIdentity> reading_;
};

// Makes a new directory at `path`: refused when anything stands there already.
[[nodiscard]] OutputStatus CreateNewDirectory(const std::string& path, std::string* reason);

// Writes `bytes` as the whole content of `path` through OutputFile.
[[nodiscard]] OutputStatus WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes,
                                           std::span<const FileIdentity> reading,
                                           std::string* reason);
