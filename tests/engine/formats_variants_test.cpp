// Layouts the sample files do not show: N42 files with several spectra and
// the 2006 edition, CSV files of every column and separator style, TKA, PMCA
// header oddities, and the helpers every reader shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/formats/extra_formats.h"
#include "engine/formats/format_readers.h"
#include "engine/formats/format_support.h"

namespace ge {
namespace {

// ---- N42 ------------------------------------------------------------------------------------

const char* const kThreeSpectra = R"(<?xml version="1.0"?>
<n42:RadInstrumentData xmlns:n42="http://physics.nist.gov/N42/2011/N42">
  <n42:RadInstrumentInformation>
    <n42:RadInstrumentManufacturerName>Acme</n42:RadInstrumentManufacturerName>
    <n42:RadInstrumentModelName>Gamma 3</n42:RadInstrumentModelName>
  </n42:RadInstrumentInformation>
  <n42:RadDetectorInformation id="ge1"><n42:RadDetectorDescription>HPGe front</n42:RadDetectorDescription></n42:RadDetectorInformation>
  <n42:EnergyCalibration id="cal1"><n42:CoefficientValues>1 0.5</n42:CoefficientValues></n42:EnergyCalibration>
  <n42:EnergyCalibration id="cal2">
    <n42:ChannelValues>100 200 300</n42:ChannelValues>
    <n42:EnergyValues>101 202 303</n42:EnergyValues>
  </n42:EnergyCalibration>
  <n42:FWHMCalibration id="w1">
    <n42:EnergyValues>1.5 2.0 2.5</n42:EnergyValues>
    <n42:FWHMValues>1.0 1.5 2.0</n42:FWHMValues>
  </n42:FWHMCalibration>
  <n42:RadMeasurement id="fg">
    <n42:MeasurementClassCode>Foreground</n42:MeasurementClassCode>
    <n42:StartDateTime>2020-02-29T23:59:58Z</n42:StartDateTime>
    <n42:RealTimeDuration>PT1H0M30.5S</n42:RealTimeDuration>
    <n42:Spectrum id="fg-a" radDetectorInformationReference="ge1" energyCalibrationReference="cal1"
                  fullWidthAtHalfMaximumCalibrationReference="w1">
      <n42:Remark>sample A</n42:Remark>
      <n42:LiveTimeDuration>PT3600S</n42:LiveTimeDuration>
      <n42:ChannelData>1 2 3 4</n42:ChannelData>
    </n42:Spectrum>
    <n42:Spectrum id="fg-b" energyCalibrationReference="cal2">
      <n42:LiveTimeDuration>PT3599S</n42:LiveTimeDuration>
      <n42:ChannelData compressionCode="CountedZeroes">0 3 7.6 0 1</n42:ChannelData>
    </n42:Spectrum>
  </n42:RadMeasurement>
  <n42:RadMeasurement id="bg">
    <n42:Remark>room background</n42:Remark>
    <n42:MeasurementClassCode>Background</n42:MeasurementClassCode>
    <n42:RealTimeDuration>P1DT0H0M0S</n42:RealTimeDuration>
    <n42:Spectrum id="bg-a"><n42:ChannelData>9 9</n42:ChannelData></n42:Spectrum>
  </n42:RadMeasurement>
</n42:RadInstrumentData>
)";

ReadResult readIndex(const char* doc, int index) {
  ReadOptions o;
  o.spectrumIndex = index;
  return readN42(doc, o);
}

TEST(N42, SeveralSpectraAreCountedAndPickedByIndex) {
  const ReadResult a = readIndex(kThreeSpectra, 0);
  ASSERT_TRUE(a.ok()) << a.error->problem;
  EXPECT_EQ(a.spectrum.spectrumCount, 3);
  EXPECT_EQ(a.spectrum.spectrumIndex, 0);
  EXPECT_EQ(a.spectrum.counts, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_DOUBLE_EQ(*a.spectrum.liveTimeSeconds, 3600);
  EXPECT_DOUBLE_EQ(*a.spectrum.realTimeSeconds, 3630.5);
  EXPECT_EQ(a.spectrum.startTime, "2020-02-29T23:59:58");
  EXPECT_EQ(a.spectrum.title, "sample A");
  EXPECT_EQ(a.spectrum.detector, "Acme Gamma 3 / HPGe front");
  EXPECT_EQ(a.spectrum.energyCalibration->coefficients, (std::vector<double>{1, 0.5}));
  // FWHM given at 1.5, 2.0, 2.5 keV, i.e. at indexes 1, 2, 3 of E = 1 + 0.5 k.
  ASSERT_FALSE(a.spectrum.fwhmCalibration.empty());
  EXPECT_NEAR(EnergyPolynomial{a.spectrum.fwhmCalibration}(2), 1.5, 1e-9);

  const ReadResult b = readIndex(kThreeSpectra, 1);
  ASSERT_TRUE(b.ok()) << b.error->problem;
  EXPECT_EQ(b.spectrum.counts, (std::vector<int32_t>{0, 0, 0, 8, 0}));  // 7.6 rounds to 8
  EXPECT_DOUBLE_EQ(*b.spectrum.realTimeSeconds, 3630.5);                 // from its measurement
  ASSERT_TRUE(b.spectrum.energyCalibration.has_value());                  // from the pairs: E = 1.01 k
  EXPECT_NEAR((*b.spectrum.energyCalibration)(250), 252.5, 1e-9);
  EXPECT_EQ(b.spectrum.warnings, (std::vector<std::string>{"fractional counts rounded to whole counts"}));

  const ReadResult c = readIndex(kThreeSpectra, 2);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.spectrum.title, "room background");
  EXPECT_DOUBLE_EQ(*c.spectrum.realTimeSeconds, 86400);
  EXPECT_FALSE(c.spectrum.liveTimeSeconds.has_value());
  EXPECT_FALSE(c.spectrum.energyCalibration.has_value());  // two calibrations, no reference
}

TEST(N42, TheChooserIsAskedOnceWithTheNumberOfSpectra) {
  std::vector<int> asked;
  ReadOptions o;
  o.choose = [&asked](int n) -> std::optional<int> {
    asked.push_back(n);
    return 2;
  };
  const ReadResult r = readN42(kThreeSpectra, o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(asked, std::vector<int>{3});
  EXPECT_EQ(r.spectrum.counts, (std::vector<int32_t>{9, 9}));

  o.choose = [](int) -> std::optional<int> { return std::nullopt; };
  const ReadResult cancelled = readN42(kThreeSpectra, o);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error->problem, "no spectrum chosen");
}

const char* const k2006 = R"(<?xml version="1.0" encoding="UTF-8"?>
<N42InstrumentData xmlns="http://physics.nist.gov/Divisions/Div846/Gp4/ANSIN4242/2005/ANSIN4242">
  <Measurement>
    <Spectrum Type="PHA" Detector="gamma">
      <Remark>Dummy-Delta</Remark>
      <StartTime>2016-01-15T16:44:20</StartTime>
      <RealTime>PT1276.80S</RealTime>
      <LiveTime>PT1200.0S</LiveTime>
      <Calibration Type="Energy" EnergyUnits="keV">
        <Equation Model="Polynomial" Form="E = Term0 + Term1*Ch + Term2*Ch*Ch">
          <Coefficients>0 0.37 0</Coefficients>
        </Equation>
      </Calibration>
      <ChannelData Compression="CountedZeroes">0 2 5 6</ChannelData>
    </Spectrum>
  </Measurement>
</N42InstrumentData>
)";

TEST(N42, The2006EditionIsRead) {
  const ReadResult r = readN42(k2006, {});
  ASSERT_TRUE(r.ok()) << r.error->problem;
  const Spectrum& s = r.spectrum;
  EXPECT_EQ(s.counts, (std::vector<int32_t>{0, 0, 5, 6}));
  EXPECT_DOUBLE_EQ(*s.liveTimeSeconds, 1200);
  EXPECT_DOUBLE_EQ(*s.realTimeSeconds, 1276.8);
  EXPECT_EQ(s.startTime, "2016-01-15T16:44:20");
  EXPECT_EQ(s.energyCalibration->coefficients, (std::vector<double>{0, 0.37}));
  EXPECT_EQ(s.title, "Dummy-Delta");
  EXPECT_EQ(s.detector, "gamma");
  EXPECT_TRUE(s.warnings.empty());
}

TEST(N42, ARootWithoutNamespaceIsReadWithAWarning) {
  const ReadResult r = readN42("<RadInstrumentData><RadMeasurement><Spectrum><ChannelData>4 5</ChannelData>"
                               "</Spectrum></RadMeasurement></RadInstrumentData>",
                               {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.spectrum.counts, (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(r.spectrum.warnings,
            std::vector<std::string>{"root element has no namespace; read as N42 by its element names"});
}

// ---- CSV and TKA ------------------------------------------------------------------------------

struct CsvCase {
  const char* name;
  const char* text;
  std::vector<int32_t> counts;
  std::optional<double> energyAt10;  // energy of index 10 when a calibration results
};

const CsvCase kCsvCases[] = {
    {"one_column", "5\n6\n7\n", {5, 6, 7}, std::nullopt},
    {"one_column_header_crlf", "Counts\r\n5\r\n6\r\n", {5, 6}, std::nullopt},
    {"channel_from_0_no_header", "0,5\n1,6\n2,7\n", {5, 6, 7}, std::nullopt},
    {"channel_from_1_semicolon", "1;5\n2;6\n3;7\n", {5, 6, 7}, std::nullopt},
    {"energy_no_header_blanks", "0.5  5\n1.0  6\n1.5  7\n", {5, 6, 7}, 5.5},
    {"energy_header_decimal_comma", "Energie (keV);Impulse\n0,5;5\n1,0;6\n1,5;7\n", {5, 6, 7}, 5.5},
    {"channel_energy_counts_tab", "Channel\tEnergy\tCounts\n1\t0.5\t5\n2\t1.0\t6\n3\t1.5\t7\n", {5, 6, 7}, 5.5},
    {"counts_first_by_name", "counts,channel\n5,1\n6,2\n", {5, 6}, std::nullopt},
    {"trailing_separator_and_bom", "\xEF\xBB\xBF" "1,5,\n2,6,\n", {5, 6}, std::nullopt},
    {"quadratic_energy", "energy,counts\n1,1\n1.5,1\n2.02,1\n2.56,1\n", {1, 1, 1, 1}, 1 + 4.9 + 1.0},  // 1 + 0.49 k + 0.01 k^2
};

class CsvLayouts : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvLayouts, ReadTheirCountsAndCalibration) {
  const CsvCase& c = GetParam();
  const ReadResult r = readCsv(c.text, {});
  ASSERT_TRUE(r.ok()) << r.error->line << ": " << r.error->problem;
  EXPECT_EQ(r.spectrum.counts, c.counts);
  ASSERT_EQ(r.spectrum.energyCalibration.has_value(), c.energyAt10.has_value());
  if (c.energyAt10) {
    EXPECT_NEAR((*r.spectrum.energyCalibration)(10), *c.energyAt10, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CsvLayouts, ::testing::ValuesIn(kCsvCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(Csv, AnEnergyColumnThatIsNoPolynomialGivesNoCalibration) {
  const ReadResult r = readCsv("energy,counts\n1,1\n2,1\n4,1\n8,1\n16,1\n", {});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.spectrum.energyCalibration.has_value());
  EXPECT_EQ(r.spectrum.warnings,
            std::vector<std::string>{"energy column is no polynomial of degree 2 or less; no calibration taken"});
}

TEST(Tka, LiveRealThenCounts) {
  const ReadResult r = readTka("  99.5\n100.25\n\n3\n0\n12\n", {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.spectrum.counts, (std::vector<int32_t>{3, 0, 12}));
  EXPECT_DOUBLE_EQ(*r.spectrum.liveTimeSeconds, 99.5);
  EXPECT_DOUBLE_EQ(*r.spectrum.realTimeSeconds, 100.25);
}

// ---- PMCA header ---------------------------------------------------------------------------

TEST(PmcaMetadata, FieldsThatDoNotReadAreWarningsWithTheirLine) {
  const std::string text =
      "<<PMCA SPECTRUM>>\nLIVE_TIME - soon\nREAL_TIME - 12,5\nSTART_TIME - yesterday\n"
      "<<CALIBRATION>>\nLABEL - Channel\n100 10\n<<ROI>>\n5 3\n<<DATA>>\n1\n2\n<<END>>\n";
  Spectrum s;
  s.counts = {1, 2};
  readPmcaMetadata(text, s);
  EXPECT_FALSE(s.liveTimeSeconds.has_value());
  EXPECT_DOUBLE_EQ(*s.realTimeSeconds, 12.5);
  EXPECT_FALSE(s.energyCalibration.has_value());
  EXPECT_TRUE(s.regions.empty());
  EXPECT_EQ(s.counts, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(s.warnings, (std::vector<std::string>{
                            "line 2: LIVE_TIME \"soon\" is not a number",
                            "line 4: START_TIME \"yesterday\" not understood",
                            "line 9: region \"5 3\" is not two channels from 0 to 29999",
                            "line 7: <<CALIBRATION>> table needs two points of different channels",
                        }));
}

TEST(PmcaMetadata, TwoCalibrationPointsGiveALine) {
  Spectrum s;
  readPmcaMetadata("<<PMCA SPECTRUM>>\n<<CALIBRATION>>\nLABEL - Channel\n100 59.5\n500 661.7\n<<DATA>>\n1\n<<END>>\n", s);
  ASSERT_TRUE(s.energyCalibration.has_value());
  ASSERT_EQ(s.energyCalibration->coefficients.size(), 2u);
  EXPECT_NEAR((*s.energyCalibration)(100), 59.5, 1e-9);
  EXPECT_NEAR((*s.energyCalibration)(500), 661.7, 1e-9);
}

// ---- shared helpers ---------------------------------------------------------------------------

TEST(FormatSupport, DatesAsFilesWriteThem) {
  struct Case {
    const char* text;
    const char* iso;
  };
  for (const Case& c : {
           Case{"10/11/2013 10:30:10", "2013-10-11T10:30:10"},      // SPE: month/day/year
           Case{"01/12/2014 3:12:28 PM", "2014-01-12T15:12:28"},    // with a 12-hour clock
           Case{"01/12/2014 12:05:00 AM", "2014-01-12T00:05:00"},
           Case{"09/17/2012 13:41:07.0", "2012-09-17T13:41:07"},   // fraction of a second
           Case{"11.10.2013 10:30:10", "2013-10-11T10:30:10"},      // day.month.year
           Case{"21.12.2023 10.47.22", "2023-12-21T10:47:22"},      // dots in the time too
           Case{"25/12/2020 08:00", "2020-12-25T08:00:00"},         // first number no month
           Case{"09/12/21 10:54:31", "2021-09-12T10:54:31"},        // two-digit year
           Case{"2020-02-29T23:59:58Z", "2020-02-29T23:59:58"},     // ISO
           Case{"02/30/2020 10:00:00", ""},                         // no such day
           Case{"13/13/2020 10:00:00", ""},
           Case{"yesterday", ""},
           Case{"10/11/2013 25:00:00", ""},
       })
    EXPECT_EQ(formats::parseDateTime(c.text), c.iso) << c.text;
}

// The cursor scans eight bytes a step: line ends of every kind at every
// position of a step give the same lines as a byte-by-byte split.
TEST(FormatSupport, LineCursorSplitsAtEveryKindOfLineEnd) {
  std::mt19937 rng(5);
  const char* const ends[] = {"\n", "\r\n", "\r"};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    std::vector<std::string> want;
    const int lines = 1 + static_cast<int>(rng() % 12);
    bool afterCr = false;
    for (int l = 0; l < lines; ++l) {
      // A last line is a line only when it holds something or ends in a line
      // end; an empty line after a lone CR would make that CR a CRLF.
      const bool needsText = l + 1 == lines || afterCr;
      std::string line(rng() % 20 + (needsText ? 1 : 0), 'x');
      for (char& c : line) c = static_cast<char>('a' + rng() % 26);
      want.push_back(line);
      text += line;
      const char* end = l + 1 < lines || rng() % 2 ? ends[rng() % 3] : "";
      text += end;
      afterCr = std::string_view(end) == "\r";
    }
    formats::LineCursor in(text);
    std::vector<std::string> got;
    std::string_view line;
    while (in.next(line)) got.emplace_back(line);
    EXPECT_EQ(got, want) << round;
    EXPECT_EQ(in.lineNumber(), want.size());
  }
}

TEST(FormatSupport, NumbersAreWholeDecimalTexts) {
  EXPECT_EQ(formats::parseNumber(" 1.5e3 "), 1500.0);
  EXPECT_EQ(formats::parseNumber("+2"), 2.0);
  EXPECT_EQ(formats::parseNumber("1,25", true), 1.25);
  // The short path gives what from_chars gives: the correctly rounded double.
  for (const char* t : {"0.3", "2949.101892", "-0.21", "123456789012345", "0.000000000000001", "1.", ".5", "-0"})
    EXPECT_EQ(formats::parseNumber(t), std::stod(t)) << t;
  for (const char* bad : {"", "1.5x", "inf", "nan", "0x10", "1e999", "1,5", "--1", "."})
    EXPECT_FALSE(formats::parseNumber(bad).has_value()) << bad;
  EXPECT_EQ(formats::parseInteger("-42"), -42);
  EXPECT_FALSE(formats::parseInteger("4.0").has_value());
  EXPECT_FALSE(formats::parseInteger("99999999999999999999").has_value());
}

TEST(FormatSupport, LeastSquaresRecoversAPolynomialFromItsPoints) {
  const std::vector<double> truth = {-0.035087, 0.1828039, -6.86613e-10};
  std::vector<std::pair<double, double>> pts;
  for (double k = 0; k < 16384; k += 512) pts.emplace_back(k, EnergyPolynomial{truth}(k));
  const auto fit = formats::fitPolynomial(pts, 2);
  ASSERT_TRUE(fit.has_value());
  ASSERT_EQ(fit->size(), 3u);
  for (double k : {0.0, 1000.0, 8000.0, 16383.0}) EXPECT_NEAR(EnergyPolynomial{*fit}(k), EnergyPolynomial{truth}(k), 1e-9) << k;
  EXPECT_FALSE(formats::fitPolynomial({{5, 1}, {5, 2}}).has_value());  // one channel fixes no slope
}

TEST(FormatSupport, CamDatesFromUnixSeconds) {
  EXPECT_EQ(formats::isoFromUnixSeconds(0), "1970-01-01T00:00:00");
  EXPECT_EQ(formats::isoFromUnixSeconds(951868799), "2000-02-29T23:59:59");
  EXPECT_EQ(formats::isoFromUnixSeconds(-1), "1969-12-31T23:59:59");
  EXPECT_EQ(formats::isoFromUnixSeconds(1e300), "");
}

// ---- recognising a file ----------------------------------------------------------------------

TEST(Sniffing, ContentDecidesBeforeTheExtension) {
  struct Case {
    std::string bytes;
    const char* name;
    std::optional<SpectrumFormat> format;
  };
  const std::string chn = [] {
    std::string b(32 + 8, '\0');
    b[0] = b[1] = '\xFF';
    b[30] = 2;
    return b;
  }();
  const std::string spc = [] {
    std::string b(128, '\0');
    b[0] = 1;
    b[2] = 1;
    return b;
  }();
  for (const Case& c : std::vector<Case>{
           {"$SPEC_ID:\nx\n$DATA:\n0 0\n1\n", "a.txt", SpectrumFormat::Spe},
           {chn, "a.spe", SpectrumFormat::Chn},
           {spc, "a.dat", SpectrumFormat::Spc},
           {"SpectrumName          : x\nLength : 1\n1\n", "a.spc", SpectrumFormat::Spc},
           {"<?xml version=\"1.0\"?>\n<RadInstrumentData/>", "a.bin", SpectrumFormat::N42},
           {"A004 x\n", "a.txt", SpectrumFormat::Iec},
           {"<<PMCA SPECTRUM>>\n", "a.spe", SpectrumFormat::Pmca},
           {"1\n2\n", "a.CSV", SpectrumFormat::Csv},
           {"1\n2\n", "dir.x/a.Tka", SpectrumFormat::Tka},
           {"3\n1\n2\n3\n", "a.spm", SpectrumFormat::Spm},
           {"3\n1\n2\n3\n", "a.xds", SpectrumFormat::Xds},
           {"1\n2\n", "noextension", std::nullopt},
       })
    EXPECT_EQ(sniffFormat(c.bytes, c.name), c.format) << c.name;
}

TEST(Sniffing, TheTableListsEveryExtraFormatOnceWithAReader) {
  std::vector<SpectrumFormat> seen;
  for (const ExtraFormat& f : extraFormats()) {
    EXPECT_NE(f.read, nullptr);
    EXPECT_NE(std::string(f.patterns).find("*."), std::string::npos);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), f.format), 0);
    seen.push_back(f.format);
    EXPECT_EQ(findExtraFormat(f.format), &f);
  }
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_EQ(findExtraFormat(SpectrumFormat::Pmca), nullptr);
}

}  // namespace
}  // namespace ge
