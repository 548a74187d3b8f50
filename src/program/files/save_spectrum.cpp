#include "program/files/save_spectrum.h"

#include <cmath>

namespace ge {

Spectrum spectrumInForce(const Session& s) {
  const AnalysisState& st = s.st;
  Spectrum out = s.form.shown.details;
  out.counts.assign(st.spektrum.begin() + 1, st.spektrum.begin() + 1 + st.chancount);
  out.liveTimeSeconds = s.form.shown.liveTimeSeconds;
  out.realTimeSeconds = s.form.shown.realTimeSeconds;
  out.warnings.clear();
  out.fwhmCalibration.clear();  // the program's width is its own sigma line, not the file's
  out.energyCalibration.reset();
  const bool startUp = st.aa == 1 && st.bb == 0 && st.cc == 0;
  const bool finite = std::isfinite(st.aa) && std::isfinite(st.bb) && std::isfinite(st.cc);
  if (!startUp && finite && st.filetip != "xds") {
    // E(ch) with ch = k + 1, expanded in k.
    out.energyCalibration = EnergyPolynomial{{st.aa + st.bb + st.cc, st.aa + 2 * st.cc, st.cc}};
    if (st.cc == 0) out.energyCalibration->coefficients.pop_back();
  }
  return out;
}

}  // namespace ge
