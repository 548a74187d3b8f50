// The automatic analysis of a spectrum from Python: peak search, region
// fits, width model, calibration (given, from the file, or found without the
// gain) and nuclide identification in one call.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "engine/analysis/analysis.h"
#include "engine/common/limits.h"
#include "python/bindings.h"
#include "python/calibration_arg.h"
#include "python/counts_arg.h"
#include "python/python_text.h"

namespace py = pybind11;

namespace ge::bind {
namespace {

// E(ch) = aa*ch + bb + cc*ch^2 as coefficients in k = ch - 1, the package's form.
py::tuple kPolynomial(double aa, double bb, double cc) { return py::make_tuple(aa + bb + cc, aa + 2 * cc, cc); }

py::dict peakDict(const FoundPeak& p) {
  py::dict d;
  d["centroid"] = p.centroid;
  d["centroid_err"] = p.centroidErr;
  d["energy"] = p.energy;
  d["energy_err"] = p.energyErr;
  d["area"] = p.area;
  d["area_err"] = p.areaErr;
  d["fwhm_kev"] = p.fwhmKev;
  d["significance"] = p.significance;
  d["region"] = py::make_tuple(p.regionFirst, p.regionLast);
  d["multiplet"] = p.multiplet;
  py::list assigned;
  for (const Assignment& a : p.assigned) {
    py::dict x;
    x["nuclide"] = text(a.nuclide);
    x["energy"] = a.energyKev;
    x["kind"] = text(a.kind);
    assigned.append(x);
  }
  d["assigned"] = assigned;
  return d;
}

py::dict resultDict(const AnalysisResult& r) {
  py::dict d;
  const CalibrationReport& c = r.calibration;
  d["calibration"] = c.source == CalibrationSource::None ? py::object(py::none()) : kPolynomial(c.aa, c.bb, c.cc);
  d["calibration_source"] = calibrationSourceName(c.source);
  py::list lines;
  for (const AutoCalibrationLine& l : c.lines) {
    py::dict x;
    x["energy"] = l.energyKev;
    x["centroid"] = l.centroid;
    x["residual"] = l.residualKev;
    x["nuclide"] = text(l.nuclide);
    lines.append(x);
  }
  d["calibration_lines"] = lines;
  d["calibration_chi2"] = c.reducedChiSquare;
  if (c.recalibrationTried) {
    const Recalibration& rc = c.recalibration;
    py::dict x;
    x["applied"] = rc.applied;
    x["note"] = text(rc.note);
    x["change"] = py::make_tuple(rc.c0, rc.c1, rc.c2);
    x["largest_change_kev"] = rc.largestChangeKev;
    py::list rl;
    for (const RecalibrationLine& l : rc.lines) {
      py::dict y;
      y["energy"] = l.lineEnergy;
      y["peak_energy_before"] = l.peakEnergy;
      y["residual"] = l.residualKev;
      y["nuclide"] = text(l.nuclide);
      rl.append(y);
    }
    x["lines"] = rl;
    d["calibration_recalibration"] = x;
  } else {
    d["calibration_recalibration"] = py::none();
  }
  d["fwhm"] = py::make_tuple(r.fwhm.w0, r.fwhm.w1, r.fwhm.w2);
  py::list widthLines;
  for (const FwhmLine& l : r.fwhm.lines) {
    py::dict x;
    x["energy"] = l.energy;
    x["fwhm_kev"] = l.fwhmKev;
    x["fwhm_err_kev"] = l.fwhmErrKev;
    x["residual_kev"] = l.residualKev;
    x["used"] = l.used;
    widthLines.append(x);
  }
  d["fwhm_lines"] = widthLines;
  d["fwhm_typical"] = r.fwhm.typical;
  d["tail"] = py::make_tuple(r.fwhm.tailFraction, r.fwhm.tailSigmas);
  py::list peaks;
  for (const FoundPeak& p : r.peaks) peaks.append(peakDict(p));
  d["peaks"] = peaks;
  py::list nuclides;
  for (const IdentifiedNuclide& n : r.nuclides) {
    py::dict x;
    x["name"] = text(n.name);
    x["lines_found"] = n.linesFound;
    x["lines_expected"] = n.linesExpected;
    nuclides.append(x);
  }
  d["nuclides"] = nuclides;
  d["unassigned"] = r.unassigned;
  d["library_source"] = text(r.librarySource);
  d["warnings"] = texts(r.warnings);
  return d;
}

py::dict analyze(const py::object& countsObj, double threshold, const std::optional<std::vector<double>>& calibration,
                 bool calibrationFromFile, const std::vector<std::string>& autoCalibrate,
                 const std::optional<std::pair<double, double>>& width,
                 const std::optional<std::pair<double, double>>& energyRange, bool recalibrate) {
  const CountsArg counts = countsArg(countsObj);
  if (counts.view.empty() || counts.view.size() > static_cast<std::size_t>(kMaxChannels))
    throw py::value_error("counts must have 1 to " + std::to_string(kMaxChannels) + " channels");
  if (!(threshold > 0) || !std::isfinite(threshold)) throw py::value_error("threshold must be a number above 0");
  AnalysisOptions o;
  o.library = &activeLibrary();
  o.thresholdSigma = threshold;
  o.recalibrate = recalibrate;
  if (calibration) {
    o.calibration = programCalibrationArg(calibration);
    o.calibrationSource = calibrationFromFile ? CalibrationSource::File : CalibrationSource::Given;
  }
  o.autoCalibrate = autoCalibrate;
  if (const auto w = widthArg(width)) o.widthLine = WidthLine{w->first, w->second};
  if (energyRange) {
    if (!(energyRange->first < energyRange->second))
      throw py::value_error("energy_range must be (from_kev, to_kev) with from_kev < to_kev");
    o.fromKev = energyRange->first;
    o.toKev = energyRange->second;
  }
  const std::vector<int32_t> values(counts.view.begin(), counts.view.end());
  AnalysisResult r;
  {
    py::gil_scoped_release unlocked;
    r = analyzeSpectrum(values, o);
  }
  if (!r.ok) raise(PyExc_ValueError, "analysis refused: " + r.refusal);
  return resultDict(r);
}

}  // namespace

void registerAnalysis(py::module_& m) {
  m.def("analyze_fields", &analyze, py::arg("counts"), py::arg("threshold"), py::arg("calibration"),
        py::arg("calibration_from_file"), py::arg("auto_calibrate"), py::arg("width"), py::arg("energy_range"),
        py::arg("recalibrate") = true,
        "The fields of gammaeval.AnalysisResult for `counts`; see gammaeval.analyze.");
}

}  // namespace ge::bind
