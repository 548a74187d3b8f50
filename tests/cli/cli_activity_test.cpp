// gammaeval-cli efficiency and activity, run as processes on the synthetic
// example (a calibration source with its certificate, a background, a soil
// and a brick made by `synth --activity-example`): the activities recovered
// agree with the truth the spectra were made from; an absent nuclide is a
// limit; the sheet gives the same numbers; bad certificates and sheets are
// refused with their line and nothing is written or changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;

using ge::clitest::CliRun;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// One example folder for the whole suite: made once, calibrated once.
class CliActivity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("gammaeval_cli_activity_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const CliRun synth = ge::clitest::runCli({"synth", dir_.string(), "--activity-example", "--seed", "1"},
                                             dir_ / "synth.err");
    ASSERT_EQ(synth.exitCode, 0) << synth.err;
    truth_ = nlohmann::json::parse(synth.out);
    const CliRun eff = ge::clitest::runCli({"efficiency", (dir_ / "calibration.spe").string(), "--certificate",
                                            (dir_ / "certificate.csv").string(), "-o",
                                            (dir_ / "efficiency.json").string()},
                                           dir_ / "eff.err");
    ASSERT_EQ(eff.exitCode, 0) << eff.err;
    efficiencyOut_ = eff.out;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static CliRun run(const std::vector<std::string>& args) { return ge::clitest::runCli(args, dir_ / "stderr.txt"); }
  static std::string path(const char* name) { return (dir_ / name).string(); }

  static nlohmann::json sampleTruth(const std::string& file) {
    for (const auto& s : truth_["samples"])
      if (s["file"] == file) return s;
    return {};
  }

  static fs::path dir_;
  static nlohmann::json truth_;
  static std::string efficiencyOut_;
};

fs::path CliActivity::dir_;
nlohmann::json CliActivity::truth_;
std::string CliActivity::efficiencyOut_;

TEST_F(CliActivity, ExampleFolderIsWhatSynthWrites) {
  // The files in examples/activity are seed 1 of the example; made again, they are the same bytes.
  const fs::path example = fs::path(GAMMAEVAL_EXAMPLES) / "activity";
  ASSERT_TRUE(fs::exists(example / "README.md")) << example;
  for (const char* name : {"calibration.spe", "certificate.csv", "background.spe", "soil.spe", "brick.spe",
                           "samples.csv"})
    EXPECT_EQ(slurp(example / name), slurp(dir_ / name)) << name;
}

TEST_F(CliActivity, EfficiencyFileHoldsCurveCovarianceAndResiduals) {
  const auto j = nlohmann::json::parse(slurp(dir_ / "efficiency.json"));
  EXPECT_EQ(nlohmann::json::parse(efficiencyOut_), j);  // printed is written
  const int order = j["order"];
  EXPECT_GE(order, 2);
  EXPECT_LE(order, 5);
  ASSERT_EQ(j["covariance"].size(), static_cast<std::size_t>(order + 1));
  EXPECT_EQ(j["source_spectrum"], "calibration.spe");
  EXPECT_EQ(j["certificate"], "certificate.csv");
  EXPECT_NE(j["nuclear_data_source"].get<std::string>().find("DDEP"), std::string::npos);
  // The curve at each line against the detector's true curve.
  const auto& c = truth_["efficiency_coefficients"];
  ASSERT_GE(j["points"].size(), 10u);
  for (const auto& p : j["points"]) {
    const double x = std::log(p["energy_kev"].get<double>() / 300);
    double lnTrue = 0;
    for (std::size_t i = 0; i < c.size(); ++i) lnTrue += c[i].get<double>() * std::pow(x, static_cast<double>(i));
    EXPECT_NEAR(p["fitted"].get<double>() / std::exp(lnTrue), 1.0, 0.02) << p["energy_kev"];
    EXPECT_LT(std::abs(p["residual_sigmas"].get<double>()), 4) << p["energy_kev"];
  }
}

// Activities of both samples within their uncertainties of the truth; the
// brick's absent Cs-137 is a limit, shown as "< a#".
TEST_F(CliActivity, ActivitiesAgreeWithTheTruth) {
  struct Case {
    const char* file;
    const char* mass;
  };
  for (const Case& c : {Case{"soil.spe", "0.5"}, Case{"brick.spe", "1.2"}}) {
    const CliRun r = run({"activity", path(c.file), "--efficiency", path("efficiency.json"), "--background",
                          path("background.spe"), "--mass", c.mass});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    const auto truth = sampleTruth(c.file)["activity_bq_per_kg"];
    std::map<std::string, nlohmann::json> got;
    for (const auto& n : j["nuclides"]) got[n["name"]] = n;
    for (const char* name : {"K-40", "Ra-226", "Th-232", "Th-228", "U-238"}) {
      ASSERT_TRUE(got.count(name)) << c.file << " " << name;
      const auto& n = got[name];
      const double t = truth[name].get<double>();
      EXPECT_EQ(n["unit"], "Bq/kg");
      EXPECT_TRUE(n["detected"].get<bool>()) << name;
      EXPECT_LT(std::abs(n["value"].get<double>() - t), 3 * n["u"].get<double>()) << c.file << " " << name;
      EXPECT_NEAR(n["U_k2"].get<double>(), 2 * n["u"].get<double>(), 1e-9);
      EXPECT_NEAR(n["activity_bq_per_kg"].get<double>(), n["value"].get<double>(), 1e-9);
      double share = 0;
      for (const auto& b : n["budget"]) share += b["share"].get<double>();
      EXPECT_NEAR(share, 1.0, 1e-9);
      EXPECT_FALSE(n["lines"].empty());
    }
    ASSERT_TRUE(got.count("Cs-137")) << c.file;
    const auto& cs = got["Cs-137"];
    if (truth.contains("Cs-137")) {
      EXPECT_TRUE(cs["detected"].get<bool>());
      EXPECT_LT(std::abs(cs["value"].get<double>() - truth["Cs-137"].get<double>()), 3 * cs["u"].get<double>());
    } else {
      EXPECT_FALSE(cs["detected"].get<bool>());
      EXPECT_LT(cs["value"].get<double>(), cs["decision_threshold"].get<double>());
      EXPECT_GT(cs["detection_limit"].get<double>(), cs["decision_threshold"].get<double>());
      EXPECT_EQ(cs["reported"].get<std::string>().rfind("< ", 0), 0u) << cs["reported"];
    }
    // The index from the three, by hand.
    const double i = got["Ra-226"]["value"].get<double>() / 300 + got["Th-232"]["value"].get<double>() / 200 +
                     got["K-40"]["value"].get<double>() / 3000;
    EXPECT_NEAR(j["indices"]["I"]["value"].get<double>(), i, 1e-9);
    EXPECT_NE(j["nuclear_data_source"].get<std::string>().find("DDEP"), std::string::npos);
  }
}

// Lines above the calibrated range within 5 % of its end are used and marked
// by default; lines further out only with --allow-extrapolation; with
// --refuse-extrapolation none beyond the end.
TEST_F(CliActivity, ExtrapolatedLinesAreMarkedOrRefused) {
  // The curve ends at the highest certified line (Eu-152's strongest lines
  // above 0.1 % reach beyond 1408 keV).
  const double top =
      nlohmann::json::parse(slurp(dir_ / "efficiency.json"))["energy_range_kev"][1].get<double>() + 0.1;
  struct Case {
    const char* flag;
    bool nearUsed, farUsed;  // within 5 % beyond the end, further out
  };
  for (const Case c : {Case{"", true, false}, Case{"--allow-extrapolation", true, true},
                       Case{"--refuse-extrapolation", false, false}}) {
    std::vector<std::string> args = {"activity", path("soil.spe"), "--efficiency", path("efficiency.json")};
    if (*c.flag) args.push_back(c.flag);
    const CliRun r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    int above = 0;
    for (const auto& n : j["nuclides"])
      for (const auto& l : n["lines"]) {
        const double e = l["energy_kev"].get<double>();
        if (e <= top) continue;
        ++above;
        EXPECT_TRUE(l["efficiency_extrapolated"].get<bool>());
        EXPECT_EQ(l["used"].get<bool>(), e <= top * 1.05 ? c.nearUsed : c.farUsed) << c.flag << " " << e;
        if (l["used"].get<bool>()) {
          EXPECT_TRUE(n["extrapolated"].get<bool>()) << n["name"];
        }
      }
    EXPECT_GT(above, 2) << c.flag;  // Bi-214 1764 and 2204, Tl-208 2615, ...
    // Every nuclide asked has a row, with a value here.
    for (const char* name : {"K-40", "Ra-226", "Th-232", "Cs-137"}) {
      bool found = false;
      for (const auto& n : j["nuclides"])
        if (n["name"] == name) {
          found = true;
          EXPECT_EQ(n["status"], name == std::string("K-40") && 1460.8 > top && !c.nearUsed ? "not determined" : "value") << name;
        }
      EXPECT_TRUE(found) << c.flag << " " << name;
    }
  }
}

// A file that holds no live time (an spm count list) is usable with
// --live-time; without it the message names the option. The options give
// the same numbers as the file's own times and calibration.
TEST_F(CliActivity, SpectrumOptionsStandInForWhatTheFileLacks) {
  const CliRun conv = run({"convert", path("soil.spe"), path("soil.spm")});
  ASSERT_EQ(conv.exitCode, 0) << conv.err;
  const CliRun missing = run({"activity", path("soil.spm"), "--efficiency", path("efficiency.json")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find(path("soil.spm") + ": the file holds no live time"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("--live-time"), std::string::npos) << missing.err;
  const CliRun full = run({"activity", path("soil.spe"), "--efficiency", path("efficiency.json")});
  ASSERT_EQ(full.exitCode, 0) << full.err;
  const auto f = nlohmann::json::parse(full.out);
  // The times and the calibration of the SPE file, given by hand.
  const std::string spe = slurp(dir_ / "soil.spe");
  auto after = [&spe](const std::string& tag) {
    const std::size_t at = spe.find(tag);
    std::istringstream in(spe.substr(at + tag.size()));
    std::string line;
    std::getline(in >> std::ws, line);
    return line;
  };
  std::istringstream times(after("$MEAS_TIM:"));
  double live = 0, real = 0;
  times >> live >> real;
  std::istringstream cal(after("$ENER_FIT:"));
  double b = 0, a = 0;
  cal >> b >> a;
  std::string start = after("$DATE_MEA:");
  ASSERT_GT(live, 0);
  // SPE dates are MM/DD/YYYY hh:mm:ss.
  const std::string iso = start.substr(6, 4) + "-" + start.substr(0, 2) + "-" + start.substr(3, 2) + "T" + start.substr(11, 8);
  std::ostringstream calib;
  calib.precision(17);
  // The SPE calibration counts channels from 0, the program's from 1.
  calib << a << "," << (b - a) << ",0";
  const CliRun given = run({"activity", path("soil.spm"), "--efficiency", path("efficiency.json"), "--live-time",
                            std::to_string(live), "--real-time", std::to_string(real), "--start", iso, "--calib",
                            calib.str()});
  ASSERT_EQ(given.exitCode, 0) << given.err;
  const auto g = nlohmann::json::parse(given.out);
  ASSERT_EQ(g["nuclides"].size(), f["nuclides"].size());
  for (std::size_t i = 0; i < f["nuclides"].size(); ++i) {
    EXPECT_EQ(g["nuclides"][i]["name"], f["nuclides"][i]["name"]);
    const double v = f["nuclides"][i]["value"];
    EXPECT_NEAR(g["nuclides"][i]["value"].get<double>(), v, 1e-3 * std::abs(v) + 1e-6) << f["nuclides"][i]["name"];
  }
  const CliRun bad = run({"activity", path("soil.spm"), "--efficiency", path("efficiency.json"), "--live-time", "-5"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("--live-time must be a number > 0"), std::string::npos) << bad.err;
}

// The analysis options of the sample, and the background's own calibration.
TEST_F(CliActivity, AnalysisOptionsAndTheBackgroundsCalibration) {
  struct Case {
    std::vector<std::string> extra;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {{"--auto-calibrate", "natural"}, 0, ""},
      {{"--width", "0.0004,0.35"}, 0, ""},
      {{"--background", path("background.spe"), "--background-calib", "0.4,0.5,0"}, 0, ""},
      {{"--width", "0.0004"}, 1, "--width needs two numbers ssa,ssb"},
      {{"--background", path("background.spe"), "--background-calib", "x"}, 2,
       "--background-calib needs three numbers aa,bb,cc"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"activity", path("soil.spe"), "--efficiency", path("efficiency.json")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CliRun r = run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.extra.back() << "\n" << r.err;
    if (c.exitCode != 0) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      continue;
    }
    const auto j = nlohmann::json::parse(r.out);
    for (const auto& n : j["nuclides"]) {
      if (n["name"] == "K-40") {
        EXPECT_EQ(n["status"], "value") << c.extra.back();
      }
    }
  }
}

// A curve whose Co-60 points lost counts to summing says so, in the file
// and on stderr, naming the lines.
TEST_F(CliActivity, EfficiencyWarnsOnSummingBiasedPoints) {
  const auto clean = nlohmann::json::parse(slurp(dir_ / "efficiency.json"));
  EXPECT_TRUE(clean["warnings"].empty()) << clean["warnings"];
  ASSERT_TRUE(clean["chi2_per_dof"].is_number());
  // The certificate claims 20 % more Co-60 than the source holds: its points fall below the curve.
  std::string cert = slurp(dir_ / "certificate.csv");
  std::istringstream in(cert);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("Co-60,", 0) == 0) {
      std::istringstream f(line.substr(6));
      double act = 0;
      f >> act;
      line = "Co-60," + std::to_string(act * 1.2) + line.substr(line.find(',', 6));
    }
    out += line + "\n";
  }
  spit(dir_ / "cert_co60.csv", out);
  const CliRun r = run({"efficiency", path("calibration.spe"), "--certificate", path("cert_co60.csv"), "-o",
                        path("eff_co60.json")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(slurp(dir_ / "eff_co60.json"));
  std::string all;
  for (const auto& w : j["warnings"]) all += w.get<std::string>() + "\n";
  EXPECT_NE(all.find("Co-60 1332.49 keV"), std::string::npos) << all;
  EXPECT_NE(all.find("coincidence summing"), std::string::npos) << all;
  EXPECT_NE(r.err.find(path("calibration.spe") + ": warning: "), std::string::npos) << r.err;
}

TEST_F(CliActivity, ReportsAreWrittenWhole) {
  const CliRun pdf = run({"activity", path("soil.spe"), "--efficiency", path("efficiency.json"), "--mass", "0.5",
                          "--report", path("soil.pdf")});
  ASSERT_EQ(pdf.exitCode, 0) << pdf.err;
  const std::string bytes = slurp(dir_ / "soil.pdf");
  EXPECT_EQ(bytes.rfind("%PDF-1.4", 0), 0u);
  EXPECT_NE(bytes.find("%%EOF"), std::string::npos);
  const CliRun html = run({"activity", path("brick.spe"), "--efficiency", path("efficiency.json"), "--mass", "1.2",
                           "--report", path("brick.html")});
  ASSERT_EQ(html.exitCode, 0) << html.err;
  const std::string page = slurp(dir_ / "brick.html");
  for (const char* must : {"Cs-137", "&lt; ", "DDEP", "gammaeval 0.", "Building material indices", "calibration.spe",
                           "<svg"})
    EXPECT_NE(page.find(must), std::string::npos) << must;
  // No temporary file is left beside them.
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(CliActivity, SheetGivesTheSameResultsAsSingleRuns) {
  const CliRun r = run({"activity", "--sheet", path("samples.csv"), "-o", path("results.csv")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("[2/2]"), std::string::npos) << r.err;
  std::istringstream csv(slurp(dir_ / "results.csv"));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line.rfind("sample,file,nuclide,unit,value,u,U_k2,decision_threshold,detection_limit,detected", 0), 0u);
  const CliRun one = run({"activity", path("brick.spe"), "--efficiency", path("efficiency.json"), "--background",
                          path("background.spe"), "--mass", "1.2", "--reference-date", "2026-11-03T09:00:00"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  std::map<std::string, double> single;
  std::map<std::string, std::string> status;
  const auto oneJson = nlohmann::json::parse(one.out);
  for (const auto& n : oneJson["nuclides"]) {
    single[n["name"].get<std::string>()] = n["value"].get<double>();
    status[n["name"].get<std::string>()] = n["status"].get<std::string>();
  }
  int rows = 0, brickRows = 0;
  while (std::getline(csv, line)) {
    ++rows;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
    ASSERT_GE(f.size(), 10u) << line;
    if (f[1] != "brick.spe") continue;
    ++brickRows;
    ASSERT_TRUE(single.count(f[2])) << f[2];
    // A row without a value (lines that disagree) has no number to compare, in both.
    if (status[f[2]] != "value") {
      EXPECT_TRUE(f[4].empty()) << line;
      continue;
    }
    EXPECT_NEAR(std::stod(f[4]) / single[f[2]], 1.0, 1e-5) << f[2];
  }
  EXPECT_EQ(brickRows, static_cast<int>(single.size()));
  EXPECT_GT(rows, brickRows);
}

// A bad line is named with its file and line, and the file that was there
// stays as it was.
TEST_F(CliActivity, BadCertificateLinesAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"nuclide,activity_bq,reference_date\nCs-137,2000,2024-01-01\n", "cert.csv:1: "},
      {"nuclide,activity_bq,activity_u_bq,reference_date\nCs-137,2000,20,2024-13-01\n", "cert.csv:2: "},
      {"nuclide,activity_bq,activity_u_bq,reference_date\nCo-60,1500,15,2024-01-01\nCs-137,-2000,20,2024-01-01\n",
       "cert.csv:3: "},
      {"nuclide,activity_bq,activity_u_bq,reference_date\nXx-999,2000,20,2024-01-01\n", "cert.csv:2: "},
      {"nuclide,activity_bq,activity_u_bq,reference_date\nCs-137,lots,20,2024-01-01\n", "cert.csv:2: "},
  };
  const std::string before = "{\"kept\": true}\n";
  for (const Case& c : cases) {
    spit(dir_ / "cert.csv", c.text);
    spit(dir_ / "kept.json", before);
    const CliRun r = run({"efficiency", path("calibration.spe"), "--certificate", path("cert.csv"), "-o",
                          path("kept.json")});
    EXPECT_EQ(r.exitCode, 1) << c.text;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(slurp(dir_ / "kept.json"), before);
  }
}

TEST_F(CliActivity, BadSheetLinesAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"mass_kg,efficiency\n0.5,efficiency.json\n", "sheet.csv:1: "},
      {"file,mass_kg,efficiency\nsoil.spe,0.5,efficiency.json\nbrick.spe,heavy,efficiency.json\n",
       "sheet.csv:3: mass_kg 'heavy' is not a number"},
      {"file,mass_kg,efficiency\nsoil.spe,-1,efficiency.json\n", "sheet.csv:2: mass_kg '-1' must be > 0"},
      {"file,mass_kg,reference_date,efficiency\nsoil.spe,0.5,2026-02-30,efficiency.json\n",
       "sheet.csv:2: reference_date '2026-02-30' is no date"},
      {"file,mass_kg,efficiency\n# a comment\nnone.spe,0.5,efficiency.json\n",
       "sheet.csv:3: spectrum 'none.spe' not found"},
      {"file,mass_kg\nsoil.spe,0.5\n", "sheet.csv:1: no efficiency column"},
      {"file,mass_kg,efficiency,background\nsoil.spe,0.5,efficiency.json,gone.spe\n",
       "sheet.csv:2: background 'gone.spe' not found"},
  };
  const std::string before = "sample,file\nkept,kept.spe\n";
  for (const Case& c : cases) {
    spit(dir_ / "sheet.csv", c.text);
    spit(dir_ / "kept.csv", before);
    const CliRun r = run({"activity", "--sheet", path("sheet.csv"), "-o", path("kept.csv")});
    EXPECT_EQ(r.exitCode, 1) << c.text;
    EXPECT_NE(r.err.find(std::string(path("")) + c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(slurp(dir_ / "kept.csv"), before);
  }
}

TEST_F(CliActivity, BadEfficiencyFilesAndOptionsAreRefused) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"not json", "not an efficiency file"},
      {"{\"order\": 2, \"reference_energy_kev\": 300, \"coefficients\": [1, 2],"
       " \"covariance\": [[1,0,0],[0,1,0],[0,0,1]], \"energy_range_kev\": [50, 2000]}",
       "\"coefficients\" must be 3 numbers"},
      {"{\"order\": 2, \"reference_energy_kev\": 300, \"coefficients\": [1, 2, 3],"
       " \"covariance\": [[1,5,0],[0,1,0],[0,0,1]], \"energy_range_kev\": [50, 2000]}",
       "\"covariance\" is not symmetric"},
      {"{\"order\": 2, \"reference_energy_kev\": 300, \"coefficients\": [1, 2, 3],"
       " \"covariance\": [[1,0,0],[0,1,0],[0,0,1]], \"energy_range_kev\": [2000, 50]}",
       "\"energy_range_kev\" must be"},
  };
  for (const Case& c : cases) {
    spit(dir_ / "bad_eff.json", c.text);
    const CliRun r = run({"activity", path("soil.spe"), "--efficiency", path("bad_eff.json"), "--report",
                          path("never.pdf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(path("bad_eff.json") + ": " + c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "never.pdf"));
  }
  const CliRun date = run({"activity", path("soil.spe"), "--efficiency", path("efficiency.json"),
                           "--reference-date", "yesterday"});
  EXPECT_EQ(date.exitCode, 2);
  EXPECT_NE(date.err.find("--reference-date: 'yesterday' is no date"), std::string::npos) << date.err;
  const CliRun seal = run({"activity", path("soil.spe"), "--efficiency", path("efficiency.json"), "--seal-date",
                           "2027-01-01"});
  EXPECT_EQ(seal.exitCode, 1);
  EXPECT_NE(seal.err.find("the seal date is after the start of the count"), std::string::npos) << seal.err;
}

}  // namespace
