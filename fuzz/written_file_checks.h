// What every file the program writes keeps, whatever its input: only the
// line end of all control characters (a name from a file must not forge a
// line or reach a terminal as an escape), well-formed UTF-8, and numbers
// that are numbers ("nan" or "inf" only inside the names it writes).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace ge::fuzzing {

inline bool wellFormedUtf8(std::string_view t) {
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  const auto* end = p + t.size();
  while (p < end) {
    const unsigned c = *p;
    const std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || static_cast<std::size_t>(end - p) < n) return false;
    for (std::size_t i = 1; i < n; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F) || (c == 0xF0 && p[1] < 0x90) ||
        (c == 0xF4 && p[1] > 0x8F))
      return false;
    p += n;
  }
  return true;
}

// What is wrong with `text` as a written file, or null. `names` are texts
// of the input the file may hold as they are written there.
inline const char* writtenFileProblem(std::string text, const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return "a control character in a written file";
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
      return "a C1 control character in a written file";
  }
  if (!wellFormedUtf8(text)) return "a written file that is not UTF-8";
  // Longest first, each replaced by a mark: erasing "a.spm" out of a longer
  // name "infa.spm" would leave an "inf" that the file never wrote, and
  // erasing without a mark could join two harmless pieces into one.
  std::vector<std::string> longestFirst(names.begin(), names.end());
  std::sort(longestFirst.begin(), longestFirst.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& name : longestFirst) {
    if (name.empty()) continue;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
      text.replace(at, name.size(), "#");
  }
  if (text.find("nan") != std::string::npos || text.find("inf") != std::string::npos)
    return "a number in a written file that is not finite";
  return nullptr;
}

}  // namespace ge::fuzzing
