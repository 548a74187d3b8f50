#include "engine/text/shown_text.h"

namespace ge {

namespace {

// The C1 controls U+0080..U+009F: a terminal may take U+009B as the start
// of an escape sequence just as ESC [.
bool isC1Control(std::string_view t, std::size_t n) {
  return n == 2 && static_cast<unsigned char>(t[0]) == 0xC2 && static_cast<unsigned char>(t[1]) < 0xA0;
}

enum class CharKind { Plain, Control, Invalid };

// The next character of `t` (not empty), its length in bytes and its kind.
CharKind nextChar(std::string_view t, std::size_t& n) {
  const auto c = static_cast<unsigned char>(t.front());
  if (c < 0x80) {
    n = 1;
    return c >= 0x20 && c < 0x7F ? CharKind::Plain : CharKind::Control;
  }
  n = utf8CharLength(t);
  if (n == 0) {
    n = 1;
    return CharKind::Invalid;
  }
  return isC1Control(t, n) ? CharKind::Control : CharKind::Plain;
}

}  // namespace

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

// A binary file must not put terminal escapes on stderr or undisplayable
// bytes in a box, nor flood either with a line of a megabyte.
std::string shownExcerpt(std::string_view t, std::size_t maxChars) {
  std::string out;
  std::size_t shown = 0;
  while (!t.empty() && shown < maxChars) {
    std::size_t n = 0;
    const CharKind kind = nextChar(t, n);
    if (kind == CharKind::Plain || (n == 1 && t.front() == '\t')) out += t.substr(0, n);
    else out += '?';
    t.remove_prefix(n);
    ++shown;
  }
  if (!t.empty()) out += "...";
  return out;
}

std::string writtenText(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  while (!t.empty()) {
    std::size_t n = 0;
    switch (nextChar(t, n)) {
      case CharKind::Plain: out += t.substr(0, n); break;
      case CharKind::Control: out += '?'; break;
      case CharKind::Invalid: out += "\xEF\xBF\xBD"; break;  // U+FFFD
    }
    t.remove_prefix(n);
  }
  return out;
}

std::string spreadsheetCell(std::string_view text) {
  std::string cell = writtenText(text);
  if (cell.find_first_of(";\"") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace ge
