// Numeric value of a text, Format patterns and the general format on
// arbitrary bytes: the first byte picks what is exercised, the rest is the
// text or the pattern.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/text/vbformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      const double v = ge::vb::val(rest);
      (void)ge::vb::isNumber(rest);
      (void)ge::vb::general(v);
      (void)ge::vb::general(static_cast<float>(v));
      break;
    }
    case 1: {
      // First 8 bytes are the value, the rest the pattern.
      if (rest.size() < 8) return 0;
      double v;
      std::memcpy(&v, rest.data(), sizeof v);
      const std::string_view pattern = rest.substr(8, 64);
      (void)ge::vb::format(v, pattern);
      (void)ge::vb::format(static_cast<float>(v), pattern);
      break;
    }
    case 2: {
      ge::vb::PrintLine line;
      for (char c : rest.substr(0, 256)) {
        if (c == ',') line.zone();
        else if (c == '-') line.number(-1.5);
        else if (c >= '0' && c <= '9') line.number(c - '0');
        else line.text(std::string_view(&c, 1));
      }
      break;
    }
    default:
      (void)ge::vb::format(ge::vb::val(rest.substr(0, rest.size() / 2)), rest.substr(rest.size() / 2, 64));
      break;
  }
  return 0;
}
