// Field, number-field and line reads over arbitrary bytes. Byte 0 caps the
// field length (0: no cap), bytes 1..4 are the order of reads (two bits per
// read, repeated), the rest is the file. Every read must stay inside the
// bytes, respect the cap, move on, and count lines consistently.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/text/text_reader.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::size_t lineEnds(std::string_view t) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n') ++n;
    else if (t[i] == '\r' && (i + 1 == t.size() || t[i + 1] != '\n')) ++n;
  }
  return n;
}

bool inside(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const std::size_t cap = data[0] == 0 ? ge::TextReader::kNoLimit : data[0];
  const uint32_t script = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                          static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 5), size - 5);
  const std::size_t maxLine = 1 + lineEnds(bytes);

  ge::TextReader r(bytes, cap);
  std::size_t reads = 0;
  std::size_t lastLine = r.lineNumber();
  while (!r.eof()) {
    check(++reads <= bytes.size() + 1, "a read that does not move on");
    const unsigned kind = (script >> (2 * (reads % 16))) & 3u;
    std::string_view text;
    if (kind == 0 || kind == 3) text = r.readFieldView();
    else if (kind == 1) text = r.readNumberFieldView();
    else text = r.readLineView();

    check(inside(text, bytes), "a read outside the bytes");
    check(text.size() <= cap, "a read longer than the cap");
    check(!r.overlong() || text.size() == cap, "overlong without being cut to the cap");
    check(!r.pastEnd() || (text.empty() && r.eof()), "past the end with text left");
    check(r.lineNumber() >= lastLine, "line number went back");
    check(r.fieldLine() >= lastLine && r.fieldLine() <= r.lineNumber(), "field line outside the read");
    check(r.lineNumber() <= maxLine, "more lines than line ends");
    lastLine = r.lineNumber();
    // Only a quoted field may span lines.
    if (!text.empty() && (text.find('\n') != text.npos || text.find('\r') != text.npos))
      check(text.data() > bytes.data() && text.data()[-1] == '"', "an unquoted read holds a line end");
    const bool quoted = !text.empty() && text.data() > bytes.data() && text.data()[-1] == '"';
    if (kind == 1 && !quoted)
      check(text.find_first_of(" \t,") == text.npos, "a number field holds a blank or comma");
  }
  // A read at the end gives nothing and says so.
  check(r.readFieldView().empty() && r.pastEnd(), "a field after the end");
  check(r.readLineView().empty() && r.pastEnd(), "a line after the end");
  return 0;
}
