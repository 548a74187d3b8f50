// Real spectra as laboratories' analysers and their software wrote them
// (tests/data/formats, see the README there): each opens with the values its
// header holds, and a measurement stored in several formats reads the same
// from every one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "engine/formats/extra_formats.h"
#include "engine/formats/format_readers.h"
#include "test_files.h"

namespace ge {
namespace {

std::string dataPath(const std::string& name) { return std::string(GAMMAEVAL_TEST_DATA) + "/formats/" + name; }

Spectrum readFile(const std::string& name) {
  const std::string bytes = testing::slurp(dataPath(name));
  EXPECT_FALSE(bytes.empty()) << name;
  const std::optional<SpectrumFormat> f = sniffFormat(bytes, name);
  EXPECT_TRUE(f.has_value()) << name;
  if (!f) return {};
  const ReadResult r = readExtraFormat(*f, bytes, {});
  EXPECT_TRUE(r.ok()) << name << ": line " << (r.error ? r.error->line : 0) << ": "
                      << (r.error ? r.error->problem : "");
  return r.spectrum;
}

int64_t total(const Spectrum& s) { return std::accumulate(s.counts.begin(), s.counts.end(), int64_t{0}); }

// ---- what each file holds ------------------------------------------------------------

struct Known {
  const char* file;
  SpectrumFormat format;
  int channels;
  int64_t sum;
  double live, real;  // 0: not recorded
  const char* start;
  double offset, slope;  // energy calibration at k = 0 and its slope there; slope 0: none
  const char* title;
};

// Values as the files' headers state them (times in seconds, energies in keV).
const Known kKnown[] = {
    {"mendocino.spe", SpectrumFormat::Spe, 8192, 2279915, 595642, 595798, "2013-10-11T10:30:10", 0, 0.378444,
     "No sample description was entered."},
    {"mendocino.chn", SpectrumFormat::Chn, 8192, 2279915, 595642, 595798, "2013-10-11T10:30:10", 0, 0.378444,
     "No sample description was entered."},
    {"mendocino.spc", SpectrumFormat::Spc, 8192, 2279915, 595642, 595798, "2013-10-11T10:30:10", 0, 0.378444,
     "Mendocino_07-10-13_Acq-10-10-13.spc"},
    {"mendocino.n42", SpectrumFormat::N42, 8192, 2279915, 595642, 595798, "2013-10-11T10:30:10", 0, 0.378444, ""},
    {"mendocino.csv", SpectrumFormat::Csv, 8192, 2279915, 0, 0, "", 0, 0.378444, ""},
    {"halfmoonbay.spe", SpectrumFormat::Spe, 4096, 683658, 841.42, 849.51, "2014-01-12T15:12:28", -0.21, 0.718993,
     "Sample title."},
    // CNF numbers its channels from 1: the first count lies at -0.2097135 + 0.7189929 keV.
    {"halfmoonbay.cnf", SpectrumFormat::Cnf, 4096, 683658, 841.42, 849.51, "2014-01-12T15:12:28", 0.5092794,
     0.7189929, "Sample title."},
    {"halfmoonbay.chn", SpectrumFormat::Chn, 4096, 683658, 841.42, 849.50, "2014-01-12T15:12:28", -0.21, 0.718993,
     "Sample title."},
    {"halfmoonbay.n42", SpectrumFormat::N42, 4096, 683658, 841.42, 849.51, "2014-01-12T15:12:28", -0.21, 0.718993, ""},
    {"halfmoonbay.spc", SpectrumFormat::Spc, 4096, 683658, 841.42, 849.51, "2014-01-12T03:12:28", -0.21, 0.718993,
     "01122014152731-GT01122014182338-GA37.spc"},
    {"halfmoonbay.csv", SpectrumFormat::Csv, 4096, 683658, 0, 0, "", -0.21, 0.718993, ""},
    {"alcatraz.spe", SpectrumFormat::Spe, 8192, 132978, 900, 905.42, "2012-09-17T13:41:07", 0.5783, 0.374436,
     "Description: Alcatraz14"},
    {"alcatraz.chn", SpectrumFormat::Chn, 8192, 132978, 900, 905.42, "2012-09-17T13:41:07", 0.5783317, 0.3744360,
     "Description: Alcatraz14"},
    {"alcatraz.spc", SpectrumFormat::Spc, 8192, 132978, 900, 905.42, "2012-09-17T13:41:07", 0.5783317, 0.3744360,
     "Alcatraz14"},
    {"alcatraz.n42", SpectrumFormat::N42, 8192, 132978, 900, 905.42, "2012-09-17T13:41:07", 0.578332, 0.374436, ""},
    {"cave_pottery.spe", SpectrumFormat::Spe, 16384, 304706, 16543, 16557, "2017-04-25T12:54:27", -0.035087,
     0.1828039, "No sample description was entered."},
    {"cave_pottery.chn", SpectrumFormat::Chn, 16384, 304706, 16543, 16557, "2017-04-25T12:54:27", -0.035087,
     0.1828039, "No sample description was entered."},
    {"cave_background.spe", SpectrumFormat::Spe, 16384, 1052900, 437817, 437903, "2017-04-26T11:05:11", -0.035087,
     0.1828039, "No sample description was entered."},
    {"csi_ba133_cs137.spe", SpectrumFormat::Spe, 4094, 166239, 300, 300, "2018-07-11T00:00:00", 0, 0,
     "Spectrum from a D3S CsI detector with Ba-133 and Cs-137 sources."},
    {"digibase_nai_badcal.spe", SpectrumFormat::Spe, 1024, 892301, 296, 300, "2018-02-09T10:03:36", 0, 0,
     "No sample description was entered."},
    {"nai_background.spe", SpectrumFormat::Spe, 1001, 398163, 3600, 3600, "2018-03-26T00:00:00", 0, 0,
     "Spectrum from an unknown NaI detector."},
    {"iec_dummy_01.iec", SpectrumFormat::Iec, 2048, 74305419, 3564, 3600, "2021-09-12T10:54:31", -0.0155656, 0.8,
     "Dummy data No real sample used Test case 1"},
    {"iec_dummy_02a.iec", SpectrumFormat::Iec, 2048, 74305419, 3564, 3600, "2021-09-12T10:54:31", -0.0155656, 0.8,
     "Dummy data No real sample used Test case 2a"},
};

class KnownFile : public ::testing::TestWithParam<Known> {};

TEST_P(KnownFile, ReadsWhatItsHeaderStates) {
  const Known& k = GetParam();
  const Spectrum s = readFile(k.file);
  EXPECT_EQ(s.format, k.format);
  EXPECT_EQ(s.chancount(), k.channels);
  EXPECT_EQ(total(s), k.sum);
  const auto checkTime = [](const std::optional<double>& got, double want, const char* what) {
    if (want == 0) {
      EXPECT_FALSE(got.has_value()) << what;
      return;
    }
    ASSERT_TRUE(got.has_value()) << what;
    EXPECT_NEAR(*got, want, 1e-3 * std::max(1.0, want * 1e-6)) << what;
  };
  checkTime(s.liveTimeSeconds, k.live, "live time");
  checkTime(s.realTimeSeconds, k.real, "real time");
  EXPECT_EQ(s.startTime, k.start);
  EXPECT_EQ(s.title, k.title);
  if (k.slope == 0) {
    EXPECT_FALSE(s.energyCalibration.has_value());
  } else {
    ASSERT_TRUE(s.energyCalibration.has_value());
    const EnergyPolynomial& p = *s.energyCalibration;
    EXPECT_NEAR(p(0), k.offset, 1e-5);
    EXPECT_NEAR(p(1) - p(0), k.slope, 1e-5);
  }
  EXPECT_EQ(s.spectrumCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, KnownFile, ::testing::ValuesIn(kKnown), [](const auto& tp) {
  std::string n = tp.param.file;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

// ---- the same measurement in several formats ----------------------------------------

struct Group {
  const char* name;
  std::vector<const char*> files;
  double timeTolerance;  // CHN stores times in 20 ms ticks, binary SPC as floats
};

const Group kGroups[] = {
    {"halfmoonbay", {"halfmoonbay.spe", "halfmoonbay.chn", "halfmoonbay.n42", "halfmoonbay.spc", "halfmoonbay.csv"}, 0.02},
    {"mendocino", {"mendocino.spe", "mendocino.chn", "mendocino.spc", "mendocino.n42", "mendocino.csv"}, 1e-6},
    {"alcatraz", {"alcatraz.spe", "alcatraz.chn", "alcatraz.spc", "alcatraz.n42"}, 1e-3},
    {"cave_pottery", {"cave_pottery.spe", "cave_pottery.chn"}, 1e-6},
};

class SameMeasurement : public ::testing::TestWithParam<Group> {};

TEST_P(SameMeasurement, GivesTheSameCountsChannelByChannel) {
  const Group& g = GetParam();
  const Spectrum first = readFile(g.files[0]);
  for (std::size_t i = 1; i < g.files.size(); ++i) {
    const Spectrum other = readFile(g.files[i]);
    ASSERT_EQ(other.counts.size(), first.counts.size()) << g.files[i];
    for (std::size_t ch = 0; ch < first.counts.size(); ++ch)
      ASSERT_EQ(other.counts[ch], first.counts[ch]) << g.files[i] << " channel " << ch + 1;
  }
}

TEST_P(SameMeasurement, GivesTheSameTimesWhereBothHoldThem) {
  const Group& g = GetParam();
  const Spectrum first = readFile(g.files[0]);
  for (std::size_t i = 1; i < g.files.size(); ++i) {
    const Spectrum other = readFile(g.files[i]);
    if (other.liveTimeSeconds) {
      EXPECT_NEAR(*other.liveTimeSeconds, *first.liveTimeSeconds, g.timeTolerance) << g.files[i];
    }
    if (other.realTimeSeconds) {
      EXPECT_NEAR(*other.realTimeSeconds, *first.realTimeSeconds, g.timeTolerance) << g.files[i];
    }
  }
}

// The calibrations agree as energies over the whole spectrum: the files store
// them rounded to different numbers of digits.
TEST_P(SameMeasurement, GivesTheSameEnergiesWhereBothHoldACalibration) {
  const Group& g = GetParam();
  const Spectrum first = readFile(g.files[0]);
  ASSERT_TRUE(first.energyCalibration.has_value());
  for (std::size_t i = 1; i < g.files.size(); ++i) {
    const Spectrum other = readFile(g.files[i]);
    ASSERT_TRUE(other.energyCalibration.has_value()) << g.files[i];
    for (double k : {0.0, 100.0, static_cast<double>(first.counts.size()) / 2, static_cast<double>(first.counts.size() - 1)})
      EXPECT_NEAR((*other.energyCalibration)(k), (*first.energyCalibration)(k), 0.01) << g.files[i] << " k=" << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SameMeasurement, ::testing::ValuesIn(kGroups),
                         [](const auto& tp) { return std::string(tp.param.name); });

// The CNF file is the original of the other halfmoonbay files. They keep its
// channel numbers, which start at 1, and put an empty channel 0 in front (the
// last CNF channel, empty, falls off): the same counts one channel later, at
// the same energies.
TEST(RealFiles, CnfCountsAreTheConvertedFilesCountsOneChannelEarlier) {
  const Spectrum cnf = readFile("halfmoonbay.cnf");
  const Spectrum spe = readFile("halfmoonbay.spe");
  ASSERT_EQ(cnf.counts.size(), spe.counts.size());
  EXPECT_EQ(spe.counts[0], 0);
  EXPECT_EQ(cnf.counts.back(), 0);
  for (std::size_t k = 0; k + 1 < cnf.counts.size(); ++k) ASSERT_EQ(cnf.counts[k], spe.counts[k + 1]) << k;
  for (double k : {0.0, 1000.0, 4094.0})
    EXPECT_NEAR((*cnf.energyCalibration)(k), (*spe.energyCalibration)(k + 1), 0.01) << k;
  EXPECT_NEAR(*cnf.liveTimeSeconds, *spe.liveTimeSeconds, 1e-9);
  EXPECT_NEAR(*cnf.realTimeSeconds, *spe.realTimeSeconds, 1e-9);
  EXPECT_EQ(cnf.startTime, spe.startTime);
}

// ---- details that a careless reader gets wrong ----------------------------------------

// CountedZeroes: "0 41 1 268" is 41 empty channels, then 1 and 268.
TEST(RealFiles, CountedZeroesExpandToTheirRuns) {
  const Spectrum s = readFile("mendocino.n42");
  for (int ch = 0; ch < 41; ++ch) EXPECT_EQ(s.counts[static_cast<std::size_t>(ch)], 0) << ch;
  EXPECT_EQ(s.counts[41], 1);
  EXPECT_EQ(s.counts[42], 268);
  EXPECT_EQ(s.counts.back(), 0);
}

TEST(RealFiles, SpeRegionsAndWidthAreRead) {
  const Spectrum s = readFile("cave_pottery.spe");
  ASSERT_EQ(s.regions.size(), 15u);
  EXPECT_EQ(s.regions[0].first, 648);  // "647 685" in channels from 0
  EXPECT_EQ(s.regions[0].last, 686);
  EXPECT_EQ(s.detector, "BETA MCB 129 Input 1");
  // $SHAPE_CAL 4.714864 channels at channel 0, times 0.1828039 keV per channel.
  ASSERT_FALSE(s.fwhmCalibration.empty());
  EXPECT_NEAR(EnergyPolynomial{s.fwhmCalibration}(0), 4.714864 * 0.1828039, 1e-6);
}

TEST(RealFiles, AnInvalidStoredCalibrationIsDroppedWithAWarning) {
  const Spectrum s = readFile("digibase_nai_badcal.spe");
  EXPECT_FALSE(s.energyCalibration.has_value());
  EXPECT_EQ(s.chancount(), 1024);
  ASSERT_FALSE(s.warnings.empty());
  EXPECT_EQ(s.warnings[0], "$MCA_CAL: 0, 0 ignored: its energies do not rise over the channels");
}

TEST(RealFiles, IecEnergyChannelPairsCalibrateWhenTheCoefficientsAreZero) {
  const Spectrum s = readFile("iec_dummy_05.iec");
  ASSERT_TRUE(s.energyCalibration.has_value());
  // The pairs of record 11-13 lie near 0.8 keV per channel.
  EXPECT_NEAR((*s.energyCalibration)(1500) / 1500, 0.8, 0.01);
}

TEST(RealFiles, CnfDetectorAndWidthComeFromTheAcquisitionBlock) {
  const Spectrum s = readFile("halfmoonbay.cnf");
  EXPECT_EQ(s.detector, "Ge / 13000182 / I2K");
  ASSERT_FALSE(s.fwhmCalibration.empty());
  // 0.36755 + 0.048444 sqrt(E) at 1332.5 keV (index 1852.5) is 2.136 keV.
  EXPECT_NEAR(EnergyPolynomial{s.fwhmCalibration}(1852.5), 0.3675515 + 0.0484436 * std::sqrt(1332.5), 0.01);
}

TEST(RealFiles, PmcaHeaderGivesTimesStartCalibrationAndRegions) {
  const std::string bytes = testing::slurp(std::string(GAMMAEVAL_TEST_DATA) + "/real/sdd_minix_xray_px5_2048ch_cal_roi.mca");
  Spectrum s;
  s.counts.assign(2048, 0);
  readPmcaMetadata(bytes, s);
  EXPECT_DOUBLE_EQ(*s.liveTimeSeconds, 8994.994673);
  EXPECT_DOUBLE_EQ(*s.realTimeSeconds, 9252.206);
  EXPECT_EQ(s.startTime, "2024-06-07T12:04:33");
  ASSERT_EQ(s.regions.size(), 5u);
  EXPECT_EQ(s.regions[0].first, 151);
  EXPECT_EQ(s.regions[4].last, 1271);
  ASSERT_TRUE(s.energyCalibration.has_value());
  // Four points (552.31, 5.9) ... (1651.47, 17.75): a parabola within 0.02 keV of each.
  for (auto [ch, e] : {std::pair{552.31, 5.9}, {607.2, 6.49}, {1299.82, 13.95}, {1651.47, 17.75}})
    EXPECT_NEAR((*s.energyCalibration)(ch), e, 0.02) << ch;
  EXPECT_EQ(s.counts.size(), 2048u);
  EXPECT_TRUE(std::all_of(s.counts.begin(), s.counts.end(), [](int32_t c) { return c == 0; }));
}

TEST(RealFiles, PmcaDecimalCommaTimesAndAZeroLiveTime) {
  const std::string bytes =
      testing::slurp(std::string(GAMMAEVAL_TEST_DATA) + "/real/gamma_background_k40_256ch_commadecimal.mca");
  Spectrum s;
  readPmcaMetadata(bytes, s);
  EXPECT_FALSE(s.liveTimeSeconds.has_value());  // "LIVE_TIME - 0": not measured
  EXPECT_DOUBLE_EQ(*s.realTimeSeconds, 601.398);
  EXPECT_EQ(s.startTime, "2023-12-21T10:47:22");
  EXPECT_EQ(s.title, "Output from DPP test software");
}

}  // namespace
}  // namespace ge
