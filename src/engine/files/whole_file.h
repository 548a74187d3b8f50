#pragma once

#include <cstddef>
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
// Every file the program reads comes through here: the name is opened once
// (links followed, without waiting on a FIFO), the open file itself is
// checked to be a regular file, and at most `maxBytes` + 1 bytes are read
// from it, so a huge or endless file, or one swapped for a device between
// a look at its name and the read, is never held in memory and never hangs.
WholeFile readWholeFile(const std::string& path, std::uintmax_t maxBytes);

// The first `maxBytes` bytes (fewer when the file is shorter) of the regular
// file at `path`, opened the same way: what a format sniff looks at.
WholeFile readFileStart(const std::string& path, std::size_t maxBytes);

// The problem in words, "cannot open the file: it does not exist" and the
// like; `what` names the file ("the file", "the ana file").
std::string describe(WholeFileProblem problem, const std::string& what, std::uintmax_t maxBytes);

}  // namespace ge
