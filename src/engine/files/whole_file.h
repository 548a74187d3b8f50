#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ge {

// Why a whole file could not be read.
enum class WholeFileProblem {
  ZeroByteInName,  // the system would open the part before the zero: another file
  Missing,
  NotRegular,      // a folder, a device, a pipe
  TooLarge,
  CannotOpen,
  CannotRead,
};

struct WholeFile {
  std::optional<std::string> bytes;
  WholeFileProblem problem = WholeFileProblem::CannotOpen;
};

// The bytes of the regular file at `path` when it holds at most `maxBytes`.
// The size is checked before reading and again after (the file may grow
// while it is read), so a huge or endless file is never held in memory.
WholeFile readWholeFile(const std::string& path, std::uintmax_t maxBytes);

// The problem in words, "cannot open the file: it does not exist" and the
// like; `what` names the file ("the file", "the ana file").
std::string describe(WholeFileProblem problem, const std::string& what, std::uintmax_t maxBytes);

}  // namespace ge
