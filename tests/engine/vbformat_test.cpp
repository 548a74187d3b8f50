#include "engine/text/vbformat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <ctime>
#include <limits>
#include <random>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ge::vb {
namespace {

// One value (Double or Single) and what a pattern or conversion makes of it.
using Value = std::variant<double, float>;

std::string describe(const Value& v) {
  return std::visit(
      [](auto x) {
        return std::string(std::is_same_v<decltype(x), float> ? "Single " : "Double ") +
               std::to_string(x);
      },
      v);
}

struct FormatCase {
  Value value;
  const char* pattern;
  const char* expected;
};

TEST(VbFormat, PatternsOfTheProgram) {
  const std::vector<FormatCase> cases = {
      // Whole numbers without grouping: counts, channels, ymax.
      {0.0, "######0", "0"},
      {5.0, "######0", "5"},
      {2.5, "######0", "3"},
      {-2.5, "######0", "-3"},
      {3.49, "######0", "3"},
      {-0.4, "######0", "0"},
      {0.5, "######0", "1"},
      {123456789.0, "######0", "123456789"},
      {1e20, "######0", "100000000000000000000"},
      {0.0, "#####0", "0"},
      {9999.5, "#####0", "10000"},
      {-17.0, "#####0", "-17"},
      {1234567.0, "#####0", "1234567"},
      // Two decimals.
      {3.14159, "###0.00", "3.14"},
      {1.005, "###0.00", "1.01"},  // binary 1.00499999...; the decimal value rounds up
      {-1.005, "###0.00", "-1.01"},
      {0.0, "###0.00", "0.00"},
      {-0.004, "###0.00", "0.00"},
      {-0.005, "###0.00", "-0.01"},
      {0.5, "###0.00", "0.50"},
      {12345.678, "###0.00", "12345.68"},
      // Grouping, at least three digits.
      {5.0, "###0,00", "005"},
      {0.0, "###0,00", "000"},
      {12.4, "###0,00", "012"},
      {99.5, "###0,00", "100"},
      {999.5, "###0,00", "1,000"},
      {1234.0, "###0,00", "1,234"},
      {-1234.0, "###0,00", "-1,234"},
      {1234567.0, "###0,00", "1,234,567"},
      // One decimal.
      {2.25, "####0.0", "2.3"},
      {-2.25, "####0.0", "-2.3"},
      {661.657, "####0.0", "661.7"},
      {-0.04, "####0.0", "0.0"},
      {1460.82, "####0.0", "1460.8"},
      {123456.75, "####0.0", "123456.8"},
      {Value(1460.75f), "####0.0", "1460.8"},
      // Fit result labels.
      {5.0, "########00.0", "05.0"},
      {0.0, "########00.0", "00.0"},
      {-3.04, "########00.0", "-03.0"},
      {12345.66, "########00.0", "12345.7"},
      {12345678901.25, "########00.0", "12345678901.3"},
      {0.125, "########0.00", "0.13"},
      {1e6, "########0.00", "1000000.00"},
      {-7.555, "########0.00", "-7.56"},
      {1.2345, "###0.000", "1.235"},
      {0.0005, "###0.000", "0.001"},
      {-0.0004, "###0.000", "0.000"},
      {2.5, "###0.000", "2.500"},
      {661.657, "####0.00", "661.66"},
      {1332.495, "####0.00", "1332.50"},  // binary 1332.49499999...
      {0.0, "####0.00", "0.00"},
      {1.0005, "######0.000", "1.001"},
      {123.4567, "######0.000", "123.457"},
      {-0.0004, "######0.000", "0.000"},
      {1234567.8915, "######0.000", "1234567.892"},
      // Calibration label pieces.
      {0.0, "#.###", "."},
      {0.5, "#.###", ".5"},
      {1.0, "#.###", "1."},
      {1.5, "#.###", "1.5"},
      {0.1235, "#.###", ".124"},
      {-0.0004, "#.###", "."},
      {-1.25, "#.###", "-1.25"},
      {1234.56789, "#.###", "1234.568"},
      {0.0005, "#.###", ".001"},
      {0.001, "#.####", ".001"},
      {0.00015, "#.####", ".0002"},
      {0.0, "#.####", "."},
      {2.0, "#.####", "2."},
      {Value(0.0015f), "#.####", ".0015"},
      {1.5e-7, "#e+###", "2e-7"},
      {0.0, "#e+###", "e+0"},
      {1.0, "#e+###", "1e+0"},
      {0.000123, "#e+###", "1e-4"},
      {-2.5e-6, "#e+###", "-3e-6"},
      {12345.0, "#e+###", "1e+4"},
      {9.6e-5, "#e+###", "1e-4"},
      {1e-20, "#e+###", "1e-20"},
      {3.2e12, "#e+###", "3e+12"},
      // The exception file.
      {0.0, "0.000", "0.000"},
      {12.3456, "0.000", "12.346"},
      {-0.0004, "0.000", "0.000"},
      {-12.3456, "0.000", "-12.346"},
      {1234.5, "0.000", "1234.500"},
      {0.0005, "0.000", "0.001"},
      {Value(2.675f), "0.00", "2.68"},  // Single 2.67499995...; its decimal value is 2.675
      {2.675, "0.00", "2.68"},
      // Result file columns with their literal blanks.
      {123.456, "###0.00  ", "123.46  "},
      {-1.5, "###0.00  ", "-1.50  "},
      {661.657, "####0.00  ", "661.66  "},
      {1234.0, "######0  ", "1234  "},
      {-0.2, "######0  ", "0  "},
      {12.3456, "######0.000  ", "12.346  "},
      {0.0004, "######0.000 ", "0.000 "},
      {-5.5, "######0.000 ", "-5.500 "},
      // Efficiency in percent.
      {0.0523, "  ##0.00%", "  5.23%"},
      {1.0, "  ##0.00%", "  100.00%"},
      {0.0, "  ##0.00%", "  0.00%"},
      {0.12345, "  ##0.00%", "  12.35%"},
      {Value(0.12345f), "  ##0.00%", "  12.35%"},
      {Value(0.02675f), "  ##0.00%", "  2.68%"},
      {-0.05, "  ##0.00%", "-  5.00%"},
  };
  for (const FormatCase& c : cases) {
    const std::string got = std::visit([&](auto v) { return format(v, c.pattern); }, c.value);
    EXPECT_EQ(got, c.expected) << describe(c.value) << " with \"" << c.pattern << "\"";
  }
}

TEST(VbFormat, OtherPatternFeatures) {
  const std::vector<FormatCase> cases = {
      {1234.5, "#,##0.00", "1,234.50"},
      {-1234.5, "#,##0.0", "-1,234.5"},
      {1234567.0, "0,", "1235"},  // a comma after the last digit place divides by 1000
      {1234567.0, "0,,", "1"},
      {1234567.0, "#,##0,", "1,235"},
      {123456789.0, "###-##-####", "123-45-6789"},
      {1.5, "0.0#", "1.5"},
      {1.25, "0.0#", "1.25"},
      {1.0, "0.0#", "1.0"},
      {1.5, ".00", "1.50"},
      {12345.0, "0.00E+00", "1.23E+04"},
      {0.00012345, "0.00E+00", "1.23E-04"},
      {0.00012345, "0.00E-00", "1.23E-04"},
      {12345.0, "0.00E-00", "1.23E04"},
      {12345.0, "00.00E+00", "12.35E+03"},
      {12345.0, ".00E+00", ".12E+05"},
      {-12345.0, "0.0e+0", "-1.2e+4"},
      {9.99e9, "0.0E+0", "1.0E+10"},
      {0.0, "0.00E+00", "0.00E+00"},
      {5.0, "\"x=\"0.0", "x=5.0"},
      {5.0, "\\#0", "#5"},
      {5.0, "0 keV", "5 keV"},
      {5.0, "0e+", "5e+"},
      {0.5, "0%", "50%"},
      {0.0123, "0.0%", "1.2%"},
      {5.0, "abc", "abc"},
      {-5.0, "abc", "abc"},
      {5.0, "", "5"},
      {0.1, "", "0.1"},
      {Value(0.1f), "", "0.1"},
  };
  for (const FormatCase& c : cases) {
    const std::string got = std::visit([&](auto v) { return format(v, c.pattern); }, c.value);
    EXPECT_EQ(got, c.expected) << describe(c.value) << " with \"" << c.pattern << "\"";
  }
  EXPECT_EQ(format(5, "###0,00"), "005");
  EXPECT_EQ(format(-1234, "######0"), "-1234");
  EXPECT_EQ(general(42), "42");
  EXPECT_EQ(general(-7), "-7");
}

TEST(VbFormat, ExtremeValues) {
  const std::string biggest = format(DBL_MAX, "0.00");
  EXPECT_EQ(biggest.size(), 309u + 3u);
  EXPECT_EQ(biggest.substr(0, 15), "179769313486232");
  EXPECT_EQ(biggest.substr(15, 294), std::string(294, '0'));
  EXPECT_EQ(format(-DBL_MAX, "#e+###"), "-2e+308");
  EXPECT_EQ(format(std::numeric_limits<double>::denorm_min(), "0.000"), "0.000");
  EXPECT_EQ(format(-std::numeric_limits<double>::denorm_min(), "#.###"), ".");
  EXPECT_EQ(format(std::numeric_limits<double>::denorm_min(), "0.0E+000"), "4.9E-324");
  EXPECT_EQ(general(std::numeric_limits<double>::denorm_min()), "4.94065645841247E-324");
  EXPECT_EQ(general(DBL_MAX), "1.79769313486232E+308");
  EXPECT_EQ(general(FLT_MAX), "3.402823E+38");
  EXPECT_EQ(format(0.9999999999999999, "0.00"), "1.00");
  EXPECT_EQ(format(9.5, "0"), "10");
  EXPECT_EQ(format(99.95, "0.0"), "100.0");
}

// Rounding checked against the decimal value for many values: the text read
// back is within half a unit of the last place, and a tie (the 15-digit value
// ends in 5 just after the last place) always goes away from zero.
TEST(VbFormat, RoundTripsWithinHalfTheLastPlace) {
  std::mt19937_64 rng(20240307);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-6, 9);
  std::uniform_int_distribution<int> places(0, 6);
  for (int i = 0; i < 20000; ++i) {
    const double x = mantissa(rng) * std::pow(10.0, exponent(rng));
    const int k = places(rng);
    const std::string pattern = k == 0 ? "0" : "0." + std::string(static_cast<std::size_t>(k), '0');
    const std::string text = format(x, pattern);
    ASSERT_TRUE(isNumber(text)) << text;
    const std::size_t point = text.find('.');
    ASSERT_EQ(point == std::string::npos ? 0 : text.size() - point - 1, static_cast<std::size_t>(k));
    const double back = val(text);
    // Half the last place, plus half the 15th significant digit the value
    // was cut to first.
    const double leading = std::floor(std::log10(std::fabs(x)));
    const double tolerance = 0.5 * std::pow(10.0, -k) + 0.5 * std::pow(10.0, leading - 14);
    EXPECT_LE(std::fabs(back - x), tolerance * (1 + 1e-9)) << x << " " << pattern << " " << text;
    EXPECT_FALSE(back == 0.0 && text.front() == '-') << text;
    // Grouping changes nothing but the commas.
    std::string grouped = format(x, "#,##" + pattern);
    std::erase(grouped, ',');
    EXPECT_EQ(grouped, text);
  }
}

// Decimal ties such as 12.345 (binary 12.3449999...) with two places always
// round away from zero, whatever side of the tie the binary value lies on.
TEST(VbFormat, DecimalTiesRoundAwayFromZero) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> places(0, 6);
  for (int i = 0; i < 5000; ++i) {
    const int k = places(rng);
    long long scale = 1;
    for (int j = 0; j < k; ++j) scale *= 10;
    const long long units = std::uniform_int_distribution<long long>(0, 100000 * scale - 1)(rng);
    // units + 0.5 in the last place, as text: the tie itself.
    auto withPlaces = [&](long long u, const char* tail) {
      std::string t = std::to_string(u / scale);
      if (k > 0) {
        const std::string frac = std::to_string(u % scale);
        t += "." + std::string(static_cast<std::size_t>(k) - frac.size(), '0') + frac;
      }
      return t + tail;
    };
    const std::string tie = k == 0 ? std::to_string(units) + ".5" : withPlaces(units, "5");
    const std::string pattern = k == 0 ? "0" : "0." + std::string(static_cast<std::size_t>(k), '0');
    EXPECT_EQ(format(val(tie), pattern), withPlaces(units + 1, "")) << tie;
    EXPECT_EQ(format(-val(tie), pattern), "-" + withPlaces(units + 1, "")) << "-" << tie;
  }
}

TEST(VbFormat, SingleIsTakenToSevenDigitsDoubleToFifteen) {
  EXPECT_EQ(format(0.1f, "0.000000000"), "0.100000000");
  EXPECT_EQ(format(static_cast<double>(0.1f), "0.000000000"), "0.100000001");
  EXPECT_EQ(format(1234567.5f, "0.0"), "1234568.0");
  EXPECT_EQ(format(0.1 + 0.2, "0.0000000000000000"), "0.3000000000000000");
  EXPECT_EQ(format(1000000000000005.0, "0"), "1000000000000010");
}

struct GeneralCase {
  Value value;
  const char* expected;
};

TEST(VbFormat, GeneralFormat) {
  const std::vector<GeneralCase> cases = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.3"},
      {Value(0.1f), "0.1"},
      {Value(0.001f), "0.001"},
      {Value(2.675f), "2.675"},
      {Value(1234567.0f), "1234567"},
      {Value(12345678.0f), "1.234568E+07"},
      {Value(1e7f), "1E+07"},
      {Value(1.5e-5f), "1.5E-05"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E+15"},
      {1e16, "1E+16"},
      {9999999999999999.0, "1E+16"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1E-05"},
      {-1.5e-7, "-1.5E-07"},
      {1.5e300, "1.5E+300"},
      {661.657, "661.657"},
      {1.0 / 3.0, "0.333333333333333"},
      {Value(1.0f / 3.0f), "0.3333333"},
      {100.0, "100"},
  };
  for (const GeneralCase& c : cases) {
    const std::string got = std::visit([](auto v) { return general(v); }, c.value);
    EXPECT_EQ(got, c.expected) << describe(c.value);
  }
}

TEST(VbFormat, NonFiniteValuesAreNamedNotCrashed) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(general(inf), "inf");
  EXPECT_EQ(general(-inf), "-inf");
  EXPECT_EQ(general(std::nan("")), "nan");
  EXPECT_EQ(format(-inf, "###0.00"), "-inf");
  EXPECT_EQ(format(std::numeric_limits<float>::quiet_NaN(), "0.0"), "nan");
}

struct ValCase {
  std::string text;
  double value;
  bool isNumber;
};

TEST(VbVal, LeadingNumberOfText) {
  const std::vector<ValCase> cases = {
      {"", 0.0, false},
      {"   ", 0.0, false},
      {"abc", 0.0, false},
      {"1,25", 1.0, false},
      {"  -3.5e2xyz", -350.0, false},
      {".5", 0.5, true},
      {"5.", 5.0, true},
      {"1e", 1.0, false},
      {"1e+", 1.0, false},
      {"1E3", 1000.0, true},
      {"+7", 7.0, true},
      {" 12.5 ", 12.5, true},
      {"\t-0.25\t", -0.25, true},
      {"-", 0.0, false},
      {"+.", 0.0, false},
      {".", 0.0, false},
      {"1.2.3", 1.2, false},
      {"12 34", 12.0, false},
      {"0x1A", 0.0, false},
      {"1e-400", 0.0, true},
      {"00000000000000000000000000000000001", 1.0, true},
      {"0." + std::string(10000, '0') + "1", 0.0, true},
      {std::string(5000, ' ') + "-2", -2.0, true},
  };
  for (const ValCase& c : cases) {
    EXPECT_EQ(val(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(isNumber(c.text), c.isNumber) << '"' << c.text << '"';
  }
}

// What each rule of a typed number accepts: the whole text, or a number
// starting it. Either rule refuses a text with no number at all, and the
// whole-text rule a number too large for a Double.
TEST(VbVal, TypedNumberRules) {
  struct Case {
    std::string text;
    std::optional<double> whole, leading;
  };
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {"  ", std::nullopt, std::nullopt},
      {",", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt},
      {"1,25", std::nullopt, 1.0},
      {"661.7 keV", std::nullopt, 661.7},
      {" -.5 ", -0.5, -0.5},
      {"1e", std::nullopt, 1.0},
      {"2E2", 200.0, 200.0},
      {"1e999", std::nullopt, std::numeric_limits<double>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typedNumber(c.text, TypedNumberRule::Whole), c.whole) << '"' << c.text << '"';
    EXPECT_EQ(typedNumber(c.text, TypedNumberRule::Leading), c.leading) << '"' << c.text << '"';
  }
}

TEST(VbVal, OverflowGivesLargestFiniteValueAndIsNoNumber) {
  EXPECT_EQ(val("1e400"), DBL_MAX);
  EXPECT_EQ(val("-1e999999999999999999999"), -DBL_MAX);
  EXPECT_EQ(val(std::string(400, '9')), DBL_MAX);
  EXPECT_FALSE(isNumber("1e400"));
  EXPECT_FALSE(isNumber(std::string(400, '9')));
  EXPECT_EQ(val("0.000000000000000000001e-999999999999"), 0.0);
}

TEST(VbVal, NeverReadsPastTheView) {
  // The view ends inside a longer buffer: the digits after it must not count.
  const std::string buffer = "12e5678";
  EXPECT_EQ(val(std::string_view(buffer).substr(0, 3)), 12.0);
  EXPECT_EQ(val(std::string_view(buffer).substr(0, 4)), 12e5);
  EXPECT_TRUE(isNumber(std::string_view(buffer).substr(0, 2)));
}

TEST(VbPrintLine, NumbersCarryTheirSignBlank) {
  EXPECT_EQ(PrintLine().number(3).str(), " 3 ");
  EXPECT_EQ(PrintLine().number(-3).str(), "-3 ");
  EXPECT_EQ(PrintLine().number(0.5).str(), " 0.5 ");
  EXPECT_EQ(PrintLine().number(-0.0).str(), " 0 ");
  EXPECT_EQ(PrintLine().number(0.1f).str(), " 0.1 ");
  EXPECT_EQ(PrintLine().number(-1.5e-7).str(), "-1.5E-07 ");
}

TEST(VbPrintLine, ZonesOfFourteenColumns) {
  // From column 0 a zone separator moves a whole zone on, as from any zone start.
  EXPECT_EQ(PrintLine().zone().text("x").str(), std::string(14, ' ') + "x");
  EXPECT_EQ(PrintLine().text("abc").zone().text("x").str(), "abc" + std::string(11, ' ') + "x");
  const std::string thirteen(13, 'a');
  EXPECT_EQ(PrintLine().text(thirteen).zone().str().size(), 14u);
  const std::string fourteen(14, 'a');
  EXPECT_EQ(PrintLine().text(fourteen).zone().text("x").str(),
            fourteen + std::string(14, ' ') + "x");
  const std::string twenty(20, 'a');
  EXPECT_EQ(PrintLine().text(twenty).zone().zone().str(), twenty + std::string(22, ' '));
}

TEST(VbPrintLine, ColumnsCountCharactersNotBytes) {
  // "fájlnév; " is 9 characters but 11 bytes.
  const std::string line = PrintLine().text("fájlnév; ").zone().text("x").str();
  EXPECT_EQ(line, "fájlnév; " + std::string(5, ' ') + "x");
}

TEST(VbPrintLine, ResultFileLine) {
  // i ; c , E ; s ; N ; dN , A ; dA   as one line of the result file
  PrintLine p;
  p.number(1)
      .text(format(1460.8, "###0.00  "))
      .zone()
      .text(format(1460.82, "####0.00  "))
      .text(format(1.234, "###0.00  "))
      .text(format(1234.0, "######0  "))
      .text(format(56.0, "######0  "))
      .zone()
      .text(format(12.3456, "######0.000  "))
      .text(format(0.5, "######0.000 "));
  EXPECT_EQ(p.str(),
            " 1 1460.80    "  // " 1 " + "1460.80  " = 12 columns, padded to 14
            "1460.82  1.23  1234  56  "  // 25 columns: 14 + 25 = 39, next zone at 42
            "   12.346  0.500 ");
}

TEST(VbDate, MonthDayYearAndTime) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  EXPECT_EQ(dateMdy(t), "03-07-2024");
  EXPECT_EQ(timeHms(t), "09:05:03");
}

}  // namespace
}  // namespace ge::vb
