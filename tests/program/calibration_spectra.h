// Synthetic gamma spectra with a known energy calibration and known lines,
// for the calibration tests: Gaussian peaks whose sigma in channels is a
// straight line in energy, over a smooth falling background; exact counts
// (rounded expectations) or Poisson draws from a fixed seed.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "program/state/analysis_state.h"
#include "synthetic_peaks.h"

namespace ge::testing {

struct LineTruth {
  double energy = 0;  // keV
  double area = 0;    // counts
};

struct SpectrumTruth {
  int channels = 4096;
  // E(ch) = aa*ch + bb + cc*ch^2
  double aa = 0.7;
  double bb = 0;
  double cc = 0;
  // Peak sigma in channels: sigmaSlope*E + sigmaConstant.
  double sigmaSlope = 0.0006;
  double sigmaConstant = 1.8;
  std::vector<LineTruth> lines;
  // Background: amplitude*exp(-ch/scale) + floor counts per channel.
  double bgAmplitude = 300;
  double bgScale = 1500;
  double bgFloor = 20;

  double energyAt(double ch) const { return aa * ch + bb + cc * ch * ch; }
  // The channel of energy e (the root near (e - bb)/aa).
  double channelOf(double e) const {
    if (cc == 0) return (e - bb) / aa;
    return (-aa + std::sqrt(aa * aa + 4 * cc * (e - bb))) / (2 * cc);
  }
  double sigmaAt(double e) const { return sigmaSlope * e + sigmaConstant; }

  double expected(double x) const {
    double y = bgAmplitude * std::exp(-x / bgScale) + bgFloor;
    for (const LineTruth& l : lines) {
      const double c = channelOf(l.energy);
      const double s = sigmaAt(l.energy);
      const double t = (x - c) / s;
      y += l.area * std::exp(-t * t / 2) / (2.50662827 * s);
    }
    return y;
  }
};

// Linear truth through two (channel, energy) points.
inline SpectrumTruth linearTruth(double c1, double e1, double c2, double e2) {
  SpectrumTruth t;
  t.aa = (e1 - e2) / (c1 - c2);
  t.bb = e1 - t.aa * c1;
  return t;
}

// Quadratic truth through three (channel, energy) points.
inline SpectrumTruth quadraticTruth(double c1, double e1, double c2, double e2, double c3,
                                    double e3) {
  // Divided differences of the Newton form.
  const double d12 = (e2 - e1) / (c2 - c1);
  const double d23 = (e3 - e2) / (c3 - c2);
  SpectrumTruth t;
  t.cc = (d23 - d12) / (c3 - c1);
  t.aa = d12 - t.cc * (c1 + c2);
  t.bb = e1 - t.aa * c1 - t.cc * c1 * c1;
  return t;
}

// Writes the spectrum into the state: channels 1..channels, chancount, nchan.
inline void fillSpectrum(AnalysisState& st, const SpectrumTruth& t, Rng* rng = nullptr) {
  for (int i = 1; i <= t.channels; ++i) {
    const double mu = t.expected(i);
    st.spektrum[static_cast<std::size_t>(i)] =
        rng ? rng->poisson(mu) : static_cast<int32_t>(std::lround(mu));
  }
  st.chancount = t.channels;
  st.nchan = static_cast<int16_t>(t.channels);
}

}  // namespace ge::testing
