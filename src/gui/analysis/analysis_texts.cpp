#include "gui/analysis/analysis_texts.h"

#include <cstddef>

namespace ge::gui {

namespace {

struct Entry {
  AnalysisTxt id;
  const char* english;
  const char* hungarian;
};

// In the enum's order (checked below), so a text without its row does not build.
constexpr Entry kTexts[] = {
    {AnalysisTxt::MenuItem, "Find peaks and nuclides", "Csúcsok és nuklidok keresése"},
    {AnalysisTxt::WindowTitle, "Peaks found", "Talált csúcsok"},
    {AnalysisTxt::ColumnEnergy, "Energy (keV)", "Energia (keV)"},
    {AnalysisTxt::ColumnArea, "Area", "Terület"},
    {AnalysisTxt::ColumnAreaError, "± Area", "± Terület"},
    {AnalysisTxt::ColumnFwhm, "FWHM (keV)", "FWHM (keV)"},
    {AnalysisTxt::ColumnSignificance, "Significance (σ)", "Szignifikancia (σ)"},
    {AnalysisTxt::ColumnNuclide, "Nuclide", "Nuklid"},
    {AnalysisTxt::CopyButton, "Copy table", "Táblázat másolása"},
    {AnalysisTxt::Summary, "%1 peaks · %2 · %3", "%1 csúcs · %2 · %3"},
    {AnalysisTxt::CalibrationGiven, "calibration of the spectrum", "a spektrum kalibrációja"},
    {AnalysisTxt::CalibrationAuto, "calibration found from the natural lines: %1 keV/channel",
     "a természetes vonalakból talált kalibráció: %1 keV/csatorna"},
    {AnalysisTxt::NoNuclides, "no nuclide identified", "nincs azonosított nuklid"},
    {AnalysisTxt::Refused, "The analysis was refused: %1", "Az elemzés nem sikerült: %1"},
    {AnalysisTxt::NoSpectrum, "No spectrum is shown", "Nincs megjelenített spektrum"},
    {AnalysisTxt::ClickHint, "Click a row to show its peak in the main plot",
     "Egy sorra kattintva a fő rajz a csúcsot mutatja"},
    {AnalysisTxt::Escape, "%1 escape", "%1 szökés"},
    {AnalysisTxt::DoubleEscape, "%1 double escape", "%1 kettős szökés"},
    {AnalysisTxt::Sum, "%1 sum", "%1 összeg"},
    {AnalysisTxt::LibraryMenuItem, "Nuclide library…", "Nuklidkönyvtár…"},
    {AnalysisTxt::LibraryInForce, "Nuclide library: %1", "Nuklidkönyvtár: %1"},
};

constexpr bool inEnumOrder() {
  for (std::size_t i = 0; i < std::size(kTexts); ++i)
    if (static_cast<std::size_t>(kTexts[i].id) != i) return false;
  return std::size(kTexts) == static_cast<std::size_t>(AnalysisTxt::Count_);
}
static_assert(inEnumOrder(), "one row per AnalysisTxt, in the enum's order");

}  // namespace

QString say(AnalysisTxt t, int nyelv) {
  const Entry& e = kTexts[static_cast<std::size_t>(t)];
  return QString::fromUtf8(nyelv == 1 && e.hungarian ? e.hungarian : e.english);
}

bool hasHungarian(AnalysisTxt t) { return kTexts[static_cast<std::size_t>(t)].hungarian != nullptr; }

}  // namespace ge::gui
