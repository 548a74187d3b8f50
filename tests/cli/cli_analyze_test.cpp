// gammaeval-cli analyze as a user runs it: a measured germanium spectrum
// calibrated without knowing the gain, the calibration stored in the file,
// bad library files, files with nothing to analyse, and which spectrum of a
// file that holds several.
#include <gtest/gtest.h>
#include <unistd.h>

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

// Kelp in a Marinelli beaker, 8192 channels, vendor calibration 0.37844 keV/channel.
const std::string kMendocino = std::string(GAMMAEVAL_TEST_DATA) + "/analysis/mendocino.spe";

class CliAnalyze : public ::testing::Test {
 protected:
  CliAnalyze() {
    static int n = 0;
    dir_ = fs::temp_directory_path() /
           ("gammaeval_cli_analyze_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::create_directories(dir_);
  }
  ~CliAnalyze() override { fs::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& text) {
    std::ofstream f(dir_ / name, std::ios::binary);
    f << text;
    return (dir_ / name).string();
  }

  // An spm file: the channel count, then one count per line.
  std::string spm(const std::string& name, const std::vector<int>& counts) {
    std::string text = std::to_string(counts.size()) + "\n";
    for (int c : counts) text += std::to_string(c) + "\n";
    return file(name, text);
  }

  CliRun run(const std::vector<std::string>& args) { return ge::clitest::runCli(args, dir_ / "stderr.txt"); }

  fs::path dir_;
};

bool hasNuclide(const nlohmann::json& j, const std::string& name) {
  for (const auto& n : j["nuclides"])
    if (n["name"] == name) return true;
  return false;
}

// Every number in the output is finite (JSON would print a NaN as null).
void expectNoNull(const nlohmann::json& j) {
  if (j.is_object() || j.is_array()) {
    for (const auto& v : j) expectNoNull(v);
  } else {
    EXPECT_FALSE(j.is_null());
  }
}

TEST_F(CliAnalyze, FindsTheGainOfTheKelpSpectrumFromNaturalLinesAndIdentifiesPotassium) {
  const CliRun r = run({"analyze", kMendocino, "--auto-calibrate", "natural"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  expectNoNull(j);
  const auto& c = j["calibration"];
  EXPECT_EQ(c["source"], "auto");
  // Gain at the middle of the 8192 channels, where a quadratic term would show.
  const double gain = c["aa"].get<double>() + 2 * c["cc"].get<double>() * 4096;
  EXPECT_NEAR(gain, 0.3784, 0.3784e-3);
  ASSERT_GE(c["lines"].size(), 3u);
  for (const auto& l : c["lines"]) EXPECT_LT(std::fabs(l["residual_kev"].get<double>()), 1.0) << l.dump();
  EXPECT_TRUE(hasNuclide(j, "K-40")) << j["nuclides"].dump();
  ASSERT_GE(j["peaks"].size(), 20u);
  // The K-40 line is among the peaks, assigned to K-40.
  bool k40 = false;
  for (const auto& p : j["peaks"]) {
    for (const auto& a : p["assigned"]) k40 = k40 || (a["nuclide"] == "K-40" && std::fabs(p["energy"].get<double>() - 1460.8) < 1.5);
    const auto& region = p["region"];
    EXPECT_LE(region[0].get<double>(), p["centroid"].get<double>());
    EXPECT_GE(region[1].get<double>(), p["centroid"].get<double>());
  }
  EXPECT_TRUE(k40);
  for (const auto& u : j["unassigned"]) {
    ASSERT_TRUE(u.is_number_unsigned());
    EXPECT_LT(u.get<std::size_t>(), j["peaks"].size());
    EXPECT_TRUE(j["peaks"][u.get<std::size_t>()]["assigned"].empty());
  }
}

TEST_F(CliAnalyze, UsesTheCalibrationStoredInTheFileUnlessGivenOne) {
  const CliRun stored = run({"analyze", kMendocino, "--no-recalibrate"});
  ASSERT_EQ(stored.exitCode, 0) << stored.err;
  const auto s = nlohmann::json::parse(stored.out);
  EXPECT_EQ(s["calibration"]["source"], "file");
  // $MCA_CAL: E = 0.378444 k with k = channel - 1, so aa = 0.378444 and bb = -aa.
  EXPECT_NEAR(s["calibration"]["aa"].get<double>(), 0.378444, 1e-9);
  EXPECT_NEAR(s["calibration"]["bb"].get<double>(), -0.378444, 1e-9);
  EXPECT_TRUE(s["calibration"]["lines"].empty());
  EXPECT_FALSE(s["calibration"].contains("recalibration"));

  // Refined on the sample's own lines unless asked not to: a few hundredths
  // of a keV here, with the lines it rests on.
  const CliRun refined = run({"analyze", kMendocino});
  ASSERT_EQ(refined.exitCode, 0) << refined.err;
  const auto r = nlohmann::json::parse(refined.out);
  EXPECT_EQ(r["calibration"]["source"], "file");
  ASSERT_TRUE(r["calibration"].contains("recalibration"));
  EXPECT_TRUE(r["calibration"]["recalibration"]["applied"].get<bool>());
  EXPECT_GE(r["calibration"]["recalibration"]["lines"].size(), 10u);
  EXPECT_LT(std::abs(r["calibration"]["recalibration"]["largest_change_kev"].get<double>()), 0.3);

  const CliRun given = run({"analyze", kMendocino, "--calib", "0.37844,0,0", "--from", "1000", "--to", "2000"});
  ASSERT_EQ(given.exitCode, 0) << given.err;
  const auto g = nlohmann::json::parse(given.out);
  EXPECT_EQ(g["calibration"]["source"], "given");
  ASSERT_FALSE(g["peaks"].empty());
  for (const auto& p : g["peaks"]) {
    EXPECT_GE(p["energy"].get<double>(), 1000 - 5);
    EXPECT_LE(p["energy"].get<double>(), 2000 + 5);
  }
  EXPECT_TRUE(hasNuclide(g, "K-40")) << g["nuclides"].dump();
}

TEST_F(CliAnalyze, RefusesABadLibraryFileNamingItsLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* where;  // file:line expected in the message
  };
  const std::vector<Case> cases = {
      {"energy.txt", "nuclide Xx-1 1 0.1 d\n  abc 0.1 50 1 g\n", "energy.txt:2"},
      {"orphan.txt", "# a line before any nuclide\n  661.657 0.003 85 0.2 g\n", "orphan.txt:2"},
      {"unit.txt", "nuclide Xx-1 1 0.1 weeks\n", "unit.txt:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lib = file(c.name, c.text);
    const CliRun r = run({"analyze", kMendocino, "--library", lib});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
  }
  const CliRun missing = run({"analyze", kMendocino, "--library", (dir_ / "none.txt").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("none.txt"), std::string::npos) << missing.err;
}

TEST_F(CliAnalyze, AUserLibraryLineIsUsed) {
  // A made-up nuclide whose only line is the K-40 energy is then found too.
  const std::string lib = file("user.txt", "nuclide Zz-99 10 1 d\n  1460.82 0.01 50 1 g\n");
  const CliRun r = run({"analyze", kMendocino, "--library", lib, "--from", "1400", "--to", "1500"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  bool zz = false;
  for (const auto& p : j["peaks"])
    for (const auto& a : p["assigned"]) zz = zz || a["nuclide"] == "Zz-99";
  EXPECT_TRUE(zz) << r.out;
}

TEST_F(CliAnalyze, FilesWithNothingToAnalyseGiveAReasonNotACrash) {
  struct Case {
    std::string name;
    std::string path;
  };
  std::vector<int> flat(1024, 100);
  std::vector<int> spike(1024, 0);
  spike[500] = 100000;
  std::vector<int> saturated(2048, 2147483647);
  const std::vector<Case> cases = {
      {"empty spe", file("empty.spe", "")},
      {"empty spm", file("empty.spm", "")},
      {"zero channels", spm("zero.spm", {})},
      {"one channel", spm("one.spm", {7})},
      {"flat", spm("flat.spm", flat)},
      {"one spike", spm("spike.spm", spike)},
      {"saturated", spm("saturated.spm", saturated)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun r = run({"analyze", c.path});
    ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode << " " << r.err;
    if (r.exitCode == 1) {
      EXPECT_TRUE(r.out.empty());
      EXPECT_FALSE(r.err.empty());
    } else {
      expectNoNull(nlohmann::json::parse(r.out));
    }
  }
  // A file with no channels cannot be calibrated from lines: refused, naming the file.
  const CliRun empty = run({"analyze", cases[0].path});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_NE(empty.err.find("empty.spe"), std::string::npos) << empty.err;
}

TEST_F(CliAnalyze, RejectsBadOptionsWithoutReadingFurther) {
  EXPECT_EQ(run({"analyze", kMendocino, "--calib", "1,2"}).exitCode, 2);
  EXPECT_EQ(run({"analyze", kMendocino, "--width", "x,1"}).exitCode, 2);
  EXPECT_EQ(run({"analyze", kMendocino, "--threshold", "-1"}).exitCode, 2);
  EXPECT_EQ(run({"analyze", kMendocino, "--from", "2000", "--to", "1000"}).exitCode, 2);
  EXPECT_NE(run({"analyze", kMendocino, "--calib", "1,0,0", "--auto-calibrate", "natural"}).exitCode, 0);
  const CliRun missing = run({"analyze", (dir_ / "absent.spe").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("absent.spe"), std::string::npos);
}

// The user counts spectra from 1: a number the file does not hold is
// refused in that count, and a number it holds picks that spectrum.
TEST_F(CliAnalyze, SpectrumNumbersCountFromOne) {
  std::string table = "<<PMCA SPECTRUM>>\n<<DATA>>\nChannel\tE\tA\tB\n";
  auto peakAt = [](int ch, double centre) {
    return std::to_string(static_cast<int>(50 + 2000 * std::exp(-0.5 * (ch - centre) * (ch - centre) / 4.0)));
  };
  for (int ch = 1; ch <= 512; ++ch) table += std::to_string(ch) + "\t0\t" + peakAt(ch, 200) + "\t" + peakAt(ch, 300) + "\n";
  table += "<<END>>\n";
  const std::string two = file("two.mca", table);
  const std::string one = spm("one.spm", std::vector<int>(512, 50));
  struct Case {
    std::string path;
    std::string number;
    std::string message;  // empty: analysed
  };
  const std::vector<Case> cases = {
      {two, "3", ": holds 2 spectra (1 to 2), not 3"},
      {one, "2", ": holds 1 spectrum, not 2"},
      {two, "2", ""},
      {two, "1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " --spectrum " + c.number);
    const CliRun r = run({"analyze", c.path, "--spectrum", c.number, "--calib", "1,0,0"});
    if (!c.message.empty()) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_TRUE(r.out.empty());
      EXPECT_EQ(r.err, c.path + c.message + "\n");
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    ASSERT_FALSE(j["peaks"].empty());
    // The peak of spectrum 1 is at channel 200, of spectrum 2 at 300.
    const double expected = c.number == "1" ? 200 : 300;
    const nlohmann::json* strongest = &j["peaks"][0];
    for (const auto& p : j["peaks"])
      if (p["significance"].get<double>() > (*strongest)["significance"].get<double>()) strongest = &p;
    EXPECT_NEAR((*strongest)["centroid"].get<double>(), expected, 1.0);
  }
  // A bad option, as every bad option: exit 2 before the file is read.
  const CliRun zero = run({"analyze", two, "--spectrum", "0"});
  EXPECT_EQ(zero.exitCode, 2);
  EXPECT_EQ(zero.err, "--spectrum counts from 1\n");
}

}  // namespace

