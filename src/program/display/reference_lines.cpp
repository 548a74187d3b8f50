#include "program/display/reference_lines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "program/calibration/calibration.h"
#include "program/display/main_plot.h"

namespace ge {

const char* const kUncalibratedOverlayMessage =
    "Csak kalibralt spektrumra tudom berajzolni a csucsokat!";

namespace {

// Energies (keV) and emission probabilities of the strong gamma lines of the
// radium-226 and thorium-232 decay chains, in the order the overlay lists them.
constexpr std::array<ReferenceLine, 76> kUraniumLines{{
    {46.5, 0.045}, {53.23, 0.0113}, {63.29, 0.04}, {67.672, 0.00376}, {92.38, 0.0272},
    {92.8, 0.0269}, {112.81, 0.00254}, {185.99, 0.0328}, {241.91, 0.0745}, {258.8, 0.00463},
    {273.7, 0.0016}, {274.8, 0.00278}, {295.2, 0.192}, {333.6, 0.00106}, {351.9, 0.369},
    {387, 0.0027}, {389.1, 0.0035}, {405.7, 0.0019}, {426.5, 0.0011}, {454.77, 0.0036},
    {462.1, 0.00167}, {469.69, 0.00145}, {474.4, 0.00131}, {480.5, 0.00333}, {487.25, 0.00324},
    {533.7, 0.00167}, {580.2, 0.00352}, {609.318, 0.469}, {615.8, 0.00101}, {665.45, 0.0158},
    {703.1, 0.0045}, {719.8, 0.0039}, {752.8, 0.00135}, {766.358, 0.00207}, {768.36, 0.0497},
    {785.95, 0.00843}, {786.1, 0.0031}, {806.17, 0.0128}, {821.2, 0.00141}, {839.03, 0.00574},
    {904.3, 0.00124}, {934.05, 0.0319}, {964.1, 0.0038}, {1001.02, 0.00589}, {1032.4, 0.00128},
    {1051.96, 0.0033}, {1070, 0.0029}, {1120.28, 0.155}, {1133.66, 0.00272}, {1155.19, 0.0173},
    {1207.7, 0.0047}, {1238.1, 0.061}, {1280.96, 0.0147}, {1303.8, 0.00118}, {1377.65, 0.041},
    {1385.3, 0.0084}, {1401.5, 0.0138}, {1407.98, 0.025}, {1509.2, 0.022}, {1538.5, 0.0039},
    {1543.32, 0.004}, {1583.2, 0.0077}, {1594.7, 0.0028}, {1599.3, 0.0036}, {1661.28, 0.0114},
    {1684, 0.00225}, {1729.6, 0.03}, {1764.5, 0.162}, {1838.4, 0.0037}, {1847.4, 0.0216},
    {1873.2, 0.0023}, {1896.3, 0.0018}, {2118.5, 0.0125}, {2204.1, 0.0525}, {2293.4, 0.0034},
    {2447.7, 0.0162},
}};

constexpr std::array<ReferenceLine, 99> kThoriumLines{{
    {57.78, 0.00525}, {59, 0.0015}, {84.373, 0.0124}, {99.45, 0.0136}, {115.19, 0.00596},
    {129.082, 0.0293}, {131.613, 0.00125}, {145.9, 0.0022}, {153.972, 0.00986},
    {166.411, 0.00105}, {184.6, 0.00102}, {191, 0.00122}, {199.5, 0.00351}, {204.1, 0.00171},
    {209.264, 0.0455}, {215.984, 0.0026}, {233.36, 0.00104}, {238.625, 0.434},
    {240.987, 0.0397}, {252.61, 0.0028}, {270.272, 0.0377}, {277.358, 0.0229}, {279, 0.00232},
    {288.08, 0.00314}, {300.087, 0.0324}, {321.7, 0.00252}, {327.94, 0.0012}, {328.05, 0.0336},
    {332.3, 0.00473}, {338.37, 0.12}, {340.9, 0.00421}, {409.548, 0.0223}, {415.28, 0.0015},
    {440.3, 0.00145}, {452.8, 0.00333}, {463.073, 0.0464}, {478.2, 0.00241}, {503.6, 0.00215},
    {509.6, 0.00493}, {510.77, 0.0809}, {523, 0.00122}, {546.3, 0.0022}, {549.74, 0.00126},
    {562.3, 0.00986}, {570.7, 0.00186}, {572.1, 0.00162}, {583.191, 0.306}, {583.2, 0.00151},
    {651.4, 0.00102}, {674.6, 0.00102}, {701.5, 0.00197}, {707.3, 0.00157}, {727, 0.00798},
    {727.2, 0.0675}, {755.2, 0.011}, {763.13, 0.0064}, {772.1, 0.0162}, {782, 0.00545},
    {785.37, 0.0109}, {795.069, 0.0484}, {830.4, 0.00618}, {835.6, 0.0182}, {840.2, 0.00986},
    {860.564, 0.0453}, {893.43, 0.00381}, {904.2, 0.0087}, {911.316, 0.29}, {944.1, 0.00107},
    {948, 0.00122}, {952.1, 0.0014}, {958.5, 0.00316}, {964.843, 0.0545}, {969.161, 0.175},
    {988.1, 0.00191}, {1033.1, 0.00226}, {1065.1, 0.00148}, {1078.6, 0.0063}, {1093.9, 0.00151},
    {1095.7, 0.00133}, {1110.6, 0.00348}, {1153.6, 0.0016}, {1247.1, 0.00566},
    {1287.5, 0.00119}, {1459.2, 0.0104}, {1495.8, 0.0105}, {1501.5, 0.0058}, {1512.66, 0.00278},
    {1556.9, 0.00203}, {1580.2, 0.00711}, {1587.9, 0.0371}, {1620.58, 0.0149},
    {1624.7, 0.00319}, {1630.4, 0.0195}, {1638, 0.00542}, {1666.4, 0.00209}, {1685.9, 0.00104},
    {1801, 0.0011}, {1887.4, 0.0011}, {2614.53, 0.359},
}};

constexpr int kUranium = 1;
constexpr int kThorium = 2;

template <std::size_t N>
void loadSeries(MainWindowState& f, int series, const std::array<ReferenceLine, N>& lines) {
  auto& energies = f.refenergia[static_cast<std::size_t>(series)];
  auto& intensities = f.refintenz[static_cast<std::size_t>(series)];
  energies.clear();
  intensities.clear();
  for (const ReferenceLine& l : lines) {
    energies.push_back(l.energyKev);
    intensities.push_back(l.intensity);
  }
  f.refdarab[static_cast<std::size_t>(series)] = static_cast<int16_t>(N);
}

// One placed line of an overlay.
struct PlacedLine {
  double energy;
  double amplitude;
  double channel;
  double sigmaChannels;
};

// Channel and width in channels of one line, or false when the calibration
// gives it no place (no inverse there, or a dispersion that is not positive,
// which would make the width meaningless).
bool placeLine(const AnalysisState& st, double energy, double probability, PlacedLine& out) {
  const std::optional<float> ch = chanofe(st, energy);
  if (!ch) return false;
  const double dispersion = localSlope(st, static_cast<double>(*ch));
  if (!(dispersion > 0) || !std::isfinite(dispersion)) return false;
  const double sigma = static_cast<double>(sigofe(st, energy)) / dispersion;
  if (!(sigma > 0) || !std::isfinite(sigma)) return false;
  out = {energy, probability, static_cast<double>(*ch), sigma};
  return true;
}

void drawSeries(Session& s, int series) {
  AnalysisState& st = s.st;
  MainWindowState& f = s.form;
  if (st.uncalibrated()) {
    s.op.message(kUncalibratedOverlayMessage);
    return;
  }
  const auto idx = static_cast<std::size_t>(series);
  const std::size_t count = std::min<std::size_t>(
      {static_cast<std::size_t>(std::max<int16_t>(f.refdarab[idx], 0)), f.refenergia[idx].size(),
       f.refintenz[idx].size(), static_cast<std::size_t>(kMaxRecords)});

  // The list is built aside first so that a refused command leaves the
  // previous overlay exactly as it was.
  std::vector<PlacedLine> placed;
  for (std::size_t k = 0; k < count; ++k) {
    PlacedLine line{};
    if (placeLine(st, f.refenergia[idx][k], f.refintenz[idx][k], line)) placed.push_back(line);
  }
  if (placed.empty()) {
    s.op.message(kNoChannelMessage);
    return;
  }

  double strongest = -100;
  for (const PlacedLine& l : placed) strongest = std::max(strongest, l.amplitude);
  const double scale = strongest > 0 ? static_cast<double>(st.ymax) / strongest : 0.0;

  st.chain = series;
  f.vonalszam = static_cast<double>(placed.size());
  for (std::size_t k = 0; k < placed.size(); ++k) {
    const std::size_t j = k + 1;
    f.vonalenergia[j] = placed[k].energy;
    f.vonalcsat[j] = placed[k].channel;
    f.vonalszigma[j] = placed[k].sigmaChannels;
    f.vonalamp[j] = placed[k].amplitude * scale;
  }
  refgorbe(s);
  rajzolfgv(s);
}

}  // namespace

std::span<const ReferenceLine> uraniumSeriesLines() { return kUraniumLines; }
std::span<const ReferenceLine> thoriumSeriesLines() { return kThoriumLines; }

void loadReferenceTables(MainWindowState& f) {
  loadSeries(f, kUranium, kUraniumLines);
  loadSeries(f, kThorium, kThoriumLines);
  f.refdarab[3] = 0;
}

void uraniumchain(Session& s) { drawSeries(s, kUranium); }
void thchain(Session& s) { drawSeries(s, kThorium); }

void nochain(Session& s) {
  if (s.st.uncalibrated()) return;
  s.st.chain = 0;
  rajzolfgv(s);
}

}  // namespace ge
