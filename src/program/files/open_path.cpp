#include "program/files/open_path.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/files/format_table.h"
#include "program/files/file_chooser.h"
#include "program/files/read_spectrum.h"

namespace ge {

namespace {

namespace fs = std::filesystem;

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

int chooserTypeOf(std::string_view path, std::string_view firstBytes, int current) {
  const std::string name = lowered(path);
  const std::vector<std::string_view> patterns = chooserPatterns();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // "*.spm" -> ".spm"
    if (endsWith(name, lowered(patterns[i].substr(1)))) return static_cast<int>(i);
  }
  for (const SpectrumFileFormat& f : spectrumFileFormats()) {
    if (!f.sniff || !f.sniff(firstBytes)) continue;
    for (std::size_t i = 0; i < patterns.size(); ++i)
      if (f.inChooser && patterns[i] == f.pattern) return static_cast<int>(i);
    return current;
  }
  return -1;
}

OpenPathResult openSpectrumPath(Session& s, const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) return OpenPathResult::NoSuchFile;
  std::string head(kSniffBytes, '\0');
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
  } else {
    head.clear();
  }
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
