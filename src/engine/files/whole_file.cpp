#include "engine/files/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace ge {

namespace {

// Closes the descriptor whichever way the read ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

WholeFileProblem openProblem(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return WholeFileProblem::Missing;
    case EISDIR:
    case ENXIO:  // a socket, or a FIFO that would wait for a writer
    case ENODEV: return WholeFileProblem::NotRegular;
    default: return WholeFileProblem::CannotOpen;
  }
}

// Opens `path` once for reading: O_NONBLOCK so that a FIFO or a terminal
// cannot hold the open, O_CLOEXEC so that no child inherits it. Everything
// after works on this descriptor alone; the name is never looked at again,
// so a file swapped for a link to a device between a check and the read is
// not there to be read.
int openForReading(const std::string& path, WholeFileProblem& problem) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) problem = openProblem(errno);
  return fd;
}

// At most `limit` bytes from the descriptor's current place.
bool readUpTo(int fd, std::uintmax_t limit, std::string& out) {
  std::array<char, 64 * 1024> chunk;
  while (out.size() < limit) {
    const std::uintmax_t want = std::min<std::uintmax_t>(chunk.size(), limit - out.size());
    const ssize_t n = ::read(fd, chunk.data(), static_cast<std::size_t>(want));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
  return true;
}

// The opened descriptor of a regular file, or a problem.
int openRegular(const std::string& path, WholeFileProblem& problem, std::uintmax_t* size) {
  if (path.find('\0') != std::string::npos) {
    problem = WholeFileProblem::ZeroByteInName;
    return -1;
  }
  const int fd = openForReading(path, problem);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = WholeFileProblem::NotRegular;
    ::close(fd);
    return -1;
  }
  if (size) *size = st.st_size > 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
  return fd;
}

}  // namespace

WholeFile readWholeFile(const std::string& path, std::uintmax_t maxBytes) {
  WholeFile out;
  std::uintmax_t size = 0;
  const Descriptor fd(openRegular(path, out.problem, &size));
  if (fd.get() < 0) return out;
  if (size > maxBytes) {
    out.problem = WholeFileProblem::TooLarge;
    return out;
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  // One byte past the cap tells a file that grew while it was read from one
  // that fits; nothing more than that is ever held.
  const std::uintmax_t limit = maxBytes == UINTMAX_MAX ? maxBytes : maxBytes + 1;
  if (!readUpTo(fd.get(), limit, bytes)) {
    out.problem = WholeFileProblem::CannotRead;
    return out;
  }
  if (bytes.size() > maxBytes) {
    out.problem = WholeFileProblem::TooLarge;
    return out;
  }
  out.bytes = std::move(bytes);
  return out;
}

WholeFile readFileStart(const std::string& path, std::size_t maxBytes) {
  WholeFile out;
  const Descriptor fd(openRegular(path, out.problem, nullptr));
  if (fd.get() < 0) return out;
  std::string bytes;
  if (!readUpTo(fd.get(), maxBytes, bytes)) {
    out.problem = WholeFileProblem::CannotRead;
    return out;
  }
  out.bytes = std::move(bytes);
  return out;
}

std::string describe(WholeFileProblem problem, const std::string& what, std::uintmax_t maxBytes) {
  switch (problem) {
    case WholeFileProblem::ZeroByteInName:
      return "cannot open " + what + ": its name holds a zero byte";
    case WholeFileProblem::Missing:
      return "cannot open " + what + ": it does not exist";
    case WholeFileProblem::NotRegular:
      return "cannot open " + what + ": it is not a regular file";
    case WholeFileProblem::TooLarge:
      return what + " is larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB";
    case WholeFileProblem::CannotRead:
      return "cannot read " + what;
    case WholeFileProblem::CannotOpen:
      break;
  }
  return "cannot open " + what;
}

}  // namespace ge
