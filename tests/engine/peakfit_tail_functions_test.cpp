// The tail functions and the small dense solver of the peak fits against
// known values.
#include "engine/peakfit/tail_functions.h"

#include "engine/peakfit/dense_cholesky.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ge::peakfit {
namespace {

// exp(x^2) erfc(x), reference values computed with mpmath at 30 digits.
TEST(ScaledErfc, MatchesReferenceValues) {
  struct Case {
    double x, value;
  };
  for (const Case& c : {Case{0, 1}, Case{0.5, 0.6156903441929259}, Case{1, 0.4275835761558070},
                        Case{5, 0.1107046377330686}, Case{24.9, 0.02263998777604951}, Case{30, 0.018795888861416751},
                        Case{100, 0.0056416137829894}}) {
    EXPECT_NEAR(erfcxNonNegative(c.x), c.value, 1e-12 * c.value + 1e-15) << c.x;
  }
  // The two formulas meet at 25 without a step.
  EXPECT_NEAR(erfcxNonNegative(25 - 1e-12), erfcxNonNegative(25 + 1e-12), 1e-12);
  EXPECT_TRUE(std::isfinite(erfcxNonNegative(1e300)));
}

// Upper tail of the chi-square distribution at its tabulated 95 % and 1 %
// quantiles (the 50 and 100 degree quantiles as tabulated to 10 digits, whose
// tails mpmath gives as 0.049999996 and 0.050000000025), and Q(1, x) = exp(-x).
TEST(ChiSquareTail, MatchesQuantileTables) {
  struct Case {
    int dof;
    double quantile, tail;
  };
  for (const Case& c : {Case{1, 3.841458820694124, 0.05}, Case{2, 5.991464547107979, 0.05},
                        Case{10, 18.30703805327515, 0.05}, Case{50, 67.50480702, 0.05},
                        Case{100, 124.3421134, 0.05}, Case{5, 15.08627246938899, 0.01},
                        Case{30, 50.89218131151707, 0.01}}) {
    EXPECT_NEAR(chiSquareUpperTail(c.quantile, c.dof), c.tail, 1e-8) << c.dof;
  }
  for (double x : {0.1, 1.0, 7.5, 40.0}) EXPECT_NEAR(upperGammaQ(1, x), std::exp(-x), 1e-14 * (1 + std::exp(-x)));
  EXPECT_EQ(chiSquareUpperTail(0, 10), 1);
  EXPECT_EQ(chiSquareUpperTail(-3, 10), 1);
  EXPECT_EQ(chiSquareUpperTail(INFINITY, 10), 0);
  EXPECT_GE(chiSquareUpperTail(1e6, 3), 0);
}

// Scaled Cholesky: exact solution and inverse of a badly scaled system (an
// area of 1e8 beside a centroid of 1e3), refusal of singular and indefinite
// matrices.
TEST(ScaledCholesky, SolvesInvertsAndRefuses) {
  // A = D B D with B = [[4, 2, 0.4], [2, 3, 0.5], [0.4, 0.5, 2]], D = diag(1e4, 1, 1e-3).
  const double d[3] = {1e4, 1, 1e-3};
  const double b[3][3] = {{4, 2, 0.4}, {2, 3, 0.5}, {0.4, 0.5, 2}};
  SymmetricMatrix a;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a.m[r][c] = d[r] * b[r][c] * d[c];
  ScaledCholesky chol;
  ASSERT_TRUE(chol.factor(a, 3));
  const double x[3] = {1.5e-4, -2.0, 3e3};
  double rhs[3] = {};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) rhs[r] += a.m[r][c] * x[c];
  double solved[3];
  chol.solve(rhs, solved);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(solved[k], x[k], 1e-12 * std::fabs(x[k])) << k;
  SymmetricMatrix inv;
  chol.inverse(inv);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // (A A^-1)(r, c) d_c / d_r is the identity of the unscaled system.
      double v = 0;
      for (int k = 0; k < 3; ++k) v += a.m[r][k] * inv.m[k][c];
      EXPECT_NEAR(v * d[c] / d[r], r == c ? 1.0 : 0.0, 1e-12) << r << "," << c;
      EXPECT_EQ(inv.m[r][c], inv.m[c][r]);
    }

  SymmetricMatrix singular;  // rows 1 and 2 equal
  const double s[3][3] = {{2, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) singular.m[r][c] = s[r][c];
  EXPECT_FALSE(chol.factor(singular, 3));
  SymmetricMatrix indefinite = singular;
  indefinite.m[2][2] = 0.5;
  EXPECT_FALSE(chol.factor(indefinite, 3));
  SymmetricMatrix zeroDiagonal = a;
  zeroDiagonal.m[1][1] = 0;
  EXPECT_FALSE(chol.factor(zeroDiagonal, 3));
  SymmetricMatrix nan = a;
  nan.m[2][2] = std::nan("");
  EXPECT_FALSE(chol.factor(nan, 3));
}

}  // namespace
}  // namespace ge::peakfit
