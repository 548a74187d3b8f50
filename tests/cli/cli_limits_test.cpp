// gammaeval-cli limits, run as a process: the published side-channel case,
// the fit-continuum form, a background peak, and refused inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;

using ge::clitest::CliRun;

class CliLimits : public ::testing::Test {
 protected:
  CliLimits() {
    static int n = 0;
    dir_ = fs::temp_directory_path() /
           ("gammaeval_cli_limits_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::create_directories(dir_);
  }
  ~CliLimits() override { fs::remove_all(dir_); }

  CliRun run(std::vector<std::string> args) {
    args.insert(args.begin(), "limits");
    return ge::clitest::runCli(args, dir_ / "stderr.txt");
  }

  fs::path dir_;
};

const std::vector<std::string> kPublished = {"--gross", "10394", "--time", "1", "--continuum", "1102",
                                             "--width-ratio", "2", "--w", "0.002458", "--w-rel-u", "0.0478"};

TEST_F(CliLimits, PublishedSideChannelCase) {
  const CliRun r = run(kPublished);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_NEAR(j["decision_threshold"].get<double>(), 0.2325, 0.5e-4);
  EXPECT_NEAR(j["detection_limit"].get<double>(), 0.4745, 1e-4);
  EXPECT_EQ(j["detection_limit_exists"], true);
  EXPECT_FALSE(j.contains("detection_limit_note"));
  EXPECT_NEAR(j["value"].get<double>(), 22.839736, 1e-6);
  EXPECT_NEAR(j["u"].get<double>(), 1.126059, 1e-6);
  EXPECT_EQ(j["detected"], true);
  ASSERT_EQ(j["coverage"].size(), 2u);
  EXPECT_NEAR(j["coverage"][0].get<double>(), 22.839736 - 1.959964 * 1.126059, 1e-5);
  EXPECT_NEAR(j["best_estimate"].get<double>(), j["value"].get<double>(), 1e-9);
  // Every key the calculator promises, in its order.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"best_estimate", "best_estimate_u", "coverage", "decision_threshold",
                                             "detected", "detection_limit", "detection_limit_exists", "u", "value"};
  EXPECT_EQ(keys, expected);  // nlohmann::json sorts keys
}

TEST_F(CliLimits, ContinuumFromAFitAndABackgroundPeak) {
  // The same continuum variance given directly gives the same limits.
  const CliRun fit = run({"--gross", "10394", "--time", "1", "--continuum", "1102", "--continuum-u",
                          std::to_string(std::sqrt(2204.0)), "--w", "0.002458", "--w-rel-u", "0.0478"});
  ASSERT_EQ(fit.exitCode, 0) << fit.err;
  const auto j = nlohmann::json::parse(fit.out);
  EXPECT_NEAR(j["decision_threshold"].get<double>(), 0.2324873, 1e-6);
  // A background peak of 30 +- 2 counts/s over a 100 s count.
  const CliRun bg = run({"--gross", "4000", "--time", "100", "--continuum", "900", "--width-ratio", "1",
                         "--background-rate", "30", "--background-rate-u", "2", "--w", "0.5", "--w-rel-u",
                         "0.05", "--k-alpha", "2.326", "--k-beta", "1.282", "--gamma", "0.1"});
  ASSERT_EQ(bg.exitCode, 0) << bg.err;
  const auto b = nlohmann::json::parse(bg.out);
  EXPECT_NEAR(b["value"].get<double>(), 0.5 * ((4000 - 900) / 100.0 - 30), 1e-12);
  const double u0 = 0.5 * std::sqrt(30 / 100.0 + 900 / 1e4 + 900 / 1e4 + 4.0);
  EXPECT_NEAR(b["decision_threshold"].get<double>(), 2.326 * u0, 1e-9);
  EXPECT_EQ(b["detected"], false);
  // Not detected: the best estimate stays positive and inside the interval.
  EXPECT_GT(b["best_estimate"].get<double>(), 0.0);
  EXPECT_GE(b["best_estimate"].get<double>(), b["coverage"][0].get<double>());
  EXPECT_LE(b["best_estimate"].get<double>(), b["coverage"][1].get<double>());
}

TEST_F(CliLimits, DetectionLimitThatDoesNotExistIsNull) {
  std::vector<std::string> args = kPublished;
  args.back() = "0.7";
  const CliRun r = run(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_TRUE(j["detection_limit"].is_null());
  EXPECT_EQ(j["detection_limit_exists"], false);
  EXPECT_EQ(j["detection_limit_note"],
            "no detection limit exists: k_beta times the relative uncertainty of w is 1 or more");
}

TEST_F(CliLimits, UnusableInputsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string stderrHas;
  };
  auto replaced = [](const std::string& option, const std::string& value) {
    std::vector<std::string> a = kPublished;
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
      if (a[i] == option) a[i + 1] = value;
    return a;
  };
  const Case cases[] = {
      {replaced("--time", "0"), "limits: the counting time must be a number > 0"},
      {replaced("--gross", "-5"), "limits: gross counts must be a number >= 0"},
      {replaced("--w", "0"), "limits: the calibration factor w must be a number > 0"},
      {replaced("--width-ratio", "-1"), "limits: the width ratio must be a number >= 0"},
      {{"--gross", "10", "--time", "1", "--continuum", "3", "--w", "1", "--w-rel-u", "0"},
       "limits: give the continuum's uncertainty with --width-ratio or --continuum-u"},
      {replaced("--w-rel-u", "nan"), "limits: the relative uncertainty of w must be a number >= 0"},
  };
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.stderrHas;
    EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // Both continuum forms at once, or a word where a number belongs: the
  // option parser refuses before anything is computed.
  std::vector<std::string> both = kPublished;
  both.insert(both.end(), {"--continuum-u", "40"});
  for (const auto& args : {both, replaced("--gross", "many")}) {
    const CliRun r = run(args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace
