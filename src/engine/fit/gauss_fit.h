// The peak model (one Gaussian on a straight-line background) and its damped
// Gauss-Newton least-squares solver, over explicit inputs: counts in,
// parameters, uncertainties and a summary out. Nothing here reports to
// anyone; a failure is a status in the summary with its reason text.
//
// Parameters live in 21-slot vectors as the analysis state keeps them; slots
// 1..5 are area A (counts), sigma s (channels), centroid c (channel),
// background slope b1 and background constant b0 (the background at channel 0).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace ge {

// Height-to-area factor of the model: sqrt(2*pi) to eight decimals, as the
// program has always used it (the start-value routines use it too).
inline constexpr double kGaussNorm = 2.50662827;
// Iterations after which a run stops with status 5 (it makes at most one more).
inline constexpr int kFitIterationLimit = 30;
// Trial step fractions 1/1!, 1/2!, ..., 1/8! per iteration.
inline constexpr int kFitTrialSteps = 8;
// A trial step that drives the area to <= 0 uses the previous area / this.
inline constexpr double kAreaDivisor = 1.1;

// End states of a fit.
enum FitStatus : int {
  kFitIterating = 1,  // never returned
  kFitConverged = 2,  // "minden DA<eps": every step below the tolerance
  kFitWrongWay = 3,   // "rossz felé indult": no decrease, zero pivot or overflow
  kFitSettled = 4,    // "chi2 beállt": the sum of squares settled
  kFitMaxIter = 5,    // "maxiter"
};

// Reason of a run ended by a zero pivot, or by a model or a solve that
// produced a value that is not a finite number.
extern const char* const kZeroPivotMessage;  // "nullával osztott, változtass a paramétereken"
// Reason of a region the solver cannot fit (see fitGaussCounts).
extern const char* const kBadBoundsMessage;  // "fitgauss hatarai hibasak"

using ParamVector = std::array<double, 21>;

// The normal matrix as the solver keeps it: element (i, j) is m[i][j], first
// index 0..21, second 0..20. For a system of n unknowns, (l, m) with l, m in
// 1..n holds the matrix and (n + 1, l) the right-hand side.
using NormalMatrix = std::array<std::array<double, 21>, 22>;

// What the solver minimises. Only the unit-weight sum of squares exists
// today; a weighted or Poisson cost is a new value here and a new pass in
// the solver.
enum class FitCost : int { UnitWeightSquares };

// How a run proceeds. The defaults are the program's solver; every result
// the program shows is made with them.
struct FitOptions {
  int maxIterations = kFitIterationLimit;  // status 5 once this many are done
  int trialSteps = kFitTrialSteps;         // fractions 1/1! .. 1/trialSteps! per iteration
  double stepTolerance = 0.001;            // converged: every |step| <= this * sqrt(n) * parameter
  double settleTolerance = 0.001;          // settled: relative decrease <= this * the step tolerance
  double areaDivisor = kAreaDivisor;       // area of a trial that drove it to <= 0: previous / this
  FitCost cost = FitCost::UnitWeightSquares;
};

struct FitSummary {
  int status = kFitWrongWay;  // 2..5
  int niter = 0;              // completed iterations (31 when stopped by the limit)
  double redchi = 0;          // sum of ((f - n)/cntsig(n))^2 over the region / (npts - 5)
  bool zeroPivot = false;     // ended by a zero pivot or a non-finite value
  bool badRegion = false;     // refused before fitting: nothing written

  // Why the run failed, for a message box: kBadBoundsMessage,
  // kZeroPivotMessage, or null for a run that ended normally.
  const char* reason() const {
    if (badRegion) return kBadBoundsMessage;
    if (zeroPivot) return kZeroPivotMessage;
    return nullptr;
  }
};

// Uncertainty of a count n >= 0: sqrt(n) + 1.
double cntsig(double n);

// The model at channel x with the parameters in `fitpar`; writes the partial
// derivatives d f / d fitpar(k) into dyda(k), k = 1..5. A sigma of exactly 0
// is first replaced by 1 in `fitpar` itself.
double gaussbg(ParamVector& fitpar, ParamVector& dyda, double x);

// Solves the n x n system in `a` (1 <= n <= 20) without pivoting. Reading
// B(row, col) = a[col][row], the right-hand side is column n + 1 and the
// solution is left there, in a[n + 1][1..n].
// mode 1: eliminates (leaving the multipliers below and the factor above the
//   diagonal) and solves; sets flag = 1 and returns at once when one of the
//   pivots 1..n-1 is exactly 0. The last pivot is not tested.
// other modes: solves for a new right-hand side, written by the caller into
//   a[n + 1][1..n], with the factors a previous mode-1 call left in `a`.
// The caller sets flag to 0 before the call.
void gausselim(NormalMatrix& a, int n, int mode, int& flag);

// The solver. counts[i] is the count of channel lo + i; the region is
// lo .. lo + counts.size() - 1. Starts from fitpar(1..5), fits the slots
// whose fitflag is 1, and leaves the fitted values in fitpar, their
// uncertainties (square roots of the diagonal of the inverse normal matrix of
// the last iteration, not scaled by the residual variance) in fiterr, and the
// derivatives at the last channel in dyda.
//
// A zero pivot, a zero last pivot, a value that is not finite in the sums or
// the step, or a trial parameter or an uncertainty beyond the range of a
// Single (where every caller stores them) ends the run with status 3 and
// zeroPivot set: fitpar then holds the parameters at which the last normal
// matrix was built and fiterr is left as it was. Needs at least 6 channels
// (redchi divides by npts - 5); fewer give badRegion and change nothing.
FitSummary fitGaussCounts(std::span<const int32_t> counts, int lo, ParamVector& fitpar,
                          const ParamVector& fitflag, ParamVector& fiterr, ParamVector& dyda,
                          const FitOptions& options = {});

}  // namespace ge
