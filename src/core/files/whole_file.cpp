#include "files/whole_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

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
  // Read at most one byte past the cap: enough to know the file grew too large.
  std::istreambuf_iterator<char> it(in), end;
  for (; it != end && bytes.size() <= maxBytes; ++it) bytes.push_back(*it);
  if (in.bad()) return fail(WholeFileProblem::CannotRead);
  if (bytes.size() > maxBytes) return fail(WholeFileProblem::TooLarge);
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
