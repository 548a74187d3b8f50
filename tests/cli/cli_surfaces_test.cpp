// gammaeval-cli against hostile surroundings and hostile numbers, run as
// processes on the synthetic activity example: outputs that are the run's
// own inputs, FIFOs and second names where files go or come from, absurd
// calibrations, efficiencies, dates and magnitudes, and bad options. Each
// is refused with one message, and every input is left exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class CliSurfaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("gammaeval_cli_surfaces_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const CliRun synth = ge::clitest::runCli({"synth", dir_.string(), "--activity-example", "--seed", "1"},
                                             dir_ / "synth.err");
    ASSERT_EQ(synth.exitCode, 0) << synth.err;
    const CliRun eff = ge::clitest::runCli({"efficiency", p("calibration.spe"), "--certificate", p("certificate.csv"),
                                            "-o", p("efficiency.json")},
                                           dir_ / "eff.err");
    ASSERT_EQ(eff.exitCode, 0) << eff.err;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static CliRun run(const std::vector<std::string>& args) { return ge::clitest::runCli(args, dir_ / "stderr.txt"); }
  static std::string p(const std::string& name) { return (dir_ / name).string(); }

  // The bytes of every file of the folder (FIFOs as a mark), to show that a
  // refused run changed nothing.
  static std::map<std::string, std::string> folder() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name == "stderr.txt") continue;
      out[name] = e.is_fifo() ? "<fifo>" : e.is_symlink() ? "<link>" : slurp(e.path());
    }
    return out;
  }

  static fs::path dir_;
};

fs::path CliSurfaces::dir_;

struct Hostile {
  const char* name;
  std::vector<std::string> args;  // "@x" stands for the file x of the example folder
  int exitCode;
  const char* message;  // a part of stderr
};

std::vector<std::string> expand(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> out;
  for (const std::string& a : args) out.push_back(a.rfind('@', 0) == 0 ? (dir / a.substr(1)).string() : a);
  return out;
}

// Outputs that are one of the run's inputs, by name or as a second name of
// the same file: before, each destroyed its input and exited 0.
TEST_F(CliSurfaces, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
  fs::create_hard_link(dir_ / "soil.spe", dir_ / "soil_again.html");
  fs::create_hard_link(dir_ / "soil.spe", dir_ / "soil_again.svg");
  const Hostile cases[] = {
      {"certificate", {"efficiency", "@calibration.spe", "--certificate", "@certificate.csv", "-o", "@certificate.csv"},
       1, "one of the files read"},
      {"spectrum", {"efficiency", "@calibration.spe", "--certificate", "@certificate.csv", "-o", "@calibration.spe"},
       1, "one of the files read"},
      {"report over a second name of the spectrum",
       {"activity", "@soil.spe", "--efficiency", "@efficiency.json", "--report", "@soil_again.html"}, 1,
       "one of the files read"},
      {"sheet over itself", {"activity", "--sheet", "@samples.csv", "-o", "@samples.csv"}, 1, "one of the files read"},
      {"sheet over a file it names", {"activity", "--sheet", "@samples.csv", "-o", "@background.spe"}, 1,
       "one of the files read"},
      {"sheet over the efficiency file it names", {"activity", "--sheet", "@samples.csv", "-o", "@efficiency.json"},
       1, "one of the files read"},
      {"plot over a second name of its spectrum", {"plot", "@soil.spe", "--out", "@soil_again.svg"}, 1,
       "one of the files read"},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = folder();
    const CliRun r = run(expand(c.args, dir_));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(folder(), before);
  }
  fs::remove(dir_ / "soil_again.html");
  fs::remove(dir_ / "soil_again.svg");
}

// FIFOs where a file is read or written: before, a read hung for ever and a
// write replaced the FIFO by a regular file.
TEST_F(CliSurfaces, FifosAreNeitherReadNorReplaced) {
  for (const char* name : {"pipe.json", "pipe.html", "pipe.csv"}) ASSERT_EQ(::mkfifo(p(name).c_str(), 0600), 0);
  const Hostile cases[] = {
      {"efficiency into a FIFO",
       {"efficiency", "@calibration.spe", "--certificate", "@certificate.csv", "-o", "@pipe.json"}, 1,
       "not a regular file"},
      {"report into a FIFO", {"activity", "@soil.spe", "--efficiency", "@efficiency.json", "--report", "@pipe.html"},
       1, "not a regular file"},
      {"sheet results into a FIFO", {"activity", "--sheet", "@samples.csv", "-o", "@pipe.csv"}, 1,
       "not a regular file"},
      {"certificate from a FIFO", {"efficiency", "@calibration.spe", "--certificate", "@pipe.csv", "-o", "@x.json"},
       1, "not a regular file"},
      {"efficiency file from a FIFO", {"activity", "@soil.spe", "--efficiency", "@pipe.json"}, 1,
       "not a regular file"},
      {"sheet from a FIFO", {"activity", "--sheet", "@pipe.csv", "-o", "@x.csv"}, 1, "not a regular file"},
      {"spectrum from a FIFO", {"activity", "@pipe.csv", "--efficiency", "@efficiency.json"}, 1,
       "not a regular file"},
      {"spectrum to read from a FIFO", {"read", "@pipe.csv"}, 1, ""},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = folder();
    const CliRun r = run(expand(c.args, dir_));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(folder(), before);
  }
  for (const char* name : {"pipe.json", "pipe.html", "pipe.csv"}) fs::remove(p(name));
}

// Numbers that cannot be results: before, each printed "nuclides": [] or a
// result, with exit 0.
TEST_F(CliSurfaces, NumbersThatCannotBeResultsAreRefused) {
  nlohmann::json eff = nlohmann::json::parse(slurp(dir_ / "efficiency.json"));
  nlohmann::json infinite = eff, nothing = eff, above = eff;
  infinite["coefficients"][0] = 1e300;
  nothing["coefficients"][0] = -1e4;
  above["coefficients"][0] = 1.0;  // ln eps = 1 near E0: eps = 2.7
  spit(dir_ / "eff_infinite.json", infinite.dump());
  spit(dir_ / "eff_nothing.json", nothing.dump());
  spit(dir_ / "eff_above.json", above.dump());
  const std::string certificate = slurp(dir_ / "certificate.csv");
  auto certificateDated = [&](const std::string& name, const std::string& date) {
    std::string text = certificate;
    for (std::size_t at; (at = text.find("2024-01-01T12:00:00")) != std::string::npos;) text.replace(at, 19, date);
    spit(dir_ / name, text);
  };
  certificateDated("cert_future.csv", "2999-01-01");
  certificateDated("cert_after_count.csv", "2026-07-01");  // the count started 2026-06-15
  certificateDated("cert_1800.csv", "1800-01-01");
  const std::vector<std::string> soil = {"activity", "@soil.spe", "--efficiency", "@efficiency.json"};
  auto with = [&soil](std::vector<std::string> extra) {
    std::vector<std::string> a = soil;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  auto efficiencyWith = [](const char* certificateName) {
    return std::vector<std::string>{"efficiency", "@calibration.spe", "--certificate", std::string("@") + certificateName,
                                    "-o", "@new.json"};
  };
  const Hostile cases[] = {
      {"calibration all zero", with({"--calib", "0,0,0"}), 1, "does not rise"},
      {"calibration of huge gain", with({"--calib", "1e300,0,0"}), 1, "outside -1000 keV to 100 MeV"},
      {"calibration of huge offset", with({"--calib", "0.4,1e19,0"}), 1, "outside -1000 keV to 100 MeV"},
      {"calibration falling", with({"--calib", "-0.4,3000,0"}), 1, "does not rise"},
      // Refused by the check of the strongest peaks ("does not fit this
      // spectrum") or first by the refinement on the sample's lines ("does not
      // belong to this spectrum").
      {"gain 0.5 % off", with({"--calib", "0.402,0.9,0"}), 1, "this spectrum"},
      {"efficiency infinite", {"activity", "@soil.spe", "--efficiency", "@eff_infinite.json"}, 1,
       "the efficiency curve gives"},
      {"efficiency zero", {"activity", "@soil.spe", "--efficiency", "@eff_nothing.json"}, 1,
       "the efficiency curve gives"},
      {"efficiency above one", {"activity", "@soil.spe", "--efficiency", "@eff_above.json"}, 1,
       "the efficiency curve gives"},
      {"certificate in the future", efficiencyWith("cert_future.csv"), 1, "is after the start of the count"},
      {"count in the future", with({"--start-date", "2999-01-01"}), 1, "the start of the count 2999-01-01 is in the future"},
      {"certificate after the count", efficiencyWith("cert_after_count.csv"), 1, "is after the start of the count"},
      {"certificate before 1900", efficiencyWith("cert_1800.csv"), 1, "is before 1900"},
      {"reference date after the count", with({"--reference-date", "2026-12-01"}), 1,
       "is after the start of the count"},
      {"seal date after the count", with({"--seal-date", "2999-01-01"}), 1, "the seal date is after the start"},
      {"seal date before 1900", with({"--seal-date", "1899-12-31"}), 1, "the seal date 1899-12-31 is before 1900"},
      {"start of the count before 1900", with({"--start-date", "1850-01-01"}), 1, "is before 1900"},
      {"mass of 1e-300 kg", with({"--mass", "1e-300"}), 2, "--mass"},
      {"mass of 1e300 kg", with({"--mass", "1e300"}), 2, "--mass"},
      {"no nuclide asked for is evaluated", with({"--nuclides", "Xx-999"}), 1, "none of the nuclides asked for"},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = folder();
    const CliRun r = run(expand(c.args, dir_));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(folder(), before);
  }
}

// The example itself still passes every check: the bounds stop absurd
// numbers, not measurements.
TEST_F(CliSurfaces, TheExamplePassesEveryCheck) {
  const CliRun r = run({"activity", p("soil.spe"), "--efficiency", p("efficiency.json"), "--background",
                        p("background.spe"), "--mass", "0.5", "--reference-date", "2026-11-02"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(nlohmann::json::parse(r.out)["nuclides"].empty());
}

TEST_F(CliSurfaces, ReplacedOutputsKeepTheirMode) {
  const fs::path out = dir_ / "private.json";
  spit(out, "old");
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  const CliRun r = run({"efficiency", p("calibration.spe"), "--certificate", p("certificate.csv"), "-o", out.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_NE(slurp(out), "old");
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".new") << e.path();
  fs::remove(out);
}

// Bad options exit with 2, as the README promises, whatever kind of error
// the option parser finds.
TEST_F(CliSurfaces, BadOptionsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"activity", "--no-such-option"},
      {"efficiency", "@calibration.spe"},  // --certificate and -o missing
      {"read"},                            // the file missing
      {"efficiency", "@calibration.spe", "--certificate", "@certificate.csv", "-o", "@x.json", "--order", "9"},
      {"efficiency", "@calibration.spe", "--certificate", "@certificate.csv", "-o", "@x.json", "--calib", "1,2"},
      {"activity", "@soil.spe", "--efficiency", "@efficiency.json", "--calib", "a,b,c"},
      {"fit", "@soil.spe", "--lo", "many"},
      {"no-such-command"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args.back() : std::string()));
    const CliRun r = run(expand(args, dir_));
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(run({"--help"}).exitCode, 0);
  EXPECT_EQ(run({"activity", "--help"}).exitCode, 0);
}

}  // namespace
