// gammaeval-cli library (what the library holds, the lines near an energy)
// and --library on efficiency and activity, run as processes; a mixed
// standard of the thirteen usual nuclides goes through efficiency.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "engine/activity/efficiency.h"
#include "engine/activity/iso_date.h"
#include "engine/activity/synthetic_sample.h"
#include "engine/formats/format_writers.h"
#include "engine/library/library_reader.h"

namespace {

namespace fs = std::filesystem;
using ge::clitest::CliRun;

void spit(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class CliLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("gammaeval_cli_library_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  CliRun run(const std::vector<std::string>& args) { return ge::clitest::runCli(args, dir_ / "stderr.txt"); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(CliLibrary, ListsNamedNuclidesWithTheirSources) {
  const CliRun r = run({"library", "Co-60", "Bi-214"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_NE(j["library"].get<std::string>().find("DDEP"), std::string::npos);
  ASSERT_EQ(j["nuclides"].size(), 2u);
  const auto& co = j["nuclides"][0];
  EXPECT_EQ(co["name"], "Co-60");
  EXPECT_EQ(co["half_life"], "5.2711 y");
  EXPECT_FALSE(co["evaluation"].get<std::string>().empty());
  ASSERT_EQ(co["lines"].size(), 2u);
  EXPECT_DOUBLE_EQ(co["lines"][1]["energy"].get<double>(), 1332.492);
  EXPECT_EQ(co["lines"][1]["in_cascade_with"], nlohmann::json::array({1173.228}));
  const auto& bi = j["nuclides"][1];
  EXPECT_EQ(bi["measures"], "Ra-226");
  EXPECT_EQ(bi["daughters"].size(), 2u);
}

TEST_F(CliLibrary, SearchAnswersWhichLinesLieNearAnEnergy) {
  const CliRun r = run({"library", "--search", "351.93", "--tolerance", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_GE(j["lines"].size(), 2u);
  EXPECT_EQ(j["lines"][0]["name"], "Pb-214");
  std::set<std::string> names;
  for (const auto& l : j["lines"]) {
    names.insert(l["name"].get<std::string>());
    EXPECT_LE(std::abs(l["distance_kev"].get<double>()), 1.0);
  }
  EXPECT_TRUE(names.count("Bi-211"));
  // Narrowed to named nuclides.
  const auto only = nlohmann::json::parse(run({"library", "Bi-211", "--search", "351.93", "--tolerance", "1"}).out);
  ASSERT_EQ(only["lines"].size(), 1u);
  EXPECT_EQ(only["lines"][0]["name"], "Bi-211");
  EXPECT_EQ(run({"library", "--search", "-5"}).exitCode, 2);
}

TEST_F(CliLibrary, UnknownNuclideAndBadUserFileAreRefusedByName) {
  const CliRun unknown = run({"library", "Xx-999"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("'Xx-999' is not in the library"), std::string::npos) << unknown.err;
  EXPECT_TRUE(unknown.out.empty());
  spit(dir_ / "mine.txt", "source lab\nnuclide Xx-999 2 0.1 h\n  123.4 0.1 fifty 2 g\n");
  const CliRun bad = run({"library", "--library", path("mine.txt")});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find(path("mine.txt") + ":3: bad emission probability 'fifty'"), std::string::npos) << bad.err;
  spit(dir_ / "mine.txt", "source lab\nnuclide Xx-999 2 0.1 h\n  123.4 0.1 50 2 g\n");
  const CliRun good = run({"library", "Xx-999", "--library", path("mine.txt")});
  ASSERT_EQ(good.exitCode, 0) << good.err;
  const auto j = nlohmann::json::parse(good.out);
  EXPECT_NE(j["library"].get<std::string>().find("with lab"), std::string::npos);
  EXPECT_EQ(j["nuclides"][0]["half_life"], "2 h");
}

// A commercial mixed-gamma standard: the thirteen nuclides its certificate
// names, counted on the example detector; every one is in the library and
// gives efficiency points that lie on the detector's true curve.
TEST_F(CliLibrary, MixedStandardOfThirteenNuclidesGoesThroughEfficiency) {
  const auto& lib = ge::shippedNuclideLibrary();
  ge::SyntheticSetup setup;
  setup.efficiency = ge::exampleDetectorCurve();
  const std::vector<ge::ActivityTruth> certified = {
      {"Am-241", 4000}, {"Cd-109", 40000}, {"Co-57", 1500}, {"Ce-139", 2000}, {"Hg-203", 5000},
      {"Sn-113", 6000}, {"Sr-85", 7000},   {"Cs-134", 1500}, {"Cs-137", 4000}, {"Y-88", 8000},
      {"Zn-65", 12000}, {"Co-60", 5000},   {"Mn-54", 3000}};
  const std::string reference = "2026-01-10T12:00:00";
  ge::SyntheticMeasurement m;
  m.liveTimeSeconds = 20000;
  m.start = "2026-02-01T08:00:00";
  m.withBackground = false;
  m.seed = 7;
  m.activities = ge::decayedActivities(lib, certified, *ge::parseIsoDate(reference), *ge::parseIsoDate(m.start));
  spit(dir_ / "standard.spe", ge::writeSpe(ge::syntheticMeasurement(lib, setup, m)));
  std::string cert = "nuclide,activity_bq,activity_u_bq,reference_date\n";
  for (const auto& c : certified)
    cert += c.nuclide + "," + std::to_string(c.activityBq) + "," + std::to_string(c.activityBq * 0.01) + "," +
            reference + "\n";
  spit(dir_ / "cert.csv", cert);

  const CliRun r =
      run({"efficiency", path("standard.spe"), "--certificate", path("cert.csv"), "-o", path("eff.json")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  std::set<std::string> used;
  for (const auto& p : j["points"]) {
    used.insert(p["nuclide"].get<std::string>());
    const double e = p["energy_kev"].get<double>();
    const double truth = ge::evaluateEfficiency(setup.efficiency, e).efficiency;
    // Points of single lines; a cascade's summing is not in this synthetic
    // spectrum, so every point lies on the curve within its own uncertainty.
    EXPECT_NEAR(p["efficiency"].get<double>() / truth, 1.0, 4 * p["rel_u"].get<double>() + 0.01)
        << p["nuclide"] << " " << e << " keV";
  }
  for (const auto& c : certified) EXPECT_TRUE(used.count(c.nuclide)) << c.nuclide << " gave no point";
  EXPECT_NE(j["nuclear_data_source"].get<std::string>().find("DDEP"), std::string::npos);
}

TEST_F(CliLibrary, CertificateNuclideMissingFromTheLibraryIsNamedWithTheWayToAddIt) {
  const auto& lib = ge::shippedNuclideLibrary();
  ge::SyntheticSetup setup;
  setup.efficiency = ge::exampleDetectorCurve();
  ge::SyntheticMeasurement m;
  m.start = "2026-02-01T08:00:00";
  m.withBackground = false;
  m.activities = {{"Cs-137", 3000}};
  spit(dir_ / "cs.spe", ge::writeSpe(ge::syntheticMeasurement(lib, setup, m)));
  spit(dir_ / "cert.csv",
       "nuclide,activity_bq,activity_u_bq,reference_date\nCs-137,3000,30,2026-02-01\nXx-999,100,1,2026-02-01\n");
  const CliRun r = run({"efficiency", path("cs.spe"), "--certificate", path("cert.csv"), "-o", path("eff.json")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cert.csv:3: nuclide 'Xx-999' is not in the library; add it with --library FILE"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "eff.json"));
  // A bad library file is refused before anything is written.
  spit(dir_ / "mine.txt", "nuclide Xx-999 2 0.1 h\n  123.4 0.1 50\n");
  const CliRun bad = run({"efficiency", path("cs.spe"), "--certificate", path("cert.csv"), "-o", path("eff.json"),
                          "--library", path("mine.txt")});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("mine.txt:2: a line needs"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir_ / "eff.json"));
}

}  // namespace
