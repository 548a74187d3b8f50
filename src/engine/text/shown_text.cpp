#include "engine/text/shown_text.h"

namespace ge {

namespace {

// Length of the well-formed UTF-8 character of more than one byte at the
// start of `t`, or 0.
std::size_t utf8CharLength(std::string_view t) {
  const auto b = [&t](std::size_t i) { return static_cast<unsigned char>(t[i]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3;
  else if (c >= 0xF0 && c <= 0xF4) n = 4;
  if (n == 0 || t.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((b(i) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF.
  if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F) || (c == 0xF0 && b(1) < 0x90) ||
      (c == 0xF4 && b(1) > 0x8F))
    return 0;
  return n;
}

}  // namespace

// A binary file must not put terminal escapes on stderr or undisplayable
// bytes in a box, nor flood either with a line of a megabyte.
std::string shownExcerpt(std::string_view t, std::size_t maxChars) {
  std::string out;
  std::size_t shown = 0;
  while (!t.empty() && shown < maxChars) {
    const auto c = static_cast<unsigned char>(t.front());
    std::size_t n = (c >= 0x20 && c < 0x7F) || c == '\t' ? 1 : utf8CharLength(t);
    if (n == 0) {
      out += '?';
      n = 1;
    } else {
      out += t.substr(0, n);
    }
    t.remove_prefix(n);
    ++shown;
  }
  if (!t.empty()) out += "...";
  return out;
}

}  // namespace ge
