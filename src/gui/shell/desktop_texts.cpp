#include "gui/shell/desktop_texts.h"

#include <array>
#include <cstddef>

namespace ge::gui {

namespace {

struct Entry {
  Txt id;
  const char* english;
  const char* hungarian;
};

// One row per text, in the enum's order (checked at compile time below), so
// a text added to the enum without its row does not build.
constexpr Entry kTexts[] = {
    {Txt::Counts, "Counts", "Beütésszám"},
    {Txt::Channel, "Channel", "Csatorna"},
    {Txt::EnergyKev, "Energy (keV)", "Energia (keV)"},
    {Txt::AngleDegrees, "Angle (degrees)", "Szög (fok)"},
    {Txt::ResidualSigma, "Residual (σ)", "Eltérés (σ)"},
    {Txt::Difference, "Difference", "Különbség"},

    {Txt::OpenSpectrum, "Open spectrum…", "Spektrum megnyitása…"},
    {Txt::OpenRecent, "Open recent", "Legutóbbi fájlok"},
    {Txt::ClearRecent, "Clear the list", "A lista törlése"},
    {Txt::SaveSpectrumAs, "Save spectrum as…", "Spektrum mentése másként…"},
    {Txt::CompareMenu, "Compare", "Összehasonlítás"},
    {Txt::OverlaySpectrum, "Overlay a spectrum…", "Spektrum rárajzolása…"},
    {Txt::RemoveOverlay, "Remove the overlay", "A rárajzolt spektrum levétele"},
    {Txt::ShowDifference, "Show the difference", "A különbség mutatása"},
    {Txt::ExportPlot, "Save the plot as a picture…", "A rajz mentése képként…"},
    {Txt::CopyPlot, "Copy the plot", "A rajz másolása"},
    {Txt::ExportFitPlot, "Save picture…", "Kép mentése…"},
    {Txt::CopyFitPlot, "Copy picture", "Kép másolása"},
    {Txt::ScaleFactorItem, "Window scale factor (csatfaktor = %1)…",
     "Ablak-skálatényező (csatfaktor = %1)…"},

    {Txt::SpectrumFilesFilter, "Spectra (%1)", "Spektrumok (%1)"},
    {Txt::AllFilesFilter, "All files (*)", "Minden fájl (*)"},
    {Txt::PngFilter, "PNG picture (*.png)", "PNG kép (*.png)"},
    {Txt::SvgFilter, "SVG drawing (*.svg)", "SVG rajz (*.svg)"},
    {Txt::PdfFilter, "PDF document (*.pdf)", "PDF dokumentum (*.pdf)"},
    {Txt::SpmFilter, "spm spectrum (*.spm)", "spm spektrum (*.spm)"},
    {Txt::NoSuchFile, "%1: no such file", "%1: nincs ilyen fájl"},
    {Txt::UnknownSpectrumType,
     "%1: not a spectrum type the program reads (%2, or a PMCA file)",
     "%1: nem olyan spektrumtípus, amelyet a program olvas (%2 vagy PMCA fájl)"},
    {Txt::CannotWrite, "%1: cannot be written; a file already there is kept as it was",
     "%1: nem írható; az ott lévő fájl változatlan marad"},
    {Txt::Written, "Written: %1", "Elmentve: %1"},
    {Txt::OnlyOneFile, "Drop one spectrum file at a time", "Egyszerre egy spektrumfájlt húzz ide"},

    {Txt::TypedPathPlaceholder, "Type a folder or a file and press Enter",
     "Írj be egy mappát vagy fájlt, majd Enter"},
    {Txt::TypedPathTooltip,
     "A folder opens in the lists; a file is chosen as with OK. \"~\" is your home folder.",
     "A mappa a listákban nyílik meg; a fájlt úgy választja, mint az OK. A \"~\" a saját "
     "könyvtárad."},
    {Txt::NoSuchPath, "No such file or folder: %1", "Nincs ilyen fájl vagy mappa: %1"},
    {Txt::NotAnAnaFile, "%1: the batch evaluation takes an ana file (*.ana)",
     "%1: a sorozatkiértékeléshez ana fájl kell (*.ana)"},

    {Txt::OverlayScaled, "Overlay %1, scaled by live time: × %2",
     "Rárajzolva: %1, élő idővel arányosítva: × %2"},
    {Txt::OverlayUnscaled, "Overlay %1, not scaled: %2",
     "Rárajzolva: %1, arányosítás nélkül: %2"},
    {Txt::OverlayLegend, "Overlay", "Rárajzolt"},
    {Txt::SpectrumLegend, "Spectrum", "Spektrum"},

    {Txt::ScaleFactorTitle, "Window scale factor", "Ablak-skálatényező"},
    {Txt::ScaleFactorPrompt,
     "The one-click calibrations (U-Th-K, U-Th, U, Th-K, K-511, Eu152) look for their "
     "lines in channel windows laid out for 4000 channels and multiplied by this factor.\n"
     "For a spectrum of %1 channels whose lines sit where a 4000-channel spectrum has them "
     "times channels/4000, that is %2.\n\ncsatfaktor:",
     "Az egykattintásos kalibrációk (U-Th-K, U-Th, U, Th-K, K-511, Eu152) 4000 "
     "csatornára megadott, ezzel a tényezővel szorzott csatornaablakokban keresik a "
     "vonalaikat.\nEgy %1 csatornás spektrumnál, amelyben a vonalak a csatornaszám/4000 "
     "arányban állnak, ez %2.\n\ncsatfaktor:"},

    {Txt::NoSpectrum, "No spectrum", "Nincs spektrum"},
    {Txt::ChannelsWord, "%1 channels", "%1 csatorna"},
    {Txt::LiveTime, "live time %1 s", "élő idő %1 s"},
    {Txt::NoLiveTime, "no live time in the file", "a fájlban nincs élő idő"},
    {Txt::Uncalibrated, "uncalibrated", "kalibrálatlan"},
    {Txt::CalibrationTooltip,
     "Energy calibration E(ch) = aa·ch + bb + cc·ch², width sigma(E) = ssa·E + ssb; "
     "csatfaktor scales the channel windows of the one-click calibrations",
     "Energiakalibráció E(ch) = aa·ch + bb + cc·ch², szélesség szigma(E) = ssa·E + ssb; a "
     "csatfaktor az egykattintásos kalibrációk csatornaablakait skálázza"},

    {Txt::BatchTitle, "Batch evaluation", "Sorozatkiértékelés"},
    {Txt::BatchEvaluating, "Evaluating %1 (spectrum %2 of %3)", "%1 kiértékelése (%2. / %3)"},
    {Txt::BatchStarting, "Starting %1", "%1 indul"},
    {Txt::BatchCancel, "Cancel", "Mégse"},
    {Txt::BatchFinished, "The batch evaluation of %1 has ended.",
     "A(z) %1 sorozatkiértékelése véget ért."},
    {Txt::BatchStopped, "The batch evaluation of %1 was stopped.",
     "A(z) %1 sorozatkiértékelése leállt."},
    {Txt::BatchResults, "The results are in\n%1\n%2", "Az eredmények:\n%1\n%2"},
    {Txt::BatchNothingEvaluated,
     "No spectrum was evaluated: the result files hold only their headers.\n%1",
     "Egy spektrum sem lett kiértékelve: az eredményfájlokban csak a fejléc van.\n%1"},
    {Txt::OpenFolder, "Open folder", "Mappa megnyitása"},
    {Txt::MarkersOff,
     "The markers are off (a line calibration or a batch run turned them off): a click sets none. "
     "Turn them on with Markers > On, or double-click beside the plot.",
     "A markerek ki vannak kapcsolva (egy vonalas kalibráció vagy sorozatkiértékelés kikapcsolta őket): "
     "a kattintás nem állít markert. Bekapcsolás: Markers > On, vagy dupla kattintás a rajz mellett."},

    {Txt::FitExtrasTitle, "Also", "Továbbá"},
    {Txt::FwhmKev, "FWHM = %1 keV", "FWHM = %1 keV"},
    {Txt::PeakEnergy, "E = %1 ± %2 keV", "E = %1 ± %2 keV"},
    {Txt::CentroidChannel, "centroid = %1 ± %2 ch", "csúcshely = %1 ± %2 csat."},
    {Txt::AreaCounts, "area = %1 ± %2", "terület = %1 ± %2"},
    {Txt::UncertaintyNote,
     "± from the Poisson (sandwich) covariance of the fit: (J'J)^-1 J' diag(f) J (J'J)^-1, "
     "with f the fitted model",
     "± az illesztés Poisson- (szendvics-) kovarianciájából: (J'J)^-1 J' diag(f) J (J'J)^-1, f "
     "az illesztett modell"},
    {Txt::NoCalibrationForEnergy, "no energy calibration", "nincs energiakalibráció"},

    {Txt::TipArea, "Fitted peak area (counts)", "Illesztett csúcsterület (beütés)"},
    {Txt::TipAreaError, "Uncertainty of the fitted area as the solver gives it (counts)",
     "Az illesztett terület bizonytalansága a megoldó szerint (beütés)"},
    {Txt::TipSigma, "Peak sigma (channels)", "Csúcsszélesség, szigma (csatorna)"},
    {Txt::TipCentroid, "Peak centroid (channel)", "Csúcshely (csatorna)"},
    {Txt::TipEnergy, "Energy of the centroid from the calibration in force (keV)",
     "A csúcshely energiája az érvényes kalibrációval (keV)"},
    {Txt::TipEndState, "How the solver ended", "Hogyan állt meg a megoldó"},
    {Txt::TipChi2, "Reduced chi-square (each channel weighted by √n + 1)",
     "Redukált khi-négyzet (csatornánként √n + 1 súllyal)"},
    {Txt::TipIterations, "Solver iterations", "A megoldó lépései"},
    {Txt::TipNetArea, "Net area: counts over the net-area window minus the fitted background (counts)",
     "Nettó terület: a beütések az ablakban, mínusz az illesztett háttér (beütés)"},
    {Txt::TipNetAreaError, "Poisson uncertainty of the net area (counts)",
     "A nettó terület Poisson-bizonytalansága (beütés)"},
    {Txt::TipSpectrum, "Spectrum", "Spektrum"},
    {Txt::TipRegion, "Region", "Tartomány"},
    {Txt::TipXmin, "First channel plotted", "Az első ábrázolt csatorna"},
    {Txt::TipXmax, "Last channel plotted", "Az utolsó ábrázolt csatorna"},
    {Txt::TipYmax, "Top of the counts axis (counts)", "A beütéstengely teteje (beütés)"},

    {Txt::TipZoomToMarkers, "Zoom to the markers (+)", "Nagyítás a jelölők közé (+)"},
    {Txt::TipWholeSpectrum, "Whole spectrum (Home)", "Teljes spektrum (Home)"},
    {Txt::TipHalveTop, "Halve the top of the counts axis (Up)",
     "A beütéstengely tetejének felezése (Fel)"},
    {Txt::TipAutoScale, "Counts axis from the highest count (A)",
     "Beütéstengely a legnagyobb beütésig (A)"},
    {Txt::TipDoubleTop, "Double the top of the counts axis (Down)",
     "A beütéstengely tetejének duplázása (Le)"},
    {Txt::TipScrollRight, "Move the view right by the marker distance (Right)",
     "A nézet jobbra a jelölők távolságával (Jobbra)"},
    {Txt::TipScrollLeft, "Move the view left by the marker distance (Left)",
     "A nézet balra a jelölők távolságával (Balra)"},
    {Txt::TipWidenRight, "Widen the view to the right by the marker distance (Shift+Right)",
     "A nézet bővítése jobbra a jelölők távolságával (Shift+Jobbra)"},
    {Txt::TipWidenLeft, "Widen the view to the left by the marker distance (Shift+Left)",
     "A nézet bővítése balra a jelölők távolságával (Shift+Balra)"},

    {Txt::TipFolderBox, "Folder of the spectrum file", "A spektrumfájl mappája"},
    {Txt::TipFileBox, "Spectrum file name", "A spektrumfájl neve"},
    {Txt::TipPointerChannel, "Channel under the pointer", "Csatorna a mutató alatt"},
    {Txt::TipPointerEnergy, "Energy under the pointer (keV)", "Energia a mutató alatt (keV)"},
    {Txt::TipPointerCounts, "Counts under the pointer", "Beütésszám a mutató alatt"},
    {Txt::TipMarker1, "First marker (left button)", "Első jelölő (bal gomb)"},
    {Txt::TipMarker2, "Second marker (right button)", "Második jelölő (jobb gomb)"},
    {Txt::TipLogScale, "Logarithmic counts axis (view only)",
     "Logaritmikus beütéstengely (csak a nézet)"},

    {Txt::RealTime, "real time %1 s", "valós idő %1 s"},
    {Txt::N42Filter, "N42 spectrum (*.n42)", "N42 spektrum (*.n42)"},
    {Txt::SpeFilter, "SPE spectrum (*.spe)", "SPE spektrum (*.spe)"},
    {Txt::CsvFilter, "CSV table (*.csv)", "CSV táblázat (*.csv)"},
    {Txt::UseFileCalibration, "Use the calibration stored in the file",
     "A fájlban tárolt kalibráció használata"},
};

constexpr std::size_t kCount = static_cast<std::size_t>(Txt::Count_);
static_assert(std::size(kTexts) == kCount, "one row per text");

constexpr bool inOrder() {
  for (std::size_t i = 0; i < std::size(kTexts); ++i)
    if (static_cast<std::size_t>(kTexts[i].id) != i) return false;
  return true;
}
static_assert(inOrder(), "rows in the enum's order");

}  // namespace

QString say(Txt t, int nyelv) {
  const auto i = static_cast<std::size_t>(t);
  if (i >= kCount) return {};
  const Entry& e = kTexts[i];
  return QString::fromUtf8(nyelv == 1 ? e.hungarian : e.english);
}

bool hasHungarian(Txt t) {
  const auto i = static_cast<std::size_t>(t);
  return i < kCount && kTexts[i].hungarian != nullptr && kTexts[i].hungarian[0] != '\0';
}

}  // namespace ge::gui
