#include "program/shell/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ge {

namespace {

// Unbuffered: every write goes straight to the kernel, so a full disk is seen
// at the write that meets it and the size is always what is on disk.
class PosixFile final : public OutputFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { close(); }

  bool write(std::string_view bytes) override {
    if (fd_ < 0) return false;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // Some file systems (network shares among them) report a full disk only
  // when the data is pushed out, not at the write.
  bool flush() override {
    if (fd_ < 0) return false;
    return ::fsync(fd_) == 0 || errno == EINVAL || errno == EROFS;
  }

  std::int64_t size() override {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
  }

  bool truncate(std::int64_t size) override {
    if (fd_ < 0 || size < 0) return false;
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
  }

  bool close() override {
    if (fd_ < 0) return true;
    const bool flushed = flush();
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return flushed && closed;
  }

 private:
  int fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<OutputFile> open(const std::string& path, Mode mode) override {
    if (!nameable(path)) return nullptr;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : O_TRUNC);
    int fd;
    do {
      fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }

  bool rename(const std::string& from, const std::string& to) override {
    return nameable(from) && nameable(to) && std::rename(from.c_str(), to.c_str()) == 0;
  }

  bool remove(const std::string& path) override { return nameable(path) && ::unlink(path.c_str()) == 0; }

 private:
  // A name holding a zero byte names no file: the system would take only
  // its part before the zero, another file.
  static bool nameable(const std::string& path) { return path.find('\0') == std::string::npos; }
};

}  // namespace

FileSystem& realFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

bool appendUnit(OutputFile& file, std::string_view bytes) {
  const std::int64_t before = file.size();
  if (before < 0) return false;
  if (file.write(bytes) && file.flush()) return true;
  // Whatever part reached the disk goes again; the earlier entries stay.
  file.truncate(before);
  file.flush();
  return false;
}

bool replaceFile(FileSystem& fs, const std::string& path, std::string_view bytes) {
  const std::string fresh = path + ".new";
  std::unique_ptr<OutputFile> f = fs.open(fresh, FileSystem::Mode::Replace);
  if (!f) return false;
  const bool written = f->write(bytes) && f->close();
  if (!written || !fs.rename(fresh, path)) {
    f.reset();
    fs.remove(fresh);
    return false;
  }
  return true;
}

}  // namespace ge
