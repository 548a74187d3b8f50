// Multiplet fits from Python: up to eight peaks on one background over a
// region, by Poisson maximum likelihood (or a chi-square), with the
// covariance, goodness of fit and residuals.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "engine/common/limits.h"
#include "engine/peakfit/peakfit.h"
#include "python/bindings.h"
#include "python/calibration_arg.h"
#include "python/counts_arg.h"
#include "python/python_text.h"

namespace py = pybind11;

namespace ge::bind {
namespace {

// The result with what the options said about which peak quantities exist.
struct MultipletResult {
  PeakFitResult r;
  PeakFitCost cost = PeakFitCost::Poisson;
  bool tail = false;
  bool step = false;
};

struct Peak {
  FittedPeak p;
  bool tail = false;
  bool step = false;
};

template <class E>
E choice(const std::string& word, const char* what, std::initializer_list<std::pair<const char*, E>> table) {
  std::string words;
  for (const auto& [name, value] : table) {
    if (word == name) return value;
    words += words.empty() ? std::string("\"") + name + "\"" : std::string(", \"") + name + "\"";
  }
  throw py::value_error(std::string(what) + " must be one of " + words + ", not \"" + word + "\"");
}

const char* costName(PeakFitCost c) {
  switch (c) {
    case PeakFitCost::Poisson: return "poisson";
    case PeakFitCost::Chi2: return "chi2";
    case PeakFitCost::LeastSquares: return "lsq";
  }
  return "";
}

py::array_t<double> array(const std::vector<double>& v) { return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data()); }

py::array_t<double> matrix(const std::vector<std::vector<double>>& m) {
  const auto n = static_cast<py::ssize_t>(m.size());
  py::array_t<double> a({n, n});
  auto w = a.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < n; ++i)
    for (py::ssize_t j = 0; j < n; ++j) w(i, j) = m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  return a;
}

py::dict peakDict(const Peak& k) {
  py::dict d;
  d["centroid"] = k.p.centroid;
  d["centroid_err"] = k.p.centroidErr;
  d["area"] = k.p.area;
  d["area_err"] = k.p.areaErr;
  d["sigma"] = k.p.sigma;
  d["sigma_err"] = k.p.sigmaErr;
  d["energy"] = k.p.energy;
  d["energy_err"] = k.p.energyErr;
  d["fwhm_kev"] = k.p.fwhmKev;
  if (k.tail) {
    d["tail_fraction"] = k.p.tailFraction;
    d["tail_fraction_err"] = k.p.tailFractionErr;
    d["tail_length"] = k.p.tailLength;
    d["tail_length_err"] = k.p.tailLengthErr;
  }
  if (k.step) {
    d["step"] = k.p.step;
    d["step_err"] = k.p.stepErr;
  }
  return d;
}

py::list peaks(const MultipletResult& m) {
  py::list out;
  for (const FittedPeak& p : m.r.peaks) out.append(Peak{p, m.tail, m.step});
  return out;
}

py::dict resultDict(const MultipletResult& m) {
  py::dict d;
  d["lo"] = m.r.lo;
  d["hi"] = m.r.hi;
  py::list ps;
  for (const FittedPeak& p : m.r.peaks) ps.append(peakDict(Peak{p, m.tail, m.step}));
  d["peaks"] = ps;
  d["background"] = array(m.r.background);
  d["background_err"] = array(m.r.backgroundErr);
  d["background_reference"] = m.r.backgroundReference;
  d["parameter_names"] = m.r.parameterNames;
  d["parameters"] = array(m.r.parameters);
  d["covariance"] = matrix(m.r.covariance);
  d["cost"] = costName(m.cost);
  d["deviance"] = m.r.summary.deviance;
  d["dof"] = m.r.summary.dof;
  d["p_value"] = m.r.summary.pValue;
  d["status"] = peakFitStatusText(m.r.summary.status);
  d["status_text"] = m.r.summary.reason.empty() ? std::string(peakFitStatusDescription(m.r.summary.status))
                                                : m.r.summary.reason;
  d["iterations"] = m.r.summary.iterations;
  d["ok"] = m.r.ok();
  d["model"] = array(m.r.model);
  d["residuals"] = array(m.r.residuals);
  return d;
}

MultipletResult peakfit(const py::object& countsObj, int lo, int hi, const std::optional<std::vector<double>>& at,
                        const std::string& cost, const std::optional<int>& peakCount, const std::string& background,
                        const std::optional<std::string>& widths, bool tail, bool integrate,
                        const std::optional<std::vector<double>>& calibration,
                        const std::optional<std::pair<double, double>>& width, int maxIter) {
  const CountsArg counts = countsArg(countsObj);
  PeakFitOptions o;
  o.cost = choice<PeakFitCost>(cost, "cost", {{"poisson", PeakFitCost::Poisson}, {"chi2", PeakFitCost::Chi2},
                                              {"lsq", PeakFitCost::LeastSquares}});
  o.background = choice<PeakBackground>(background, "background", {{"linear", PeakBackground::Linear},
                                                                   {"quadratic", PeakBackground::Quadratic},
                                                                   {"step", PeakBackground::Step}});
  o.tail = tail;
  o.integrate = integrate;
  if (maxIter < 1) throw py::value_error("max_iter must be 1 or more");
  o.iterationLimit = maxIter;
  if (at && peakCount) throw py::value_error("give either at (start centroids) or peaks (how many to find), not both");
  if (at) {
    if (at->empty() || at->size() > 8) throw py::value_error("at needs one to eight start centroids");
    o.centroids = *at;
  }
  if (peakCount) {
    if (*peakCount < 1 || *peakCount > 8) throw py::value_error("peaks must be 1 to 8");
    o.peakCount = *peakCount;
  }
  const ProgramCalibration p = programCalibrationArg(calibration);
  o.calibration.aa = p.aa;
  o.calibration.bb = p.bb;
  o.calibration.cc = p.cc;
  // The program's width line until told otherwise, as a spectrum just read has it.
  o.calibration.ssa = 0.001;
  o.calibration.ssb = 0;
  if (const auto w = widthArg(width)) {
    o.calibration.ssa = w->first;
    o.calibration.ssb = w->second;
  }
  const std::size_t n = !o.centroids.empty() ? o.centroids.size() : static_cast<std::size_t>(std::max(o.peakCount, 1));
  o.widths = widths ? choice<PeakWidths>(*widths, "widths", {{"free", PeakWidths::Free}, {"shared", PeakWidths::Shared},
                                                             {"calibrated", PeakWidths::Calibrated}})
                    : (width ? PeakWidths::Calibrated : (n > 1 ? PeakWidths::Shared : PeakWidths::Free));

  MultipletResult m;
  m.cost = o.cost;
  m.tail = o.tail;
  m.step = o.background == PeakBackground::Step;
  {
    py::gil_scoped_release unlocked;
    // Working storage kept per thread: many fits in a row allocate only their results.
    thread_local PeakFitter fitter;
    m.r = fitter.fit(counts.view, lo, hi, o);
  }
  if (m.r.summary.status == PeakFitStatus::Refused) raise(PyExc_ValueError, "refused: " + m.r.summary.reason);
  return m;
}

}  // namespace

void registerPeakFit(py::module_& m) {
  py::class_<Peak>(m, "Peak", "One fitted peak of gammaeval.peakfit (channels from 1).")
      .def_property_readonly("centroid", [](const Peak& k) { return k.p.centroid; }, "Centroid (channel).")
      .def_property_readonly("centroid_err", [](const Peak& k) { return k.p.centroidErr; })
      .def_property_readonly("area", [](const Peak& k) { return k.p.area; }, "Area (counts).")
      .def_property_readonly("area_err", [](const Peak& k) { return k.p.areaErr; })
      .def_property_readonly("sigma", [](const Peak& k) { return k.p.sigma; }, "Sigma (channels).")
      .def_property_readonly("sigma_err", [](const Peak& k) { return k.p.sigmaErr; })
      .def_property_readonly("energy", [](const Peak& k) { return k.p.energy; }, "Energy (keV) from the calibration.")
      .def_property_readonly("energy_err", [](const Peak& k) { return k.p.energyErr; })
      .def_property_readonly("fwhm_kev", [](const Peak& k) { return k.p.fwhmKev; }, "FWHM in keV.")
      .def_property_readonly("tail_fraction", [](const Peak& k) { return k.p.tailFraction; }, "With tail=True.")
      .def_property_readonly("tail_fraction_err", [](const Peak& k) { return k.p.tailFractionErr; })
      .def_property_readonly("tail_length", [](const Peak& k) { return k.p.tailLength; }, "Channels, with tail=True.")
      .def_property_readonly("tail_length_err", [](const Peak& k) { return k.p.tailLengthErr; })
      .def_property_readonly("step", [](const Peak& k) { return k.p.step; }, "Counts per channel below the peak, with background=\"step\".")
      .def_property_readonly("step_err", [](const Peak& k) { return k.p.stepErr; })
      .def("to_dict", &peakDict, "The attributes as a dict (tail and step ones only when fitted).")
      .def("__repr__", [](const Peak& k) {
        return "Peak(centroid=" + std::to_string(k.p.centroid) + ", area=" + std::to_string(k.p.area) +
               " +- " + std::to_string(k.p.areaErr) + ", sigma=" + std::to_string(k.p.sigma) + ")";
      });

  py::class_<MultipletResult>(m, "PeakFitResult", "The result of gammaeval.peakfit.")
      .def_property_readonly("lo", [](const MultipletResult& r) { return r.r.lo; }, "First channel of the region.")
      .def_property_readonly("hi", [](const MultipletResult& r) { return r.r.hi; }, "Last channel of the region.")
      .def_property_readonly("peaks", &peaks, "The fitted peaks (Peak), in the order of `at` or by centroid.")
      .def_property_readonly("background", [](const MultipletResult& r) { return array(r.r.background); },
                             "b0, b1[, b2] of b0 + b1*u + b2*u**2, u = channel - background_reference.")
      .def_property_readonly("background_err", [](const MultipletResult& r) { return array(r.r.backgroundErr); })
      .def_property_readonly("background_reference", [](const MultipletResult& r) { return r.r.backgroundReference; })
      .def_property_readonly("parameter_names", [](const MultipletResult& r) { return r.r.parameterNames; },
                             "Names of the fitted parameters (\"b0\", \"sigma\", \"area1\", ...).")
      .def_property_readonly("parameters", [](const MultipletResult& r) { return array(r.r.parameters); })
      .def_property_readonly("covariance", [](const MultipletResult& r) { return matrix(r.r.covariance); },
                             "Covariance of the parameters, in their order (empty when the fit failed).")
      .def_property_readonly("cost", [](const MultipletResult& r) { return costName(r.cost); })
      .def_property_readonly("deviance", [](const MultipletResult& r) { return r.r.summary.deviance; },
                             "The minimised statistic (the Poisson deviance for cost=\"lsq\").")
      .def_property_readonly("dof", [](const MultipletResult& r) { return r.r.summary.dof; }, "Channels minus parameters.")
      .def_property_readonly("p_value", [](const MultipletResult& r) { return r.r.summary.pValue; },
                             "P(chi-square(dof) >= deviance).")
      .def_property_readonly("status", [](const MultipletResult& r) { return peakFitStatusText(r.r.summary.status); },
                             "\"converged\", \"settled\", \"iteration limit\", \"no descent\", \"at bound\", ...")
      .def_property_readonly("status_text", [](const MultipletResult& r) {
        return r.r.summary.reason.empty() ? std::string(peakFitStatusDescription(r.r.summary.status)) : r.r.summary.reason;
      }, "What the status means, or why the fit failed.")
      .def_property_readonly("iterations", [](const MultipletResult& r) { return r.r.summary.iterations; })
      .def_property_readonly("ok", [](const MultipletResult& r) { return r.r.ok(); }, "Converged or settled.")
      .def_property_readonly("model", [](const MultipletResult& r) { return array(r.r.model); },
                             "The fitted model per channel lo..hi.")
      .def_property_readonly("residuals", [](const MultipletResult& r) { return array(r.r.residuals); },
                             "Per channel lo..hi, the residuals whose squares sum to the deviance.")
      .def("to_dict", &resultDict, "All the attributes as a dict (peaks as dicts).")
      .def("__repr__", [](const MultipletResult& r) {
        return "PeakFitResult(channels " + std::to_string(r.r.lo) + ".." + std::to_string(r.r.hi) + ", " +
               std::to_string(r.r.peaks.size()) + " peaks, status=" + peakFitStatusText(r.r.summary.status) +
               ", deviance=" + std::to_string(r.r.summary.deviance) + ", dof=" + std::to_string(r.r.summary.dof) + ")";
      });

  m.def("peakfit", &peakfit, py::arg("counts"), py::arg("lo"), py::arg("hi"), py::arg("at") = py::none(),
        py::arg("cost") = "poisson", py::kw_only(), py::arg("peaks") = py::none(), py::arg("background") = "linear",
        py::arg("widths") = py::none(), py::arg("tail") = false, py::arg("integrate") = false,
        py::arg("calibration") = py::none(), py::arg("width") = py::none(), py::arg("max_iter") = 50,
        "Fits up to eight peaks on one background to channels lo..hi of `counts`\n"
        "(element 0 is channel 1; lo and hi included).\n"
        "\n"
        "at: start centroids (channels), one per peak; without it `peaks` peaks (1 by\n"
        "  default) are looked for in the smoothed second difference.\n"
        "cost: \"poisson\" (maximum likelihood), \"chi2\" (Neyman) or \"lsq\" (unweighted,\n"
        "  sandwich covariance).\n"
        "background: \"linear\", \"quadratic\" or \"step\" (an erfc step under each peak).\n"
        "widths: \"free\", \"shared\" or \"calibrated\" (from `width`); default calibrated\n"
        "  with `width`, shared for several peaks, else free.\n"
        "tail: a low-energy exponential tail on every peak; integrate: the model\n"
        "  integrated over each channel (peaks narrower than about 1.5 channels).\n"
        "calibration: energy as a polynomial of k = channel - 1, (c0, c1[, c2]), as\n"
        "  Spectrum.calibration; width: (ssa, ssb), sigma(E) = ssa*E + ssb keV.\n"
        "\n"
        "Returns a PeakFitResult; one that did not converge says so in `status`.\n"
        "Raises ValueError when the fit is refused (the region not inside the counts,\n"
        "a negative count, no counts, more parameters than channels, a start\n"
        "centroid outside the region, ...), with the reason. The GIL is released\n"
        "while it fits.");
}

}  // namespace ge::bind
