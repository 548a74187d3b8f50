// Real files that fail on demand: a disk with only so many bytes left (a
// write that meets the end puts what fits on disk and then fails, as a full
// disk does), files that cannot be opened, flushes or renames that fail.
// Links, locks and the other checks are the real ones.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "program/shell/file_system.h"

namespace ge::testing {

class FaultyFileSystem final : public FileSystem {
 public:
  // Bytes that can still be written, over all files together.
  std::int64_t spaceLeft = std::numeric_limits<std::int64_t>::max();
  // A path ending in one of these cannot be opened.
  std::vector<std::string> refuseOpen;
  bool failFlush = false;
  bool failRename = false;
  int opened = 0;  // successful opens so far

  std::unique_ptr<OutputFile> open(const std::string& path, Mode mode) override {
    for (const std::string& end : refuseOpen)
      if (std::string_view(path).ends_with(end)) return nullptr;
    std::unique_ptr<OutputFile> f = realFileSystem().open(path, mode);
    if (!f) return nullptr;
    ++opened;
    return std::make_unique<File>(*this, std::move(f));
  }
  bool rename(const std::string& from, const std::string& to) override {
    return !failRename && realFileSystem().rename(from, to);
  }
  bool remove(const std::string& path) override { return realFileSystem().remove(path); }
  // A file that cannot be opened may not be written either.
  FileProblem problemWith(const std::string& path) override {
    for (const std::string& end : refuseOpen)
      if (std::string_view(path).ends_with(end)) return FileProblem::NotWritable;
    return FileSystem::problemWith(path);
  }

 private:
  class File final : public OutputFile {
   public:
    File(FaultyFileSystem& fs, std::unique_ptr<OutputFile> f) : fs_(fs), f_(std::move(f)) {}
    bool write(std::string_view bytes) override {
      const auto fits = static_cast<std::size_t>(
          std::min<std::int64_t>(fs_.spaceLeft, static_cast<std::int64_t>(bytes.size())));
      if (!f_->write(bytes.substr(0, fits))) return false;
      fs_.spaceLeft -= static_cast<std::int64_t>(fits);
      return fits == bytes.size();
    }
    bool flush() override { return !fs_.failFlush && f_->flush(); }
    std::int64_t size() override { return f_->size(); }
    bool truncate(std::int64_t size) override {
      // Cutting a file back frees its space again.
      const std::int64_t before = f_->size();
      if (!f_->truncate(size)) return false;
      if (before > size) fs_.spaceLeft += before - size;
      return true;
    }
    bool close() override { return f_->close() && !fs_.failFlush; }
    bool lock() override { return f_->lock(); }
    bool setMode(unsigned mode) override { return f_->setMode(mode); }

   private:
    FaultyFileSystem& fs_;
    std::unique_ptr<OutputFile> f_;
  };
};

}  // namespace ge::testing
