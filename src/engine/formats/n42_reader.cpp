// ANSI N42.42 XML, 2011/2012 and 2006, parsed with pugixml.
//
// pugixml does not expand entities declared in a DTD (it skips the DOCTYPE),
// so an entity bomb stays a few bytes of text, and both its parser and every
// walk below are iterative, so deep nesting costs memory in proportion to the
// file (capped at 16 MiB) and no stack.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "engine/formats/format_readers.h"
#include "engine/formats/format_support.h"
#include "engine/formats/n42_names.h"

namespace ge {

namespace {

using namespace formats;

enum class N42Version { V2006, V2011 };

// Element name without its namespace prefix.
std::string_view localName(const pugi::xml_node& n) {
  const std::string_view name = n.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::size_t lineAt(std::string_view bytes, std::ptrdiff_t offset) {
  if (offset < 0) return 0;
  const std::size_t end = std::min(bytes.size(), static_cast<std::size_t>(offset));
  return 1 + static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c) == name) return c;
  return {};
}

std::string_view textOf(const pugi::xml_node& n) { return trimBlanks(n.text().get()); }

// Text with line ends and runs of blanks folded to single blanks.
std::string oneLine(std::string_view t) {
  std::string out;
  for (char c : t) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Document order walk without recursion.
template <class F>
void forEachElement(const pugi::xml_node& root, F&& f) {
  pugi::xml_node n = root;
  while (n) {
    if (n.type() == pugi::node_element) f(n);
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
}

// The namespace URI of the root element's name, from its own xmlns attributes.
std::string_view rootNamespace(const pugi::xml_node& root) {
  const std::string_view name = root.name();
  const std::size_t colon = name.find(':');
  const std::string attr = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  return root.attribute(attr.c_str()).value();
}

std::optional<ReadProblem> checkRoot(const pugi::xml_node& root, N42Version& version, Spectrum& s) {
  const std::string_view name = localName(root);
  const std::string_view ns = rootNamespace(root);
  std::string_view expected;
  if (name == "RadInstrumentData") version = N42Version::V2011, expected = kN42Namespace2011;
  else if (name == "N42InstrumentData") version = N42Version::V2006, expected = kN42Namespace2006;
  else return problemAt(0, "root element " + quoted(root.name()) + " is neither RadInstrumentData nor N42InstrumentData");
  if (ns.empty()) {
    s.warnings.push_back("root element has no namespace; read as N42 by its element names");
    return std::nullopt;
  }
  if (ns != expected)
    return problemAt(0, "root element " + std::string(name) + " is in namespace " + quoted(ns, 80) +
                            ", not the N42 namespace \"" + std::string(expected) + "\"");
  return std::nullopt;
}

// ---- numbers and durations -----------------------------------------------------

// ISO 8601 duration "PnDTnHnMnS" (any part optional), or a plain number of seconds.
std::optional<double> parseDuration(std::string_view t) {
  t = trimBlanks(t);
  if (auto plain = parseNumber(t)) return plain;
  double sign = 1;
  if (t.starts_with('-')) sign = -1, t.remove_prefix(1);
  if (!t.starts_with('P')) return std::nullopt;
  t.remove_prefix(1);
  double total = 0;
  bool timePart = false, any = false;
  while (!t.empty()) {
    if (t.front() == 'T') {
      if (timePart) return std::nullopt;
      timePart = true;
      t.remove_prefix(1);
      continue;
    }
    const std::size_t unit = t.find_first_of("DHMS");
    if (unit == std::string_view::npos || unit == 0) return std::nullopt;
    const std::optional<double> v = parseNumber(t.substr(0, unit));
    if (!v) return std::nullopt;
    const char u = t[unit];
    if (u == 'D' && !timePart) total += *v * 86400;
    else if (u == 'H' && timePart) total += *v * 3600;
    else if (u == 'M' && timePart) total += *v * 60;
    else if (u == 'S' && timePart) total += *v;
    else return std::nullopt;
    any = true;
    t.remove_prefix(unit + 1);
  }
  if (!any) return std::nullopt;
  return sign * total;
}

std::optional<std::vector<double>> numberList(std::string_view text) {
  std::vector<double> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i == start) break;
    if (out.size() >= static_cast<std::size_t>(kMaxChannels)) return std::nullopt;
    const std::optional<double> v = parseNumber(text.substr(start, i - start));
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

// ChannelData: counts separated by white space; with CountedZeroes a 0 is
// followed by the number of zero channels it stands for.
std::optional<ReadProblem> readChannelData(const pugi::xml_node& data, bool countedZeroes, std::size_t line,
                                           Spectrum& s) {
  const std::string_view text = data.text().get();
  std::vector<int32_t>& counts = s.counts;
  counts.reserve(std::min<std::size_t>(text.size() / 2 + 1, kMaxChannels));
  bool rounded = false, zeroRun = false;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i == start) break;
    const std::string_view field = text.substr(start, i - start);
    int32_t v = 0;
    const CountStatus st = parseCountText(field, v, rounded);
    if (st != CountStatus::Ok) return problemAt(line, countProblem(st, field));
    if (countedZeroes && !zeroRun && v == 0) {
      zeroRun = true;  // the next number says how many zero channels this 0 stands for
      continue;
    }
    const std::size_t add = zeroRun ? static_cast<std::size_t>(v) : 1;
    if (counts.size() + add > static_cast<std::size_t>(kMaxChannels))
      return problemAt(line, "ChannelData holds more than " + std::to_string(kMaxChannels) + " channels");
    if (zeroRun) counts.insert(counts.end(), add, 0);
    else counts.push_back(v);
    zeroRun = false;
  }
  if (zeroRun) return problemAt(line, "ChannelData ends with a 0 that does not say how many zeros it stands for");
  if (counts.empty()) return problemAt(line, "ChannelData holds no counts");
  if (rounded) s.warnings.push_back("fractional counts rounded to whole counts");
  return std::nullopt;
}

// ---- calibrations ------------------------------------------------------------

pugi::xml_node elementWithId(const pugi::xml_node& root, std::string_view kind, std::string_view ids) {
  pugi::xml_node found, only;
  int ofKind = 0;
  // A set, so that one pass over the document answers for any number of
  // referenced ids: a file with many calibrations and a long reference list
  // would otherwise cost their product.
  const std::vector<std::string_view> words = splitBlanks(ids);
  const std::unordered_set<std::string_view> wanted(words.begin(), words.end());
  forEachElement(root, [&](const pugi::xml_node& n) {
    if (localName(n) != kind) return;
    ++ofKind;
    only = n;
    if (!found && wanted.count(n.attribute("id").value()) != 0) found = n;
  });
  // Without a reference, a file's only calibration is the spectrum's.
  if (!found && wanted.empty() && ofKind == 1) return only;
  return found;
}

// Channel index of an energy on a rising calibration, by bisection over the spectrum.
std::optional<double> channelOf(const EnergyPolynomial& p, double e, double last) {
  double lo = 0, hi = last;
  if (e < p(lo) || e > p(hi)) return std::nullopt;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (p(mid) < e ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

void readEnergyCalibration2011(const pugi::xml_node& cal, Spectrum& s) {
  if (!cal) return;
  if (pugi::xml_node c = child(cal, "CoefficientValues")) {
    const auto v = numberList(c.text().get());
    if (v && v->size() >= 2) setEnergyCalibration(s, *v, "CoefficientValues");
    else s.warnings.push_back("CoefficientValues " + quoted(textOf(c)) + " not understood");
    return;
  }
  const auto ch = numberList(child(cal, "ChannelValues").text().get());
  const auto en = numberList(child(cal, "EnergyValues").text().get());
  if (!ch || !en || ch->size() != en->size() || ch->size() < 2) {
    s.warnings.push_back("energy calibration " + quoted(cal.attribute("id").value()) + " not understood");
    return;
  }
  std::vector<std::pair<double, double>> points;
  for (std::size_t i = 0; i < ch->size(); ++i) points.emplace_back((*ch)[i], (*en)[i]);
  if (auto fit = fitPolynomial(points, 2)) setEnergyCalibration(s, *fit, "channel/energy pairs");
}

// FWHM at listed energies, turned into a parabola in the channel index.
void readWidthCalibration2011(const pugi::xml_node& cal, Spectrum& s) {
  if (!cal || !s.energyCalibration) return;
  const auto en = numberList(child(cal, "EnergyValues").text().get());
  const auto w = numberList(child(cal, "FWHMValues").text().get());
  if (!en || !w || en->size() != w->size()) {
    s.warnings.push_back("FWHM calibration not understood");
    return;
  }
  std::vector<std::pair<double, double>> points;
  for (std::size_t i = 0; i < en->size(); ++i)
    if (auto k = channelOf(*s.energyCalibration, (*en)[i], static_cast<double>(s.counts.size() - 1)))
      points.emplace_back(*k, (*w)[i]);
  if (auto fit = fitPolynomial(points, 2)) s.fwhmCalibration = *fit;
}

// 2006: Calibration Type="Energy" holding Equation/Coefficients or ArrayXY/PointXY (X channel, Y energy).
void readEnergyCalibration2006(const pugi::xml_node& spectrum, Spectrum& s) {
  pugi::xml_node cal;
  for (pugi::xml_node scope = spectrum; scope && !cal; scope = scope.parent())
    for (pugi::xml_node c = scope.first_child(); c; c = c.next_sibling())
      if (localName(c) == "Calibration" && equalsNoCase(c.attribute("Type").value(), "Energy")) {
        cal = c;
        break;
      }
  if (!cal) return;
  if (pugi::xml_node eq = child(cal, "Equation")) {
    const std::string_view model = eq.attribute("Model").value();
    const auto v = numberList(child(eq, "Coefficients").text().get());
    if ((model.empty() || equalsNoCase(model, "Polynomial")) && v && v->size() >= 2)
      setEnergyCalibration(s, *v, "Coefficients");
    else
      s.warnings.push_back("energy calibration of model " + quoted(model) + " not used");
    return;
  }
  std::vector<std::pair<double, double>> points;
  if (pugi::xml_node array = child(cal, "ArrayXY"))
    for (pugi::xml_node p = array.first_child(); p; p = p.next_sibling()) {
      const auto x = parseNumber(textOf(child(p, "X"))), y = parseNumber(textOf(child(p, "Y")));
      if (x && y) points.emplace_back(*x, *y);
    }
  if (auto fit = fitPolynomial(points, 2)) setEnergyCalibration(s, *fit, "ArrayXY points");
  else s.warnings.push_back("energy calibration not understood");
}

// ---- one spectrum ---------------------------------------------------------------

std::optional<ReadProblem> readTime(std::string_view what, const pugi::xml_node& n, std::string_view bytes,
                                    std::optional<double>& out) {
  if (!n) return std::nullopt;
  out = parseDuration(textOf(n));
  if (!out) return problemAt(lineAt(bytes, n.offset_debug()), std::string(what) + " " + quoted(textOf(n)) + " is not a duration");
  return std::nullopt;
}

std::string readRemark(const pugi::xml_node& spectrum, const pugi::xml_node& measurement) {
  if (pugi::xml_node r = child(spectrum, "Remark")) return oneLine(textOf(r));
  if (pugi::xml_node r = child(measurement, "Remark")) return oneLine(textOf(r));
  return {};
}

std::string detector2011(const pugi::xml_node& root, const pugi::xml_node& spectrum) {
  std::string out;
  const pugi::xml_node inst = child(root, "RadInstrumentInformation");
  for (std::string_view f : {"RadInstrumentManufacturerName", "RadInstrumentModelName"}) {
    const std::string v = oneLine(textOf(child(inst, f)));
    if (!v.empty() && !equalsNoCase(v, "unknown")) out += (out.empty() ? "" : " ") + v;
  }
  const std::string_view ref = spectrum.attribute("radDetectorInformationReference").value();
  const pugi::xml_node det = elementWithId(root, "RadDetectorInformation", ref);
  const std::string name = oneLine(textOf(child(det, "RadDetectorDescription")));
  if (!name.empty()) out += (out.empty() ? "" : " / ") + name;
  return out;
}

std::optional<ReadProblem> readSpectrum2011(const pugi::xml_node& root, const pugi::xml_node& sp,
                                            std::string_view bytes, Spectrum& s) {
  const pugi::xml_node m = sp.parent();
  const pugi::xml_node data = child(sp, "ChannelData");
  const bool zeros = equalsNoCase(data.attribute("compressionCode").value(), "CountedZeroes");
  if (auto e = readChannelData(data, zeros, lineAt(bytes, data.offset_debug()), s)) return e;
  std::optional<double> live, real;
  if (auto e = readTime("live time", child(sp, "LiveTimeDuration"), bytes, live)) return e;
  if (auto e = readTime("real time", child(m, "RealTimeDuration"), bytes, real)) return e;
  if (!real)
    if (auto e = readTime("real time", child(sp, "RealTimeDuration"), bytes, real)) return e;
  if (auto e = setTimes(s, live, real, lineAt(bytes, sp.offset_debug()))) return e;
  if (pugi::xml_node start = child(m, "StartDateTime")) {
    s.startTime = parseDateTime(textOf(start));
    if (s.startTime.empty()) s.warnings.push_back("start time " + quoted(textOf(start)) + " not understood");
  }
  readEnergyCalibration2011(elementWithId(root, "EnergyCalibration", sp.attribute("energyCalibrationReference").value()), s);
  readWidthCalibration2011(
      elementWithId(root, "FWHMCalibration", sp.attribute("fullWidthAtHalfMaximumCalibrationReference").value()), s);
  s.title = readRemark(sp, m);
  s.detector = detector2011(root, sp);
  return std::nullopt;
}

// A child of the spectrum, or of the nearest element above it that has one.
pugi::xml_node nearest(const pugi::xml_node& spectrum, std::string_view name) {
  for (pugi::xml_node scope = spectrum; scope; scope = scope.parent())
    if (pugi::xml_node c = child(scope, name)) return c;
  return {};
}

std::optional<ReadProblem> readSpectrum2006(const pugi::xml_node& sp, std::string_view bytes, Spectrum& s) {
  const pugi::xml_node data = child(sp, "ChannelData");
  const bool zeros = equalsNoCase(data.attribute("Compression").value(), "CountedZeroes");
  if (auto e = readChannelData(data, zeros, lineAt(bytes, data.offset_debug()), s)) return e;
  std::optional<double> live, real;
  if (auto e = readTime("live time", nearest(sp, "LiveTime"), bytes, live)) return e;
  if (auto e = readTime("real time", nearest(sp, "RealTime"), bytes, real)) return e;
  if (auto e = setTimes(s, live, real, lineAt(bytes, sp.offset_debug()))) return e;
  if (pugi::xml_node start = nearest(sp, "StartTime")) {
    s.startTime = parseDateTime(textOf(start));
    if (s.startTime.empty()) s.warnings.push_back("start time " + quoted(textOf(start)) + " not understood");
  }
  readEnergyCalibration2006(sp, s);
  s.title = readRemark(sp, sp.parent());
  s.detector = sp.attribute("Detector").value();
  return std::nullopt;
}

std::vector<pugi::xml_node> spectraOf(const pugi::xml_node& root) {
  std::vector<pugi::xml_node> out;
  forEachElement(root, [&out](const pugi::xml_node& n) {
    if (localName(n) == "Spectrum" && child(n, "ChannelData")) out.push_back(n);
  });
  return out;
}

}  // namespace

ReadResult readN42(std::string_view bytes, const ReadOptions& options) {
  if (bytes.size() > kMaxFileBytes)
    return failure(0, "file of " + std::to_string(bytes.size()) + " bytes is larger than " + std::to_string(kMaxFileBytes));
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) return failure(lineAt(bytes, parsed.offset), std::string("XML: ") + parsed.description());
  const pugi::xml_node root = doc.document_element();
  ReadResult out;
  Spectrum& s = out.spectrum;
  s.format = SpectrumFormat::N42;
  N42Version version = N42Version::V2011;
  if (auto e = checkRoot(root, version, s)) return failure(*e);
  const std::vector<pugi::xml_node> spectra = spectraOf(root);
  if (spectra.empty()) return failure(0, "file holds no Spectrum with ChannelData");
  int index = 0;
  if (auto e = pickSpectrum(static_cast<int>(spectra.size()), options, index)) return failure(*e);
  const pugi::xml_node sp = spectra[static_cast<std::size_t>(index)];
  if (auto e = version == N42Version::V2011 ? readSpectrum2011(root, sp, bytes, s) : readSpectrum2006(sp, bytes, s))
    return failure(*e);
  s.spectrumIndex = index;
  s.spectrumCount = static_cast<int>(spectra.size());
  return out;
}

}  // namespace ge
