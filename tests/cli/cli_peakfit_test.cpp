// gammaeval-cli peakfit as a user runs it, and the sandwich uncertainties
// that `fit` prints beside its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;

using ge::clitest::CliRun;

const std::string kK40Background =
    std::string(GAMMAEVAL_TEST_DATA) + "/real/gamma_background_k40_256ch_commadecimal.mca";

class CliPeakFit : public ::testing::Test {
 protected:
  CliPeakFit() {
    static int n = 0;
    dir_ = fs::temp_directory_path() /
           ("gammaeval_cli_peakfit_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::create_directories(dir_);
  }
  ~CliPeakFit() override { fs::remove_all(dir_); }

  // An spm file: the channel count, then one count per line.
  std::string spm(const std::string& name, const std::vector<int>& counts) {
    std::ofstream f(dir_ / name, std::ios::binary);
    f << counts.size() << "\n";
    for (int c : counts) f << c << "\n";
    return (dir_ / name).string();
  }

  CliRun run(const std::vector<std::string>& args) { return ge::clitest::runCli(args, dir_ / "stderr.txt"); }

  fs::path dir_;
};

// Expected counts, rounded: peaks (area, centroid, sigma) on a constant.
std::vector<int> peaks(const std::vector<std::array<double, 3>>& list, double background) {
  std::vector<int> counts;
  for (int x = 1; x <= 256; ++x) {
    double v = background;
    for (const auto& p : list) {
      const double t = (x - p[1]) / p[2];
      v += p[0] * std::exp(-t * t / 2) / (2.5066282746310002 * p[2]);
    }
    counts.push_back(static_cast<int>(std::lround(v)));
  }
  return counts;
}

TEST_F(CliPeakFit, OnePeakGivesTheDocumentedFields) {
  const std::string file = spm("one.spm", peaks({{30000, 120.4, 3}}, 50));
  const CliRun r = run({"peakfit", file, "--lo", "100", "--hi", "140", "--at", "120", "--calib", "0.5,2,0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  for (const char* key : {"lo", "hi", "peaks", "background", "background_err", "background_reference", "parameters",
                          "values", "covariance", "cost", "deviance", "dof", "p_value", "status", "status_text",
                          "niter", "residuals"})
    EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_FALSE(j.contains("us_per_fit"));
  ASSERT_EQ(j["peaks"].size(), 1u);
  const auto& p = j["peaks"][0];
  for (const char* key :
       {"centroid", "centroid_err", "area", "area_err", "sigma", "sigma_err", "energy", "energy_err", "fwhm_kev"})
    EXPECT_TRUE(p.contains(key)) << key;
  EXPECT_FALSE(p.contains("tail_fraction"));
  EXPECT_FALSE(p.contains("step"));
  EXPECT_NEAR(p["centroid"].get<double>(), 120.4, 0.01);
  EXPECT_NEAR(p["area"].get<double>(), 30000, 3 * p["area_err"].get<double>());
  EXPECT_NEAR(p["sigma"].get<double>(), 3, 0.01);
  EXPECT_NEAR(p["energy"].get<double>(), 0.5 * p["centroid"].get<double>() + 2, 1e-9);
  EXPECT_NEAR(p["fwhm_kev"].get<double>(), p["sigma"].get<double>() * 2.354820045 * 0.5, 1e-6);
  EXPECT_EQ(j["status"], "converged");
  EXPECT_EQ(j["cost"], "poisson");
  EXPECT_EQ(j["dof"], 41 - 5);
  EXPECT_EQ(j["residuals"].size(), 41u);
  EXPECT_EQ(j["covariance"].size(), 5u);
  EXPECT_EQ(j["parameters"], nlohmann::json({"b0", "b1", "area1", "centroid1", "sigma1"}));
}

// Two peaks 1.2 FWHM apart, found by the search, share one width by default.
TEST_F(CliPeakFit, DoubletFoundBySearchSharesAWidth) {
  const std::string file = spm("two.spm", peaks({{40000, 110.2, 2.5}, {12000, 117.3, 2.5}}, 30));
  const CliRun r = run({"peakfit", file, "--lo", "90", "--hi", "138", "--peaks", "2", "--repeat", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["peaks"].size(), 2u);
  EXPECT_NEAR(j["peaks"][0]["centroid"].get<double>(), 110.2, 0.05);
  EXPECT_NEAR(j["peaks"][1]["centroid"].get<double>(), 117.3, 0.1);
  EXPECT_NEAR(j["peaks"][1]["area"].get<double>(), 12000, 3 * j["peaks"][1]["area_err"].get<double>());
  EXPECT_EQ(j["peaks"][0]["sigma"], j["peaks"][1]["sigma"]);
  EXPECT_EQ(j["parameters"][2], "sigma");
  EXPECT_GT(j["us_per_fit"].get<double>(), 0);
}

TEST_F(CliPeakFit, TailStepAndIntegrationAddTheirFields) {
  const std::string file = spm("one.spm", peaks({{30000, 120.4, 3}}, 50));
  const CliRun r = run({"peakfit", file, "--lo", "95", "--hi", "145", "--at", "120", "--tail", "--background",
                        "step", "--integrate", "--cost", "chi2"});
  ASSERT_NE(r.exitCode, 2) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  const auto& p = j["peaks"][0];
  for (const char* key : {"tail_fraction", "tail_fraction_err", "tail_length", "tail_length_err", "step", "step_err"})
    EXPECT_TRUE(p.contains(key)) << key;
  EXPECT_EQ(j["cost"], "chi2");
}

// Widths tied to the width calibration: sigma follows from the energy.
TEST_F(CliPeakFit, CalibratedWidths) {
  // E = 0.5 ch + 2 keV; sigma(E) = 0.01 E + 0.7 keV -> at ch 120.4: E 62.2, sigma 1.322 keV = 2.644 ch.
  const std::string file = spm("one.spm", peaks({{30000, 120.4, 2.644}}, 50));
  const CliRun r =
      run({"peakfit", file, "--lo", "100", "--hi", "140", "--at", "120", "--calib", "0.5,2,0", "--width", "0.01,0.7"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["parameters"], nlohmann::json({"b0", "b1", "area1", "centroid1"}));
  EXPECT_NEAR(j["peaks"][0]["sigma"].get<double>(), (0.01 * (0.5 * 120.4 + 2) + 0.7) / 0.5, 0.01);
}

TEST_F(CliPeakFit, RealK40Line) {
  const CliRun r = run({"peakfit", kK40Background, "--lo", "172", "--hi", "196"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["peaks"].size(), 1u);
  const double c = j["peaks"][0]["centroid"];
  EXPECT_GT(c, 180);
  EXPECT_LT(c, 190);
  EXPECT_GT(j["p_value"].get<double>(), 0.001);
}

struct RefusedCase {
  std::vector<std::string> args;
  int exitCode;
  const char* err;
};

TEST_F(CliPeakFit, RefusalsAndBadOptions) {
  const std::string file = spm("one.spm", peaks({{30000, 120.4, 3}}, 50));
  const RefusedCase cases[] = {
      {{"--lo", "200", "--hi", "300"}, 1, "refused: the region 200..300 is not inside channels 1..256\n"},
      {{"--lo", "100", "--hi", "140", "--at", "150"}, 1,
       "refused: the start centroid 150 is outside the region 100..140\n"},
      {{"--lo", "118", "--hi", "122"}, 1, "refused: the region has 5 channels; fitting 5 parameters needs at least 6\n"},
      {{"--lo", "100", "--hi", "140", "--cost", "ml"}, 2, "--cost must be poisson, chi2 or lsq\n"},
      {{"--lo", "100", "--hi", "140", "--background", "cubic"}, 2, "--background must be linear, quadratic or step\n"},
      {{"--lo", "100", "--hi", "140", "--widths", "tied"}, 2, "--widths must be free, shared or calibrated\n"},
      {{"--lo", "100", "--hi", "140", "--at", "101,102,103,104,105,106,107,108,109"}, 2,
       "--at needs one to eight numbers c1,c2,...\n"},
      {{"--lo", "100", "--hi", "140", "--at", "120,x"}, 2, "--at needs one to eight numbers c1,c2,...\n"},
      {{"--lo", "100", "--hi", "140", "--calib", "1,2"}, 2, "--calib needs three numbers aa,bb,cc\n"},
      {{"--lo", "100", "--hi", "140", "--width", "nan,1"}, 2, "--width needs two numbers ssa,ssb\n"},
  };
  for (const RefusedCase& c : cases) {
    std::vector<std::string> args{"peakfit", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  const CliRun missing = run({"peakfit", (dir_ / "none.spm").string(), "--lo", "1", "--hi", "20"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err, "");
  EXPECT_EQ(missing.out, "");
}

// A fit that ends without converging prints what it has and exits with 1.
TEST_F(CliPeakFit, UnconvergedFitExitsWithOne) {
  const std::string file = spm("one.spm", peaks({{30000, 120.4, 3}}, 50));
  const CliRun r = run({"peakfit", file, "--lo", "100", "--hi", "140", "--at", "116", "--max-iter", "1"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["status"], "iteration limit");
  EXPECT_EQ(j["niter"], 1);
  EXPECT_EQ(r.err, "iteration limit: no convergence within 1 iterations\n");
}

// `fit` keeps its own fields and adds the sandwich uncertainties: for a peak
// of 30000 counts on 50 per channel the area's is near the Poisson value,
// where the inverse normal matrix alone gives a fraction of it.
TEST_F(CliPeakFit, FitAddsSandwichUncertainties) {
  const std::string file = spm("one.spm", peaks({{30000, 120.4, 3}}, 50));
  const CliRun r = run({"fit", file, "--lo", "100", "--hi", "140"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_TRUE(j.contains("fiterr_sandwich"));
  ASSERT_EQ(j["fiterr_sandwich"].size(), 5u);
  const double area = j["fitpar"][0], sandwich = j["fiterr_sandwich"][0], plain = j["fiterr"][0];
  const double background = 50 * 2.5 * 2.3548 * 3;
  EXPECT_GT(sandwich, std::sqrt(area));
  EXPECT_LT(sandwich, 2 * std::sqrt(area + background));
  EXPECT_LT(plain, 0.2 * sandwich);
  for (const auto& v : j["fiterr_sandwich"]) EXPECT_GT(v.get<double>(), 0);
}

}  // namespace
