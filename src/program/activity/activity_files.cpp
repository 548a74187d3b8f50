#include "program/activity/activity_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/activity/iso_date.h"
#include "engine/activity/plausibility.h"
#include "engine/files/format_table.h"
#include "engine/files/whole_file.h"
#include "engine/formats/extra_formats.h"

namespace ge {
namespace {

// Larger than any spectrum file of 30000 channels in any format we read.
constexpr std::uintmax_t kMaxSpectrumBytes = 64u * 1024u * 1024u;
constexpr std::uintmax_t kMaxEfficiencyBytes = 4u * 1024u * 1024u;

std::optional<ProgramCalibration> usableFileCalibration(const Spectrum& s) {
  if (!s.energyCalibration) return std::nullopt;
  const auto c = programCalibration(*s.energyCalibration);
  if (!c || !std::isfinite(c->aa) || !std::isfinite(c->bb) || !std::isfinite(c->cc)) return std::nullopt;
  // A calibration that falls anywhere in the spectrum, or puts it beyond any
  // gamma energy (an offset of 1e19 keV), is no calibration.
  if (calibrationRangeProblem(c->aa, c->bb, c->cc, static_cast<std::size_t>(std::max(s.chancount(), 1))))
    return std::nullopt;
  return c;
}

// "aa,bb,cc" as three finite numbers, or nothing.
std::optional<std::vector<double>> threeNumbers(const std::string& text) {
  std::vector<double> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string word = text.substr(start, comma - start);
    const auto b = word.find_first_not_of(" \t");
    const auto e = word.find_last_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(word.data() + b, word.data() + e + 1, v);
    if (ec != std::errc() || end != word.data() + e + 1 || !std::isfinite(v)) return std::nullopt;
    out.push_back(v);
    start = comma + 1;
  }
  if (out.size() != 3) return std::nullopt;
  return out;
}

std::optional<double> finite(const nlohmann::json& j) {
  if (!j.is_number()) return std::nullopt;
  const double v = j.get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::vector<double>> finiteArray(const nlohmann::json& j, std::size_t size) {
  if (!j.is_array() || j.size() != size) return std::nullopt;
  std::vector<double> out;
  for (const auto& x : j) {
    const auto v = finite(x);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

}  // namespace

std::optional<std::string> readTextFile(const std::string& path, std::uintmax_t cap, std::string& out) {
  WholeFile file = readWholeFile(path, cap);
  if (file.bytes) {
    out = std::move(*file.bytes);
    return std::nullopt;
  }
  switch (file.problem) {
    case WholeFileProblem::Missing: return path + ": no such file";
    case WholeFileProblem::NotRegular: return path + ": not a regular file";
    case WholeFileProblem::TooLarge: return path + ": file larger than " + std::to_string(cap) + " bytes";
    case WholeFileProblem::ZeroByteInName: return path + ": the name holds a zero byte";
    case WholeFileProblem::CannotRead: return path + ": cannot be read";
    case WholeFileProblem::CannotOpen: break;
  }
  return path + ": cannot be opened";
}

std::optional<std::string> readSpectrumFile(const std::string& path, Spectrum& out) {
  std::string bytes;
  if (auto problem = readTextFile(path, kMaxSpectrumBytes, bytes)) return problem;
  const auto format = sniffFormat(bytes, path);
  ReadResult r = format && findExtraFormat(*format) ? readExtraFormat(*format, bytes, {})
                                                    : readSpectrum(bytes, format.value_or(SpectrumFormat::Spm), {});
  if (!r.ok())
    return path + (r.error->line > 0 ? ":" + std::to_string(r.error->line) : std::string()) + ": " + r.error->problem;
  out = std::move(r.spectrum);
  return std::nullopt;
}

std::optional<std::string> chainSpectrum(const std::string& path, const ChainSpectrumOptions& o, ChainSpectrum& out,
                                         Spectrum* spectrum) {
  Spectrum s;
  if (auto problem = readSpectrumFile(path, s)) return problem;
  auto positive = [](const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0; };
  if (o.liveTimeSeconds && !positive(o.liveTimeSeconds)) return "--live-time must be a number > 0";
  if (o.realTimeSeconds && !(std::isfinite(*o.realTimeSeconds) && *o.realTimeSeconds >= 0))
    return "--real-time must be a number >= 0";
  ChainSpectrum c;
  if (o.liveTimeSeconds) {
    c.timing.liveTimeSeconds = *o.liveTimeSeconds;
  } else if (positive(s.liveTimeSeconds)) {
    c.timing.liveTimeSeconds = *s.liveTimeSeconds;
  } else {
    return path + ": the file holds no live time, so no count rate can be had; give it with --live-time";
  }
  c.timing.realTimeSeconds = o.realTimeSeconds.value_or(s.realTimeSeconds.value_or(0));
  if (o.start) {
    c.timing.start = parseIsoDate(*o.start);
    if (!c.timing.start) return "'" + *o.start + "' is no date YYYY-MM-DD[THH:MM[:SS]]";
  } else if (!s.startTime.empty()) {
    c.timing.start = parseIsoDate(s.startTime);
  }
  c.counts = s.counts;
  if (!o.width.empty()) {
    const auto w = threeNumbers(o.width + ",0");
    if (!w || !((*w)[0] >= 0) || !((*w)[1] >= 0) || (*w)[0] + (*w)[1] <= 0)
      return "--width needs two numbers ssa,ssb >= 0 (sigma = ssa*E + ssb keV)";
    c.analysis.widthLine = WidthLine{(*w)[0], (*w)[1]};
  }
  if (!o.calib.empty()) {
    const auto k = threeNumbers(o.calib);
    if (!k) return "--calib needs three numbers aa,bb,cc";
    if (auto problem = calibrationRangeProblem((*k)[0], (*k)[1], (*k)[2], c.counts.size()))
      return path + ": --calib " + o.calib + ": " + *problem;
    c.analysis.calibration = ProgramCalibration{(*k)[0], (*k)[1], (*k)[2]};
    c.analysis.calibrationSource = CalibrationSource::Given;
  } else if (!o.autoCalibrate.empty()) {
    std::vector<std::string> names;
    std::size_t from = 0;
    while (from <= o.autoCalibrate.size()) {
      const std::size_t comma = std::min(o.autoCalibrate.find(',', from), o.autoCalibrate.size());
      std::string name = o.autoCalibrate.substr(from, comma - from);
      name.erase(0, name.find_first_not_of(" \t"));
      name.erase(name.find_last_not_of(" \t") + 1);
      if (!name.empty()) names.push_back(name);
      from = comma + 1;
    }
    if (names.empty()) return "--auto-calibrate needs natural or source names";
    c.analysis.autoCalibrate = names;
  } else if (const auto k = usableFileCalibration(s)) {
    c.analysis.calibration = *k;
    c.analysis.calibrationSource = CalibrationSource::File;
  } else {
    c.analysis.autoCalibrate = {"natural"};
  }
  out = std::move(c);
  if (spectrum) *spectrum = std::move(s);
  return std::nullopt;
}

std::optional<std::string> chainSpectrum(const std::string& path, const std::string& calib,
                                         const std::optional<std::string>& start, ChainSpectrum& out,
                                         Spectrum* spectrum) {
  ChainSpectrumOptions o;
  o.calib = calib;
  o.start = start;
  return chainSpectrum(path, o, out, spectrum);
}

nlohmann::ordered_json efficiencyJson(const EfficiencyCurve& curve, const EfficiencyProvenance& from) {
  nlohmann::ordered_json j;
  j["kind"] = "gammaeval efficiency curve";
  j["model"] = "ln eps = sum_i c_i (ln(E / E0))^i, E in keV";
  j["reference_energy_kev"] = curve.referenceEnergyKev;
  j["order"] = curve.order;
  j["coefficients"] = curve.coefficients;
  j["plain_coefficients"] = plainCoefficients(curve);
  const std::size_t n = curve.coefficients.size();
  nlohmann::ordered_json cov = nlohmann::json::array();
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> row(curve.covariance.begin() + static_cast<std::ptrdiff_t>(i * n),
                            curve.covariance.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
    cov.push_back(row);
  }
  j["covariance"] = cov;
  j["energy_range_kev"] = {curve.energyMinKev, curve.energyMaxKev};
  j["chi2"] = curve.chi2;
  j["degrees_of_freedom"] = curve.degreesOfFreedom;
  j["chi2_per_dof"] = curve.degreesOfFreedom > 0 ? nlohmann::ordered_json(curve.chi2 / curve.degreesOfFreedom)
                                                 : nlohmann::ordered_json();
  j["covariance_scale"] = curve.covarianceScale;
  j["points"] = nlohmann::json::array();
  for (const EfficiencyPoint& p : curve.points) {
    nlohmann::ordered_json x;
    x["nuclide"] = p.nuclide;
    x["energy_kev"] = p.energyKev;
    x["peak_energy_kev"] = p.peakEnergyKev;
    x["efficiency"] = p.efficiency;
    x["rel_u"] = p.relU;
    x["rel_u_independent"] = p.relUIndependent;
    x["fitted"] = p.fitted;
    x["residual"] = p.residual;
    x["residual_sigmas"] = p.residualSigmas;
    j["points"].push_back(x);
  }
  j["notes"] = curve.notes;
  j["warnings"] = curve.warnings;
  j["source_spectrum"] = from.spectrum;
  j["certificate"] = from.certificate;
  if (!from.corrections.empty()) j["corrections"] = from.corrections;
  j["measurement_start"] = from.measurementStart;
  j["live_time_s"] = from.liveTimeSeconds;
  j["nuclear_data_source"] = curve.librarySource;
  return j;
}

std::optional<std::string> readEfficiencyFile(const std::string& path, EfficiencyCurve& curve,
                                              EfficiencyProvenance* from) {
  std::string text;
  if (auto problem = readTextFile(path, kMaxEfficiencyBytes, text)) return problem;
  return parseEfficiencyFile(text, path, curve, from);
}

std::optional<std::string> parseEfficiencyFile(const std::string& text, const std::string& path,
                                               EfficiencyCurve& curve, EfficiencyProvenance* from) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return path + ": not an efficiency file (no JSON object)";
  auto bad = [&path](const std::string& what) { return path + ": " + what; };
  EfficiencyCurve c;
  if (!j.contains("order") || !j["order"].is_number_integer()) return bad("\"order\" missing or not a whole number");
  c.order = j["order"].get<int>();
  if (c.order < 1 || c.order > 5) return bad("\"order\" must be 1 to 5");
  const auto n = static_cast<std::size_t>(c.order + 1);
  const auto e0 = j.contains("reference_energy_kev") ? finite(j["reference_energy_kev"]) : std::nullopt;
  if (!e0 || *e0 <= 0) return bad("\"reference_energy_kev\" missing or not > 0");
  c.referenceEnergyKev = *e0;
  const auto coef = j.contains("coefficients") ? finiteArray(j["coefficients"], n) : std::nullopt;
  if (!coef) return bad("\"coefficients\" must be " + std::to_string(n) + " numbers");
  c.coefficients = *coef;
  if (!j.contains("covariance") || !j["covariance"].is_array() || j["covariance"].size() != n)
    return bad("\"covariance\" must be " + std::to_string(n) + " rows");
  for (const auto& row : j["covariance"]) {
    const auto r = finiteArray(row, n);
    if (!r) return bad("\"covariance\" must be " + std::to_string(n) + " rows of " + std::to_string(n) + " numbers");
    c.covariance.insert(c.covariance.end(), r->begin(), r->end());
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (c.covariance[i * n + i] < 0) return bad("\"covariance\" has a negative variance");
    for (std::size_t k = 0; k < n; ++k)
      if (std::abs(c.covariance[i * n + k] - c.covariance[k * n + i]) >
          1e-9 * (std::abs(c.covariance[i * n + k]) + std::abs(c.covariance[k * n + i])) + 1e-300)
        return bad("\"covariance\" is not symmetric");
  }
  const auto range = j.contains("energy_range_kev") ? finiteArray(j["energy_range_kev"], 2) : std::nullopt;
  if (!range || (*range)[0] <= 0 || (*range)[1] <= (*range)[0])
    return bad("\"energy_range_kev\" must be [low, high] keV with 0 < low < high");
  c.energyMinKev = (*range)[0];
  c.energyMaxKev = (*range)[1];
  if (j.contains("chi2")) c.chi2 = finite(j["chi2"]).value_or(0);
  if (j.contains("degrees_of_freedom") && j["degrees_of_freedom"].is_number_integer())
    c.degreesOfFreedom = j["degrees_of_freedom"].get<int>();
  if (j.contains("covariance_scale")) c.covarianceScale = finite(j["covariance_scale"]).value_or(1);
  if (j.contains("points") && j["points"].is_array())
    for (const auto& p : j["points"]) {
      if (!p.is_object()) continue;
      EfficiencyPoint x;
      if (p.contains("nuclide") && p["nuclide"].is_string()) x.nuclide = p["nuclide"].get<std::string>();
      auto num = [&p](const char* key) { return p.contains(key) ? finite(p[key]).value_or(0) : 0.0; };
      x.energyKev = num("energy_kev");
      x.peakEnergyKev = num("peak_energy_kev");
      x.efficiency = num("efficiency");
      x.relU = num("rel_u");
      x.relUIndependent = num("rel_u_independent");
      x.fitted = num("fitted");
      x.residual = num("residual");
      x.residualSigmas = num("residual_sigmas");
      if (x.efficiency > 0 && x.energyKev > 0) c.points.push_back(x);
    }
  if (j.contains("warnings") && j["warnings"].is_array())
    for (const auto& w : j["warnings"])
      if (w.is_string()) c.warnings.push_back(w.get<std::string>());
  if (j.contains("nuclear_data_source") && j["nuclear_data_source"].is_string())
    c.librarySource = j["nuclear_data_source"].get<std::string>();
  // A file edited (or damaged) into a curve no detector has would give
  // activities of any size, or none at all.
  if (auto problem = efficiencyCurveProblem(c)) return bad(*problem);
  if (from) {
    auto str = [&j](const char* key) {
      return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
    };
    from->spectrum = str("source_spectrum");
    from->certificate = str("certificate");
    from->corrections = str("corrections");
    from->measurementStart = str("measurement_start");
    from->liveTimeSeconds = j.contains("live_time_s") ? finite(j["live_time_s"]).value_or(0) : 0;
  }
  curve = std::move(c);
  return std::nullopt;
}

}  // namespace ge
