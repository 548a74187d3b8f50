// The laboratory formats as rows of the program's format table: every real
// file opens through the table as through its own reader, the program's own
// three types are never taken for one of them, and the CNF calibration puts
// known lines at their energies.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/files/format_table.h"
#include "engine/files/spectrum_reader.h"
#include "engine/fit/gauss_fit.h"
#include "engine/formats/extra_formats.h"
#include "test_files.h"

namespace ge {
namespace {

std::string formatsFile(const std::string& name) {
  return testing::slurp(std::string(GAMMAEVAL_TEST_DATA) + "/formats/" + name);
}

struct TableCase {
  const char* file;
  const char* type;  // the row its extension names
};

// One real file per row (both SPC layouts), as tests/data/formats holds them.
const TableCase kTableCases[] = {
    {"mendocino.spe", "spe"}, {"alcatraz.chn", "chn"},   {"alcatraz.spc", "spc"},  {"mendocino.spc", "spc"},
    {"halfmoonbay.cnf", "cnf"}, {"halfmoonbay.n42", "n42"}, {"iec_dummy_01.iec", "iec"}, {"halfmoonbay.csv", "csv"},
};

class ProgramTable : public ::testing::TestWithParam<TableCase> {};

// The program reads through its table: the row the extension names, or the
// content's own mark, gives the same value as the format's reader.
TEST_P(ProgramTable, ReadsTheFileAsItsOwnReaderDoes) {
  const TableCase& c = GetParam();
  const std::string bytes = formatsFile(c.file);
  const SpectrumFileFormat* row = findFormatByPath(c.file);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->name, c.type);
  EXPECT_FALSE(row->inChooser);
  const ReadResult viaTable = readSpectrum(bytes, row->format);
  ASSERT_TRUE(viaTable.ok()) << viaTable.error->problem;
  const ReadResult direct = readExtraFormat(row->format, bytes, {});
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(viaTable.spectrum.format, row->format);
  EXPECT_EQ(viaTable.spectrum.counts, direct.spectrum.counts);
  EXPECT_EQ(viaTable.spectrum.liveTimeSeconds, direct.spectrum.liveTimeSeconds);
  EXPECT_EQ(viaTable.spectrum.startTime, direct.spectrum.startTime);
  // Chosen as spm (the start-up type), a file with a mark of its own is still what it is.
  if (row->sniff) {
    const ReadResult asSpm = readSpectrum(bytes, SpectrumFormat::Spm);
    ASSERT_TRUE(asSpm.ok());
    EXPECT_EQ(asSpm.spectrum.format, row->format);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ProgramTable, ::testing::ValuesIn(kTableCases), [](const auto& tp) {
  std::string n = tp.param.file;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// The program's own files keep their rules: none of them looks like a
// laboratory format, so the chosen type still decides.
TEST(ProgramTable, TheProgramsOwnFilesAreNeverTakenForALaboratoryFormat) {
  const std::string real = std::string(GAMMAEVAL_TEST_DATA) + "/real/";
  const struct {
    std::string bytes;
    SpectrumFormat chosen, read;
  } cases[] = {
      {"3\n1,2,3\n", SpectrumFormat::Spm, SpectrumFormat::Spm},
      {"2\n5\n6\n10\n0.02\n0\n0\n", SpectrumFormat::Xds, SpectrumFormat::Xds},
      {testing::slurp(real + "gamma_eu152_8191ch_hwsetup.mca"), SpectrumFormat::Spm, SpectrumFormat::Pmca},
      {testing::slurp(real + "sdd_minix_xray_px5_2048ch_cal_roi.mca"), SpectrumFormat::Xds, SpectrumFormat::Pmca},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.bytes.empty());
    for (const SpectrumFileFormat& f : spectrumFileFormats())
      if (!f.inChooser) EXPECT_FALSE(f.sniff && f.sniff(c.bytes)) << f.name;
    const ReadResult r = readSpectrum(c.bytes, c.chosen);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.spectrum.format, c.read);
  }
  // A csv file chosen as mca is refused as before: mca reads only its own header.
  EXPECT_TRUE(readSpectrum("1,2\n", SpectrumFormat::Pmca).error->unknownType);
}

TEST(ProgramTable, PatternListsMatchEachExtensionInAnyCase) {
  const struct {
    const char* patterns;
    const char* ext;
    bool match;
  } cases[] = {
      {"*.n42;*.xml", ".XML", true}, {"*.n42;*.xml", ".n42", true}, {"*.n42;*.xml", ".n4", false},
      {"*.spe", ".Spe", true},       {"*.spe", ".spe.bak", false},   {"*.n42;*.xml", "", false},
      {"*.csv", ".txt", false},      {";*.tka;", ".tka", true},
  };
  for (const auto& c : cases) EXPECT_EQ(patternMatchesExtension(c.patterns, c.ext), c.match) << c.patterns << c.ext;
  ASSERT_NE(findFormatByPath("/d/a.XML"), nullptr);
  EXPECT_EQ(findFormatByPath("/d/a.XML")->format, SpectrumFormat::N42);
}

// ---- reading for a tool that asks no one --------------------------------------------

TEST(ReadSpectrumAs, ContentThenExtensionThenTheForcedType) {
  const std::string chn = formatsFile("alcatraz.chn");
  // By content whatever the name says.
  ReadResult r = readSpectrumAs(chn, "renamed.csv", std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.spectrum.format, SpectrumFormat::Chn);
  // CSV has no mark: the extension names it, or the type forces it.
  r = readSpectrumAs("1\n2\n3\n", "a.csv", std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.spectrum.format, SpectrumFormat::Csv);
  r = readSpectrumAs("1\n2\n3\n", "a.dat", SpectrumFormat::Csv);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.spectrum.counts, (std::vector<int32_t>{1, 2, 3}));
  // Forced, the bytes are that format's or a located refusal.
  r = readSpectrumAs(chn, "a.chn", SpectrumFormat::Spe);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error->unknownType);
  EXPECT_TRUE(readSpectrumAs("1\n2\n", "a.dat", std::nullopt).error->unknownType);
}

TEST(ReadSpectrumAs, APmcaFileBringsItsHeader) {
  const std::string bytes =
      testing::slurp(std::string(GAMMAEVAL_TEST_DATA) + "/real/sdd_minix_xray_px5_2048ch_cal_roi.mca");
  const ReadResult r = readSpectrumAs(bytes, "x.mca", std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.spectrum.format, SpectrumFormat::Pmca);
  EXPECT_TRUE(r.spectrum.liveTimeSeconds.has_value());
  EXPECT_TRUE(r.spectrum.energyCalibration.has_value());
  EXPECT_FALSE(r.spectrum.startTime.empty());
}

// ---- the CNF calibration against known lines -----------------------------------------

// Centroid (zero-based index) of the peak nearest `k0`, fitted with the
// program's model over +-8 channels.
double fittedCentroid(const std::vector<int32_t>& counts, double k0) {
  int top = static_cast<int>(std::lround(k0));
  for (int k = top - 4; k <= top + 4; ++k)
    if (counts[static_cast<std::size_t>(k)] > counts[static_cast<std::size_t>(top)]) top = k;
  const int lo = top - 8;
  const std::span<const int32_t> region(counts.data() + lo, 17);
  ParamVector par{}, flag{}, err{}, dyda{};
  flag.fill(1);
  const double base = 0.5 * (region.front() + region.back());
  par[1] = (counts[static_cast<std::size_t>(top)] - base) * 2.5 * 1.2;  // area of a sigma-1.2 peak
  par[2] = 1.2;
  par[3] = top;
  par[4] = 0;
  par[5] = base;
  const FitSummary sum = fitGaussCounts(region, lo, par, flag, err, dyda);
  EXPECT_FALSE(sum.zeroPivot);
  return par[3];
}

// Which channel the CNF calibration is a polynomial of is settled by the
// lines of the natural series in the beach measurement: with the file's
// coefficients taken of the channel number n = k + 1 (as the reader does)
// the strong lines between 238 and 1120 keV sit within 0.35 keV of their
// energies; taken of k they would all sit 0.45 to 0.65 keV low.
// Line energies: ENSDF via NNDC NuDat 3 (Pb-212 238.632, Pb-214 295.224 and
// 351.932, Tl-208 583.187, Bi-214 609.312 and 1120.287, Ac-228 911.196 keV).
TEST(CnfCalibration, PutsKnownLinesAtTheirEnergies) {
  const ReadResult r = readSpectrumAs(formatsFile("halfmoonbay.cnf"), "halfmoonbay.cnf", std::nullopt);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.spectrum.energyCalibration.has_value());
  const EnergyPolynomial& e = *r.spectrum.energyCalibration;
  const double slope = e(1) - e(0);
  for (double line : {238.632, 295.224, 351.932, 583.187, 609.312, 911.196, 1120.287}) {
    const double k = fittedCentroid(r.spectrum.counts, (line - e(0)) / slope);
    EXPECT_NEAR(e(k), line, 0.35) << line;
    // The other reading of the coefficients is a channel (0.72 keV) lower.
    EXPECT_GT(std::abs(e(k - 1) - line), 0.4) << line;
  }
}

// The other files of the measurement hold the same counts one channel later
// (an empty channel 0 in front): every count keeps its energy, to 0.1 keV.
TEST(CnfCalibration, AgreesWithTheSameMeasurementInOtherFormats) {
  const ReadResult cnf = readSpectrumAs(formatsFile("halfmoonbay.cnf"), "halfmoonbay.cnf", std::nullopt);
  ASSERT_TRUE(cnf.ok());
  for (const char* other : {"halfmoonbay.spe", "halfmoonbay.chn", "halfmoonbay.n42", "halfmoonbay.spc"}) {
    const ReadResult o = readSpectrumAs(formatsFile(other), other, std::nullopt);
    ASSERT_TRUE(o.ok()) << other;
    ASSERT_TRUE(o.spectrum.energyCalibration.has_value()) << other;
    for (std::size_t k = 0; k + 1 < cnf.spectrum.counts.size(); k += 97) {
      ASSERT_EQ(cnf.spectrum.counts[k], o.spectrum.counts[k + 1]) << other << " k=" << k;
      EXPECT_NEAR((*cnf.spectrum.energyCalibration)(static_cast<double>(k)),
                  (*o.spectrum.energyCalibration)(static_cast<double>(k + 1)), 0.1)
          << other << " k=" << k;
    }
  }
}

}  // namespace
}  // namespace ge
