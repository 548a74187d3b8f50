// Characteristic limits, efficiency calibration and activities from Python.
// Certificates and correction files are read by the engine's readers, from
// a path or from rows given in Python; dates go in as ISO text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "engine/activity/activity.h"
#include "engine/activity/certificate.h"
#include "engine/activity/efficiency.h"
#include "engine/activity/iso_date.h"
#include "engine/activity/limits.h"
#include "engine/activity/plausibility.h"
#include "engine/library/library_reader.h"
#include "python/bindings.h"
#include "python/python_text.h"

namespace py = pybind11;

namespace ge::bind {
namespace {

std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

void refuseIf(const std::optional<std::string>& problem, const std::string& prefix = {}) {
  if (problem) raise(PyExc_ValueError, prefix + *problem);
}

py::dict limitsDict(const CharacteristicLimits& l) {
  py::dict d;
  d["value"] = l.value;
  d["u"] = l.u;
  d["best_estimate"] = l.bestEstimate;
  d["best_estimate_u"] = l.bestEstimateU;
  d["coverage"] = py::make_tuple(l.coverageLow, l.coverageHigh);
  d["decision_threshold"] = l.decisionThreshold;
  d["detection_limit"] = l.detectionLimit ? py::object(py::float_(*l.detectionLimit)) : py::object(py::none());
  d["detection_limit_note"] = text(l.detectionLimitNote);
  d["detected"] = l.detected;
  return d;
}

LimitSettings settingsArg(double kAlpha, double kBeta, double gamma) {
  LimitSettings s{kAlpha, kBeta, gamma};
  if (const auto problem = checkLimitSettings(s)) raise(PyExc_ValueError, *problem);
  return s;
}

py::dict limits(double gross, double liveTime, double continuum, const std::optional<double>& widthRatio,
                const std::optional<double>& continuumU, double backgroundRate, double backgroundRateU, double w,
                double wRelU, double kAlpha, double kBeta, double gamma) {
  if (widthRatio.has_value() == continuumU.has_value())
    throw py::value_error("give the continuum's uncertainty with width_ratio or continuum_u (one of them)");
  if (widthRatio && !(*widthRatio >= 0)) throw py::value_error("width_ratio must be a number >= 0");
  if (continuumU && !(*continuumU >= 0)) throw py::value_error("continuum_u must be a number >= 0");
  // A time of 0 or less is said by the limits' own check.
  if (liveTime > 0) refuseIf(boundsProblem("live_time", liveTime, kMinLiveTimeSeconds, kMaxLiveTimeSeconds, "s"));
  CountingModel m;
  m.grossCounts = gross;
  m.liveTimeSeconds = liveTime;
  m.continuumCounts = continuum;
  m.continuumVariance = widthRatio ? sideChannelContinuumVariance(continuum, *widthRatio) : *continuumU * *continuumU;
  m.backgroundRate = backgroundRate;
  m.backgroundRateU = backgroundRateU;
  m.w = w;
  m.wRelU = wRelU;
  const CountingLimits r = countingLimits(m, settingsArg(kAlpha, kBeta, gamma));
  if (!r.ok()) raise(PyExc_ValueError, r.error);
  return limitsDict(r.limits);
}

std::optional<std::int64_t> dateArg(const std::optional<std::string>& iso, const char* what) {
  if (!iso) return std::nullopt;
  const auto t = parseIsoDate(*iso);
  if (!t) raise(PyExc_ValueError, std::string(what) + " \"" + *iso + "\" is no date");
  return t;
}

// Times within their physical bounds and a start between 1900 and tomorrow:
// a live time of 1e-300 s would give activities of any size.
CountTiming timingArg(double liveTime, const std::optional<double>& realTime, const std::optional<std::string>& start,
                      const std::string& refused) {
  CountTiming t;
  t.liveTimeSeconds = liveTime;
  t.realTimeSeconds = realTime.value_or(0);
  t.start = dateArg(start, "start");
  refuseIf(timingProblem(t), refused);
  if (t.start) refuseIf(dateProblem("start", *t.start, nowSeconds()), refused);
  return t;
}

// A certificate or a correction file: the text of a file (read by Python)
// with its name, so that the engine's reader names the line of a problem.
struct CsvText {
  std::string text;
  std::string name;
};

std::vector<CertificateEntry> certificateArg(const CsvText& csv) {
  const CertificateRead r = readCertificate(csv.text, csv.name, activeLibrary());
  if (!r.ok()) raise(PyExc_ValueError, r.error);
  return r.entries;
}

std::vector<LineCorrection> correctionsArg(const std::optional<CsvText>& csv) {
  if (!csv) return {};
  const LineCorrectionsRead r = readLineCorrections(csv->text, csv->name, activeLibrary());
  if (!r.ok()) raise(PyExc_ValueError, r.error);
  return r.corrections;
}

std::vector<PeakArea> peakAreas(const std::vector<std::tuple<double, double, double>>& peaks) {
  std::vector<PeakArea> out;
  for (const auto& [e, a, u] : peaks) out.push_back({e, a, u});
  return out;
}

// The fitted curve, kept for activity() and evaluated at energies.
struct Efficiency {
  EfficiencyCurve curve;
};

py::array_t<double> vectorArray(const std::vector<double>& v) {
  return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

py::array_t<double> squareArray(const std::vector<double>& v) {
  const auto n = static_cast<py::ssize_t>(std::lround(std::sqrt(static_cast<double>(v.size()))));
  py::array_t<double> a({n, n});
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

py::dict efficiencyPointDict(const EfficiencyPoint& p) {
  py::dict d;
  d["nuclide"] = text(p.nuclide);
  d["energy"] = p.energyKev;
  d["peak_energy"] = p.peakEnergyKev;
  d["efficiency"] = p.efficiency;
  d["rel_u"] = p.relU;
  d["rel_u_independent"] = p.relUIndependent;
  d["fitted"] = p.fitted;
  d["residual"] = p.residual;
  d["residual_sigmas"] = p.residualSigmas;
  return d;
}

py::dict efficiencyDict(const Efficiency& e) {
  const EfficiencyCurve& c = e.curve;
  py::dict d;
  d["order"] = c.order;
  d["reference_energy"] = c.referenceEnergyKev;
  d["coefficients"] = vectorArray(c.coefficients);
  d["covariance"] = squareArray(c.covariance);
  d["energy_range"] = py::make_tuple(c.energyMinKev, c.energyMaxKev);
  d["chi2"] = c.chi2;
  d["dof"] = c.degreesOfFreedom;
  d["covariance_scale"] = c.covarianceScale;
  py::list points;
  for (const EfficiencyPoint& p : c.points) points.append(efficiencyPointDict(p));
  d["points"] = points;
  d["notes"] = texts(c.notes);
  d["warnings"] = texts(c.warnings);
  d["library_source"] = text(c.librarySource);
  return d;
}

Efficiency efficiency(const std::vector<std::tuple<double, double, double>>& peaks, const CsvText& certificate,
                      double liveTime, const std::optional<double>& realTime, const std::optional<std::string>& start,
                      const std::optional<CsvText>& corrections, const std::optional<int>& order,
                      double matchTolerance, bool scaleByScatter) {
  EfficiencyOptions o;
  o.order = order;
  o.matchToleranceKev = matchTolerance;
  o.scaleByScatter = scaleByScatter;
  const auto cert = certificateArg(certificate);
  const auto corr = correctionsArg(corrections);
  const CountTiming timing = timingArg(liveTime, realTime, start, "efficiency refused: ");
  refuseIf(certificateDatesProblem(cert, timing.start, nowSeconds()), "efficiency refused: ");
  refuseIf(boundsProblem("match_tolerance", matchTolerance, 1e-6, kMaxMatchToleranceKev, "keV"),
           "efficiency refused: ");
  const std::vector<PeakArea> areas = peakAreas(peaks);
  EfficiencyResult r;
  {
    py::gil_scoped_release unlocked;
    r = calibrateEfficiency(areas, timing, cert, corr, activeLibrary(), o);
  }
  if (!r.ok()) raise(PyExc_ValueError, "efficiency refused: " + r.error);
  if (auto problem = efficiencyCurveProblem(r.curve)) raise(PyExc_ValueError, "efficiency refused: " + *problem);
  return Efficiency{r.curve};
}

py::object evaluate(const Efficiency& e, const py::array_t<double, py::array::forcecast>& energies) {
  py::array_t<double> eff(energies.request().shape), relU(energies.request().shape);
  const double* in = energies.data();
  for (py::ssize_t i = 0; i < energies.size(); ++i) {
    if (!(in[i] > 0)) throw py::value_error("energies must be above 0 keV");
    const EfficiencyValue v = evaluateEfficiency(e.curve, in[i]);
    eff.mutable_data()[i] = v.efficiency;
    relU.mutable_data()[i] = v.relU;
  }
  return py::make_tuple(eff, relU);
}

py::dict lineDict(const LineResult& l) {
  py::dict d;
  d["emitter"] = text(l.emitter);
  d["energy"] = l.energyKev;
  d["peak_energy"] = l.peakEnergyKev;
  d["emission_probability"] = l.emissionProbability;
  d["efficiency"] = l.efficiency;
  d["efficiency_extrapolated"] = l.efficiencyExtrapolated;
  d["correction_factor"] = l.correctionFactor;
  d["self_attenuation_factor"] = l.selfAttenuationFactor;
  d["net_counts"] = l.netCounts;
  d["subtracted_counts"] = l.subtractedCounts;
  d["neighbours"] = texts(l.neighbours);
  d["value"] = l.value;
  d["u"] = l.u;
  d["limits"] = limitsDict(l.limits);
  d["used"] = l.used;
  d["note"] = text(l.note);
  return d;
}

py::list budgetList(const std::vector<BudgetEntry>& b) {
  py::list out;
  for (const BudgetEntry& e : b) out.append(py::make_tuple(text(e.name), e.variance, e.share));
  return out;
}

py::dict nuclideDict(const NuclideResult& n) {
  py::dict d;
  d["name"] = text(n.name);
  d["unit"] = text(n.unit);
  d["value"] = n.value;
  d["u"] = n.u;
  d["expanded_u"] = n.expandedU;
  d["activity_bq"] = n.activityBq;
  d["activity_bq_u"] = n.activityBqU;
  d["specific_activity"] = n.specificActivity ? py::object(py::float_(*n.specificActivity)) : py::object(py::none());
  d["specific_activity_u"] = n.specificActivityU ? py::object(py::float_(*n.specificActivityU)) : py::object(py::none());
  d["limits"] = limitsDict(n.limits);
  py::list lines;
  for (const LineResult& l : n.lines) lines.append(lineDict(l));
  d["lines"] = lines;
  d["chi2"] = n.chi2;
  d["dof"] = n.degreesOfFreedom;
  d["birge"] = n.birge;
  d["p_value"] = n.pValue;
  d["lines_disagree"] = n.linesDisagree;
  d["budget"] = budgetList(n.budget);
  d["notes"] = texts(n.notes);
  d["status"] = n.status == ResultStatus::Value           ? "value"
                : n.status == ResultStatus::LinesDisagree ? "lines disagree"
                                                          : "not determined";
  d["reason"] = text(n.reason);
  d["lines_scatter"] = n.linesScatter;
  d["outlying_lines"] = texts(n.outlyingLines);
  d["extrapolated"] = n.extrapolated;
  return d;
}

using SampleRow = std::tuple<double, double, double, double>;  // energy, area, area_u, fwhm (0: unknown)

py::dict activity(const std::vector<SampleRow>& peaks, const Efficiency& eff, double liveTime,
                  const std::optional<double>& realTime, const std::optional<std::string>& start,
                  const std::optional<std::string>& reference, const std::optional<std::string>& sealed,
                  double massKg, double massRelU, const std::vector<std::tuple<double, double, double>>& background,
                  const std::optional<double>& backgroundLiveTime, const std::vector<std::string>& nuclides,
                  const std::optional<CsvText>& corrections, double matchTolerance, double kAlpha, double kBeta,
                  double gamma, bool allowExtrapolation) {
  ActivityInput in;
  in.timing = timingArg(liveTime, realTime, start, "activity refused: ");
  for (const auto& [e, a, u, fwhm] : peaks) {
    SamplePeak p;
    p.energyKev = e;
    p.netCounts = a;
    p.netCountsU = u;
    p.fwhmKev = fwhm;
    in.peaks.push_back(p);
  }
  if (!background.empty() || backgroundLiveTime) {
    if (!backgroundLiveTime) throw py::value_error("background peaks need background_live_time");
    refuseIf(boundsProblem("background_live_time", *backgroundLiveTime, kMinLiveTimeSeconds, kMaxLiveTimeSeconds,
                           "s"),
             "activity refused: ");
    BackgroundSpectrum b;
    b.liveTimeSeconds = *backgroundLiveTime;
    for (const auto& [e, a, u] : background) b.peaks.push_back({e, a, u});
    in.background = b;
  }
  ActivityOptions o;
  o.referenceTime = dateArg(reference, "reference_time");
  o.sealTime = dateArg(sealed, "seal_time");
  o.reportedNuclides = nuclides;
  o.matchToleranceKev = matchTolerance;
  o.massKg = massKg;
  o.massRelU = massRelU;
  o.corrections = correctionsArg(corrections);
  o.limits = settingsArg(kAlpha, kBeta, gamma);
  o.allowExtrapolation = allowExtrapolation;
  const std::string refused = "activity refused: ";
  refuseIf(sampleDatesProblem(in.timing.start, o.referenceTime, o.sealTime, nowSeconds()), refused);
  if (massKg != 0) refuseIf(boundsProblem("mass_kg", massKg, kMinMassKg, kMaxMassKg, "kg"), refused);
  refuseIf(boundsProblem("match_tolerance", matchTolerance, 1e-6, kMaxMatchToleranceKev, "keV"), refused);
  ActivityResult r;
  {
    py::gil_scoped_release unlocked;
    r = computeActivities(in, eff.curve, activeLibrary(), o);
  }
  if (!r.ok()) raise(PyExc_ValueError, "activity refused: " + r.error);
  // Nuclides asked for and none of them evaluated: nothing that was asked
  // has an answer, which is no result.
  if (!nuclides.empty() && std::none_of(r.nuclides.begin(), r.nuclides.end(), [&nuclides](const NuclideResult& n) {
        return n.status != ResultStatus::NotDetermined &&
               std::find(nuclides.begin(), nuclides.end(), n.name) != nuclides.end();
      })) {
    std::string why;
    for (const NuclideResult& n : r.nuclides)
      if (std::find(nuclides.begin(), nuclides.end(), n.name) != nuclides.end() && !n.reason.empty())
        why += (why.empty() ? " (" : "; ") + n.name + ": " + n.reason;
    raise(PyExc_ValueError, "activity refused: none of the nuclides asked for was evaluated" + (why.empty() ? why : why + ")"));
  }
  py::dict d;
  py::list list;
  for (const NuclideResult& n : r.nuclides) list.append(nuclideDict(n));
  d["nuclides"] = list;
  d["covariance"] = squareArray(r.covariance);
  d["notes"] = texts(r.notes);
  d["library_source"] = text(r.librarySource);
  return d;
}

}  // namespace

void registerActivity(py::module_& m) {
  py::class_<CsvText>(m, "CsvText", "A CSV file's text with its name, for the engine's certificate readers.")
      .def(py::init<std::string, std::string>(), py::arg("text"), py::arg("name"));

  m.def("limits_fields", &limits, py::arg("gross"), py::arg("live_time"), py::arg("continuum"),
        py::arg("width_ratio"), py::arg("continuum_u"), py::arg("background_rate"), py::arg("background_rate_u"),
        py::arg("w"), py::arg("w_rel_u"), py::arg("k_alpha"), py::arg("k_beta"), py::arg("gamma"),
        "The fields of gammaeval.Limits; see gammaeval.limits.");

  py::class_<Efficiency>(m, "EfficiencyCurve",
                         "A full-energy-peak efficiency curve, ln eps = sum c_i ln(E/E0)^i, from gammaeval.efficiency.")
      .def("__call__", &evaluate, py::arg("energy"),
           "(efficiency, relative standard uncertainty) at `energy` keV (a number or an array).")
      .def_property_readonly("order", [](const Efficiency& e) { return e.curve.order; })
      .def_property_readonly("coefficients", [](const Efficiency& e) { return vectorArray(e.curve.coefficients); },
                             "c_0 .. c_order of ln eps in powers of ln(E / reference_energy).")
      .def_property_readonly("reference_energy", [](const Efficiency& e) { return e.curve.referenceEnergyKev; })
      .def_property_readonly("covariance", [](const Efficiency& e) { return squareArray(e.curve.covariance); })
      .def_property_readonly("energy_range", [](const Efficiency& e) {
        return py::make_tuple(e.curve.energyMinKev, e.curve.energyMaxKev);
      }, "(lowest, highest) energy of the lines fitted; outside, the curve is extrapolated.")
      .def_property_readonly("chi2", [](const Efficiency& e) { return e.curve.chi2; })
      .def_property_readonly("dof", [](const Efficiency& e) { return e.curve.degreesOfFreedom; })
      .def_property_readonly("points", [](const Efficiency& e) {
        py::list out;
        for (const EfficiencyPoint& p : e.curve.points) out.append(efficiencyPointDict(p));
        return out;
      }, "The measured efficiencies the curve was fitted to, as dicts.")
      .def_property_readonly("notes", [](const Efficiency& e) { return texts(e.curve.notes); }, "Peaks not used, and why.")
      .def_property_readonly("warnings", [](const Efficiency& e) { return texts(e.curve.warnings); },
                             "What is wrong with the curve: scatter (chi2/dof above 2) and points beyond 3 sigma, "
                             "named, with the likely cause.")
      .def("to_dict", &efficiencyDict, "All the attributes as a dict.")
      .def("__repr__", [](const Efficiency& e) {
        return "EfficiencyCurve(order=" + std::to_string(e.curve.order) + ", " + std::to_string(e.curve.points.size()) +
               " lines, " + std::to_string(e.curve.energyMinKev) + ".." + std::to_string(e.curve.energyMaxKev) + " keV)";
      });

  m.def("efficiency_curve", &efficiency, py::arg("peaks"), py::arg("certificate"), py::arg("live_time"),
        py::arg("real_time"), py::arg("start"), py::arg("corrections"), py::arg("order"), py::arg("match_tolerance"),
        py::arg("scale_by_scatter"), "The curve of gammaeval.efficiency from plain rows.");
  m.def("activity_fields", &activity, py::arg("peaks"), py::arg("efficiency"), py::arg("live_time"),
        py::arg("real_time"), py::arg("start"), py::arg("reference_time"), py::arg("seal_time"), py::arg("mass_kg"),
        py::arg("mass_rel_u"), py::arg("background"), py::arg("background_live_time"), py::arg("nuclides"),
        py::arg("corrections"), py::arg("match_tolerance"), py::arg("k_alpha"), py::arg("k_beta"), py::arg("gamma"),
        py::arg("allow_extrapolation") = false, "The fields of gammaeval.ActivityResult from plain rows; see gammaeval.activity.");
}

}  // namespace ge::bind
