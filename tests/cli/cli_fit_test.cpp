#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;

using ge::clitest::CliRun;

const std::string kK40Background = std::string(GAMMAEVAL_TEST_DATA) + "/real/gamma_background_k40_256ch_commadecimal.mca";

class CliFit : public ::testing::Test {
 protected:
  CliFit() {
    static int n = 0;
    dir_ = fs::temp_directory_path() / ("gammaeval_cli_fit_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::create_directories(dir_);
  }
  ~CliFit() override { fs::remove_all(dir_); }

  // A PMCA file with the given counts in channels 1..n.
  std::string pmca(const std::string& name, const std::vector<int>& counts) {
    std::ofstream f(dir_ / name, std::ios::binary);
    f << "<<PMCA SPECTRUM>>\n<<DATA>>\n";
    for (int c : counts) f << c << "\n";
    f << "<<END>>\n";
    return (dir_ / name).string();
  }

  CliRun run(const std::vector<std::string>& args) {
    return ge::clitest::runCli(args, dir_ / "stderr.txt");
  }

  fs::path dir_;
};

// A peak of area 30000, sigma 3 at channel 120.4 on 50 counts per channel.
std::vector<int> peakCounts() {
  std::vector<int> counts;
  for (int x = 1; x <= 256; ++x) {
    const double t = (x - 120.4) / 3;
    counts.push_back(static_cast<int>(std::lround(30000 * std::exp(-t * t / 2) / (2.50662827 * 3) + 50)));
  }
  return counts;
}

TEST_F(CliFit, RealK40LineGivesAFullResult) {
  const CliRun r = run({"fit", kK40Background, "--lo", "172", "--hi", "196"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  for (const char* key : {"lo", "hi", "fitpar", "fiterr", "redchi", "status", "status_text", "niter", "net",
                          "net_err", "sigma_kev", "energy", "messages"})
    EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_FALSE(j.contains("us_per_fit"));
  EXPECT_LE(j["lo"].get<int>(), 172);  // widened to +-5 start sigmas
  EXPECT_GE(j["hi"].get<int>(), 196);
  ASSERT_EQ(j["fitpar"].size(), 5u);
  ASSERT_EQ(j["fiterr"].size(), 5u);
  const int status = j["status"];
  EXPECT_TRUE(status == 2 || status == 4) << status;
  EXPECT_EQ(j["status_text"], status == 2 ? "minden DA<eps" : "chi2 beállt");
  EXPECT_EQ(j["fitted"], true);
  EXPECT_FALSE(j.contains("reason"));
  const double centroid = j["fitpar"][2];
  EXPECT_GT(centroid, 180);
  EXPECT_LT(centroid, 190);
  EXPECT_GT(j["net"].get<double>(), 0);
  EXPECT_GT(j["net_err"].get<double>(), 0);
  EXPECT_EQ(j["energy"].get<double>(), centroid);  // uncalibrated: E = channel
  EXPECT_TRUE(j["messages"].empty());
}

TEST_F(CliFit, CalibratedStartAndWidthInKev) {
  const std::string file = pmca("peak.mca", peakCounts());
  // 0.5 keV per channel, width 1.5 keV = 3 channels: start from the calibration.
  const CliRun r = run({"fit", file, "--lo", "110", "--hi", "130", "--type", "0", "--calib", "0.5,10,0",
                        "--width", "0,1.5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_LE(j["lo"].get<int>(), 120 - 21);  // +-7 calibrated sigmas
  EXPECT_GE(j["hi"].get<int>(), 120 + 21);
  const double centroid = j["fitpar"][2], sigma = j["fitpar"][1];
  EXPECT_NEAR(centroid, 120.4, 0.01);
  EXPECT_NEAR(sigma, 3, 0.01);
  EXPECT_NEAR(j["fitpar"][0].get<double>(), 30000, 30);
  EXPECT_DOUBLE_EQ(j["energy"].get<double>(), 0.5 * centroid + 10);
  EXPECT_NEAR(j["sigma_kev"].get<double>(), 0.5 * sigma, 1e-6);
  EXPECT_NEAR(j["net"].get<double>(), 30000, 200);
}

TEST_F(CliFit, RepeatTimesTheSameFitAndPrintsOnce) {
  const std::vector<std::string> args = {"fit", kK40Background, "--lo", "172", "--hi", "196"};
  const CliRun once = run(args);
  std::vector<std::string> repeated = args;
  repeated.insert(repeated.end(), {"--repeat", "200"});
  const CliRun r = run(repeated);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  auto j = nlohmann::json::parse(r.out);
  ASSERT_TRUE(j.contains("us_per_fit"));
  EXPECT_GT(j["us_per_fit"].get<double>(), 0);
  j.erase("us_per_fit");
  EXPECT_EQ(j, nlohmann::json::parse(once.out));
}

TEST_F(CliFit, FlatRegionEndsWithTheZeroPivotMessage) {
  const std::string file = pmca("flat.mca", std::vector<int>(100, 40));
  const CliRun r = run({"fit", file, "--lo", "40", "--hi", "60"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["status"], 3);
  EXPECT_EQ(j["status_text"], "rossz felé indult");
  EXPECT_EQ(j["fitted"], false);
  EXPECT_EQ(j["reason"], "nullával osztott, változtass a paramétereken");
  EXPECT_EQ(j["niter"], 0);
  EXPECT_EQ(j["net"], 0);
  EXPECT_EQ(j["messages"], nlohmann::json::array({"nullával osztott, változtass a paramétereken"}));
  EXPECT_NE(r.err.find("nullával osztott"), std::string::npos);
}

TEST_F(CliFit, RefusedInputs) {
  const std::string file = pmca("peak.mca", peakCounts());
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* err;
  };
  const Case cases[] = {
      {{"fit", file, "--lo", "254", "--hi", "256"}, 1, "fitgauss hatarai hibasak"},
      {{"fit", file, "--lo", "0", "--hi", "20", "--type", "2"}, 1, "fitgauss hatarai hibasak"},
      {{"fit", file, "--lo", "110", "--hi", "130", "--calib", "1,x,0"}, 2, "--calib needs three numbers"},
      {{"fit", file, "--lo", "110", "--hi", "130", "--width", "0.1"}, 2, "--width needs two numbers"},
      {{"fit", file, "--lo", "110", "--hi", "130", "--type", "0", "--calib", "0,0,0"}, 1,
       "a kalibráció meredeksége a csúcsnál nulla"},
      {{"fit", (dir_ / "missing.mca").string(), "--lo", "110", "--hi", "130"}, 1, "missing.mca"},
  };
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.err;
    EXPECT_TRUE(r.out.empty()) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

}  // namespace
