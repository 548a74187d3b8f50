#include "program/files/open_path.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/files/format_table.h"
#include "engine/files/whole_file.h"
#include "program/files/file_chooser.h"
#include "program/files/read_spectrum.h"
#include "program/shell/commands.h"

namespace ge {

namespace {

namespace fs = std::filesystem;

}  // namespace

int chooserTypeOf(std::string_view path, std::string_view firstBytes, int current) {
  const std::vector<std::string_view> patterns = chooserPatterns();
  const std::size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    for (std::size_t i = 0; i < patterns.size(); ++i)
      if (patternMatchesExtension(patterns[i], base.substr(dot))) return static_cast<int>(i);
  }
  for (const SpectrumFileFormat& f : spectrumFileFormats()) {
    if (!f.sniff || !f.sniff(firstBytes)) continue;
    // A laboratory format is found by its content under its item whatever its name.
    const std::string_view own = f.inChooser ? f.pattern : patterns.back();
    for (std::size_t i = 0; i < patterns.size(); ++i)
      if (patterns[i] == own) return static_cast<int>(i);
    return current;
  }
  return -1;
}

OpenPathResult openSpectrumPath(Session& s, const std::string& path) {
  std::error_code ec;
  if (path.empty()) return OpenPathResult::NoSuchFile;
  // Opened once and checked as opened: a FIFO put at the name after a look
  // at it would otherwise hold the program.
  const WholeFile start = readFileStart(path, kSniffBytes);
  if (!start.bytes && start.problem != WholeFileProblem::CannotOpen) return OpenPathResult::NoSuchFile;
  const std::string head = start.bytes.value_or(std::string());
  if (!s.dialog.loaded) chooserLoad(s);
  const int type = chooserTypeOf(path, head, s.dialog.comboIndex);
  if (type < 0) return OpenPathResult::UnknownType;
  if (s.form.betoltve == 1 && !s.op.okCancel(kSpectrumLostQuestion)) return OpenPathResult::Declined;
  s.st.sorszam = 0;

  const fs::path p = fs::absolute(fs::path(path), ec).lexically_normal();
  chooserComboChoice(s, type);
  chooserGoTo(s, p.parent_path().string());
  chooserFileSelect(s, p.filename().string());
  chooserOk(s);
  return OpenPathResult::Attempted;
}

}  // namespace ge
