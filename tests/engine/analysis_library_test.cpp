// The nuclide library: the shipped file, the reader's located refusals, and
// user files that add, replace and remove lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/library/library_reader.h"

namespace ge {
namespace {

const NuclideLine* lineNear(const Nuclide& n, double e) {
  for (const auto& l : n.lines)
    if (std::abs(l.energyKev - e) < 1e-6) return &l;
  return nullptr;
}

TEST(NuclideLibrary, ShippedFileReadsAndNamesItsSource) {
  const auto r = readNuclideLibrary(shippedNuclideLibraryText(), "nuclides.txt");
  ASSERT_TRUE(r.ok()) << *r.error;
  EXPECT_NE(r.library.source.find("DDEP"), std::string::npos);
  EXPECT_EQ(shippedNuclideLibrary().nuclides.size(), r.library.nuclides.size());
}

TEST(NuclideLibrary, ShippedFileCoversTheSeriesFalloutAndCalibrationSources) {
  const auto& lib = shippedNuclideLibrary();
  for (const char* name :
       {"U-238", "Th-234", "Pa-234m", "Ra-226", "Pb-214", "Bi-214", "Pb-210", "U-235", "Th-232", "Ac-228",
        "Th-228", "Ra-224", "Pb-212", "Bi-212", "Tl-208", "K-40", "Cs-137", "Cs-134", "Co-60", "I-131", "Be-7",
        "Na-22", "Mn-54", "Am-241", "Eu-152", "Ba-133", "Co-57", "Annihilation", "Pb-KX", "Bi-KX"}) {
    const Nuclide* n = lib.find(name);
    ASSERT_NE(n, nullptr) << name;
    EXPECT_FALSE(n->lines.empty()) << name;
    for (const auto& l : n->lines) {
      EXPECT_GT(l.energyKev, 0) << name;
      EXPECT_GT(l.emissionProbability, 0) << name;
      EXPECT_GE(l.emissionProbabilityUnc, 0) << name;
    }
  }
}

// Key lines as the evaluations give them (the LNE-LNHB tables the file is
// converted from: Cs-137 CEA/LNE-LNHB 2023, K-40 CEA-LNHB 2025, Tl-208
// Surrey 2010, Ac-228 IFIN-HH 2009, Bi-211 ANL 2011); a slip shows here.
TEST(NuclideLibrary, ShippedKeyLines) {
  struct Row {
    const char* nuclide;
    double energy, probability;
  };
  const Row rows[] = {{"Cs-137", 661.6553, 0.8501}, {"Co-60", 1332.492, 0.999826}, {"K-40", 1460.822, 0.1034},
                      {"Tl-208", 2614.511, 0.99755}, {"Bi-214", 609.312, 0.4549}, {"Pb-212", 238.632, 0.436},
                      {"Am-241", 59.5409, 0.3592}, {"U-235", 185.720, 0.570},
                      // The neighbours of K-40 and Pb-214 that activities correct for.
                      {"Ac-228", 1459.131, 0.0087}, {"Bi-211", 351.03, 0.1300}};
  const auto& lib = shippedNuclideLibrary();
  for (const auto& row : rows) {
    const Nuclide* n = lib.find(row.nuclide);
    ASSERT_NE(n, nullptr) << row.nuclide;
    bool found = false;
    for (const auto& l : n->lines)
      if (std::abs(l.energyKev - row.energy) < 1e-6) {
        found = true;
        EXPECT_NEAR(l.emissionProbability, row.probability, 1e-9) << row.nuclide;
      }
    EXPECT_TRUE(found) << row.nuclide << " " << row.energy;
  }
  EXPECT_NEAR(lib.find("Tl-208")->branchingFromParent, 0.3593, 1e-12);
  EXPECT_EQ(lib.find("Tl-208")->parent, "Bi-212");
  EXPECT_NEAR(lib.find("Cs-137")->halfLifeSeconds / (365.2422 * 86400), 30.018, 1e-9);
  EXPECT_EQ(lib.find("Annihilation")->halfLifeSeconds, 0);
  EXPECT_EQ(lib.find("Bi-211")->parent, "U-235");
  EXPECT_NEAR(lib.find("Bi-211")->halfLifeSeconds, 2.15 * 60, 1e-9);
}

TEST(NuclideLibrary, ReadsHeaderLinesKindsAndComments) {
  const auto r = readNuclideLibrary(
      "# test\nsource My lab 2024 # comment\r\n\nnuclide X-1 2 0.1 h from Y-2 0.5\n  100 0.1 50 1\n"
      "  200 0.2 10 0.5 x\nnuclide Y-2 0 0 s\n  511 0 100 0 a\n",
      "lib.txt");
  ASSERT_TRUE(r.ok()) << *r.error;
  EXPECT_EQ(r.library.source, "My lab 2024");
  ASSERT_EQ(r.library.nuclides.size(), 2u);
  const auto& x = r.library.nuclides[0];
  EXPECT_EQ(x.name, "X-1");
  EXPECT_DOUBLE_EQ(x.halfLifeSeconds, 7200);
  EXPECT_DOUBLE_EQ(x.halfLifeUncSeconds, 360);
  EXPECT_EQ(x.parent, "Y-2");
  EXPECT_DOUBLE_EQ(x.branchingFromParent, 0.5);
  ASSERT_EQ(x.lines.size(), 2u);
  EXPECT_DOUBLE_EQ(x.lines[0].emissionProbability, 0.5);
  EXPECT_EQ(x.lines[1].kind, LineKind::XRay);
  EXPECT_EQ(r.library.nuclides[1].lines[0].kind, LineKind::Annihilation);
}

struct BadLibrary {
  const char* name;
  const char* text;
  const char* message;
};

class BadLibraryFile : public ::testing::TestWithParam<BadLibrary> {};

TEST_P(BadLibraryFile, RefusedWithFileAndLine) {
  const auto r = readNuclideLibrary(GetParam().text, "user.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(*r.error, GetParam().message);
  EXPECT_TRUE(r.library.nuclides.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadLibraryFile,
    ::testing::Values(
        BadLibrary{"NoSource", "nuclide A 1 0 s\n 1 0 1 0\n", "user.txt:0: no 'source' line naming where the data come from"},
        BadLibrary{"LineBeforeNuclide", "source s\n100 1 1 1\n", "user.txt:2: line '100' before any 'nuclide'"},
        BadLibrary{"TextEnergy", "source s\nnuclide A 1 0 s\n1oo 0 1 0\n", "user.txt:3: bad energy '1oo' (0 < E <= 20000 keV)"},
        BadLibrary{"NegativeEnergy", "source s\nnuclide A 1 0 s\n-5 0 1 0\n", "user.txt:3: bad energy '-5' (0 < E <= 20000 keV)"},
        BadLibrary{"InfiniteProbability", "source s\nnuclide A 1 0 s\n5 0 inf 0\n",
                   "user.txt:3: bad emission probability 'inf' (0..200 %)"},
        BadLibrary{"NanUncertainty", "source s\nnuclide A 1 0 s\n5 nan 1 0\n", "user.txt:3: bad energy uncertainty 'nan'"},
        BadLibrary{"TooFewColumns", "source s\nnuclide A 1 0 s\n5 0 1\n", "user.txt:3: a line needs: ENERGY dE PROBABILITY dP [g|x|a [NUCLEUS FROM TO]]"},
        BadLibrary{"BadKind", "source s\nnuclide A 1 0 s\n5 0 1 0 q\n", "user.txt:3: unknown line kind 'q' (g, x or a)"},
        BadLibrary{"BadUnit", "source s\nnuclide A 1 0 weeks\n", "user.txt:2: unknown half-life unit 'weeks' (s, m, h, d or y)"},
        BadLibrary{"BadBranching", "source s\nnuclide A 1 0 s from B 1.5\n", "user.txt:2: bad branching '1.5' (0 < b <= 1)"},
        BadLibrary{"BadName", "source s\nnuclide A/B 1 0 s\n", "user.txt:2: bad nuclide name 'A/B'"},
        BadLibrary{"MissingFrom", "source s\nnuclide A 1 0 s of B 1\n",
                   "user.txt:2: expected 'from' after the half-life unit, found 'of'"}),
    [](const ::testing::TestParamInfo<BadLibrary>& row) { return std::string(row.param.name); });

TEST(NuclideLibrary, ZeroByteInsideTextIsSeen) {
  const std::string text("source s\nnuclide A 1 0 s\n5 0\0 1 0\n", 30);
  const auto r = readNuclideLibrary(text, "user.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(*r.error, "user.txt:3: line holds a zero byte");
}

TEST(NuclideLibrary, OverlongLineRefused) {
  const std::string text = "source s\nnuclide A 1 0 s\n" + std::string(5000, ' ') + "1 0 1 0\n";
  const auto r = readNuclideLibrary(text, "u.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(*r.error, "u.txt:3: line longer than 4096 characters");
}

TEST(NuclideLibrary, UserFileAddsReplacesAndRemovesLines) {
  const auto& base = shippedNuclideLibrary();
  const auto r = mergeNuclideLibrary(base,
                                     "source my measurements\n"
                                     "nuclide Cs-137 30.1 0.1 y\n"
                                     "  661.659 0.003 85.1 0.2\n"   // replaces
                                     "  32.0 0.1 5.6 0.1 x\n"       // adds
                                     "nuclide Co-60 5.27 0.01 y\n"
                                     "  1173.228 0 0 0\n"           // removes
                                     "nuclide Xx-99 1 0 d\n"
                                     "  123.4 0.1 50 1\n",          // new nuclide
                                     "mine.txt");
  ASSERT_TRUE(r.ok()) << *r.error;
  const Nuclide* cs = r.library.find("Cs-137");
  ASSERT_NE(cs, nullptr);
  ASSERT_EQ(cs->lines.size(), base.find("Cs-137")->lines.size() + 1);
  EXPECT_NE(lineNear(*cs, 32.0), nullptr);
  ASSERT_NE(lineNear(*cs, 661.659), nullptr);
  EXPECT_DOUBLE_EQ(lineNear(*cs, 661.659)->emissionProbability, 0.851);
  EXPECT_NEAR(cs->halfLifeSeconds / (365.2422 * 86400), 30.1, 1e-9);
  ASSERT_EQ(r.library.find("Co-60")->lines.size(), 1u);
  EXPECT_DOUBLE_EQ(r.library.find("Co-60")->lines[0].energyKev, 1332.492);
  ASSERT_NE(r.library.find("Xx-99"), nullptr);
  EXPECT_NE(r.library.source.find("my measurements"), std::string::npos);
  EXPECT_NE(r.library.source.find("DDEP"), std::string::npos);
  // The shipped value is untouched.
  EXPECT_DOUBLE_EQ(lineNear(*base.find("Cs-137"), 661.6553)->emissionProbability, 0.8501);
}

TEST(NuclideLibrary, BadUserFileLeavesTheLibraryAsItWas) {
  const auto& base = shippedNuclideLibrary();
  const auto r = mergeNuclideLibrary(base, "nuclide Cs-137 30 0 y\n 661.657 0 85 0\n 700 zero 1 0\n", "mine.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(*r.error, "mine.txt:3: bad energy uncertainty 'zero'");
  EXPECT_EQ(r.library.nuclides.size(), base.nuclides.size());
  EXPECT_DOUBLE_EQ(lineNear(*r.library.find("Cs-137"), 661.6553)->emissionProbability, 0.8501);
  EXPECT_EQ(r.library.source, base.source);
}

}  // namespace
}  // namespace ge
