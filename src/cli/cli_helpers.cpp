#include "cli/cli_helpers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "engine/files/format_table.h"

namespace ge::cli {

std::string typeOf(const std::string& file) {
  const SpectrumFileFormat* f = findFormatByPath(std::filesystem::path(file).filename().string());
  return f ? std::string(f->name) : "spm";
}

void nameFile(Session& s, const std::string& file) {
  const std::filesystem::path p(file);
  std::string folder = p.parent_path().string();
  if (!folder.empty() && folder.back() != std::filesystem::path::preferred_separator)
    folder += std::filesystem::path::preferred_separator;
  s.form.controls["Text1"].caption = folder;
  s.form.controls["Text2"].caption = p.filename().string();
}

std::optional<std::vector<double>> numberList(const std::string& text, std::size_t count) {
  std::vector<double> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t comma = std::min(text.find(',', pos), text.size());
    std::string field = text.substr(pos, comma - pos);
    field.erase(0, field.find_first_not_of(' '));
    field.erase(field.find_last_not_of(' ') + 1);
    double v = 0;
    const auto res = std::from_chars(field.data(), field.data() + field.size(), v);
    if (field.empty() || res.ec != std::errc() || res.ptr != field.data() + field.size() || !std::isfinite(v))
      return std::nullopt;
    out.push_back(v);
    pos = comma + 1;
  }
  if (out.size() != count) return std::nullopt;
  return out;
}

std::vector<std::string> commaNames(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string word = text.substr(start, comma - start);
    const auto b = word.find_first_not_of(" \t");
    const auto e = word.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(word.substr(b, e - b + 1));
    start = comma + 1;
  }
  return out;
}

double shortest(float v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  double d = v;
  std::from_chars(buf, res.ptr, d);
  return d;
}

}  // namespace ge::cli
