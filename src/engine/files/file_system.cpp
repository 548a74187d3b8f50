#include "engine/files/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>

namespace ge {

namespace {

// A name holding a zero byte names no file: the system would take only its
// part before the zero, another file.
bool nameable(const std::string& path) { return path.find('\0') == std::string::npos; }

int openRetrying(const std::string& path, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// An open descriptor that is no regular file (a FIFO, a device) is closed
// again: writing to it would block or go elsewhere.
bool keepIfRegular(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return true;
  ::close(fd);
  return false;
}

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

  // Another program appends one entry at a time: two seconds is far more
  // than it holds the lock, and short enough for a waiting operator.
  bool setMode(unsigned mode) override { return fd_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode)) == 0; }

  bool lock() override {
    if (fd_ < 0) return false;
    for (int attempt = 0; attempt < 40; ++attempt) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK && errno != EINTR) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  int fd_;
};

// The lock of a lock file: removes the file, then lets go.
class PosixLock final : public FileLock {
 public:
  PosixLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixLock() override {
    // Removed while still held, and only when the name is still this file:
    // a process that opened it meanwhile finds the name gone once it has
    // the lock, and starts over with a new file.
    struct stat mine {}, named {};
    if (::fstat(fd_, &mine) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
      ::unlink(path_.c_str());
    ::close(fd_);
  }

 private:
  std::string path_;
  int fd_;
};

std::string readSmall(int fd) {
  char buf[512];
  std::string text;
  ssize_t n;
  while (text.size() < 4096 && (n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0)
    text.append(buf, static_cast<std::size_t>(n));
  return text;
}

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<OutputFile> open(const std::string& path, Mode mode) override {
    if (!nameable(path)) return nullptr;
    // O_NONBLOCK: opening a FIFO must not wait for a reader; it is refused
    // right after. A regular file ignores the flag.
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    switch (mode) {
      case Mode::Append: flags |= O_CREAT | O_APPEND; break;
      case Mode::Replace: flags |= O_CREAT | O_TRUNC; break;
      case Mode::Create: flags |= O_CREAT | O_EXCL; break;
    }
    const int fd = openRetrying(path, flags);
    if (fd < 0 || !keepIfRegular(fd)) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }

  bool rename(const std::string& from, const std::string& to) override {
    return nameable(from) && nameable(to) && std::rename(from.c_str(), to.c_str()) == 0;
  }

  bool remove(const std::string& path) override { return nameable(path) && ::unlink(path.c_str()) == 0; }
};

}  // namespace

std::string describeFileProblem(FileProblem problem) {
  switch (problem) {
    case FileProblem::None: return "";
    case FileProblem::Link: return "it is a symbolic link, which is not followed";
    case FileProblem::NotRegular: return "it is not a regular file";
    case FileProblem::NotWritable: return "it may not be written";
  }
  return "";
}

FileProblem FileSystem::problemWith(const std::string& path) {
  if (!nameable(path)) return FileProblem::NotWritable;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return FileProblem::None;  // nothing there yet
  if (S_ISLNK(st.st_mode)) return FileProblem::Link;
  if (!S_ISREG(st.st_mode)) return FileProblem::NotRegular;
  // Opening it for writing without changing it says whether it may be
  // written: an append-only or immutable file refuses here, and so would
  // its replacement by rename.
  const int fd = openRetrying(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ELOOP ? FileProblem::Link : FileProblem::NotWritable;
  const bool regular = keepIfRegular(fd);
  if (regular) ::close(fd);
  return regular ? FileProblem::None : FileProblem::NotRegular;
}

LockAttempt FileSystem::lock(const std::string& path, std::string_view owner) {
  LockAttempt out;
  if (!nameable(path)) return out;
  // A few rounds at most: each starts over only because the holder removed
  // the file between our open and our lock.
  for (int round = 0; round < 8; ++round) {
    const int fd = openRetrying(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
      if (errno == ELOOP) out.problem = FileProblem::Link;
      return out;
    }
    struct stat mine {};
    if (::fstat(fd, &mine) != 0 || !S_ISREG(mine.st_mode) || mine.st_nlink != 1) {
      // A second name for the same file would let the lock empty another file.
      out.problem = S_ISREG(mine.st_mode) ? FileProblem::NotWritable : FileProblem::NotRegular;
      ::close(fd);
      return out;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      if (busy) {
        out.busy = true;
        out.holder = readSmall(fd);
      }
      ::close(fd);
      return out;
    }
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) {
      ::close(fd);
      continue;
    }
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, owner.data(), owner.size(), 0) < 0) {
      // The lock holds without its note; only a waiting run's message is poorer.
    }
    out.lock = std::make_unique<PosixLock>(path, fd);
    return out;
  }
  return out;
}

FileSystem& realFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

bool sameFile(const std::string& a, const std::string& b) {
  if (!nameable(a) || !nameable(b)) return false;
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool appendUnit(OutputFile& file, std::string_view bytes) {
  if (!file.lock()) return false;
  const std::int64_t before = file.size();
  if (before < 0) return false;
  if (file.write(bytes) && file.flush()) return true;
  // Whatever part reached the disk goes again; the earlier entries stay. A
  // file grown by more than this entry has had others write to it without
  // the lock: cutting it back would take their entries too.
  const std::int64_t after = file.size();
  if (after >= before && after - before <= static_cast<std::int64_t>(bytes.size())) {
    file.truncate(before);
    file.flush();
  }
  return false;
}

std::optional<unsigned> FileSystem::modeOf(const std::string& path) {
  struct stat st {};
  if (!nameable(path) || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The set-id bits are not passed on: a result file has no business
  // running as someone else.
  return static_cast<unsigned>(st.st_mode & 0777);
}

namespace {

// 64 bits from the system's random source: a name part no one can guess
// ahead, so a link or file planted at it cannot be waiting there.
std::string unguessablePart() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const std::uint64_t high = rd(), low = rd();
  // The counter keeps two names of one process apart should the source
  // ever repeat itself.
  const std::uint64_t bits = ((high << 32) | low) ^ counter++;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

}  // namespace

std::optional<NewFile> createBeside(FileSystem& fs, const std::string& target) {
  for (int k = 0; k < 16; ++k) {
    NewFile n;
    n.path = target + "." + unguessablePart() + ".new";
    n.file = fs.open(n.path, FileSystem::Mode::Create);
    if (n.file) return n;
  }
  return std::nullopt;
}

std::string describeReplaceProblem(ReplaceProblem problem) {
  switch (problem) {
    case ReplaceProblem::None: return "";
    case ReplaceProblem::Link: return describeFileProblem(FileProblem::Link);
    case ReplaceProblem::NotRegular: return describeFileProblem(FileProblem::NotRegular);
    case ReplaceProblem::NotWritable: return describeFileProblem(FileProblem::NotWritable);
    case ReplaceProblem::IsAnInput: return "it is one of the files read, which is not overwritten";
    case ReplaceProblem::CannotCreate: return "no new file can be made beside it (no such folder, or no permission)";
    case ReplaceProblem::CannotWrite: return "the new file could not be written (disk full?)";
    case ReplaceProblem::CannotRename: return "the new file could not be put in its place";
  }
  return "";
}

ReplaceProblem replaceFileChecked(FileSystem& fs, const std::string& path, std::string_view bytes,
                                  const std::vector<std::string>& inputs) {
  switch (fs.problemWith(path)) {
    case FileProblem::None: break;
    case FileProblem::Link: return ReplaceProblem::Link;
    case FileProblem::NotRegular: return ReplaceProblem::NotRegular;
    case FileProblem::NotWritable: return ReplaceProblem::NotWritable;
  }
  for (const std::string& input : inputs)
    if (sameFile(input, path)) return ReplaceProblem::IsAnInput;
  const std::optional<unsigned> mode = fs.modeOf(path);
  std::optional<NewFile> fresh = createBeside(fs, path);
  if (!fresh) return ReplaceProblem::CannotCreate;
  // The mode is set before any byte is written, so a private file's
  // contents are never readable by others, not even for a moment.
  const bool written = (!mode || fresh->file->setMode(*mode)) && fresh->file->write(bytes) && fresh->file->close();
  if (!written || !fs.rename(fresh->path, path)) {
    fresh->file.reset();
    fs.remove(fresh->path);
    return written ? ReplaceProblem::CannotRename : ReplaceProblem::CannotWrite;
  }
  return ReplaceProblem::None;
}

bool replaceFile(FileSystem& fs, const std::string& path, std::string_view bytes) {
  return replaceFileChecked(fs, path, bytes) == ReplaceProblem::None;
}

}  // namespace ge
