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

// Windows-1250 (Central European), bytes 0x80..0xFF, as Unicode code
// points; 0 for the five bytes the code page leaves undefined. Taken from
// the code page's table (Python's "cp1250" codec gives the same).
constexpr char16_t kCp1250[128] = {
    0x20AC, 0, 0x201A, 0, 0x201E, 0x2026, 0x2020, 0x2021,
    0, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// A byte that is no part of a UTF-8 character, read as Windows-1250 and
// written as UTF-8 (every defined character of the code page lies below
// U+0800: two or three bytes).
void appendCp1250(std::string& out, unsigned char byte) {
  const char16_t u = kCp1250[byte - 0x80];
  if (u == 0) {
    out += "\xEF\xBF\xBD";  // U+FFFD: not a character of the code page
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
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
      // Text that is not UTF-8 is Windows-1250, as the laboratory's older
      // files are: "ő" and "ű" stay two letters, not one U+FFFD for both.
      case CharKind::Invalid: appendCp1250(out, static_cast<unsigned char>(t.front())); break;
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
