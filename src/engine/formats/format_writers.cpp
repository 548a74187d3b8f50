#include "engine/formats/format_writers.h"

#include <charconv>
#include <string_view>

#include "engine/formats/format_support.h"
#include "engine/formats/n42_names.h"

namespace ge {

namespace {

using formats::shortestText;

// One line of text: control characters would end a line or a field early.
std::string oneLineText(std::string_view t) {
  std::string out;
  for (char c : t) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  return out;
}

void appendInt(std::string& out, int64_t v) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ec == std::errc() ? end : buf);
}

std::string coefficientList(const Spectrum& s) {
  std::string out;
  for (double c : s.energyCalibration->coefficients) out += (out.empty() ? "" : " ") + shortestText(c);
  return out;
}

// ---- SPE ------------------------------------------------------------------------

// "MM/DD/YYYY HH:MM:SS" of an ISO "YYYY-MM-DDTHH:MM:SS".
std::string speDate(const std::string& iso) {
  return iso.substr(5, 2) + "/" + iso.substr(8, 2) + "/" + iso.substr(0, 4) + " " + iso.substr(11, 8);
}

void speCounts(const Spectrum& s, std::string& out) {
  out += "$DATA:\n0 ";
  appendInt(out, static_cast<int64_t>(s.counts.size()) - 1);
  out += '\n';
  for (int32_t c : s.counts) {
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, c);
    const auto len = static_cast<std::size_t>(end - buf);
    if (len < 8) out.append(8 - len, ' ');  // right-aligned in eight columns, as analysers write it
    out.append(buf, end);
    out += '\n';
  }
}

// ---- N42 --------------------------------------------------------------------------

std::string xmlText(std::string_view t) {
  std::string out;
  for (char c : oneLineText(t)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string duration(const std::optional<double>& seconds) { return "PT" + shortestText(seconds.value_or(0)) + "S"; }

// Runs of zero channels as "0 n", every other count as itself.
void countedZeroes(const std::vector<int32_t>& counts, std::string& out) {
  for (std::size_t i = 0; i < counts.size();) {
    if (i > 0) out += ' ';
    if (counts[i] != 0) {
      appendInt(out, counts[i++]);
      continue;
    }
    std::size_t run = 0;
    while (i < counts.size() && counts[i] == 0) ++i, ++run;
    out += "0 ";
    appendInt(out, static_cast<int64_t>(run));
  }
}

}  // namespace

std::string writeSpe(const Spectrum& s) {
  std::string out = "$SPEC_ID:\n";
  // A title line that begins with "$" would read as a block header.
  const std::string title = oneLineText(s.title);
  out += (title.starts_with('$') ? " " : "") + title + "\n";
  if (!s.detector.empty()) out += "$SPEC_REM:\nDETDESC# " + oneLineText(s.detector) + "\n";
  if (!s.startTime.empty()) out += "$DATE_MEA:\n" + speDate(s.startTime) + "\n";
  if (s.liveTimeSeconds || s.realTimeSeconds)
    out += "$MEAS_TIM:\n" + shortestText(s.liveTimeSeconds.value_or(0)) + " " +
           shortestText(s.realTimeSeconds.value_or(0)) + "\n";
  speCounts(s, out);
  if (!s.regions.empty()) {
    out += "$ROI:\n" + std::to_string(s.regions.size()) + "\n";
    for (const RegionOfInterest& r : s.regions)
      out += std::to_string(r.first - 1) + " " + std::to_string(r.last - 1) + "\n";
  }
  if (s.energyCalibration) {
    const std::vector<double>& c = s.energyCalibration->coefficients;
    out += "$ENER_FIT:\n" + shortestText(c[0]) + " " + shortestText(c.size() > 1 ? c[1] : 0) + "\n";
    out += "$MCA_CAL:\n" + std::to_string(c.size()) + "\n" + coefficientList(s) + " keV\n";
  }
  return out;
}

std::string writeN42(const Spectrum& s) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RadInstrumentData xmlns=\"";
  out += std::string(formats::kN42Namespace2011) + "\">\n";
  out += "  <RadInstrumentDataCreatorName>gammaeval</RadInstrumentDataCreatorName>\n";
  out += "  <RadInstrumentInformation id=\"instrument\">\n"
         "    <RadInstrumentManufacturerName>unknown</RadInstrumentManufacturerName>\n"
         "    <RadInstrumentModelName>unknown</RadInstrumentModelName>\n"
         "    <RadInstrumentClassCode>Other</RadInstrumentClassCode>\n"
         "  </RadInstrumentInformation>\n";
  out += "  <RadDetectorInformation id=\"detector\">\n"
         "    <RadDetectorCategoryCode>Gamma</RadDetectorCategoryCode>\n"
         "    <RadDetectorKindCode>Other</RadDetectorKindCode>\n";
  if (!s.detector.empty()) out += "    <RadDetectorDescription>" + xmlText(s.detector) + "</RadDetectorDescription>\n";
  out += "  </RadDetectorInformation>\n";
  if (s.energyCalibration)
    out += "  <EnergyCalibration id=\"energy\">\n    <CoefficientValues>" + coefficientList(s) +
           "</CoefficientValues>\n  </EnergyCalibration>\n";
  out += "  <RadMeasurement id=\"measurement\">\n";
  if (!s.title.empty()) out += "    <Remark>" + xmlText(s.title) + "</Remark>\n";
  out += "    <MeasurementClassCode>Foreground</MeasurementClassCode>\n";
  if (!s.startTime.empty()) out += "    <StartDateTime>" + s.startTime + "</StartDateTime>\n";
  out += "    <RealTimeDuration>" + duration(s.realTimeSeconds) + "</RealTimeDuration>\n";
  out += "    <Spectrum id=\"spectrum\" radDetectorInformationReference=\"detector\"";
  if (s.energyCalibration) out += " energyCalibrationReference=\"energy\"";
  out += ">\n      <LiveTimeDuration>" + duration(s.liveTimeSeconds) + "</LiveTimeDuration>\n";
  out += "      <ChannelData compressionCode=\"CountedZeroes\">";
  countedZeroes(s.counts, out);
  out += "</ChannelData>\n    </Spectrum>\n  </RadMeasurement>\n</RadInstrumentData>\n";
  return out;
}

std::string writeCsv(const Spectrum& s) {
  std::string out;
  if (!s.title.empty()) out += "# title: " + oneLineText(s.title) + "\n";
  if (!s.detector.empty()) out += "# detector: " + oneLineText(s.detector) + "\n";
  if (!s.startTime.empty()) out += "# start_time: " + s.startTime + "\n";
  if (s.liveTimeSeconds) out += "# live_time_s: " + shortestText(*s.liveTimeSeconds) + "\n";
  if (s.realTimeSeconds) out += "# real_time_s: " + shortestText(*s.realTimeSeconds) + "\n";
  const EnergyPolynomial* cal = s.energyCalibration ? &*s.energyCalibration : nullptr;
  if (cal) out += "# energy_calibration: " + coefficientList(s) + "\n";
  out += cal ? "channel,energy_keV,counts\n" : "channel,counts\n";
  for (std::size_t i = 0; i < s.counts.size(); ++i) {
    appendInt(out, static_cast<int64_t>(i) + 1);
    out += ',';
    if (cal) out += shortestText((*cal)(static_cast<double>(i))) + ",";
    appendInt(out, s.counts[i]);
    out += '\n';
  }
  return out;
}

std::string writeSpm(const Spectrum& s) {
  std::string out;
  out.reserve(s.counts.size() * 6 + 8);
  appendInt(out, static_cast<int64_t>(s.counts.size()));
  out += '\n';
  for (int32_t c : s.counts) {
    appendInt(out, c);
    out += '\n';
  }
  return out;
}

}  // namespace ge
