#include "engine/files/spectrum_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/files/format_table.h"

namespace ge {
namespace {

// Options that answer a PMCA table's question with `answer`, as an operator would type it.
ReadOptions answering(const std::string& answer) {
  ReadOptions o;
  o.choose = [answer](int spectra) { return parseSpectrumNumber(answer, spectra).index; };
  return o;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- counts -----------------------------------------------------------

struct CountCase {
  const char* name;
  const char* text;
  NumberStatus status;
  int32_t value;
};

std::ostream& operator<<(std::ostream& os, const CountCase& c) { return os << c.name; }

class ParseCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(ParseCount, JudgesTheWholeText) {
  const CountCase& c = GetParam();
  const CountValue v = parseCount(c.text);
  EXPECT_EQ(v.status, c.status) << '"' << c.text << '"';
  if (c.status == NumberStatus::Ok) {
    EXPECT_EQ(v.value, c.value) << '"' << c.text << '"';
  }
}

using NS = NumberStatus;
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCount,
    ::testing::Values(CountCase{"Plain", "30832", NS::Ok, 30832},
                      CountCase{"PaddedWithBlanksAndTab", " \t30832 ", NS::Ok, 30832},
                      CountCase{"EmptyIsZero", "", NS::Ok, 0},
                      CountCase{"BlanksOnlyIsZero", "   ", NS::Ok, 0},
                      CountCase{"Signed", "+7", NS::Ok, 7},
                      CountCase{"Negative", "-12", NS::Ok, -12},
                      CountCase{"HalfToEvenDown", "2.5", NS::Ok, 2},
                      CountCase{"HalfToEvenUp", "3.5", NS::Ok, 4},
                      CountCase{"HalfToEvenZero", "0.5", NS::Ok, 0},
                      CountCase{"NegativeHalf", "-2.5", NS::Ok, -2},
                      CountCase{"Fraction", "12.51", NS::Ok, 13},
                      CountCase{"Exponent", "1.5E3", NS::Ok, 1500},
                      CountCase{"LeadingZeros", "0000000000012", NS::Ok, 12},
                      CountCase{"LargestLong", "2147483647", NS::Ok, 2147483647},
                      CountCase{"SmallestLong", "-2147483648", NS::Ok, -2147483647 - 1},
                      CountCase{"AboveLong", "2147483648", NS::OutOfRange, 0},
                      CountCase{"BelowLong", "-2147483649", NS::OutOfRange, 0},
                      CountCase{"RoundsAboveLong", "2147483647.5", NS::OutOfRange, 0},
                      CountCase{"BeyondDouble", "1e400", NS::OutOfRange, 0},
                      CountCase{"TrailingLetters", "12abc", NS::NotNumber, 0},
                      CountCase{"Letters", "abc", NS::NotNumber, 0},
                      CountCase{"TwoNumbers", "12 3", NS::NotNumber, 0},
                      CountCase{"DecimalComma", "1,5", NS::NotNumber, 0},
                      CountCase{"Hexadecimal", "0x10", NS::NotNumber, 0},
                      CountCase{"Infinity", "inf", NS::NotNumber, 0},
                      CountCase{"NaN", "nan", NS::NotNumber, 0},
                      CountCase{"ExponentWithoutDigits", "1e", NS::NotNumber, 0},
                      CountCase{"PointOnly", ".", NS::NotNumber, 0},
                      CountCase{"SignOnly", "-", NS::NotNumber, 0}),
    [](const ::testing::TestParamInfo<CountCase>& p) { return std::string(p.param.name); });

TEST(ParseDecimal, KeepsFractionsAndRefusesNonNumbers) {
  EXPECT_EQ(parseDecimal(" 0.02 "), 0.02);
  EXPECT_EQ(parseDecimal("-1.5e-3"), -0.0015);
  EXPECT_EQ(parseDecimal(""), 0.0);
  EXPECT_FALSE(parseDecimal("1e999"));
  EXPECT_FALSE(parseDecimal("10deg"));
  EXPECT_FALSE(parseDecimal("nan"));
}

// ---- real PMCA files -----------------------------------------------------

struct RealFile {
  const char* name;
  int32_t channels;
  int64_t total;
  int32_t peakChannel;  // channel of the highest count
  int32_t peakCount;
  const char* firstDataLine;
};

std::ostream& operator<<(std::ostream& os, const RealFile& f) { return os << f.name; }

class RealPmcaFiles : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealPmcaFiles, ReadWithEveryCount) {
  const RealFile& f = GetParam();
  // The chooser's type does not matter: the header makes it a PMCA file.
  const ReadResult read =
      readSpectrum(fileText(std::string(GAMMAEVAL_TEST_DATA) + "/real/" + f.name), SpectrumFormat::Xds);
  ASSERT_TRUE(read.ok()) << read.error->problem;
  const Spectrum& sp = read.spectrum;
  EXPECT_EQ(sp.format, SpectrumFormat::Pmca);
  EXPECT_EQ(sp.chancount(), f.channels);
  EXPECT_EQ(std::accumulate(sp.counts.begin(), sp.counts.end(), int64_t{0}), f.total);
  const auto peak = std::max_element(sp.counts.begin(), sp.counts.end());
  EXPECT_EQ(peak - sp.counts.begin() + 1, f.peakChannel);
  EXPECT_EQ(*peak, f.peakCount);
  EXPECT_EQ(read.firstDataLine, std::optional<std::string>(f.firstDataLine));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RealPmcaFiles,
    ::testing::Values(RealFile{"gamma_eu152_8191ch_hwsetup.mca", 8191, 229816, 434, 494, "0"},
                      RealFile{"gamma_background_8191ch_hwsetup.mca", 8191, 259159, 303, 539, "0"},
                      RealFile{"gamma_background_k40_256ch_commadecimal.mca", 256, 22051183, 10, 10023958, " 0 "},
                      RealFile{"gamma_k40source_256ch_commadecimal.mca", 256, 26238153, 8, 12574195, " 0 "},
                      RealFile{"sdd_minix_xray_px5_2048ch_cal_roi.mca", 2048, 65028866, 204, 463456, "0"}),
    [](const ::testing::TestParamInfo<RealFile>& p) {
      std::string n = p.param.name;
      return n.substr(0, n.find('.'));
    });

// ---- PMCA variants ---------------------------------------------------------

struct PmcaCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> answers;  // answer to the table's question (at most one)
  std::vector<int32_t> counts;
};

std::ostream& operator<<(std::ostream& os, const PmcaCase& c) { return os << c.name; }

class PmcaVariants : public ::testing::TestWithParam<PmcaCase> {};

TEST_P(PmcaVariants, ReadTheExpectedCounts) {
  const PmcaCase& c = GetParam();
  const ReadResult read = readPmca(c.bytes, c.answers.empty() ? ReadOptions{} : answering(c.answers[0]));
  ASSERT_TRUE(read.ok()) << read.error->problem;
  EXPECT_EQ(read.spectrum.counts, c.counts);
}

const std::string kHead = "<<PMCA SPECTRUM>>\r\nTAG - x\r\n<<DATA>>\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, PmcaVariants,
    ::testing::Values(
        PmcaCase{"OnePerLineCrLf", kHead + "5\r\n6\r\n7\r\n<<END>>\r\n", {}, {5, 6, 7}},
        PmcaCase{"LfAndNoFinalLineEnd", "<<PMCA SPECTRUM>>\n<<DATA>>\n1\n2\n<<END>>", {}, {1, 2}},
        PmcaCase{"LoneCr", "<<PMCA SPECTRUM>>\r<<DATA>>\r1\r2\r<<END>>\r", {}, {1, 2}},
        PmcaCase{"ByteOrderMark", "\xEF\xBB\xBF" + kHead + "9\r\n<<END>>\r\n", {}, {9}},
        PmcaCase{"PaddedCountsAndPaddedEnd", kHead + " 30832 \r\n 7 \r\n<<END>> \r\n", {}, {30832, 7}},
        PmcaCase{"EmptyLineReadsZero", kHead + "4\r\n\r\n5\r\n<<END>>\r\n", {}, {4, 0, 5}},
        PmcaCase{"FractionsRoundHalfToEven", kHead + "2.5\r\n3.5\r\n1e2\r\n<<END>>\r\n", {}, {2, 4, 100}},
        PmcaCase{"DataMarkWithTail", "<<PMCA SPECTRUM>>\r\n<<DATA>> x\r\n3\r\n<<END>>\r\n", {}, {3}},
        PmcaCase{"SectionsAfterEndIgnored", kHead + "1\r\n<<END>>\r\n<<DPP STATUS>>\r\nabc\r\n", {}, {1}},
        PmcaCase{"CommaSplitsALineIntoTwoCounts", kHead + "1\r\n2,3\r\n<<END>>\r\n", {}, {1, 2, 3}},
        PmcaCase{"TableThirdColumnIsSpectrumOne",
                 kHead + "Channel\tEnergy\tA\tB\tC\r\n1\t0.5\t10\t20\t30\r\n2\t1.0\t11\t21\t31\r\n<<END>>\r\n",
                 {"1"}, {10, 11}},
        PmcaCase{"TableLastSpectrum",
                 kHead + "Channel\tEnergy\tA\tB\tC\r\n1\t0.5\t10\t20\t30\r\n2\t1.0\t11\t21\t 31 \r\n<<END>>\r\n",
                 {" 3 "}, {30, 31}},
        PmcaCase{"TableEmptyCellIsZero", kHead + "Channel\tE\tA\tB\r\n1\t0\t\t5\r\n<<END>>\t\r\n", {"1"}, {0}}),
    [](const ::testing::TestParamInfo<PmcaCase>& p) { return std::string(p.param.name); });

TEST(PmcaTable, AsksOnceWithTheNumberOfSpectrumColumnsAndKeepsTheHeaderLine) {
  std::vector<int> asked;
  ReadOptions o;
  o.choose = [&asked](int spectra) -> std::optional<int> {
    asked.push_back(spectra);
    return 2;
  };
  const ReadResult read = readPmca(kHead + "Channel\tEnergy\tA\tB\tC\r\n1\t0\t7\t8\t9\r\n<<END>>\r\n", o);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(asked, std::vector<int>{3});
  EXPECT_EQ(read.spectrum.counts, std::vector<int32_t>{9});
  EXPECT_EQ(read.firstDataLine, std::optional<std::string>("Channel\tEnergy\tA\tB\tC"));
  // The count runs into the word, as the question has always read.
  EXPECT_EQ(spectrumQuestion(3), "There are 3spectra, which one would you like? ");
}

TEST(PmcaTable, NoAnswerOrAnIndexOutsideTheTableIsAProblemOnTheHeaderLine) {
  const std::string bytes = kHead + "Channel\tEnergy\tA\tB\r\n1\t0\t7\t8\r\n<<END>>\r\n";
  ReadOptions cancel;
  cancel.choose = [](int) -> std::optional<int> { return std::nullopt; };
  const ReadResult cancelled = readPmca(bytes, cancel);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error->line, 4u);
  EXPECT_EQ(cancelled.error->problem, "no spectrum number given");
  EXPECT_EQ(cancelled.firstDataLine, std::optional<std::string>("Channel\tEnergy\tA\tB"));

  ReadOptions third;
  third.spectrumIndex = 2;
  const ReadResult outside = readPmca(bytes, third);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error->line, 4u);
  EXPECT_EQ(outside.error->problem, "spectrum number \"3\" is not a whole number from 1 to 2");

  ReadOptions second;
  second.spectrumIndex = 1;
  EXPECT_EQ(readPmca(bytes, second).spectrum.counts, std::vector<int32_t>{8});
}

struct AnswerCase {
  const char* name;
  const char* answer;
  std::optional<int> index;
  const char* problem;
};

std::ostream& operator<<(std::ostream& os, const AnswerCase& c) { return os << c.name; }

class SpectrumNumberAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SpectrumNumberAnswers, GiveAnIndexOrTheProblem) {
  const AnswerCase& c = GetParam();
  const SpectrumChoice choice = parseSpectrumNumber(c.answer, 3);
  EXPECT_EQ(choice.index, c.index);
  EXPECT_EQ(choice.problem, c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpectrumNumberAnswers,
    ::testing::Values(AnswerCase{"First", "1", 0, ""}, AnswerCase{"PaddedLast", " 3 ", 2, ""},
                      AnswerCase{"WholeInDecimalForm", "2.0", 1, ""},
                      AnswerCase{"Empty", "", std::nullopt, "no spectrum number given"},
                      AnswerCase{"Blanks", "  ", std::nullopt, "no spectrum number given"},
                      AnswerCase{"Zero", "0", std::nullopt, "spectrum number \"0\" is not a whole number from 1 to 3"},
                      AnswerCase{"PastTheLast", "4", std::nullopt,
                                 "spectrum number \"4\" is not a whole number from 1 to 3"},
                      AnswerCase{"Fraction", "1.5", std::nullopt,
                                 "spectrum number \"1.5\" is not a whole number from 1 to 3"},
                      AnswerCase{"Word", "two", std::nullopt,
                                 "spectrum number \"two\" is not a whole number from 1 to 3"}),
    [](const ::testing::TestParamInfo<AnswerCase>& p) { return std::string(p.param.name); });

// ---- spm and xds -----------------------------------------------------------

TEST(SpmFile, CountsSeparatedByAnyMixAndNothingAfterTheLastIsRead) {
  const ReadResult read = readSpm("4\r\n1, 2 3\r\n\r\n4.5 garbage after the counts");
  ASSERT_TRUE(read.ok()) << read.error->problem;
  EXPECT_EQ(read.spectrum.format, SpectrumFormat::Spm);
  EXPECT_EQ(read.spectrum.counts, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(SpmFile, EmptyFieldBetweenCommasIsAZeroCount) {
  const ReadResult read = readSpm("3,7,,9");
  ASSERT_TRUE(read.ok()) << read.error->problem;
  EXPECT_EQ(read.spectrum.counts, (std::vector<int32_t>{7, 0, 9}));
}

TEST(XdsFile, ReadsTheScanAxisAfterTheCounts) {
  const ReadResult read = readXds("3\n5\n6\n7\n10\n0.02\n1\n2\n");
  ASSERT_TRUE(read.ok()) << read.error->problem;
  EXPECT_EQ(read.spectrum.format, SpectrumFormat::Xds);
  EXPECT_EQ(read.spectrum.counts, (std::vector<int32_t>{5, 6, 7}));
  ASSERT_TRUE(read.spectrum.scanAxis);
  EXPECT_EQ(read.spectrum.scanAxis->x1, 10.0);
  EXPECT_EQ(read.spectrum.scanAxis->dx, 0.02);
}

TEST(XdsFile, TheTwoIgnoredFieldsNeedNotBeThere) {
  const ReadResult read = readXds("2,5,6,10,0.02");
  ASSERT_TRUE(read.ok()) << read.error->problem;
  ASSERT_TRUE(read.spectrum.scanAxis);
  EXPECT_EQ(read.spectrum.scanAxis->dx, 0.02);
}

TEST(ReadSpectrum, HeaderDecidesBeforeTheChosenType) {
  EXPECT_EQ(readSpectrum("<<PMCA SPECTRUM>>\n<<DATA>>\n1\n<<END>>\n", SpectrumFormat::Spm).spectrum.format,
            SpectrumFormat::Pmca);
  EXPECT_EQ(readSpectrum("2\n1\n1\n0\n1\n", SpectrumFormat::Spm).spectrum.format, SpectrumFormat::Spm);
  EXPECT_EQ(readSpectrum("2\n1\n1\n0\n1\n", SpectrumFormat::Xds).spectrum.format, SpectrumFormat::Xds);
  // PMCA has a mark of its own: chosen without it, the bytes are no known type.
  for (std::optional<SpectrumFormat> chosen : {std::optional(SpectrumFormat::Pmca), std::optional<SpectrumFormat>()}) {
    const ReadResult unknown = readSpectrum("2\n1\n1\n", chosen);
    ASSERT_FALSE(unknown.ok());
    EXPECT_TRUE(unknown.error->unknownType);
    EXPECT_EQ(describeReadError(*unknown.error, "/d/a.mca"), "nem ismert fajltípus");
  }
}

TEST(ReadSpectrum, NeverHoldsMoreThanTheLargestSpectrum) {
  std::string pmca = "<<PMCA SPECTRUM>>\n<<DATA>>\n";
  for (int i = 0; i < 1000000; ++i) pmca += "1\n";
  const ReadResult read = readPmca(pmca);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error->problem, "more than 30000 channels");
  EXPECT_EQ(read.error->line, 30003u);
}

// Files stitched from the formats' own tokens at random: every read ends in a
// spectrum within the bounds or in a stated problem, never in a crash.
TEST(ReadSpectrum, RandomTokenSoupReadsOrFailsCleanly) {
  const std::vector<std::string> tokens = {"<<PMCA SPECTRUM>>", "<<DATA>>", "<<END>>", "Channel", "\t", ",",
                                           " ", "\r", "\n", "\r\n", "\"", "0", "7", "12", "30000", "2.5",
                                           "1e999", "-", ".", "x", "\xEF\xBB\xBF", "99999999999"};
  std::mt19937 rng(2024);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int n = std::uniform_int_distribution<int>(0, 60)(rng);
    if (round % 2 == 0) bytes = "<<PMCA SPECTRUM>>\n<<DATA>>\n";
    for (int i = 0; i < n; ++i)
      bytes += tokens[std::uniform_int_distribution<std::size_t>(0, tokens.size() - 1)(rng)];
    const ReadOptions options = answering(std::to_string(std::uniform_int_distribution<int>(-1, 4)(rng)));
    for (SpectrumFormat chosen : {SpectrumFormat::Spm, SpectrumFormat::Xds, SpectrumFormat::Pmca}) {
      const ReadResult read = readSpectrum(bytes, chosen, options);
      if (read.ok()) {
        EXPECT_GE(read.spectrum.chancount(), 1) << bytes;
        EXPECT_LE(read.spectrum.chancount(), kMaxChannels);
      } else {
        EXPECT_FALSE(read.error->problem.empty()) << bytes;
      }
    }
  }
}

}  // namespace
}  // namespace ge
