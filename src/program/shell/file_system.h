// How the core writes files: the peak list files, the batch result files and
// `mappanev.txt` go through this port, so that a full disk, a folder that
// refuses new files or a write error can be played in tests. The program uses
// realFileSystem(), which writes real files.
//
// The rule every writer follows with it: what was on disk before a failed
// write stays on disk, whole and readable. appendUnit and replaceFile below
// are the two ways to get that.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ge {

// One file open for writing.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all of `bytes` at the end of the file. False when they could not
  // all be written (a full disk); part of them may then be in the file.
  virtual bool write(std::string_view bytes) = 0;
  // Hands everything written so far to the storage, so that a delayed write
  // error shows here and not later. False on such an error.
  virtual bool flush() = 0;
  // Current size in bytes, or -1 when it cannot be had.
  virtual std::int64_t size() = 0;
  // Cuts the file to its first `size` bytes. False when that fails.
  virtual bool truncate(std::int64_t size) = 0;
  // Flushes and closes; false when either fails. Later calls do nothing.
  virtual bool close() = 0;
};

class FileSystem {
 public:
  enum class Mode {
    Append,   // created when missing; what is there stays and writes go after it
    Replace,  // created when missing; emptied when present
  };
  virtual ~FileSystem() = default;
  // The file at `path`, or null when it cannot be opened in that mode (a
  // missing folder, no permission, a folder of that name, a zero byte in
  // the name).
  virtual std::unique_ptr<OutputFile> open(const std::string& path, Mode mode) = 0;
  // Renames `from` to `to`, replacing `to` in one step. False on failure.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // Removes the file `path`; false when it could not (or did not exist).
  virtual bool remove(const std::string& path) = 0;
};

// Real files through POSIX calls.
FileSystem& realFileSystem();

// Appends `bytes` as one unit: on a failed write or flush the file is cut back
// to the size it had before, so no half entry is ever left behind. Returns
// false then (and when the old size cannot be had, before writing anything).
bool appendUnit(OutputFile& file, std::string_view bytes);

// Creates or replaces the file `path` with `bytes` through a new file beside
// it that is renamed over the old one only once it is complete. On any
// failure the old file is kept as it was and the new one removed; returns
// false then.
bool replaceFile(FileSystem& fs, const std::string& path, std::string_view bytes);

}  // namespace ge
