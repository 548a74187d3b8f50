#include "engine/activity/sample_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/activity/plausibility.h"

namespace ge {
namespace {

constexpr double kYearSeconds = 365.25 * 86400;
constexpr int kMaxChainDepth = 16;
constexpr double kWindowHalfWidthFwhm = 1.5;

// The same rule the activities use to report a nuclide on its own.
bool ownResult(const Nuclide& n) {
  return n.halfLifeSeconds > 0 && (n.halfLifeSeconds >= kYearSeconds || n.parent.empty());
}

const Nuclide* headOf(const NuclideLibrary& lib, const Nuclide& n) {
  const Nuclide* cur = &n;
  for (int depth = 0; depth < kMaxChainDepth && cur; ++depth) {
    if (ownResult(*cur)) return cur;
    if (cur->parent.empty()) return nullptr;
    cur = lib.find(cur->parent);
  }
  return nullptr;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

void addAll(std::vector<std::string>& to, const std::vector<std::string>& from) {
  for (const std::string& s : from)
    if (!contains(to, s)) to.push_back(s);
}

double fwhmAt(const AnalysisResult& a, double e) {
  const double f2 = a.fwhm.w0 + a.fwhm.w1 * e + a.fwhm.w2 * e * e;
  return f2 > 0 ? std::sqrt(f2) : 0.0;
}

// Program channel (from 1, fractional) of an energy under E = aa ch + bb + cc ch^2.
std::optional<double> channelAt(const CalibrationReport& c, double e) {
  if (std::abs(c.cc) < 1e-15) {
    if (c.aa <= 0) return std::nullopt;
    return (e - c.bb) / c.aa;
  }
  const double disc = c.aa * c.aa - 4 * c.cc * (c.bb - e);
  if (disc < 0) return std::nullopt;
  return (-c.aa + std::sqrt(disc)) / (2 * c.cc);
}

std::string kev(double e) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f keV", e);
  return buf;
}

// A found peak that is this line's: within the match tolerance or its FWHM.
bool hasPeak(const AnalysisResult& a, double e, double tolerance) {
  for (const FoundPeak& p : a.peaks)
    if (std::abs(p.energy - e) <= std::max(tolerance, p.fwhmKev)) return true;
  return false;
}

// A found peak whose region (+-1.5 FWHM) reaches into [lo, hi] keV.
const FoundPeak* peakInside(const AnalysisResult& a, double lo, double hi) {
  for (const FoundPeak& p : a.peaks) {
    const double half = kWindowHalfWidthFwhm * p.fwhmKev;
    if (p.energy + half >= lo && p.energy - half <= hi) return &p;
  }
  return nullptr;
}

// Why windowMeasurement gave nothing at an energy: the found peak in the
// way, when there is one.
std::string windowProblem(const std::vector<std::int32_t>& counts, const AnalysisResult& a, double energyKev) {
  const double fwhm = fwhmAt(a, energyKev);
  if (!(fwhm > 0)) return "no width at this energy";
  const double half = kWindowHalfWidthFwhm * fwhm;
  if (const FoundPeak* p = peakInside(a, energyKev - 2 * half, energyKev + 2 * half))
    return "window not free: the peak at " + kev(p->energy) + " lies in it or its side bands";
  const auto lo = channelAt(a.calibration, energyKev - half), hi = channelAt(a.calibration, energyKev + half);
  if (!lo || !hi || *lo < 1 || *hi > static_cast<double>(counts.size())) return "window outside the spectrum";
  return "no window free of other peaks inside the spectrum";
}

}  // namespace

std::vector<PeakArea> peakAreasOf(const AnalysisResult& analysis) {
  std::vector<PeakArea> out;
  for (const FoundPeak& p : analysis.peaks) out.push_back({p.energy, p.area, p.areaErr});
  return out;
}

std::vector<SamplePeak> samplePeaksOf(const AnalysisResult& analysis) {
  std::vector<SamplePeak> out;
  for (const FoundPeak& p : analysis.peaks) {
    SamplePeak s;
    s.energyKev = p.energy;
    s.fwhmKev = p.fwhmKev;
    s.netCounts = p.area;
    s.netCountsU = p.areaErr;
    out.push_back(s);
  }
  return out;
}

std::vector<std::string> chainOf(const NuclideLibrary& library, const std::string& nuclide) {
  std::vector<std::string> out;
  const Nuclide* n = library.find(nuclide);
  if (!n || n->halfLifeSeconds <= 0) return out;
  const Nuclide* head = headOf(library, *n);
  if (!head) return out;
  for (const Nuclide& m : library.nuclides)
    if (m.halfLifeSeconds > 0 && headOf(library, m) == head) out.push_back(m.name);
  return out;
}

std::optional<SamplePeak> windowMeasurement(const std::vector<std::int32_t>& counts, const AnalysisResult& analysis,
                                            double energyKev) {
  const double fwhm = fwhmAt(analysis, energyKev);
  if (!(fwhm > 0)) return std::nullopt;
  const CalibrationReport& cal = analysis.calibration;
  const auto lo = channelAt(cal, energyKev - kWindowHalfWidthFwhm * fwhm);
  const auto hi = channelAt(cal, energyKev + kWindowHalfWidthFwhm * fwhm);
  if (!lo || !hi || !std::isfinite(*lo) || !std::isfinite(*hi)) return std::nullopt;
  const auto n = static_cast<std::int64_t>(counts.size());
  if (*lo < 1 || *hi > static_cast<double>(n)) return std::nullopt;
  const auto first = static_cast<std::int64_t>(std::ceil(*lo));
  const auto last = std::max(first, static_cast<std::int64_t>(std::floor(*hi)));
  const std::int64_t b = last - first + 1;
  const std::int64_t sides = std::max<std::int64_t>(3, (b + 1) / 2);
  auto energy = [&cal](std::int64_t ch) {
    const double c = static_cast<double>(ch);
    return cal.aa * c + cal.bb + cal.cc * c * c;
  };
  // A band that reaches into a found peak would take its counts for
  // continuum: such a band is dropped and the other one doubled.
  auto free = [&](std::int64_t from, std::int64_t to) {
    return from >= 1 && to <= n && !peakInside(analysis, energy(from), energy(to));
  };
  if (!free(first, last)) return std::nullopt;
  std::int64_t leftFrom = first - sides, rightTo = last + sides;
  bool left = free(leftFrom, first - 1), right = free(last + 1, rightTo);
  if (left && !right) {
    leftFrom = first - 2 * sides;
    left = free(leftFrom, first - 1);
  } else if (right && !left) {
    rightTo = last + 2 * sides;
    right = free(last + 1, rightTo);
  }
  if (!left && !right) return std::nullopt;
  auto sum = [&counts](std::int64_t from, std::int64_t to) {
    double s = 0;
    for (std::int64_t ch = from; ch <= to; ++ch) s += std::max<std::int32_t>(0, counts[static_cast<std::size_t>(ch - 1)]);
    return s;
  };
  const double gross = sum(first, last);
  const double side = (left ? sum(leftFrom, first - 1) : 0.0) + (right ? sum(last + 1, rightTo) : 0.0);
  const double ratio = static_cast<double>(b) / static_cast<double>(2 * sides);
  SamplePeak p;
  p.energyKev = energyKev;
  p.fwhmKev = fwhm;
  p.continuumCounts = ratio * side;
  p.continuumVariance = ratio * ratio * side;
  p.netCounts = gross - *p.continuumCounts;
  p.netCountsU = std::sqrt(gross + *p.continuumVariance);
  return p;
}

AnalysedBackground analyzeBackground(const ChainSpectrum& background, const NuclideLibrary& library) {
  AnalysedBackground out;
  AnalysisOptions bo = background.analysis;
  bo.library = &library;
  out.analysis = analyzeSpectrum(background.counts, bo);
  if (!out.analysis.ok) {
    out.error = "the analysis refused the background spectrum: " + out.analysis.refusal;
    return out;
  }
  if (auto problem = calibrationProblem(out.analysis)) {
    out.error = "background: " + *problem;
    return out;
  }
  out.peaks.liveTimeSeconds = background.timing.liveTimeSeconds;
  out.counts = background.counts;
  for (const FoundPeak& p : out.analysis.peaks) out.peaks.peaks.push_back({p.energy, p.area, p.areaErr});
  return out;
}

SampleChainResult evaluateSample(const ChainSpectrum& sample, const std::optional<ChainSpectrum>& background,
                                 const EfficiencyCurve& efficiency, const NuclideLibrary& library,
                                 const SampleChainOptions& options) {
  if (!background) return evaluateSample(sample, nullptr, efficiency, library, options);
  const AnalysedBackground bg = analyzeBackground(*background, library);
  if (!bg.ok()) {
    SampleChainResult out;
    out.error = bg.error;
    return out;
  }
  SampleChainResult out = evaluateSample(sample, &bg, efficiency, library, options);
  out.backgroundAnalysis = bg.analysis;
  return out;
}

SampleChainResult evaluateSample(const ChainSpectrum& sample, const AnalysedBackground* background,
                                 const EfficiencyCurve& efficiency, const NuclideLibrary& library,
                                 const SampleChainOptions& options) {
  SampleChainResult out;
  AnalysisOptions ao = sample.analysis;
  ao.library = &library;
  out.analysis = analyzeSpectrum(sample.counts, ao);
  if (!out.analysis.ok) {
    out.error = "the analysis refused the spectrum: " + out.analysis.refusal;
    return out;
  }
  // Activities at a calibration that misses the lines would report the
  // nuclides as absent: refused instead.
  if (auto problem = calibrationProblem(out.analysis)) {
    out.error = *problem;
    return out;
  }
  out.input.timing = sample.timing;
  out.input.peaks = samplePeaksOf(out.analysis);

  // Emitters: what the identification found, with the rest of each chain.
  for (const IdentifiedNuclide& n : out.analysis.nuclides) addAll(out.emitters, chainOf(library, n.name));
  for (const std::string& name : options.alwaysReported) {
    const std::vector<std::string> chain = chainOf(library, name);
    if (chain.empty()) out.notes.push_back(name + ": not a nuclide of the library; no result");
    addAll(out.emitters, chain);
  }
  // The 186 keV peak holds U-235's 185.7 keV line wherever Ra-226 is measured:
  // look for U-235 (and U-238, whose activity gives U-235's in natural
  // uranium) too, so that their share is subtracted or the peak set aside.
  if (contains(out.emitters, "Ra-226")) {
    addAll(out.emitters, chainOf(library, "U-235"));
    addAll(out.emitters, chainOf(library, "U-238"));
  }
  // Every line of the emitters gets a measurement, found or not: a weak line
  // would otherwise count only when the noise lifted it over the search
  // threshold, and its nuclide would come out too high.
  for (const std::string& emitter : out.emitters) {
    const Nuclide* n = library.find(emitter);
    for (const NuclideLine& l : n->lines) {
      if (l.kind != LineKind::Gamma || l.emissionProbability < options.windowMinProbability) continue;
      if (hasPeak(out.analysis, l.energyKev, options.activity.matchToleranceKev)) continue;
      if (auto w = windowMeasurement(sample.counts, out.analysis, l.energyKev))
        out.input.peaks.push_back(*w);
      else
        out.notes.push_back(emitter + " " + kev(l.energyKev) + ": " + windowProblem(sample.counts, out.analysis, l.energyKev) +
                            "; not measured");
    }
  }
  std::sort(out.input.peaks.begin(), out.input.peaks.end(),
            [](const SamplePeak& a, const SamplePeak& b) { return a.energyKev < b.energyKev; });
  if (background) {
    BackgroundSpectrum bg = background->peaks;
    for (const SamplePeak& p : out.input.peaks) {
      if (hasPeak(background->analysis, p.energyKev, std::max(options.activity.matchToleranceKev, p.fwhmKev)))
        continue;
      if (auto w = windowMeasurement(background->counts, background->analysis, p.energyKev))
        bg.peaks.push_back({p.energyKev, w->netCounts, w->netCountsU});
    }
    out.input.background = std::move(bg);
  }

  ActivityOptions ao2 = options.activity;
  ao2.emitters = out.emitters;
  if (ao2.emitters.empty()) ao2.emitters = {"-"};
  if (options.naturalUranium &&
      std::none_of(ao2.ratios.begin(), ao2.ratios.end(), [](const ActivityRatio& r) { return r.nuclide == "U-235"; }))
    ao2.ratios.push_back(naturalUraniumRatio());  // nothing found and nothing asked: no emitter at all
  ao2.requiredNuclides = options.alwaysReported;
  out.activities = computeActivities(out.input, efficiency, library, ao2);
  if (!out.activities.ok()) {
    out.error = out.activities.error;
    return out;
  }
  // A nuclide asked for whose lines got no measurement: say which window
  // could not be had, and why.
  for (NuclideResult& n : out.activities.nuclides) {
    if (n.status != ResultStatus::NotDetermined || n.reason != "no peak and no window measurement at its lines")
      continue;
    std::string why;
    for (const std::string& emitter : chainOf(library, n.name))
      for (const std::string& note : out.notes)
        if (note.rfind(emitter + " ", 0) == 0) why += (why.empty() ? "" : "; ") + note;
    if (!why.empty()) n.reason = "no usable line: " + why;
  }
  if (options.activity.massKg > 0) out.indices = computeIndices(out.activities, options.indices);
  return out;
}

}  // namespace ge
