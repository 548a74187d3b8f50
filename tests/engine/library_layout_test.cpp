// The library layout's decay data beyond lines (evaluation, daughters, the
// levels that tell cascades), the coverage a laboratory needs, user files
// that override and add, located refusals, and the energy search.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/library/library_query.h"
#include "engine/library/library_reader.h"

namespace ge {
namespace {

const NuclideLine* lineAt(const Nuclide& n, double e) {
  for (const auto& l : n.lines)
    if (std::abs(l.energyKev - e) < 0.01) return &l;
  return nullptr;
}

TEST(LibraryCoverage, HoldsTheNuclidesALaboratoryReports) {
  const auto& lib = shippedNuclideLibrary();
  for (const char* name :
       {// natural series and K-40
        "K-40", "U-238", "Th-234", "Pa-234m", "U-234", "Th-230", "Ra-226", "Rn-222", "Pb-214", "Bi-214", "Pb-210",
        "U-235", "Th-231", "Pa-231", "Ac-227", "Th-227", "Ra-223", "Rn-219", "Pb-211", "Bi-211", "Tl-207",
        "Th-232", "Ra-228", "Ac-228", "Th-228", "Ra-224", "Rn-220", "Pb-212", "Bi-212", "Tl-208",
        // calibration
        "Na-22", "Cr-51", "Mn-54", "Co-57", "Co-58", "Co-60", "Zn-65", "Sr-85", "Y-88", "Cd-109", "Sn-113",
        "Ba-133", "Cs-134", "Cs-137", "Ce-139", "Eu-152", "Eu-154", "Eu-155", "Hg-203", "Am-241",
        // fallout and reactor
        "I-131", "I-132", "Te-132", "Ba-140", "La-140", "Ce-141", "Ce-144", "Pr-144", "Ru-103", "Ru-106",
        "Rh-106", "Zr-95", "Nb-95", "Sb-125", "Ag-110m",
        // activation, medical, cosmogenic
        "Sc-46", "Fe-59", "Co-56", "Ir-192", "Se-75", "Na-24", "Mn-56", "F-18", "Ga-67", "Ga-68", "Tc-99m",
        "In-111", "I-123", "I-125", "Lu-177", "Tl-201", "Be-7",
        // not nuclides
        "Annihilation", "Pb-KX", "Bi-KX", "Ba-KX"}) {
    const Nuclide* n = lib.find(name);
    ASSERT_NE(n, nullptr) << name;
    // No gamma line of at least 0.1 % per decay: listed with their decay
    // data (Ru-106 is measured through Rh-106, Rn-222 through Pb-214 and
    // Bi-214, Ac-227 through its daughters).
    const std::string s = name;
    if (s != "Ru-106" && s != "Rn-222" && s != "Ac-227") {
      EXPECT_FALSE(n->lines.empty()) << name;
    }
  }
}

// The chain branchings are computed from the tables' daughter branchings
// along every path: Bi-214 is reached from Ra-226 through Pb-214 and At-218.
TEST(LibraryCoverage, ChainBranchingsFollowEveryPath) {
  const auto& lib = shippedNuclideLibrary();
  struct Row {
    const char* nuclide;
    const char* measures;
    double branching;
  };
  for (const Row& r : {Row{"Bi-214", "Ra-226", 1.0}, Row{"Pb-214", "Ra-226", 0.99978},
                       Row{"Tl-208", "Bi-212", 0.3593}, Row{"Pa-234m", "U-238", 1.0},
                       Row{"Pa-234", "U-238", 0.0015}, Row{"Bi-211", "U-235", 1.0}, Row{"Tl-207", "U-235", 0.99724},
                       Row{"Ac-228", "Th-232", 1.0}, Row{"Rh-106", "Ru-106", 1.0}}) {
    const Nuclide* n = lib.find(r.nuclide);
    ASSERT_NE(n, nullptr) << r.nuclide;
    EXPECT_EQ(n->parent, r.measures) << r.nuclide;
    EXPECT_NEAR(n->branchingFromParent, r.branching, 2e-5) << r.nuclide;
  }
  const Nuclide* bi212 = lib.find("Bi-212");
  ASSERT_EQ(bi212->daughters.size(), 2u);
  EXPECT_NEAR(bi212->daughters[0].fraction + bi212->daughters[1].fraction, 1.0, 1e-9);
}

TEST(LibraryCascade, CoSixtyLinesAreInCascadeAndOtherNucleiAreNot) {
  const auto& lib = shippedNuclideLibrary();
  const Nuclide& co = *lib.find("Co-60");
  const NuclideLine* a = lineAt(co, 1173.228);
  const NuclideLine* b = lineAt(co, 1332.492);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(inCascade(co, *a, *b));
  EXPECT_TRUE(inCascade(co, *b, *a));
  EXPECT_FALSE(inCascade(co, *a, *a));
  // Bi-212's lines come from two nuclei (Tl-208 after alpha, Po-212 after
  // beta): never in cascade across them.
  const Nuclide& bi = *lib.find("Bi-212");
  const NuclideLine* tl = lineAt(bi, 39.858);
  const NuclideLine* po = lineAt(bi, 727.330);
  ASSERT_TRUE(tl && po);
  EXPECT_FALSE(inCascade(bi, *tl, *po));
  // Cs-137's 661.66 keV line ends on the ground state alone.
  const Nuclide& cs = *lib.find("Cs-137");
  const NuclideLine* g = lineAt(cs, 661.6553);
  ASSERT_NE(g, nullptr);
  for (const auto& l : cs.lines) EXPECT_FALSE(inCascade(cs, *g, l)) << l.energyKev;
}

TEST(LibraryCascade, ThroughIntermediateLevels) {
  const auto r = readNuclideLibrary(
      "source test\n"
      "nuclide X-1 1 0 d\n"
      "  100 0 10 1 g Y-1 3 2\n"
      "  200 0 10 1 g Y-1 2 1\n"
      "  300 0 10 1 g Y-1 1 0\n"
      "  400 0 10 1 g Y-1 4 0\n",
      "t.txt");
  ASSERT_TRUE(r.ok()) << *r.error;
  const Nuclide& n = r.library.nuclides[0];
  EXPECT_TRUE(inCascade(n, n.lines[0], n.lines[2]));   // 3->2, 2->1 feeds 1->0
  EXPECT_FALSE(inCascade(n, n.lines[0], n.lines[3]));  // 4->0 starts above
}

TEST(LibraryLayout, OldLayoutStillReads) {
  const auto r = readNuclideLibrary(
      "source mine\nnuclide Q-1 10 1 d from P-1 0.5\n  100.0 0.1 50 1 g\n  200 0.1 5 1\n", "old.txt");
  ASSERT_TRUE(r.ok()) << *r.error;
  const Nuclide& n = r.library.nuclides[0];
  EXPECT_EQ(n.lines.size(), 2u);
  EXPECT_EQ(n.lines[0].levelFrom, -1);
  EXPECT_TRUE(n.evaluation.empty());
  EXPECT_TRUE(n.daughters.empty());
}

struct BadLine {
  const char* text;
  std::size_t line;
  const char* problem;
};

class LibraryRefusal : public ::testing::TestWithParam<BadLine> {};

TEST_P(LibraryRefusal, NamesFileLineAndProblemAndKeepsTheBase) {
  const BadLine& b = GetParam();
  const auto& base = shippedNuclideLibrary();
  const auto r = mergeNuclideLibrary(base, b.text, "mine.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error->find("mine.txt:" + std::to_string(b.line) + ": "), std::string::npos) << *r.error;
  EXPECT_NE(r.error->find(b.problem), std::string::npos) << *r.error;
  EXPECT_EQ(r.library.nuclides.size(), base.nuclides.size());
  EXPECT_EQ(r.library.source, base.source);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LibraryRefusal,
    ::testing::Values(BadLine{"nuclide X-1 1 0 d\n  100 0 1 0 g Y-1 1 2\n", 2, "bad levels"},
                      BadLine{"nuclide X-1 1 0 d\n  100 0 1 0 g Y-1 2\n", 2, "a line needs"},
                      BadLine{"nuclide X-1 1 0 d\n  100 0 1 0 q Y-1 2 1\n", 2, "unknown line kind"},
                      BadLine{"nuclide X-1 1 0 d\n  evaluation\n", 2, "'evaluation' needs a text"},
                      BadLine{"nuclide X-1 1 0 d\n\n  daughter Y-1 150\n", 3, "bad branching"},
                      BadLine{"nuclide X-1 1 0 d\n  daughter Y-1\n", 2, "a daughter needs"},
                      BadLine{"# mine\ndaughter Y-1 50\n", 2, "before any 'nuclide'"},
                      BadLine{"nuclide X-1 1 0 d\n  100 0 1 0 g Y-1 -1 0\n", 2, "bad levels"}));

TEST(LibraryUserFile, OverridesOneLineAndAddsANuclide) {
  const auto& base = shippedNuclideLibrary();
  const Nuclide& cs = *base.find("Cs-137");
  const auto r = mergeNuclideLibrary(base,
                                     "source lab values 2026\n"
                                     "nuclide Cs-137 30.05 0.08 y\n"
                                     "  661.657 0.003 85.10 0.20 g\n"
                                     "nuclide Xx-999 2 0.1 h\n"
                                     "  evaluation own measurement\n"
                                     "  daughter Yy-999 100 B-\n"
                                     "  123.4 0.1 50 2 g\n",
                                     "mine.txt");
  ASSERT_TRUE(r.ok()) << *r.error;
  EXPECT_EQ(r.library.nuclides.size(), base.nuclides.size() + 1);
  const Nuclide& cs2 = *r.library.find("Cs-137");
  EXPECT_EQ(cs2.lines.size(), cs.lines.size());  // replaced, not added
  ASSERT_NE(lineAt(cs2, 661.657), nullptr);
  EXPECT_NEAR(lineAt(cs2, 661.657)->emissionProbability, 0.8510, 1e-12);
  EXPECT_NEAR(cs2.halfLifeSeconds, 30.05 * 365.2422 * 86400, 1);
  // The nuclide keeps its evaluation and says which file changed it.
  EXPECT_NE(cs2.evaluation.find(cs.evaluation), std::string::npos);
  EXPECT_NE(cs2.evaluation.find("lab values 2026"), std::string::npos);
  const Nuclide& x = *r.library.find("Xx-999");
  EXPECT_EQ(x.evaluation, "own measurement");
  ASSERT_EQ(x.daughters.size(), 1u);
  EXPECT_EQ(x.daughters[0].mode, "B-");
  EXPECT_NE(r.library.source.find("lab values 2026"), std::string::npos);
  // The shipped library is untouched.
  EXPECT_EQ(base.find("Xx-999"), nullptr);
}

TEST(LibrarySearch, NearestFirstWithinTheTolerance) {
  const auto& lib = shippedNuclideLibrary();
  const auto near = linesNear(lib, 351.93, 1.0);
  ASSERT_GE(near.size(), 2u);
  EXPECT_EQ(near[0].nuclide->name, "Pb-214");
  bool bi211 = false;
  for (const auto& m : near) {
    EXPECT_LE(std::abs(m.distanceKev), 1.0);
    bi211 = bi211 || m.nuclide->name == "Bi-211";
  }
  EXPECT_TRUE(bi211);
  EXPECT_TRUE(linesNear(lib, 351.93, -1).empty());
  EXPECT_EQ(halfLifeText(30.018 * 365.2422 * 86400), "30.018 y");
  EXPECT_EQ(halfLifeText(1188), "19.8 m");
  EXPECT_EQ(halfLifeText(0), "");
}

}  // namespace
}  // namespace ge
