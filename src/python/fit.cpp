// The program's peak fit from Python: one Gaussian on a straight line over a
// channel region, with start values from the counts, from the calibration or
// given, and the net area and width in keV the program reports with it.
#include <array>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "engine/common/limits.h"
#include "engine/calibration/energy_calibration.h"
#include "engine/fit/gauss_fit.h"
#include "engine/fit/peak_estimates.h"
#include "engine/fit/peak_region.h"
#include "engine/spectrum/spectrum.h"
#include "python/bindings.h"
#include "python/calibration_arg.h"
#include "python/counts_arg.h"
#include "python/python_text.h"

namespace py = pybind11;

namespace ge::bind {
namespace {

constexpr ParamVector kAllFitted{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// What gammaeval.fit returns: plain values, nothing shared with the call.
struct FitResult {
  int lo = 0, hi = 0;
  std::array<double, 5> start{};
  std::array<double, 5> par{};
  std::array<double, 5> err{};
  double reducedChi2 = 0;
  int status = kFitWrongWay;
  int iterations = 0;
  std::string message;  // why the solver gave up, empty when it did not
  double netArea = 0, netAreaErr = 0;
  double sigmaKev = 0, energy = 0;

  bool ok() const { return status == kFitConverged || status == kFitSettled; }
};

const char* statusName(int status) {
  switch (status) {
    case kFitConverged: return "converged";
    case kFitWrongWay: return "failed";
    case kFitSettled: return "settled";
    case kFitMaxIter: return "iteration limit";
    default: return "";
  }
}

struct Calibrations {
  EnergyCalibration energy;
  WidthCalibration width;
};

Calibrations calibrationArg(const std::optional<std::vector<double>>& energy,
                            const std::optional<std::pair<double, double>>& width) {
  Calibrations cal;
  const ProgramCalibration p = programCalibrationArg(energy);
  cal.energy = {p.aa, p.bb, p.cc};
  if (const auto w = widthArg(width)) cal.width = {static_cast<float>(w->first), static_cast<float>(w->second)};
  return cal;
}

std::string regionText(int lo, int hi) {
  std::ostringstream s;
  s << "channels " << lo << ".." << hi;
  return s.str();
}

using StartArg = std::variant<std::string, std::array<double, 5>>;

FitResult fit(const py::object& countsObj, int lo, int hi, const StartArg& startArg, bool widen,
              const std::optional<std::vector<double>>& calibration,
              const std::optional<std::pair<double, double>>& width) {
  const CountsArg counts = countsArg(countsObj);
  const Calibrations cal = calibrationArg(calibration, width);
  const std::span<const int32_t> spectrum = counts.view;
  if (spectrum.size() > static_cast<std::size_t>(kMaxChannels))
    throw py::value_error("counts must have at most " + std::to_string(kMaxChannels) + " channels");

  StartValues start;
  if (const auto* given = std::get_if<std::array<double, 5>>(&startArg)) {
    for (std::size_t k = 0; k < 5; ++k) start.par[k + 1] = (*given)[k];
    start.lo = lo;
    start.hi = hi;
  } else if (std::get<std::string>(startArg) == "counts") {
    start = startFromCounts(spectrum, lo, hi, widen ? 1 : 0, 0.0f);
  } else if (std::get<std::string>(startArg) == "calibration") {
    const std::optional<StartValues> s = startFromCalibration(spectrum, lo, hi, cal.energy, cal.width, 0.0f);
    if (!s) raise(PyExc_ValueError, std::string(kZeroSlopeMessage) + " (" + regionText(lo, hi) + ")");
    start = *s;
  } else {
    throw py::value_error("start must be \"counts\", \"calibration\" or five numbers, not \"" +
                          std::get<std::string>(startArg) + "\"");
  }
  if (start.lo < 1 || start.hi > static_cast<int64_t>(spectrum.size()) || start.hi - start.lo + 1 < 6)
    raise(PyExc_ValueError, std::string(kBadBoundsMessage) + " (" + regionText(start.lo, start.hi) +
                                " to fit, counts hold channels 1.." + std::to_string(spectrum.size()) +
                                "; at least 6 channels)");

  ParamVector par{}, err{}, dyda{};
  for (std::size_t k = 1; k <= 5; ++k) par[k] = start.par[k];
  RegionFitResult r;
  {
    py::gil_scoped_release unlocked;
    r = fitPeakRegion(spectrum, start.lo, start.hi, par, kAllFitted, err, dyda, cal.energy);
  }
  FitResult out;
  out.lo = start.lo;
  out.hi = start.hi;
  for (std::size_t k = 0; k < 5; ++k) {
    out.start[k] = start.par[k + 1];
    out.par[k] = par[k + 1];
    out.err[k] = err[k + 1];
  }
  out.reducedChi2 = r.summary.redchi;
  out.status = r.summary.status;
  out.iterations = r.summary.niter;
  if (r.summary.zeroPivot) out.message = kZeroPivotMessage;
  out.netArea = r.net.net;
  out.netAreaErr = r.net.sigma;
  out.sigmaKev = r.sigmaKev;
  out.energy = r.energy;
  return out;
}

// The fitted curve at the channels `x`: Gaussian plus the background line.
py::array_t<double> model(const FitResult& r, const py::array_t<double, py::array::c_style | py::array::forcecast>& x) {
  py::array_t<double> y(x.request().shape);
  const double* in = x.data();
  double* out = y.mutable_data();
  ParamVector par{}, dyda{};
  for (std::size_t k = 0; k < 5; ++k) par[k + 1] = r.par[k];
  for (py::ssize_t i = 0; i < x.size(); ++i) out[i] = gaussbg(par, dyda, in[i]);
  return y;
}

py::dict toDict(const FitResult& r) {
  py::dict d;
  d["lo"] = r.lo;
  d["hi"] = r.hi;
  d["area"] = r.par[0];
  d["area_err"] = r.err[0];
  d["sigma"] = r.par[1];
  d["sigma_err"] = r.err[1];
  d["centroid"] = r.par[2];
  d["centroid_err"] = r.err[2];
  d["slope"] = r.par[3];
  d["slope_err"] = r.err[3];
  d["constant"] = r.par[4];
  d["constant_err"] = r.err[4];
  d["start"] = py::make_tuple(r.start[0], r.start[1], r.start[2], r.start[3], r.start[4]);
  d["reduced_chi2"] = r.reducedChi2;
  d["status"] = r.status;
  d["status_name"] = statusName(r.status);
  d["ok"] = r.ok();
  d["iterations"] = r.iterations;
  d["message"] = text(r.message);
  d["net_area"] = r.netArea;
  d["net_area_err"] = r.netAreaErr;
  d["sigma_kev"] = r.sigmaKev;
  d["energy"] = r.energy;
  return d;
}

std::string repr(const FitResult& r) {
  std::ostringstream s;
  s.precision(6);
  s << "FitResult(" << regionText(r.lo, r.hi) << ", status=" << r.status << " " << statusName(r.status)
    << ", area=" << r.par[0] << " +- " << r.err[0] << ", sigma=" << r.par[1] << ", centroid=" << r.par[2]
    << ", net_area=" << r.netArea << " +- " << r.netAreaErr << ", reduced_chi2=" << r.reducedChi2 << ")";
  return s.str();
}

template <std::size_t I>
double parameter(const FitResult& r) { return r.par[I]; }
template <std::size_t I>
double uncertainty(const FitResult& r) { return r.err[I]; }

}  // namespace

void registerFit(py::module_& m) {
  py::class_<FitResult>(m, "FitResult",
                        "The result of gammaeval.fit. Channels are numbered from 1 (counts[0] is\n"
                        "channel 1); the background line is slope * channel + constant.")
      .def_readonly("lo", &FitResult::lo, "First channel of the region fitted (after widening).")
      .def_readonly("hi", &FitResult::hi, "Last channel of the region fitted (after widening).")
      .def_property_readonly("area", &parameter<0>, "Peak area (counts).")
      .def_property_readonly("sigma", &parameter<1>, "Peak sigma (channels).")
      .def_property_readonly("centroid", &parameter<2>, "Peak centroid (channel).")
      .def_property_readonly("slope", &parameter<3>, "Background slope (counts per channel per channel).")
      .def_property_readonly("constant", &parameter<4>, "Background at channel 0 (counts per channel).")
      .def_property_readonly("area_err", &uncertainty<0>,
                             "Uncertainty of the area: square root of the diagonal of the inverse normal\n"
                             "matrix, not scaled by the residual variance (as every other one here).")
      .def_property_readonly("sigma_err", &uncertainty<1>, "Uncertainty of sigma.")
      .def_property_readonly("centroid_err", &uncertainty<2>, "Uncertainty of the centroid.")
      .def_property_readonly("slope_err", &uncertainty<3>, "Uncertainty of the slope.")
      .def_property_readonly("constant_err", &uncertainty<4>, "Uncertainty of the constant.")
      .def_property_readonly(
          "start", [](const FitResult& r) { return py::make_tuple(r.start[0], r.start[1], r.start[2], r.start[3], r.start[4]); },
          "(area, sigma, centroid, slope, constant) the solver started from.")
      .def_readonly("reduced_chi2", &FitResult::reducedChi2,
                    "Sum of ((model - n) / (sqrt(n) + 1))^2 over the region / (channels - 5).")
      .def_readonly("status", &FitResult::status,
                    "How the solver ended: 2 every step below the tolerance, 3 failed (no decrease,\n"
                    "a singular system or an overflow), 4 the sum of squares settled, 5 the\n"
                    "iteration limit.")
      .def_property_readonly("status_name", [](const FitResult& r) { return statusName(r.status); },
                             "The status in words: \"converged\", \"failed\", \"settled\", \"iteration limit\".")
      .def_property_readonly("ok", &FitResult::ok, "True for status 2 or 4: the net area was computed.")
      .def_readonly("iterations", &FitResult::iterations, "Iterations made.")
      .def_property_readonly("message", [](const FitResult& r) { return text(r.message); },
                             "Why the solver failed (status 3), empty otherwise.")
      .def_readonly("net_area", &FitResult::netArea,
                    "Counts over floor(c - 3s) - 2 .. floor(c + 3s) + 2 less the fitted background\n"
                    "under them; 0 unless ok.")
      .def_readonly("net_area_err", &FitResult::netAreaErr, "Poisson uncertainty of the net area.")
      .def_readonly("sigma_kev", &FitResult::sigmaKev, "Peak sigma in keV: E(c + s) - E(c).")
      .def_readonly("energy", &FitResult::energy, "Energy of the centroid (keV), E(c).")
      .def("model", &model, py::arg("x"),
           "The fitted curve (counts per channel) at channels `x` (a number or an array).")
      .def("to_dict", &toDict, "All the attributes as a dict.")
      .def("__repr__", &repr);

  m.def("fit", &fit, py::arg("counts"), py::arg("lo"), py::arg("hi"), py::kw_only(),
        py::arg("start") = "counts", py::arg("widen") = true, py::arg("calibration") = py::none(),
        py::arg("width") = py::none(),
        "Fits one Gaussian peak on a straight-line background to channels lo..hi of\n"
        "`counts` (element 0 is channel 1; lo and hi included) with the damped\n"
        "Gauss-Newton solver of gammaeval, every channel of weight 1.\n"
        "\n"
        "start: \"counts\" (centroid at the highest count, width from the half-maximum\n"
        "  width; with widen=True the region grows to +-5 sigma), \"calibration\"\n"
        "  (width from `width` at the energy of the highest count; the region grows\n"
        "  to +-7 sigma); either way a region then grows to at least 9 channels. Or\n"
        "  five numbers (area, sigma, centroid, slope, constant) to start from on\n"
        "  lo..hi as given.\n"
        "calibration: energy (keV) as a polynomial of k = channel - 1, (c0, c1) or\n"
        "  (c0, c1, c2), as Spectrum.calibration; default E = channel.\n"
        "width: (ssa, ssb), peak sigma(E) = ssa * E + ssb keV; default (0.001, 0).\n"
        "\n"
        "Returns a FitResult; a fit that fails is a status (3) with its message, not\n"
        "an exception. Raises ValueError when the region, once grown, does not lie in\n"
        "the counts or holds fewer than 6 channels, or when start values from the\n"
        "calibration meet a slope of 0. The GIL is released while the solver runs.");
}

}  // namespace ge::bind
