#include "engine/files/whole_file.h"

#include <array>
#include <filesystem>
#include <fstream>

namespace ge {

namespace fs = std::filesystem;

WholeFile readWholeFile(const std::string& path, std::uintmax_t maxBytes) {
  WholeFile out;
  auto fail = [&out](WholeFileProblem p) {
    out.problem = p;
    return out;
  };
  if (path.find('\0') != std::string::npos) return fail(WholeFileProblem::ZeroByteInName);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return fail(WholeFileProblem::Missing);
  if (!fs::is_regular_file(status)) return fail(WholeFileProblem::NotRegular);
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return fail(WholeFileProblem::CannotOpen);
  if (size > maxBytes) return fail(WholeFileProblem::TooLarge);
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(WholeFileProblem::CannotOpen);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  // The file may grow while it is read: stop as soon as it passes the cap.
  std::array<char, 64 * 1024> chunk;
  while (in) {
    in.read(chunk.data(), chunk.size());
    bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > maxBytes) return fail(WholeFileProblem::TooLarge);
  }
  if (in.bad()) return fail(WholeFileProblem::CannotRead);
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
