// Cost of the likelihood peak fit beside GSL's nonlinear least squares
// (gsl_multifit_nlinear, trust region Levenberg-Marquardt) minimising the same
// Poisson deviance from the same start values, and beside the classic
// unweighted fit, on the same regions: 64 single peaks of 61 channels and
// 64 doublets (1.2 FWHM apart, 3:1) of 66 channels.
//
// Each benchmark fits one region per iteration, cycling through the set, and
// reports the median time of one fit (median_us) beside Google Benchmark's
// mean. PeakFitVsGsl runs both fitters on every region in one loop and
// reports the ratio of their medians and how far their areas differ (in
// units of the reported area uncertainty); qr:0 gives GSL its Cholesky
// solver, qr:1 its default QR.
#include <benchmark/benchmark.h>

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/peakfit/multiplet_model.h"
#include "engine/peakfit/peakfit.h"
#include "engine/peakfit/start_values.h"
#include "engine/peakfit/synthetic_counts.h"
#include "engine/fit/gauss_fit.h"

namespace {

struct Region {
  std::vector<int32_t> counts;  // the whole spectrum, channel 1 first
  int lo = 0, hi = 0;
  std::vector<double> centroids;
  std::vector<double> start;  // the fitter's own start values, in its layout
};

ge::PeakFitOptions optionsFor(const Region& r) {
  ge::PeakFitOptions o;
  o.centroids = r.centroids;
  if (r.centroids.size() > 1) o.widths = ge::PeakWidths::Shared;
  return o;
}

// Start values as the fitter makes them, so that GSL starts where it does.
std::vector<double> startValues(const Region& r) {
  const ge::PeakFitOptions o = optionsFor(r);
  const auto layout = ge::peakfit::makeLayout(static_cast<int>(r.centroids.size()), o.background, o.widths, false, false);
  const int npts = r.hi - r.lo + 1;
  const ge::peakfit::MultipletModel model(layout, r.lo, npts, (r.lo + r.hi) / 2.0, o.calibration);
  std::vector<double> n(static_cast<std::size_t>(npts));
  for (int i = 0; i < npts; ++i) n[static_cast<std::size_t>(i)] = r.counts[static_cast<std::size_t>(r.lo - 1 + i)];
  std::vector<double> p(static_cast<std::size_t>(layout.count));
  ge::peakfit::startParameters(model, n.data(), r.centroids, 0, p.data());
  return p;
}

// Areas 1e3..1e5, backgrounds 1..300 per channel, sigma 1.5..3 channels,
// non-integer centroids: single peaks in 61 channels, doublets in 66.
std::vector<Region> makeRegions(bool doublet) {
  std::vector<Region> out;
  for (uint64_t k = 0; k < 64; ++k) {
    ge::PortableRandom rng(9000 + k);
    const double area = std::pow(10, rng.uniform(3, 5)), bg = std::pow(10, rng.uniform(0, 2.5));
    const double sigma = rng.uniform(1.5, 3), c = 100 + rng.uniform(-0.5, 0.5);
    std::vector<ge::TruePeak> peaks{{area, c, sigma}};
    Region r;
    r.centroids = {std::round(c)};
    r.lo = 70;
    r.hi = 130;
    if (doublet) {
      const double c2 = c + 1.2 * 2.354820045 * sigma;
      peaks.push_back({area / 3, c2, sigma});
      r.centroids.push_back(std::round(c2));
      r.hi = 135;
    }
    r.counts = ge::poissonDraws(ge::expectedPeakCounts(200, peaks, bg, 0, false), rng);
    r.start = startValues(r);
    out.push_back(std::move(r));
  }
  return out;
}

const std::vector<Region>& singles() {
  static const std::vector<Region> r = makeRegions(false);
  return r;
}
const std::vector<Region>& doublets() {
  static const std::vector<Region> r = makeRegions(true);
  return r;
}

double medianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

double microsecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// ---------------------------------------------------------------- GSL

// Gaussians of one shared width (or one free width for a single peak) on
// b0 + b1 (x - xref), in the fitter's layout: b0, b1, [sigma], then per peak
// area, centroid[, sigma].
struct GslProblem {
  const Region* region;
  int peaks;
  double xref;
};

double halfDeviance(double n, double f) {
  constexpr double floor = 1e-4;
  if (f >= floor) return f - n + (n > 0 ? n * std::log(n / f) : 0.0);
  const double atFloor = floor - n + (n > 0 ? n * std::log(n / floor) : 0.0);
  return atFloor + (1 - n / floor) * (f - floor) + (f - floor) * (f - floor) / (2 * floor);
}

double halfDevianceSlope(double n, double f) {
  constexpr double floor = 1e-4;
  return f >= floor ? 1 - n / f : (f - n) / floor;
}

// Model and its derivatives at channel x.
double gslModel(const GslProblem& p, const gsl_vector* x, double ch, double* d) {
  const double u = ch - p.xref;
  double f = gsl_vector_get(x, 0) + gsl_vector_get(x, 1) * u;
  for (std::size_t k = 0; k < x->size; ++k) d[k] = 0;
  d[0] = 1;
  d[1] = u;
  const bool shared = p.peaks > 1;
  const std::size_t first = shared ? 3 : 2;
  for (int j = 0; j < p.peaks; ++j) {
    const std::size_t a = first + static_cast<std::size_t>(j) * (shared ? 2 : 3);
    const double area = gsl_vector_get(x, a), c = gsl_vector_get(x, a + 1);
    const std::size_t sSlot = shared ? 2 : a + 2;
    const double s = gsl_vector_get(x, sSlot);
    const double z = (ch - c) / s;
    const double g = std::exp(-z * z / 2) / (2.5066282746310002 * s);
    f += area * g;
    d[a] = g;
    d[a + 1] = area * g * z / s;
    d[sSlot] += area * g * (z * z - 1) / s;
  }
  return f;
}

// Signed deviance residuals: their squares sum to the Poisson deviance.
int gslResiduals(const gsl_vector* x, void* data, gsl_vector* r) {
  const auto& p = *static_cast<const GslProblem*>(data);
  double d[16];
  for (int ch = p.region->lo; ch <= p.region->hi; ++ch) {
    const double n = p.region->counts[static_cast<std::size_t>(ch - 1)];
    const double f = gslModel(p, x, ch, d);
    const double v = std::sqrt(std::max(2 * halfDeviance(n, f), 0.0));
    gsl_vector_set(r, static_cast<std::size_t>(ch - p.region->lo), n >= f ? v : -v);
  }
  return GSL_SUCCESS;
}

int gslJacobian(const gsl_vector* x, void* data, gsl_matrix* jac) {
  const auto& p = *static_cast<const GslProblem*>(data);
  double d[16];
  for (int ch = p.region->lo; ch <= p.region->hi; ++ch) {
    const double n = p.region->counts[static_cast<std::size_t>(ch - 1)];
    const double f = gslModel(p, x, ch, d);
    const double dev = std::sqrt(std::max(2 * halfDeviance(n, f), 0.0));
    const double r = n >= f ? dev : -dev;
    // r dr = T'(f) df; at r -> 0 the ratio T'(f)/r tends to -1/sqrt(f).
    const double factor = std::fabs(r) > 1e-8 ? halfDevianceSlope(n, f) / r : -1 / std::sqrt(std::max(f, 1e-4));
    for (std::size_t k = 0; k < x->size; ++k)
      gsl_matrix_set(jac, static_cast<std::size_t>(ch - p.region->lo), k, factor * d[k]);
  }
  return GSL_SUCCESS;
}

// GSL stops when every parameter step is below xtol relative (|dx| <= xtol
// (|x| + xtol)) or the scaled gradient below gtol. The fitter stops when the
// step is below 0.01 standard deviations, which for these regions is 1e-6 to
// 1e-4 relative; 1e-6 asks GSL for about the same.
constexpr double kGslXtol = 1e-6;
constexpr double kGslGtol = 1e-6;

struct GslResult {
  bool ok = false;
  std::vector<double> areas;
};

// One fit from the region's start values: trust-region LM, tolerances as
// above, covariance at the end as the fitter computes one too.
GslResult gslFit(const Region& region, gsl_multifit_nlinear_workspace* w, gsl_matrix* covar) {
  GslProblem problem{&region, static_cast<int>(region.centroids.size()), (region.lo + region.hi) / 2.0};
  gsl_multifit_nlinear_fdf fdf;
  fdf.f = gslResiduals;
  fdf.df = gslJacobian;
  fdf.fvv = nullptr;
  fdf.n = static_cast<std::size_t>(region.hi - region.lo + 1);
  fdf.p = region.start.size();
  fdf.params = &problem;
  gsl_vector_const_view x0 = gsl_vector_const_view_array(region.start.data(), region.start.size());
  gsl_multifit_nlinear_init(&x0.vector, &fdf, w);
  int info = 0;
  const int status = gsl_multifit_nlinear_driver(100, kGslXtol, kGslGtol, 0.0, nullptr, nullptr, &info, w);
  GslResult out;
  out.ok = status == GSL_SUCCESS;
  gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(w), 0.0, covar);
  const gsl_vector* x = gsl_multifit_nlinear_position(w);
  const std::size_t first = problem.peaks > 1 ? 3 : 2, stride = problem.peaks > 1 ? 2 : 3;
  for (int j = 0; j < problem.peaks; ++j) out.areas.push_back(gsl_vector_get(x, first + static_cast<std::size_t>(j) * stride));
  return out;
}

// GSL's linear solvers for the trust-region step: Cholesky on the normal
// equations, as the fitter solves them (GSL's fastest for small well-posed
// problems), or QR, its default.
enum class GslSolver { Cholesky, Qr };

struct GslWorkspace {
  gsl_multifit_nlinear_workspace* w;
  gsl_matrix* covar;
  GslWorkspace(std::size_t n, std::size_t p, GslSolver solver) {
    gsl_set_error_handler_off();
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.solver = solver == GslSolver::Cholesky ? gsl_multifit_nlinear_solver_cholesky
                                                  : gsl_multifit_nlinear_solver_qr;
    w = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, n, p);
    covar = gsl_matrix_alloc(p, p);
  }
  ~GslWorkspace() {
    gsl_multifit_nlinear_free(w);
    gsl_matrix_free(covar);
  }
  GslWorkspace(const GslWorkspace&) = delete;
  GslWorkspace& operator=(const GslWorkspace&) = delete;
};

// ---------------------------------------------------------------- benchmarks

void runPeakFit(benchmark::State& state, const std::vector<Region>& regions) {
  ge::PeakFitter fitter;
  std::vector<double> times;
  std::size_t next = 0;
  int64_t failed = 0;
  for (auto _ : state) {
    const Region& r = regions[next];
    next = (next + 1) % regions.size();
    const auto t0 = std::chrono::steady_clock::now();
    const ge::PeakFitResult res = fitter.fit(r.counts, r.lo, r.hi, optionsFor(r));
    times.push_back(microsecondsSince(t0));
    failed += !res.ok();
    benchmark::DoNotOptimize(res.parameters.data());
  }
  state.counters["median_us"] = medianOf(times);
  state.counters["failed"] = static_cast<double>(failed);
}

void runGsl(benchmark::State& state, const std::vector<Region>& regions) {
  GslWorkspace ws(static_cast<std::size_t>(regions[0].hi - regions[0].lo + 1), regions[0].start.size(),
                  static_cast<GslSolver>(state.range(0)));
  std::vector<double> times;
  std::size_t next = 0;
  int64_t failed = 0;
  for (auto _ : state) {
    const Region& r = regions[next];
    next = (next + 1) % regions.size();
    const auto t0 = std::chrono::steady_clock::now();
    const GslResult res = gslFit(r, ws.w, ws.covar);
    times.push_back(microsecondsSince(t0));
    failed += !res.ok;
    benchmark::DoNotOptimize(res.areas.data());
  }
  state.counters["median_us"] = medianOf(times);
  state.counters["failed"] = static_cast<double>(failed);
}

void BM_PeakFitSingle(benchmark::State& state) { runPeakFit(state, singles()); }
void BM_PeakFitDoublet(benchmark::State& state) { runPeakFit(state, doublets()); }
void BM_GslSingle(benchmark::State& state) { runGsl(state, singles()); }
void BM_GslDoublet(benchmark::State& state) { runGsl(state, doublets()); }

// The classic unweighted fit of one Gaussian on a line, from the same start
// values: the cost the likelihood fit is compared with.
void BM_ClassicSingle(benchmark::State& state) {
  const std::vector<Region>& regions = singles();
  constexpr ge::ParamVector kAllFitted{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  ge::ParamVector par{}, err{}, dyda{};
  std::vector<double> times;
  std::size_t next = 0;
  for (auto _ : state) {
    const Region& r = regions[next];
    next = (next + 1) % regions.size();
    const double xref = (r.lo + r.hi) / 2.0;
    par[1] = r.start[2] * 2.50662827 / 2.5066282746310002;
    par[2] = r.start[4];
    par[3] = r.start[3];
    par[4] = r.start[1];
    par[5] = r.start[0] - r.start[1] * xref;
    const std::span<const int32_t> counts(r.counts.data() + r.lo - 1, static_cast<std::size_t>(r.hi - r.lo + 1));
    const auto t0 = std::chrono::steady_clock::now();
    const ge::FitSummary s = ge::fitGaussCounts(counts, r.lo, par, kAllFitted, err, dyda);
    times.push_back(microsecondsSince(t0));
    benchmark::DoNotOptimize(s.niter);
  }
  state.counters["median_us"] = medianOf(times);
}

// Both fitters on every region of a set, interleaved so that both see the
// same machine load: median times, their ratio, and the largest difference
// of an area between them relative to the fitter's area uncertainty.
void compare(benchmark::State& state, const std::vector<Region>& regions) {
  ge::PeakFitter fitter;
  GslWorkspace ws(static_cast<std::size_t>(regions[0].hi - regions[0].lo + 1), regions[0].start.size(),
                  static_cast<GslSolver>(state.range(0)));
  std::vector<double> ours, theirs;
  double worst = 0;
  int64_t disagree = 0;
  for (auto _ : state) {
    for (const Region& r : regions) {
      auto t0 = std::chrono::steady_clock::now();
      const ge::PeakFitResult a = fitter.fit(r.counts, r.lo, r.hi, optionsFor(r));
      ours.push_back(microsecondsSince(t0));
      t0 = std::chrono::steady_clock::now();
      const GslResult b = gslFit(r, ws.w, ws.covar);
      theirs.push_back(microsecondsSince(t0));
      if (!a.ok() || !b.ok) {
        ++disagree;
        continue;
      }
      for (std::size_t j = 0; j < a.peaks.size(); ++j)
        worst = std::max(worst, std::fabs(a.peaks[j].area - b.areas[j]) / a.peaks[j].areaErr);
    }
  }
  const double mo = medianOf(ours), mt = medianOf(theirs);
  state.counters["peakfit_median_us"] = mo;
  state.counters["gsl_median_us"] = mt;
  state.counters["gsl_over_peakfit"] = mo > 0 ? mt / mo : 0;
  state.counters["max_area_diff_sigma"] = worst;
  state.counters["not_both_converged"] = static_cast<double>(disagree);
}

void BM_PeakFitVsGslSingle(benchmark::State& state) { compare(state, singles()); }
void BM_PeakFitVsGslDoublet(benchmark::State& state) { compare(state, doublets()); }

}  // namespace

// The argument picks GSL's solver: 0 Cholesky, 1 QR.
BENCHMARK(BM_PeakFitSingle);
BENCHMARK(BM_PeakFitDoublet);
BENCHMARK(BM_GslSingle)->ArgName("qr")->Arg(0)->Arg(1);
BENCHMARK(BM_GslDoublet)->ArgName("qr")->Arg(0)->Arg(1);
BENCHMARK(BM_ClassicSingle);
BENCHMARK(BM_PeakFitVsGslSingle)->ArgName("qr")->Arg(0)->Arg(1)->Iterations(20);
BENCHMARK(BM_PeakFitVsGslDoublet)->ArgName("qr")->Arg(0)->Arg(1)->Iterations(20);
