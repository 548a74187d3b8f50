// Activities of a sample from the fitted peaks of its spectrum: per line,
// per nuclide, with the uncertainty budget and the characteristic limits.
//
// Per line (the emitter X owns the line; R is the nuclide reported for it):
//   z = (N / t_live - R_bg) / (eps p f_c f_s b g)
// N the net peak area in the live time t_live, R_bg the same peak's rate in
// a background spectrum (its counts over its own live time), eps the
// full-energy-peak efficiency at the line, p the emission probability, f_c
// the line's correction factor (coincidence summing; 1 when none is given),
// f_s the self-attenuation relative to the calibration, b the branching from
// R to X (Tl-208: 0.3594 of the Th-228 chain) and g the count-averaged
// activity of X relative to that of R at the start of the count: the decay
// of R during the count, (1 - exp(-lambda_R t_real)) / (lambda_R t_real), or,
// for the radon daughters after sealing, the radon ingrowth
//   g = 1 - exp(-lambda_Rn (t_start - t_seal)) (1 - exp(-lambda_Rn t_real)) / (lambda_Rn t_real).
// Every emitter other than R itself is taken in equilibrium with R (Pb-214
// and Bi-214 with Ra-226, Ac-228 with Th-232 through Ra-228, Pb-212 and
// Tl-208 with Th-228); the result says so.
// The nuclide's activity on the reference date:
//   A_R = z^ exp(lambda_R (t_start - t_ref)) [/ m]
// with z^ the generalised least-squares mean of its lines' z, weighted by
// their covariance (counting, background, emission probability and
// correction factors per line; the efficiency curve's covariance between
// lines; shared branching), which is the weighted mean when the lines are
// independent. Every multiplicative part (efficiency, emission probability,
// branching, corrections) is taken relative to z^ itself, found by
// iteration, not to each line's own z: relative uncertainties scaled by the
// measured values pull the mean towards the low lines and, with a shared
// part, below all of them (Peelle's pertinent puzzle). Weights that come out
// negative (strongly correlated lines) would still put z^ outside the lines,
// so then every line is weighted by its own variance alone and the
// combination's variance is taken with the full covariance.
// chi2, the Birge ratio and p(chi2) say whether the lines agree: below
// p = 0.05 the result is marked, below `linesDisagreeP` (0.001) it is no
// result at all but "lines disagree", with each line's value.
//
// Unresolved neighbours (a peak within the match tolerance, or the peak's
// FWHM when larger, of lines of more than one emitter: 186 keV Ra-226 and
// U-235, 1459/1461 keV Ac-228 and K-40, 351/352 keV, ...): the peak is given
// to the emitter expected to contribute most of its counts (to the only one
// whose activity is known from nowhere else, when there is one), and the
// counts the others are expected to give, from their activities measured on
// their own clean lines (or, failing that, from the nuclide they are in
// equilibrium with), are subtracted with their uncertainty. A peak whose
// neighbours' activities cannot be had is not used, and the result says why.
//
// Characteristic limits (see limits.h) per line and per nuclide: u~(a~) is
// the uncertainty the same evaluation would give if the true activity were
// a~: the peak's counts become those that activity gives, every other input
// stays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/activity/certificate.h"
#include "engine/activity/efficiency.h"
#include "engine/activity/limits.h"
#include "engine/library/nuclide_library.h"

namespace ge {

// A fitted peak of the sample spectrum. For a line that was looked for but
// not found, the analysis gives the net counts it measured there (about 0,
// possibly negative) with the continuum, so that its limits can be given.
struct SamplePeak {
  double energyKev = 0;
  double fwhmKev = 0;     // 0: unknown; lines closer than this are not resolved
  double netCounts = 0;   // N
  double netCountsU = 0;  // u(N)
  // The continuum under the peak and its variance, when known; otherwise the
  // part of u^2(N) that does not grow with the peak is taken as u^2(N) - N.
  std::optional<double> continuumCounts;
  std::optional<double> continuumVariance;
};

// A peak of the background spectrum (same geometry, empty container).
struct BackgroundPeak {
  double energyKev = 0;
  double netCounts = 0;
  double netCountsU = 0;
};

struct BackgroundSpectrum {
  double liveTimeSeconds = 0;
  std::vector<BackgroundPeak> peaks;
};

// Self-attenuation from linear attenuation coefficients:
// f_s(E) = F(mu_sample(E) h) / F(mu_calibration(E) h_cal), F(x) = (1 - e^-x) / x,
// mu interpolated linearly in log E - log mu between the given energies
// (held constant beyond the ends).
struct AttenuationPoint {
  double energyKev = 0;
  double muSamplePerCm = 0;
  double muCalibrationPerCm = 0;
};
struct SelfAttenuation {
  double sampleHeightCm = 0;
  double calibrationHeightCm = 0;  // 0: the sample's height
  std::vector<AttenuationPoint> points;
  double relU = 0;  // relative standard uncertainty of every factor (shared by all lines)
};

// f_s at an energy, or 1 without points.
double selfAttenuationFactor(const SelfAttenuation& s, double energyKev);

// An activity ratio assumed when a nuclide is needed for an interference but
// is measured by no line of its own (e.g. U-235 = 0.04605 x U-238 in natural
// uranium).
struct ActivityRatio {
  std::string nuclide;  // e.g. "U-235"
  std::string from;     // e.g. "U-238"
  double ratio = 0;
  double ratioRelU = 0;
};

// Natural uranium: A(U-235) / A(U-238) from the atom fractions 0.7204 % and
// 99.2742 % (IUPAC 2013 isotopic compositions, Meija et al., Pure Appl. Chem.
// 88 (2016) 293) and the DDEP half-lives 7.04e8 y and 4.468e9 y.
ActivityRatio naturalUraniumRatio();

struct BranchingUncertainty {
  std::string nuclide;  // the emitter whose branchingFromParent this is
  double u = 0;
};

struct ActivityOptions {
  std::optional<std::int64_t> referenceTime;  // decay-corrected to this date; empty: the start of the count
  std::optional<std::int64_t> sealTime;       // radon ingrowth from here; empty: equilibrium
  // The nuclides reported. Empty: every library nuclide with a half-life of
  // a year or more, or without a parent, that some measured line leads to.
  std::vector<std::string> reportedNuclides;
  // Emitters whose lines may be in the spectrum. Empty: every nuclide whose
  // chain leads to a reported nuclide; give the nuclides the identification
  // found, so that a peak that happens to lie on a line of a nuclide that is
  // not there does not report it.
  std::vector<std::string> emitters;
  double matchToleranceKev = 1.0;
  double massKg = 0;      // > 0: results per kg as well
  double massRelU = 0;
  double liveTimeRelU = 0;
  std::vector<LineCorrection> corrections;  // per-line factors f_c
  std::optional<SelfAttenuation> selfAttenuation;
  std::vector<ActivityRatio> ratios;
  // Branching uncertainties the library does not carry. Default: Tl-208,
  // 0.3594 (6) (DDEP).
  std::vector<BranchingUncertainty> branchingUncertainties{{"Tl-208", 0.0006}};
  std::vector<std::string> radonDaughters{"Pb-214", "Bi-214"};
  double radonHalfLifeSeconds = 3.8232 * 86400;  // Rn-222, DDEP: 3.8232 (8) d
  bool nuclideSpecificEfficiency = false;  // use the calibration's own point for a shared line
  // Lines beyond the efficiency curve's range by more than
  // `extrapolationMargin` (a fraction of the end energy: 5 % below the lowest
  // line, 5 % above the highest) are not used unless extrapolation is
  // allowed; lines used outside the range are marked either way.
  bool allowExtrapolation = false;
  double extrapolationMargin = 0.05;
  bool refuseExtrapolation = false;        // not even within the margin
  bool inflateByBirge = false;             // multiply u and u~ by the Birge ratio when it exceeds 1
  double linesDisagreeP = 0.001;           // below: "lines disagree", no result
  // Nuclides that get a row whatever happens: a value, a limit or "not
  // determined" with the reason. The names in `reportedNuclides` always do.
  std::vector<std::string> requiredNuclides;
  LimitSettings limits;
};

// A share of a result's variance.
struct BudgetEntry {
  std::string name;  // "counting", "continuum", "background", "efficiency", "emission probability",
                     // "mass", "live time", "half-life", "branching", "self-attenuation",
                     // "interference", "line scatter", "correction NUCLIDE E keV"
  double variance = 0;
  double share = 0;  // variance / total; the shares add up to 1
};

struct LineResult {
  std::string emitter;
  double energyKev = 0;      // library line
  double peakEnergyKev = 0;
  double emissionProbability = 0;
  double efficiency = 0;
  bool efficiencyExtrapolated = false;
  bool nuclideSpecificEfficiency = false;
  double correctionFactor = 1;
  double selfAttenuationFactor = 1;
  double netCounts = 0;
  double subtractedCounts = 0;            // expected counts of the unresolved neighbours
  std::vector<std::string> neighbours;    // their emitters
  double value = 0;  // the nuclide's activity on the reference date from this line alone (Bq, or Bq/kg)
  double u = 0;
  CharacteristicLimits limits;
  std::vector<BudgetEntry> budget;
  bool used = true;
  std::string note;  // why not used, or what was assumed
};

enum class ResultStatus {
  Value,          // value with u, or below the decision threshold with its limits
  LinesDisagree,  // p(chi2) of the lines below ActivityOptions::linesDisagreeP: no value is given
  NotDetermined,  // no usable line: `reason` says why
};

struct NuclideResult {
  std::string name;
  ResultStatus status = ResultStatus::Value;
  std::string reason;          // why not determined, or which lines disagree
  bool extrapolated = false;   // a line used has its efficiency from outside the curve's range
  std::string unit;            // "Bq" or "Bq/kg"
  double activityBq = 0;       // on the reference date
  double activityBqU = 0;
  std::optional<double> specificActivity;  // Bq/kg, with a mass
  std::optional<double> specificActivityU;
  double value = 0;            // in `unit`
  double u = 0;
  double expandedU = 0;        // k = 2
  CharacteristicLimits limits;
  std::vector<LineResult> lines;  // used and unused
  double chi2 = 0;
  int degreesOfFreedom = 0;
  double birge = 0;
  double pValue = 1;
  bool linesScatter = false;   // p(chi2) < 0.05: marked
  bool linesDisagree = false;  // p(chi2) < linesDisagreeP: status LinesDisagree
  std::vector<std::string> outlyingLines;  // "Bi-214 609.31 keV (-4.2 sigma)": the lines furthest from the mean
  std::vector<BudgetEntry> budget;
  std::vector<std::string> notes;  // equilibrium assumed, ingrowth, ...
};

struct ActivityInput {
  CountTiming timing;  // of the sample; start needed when a reference or seal date is given
  std::vector<SamplePeak> peaks;
  std::optional<BackgroundSpectrum> background;
};

struct ActivityResult {
  std::vector<NuclideResult> nuclides;  // meaningful when error is empty
  // Covariance of the nuclides' `value`s (same order), for quantities
  // computed from several of them (indices).
  std::vector<double> covariance;
  std::vector<std::string> notes;  // peaks not used, and why
  std::string librarySource;
  std::string error;
  bool ok() const { return error.empty(); }

  const NuclideResult* find(const std::string& name) const {
    for (const auto& n : nuclides)
      if (n.name == name) return &n;
    return nullptr;
  }
  double covarianceOf(std::size_t i, std::size_t j) const { return covariance[i * nuclides.size() + j]; }
};

// Refused (with the reason): a live time <= 0, a date without a known start,
// a seal date after the start, a background without a live time, a negative
// mass, settings the limits refuse. Each library line goes to at most one
// peak, the nearest within reach; a peak that holds lines of several
// emitters is given to one of them, the others' expected counts subtracted
// from it alone. A nuclide whose lines cannot be used gets a row only when
// it was asked for (status NotDetermined, with the reason); otherwise it is
// named in the notes.
ActivityResult computeActivities(const ActivityInput& input, const EfficiencyCurve& efficiency,
                                 const NuclideLibrary& library, const ActivityOptions& options = {});

}  // namespace ge
