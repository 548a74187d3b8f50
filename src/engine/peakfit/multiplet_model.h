// The multiplet model: up to eight peaks sharing one background over a
// region of channels, with the value and every partial derivative at each
// channel. The fitter (peakfit.h) drives it; this file knows nothing of costs.
//
// Channel x (program numbering, from 1) holds, with u = x - xref:
//   background  b0 + b1 u [+ b2 u^2]
//   per peak j  A_j [(1 - eta_j) G_j(x) + eta_j T_j(x)] + h_j S_j(x)
// G is the unit-area Gaussian of centroid c_j and width s_j (channels),
// T the unit-area Gaussian convolved with a low-energy exponential of length
// beta_j (channels), S the complementary-error-function step, 1 far below the
// peak and 0 far above. Point model: every function at the channel's centre.
// Integrated model: every function integrated over x - 0.5 .. x + 0.5.
#pragma once

#include <vector>

#include "engine/peakfit/dense_cholesky.h"

namespace ge {

enum class PeakBackground { Linear, Quadratic, Step };
enum class PeakWidths { Free, Shared, Calibrated };

// The program's calibrations: E(ch) = aa ch + bb + cc ch^2 keV and the peak
// width sigma(E) = max(ssa E + ssb, 0.001) keV.
struct PeakCalibration {
  double aa = 1;
  double bb = 0;
  double cc = 0;
  double ssa = 0;
  double ssb = 0;

  double energy(double ch) const { return aa * ch + bb + cc * ch * ch; }
  double keVPerChannel(double ch) const { return aa + 2 * cc * ch; }
};

}  // namespace ge

namespace ge::peakfit {

inline constexpr int kMaxPeaks = 8;

// Where each quantity of a peak sits in the parameter vector; -1 when it is
// not a parameter (no tail, no step, or a width that is shared or calibrated).
struct PeakSlots {
  int area = -1;
  int centroid = -1;
  int sigma = -1;
  int tailFraction = -1;
  int tailLength = -1;
  int step = -1;
};

// The parameter vector's layout: background terms first (b0, b1[, b2]), then
// the shared width when there is one, then peak by peak.
struct Layout {
  int peaks = 1;
  PeakBackground background = PeakBackground::Linear;
  PeakWidths widths = PeakWidths::Free;
  bool tail = false;
  bool integrate = false;
  int backgroundTerms = 2;
  int sharedSigma = -1;
  PeakSlots peak[kMaxPeaks];
  int count = 0;  // number of parameters, at most kMaxDim
  // A tail of known shape: every peak carries it (tail is true) but its
  // fraction and its length in units of the peak's sigma are constants, not
  // parameters (the tail slots stay -1). The width derivative then carries
  // the tail length's share, since the length follows the width.
  bool tailFixed = false;
  double fixedTailFraction = 0;
  double fixedTailSigmas = 1;
};

// peaks must be 1..kMaxPeaks. A fixedTailFraction above 0 (with tail)
// makes the tail a constant shape: fraction fixedTailFraction, length
// fixedTailSigmas times each peak's sigma.
Layout makeLayout(int peaks, PeakBackground background, PeakWidths widths, bool tail, bool integrate,
                  double fixedTailFraction = 0, double fixedTailSigmas = 1);

// A peak's quantities at one parameter vector, unpacked once per pass.
struct PeakState {
  double area = 0;
  double centroid = 0;
  double sigma = 1;
  double invSigma = 1;
  double sigmaPerCentroid = 0;  // d sigma / d centroid when the width is calibrated
  double tailFraction = 0;
  double tailLength = 1;
  double step = 0;
};

// Shape values kept by one evaluation for the derivatives at the same
// parameters: per peak, at each channel (point model) or each of the npts + 1
// channel edges (integrated model).
struct ShapeCache {
  int stride = 0;
  std::vector<double> density;  // standard normal density at z = (x - c)/s
  std::vector<double> cdf;      // integrated: Phi(z); point with step: Phi(-z)
  std::vector<double> tail;     // K = T * beta (point) or the tail's CDF part (integrated)
  void resize(int peaks, int npts);
};

class MultipletModel {
 public:
  // Channels lo .. lo + npts - 1; xref is the background's reference channel.
  MultipletModel(const Layout& layout, int lo, int npts, double xref, const PeakCalibration& calibration);

  const Layout& layout() const { return layout_; }
  int lo() const { return lo_; }
  int size() const { return npts_; }
  double reference() const { return xref_; }

  // Width of a peak at `centroid` from the calibration (channels), with its
  // derivative; false when the calibration gives no positive finite width.
  bool calibratedSigma(double centroid, double& sigma, double& perCentroid) const;

  // Reads the peaks' quantities from p; false when a width or tail length is
  // not positive or a value not finite.
  bool unpack(const double* p, PeakState* peaks) const;

  // Model value of every channel into f (npts values), keeping the shape
  // values in `cache`; false when a value is not finite.
  bool evaluate(const double* p, const PeakState* peaks, double* f, ShapeCache& cache) const;

  // Partial derivatives of channel index i (0-based) with respect to every
  // parameter into row[0 .. layout().count - 1], from the cache that
  // evaluate filled at the same parameters.
  void derivatives(const PeakState* peaks, int i, const ShapeCache& cache, double* row) const;

  // The weighted normal equations over all channels: a = sum w_i J_i J_i'
  // (lower triangle, first layout().count rows) and, when gradient is not
  // null, gradient = sum w_i r_i J_i. Same cache rule as derivatives.
  void normalEquations(const PeakState* peaks, const ShapeCache& cache, const double* weight,
                       const double* residual, SymmetricMatrix& a, double* gradient) const;

 private:
  void rowAt(const PeakState* peaks, int i, const ShapeCache& cache, double* row) const;
  template <int N>
  void sumNormal(const PeakState* peaks, const ShapeCache& cache, const double* weight, const double* residual,
                 SymmetricMatrix& a, double* gradient) const;
  template <int N>
  void sumNormalGauss(const PeakState* peaks, const ShapeCache& cache, const double* weight, const double* residual,
                      SymmetricMatrix& a, double* gradient) const;
  void sumNormalAnySize(const PeakState* peaks, const ShapeCache& cache, const double* weight,
                        const double* residual, SymmetricMatrix& a, double* gradient) const;
  void evaluatePeakPoint(int j, const PeakState& k, double* f, ShapeCache& cache) const;
  void evaluatePeakIntegrated(int j, const PeakState& k, double* f, ShapeCache& cache) const;
  void peakPointDerivatives(int j, const PeakState& k, int i, const ShapeCache& cache, double* row) const;
  void peakIntegratedDerivatives(int j, const PeakState& k, int i, const ShapeCache& cache, double* row) const;
  void addShapeDerivatives(int j, const PeakState& k, double shape, double dc, double ds, double dEta,
                           double dBeta, double stepValue, double stepDc, double stepDs, double* row) const;

  Layout layout_;
  int lo_;
  int npts_;
  double xref_;
  PeakCalibration calibration_;
};

// Standard normal densities at z_k = (x0 + k - c)/s, k = 0 .. m - 1, into out.
// Two exponentials and a ratio recurrence outward from the point nearest c
// instead of one exponential per point; values below 1e-100 are set to 0.
void normalDensities(double x0, int m, double c, double s, double* out);

// The tail factor K = exp(t/beta + s^2/(2 beta^2)) Phi(-(z + s/beta)) with
// z = t/s, given the standard normal density phi at z; stable for any t.
double tailFactor(double t, double z, double s, double beta, double phi);

}  // namespace ge::peakfit
