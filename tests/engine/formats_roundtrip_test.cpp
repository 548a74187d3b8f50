// Every writer against its reader: what a written file holds reads back as the
// same value, for real spectra of every format and for edge cases made here.
#include <gtest/gtest.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "engine/formats/extra_formats.h"
#include "engine/formats/format_readers.h"
#include "engine/formats/format_writers.h"
#include "test_files.h"

namespace ge {
namespace {

using Writer = std::string (*)(const Spectrum&);

struct Pair {
  const char* name;
  Writer write;
  FormatReader read;
  bool keepsTimes, keepsCalibration, keepsTitle, keepsRegions;
};

const Pair kPairs[] = {
    {"n42", writeN42, readN42, true, true, true, false},
    {"spe", writeSpe, readSpe, true, true, true, true},
    {"csv", writeCsv, readCsv, true, true, true, false},
};

void expectSameValue(const Spectrum& want, const Spectrum& got, const Pair& p, const std::string& what) {
  SCOPED_TRACE(std::string(p.name) + " of " + what);
  ASSERT_EQ(got.counts, want.counts);
  if (p.keepsTimes) {
    EXPECT_EQ(got.liveTimeSeconds, want.liveTimeSeconds);
    EXPECT_EQ(got.realTimeSeconds, want.realTimeSeconds);
    EXPECT_EQ(got.startTime, want.startTime);
  }
  if (p.keepsCalibration) {
    ASSERT_EQ(got.energyCalibration.has_value(), want.energyCalibration.has_value());
    if (want.energyCalibration) {
      EXPECT_EQ(got.energyCalibration->coefficients, want.energyCalibration->coefficients);
    }
  }
  if (p.keepsTitle) {
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.detector, want.detector);
  }
  if (p.keepsRegions) {
    ASSERT_EQ(got.regions.size(), want.regions.size());
    for (std::size_t i = 0; i < want.regions.size(); ++i) {
      EXPECT_EQ(got.regions[i].first, want.regions[i].first);
      EXPECT_EQ(got.regions[i].last, want.regions[i].last);
    }
  }
}

Spectrum readBack(const Pair& p, const std::string& bytes) {
  const ReadResult r = p.read(bytes, {});
  EXPECT_TRUE(r.ok()) << p.name << ": line " << (r.error ? r.error->line : 0) << ": "
                      << (r.error ? r.error->problem : "") << "\n" << bytes.substr(0, 600);
  return r.spectrum;
}

// ---- real spectra of every format -------------------------------------------------------

class RealRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RealRoundTrip, EveryWriterKeepsWhatItsFormatHolds) {
  const std::string name = GetParam();
  const std::string bytes = testing::slurp(std::string(GAMMAEVAL_TEST_DATA) + "/formats/" + name);
  const auto f = sniffFormat(bytes, name);
  ASSERT_TRUE(f.has_value());
  const ReadResult original = readExtraFormat(*f, bytes, {});
  ASSERT_TRUE(original.ok());
  for (const Pair& p : kPairs) expectSameValue(original.spectrum, readBack(p, p.write(original.spectrum)), p, name);
}

INSTANTIATE_TEST_SUITE_P(Formats, RealRoundTrip,
                         ::testing::Values("mendocino.spe", "mendocino.chn", "mendocino.n42", "halfmoonbay.cnf",
                                           "halfmoonbay.spc", "halfmoonbay.csv", "alcatraz.spc", "cave_pottery.spe",
                                           "digibase_nai_badcal.spe", "iec_dummy_05.iec"),
                         [](const auto& tp) {
                           std::string n = tp.param;
                           for (char& c : n)
                             if (c == '.') c = '_';
                           return n;
                         });

// ---- edge cases -----------------------------------------------------------------------------

Spectrum base(std::vector<int32_t> counts) {
  Spectrum s;
  s.counts = std::move(counts);
  return s;
}

std::vector<Spectrum> edgeCases() {
  std::vector<Spectrum> out;
  out.push_back(base({7}));  // one channel, nothing else
  out.push_back(base({0, 0, 0, 0}));  // all empty: one zero run
  {
    Spectrum s = base({0, 0, 5, 0, 0, 0, 2147483647, 0});
    s.liveTimeSeconds = 0.1 + 0.2;  // a time with no short decimal form
    s.realTimeSeconds = 1e-3;
    s.startTime = "1999-12-31T23:59:59";
    s.energyCalibration = EnergyPolynomial{{-1.25, 0.3784441234567891, 2.5e-7, 1e-12}};
    s.title = "Soil & <sediment> \"A\" 'B' $10";
    s.detector = "HPGe #1; 40 % rel. eff.";
    s.regions = {{1, 3, {}}, {6, 8, {}}};
    out.push_back(s);
  }
  {
    Spectrum s = base({1, 2, 3});
    s.liveTimeSeconds = 595642;  // live time without real time
    s.title = "$DATA: is not a block here";
    out.push_back(s);
  }
  {
    // The largest spectrum the program holds, Poisson counts of a falling background.
    std::mt19937 rng(13);
    std::vector<int32_t> c(30000);
    for (std::size_t i = 0; i < c.size(); ++i)
      c[i] = std::poisson_distribution<int32_t>(2000.0 / (1 + static_cast<double>(i) / 300))(rng);
    Spectrum s = base(c);
    s.realTimeSeconds = 86400;
    s.liveTimeSeconds = 86123.25;
    s.energyCalibration = EnergyPolynomial{{0.5, 0.1}};
    out.push_back(s);
  }
  return out;
}

TEST(RoundTrip, EdgeCasesReadBackAsTheSameValue) {
  const std::vector<Spectrum> cases = edgeCases();
  for (std::size_t i = 0; i < cases.size(); ++i)
    for (const Pair& p : kPairs) expectSameValue(cases[i], readBack(p, p.write(cases[i])), p, "case " + std::to_string(i));
}

// spm holds the counts only: the channel count, then one count per line.
std::vector<int32_t> readSpmCounts(const std::string& bytes) {
  std::vector<int64_t> numbers;
  std::size_t i = 0;
  while (i < bytes.size()) {
    while (i < bytes.size() && (bytes[i] == '\n' || bytes[i] == ',' || bytes[i] == ' ')) ++i;
    const std::size_t start = i;
    while (i < bytes.size() && bytes[i] != '\n' && bytes[i] != ',' && bytes[i] != ' ') ++i;
    if (i == start) break;
    int64_t v = 0;
    std::from_chars(bytes.data() + start, bytes.data() + i, v);
    numbers.push_back(v);
  }
  if (numbers.empty() || numbers[0] != static_cast<int64_t>(numbers.size()) - 1) return {};
  return std::vector<int32_t>(numbers.begin() + 1, numbers.end());
}

TEST(RoundTrip, SpmKeepsTheCounts) {
  for (const Spectrum& s : edgeCases()) EXPECT_EQ(readSpmCounts(writeSpm(s)), s.counts);
  EXPECT_EQ(writeSpm(base({3, 0, 12})), "3\n3\n0\n12\n");
}

// A chain through every format ends where it started.
TEST(RoundTrip, AChainThroughEveryFormatEndsWhereItStarted) {
  const Spectrum start = edgeCases()[2];
  Spectrum s = start;
  for (const Pair& p : kPairs) s = readBack(p, p.write(s));
  // The chain ends in CSV, which keeps everything but the regions.
  expectSameValue(start, s, kPairs[2], "chain");
}

TEST(RoundTrip, WrittenFilesAreRecognisedByTheirContent) {
  const Spectrum s = edgeCases()[2];
  EXPECT_EQ(sniffFormat(writeN42(s), "noname"), SpectrumFormat::N42);
  EXPECT_EQ(sniffFormat(writeSpe(s), "noname"), SpectrumFormat::Spe);
  EXPECT_EQ(sniffFormat(writeCsv(s), "x.csv"), SpectrumFormat::Csv);
  EXPECT_EQ(sniffFormat(writeSpm(s), "x.spm"), SpectrumFormat::Spm);
}

}  // namespace
}  // namespace ge
