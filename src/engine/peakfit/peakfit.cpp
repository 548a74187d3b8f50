#include "engine/peakfit/peakfit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include "engine/peakfit/dense_cholesky.h"
#include "engine/peakfit/tail_functions.h"
#include "engine/peakfit/start_values.h"

namespace ge {

using peakfit::kMaxDim;
using peakfit::kMaxPeaks;
using peakfit::Layout;
using peakfit::MultipletModel;
using peakfit::PeakSlots;
using peakfit::PeakState;
using peakfit::ScaledCholesky;
using peakfit::ShapeCache;
using peakfit::SymmetricMatrix;

const char* peakFitStatusText(PeakFitStatus s) {
  switch (s) {
    case PeakFitStatus::Converged: return "converged";
    case PeakFitStatus::Settled: return "settled";
    case PeakFitStatus::IterationLimit: return "iteration limit";
    case PeakFitStatus::NoDescent: return "no descent";
    case PeakFitStatus::AtBound: return "at bound";
    case PeakFitStatus::Singular: return "singular";
    case PeakFitStatus::NonFinite: return "not finite";
    case PeakFitStatus::Refused: return "refused";
  }
  return "unknown";
}

const char* peakFitStatusDescription(PeakFitStatus s) {
  switch (s) {
    case PeakFitStatus::Converged: return "the last Gauss-Newton step was below the step tolerance";
    case PeakFitStatus::Settled: return "the last accepted step lowered the cost by less than the cost tolerance";
    case PeakFitStatus::IterationLimit: return "the iteration limit was reached before convergence";
    case PeakFitStatus::NoDescent: return "no trial step lowered the cost";
    case PeakFitStatus::AtBound: return "a centroid left the region or a width reached its bound";
    case PeakFitStatus::Singular: return "the normal matrix is singular: a parameter is not determined";
    case PeakFitStatus::NonFinite: return "a value of the model or the solve is not finite";
    case PeakFitStatus::Refused: return "the region or the options cannot be fitted";
  }
  return "unknown";
}

namespace {

// Bounds a trial step is held to. Widths below a tenth of a channel or above
// the region are not peaks the region can determine; a centroid half a channel
// outside the region belongs to another region. The tail fraction stays
// above 0 because at 0 the tail length is not determined at all.
struct Bounds {
  double centroidLow, centroidHigh;
  double sigmaLow, sigmaHigh;
  double tailFractionLow = 1e-4, tailFractionHigh = 0.999;
  double tailLengthLow = 0.05, tailLengthHigh;
};

// Per-iteration limits of the step (see FitRun::stepLimit).
constexpr double kCentroidStepPerSigma = 0.5;
constexpr double kMinCentroidStep = 0.5;  // channels
constexpr double kSigmaStepFraction = 1.0 / 3;
// The tail's two parameters are nearly interchangeable while its fraction is
// small; unchecked, one step sends its length to a bound.
constexpr double kTailFractionStep = 0.1;
constexpr double kTailLengthStepFraction = 0.5;

Bounds boundsFor(int lo, int hi) {
  const double npts = hi - lo + 1;
  return {lo - 0.5, hi + 0.5, 0.1, npts, 1e-4, 0.999, 0.05, 4 * npts};
}

void clampInto(double& v, double low, double high) { v = std::clamp(v, low, high); }

void project(const Layout& l, const Bounds& b, double* p) {
  if (l.sharedSigma >= 0) clampInto(p[l.sharedSigma], b.sigmaLow, b.sigmaHigh);
  for (int j = 0; j < l.peaks; ++j) {
    const PeakSlots& s = l.peak[j];
    clampInto(p[s.centroid], b.centroidLow, b.centroidHigh);
    if (s.sigma >= 0) clampInto(p[s.sigma], b.sigmaLow, b.sigmaHigh);
    if (s.tailFraction >= 0) clampInto(p[s.tailFraction], b.tailFractionLow, b.tailFractionHigh);
    if (s.tailLength >= 0) clampInto(p[s.tailLength], b.tailLengthLow, b.tailLengthHigh);
  }
}

// True when a centroid or a width ended on its bound: the fit did not find a
// peak there, and the covariance of a clamped parameter means nothing.
bool atBound(const Layout& l, const Bounds& b, const double* p) {
  auto on = [](double v, double low, double high) { return v <= low || v >= high; };
  if (l.sharedSigma >= 0 && on(p[l.sharedSigma], b.sigmaLow, b.sigmaHigh)) return true;
  for (int j = 0; j < l.peaks; ++j) {
    const PeakSlots& s = l.peak[j];
    if (on(p[s.centroid], b.centroidLow, b.centroidHigh)) return true;
    if (s.sigma >= 0 && on(p[s.sigma], b.sigmaLow, b.sigmaHigh)) return true;
  }
  return false;
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace

struct peakfit::FitWork {
  std::vector<double> n;        // counts of the region as doubles
  std::vector<double> fixedW;   // chi2 weights 1/max(n, 1)
  std::vector<double> fCurrent, fTrial;
  std::vector<double> weight, residual;  // per channel, for the normal equations
  std::vector<double> termCurrent, termTrial;  // per channel share of the cost
  ShapeCache cacheCurrent, cacheTrial;
  SymmetricMatrix normal;
  SymmetricMatrix inverse;
  SymmetricMatrix meat;
  ScaledCholesky chol;
  double gradient[kMaxDim];
  double step[kMaxDim];
  PeakState peaksCurrent[kMaxPeaks], peaksTrial[kMaxPeaks];

  void resize(int npts, int peaks) {
    const auto m = static_cast<std::size_t>(npts);
    n.resize(m);
    fixedW.resize(m);
    fCurrent.resize(m);
    fTrial.resize(m);
    weight.resize(m);
    residual.resize(m);
    termCurrent.resize(m);
    termTrial.resize(m);
    cacheCurrent.resize(peaks, npts);
    cacheTrial.resize(peaks, npts);
  }
};

namespace {

// Half the Poisson deviance of one channel, f - n + n ln(n/f). Below the
// floor it continues as the parabola with the same value and slope at the
// floor and curvature 1/floor: its slope there, (f - n)/floor, is what the
// iteration's weight 1/max(f, floor) assumes, so every step is a true Fisher
// step of one smooth cost, and a channel with no counts pulls its expectation
// to 0 rather than to a kink at the floor.
double halfDeviance(double n, double f, double floor) {
  if (f >= floor) return f - n + (n > 0 ? n * std::log(n / f) : 0.0);
  const double atFloor = floor - n + (n > 0 ? n * std::log(n / floor) : 0.0);
  const double below = f - floor;
  return atFloor + (1 - n / floor) * below + below * below / (2 * floor);
}

// One fit: the region, the model and the state of the iteration.
class FitRun {
 public:
  FitRun(peakfit::FitWork& w, const MultipletModel& model, const PeakFitOptions& o, const Bounds& b)
      : w_(w), model_(model), o_(o), bounds_(b), np_(model.layout().count), npts_(model.size()) {}

  // Iterates from p (start values, changed in place) and fills `out`'s
  // summary; the final parameters stay in p.
  void run(double* p, PeakFitSummary& out);


  // The covariance at the final parameters into w_.inverse; false when it
  // cannot be formed (singular or not finite).
  bool covariance();

  // The Poisson deviance of model values f.
  double deviance(const double* f) const;
  // The cost of model values f, its share per channel into `terms`.
  double costOf(const double* f, double* terms) const;
  // The model and the cost per channel at the final parameters.
  const double* model() const { return w_.fCurrent.data(); }
  const double* terms() const { return w_.termCurrent.data(); }

 private:
  bool evaluate(const double* p, PeakState* peaks, double* f, ShapeCache& cache, double* terms,
                double& cost) const;
  // Makes the trial the current state.
  void acceptTrial(const double* trial, double* p);
  bool buildNormal(const PeakState* peaks, const double* f, const ShapeCache& cache);
  double weightOf(int i, const double* f) const;
  // The largest fraction of the current step (at most 1) that moves no
  // centroid by more than half its width, changes no width by more than a
  // third, no tail fraction by more than 0.1 and no tail length by more
  // than half.
  double stepLimit(const PeakState* peaks) const;

  peakfit::FitWork& w_;
  const MultipletModel& model_;
  const PeakFitOptions& o_;
  Bounds bounds_;
  int np_;
  int npts_;
  bool normalAtCurrent_ = false;
};

double FitRun::deviance(const double* f) const {
  double d = 0;
  for (int i = 0; i < npts_; ++i) d += 2 * halfDeviance(w_.n[static_cast<std::size_t>(i)], f[i], o_.modelFloor);
  return d;
}

double FitRun::costOf(const double* f, double* terms) const {
  double c = 0;
  for (int i = 0; i < npts_; ++i) {
    const double n = w_.n[static_cast<std::size_t>(i)];
    double t = 0;
    switch (o_.cost) {
      case PeakFitCost::Poisson: t = 2 * halfDeviance(n, f[i], o_.modelFloor); break;
      case PeakFitCost::Chi2: t = (n - f[i]) * (n - f[i]) * w_.fixedW[static_cast<std::size_t>(i)]; break;
      case PeakFitCost::LeastSquares: t = (n - f[i]) * (n - f[i]); break;
    }
    terms[i] = t;
    c += t;
  }
  return c;
}

double FitRun::weightOf(int i, const double* f) const {
  switch (o_.cost) {
    case PeakFitCost::Poisson: return 1 / std::max(f[i], o_.modelFloor);
    case PeakFitCost::Chi2: return w_.fixedW[static_cast<std::size_t>(i)];
    case PeakFitCost::LeastSquares: return 1;
  }
  return 1;
}

bool FitRun::evaluate(const double* p, PeakState* peaks, double* f, ShapeCache& cache, double* terms,
                      double& cost) const {
  if (!model_.unpack(p, peaks)) return false;
  if (!model_.evaluate(p, peaks, f, cache)) return false;
  cost = costOf(f, terms);
  return std::isfinite(cost);
}

void FitRun::acceptTrial(const double* trial, double* p) {
  std::copy(trial, trial + np_, p);
  std::swap(w_.fCurrent, w_.fTrial);
  std::swap(w_.termCurrent, w_.termTrial);
  std::swap(w_.cacheCurrent, w_.cacheTrial);
  std::copy(w_.peaksTrial, w_.peaksTrial + kMaxPeaks, w_.peaksCurrent);
}

// J'WJ (lower triangle) into w_.normal and J'W(n - f) into w_.gradient.
bool FitRun::buildNormal(const PeakState* peaks, const double* f, const ShapeCache& cache) {
  double* wt = w_.weight.data();
  double* r = w_.residual.data();
  for (int i = 0; i < npts_; ++i) {
    wt[i] = weightOf(i, f);
    r[i] = w_.n[static_cast<std::size_t>(i)] - f[i];
  }
  model_.normalEquations(peaks, cache, wt, r, w_.normal, w_.gradient);
  double probe = 0;
  for (int k = 0; k < np_; ++k) {
    probe += 0 * w_.gradient[k];
    for (int l = 0; l <= k; ++l) probe += 0 * w_.normal.m[k][l];
  }
  return probe == 0;
}

void FitRun::run(double* p, PeakFitSummary& out) {
  double trial[kMaxDim];
  double cost = 0;
  out.iterations = 0;
  if (!evaluate(p, w_.peaksCurrent, w_.fCurrent.data(), w_.cacheCurrent, w_.termCurrent.data(), cost)) {
    out.status = PeakFitStatus::NonFinite;
    out.reason = "the model is not finite at the start values";
    return;
  }
  const double tol2 = o_.stepTolerance * o_.stepTolerance;
  for (;;) {
    normalAtCurrent_ = false;
    if (!buildNormal(w_.peaksCurrent, w_.fCurrent.data(), w_.cacheCurrent)) {
      out.status = PeakFitStatus::NonFinite;
      out.reason = "the normal equations are not finite";
      return;
    }
    if (!w_.chol.factor(w_.normal, np_)) {
      out.status = PeakFitStatus::Singular;
      out.reason = "the normal matrix is singular: a parameter is not determined by the counts";
      return;
    }
    normalAtCurrent_ = true;
    w_.chol.solve(w_.gradient, w_.step);
    // The squared Newton decrement step' J'WJ step: below tol^2 every
    // parameter's step is below tol standard deviations.
    double decrement = 0;
    for (int k = 0; k < np_; ++k) decrement += w_.gradient[k] * w_.step[k];
    out.lastStep = std::sqrt(std::max(decrement, 0.0));
    if (!std::isfinite(decrement)) {
      out.status = PeakFitStatus::NonFinite;
      out.reason = "the Gauss-Newton step is not finite";
      return;
    }
    if (decrement <= tol2) {
      // This last step is taken: it costs one evaluation, where stopping
      // short would need a tolerance ten times finer, one more iteration,
      // to leave the parameters as close to the solution. The covariance
      // stays that of this linearisation, a fraction of a standard
      // deviation away.
      for (int k = 0; k < np_; ++k) trial[k] = p[k] + w_.step[k];
      project(model_.layout(), bounds_, trial);
      double trialCost = 0;
      if (evaluate(trial, w_.peaksTrial, w_.fTrial.data(), w_.cacheTrial, w_.termTrial.data(), trialCost) &&
          trialCost <= cost + o_.costTolerance * std::max(1.0, cost)) {
        acceptTrial(trial, p);
        cost = trialCost;
      }
      out.status = PeakFitStatus::Converged;
      break;
    }
    if (out.iterations >= o_.iterationLimit) {
      out.status = PeakFitStatus::IterationLimit;
      out.reason = "no convergence within " + std::to_string(o_.iterationLimit) + " iterations";
      break;
    }
    // Trial fractions 1/1!, 1/2!, ... until the cost falls, from a step no
    // longer than the peaks can take: a linearisation far from the solution
    // can move a small peak half a region onto a large neighbour.
    double fraction = stepLimit(w_.peaksCurrent);
    double trialCost = 0;
    bool accepted = false;
    for (int q = 1; q <= o_.trialSteps && !accepted; ++q) {
      fraction /= q;
      for (int k = 0; k < np_; ++k) trial[k] = p[k] + fraction * w_.step[k];
      project(model_.layout(), bounds_, trial);
      accepted = evaluate(trial, w_.peaksTrial, w_.fTrial.data(), w_.cacheTrial, w_.termTrial.data(), trialCost) &&
                 trialCost < cost;
    }
    ++out.iterations;
    if (!accepted) {
      out.status = PeakFitStatus::NoDescent;
      out.reason = "no trial step lowered the cost";
      break;
    }
    const double gain = cost - trialCost;
    acceptTrial(trial, p);
    cost = trialCost;
    normalAtCurrent_ = false;
    if (gain <= o_.costTolerance * std::max(1.0, cost)) {
      out.status = PeakFitStatus::Settled;
      break;
    }
  }
  out.deviance = cost;
}

double FitRun::stepLimit(const PeakState* peaks) const {
  const Layout& l = model_.layout();
  double limit = 1;
  auto cap = [&limit](double step, double allowed) {
    if (std::fabs(step) > allowed) limit = std::min(limit, allowed / std::fabs(step));
  };
  for (int j = 0; j < l.peaks; ++j) {
    const PeakSlots& s = l.peak[j];
    const double sigma = peaks[j].sigma;
    cap(w_.step[s.centroid], std::max(kCentroidStepPerSigma * sigma, kMinCentroidStep));
    if (s.sigma >= 0) cap(w_.step[s.sigma], kSigmaStepFraction * sigma);
    if (s.tailFraction >= 0) {
      cap(w_.step[s.tailFraction], kTailFractionStep);
      cap(w_.step[s.tailLength], kTailLengthStepFraction * peaks[j].tailLength);
    }
  }
  if (l.sharedSigma >= 0) cap(w_.step[l.sharedSigma], kSigmaStepFraction * peaks[0].sigma);
  return limit;
}

bool FitRun::covariance() {
  if (!normalAtCurrent_) {
    if (!buildNormal(w_.peaksCurrent, w_.fCurrent.data(), w_.cacheCurrent)) return false;
    if (!w_.chol.factor(w_.normal, np_)) return false;
    normalAtCurrent_ = true;
  }
  w_.chol.inverse(w_.inverse);
  if (o_.cost == PeakFitCost::LeastSquares) {
    // Sandwich: (J'J)^-1 J' diag(f) J (J'J)^-1, the Poisson variance of the
    // counts carried through the unweighted estimate.
    SymmetricMatrix& m = w_.meat;
    for (int i = 0; i < npts_; ++i) w_.weight[static_cast<std::size_t>(i)] = std::max(w_.fCurrent[static_cast<std::size_t>(i)], 0.0);
    model_.normalEquations(w_.peaksCurrent, w_.cacheCurrent, w_.weight.data(), nullptr, m, nullptr);
    for (int k = 0; k < np_; ++k)
      for (int l = 0; l < k; ++l) m.m[l][k] = m.m[k][l];
    SymmetricMatrix left;  // inverse * meat
    for (int r = 0; r < np_; ++r)
      for (int c = 0; c < np_; ++c) {
        double s = 0;
        for (int k = 0; k < np_; ++k) s += w_.inverse.m[r][k] * m.m[k][c];
        left.m[r][c] = s;
      }
    for (int r = 0; r < np_; ++r)
      for (int c = 0; c <= r; ++c) {
        double s = 0;
        for (int k = 0; k < np_; ++k) s += left.m[r][k] * w_.inverse.m[k][c];
        m.m[r][c] = s;
      }
    for (int r = 0; r < np_; ++r)
      for (int c = 0; c <= r; ++c) w_.inverse.m[r][c] = w_.inverse.m[c][r] = m.m[r][c];
  }
  for (int r = 0; r < np_; ++r)
    for (int c = 0; c < np_; ++c)
      if (!std::isfinite(w_.inverse.m[r][c])) return false;
  return true;
}

// Names of the parameters in layout order.
std::vector<std::string> parameterNames(const Layout& l) {
  std::vector<std::string> names(static_cast<std::size_t>(l.count));
  const char* const bg[] = {"b0", "b1", "b2"};
  for (int k = 0; k < l.backgroundTerms; ++k) names[static_cast<std::size_t>(k)] = bg[k];
  if (l.sharedSigma >= 0) names[static_cast<std::size_t>(l.sharedSigma)] = "sigma";
  for (int j = 0; j < l.peaks; ++j) {
    const std::string n = std::to_string(j + 1);
    const PeakSlots& s = l.peak[j];
    auto put = [&](int slot, const char* what) {
      if (slot >= 0) names[static_cast<std::size_t>(slot)] = what + n;
    };
    put(s.area, "area");
    put(s.centroid, "centroid");
    put(s.sigma, "sigma");
    put(s.tailFraction, "tail_fraction");
    put(s.tailLength, "tail_length");
    put(s.step, "step");
  }
  return names;
}

PeakFitResult refused(int lo, int hi, std::string reason) {
  PeakFitResult r;
  r.lo = lo;
  r.hi = hi;
  r.summary.status = PeakFitStatus::Refused;
  r.summary.reason = std::move(reason);
  return r;
}

bool finiteNonNegative(double v) { return std::isfinite(v) && v >= 0; }

// Why the options cannot be used, or empty.
std::string checkOptions(const PeakFitOptions& o) {
  if (o.centroids.size() > static_cast<std::size_t>(kMaxPeaks) || o.peakCount > kMaxPeaks)
    return "at most " + std::to_string(kMaxPeaks) + " peaks can be fitted together";
  if (o.peakCount < 0) return "the number of peaks must not be negative";
  for (double c : o.centroids)
    if (!std::isfinite(c)) return "a start centroid is not a finite number";
  if (!finiteNonNegative(o.startSigma)) return "the start width must be a finite number >= 0";
  const PeakCalibration& k = o.calibration;
  for (double v : {k.aa, k.bb, k.cc, k.ssa, k.ssb})
    if (!std::isfinite(v)) return "the calibration holds a value that is not finite";
  if (!finiteNonNegative(o.fixedTailFraction) || o.fixedTailFraction >= 1 || !(o.fixedTailSigmas > 0) ||
      !std::isfinite(o.fixedTailSigmas))
    return "a fixed tail needs a fraction from 0 to below 1 and a length above 0";
  if (o.iterationLimit < 1 || o.trialSteps < 1) return "the iteration limit and trial steps must be at least 1";
  if (!finiteNonNegative(o.stepTolerance) || !finiteNonNegative(o.costTolerance) || !(o.modelFloor > 0) ||
      !std::isfinite(o.modelFloor))
    return "the tolerances must be finite numbers >= 0 and the model floor > 0";
  return {};
}

// Why the counts of the region cannot be fitted, or empty.
std::string checkCounts(std::span<const int32_t> counts, int lo, int hi) {
  bool any = false;
  for (int ch = lo; ch <= hi; ++ch) {
    const int32_t v = counts[static_cast<std::size_t>(ch - 1)];
    if (v < 0) return "channel " + std::to_string(ch) + " holds a negative count (" + std::to_string(v) + ")";
    any = any || v > 0;
  }
  if (!any) return "the region " + std::to_string(lo) + ".." + std::to_string(hi) + " holds no counts";
  return {};
}

// Derived values (energies from a steep calibration, errors of a barely
// determined parameter) can still overflow; none may leave as NaN or
// infinity, so such a value becomes 0 and the fit a NonFinite one.
void sanitize(PeakFitResult& r) {
  bool clean = true;
  auto fix = [&clean](double& v) {
    if (std::isfinite(v)) return;
    v = 0;
    clean = false;
  };
  for (FittedPeak& k : r.peaks)
    for (double* v : {&k.centroid, &k.centroidErr, &k.area, &k.areaErr, &k.sigma, &k.sigmaErr, &k.energy,
                      &k.energyErr, &k.fwhmKev, &k.tailFraction, &k.tailFractionErr, &k.tailLength,
                      &k.tailLengthErr, &k.step, &k.stepErr})
      fix(*v);
  for (auto* list : {&r.background, &r.backgroundErr, &r.parameters, &r.model, &r.residuals})
    for (double& v : *list) fix(v);
  for (auto& row : r.covariance)
    for (double& v : row) fix(v);
  fix(r.summary.deviance);
  fix(r.summary.pValue);
  if (!clean && r.summary.status != PeakFitStatus::Refused) {
    r.summary.status = PeakFitStatus::NonFinite;
    r.summary.reason = "a result is beyond the range of numbers";
  }
}

}  // namespace

// Default-initialised on purpose: the matrices are large and every fit writes
// what it reads.
PeakFitter::PeakFitter() : work_(new peakfit::FitWork) {}
PeakFitter::~PeakFitter() = default;

namespace {

// Why channels lo..hi of `counts` cannot be fitted with `o` at all, or empty.
std::string refusalOf(std::span<const int32_t> counts, int lo, int hi, const PeakFitOptions& o) {
  if (lo < 1 || hi < lo || static_cast<std::size_t>(hi) > counts.size())
    return "the region " + std::to_string(lo) + ".." + std::to_string(hi) + " is not inside channels 1.." +
           std::to_string(counts.size());
  if (std::string why = checkOptions(o); !why.empty()) return why;
  if (std::string why = checkCounts(counts, lo, hi); !why.empty()) return why;
  for (double edge : {lo - 0.5, hi + 0.5}) {
    const PeakCalibration& k = o.calibration;
    if (!std::isfinite(k.energy(edge)) || !std::isfinite(k.keVPerChannel(edge)))
      return "the energy calibration gives no finite energy in the region";
  }
  for (double c : o.centroids)
    if (c < lo || c > hi)
      return "the start centroid " + number(c) + " is outside the region " + std::to_string(lo) + ".." +
             std::to_string(hi);
  return {};
}

// The start centroids: the given ones, or those the peak search finds
// (fewer than asked for when the region holds fewer).
std::vector<double> startCentroids(const PeakFitOptions& o, const Layout& layout, const double* n, int lo, int hi) {
  if (!o.centroids.empty()) return o.centroids;
  const int npts = hi - lo + 1;
  double hint = o.startSigma;
  if (hint == 0 && o.widths == PeakWidths::Calibrated) {
    const MultipletModel probe(layout, lo, npts, 0, o.calibration);
    double perCentroid = 0;
    if (!probe.calibratedSigma((lo + hi) / 2.0, hint, perCentroid)) hint = 0;
  }
  return peakfit::findPeaks(n, lo, npts, layout.peaks, hint);
}

// Per channel: the residual whose square is the channel's share of the
// statistic (see PeakFitResult::residuals).
void fillResiduals(PeakFitResult& r, const double* n, const double* f, const double* terms, const double* fixedW,
                   int npts, const PeakFitOptions& o) {
  r.model.assign(f, f + npts);
  r.residuals.resize(static_cast<std::size_t>(npts));
  for (int i = 0; i < npts; ++i) {
    double res = 0;
    switch (o.cost) {
      case PeakFitCost::Poisson: res = std::copysign(std::sqrt(std::max(terms[i], 0.0)), n[i] - f[i]); break;
      case PeakFitCost::Chi2: res = (n[i] - f[i]) * std::sqrt(fixedW[i]); break;
      case PeakFitCost::LeastSquares: res = (n[i] - f[i]) / std::sqrt(std::max(f[i], o.modelFloor)); break;
    }
    r.residuals[static_cast<std::size_t>(i)] = res;
  }
}

// Peak j's values and uncertainties, with the derived energy and width.
FittedPeak peakResult(const MultipletModel& model, int j, const double* p, const std::vector<double>& err,
                      const PeakCalibration& cal) {
  const Layout& layout = model.layout();
  const PeakSlots& s = layout.peak[j];
  auto errAt = [&err](int slot) { return err[static_cast<std::size_t>(slot)]; };
  FittedPeak k;
  k.area = p[s.area];
  k.areaErr = errAt(s.area);
  k.centroid = p[s.centroid];
  k.centroidErr = errAt(s.centroid);
  switch (layout.widths) {
    case PeakWidths::Free:
      k.sigma = p[s.sigma];
      k.sigmaErr = errAt(s.sigma);
      break;
    case PeakWidths::Shared:
      k.sigma = p[layout.sharedSigma];
      k.sigmaErr = errAt(layout.sharedSigma);
      break;
    case PeakWidths::Calibrated: {
      double perCentroid = 0;
      model.calibratedSigma(k.centroid, k.sigma, perCentroid);
      k.sigmaErr = std::fabs(perCentroid) * k.centroidErr;
      break;
    }
  }
  const double slope = std::fabs(cal.keVPerChannel(k.centroid));
  k.energy = cal.energy(k.centroid);
  k.energyErr = slope * k.centroidErr;
  k.fwhmKev = k.sigma * peakfit::kFwhmPerSigma * slope;
  if (layout.tailFixed) {
    k.tailFraction = layout.fixedTailFraction;
    k.tailLength = layout.fixedTailSigmas * k.sigma;
  } else if (layout.tail) {
    k.tailFraction = p[s.tailFraction];
    k.tailFractionErr = errAt(s.tailFraction);
    k.tailLength = p[s.tailLength];
    k.tailLengthErr = errAt(s.tailLength);
  }
  if (s.step >= 0) {
    k.step = p[s.step];
    k.stepErr = errAt(s.step);
  }
  return k;
}

}  // namespace

PeakFitResult PeakFitter::fit(std::span<const int32_t> counts, int lo, int hi, const PeakFitOptions& o) {
  if (std::string why = refusalOf(counts, lo, hi, o); !why.empty()) return refused(lo, hi, why);
  const int npts = hi - lo + 1;
  const int peaks = !o.centroids.empty() ? static_cast<int>(o.centroids.size()) : std::max(o.peakCount, 1);
  const bool fixedTail = o.fixedTailFraction > 0;
  const Layout layout = peakfit::makeLayout(peaks, o.background, o.widths, o.tail || fixedTail, o.integrate,
                                            fixedTail ? o.fixedTailFraction : 0.0, o.fixedTailSigmas);
  if (npts <= layout.count)
    return refused(lo, hi, "the region has " + std::to_string(npts) + " channels; fitting " +
                               std::to_string(layout.count) + " parameters needs at least " +
                               std::to_string(layout.count + 1));

  peakfit::FitWork& w = *work_;
  w.resize(npts, peaks);
  for (int i = 0; i < npts; ++i) {
    const double v = counts[static_cast<std::size_t>(lo - 1 + i)];
    w.n[static_cast<std::size_t>(i)] = v;
    w.fixedW[static_cast<std::size_t>(i)] = 1 / std::max(v, 1.0);
  }
  const std::vector<double> centroids = startCentroids(o, layout, w.n.data(), lo, hi);
  if (static_cast<int>(centroids.size()) < peaks)
    return refused(lo, hi, "found " + std::to_string(centroids.size()) + " peak(s) in the region, " +
                               std::to_string(peaks) + " asked for");
  const double xref = (lo + hi) / 2.0;
  const MultipletModel model(layout, lo, npts, xref, o.calibration);
  if (o.widths == PeakWidths::Calibrated) {
    for (double c : centroids) {
      double s = 0, perCentroid = 0;
      if (!model.calibratedSigma(c, s, perCentroid))
        return refused(lo, hi, "the width calibration gives no positive width at channel " + number(c));
    }
  }
  double p[kMaxDim];
  peakfit::startParameters(model, w.n.data(), centroids, o.startSigma, p);
  const Bounds bounds = boundsFor(lo, hi);
  project(layout, bounds, p);

  PeakFitResult r;
  r.lo = lo;
  r.hi = hi;
  r.backgroundReference = xref;
  FitRun run(w, model, o, bounds);
  run.run(p, r.summary);

  r.parameterNames = parameterNames(layout);
  r.parameters.assign(p, p + layout.count);
  const bool failed = r.summary.status == PeakFitStatus::Singular || r.summary.status == PeakFitStatus::NonFinite;
  const bool haveCovariance = !failed && run.covariance();
  if (!failed && !haveCovariance) {
    r.summary.status = PeakFitStatus::Singular;
    r.summary.reason = "the covariance at the solution cannot be formed";
  }
  if (r.summary.ok() && atBound(layout, bounds, p)) {
    r.summary.status = PeakFitStatus::AtBound;
    r.summary.reason = "a centroid left the region or a width reached its bound";
  }
  const auto count = static_cast<std::size_t>(layout.count);
  std::vector<double> err(count, 0.0);
  if (haveCovariance) {
    r.covariance.assign(count, std::vector<double>(count, 0.0));
    for (std::size_t a = 0; a < count; ++a) {
      for (std::size_t b = 0; b < count; ++b) r.covariance[a][b] = w.inverse.m[a][b];
      err[a] = std::sqrt(std::max(w.inverse.m[a][a], 0.0));
    }
  }

  const double* f = run.model();
  fillResiduals(r, w.n.data(), f, run.terms(), w.fixedW.data(), npts, o);
  // The residuals' squares sum to the minimised statistic; least squares
  // reports the Poisson deviance instead, the statistic its p-value needs.
  double statistic = 0;
  for (double v : r.residuals) statistic += v * v;
  r.summary.deviance = o.cost == PeakFitCost::LeastSquares ? run.deviance(f) : statistic;
  r.summary.dof = npts - layout.count;
  r.summary.pValue = peakfit::chiSquareUpperTail(r.summary.deviance, r.summary.dof);

  r.background.assign(p, p + layout.backgroundTerms);
  r.backgroundErr.assign(err.begin(), err.begin() + layout.backgroundTerms);
  for (int j = 0; j < layout.peaks; ++j) r.peaks.push_back(peakResult(model, j, p, err, o.calibration));
  sanitize(r);
  return r;
}

PeakFitResult fitPeaks(std::span<const int32_t> counts, int lo, int hi, const PeakFitOptions& options) {
  PeakFitter fitter;
  return fitter.fit(counts, lo, hi, options);
}

}  // namespace ge
