// The readers of the activity chain's own files on arbitrary bytes. Byte 0
// picks the reader: certificate, per-line corrections, or a date. Whatever
// the bytes, a reader returns entries or a located error, never both, and
// every entry it returns holds finite, checked values.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/activity/certificate.h"
#include "engine/activity/iso_date.h"
#include "engine/library/library_reader.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The shipped library (DDEP data) gives the readers nuclides to match.
  static const ge::NuclideLibrary& library = ge::shippedNuclideLibrary();
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      const ge::CertificateRead r = ge::readCertificate(text, "c.csv", library);
      check(r.ok() || r.entries.empty());
      check(r.error.empty() || r.error.rfind("c.csv:", 0) == 0);
      for (const auto& e : r.entries)
        check(e.activityBq > 0 && std::isfinite(e.activityBq) && e.activityUBq >= 0 && library.find(e.nuclide));
      break;
    }
    case 1: {
      const ge::LineCorrectionsRead r = ge::readLineCorrections(text, "f.csv", library);
      check(r.ok() || r.corrections.empty());
      check(r.error.empty() || r.error.rfind("f.csv:", 0) == 0);
      for (const auto& c : r.corrections) check(c.factor > 0 && std::isfinite(c.factor) && c.factorU >= 0);
      break;
    }
    default: {
      const auto t = ge::parseIsoDate(text);
      // Every date the parser takes lies between the years 1000 and 9999.
      check(!t || (*t >= -30610224000LL && *t < 253402300800LL));
    }
  }
  return 0;
}
