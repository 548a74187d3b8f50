// How the core writes files: the peak list files, the batch result files and
// `mappanev.txt` go through this port, so that a full disk, a folder that
// refuses new files or a write error can be played in tests. The program uses
// realFileSystem(), which writes real files.
//
// The rules every writer follows with it: what was on disk before a failed
// write stays on disk, whole and readable (appendUnit and replaceFile below
// are the two ways to get that); and a result file is only ever a regular
// file reached by its own name. A symbolic link planted where a result file
// goes is never followed (a neighbour could otherwise make a batch run
// overwrite any file the user may write), and a FIFO or device is never
// opened for writing (the run would hang or write into it).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ge {

// What stands in the way of writing a file by its name.
enum class FileProblem {
  None,
  Link,         // a symbolic link: never followed
  NotRegular,   // a folder, a FIFO, a device or a socket
  NotWritable,  // this process may not write it (permissions, an append-only or immutable file)
};

// "it is a symbolic link", "it is not a regular file", ... ; empty for None.
std::string describeFileProblem(FileProblem problem);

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
  // Takes an exclusive advisory lock on the file, held until close, so that
  // two programs appending to it never cut back each other's entries. Waits
  // a moment for another holder, never longer; false when the lock could
  // not be had. Files that only this process can reach need none.
  virtual bool lock() { return true; }
  // Gives the file the permission bits `mode` (rwx for owner, group and
  // others). False when that fails.
  virtual bool setMode(unsigned mode) {
    (void)mode;
    return true;
  }
};

// An exclusive advisory lock, held while the object lives.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

struct LockAttempt {
  std::unique_ptr<FileLock> lock;     // held; null when not
  bool busy = false;                  // another process holds it
  std::string holder;                 // what that process wrote into the lock file
  FileProblem problem = FileProblem::None;  // the lock file's name is taken by something else
};

class FileSystem {
 public:
  enum class Mode {
    Append,   // created when missing; what is there stays and writes go after it
    Replace,  // created when missing; emptied when present
    Create,   // created new; refused when anything of that name exists
  };
  virtual ~FileSystem() = default;
  // The file at `path`, or null when it cannot be opened in that mode (a
  // missing folder, no permission, a zero byte in the name, a symbolic link,
  // anything but a regular file, and for Create any existing name).
  virtual std::unique_ptr<OutputFile> open(const std::string& path, Mode mode) = 0;
  // Renames `from` to `to`, replacing `to` in one step. False on failure.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // Removes the file `path`; false when it could not (or did not exist).
  virtual bool remove(const std::string& path) = 0;

  // What stands against opening `path` for writing or putting a new file in
  // its place: None when nothing of that name exists or it is a regular file
  // this process may write. Looks only; changes nothing.
  virtual FileProblem problemWith(const std::string& path);

  // The permission bits (rwx of owner, group, others) of the regular file
  // `path`, links not followed; nothing when there is none. A replaced file
  // keeps them: a result someone made private stays private.
  virtual std::optional<unsigned> modeOf(const std::string& path);

  // Takes the exclusive lock of the lock file `path` (created when missing,
  // never through a link) without waiting, and writes `owner` into it for
  // whoever finds it taken. The lock file is removed when the lock is let go.
  // busy (with the holder's text) when another process holds it; null lock
  // without busy when no lock file can be made there (a read-only folder).
  virtual LockAttempt lock(const std::string& path, std::string_view owner);
};

// Real files through POSIX calls.
FileSystem& realFileSystem();

// True when the two names reach the same file (links followed); false when
// either does not exist.
bool sameFile(const std::string& a, const std::string& b);

// Appends `bytes` as one unit under the file's lock: on a failed write or
// flush the file is cut back to the size it had before, so no half entry is
// ever left behind; only what this call wrote is cut. Returns false then
// (and when the lock or the old size cannot be had, before writing anything).
bool appendUnit(OutputFile& file, std::string_view bytes);

// A new, empty file beside `target`, to be renamed over it once complete.
struct NewFile {
  std::string path;                   // `target` + ".<random>.new"
  std::unique_ptr<OutputFile> file;
};

// Creates the new file with an exclusive create that follows no link, under
// a name with a random part no one can guess ahead: a link planted beside
// the target is neither followed nor emptied, a file a killed run left
// behind blocks no later run, and two writers of one target never share a
// new file. Nothing when none can be made.
std::optional<NewFile> createBeside(FileSystem& fs, const std::string& target);

// Why a file could not be replaced.
enum class ReplaceProblem {
  None,
  Link,          // the output is a symbolic link: never followed
  NotRegular,    // a folder, a FIFO, a device, a socket: never replaced
  NotWritable,   // no permission, an append-only or immutable file, a zero byte in the name
  IsAnInput,     // the output is one of the files the run read
  CannotCreate,  // no new file beside it (a missing or read-only folder)
  CannotWrite,   // the new file could not be written whole (a full disk)
  CannotRename,  // the new file could not be put in its place
};

// "it is a symbolic link, which is not followed", ...; empty for None.
std::string describeReplaceProblem(ReplaceProblem problem);

// Creates or replaces the file `path` with `bytes`: the bytes go into a new
// file beside it (see createBeside), which takes the old file's permission
// bits and is renamed over the old file only once it is complete, so a
// reader sees the old file or the new one, never a part. Refused before
// anything is written when `path` is a link or not a regular file, or when
// it is the same file (compared as files, links and second names followed)
// as one of `inputs`. On any failure the old file is kept as it was and the
// new one removed.
ReplaceProblem replaceFileChecked(FileSystem& fs, const std::string& path, std::string_view bytes,
                                  const std::vector<std::string>& inputs = {});

// replaceFileChecked with no inputs; false on any problem.
bool replaceFile(FileSystem& fs, const std::string& path, std::string_view bytes);

}  // namespace ge
