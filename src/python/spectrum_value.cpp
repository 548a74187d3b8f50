#include "python/spectrum_value.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/limits.h"
#include "python/counts_arg.h"
#include "python/python_text.h"

namespace py = pybind11;

namespace ge::bind {
namespace {

py::object optionalFloat(const std::optional<double>& v) {
  return v ? py::object(py::float_(*v)) : py::object(py::none());
}

py::object coefficients(const std::vector<double>& c) {
  if (c.empty()) return py::none();
  py::tuple t(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) t[i] = py::float_(c[i]);
  return t;
}

std::optional<double> secondsAttr(py::handle s, const char* name) {
  const py::object v = s.attr(name);
  if (v.is_none()) return std::nullopt;
  const double d = v.cast<double>();
  if (!std::isfinite(d) || d < 0) throw py::value_error(std::string(name) + " must be a finite number of seconds >= 0");
  return d;
}

std::vector<double> coefficientsAttr(py::handle s, const char* name) {
  const py::object v = s.attr(name);
  std::vector<double> out;
  if (v.is_none()) return out;
  for (py::handle c : v) {
    out.push_back(c.cast<double>());
    if (!std::isfinite(out.back())) throw py::value_error(std::string(name) + " must hold finite numbers");
  }
  return out;
}

std::string textAttr(py::handle s, const char* name) { return utf8(s.attr(name)); }

// Dates go to the engine as "YYYY-MM-DDTHH:MM:SS", the form every writer takes.
std::string startTimeAttr(py::handle s) {
  const py::object v = s.attr("start_time");
  if (v.is_none()) return {};
  return v.attr("strftime")("%Y-%m-%dT%H:%M:%S").cast<std::string>();
}

std::vector<RegionOfInterest> regionsAttr(py::handle s) {
  std::vector<RegionOfInterest> out;
  for (py::handle r : s.attr("regions"))
    out.push_back({r.attr("first").cast<int32_t>(), r.attr("last").cast<int32_t>(), utf8(r.attr("label"))});
  return out;
}

}  // namespace

py::dict spectrumFields(const Spectrum& s) {
  py::dict d;
  d["counts"] = toNumpy(s.counts);
  d["live_time"] = optionalFloat(s.liveTimeSeconds);
  d["real_time"] = optionalFloat(s.realTimeSeconds);
  d["start_time"] = s.startTime.empty() ? py::object(py::none()) : py::object(text(s.startTime));
  d["calibration"] = s.energyCalibration ? coefficients(s.energyCalibration->coefficients) : py::object(py::none());
  d["fwhm_calibration"] = coefficients(s.fwhmCalibration);
  d["format"] = formatName(s.format);
  d["title"] = text(s.title);
  d["detector"] = text(s.detector);
  py::list regions;
  for (const auto& r : s.regions) regions.append(py::make_tuple(r.first, r.last, text(r.label)));
  d["regions"] = regions;
  d["scan_axis"] = s.scanAxis ? py::object(py::make_tuple(s.scanAxis->x1, s.scanAxis->dx)) : py::object(py::none());
  d["warnings"] = texts(s.warnings);
  d["spectrum_index"] = s.spectrumIndex;
  d["spectrum_count"] = s.spectrumCount;
  return d;
}

Spectrum spectrumFrom(py::handle obj) {
  Spectrum s;
  CountsArg counts = countsArg(obj.attr("counts"), "counts");
  if (counts.view.empty() || counts.view.size() > static_cast<std::size_t>(kMaxChannels))
    throw py::value_error("counts must have 1 to " + std::to_string(kMaxChannels) + " channels, not " +
                          std::to_string(counts.view.size()));
  s.counts.assign(counts.view.begin(), counts.view.end());
  s.liveTimeSeconds = secondsAttr(obj, "live_time");
  s.realTimeSeconds = secondsAttr(obj, "real_time");
  s.startTime = startTimeAttr(obj);
  if (auto c = coefficientsAttr(obj, "calibration"); !c.empty()) s.energyCalibration = EnergyPolynomial{std::move(c)};
  s.fwhmCalibration = coefficientsAttr(obj, "fwhm_calibration");
  s.title = textAttr(obj, "title");
  s.detector = textAttr(obj, "detector");
  s.regions = regionsAttr(obj);
  if (const py::object axis = obj.attr("scan_axis"); !axis.is_none()) {
    const auto t = axis.cast<std::pair<double, double>>();
    s.scanAxis = ScanAxis{t.first, t.second};
  }
  return s;
}

}  // namespace ge::bind
