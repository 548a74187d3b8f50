#include "program/files/open_path.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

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

// The PMCA reader recognises its files by their first field, whatever the
// chosen type says; a byte-order mark may come first.
bool beginsPmca(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes.substr(0, 6) == "<<PMCA";
}

}  // namespace

int chooserTypeOf(std::string_view path, std::string_view firstBytes) {
  const std::string name = lowered(path);
  for (std::size_t i = 0; i < kChooserPatterns.size(); ++i) {
    // "*.spm" -> ".spm"
    if (endsWith(name, kChooserPatterns[i].substr(1))) return static_cast<int>(i);
  }
  if (beginsPmca(firstBytes)) return 1;
  return -1;
}

OpenPathResult openSpectrumPath(Session& s, const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) return OpenPathResult::NoSuchFile;
  std::string head;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[16] = {};
    head.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
    std::fclose(f);
  }
  const int type = chooserTypeOf(path, head);
  if (type < 0) return OpenPathResult::UnknownType;
  if (s.form.betoltve == 1 && !s.op.okCancel(kSpectrumLostQuestion)) return OpenPathResult::Declined;
  s.st.sorszam = 0;

  const fs::path p = fs::absolute(fs::path(path), ec).lexically_normal();
  if (!s.dialog.loaded) chooserLoad(s);
  chooserComboChoice(s, type);
  chooserGoTo(s, p.parent_path().string());
  chooserFileSelect(s, p.filename().string());
  chooserOk(s);
  return OpenPathResult::Attempted;
}

}  // namespace ge
