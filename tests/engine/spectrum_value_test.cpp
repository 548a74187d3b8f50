#include "engine/spectrum/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace ge {
namespace {

// A file's polynomial in the zero-based index must give the same energy as the
// program's calibration at the matching 1-based channel.
TEST(SpectrumValue, ProgramCalibrationMatchesFilePolynomial) {
  struct Case { std::vector<double> c; };
  for (const Case& tc : {Case{{-0.5, 0.3784}}, Case{{1.25, 0.719, 2.5e-7}}, Case{{0, 1, 0, 0}}}) {
    EnergyPolynomial p{tc.c};
    auto cal = programCalibration(p);
    ASSERT_TRUE(cal.has_value());
    for (double ch : {1.0, 17.5, 4096.0, 16384.0}) {
      double program = cal->aa * ch + cal->bb + cal->cc * ch * ch;
      EXPECT_NEAR(program, p(ch - 1), 1e-9 * (1 + std::abs(program))) << ch;
    }
  }
  EXPECT_FALSE(programCalibration(EnergyPolynomial{{1.0}}).has_value());
  EXPECT_FALSE(programCalibration(EnergyPolynomial{{0, 1, 0, 1e-12}}).has_value());
}

TEST(SpectrumValue, FormatNamesAreDistinct) {
  std::set<std::string> names;
  for (int f = 0; f <= static_cast<int>(SpectrumFormat::Tka); ++f)
    names.insert(formatName(static_cast<SpectrumFormat>(f)));
  EXPECT_EQ(names.size(), 11u);
}

}  // namespace
}  // namespace ge
