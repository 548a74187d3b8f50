// Peak fits with uncertainties that mean what they say: up to eight peaks on
// one background over a region, fitted by Poisson maximum likelihood (or a
// Neyman chi-square, or plain least squares) in a damped Gauss-Newton loop.
//
// Values in, values out: the counts of the whole spectrum and a region go in;
// the fitted peaks, background, covariance, goodness of fit and residuals come
// out, or a refusal that says why. Nothing here throws for a numerical
// outcome, and no output is ever NaN or infinite.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/peakfit/multiplet_model.h"

namespace ge {

namespace peakfit {
struct FitWork;
}

// What the fit minimises.
enum class PeakFitCost {
  // Poisson deviance 2 sum(f - n + n ln(n/f)): maximum likelihood. Each
  // iteration weights channel i by 1/f_i (f floored at modelFloor); the
  // covariance is the inverse Fisher information J' diag(1/f) J at the end.
  Poisson,
  // Neyman chi-square sum (n - f)^2 / max(n, 1); covariance (J'WJ)^-1.
  Chi2,
  // Unweighted sum of squares sum (n - f)^2; since its normal matrix carries
  // no count units, the covariance is the sandwich (J'J)^-1 J' diag(f) J (J'J)^-1.
  LeastSquares,
};

struct PeakFitOptions {
  PeakFitCost cost = PeakFitCost::Poisson;
  PeakBackground background = PeakBackground::Linear;
  PeakWidths widths = PeakWidths::Free;
  bool tail = false;       // a low-energy exponential tail on every peak
  // A tail of known shape instead of a fitted one (tail is then ignored):
  // this fraction of each peak's area in the tail, whose length is
  // fixedTailSigmas times the peak's sigma. 0: none. Strong peaks of a
  // detector share their tail's shape, so weak peaks can borrow it.
  double fixedTailFraction = 0;
  double fixedTailSigmas = 1;
  bool integrate = false;  // integrate the model over each channel

  // Start centroids (channels). When empty, `peakCount` peaks (1 when 0) are
  // looked for in the region's smoothed second difference.
  std::vector<double> centroids;
  int peakCount = 0;
  // Start width in channels; 0 estimates it from the counts (or takes it
  // from the calibration when the widths are calibrated).
  double startSigma = 0;

  // Energies, FWHM in keV and calibrated widths come from here.
  PeakCalibration calibration;

  int iterationLimit = 50;
  int trialSteps = 8;             // trial fractions 1/1!, 1/2!, ..., 1/trialSteps!
  // Converged when the Gauss-Newton step is below this many standard
  // deviations (sqrt(step' J'WJ step)); that last step is taken.
  double stepTolerance = 0.1;
  double costTolerance = 1e-9;    // settled when a step lowers the cost by less than this (relative)
  double modelFloor = 1e-4;       // counts; Poisson weights and deviance see at least this
};

// End state of a fit.
enum class PeakFitStatus {
  Converged,       // the Gauss-Newton step fell below stepTolerance standard deviations (and was taken)
  Settled,         // an accepted step lowered the cost by less than costTolerance
  IterationLimit,  // iterationLimit iterations without either
  NoDescent,       // no trial step lowered the cost
  AtBound,         // a centroid left the region or a width collapsed to its bound
  Singular,        // the normal matrix is singular: a parameter is not determined
  NonFinite,       // the model or the solve gave a value that is not finite
  Refused,         // the region or the options cannot be fitted; see `reason`
};

// Short lower-case text of a status ("converged", "settled", ...).
const char* peakFitStatusText(PeakFitStatus s);
// One sentence on what the status means.
const char* peakFitStatusDescription(PeakFitStatus s);

struct PeakFitSummary {
  PeakFitStatus status = PeakFitStatus::Refused;
  std::string reason;      // why a fit was refused or failed; empty after success
  int iterations = 0;      // accepted and refused steps
  double lastStep = 0;     // size of the last Gauss-Newton step, sqrt(step' J'WJ step):
                           // in standard deviations along its direction
  double deviance = 0;     // the minimised statistic: Poisson deviance, Neyman chi-square,
                           // or (least squares) the Poisson deviance at the solution
  int dof = 0;             // channels minus parameters
  double pValue = 0;       // P(chi-square(dof) >= deviance)
  bool ok() const { return status == PeakFitStatus::Converged || status == PeakFitStatus::Settled; }
};

struct FittedPeak {
  double centroid = 0, centroidErr = 0;  // channels
  double area = 0, areaErr = 0;          // counts
  double sigma = 0, sigmaErr = 0;        // channels
  double energy = 0, energyErr = 0;      // keV, from the calibration
  double fwhmKev = 0;                    // sigma * 2.3548 * |dE/dch|
  double tailFraction = 0, tailFractionErr = 0;
  double tailLength = 0, tailLengthErr = 0;  // channels
  double step = 0, stepErr = 0;              // counts per channel below the peak
};

struct PeakFitResult {
  PeakFitSummary summary;
  int lo = 0, hi = 0;  // the region, program channels (from 1)
  std::vector<FittedPeak> peaks;
  // b0, b1[, b2] of b0 + b1 u + b2 u^2 with u = channel - backgroundReference.
  std::vector<double> background;
  std::vector<double> backgroundErr;
  double backgroundReference = 0;
  // Every parameter, its name ("b0", "sigma", "area1", "centroid1", ...), and
  // the covariance matrix in that order. Empty when refused. The covariance
  // is that of the last linearisation; when it cannot be formed (Singular,
  // NonFinite) it is empty and every uncertainty is 0.
  std::vector<std::string> parameterNames;
  std::vector<double> parameters;
  std::vector<std::vector<double>> covariance;
  // Per channel lo..hi: the fitted model, and the residual whose squares sum
  // to the statistic (deviance residual sign(n - f) sqrt(2(f - n + n ln(n/f)))
  // for Poisson, (n - f)/sqrt(max(n, 1)) for chi2, (n - f)/sqrt(max(f, floor))
  // for least squares).
  std::vector<double> model;
  std::vector<double> residuals;
  bool ok() const { return summary.ok(); }
};

// Reusable working storage: a caller that fits many regions keeps one and
// passes it in, so that only the result vectors are allocated per fit.
class PeakFitter {
 public:
  PeakFitter();
  ~PeakFitter();
  PeakFitter(const PeakFitter&) = delete;
  PeakFitter& operator=(const PeakFitter&) = delete;

  // Fits channels lo..hi (program channels, from 1; counts[0] is channel 1).
  // Refused (status Refused, with the reason; nothing fitted) when the
  // region is not inside 1..counts.size(), holds a negative count or no
  // count at all, has no more channels than parameters, more than 8 or no
  // peaks are asked for, a start centroid lies outside the region, a start
  // value is not finite, fewer peaks than asked for are found, or a width
  // calibration gives no positive width.
  PeakFitResult fit(std::span<const int32_t> counts, int lo, int hi, const PeakFitOptions& options);

 private:
  std::unique_ptr<peakfit::FitWork> work_;
};

// One fit with its own working storage.
PeakFitResult fitPeaks(std::span<const int32_t> counts, int lo, int hi, const PeakFitOptions& options);

}  // namespace ge
