// gammaeval-cli calibrate and fit --energy, run as processes on synthetic
// spectra written as spm files and on a real 256-channel background.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

const std::string kK40Background =
    std::string(GAMMAEVAL_TEST_DATA) + "/real/gamma_background_k40_256ch_commadecimal.mca";

constexpr double kTh = 2614.53, kK = 1460.8, kU609 = 609.32, kAnn = 511.0;

// Lines at known channels: E(ch) = aa*ch + bb + cc*ch^2, sigma 2 + 0.0006*E
// channels, on a falling background.
struct Truth {
  double aa, bb, cc;
  std::vector<double> energies;
  int channels = 4096;
  double channelOf(double e) const {
    if (cc == 0) return (e - bb) / aa;
    return (-aa + std::sqrt(aa * aa + 4 * cc * (e - bb))) / (2 * cc);
  }
  double energyAt(double ch) const { return aa * ch + bb + cc * ch * ch; }
};

// The quadratic through Th at 3800, K at 2150 and U at 922.
Truth naturalQuadratic() {
  const double c1 = 3800, c2 = 2150, c3 = 922;
  const double d12 = (kK - kTh) / (c2 - c1), d23 = (kU609 - kK) / (c3 - c2);
  Truth t{};
  t.cc = (d23 - d12) / (c3 - c1);
  t.aa = d12 - t.cc * (c1 + c2);
  t.bb = kTh - t.aa * c1 - t.cc * c1 * c1;
  t.energies = {kTh, kK, kU609};
  return t;
}

class CliCalibrate : public ::testing::Test {
 protected:
  CliCalibrate() {
    static int n = 0;
    dir_ = fs::temp_directory_path() /
           ("gammaeval_cli_calibrate_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::create_directories(dir_);
  }
  ~CliCalibrate() override { fs::remove_all(dir_); }

  // An spm file: the channel count, then the counts.
  std::string spm(const std::string& name, const Truth& t) {
    std::ofstream f(dir_ / name, std::ios::binary);
    f << t.channels << "\n";
    for (int x = 1; x <= t.channels; ++x) {
      double y = 300 * std::exp(-x / 1500.0) + 20;
      for (double e : t.energies) {
        const double s = 0.0006 * e + 1.8, u = (x - t.channelOf(e)) / s;
        y += 60000 * std::exp(-u * u / 2) / (2.50662827 * s);
      }
      f << std::lround(y) << "\n";
    }
    return (dir_ / name).string();
  }

  CliRun run(const std::vector<std::string>& args) {
    return ge::clitest::runCli(args, dir_ / "stderr.txt");
  }

  fs::path dir_;
};

TEST_F(CliCalibrate, EveryNaturalLineModeCalibrates) {
  const Truth t = naturalQuadratic();
  const std::string file = spm("natural.spm", t);
  struct Case {
    const char* mode;
    std::vector<std::string> lines;
    bool quadratic;
  };
  const Case cases[] = {
      {"1", {"tórium 2614 keV", "kálium  1460.8 keV"}, false},
      {"2", {"tórium 2614 keV", "uránsor 609.3 keV"}, false},
      {"3", {"tórium 2614.5 keV", "kálium 1460.8 keV", "uránsor 609.3 keV"}, true},
      {"thkecal", {"kalibráció 2614.5 keV", "kalibráció 1460.8 keV"}, false},
      {"uecal", {"kalibráció 2614.5 keV", "kalibráció 1460.8 keV", "kalibráció 609.3 keV"}, true},
  };
  for (const Case& c : cases) {
    const CliRun r = run({"calibrate", file, "--mode", c.mode});
    ASSERT_EQ(r.exitCode, 0) << c.mode << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["calibrated"], true) << c.mode;
    EXPECT_EQ(j["csatfaktor"], 1.0);
    EXPECT_TRUE(j["messages"].empty()) << c.mode << j["messages"];
    ASSERT_EQ(j["lines"].size(), c.lines.size()) << c.mode;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const auto& l = j["lines"][i];
      EXPECT_EQ(l["name"], c.lines[i]) << c.mode;
      EXPECT_EQ(l["fitted"], true);
      EXPECT_NEAR(l["centroid"].get<double>(), t.channelOf(l["energy"].get<double>()), 0.01) << c.mode;
      EXPECT_TRUE(l["status"] == "minden DA<eps" || l["status"] == "chi2 beállt") << l["status"];
    }
    const double aa = j["aa"], bb = j["bb"], cc = j["cc"];
    // The calibration goes through the lines it used.
    for (const auto& l : j["lines"]) {
      const double ch = t.channelOf(l["energy"].get<double>());
      EXPECT_NEAR(aa * ch + bb + cc * ch * ch, l["energy"].get<double>(), 0.01) << c.mode;
    }
    if (c.quadratic) {
      EXPECT_NEAR(cc, t.cc, 1e-4 * t.cc) << c.mode;
    } else {
      EXPECT_EQ(cc, 0.0) << c.mode;
    }
    EXPECT_NEAR(j["ssa"].get<double>(), 0.0006, 2e-6) << c.mode;
  }
}

TEST_F(CliCalibrate, CsatfaktorScalesTheWindows) {
  Truth t{};
  t.channels = 8192;
  t.aa = (kK - kAnn) / (4300 - 1014.0);
  t.bb = kAnn - t.aa * 1014;
  t.energies = {kAnn, kK};
  const std::string file = spm("wide.spm", t);
  const CliRun r = run({"calibrate", file, "--mode", "4", "--csatfaktor", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["csatfaktor"], 2.0);
  EXPECT_EQ(j["lines"][0]["name"], "annihiláció 511 keV");
  EXPECT_EQ(j["lines"][0]["window"], nlohmann::json::array({980, 1050}));
  EXPECT_EQ(j["lines"][1]["window"], nlohmann::json::array({4100, 4500}));
  EXPECT_NEAR(j["aa"].get<double>(), t.aa, 1e-5 * t.aa);
}

TEST_F(CliCalibrate, LinesOutsideTheSpectrumAreRefused) {
  struct Case {
    const char* mode;
    const char* stderrHas;
  };
  // The 256-channel background has its lines where no window looks.
  const Case cases[] = {
      {"4", "nem lehetett illeszteni (a régi kalibráció marad): annihiláció 511 keV"},
      {"3", "nem lehetett illeszteni (a régi kalibráció marad): uránsor 609.3 keV"},
      // The region refused: "O.K." goes on without it, and the run, at its
      // end without that region, refuses and names it.
      {"uecal", "nem lehetett illeszteni (a régi kalibráció marad): kalibráció 609.3 keV"},
  };
  for (const Case& c : cases) {
    const CliRun r = run({"calibrate", kK40Background, "--mode", c.mode});
    EXPECT_EQ(r.exitCode, 1) << c.mode;
    EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["calibrated"], false);
    EXPECT_EQ(j["aa"], 1.0);  // the start-up calibration stays
    EXPECT_EQ(j["bb"], 0.0);
    EXPECT_EQ(j["messages"][0], "fitgauss hatarai hibasak");
    bool refusedLine = false;
    for (const auto& l : j["lines"]) refusedLine |= l["status"] == "refused";
    EXPECT_TRUE(refusedLine) << c.mode;
  }
  EXPECT_NE(run({"calibrate", kK40Background, "--mode", "6"}).exitCode, 0);
  EXPECT_NE(run({"calibrate", (dir_ / "missing.spm").string(), "--mode", "1"}).exitCode, 0);
}

TEST_F(CliCalibrate, FitAtAnEnergyAsManualCal) {
  Truth t{};
  t.aa = 0.5;
  t.bb = 10;
  t.cc = 0;
  t.channels = 2048;
  t.energies = {500.2};  // channel 980.4, sigma 2.1 channels
  const std::string file = spm("one.spm", t);
  const CliRun r =
      run({"fit", file, "--energy", "500.2", "--calib", "0.5,10,0", "--width", "0.0006,0.15"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["name"], "Manual - 500");
  EXPECT_NEAR(j["fitpar"][2].get<double>(), 980.4, 0.01);
  EXPECT_NEAR(j["energy"].get<double>(), 500.2, 0.01);
  // Window 980 +- 10 expected sigmas (0.45 keV = 0.9 channels), then +-7 fitted start sigmas.
  EXPECT_LE(j["lo"].get<int>(), 971);
  EXPECT_GE(j["hi"].get<int>(), 989);

  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case refused[] = {
      {{"fit", file, "--energy", "500.2"}, "nincs kalibrálva"},
      {{"fit", file, "--energy", "500.2", "--calib", "0,10,0"}, "nincs csatorna"},
      {{"fit", file, "--energy", "500", "--lo", "1", "--hi", "9"}, "excludes"},
      {{"fit", file, "--calib", "0.5,10,0"}, "either --lo and --hi, or --energy"},
  };
  for (const Case& c : refused) {
    const CliRun bad = run(c.args);
    EXPECT_NE(bad.exitCode, 0) << c.err;
    EXPECT_TRUE(bad.out.empty()) << c.err;
    EXPECT_NE(bad.err.find(c.err), std::string::npos) << bad.err;
  }
}

}  // namespace
