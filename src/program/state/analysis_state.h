// The analysis state shared by every window and procedure of the program.
//
// Field names are the program's own (Hungarian) names so the code can be read
// beside the operator's documentation. Types follow the program's number types:
// Integer = int16_t, Long = int32_t, Single = float, Double = double; a value
// kept as a general number is a double.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/calibration/energy_calibration.h"
#include "engine/common/limits.h"

namespace ge {

// One fit region (`tart` record).
struct TartRecord {
  int16_t xk = 0;                  // first channel
  int16_t xv = 0;                  // last channel
  std::array<float, 4> par{};      // slots 1..3: area, sigma (channels), centroid
  std::array<float, 4> parhiba{};  // their uncertainties
  float ter = 0;                   // net area
  float terhiba = 0;               // its uncertainty
  float szigmakev = 0;             // sigma in keV (0 while `kevtilt` is set)
  std::string cim;                 // region name
  int16_t tipus = 0;               // start-value type
  float energia = 0;               // line energy, keV
  // How the region's last fit ended: the solver's end state 2..5, or 0 when
  // it has not been fitted or its last fit was refused. A calibration run
  // finished in the fit result window accepts only converged regions.
  int16_t fitStatus = 0;
};

// Columns of a `csucstab` row (0 and 4 are never written).
inline constexpr int kCsucsCols = 11;
inline constexpr std::size_t kArea = 1;          // fitted area, counts
inline constexpr std::size_t kSigma = 2;         // fitted sigma, channels
inline constexpr std::size_t kCentroid = 3;      // fitted centroid, channel
inline constexpr std::size_t kAreaError = 5;     // uncertainties of the three, same order
inline constexpr std::size_t kSigmaError = 6;
inline constexpr std::size_t kCentroidError = 7;
inline constexpr std::size_t kNet = 8;           // net area, counts
inline constexpr std::size_t kNetError = 9;      // its uncertainty
inline constexpr std::size_t kSigmaKev = 10;     // sigma in keV

struct AnalysisState {
  AnalysisState() { setStartValues(); }

  // The start values of the settings, in one place: what a new state holds
  // and what start-up puts back. Calibration aa 1, bb 0, cc 0, ssa 0.001,
  // ssb 0; overlay divisors 1 and no chain; an empty peak table; display
  // mode 1 and one line; every fit flag 1; the solver's end-state texts.
  void setStartValues() {
    aa = 1;
    bb = 0;
    cc = 0;
    ssa = 0.001f;
    ssb = 0;
    std::fill(gorbeoszto.begin() + 1, gorbeoszto.end(), 1.0);
    chain = 0;
    csucsszam = 0;
    rajzmod = 1;
    nvonal = 1;
    std::fill(fitflag.begin() + 1, fitflag.end(), 1.0);
    fitmsg = {"", "", "minden DA<eps", "rossz felé indult", "chi2 beállt", "maxiter"};
  }

  // Spectrum. Index i holds channel i; the array is fixed so that no read can
  // allocate beyond the bound and every write is checked against it.
  std::array<int32_t, kMaxChannels + 1> spektrum{};
  int32_t chancount = 0;
  int16_t nchan = 0;
  std::string filetip = "spm";

  // Energy and width calibration: E(ch) = aa*ch + bb + cc*ch^2, sigma(E) = ssa*E + ssb.
  double aa = 1;
  double bb = 0;
  double cc = 0;
  float ssa = 0.001f;
  float ssb = 0;

  // Chosen files and peak-list numbering.
  std::string anafile;
  std::string anamappa;
  int16_t sorszam = 0;

  // Language: 1 Hungarian .. 7 Arabic. Caption tables live in shell/languages.
  int16_t nyelv = 1;

  // Display and reference overlays.
  float ymax = 0;
  std::array<float, kMaxChannels + 1> refspek{};
  // Only overlay row 1 is ever built or drawn; rows 2..10 exist in the model
  // but nothing writes them, so one row is stored.
  std::array<int32_t, kMaxChannels + 1> gorbe1{};
  std::array<double, 11> gorbeoszto{};
  double chain = 0;

  // Fitting engine.
  // Every model parameter is fitted: slots 1..20 hold 1 from start-up on.
  std::array<double, 21> fitflag{};
  std::array<double, 21> fitpar{};
  std::array<double, 21> fiterr{};
  std::array<double, 21> dyda{};
  // End-state texts of the solver, by status 2..5.
  std::array<std::string, 6> fitmsg{};

  // Fit regions and peak results.
  std::array<TartRecord, kMaxRecords + 1> tart{};
  int16_t tartszam = 0;
  int16_t akttart = 0;
  int16_t kevtilt = 0;
  std::array<std::array<float, kCsucsCols>, kMaxRecords + 1> csucstab{};
  int16_t csucsszam = 0;

  // Batch analysis.
  std::string specnev;
  int16_t leallit = 0;
  int16_t nvonal = 1;
  int16_t rajzmod = 1;
  std::array<float, kMaxRecords + 1> anaenergia{};
  std::array<float, kMaxRecords + 1> anahatasfok{};
  std::array<float, kMaxRecords + 1> anahozam{};

  // True while the calibration is the start-up one (the program's test for
  // "uncalibrated": aa = 1 and bb = 0).
  bool uncalibrated() const { return aa == 1 && bb == 0; }

  // The calibrations as the engine takes them.
  EnergyCalibration energyCalibration() const { return {aa, bb, cc}; }
  WidthCalibration widthCalibration() const { return {ssa, ssb}; }
};

}  // namespace ge
