// gammaeval-cli synth and batch as processes: a synthetic batch is written,
// evaluated, and the summary, the result files, the exit code and the
// progress lines are what a user of the command sees.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;

using ge::clitest::CliRun;

class CliBatch : public ::testing::Test {
 protected:
  CliBatch() {
    static int n = 0;
    dir_ = fs::temp_directory_path() /
           ("gammaeval_cli_batch_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::create_directories(dir_);
  }
  ~CliBatch() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  std::string slurp(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  CliRun run(const std::vector<std::string>& args) {
    return ge::clitest::runCli(args, dir_ / "stderr.txt");
  }

  fs::path dir_;
};

TEST_F(CliBatch, SynthThenBatchRecoversTheTruth) {
  const CliRun synth = run({"synth", dir_.string(), "--seed", "5"});
  ASSERT_EQ(synth.exitCode, 0) << synth.err;
  const auto truth = nlohmann::json::parse(synth.out);
  ASSERT_EQ(truth["samples"].size(), 3u);

  const CliRun r = run({"batch", (dir_ / "pelda.ana").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["spectra_evaluated"], 4);
  EXPECT_EQ(j["lines_fitted"], 28);
  EXPECT_EQ(j["lines_failed"], 0);
  EXPECT_EQ(j["stopped"], false);
  EXPECT_TRUE(j["error"].is_null());
  EXPECT_TRUE(j["messages"].empty());
  ASSERT_EQ(j["spectra"].size(), 4u);
  EXPECT_EQ(j["spectra"][0]["kind"], "hatter");
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& sample = j["spectra"][k + 1];
    EXPECT_EQ(sample["file"], truth["samples"][k]["file"]);
    for (const auto& line : sample["lines"]) {
      const double a = line["activity_bq_per_kg"];
      const double da = line["activity_error"];
      const double t = truth["samples"][k]["activity_bq_per_kg"][line["line"].get<int>() - 1];
      EXPECT_LT(std::abs(a - t), 4 * da) << sample["file"] << " line " << line["line"];
    }
  }
  // The result files beside the ana file, one progress line per spectrum.
  EXPECT_EQ(slurp("fitres.txt").rfind("csucshely #, ", 0), 0u);
  EXPECT_NE(slurp("fres_exc.txt").find("\nminta3.spm; "), std::string::npos);
  EXPECT_NE(r.err.find("hatter.spm: 7 of 7 lines fitted\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("minta3.spm: 7 of 7 lines fitted\n"), std::string::npos) << r.err;
}

TEST_F(CliBatch, StopAfterAnswersCancelAtTheNthShownFit) {
  ASSERT_EQ(run({"synth", dir_.string(), "--noiseless"}).exitCode, 0);
  put("stop.ana",
      "h\nh\nh\nvonal, 2, 1, 8192\n609.32, 0.038, 0.4549\n1460.8, 0.018, 0.1066\n"
      "kalabc, 0.3363, 1.2, 2e-9\nter, minta1.spm, 0, 40000, 500\nter, minta2.spm, 0, 40000, 350\n");
  const CliRun r = run({"batch", (dir_ / "stop.ana").string(), "--stop-after", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["stopped"], true);
  EXPECT_EQ(j["fits_shown"], 3);
  ASSERT_EQ(j["spectra"].size(), 2u);
  EXPECT_EQ(j["spectra"][1]["lines"].size(), 1u);  // Cancel after line 1 of minta2
  EXPECT_NE(slurp("fres_exc.txt").find("\nminta2.spm; "), std::string::npos);
  // Where it stopped, in the summary and on stderr.
  EXPECT_EQ(j["stopped_in"]["file"], "minta2.spm");
  EXPECT_EQ(j["stopped_in"]["lines_evaluated"], 1);
  EXPECT_EQ(j["stopped_in"]["lines"], 2);
  EXPECT_NE(r.err.find("minta2.spm: stopped after 1 of 2 lines, 1 fitted\n"), std::string::npos) << r.err;
}

TEST_F(CliBatch, ErrorsExitNonZeroWithTheMessage) {
  ASSERT_EQ(run({"synth", dir_.string(), "--noiseless"}).exitCode, 0);
  put("zero.ana",
      "h\nh\nh\nvonal, 1, 0, 8192\n609.32, 0.038, 0.4549\nkalabc, 0.3363, 1.2, 2e-9\n"
      "ter, minta1.spm, 0, 40000, 500\nter, minta2.spm, 0, 0, 350\n");
  const CliRun r = run({"batch", (dir_ / "zero.ana").string()});
  EXPECT_EQ(r.exitCode, 1);
  const auto j = nlohmann::json::parse(r.out);
  const std::string error = j["error"];
  EXPECT_NE(error.find("line 8: the live time of 'minta2.spm' is 0"), std::string::npos) << error;
  EXPECT_NE(r.err.find(error), std::string::npos);
  EXPECT_EQ(j["spectra_evaluated"], 1);
  EXPECT_NE(slurp("fres_exc.txt").find("\nminta1.spm; "), std::string::npos);

  const CliRun missing = run({"batch", (dir_ / "nincs.ana").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("nincs.ana"), std::string::npos);
  EXPECT_TRUE(nlohmann::json::parse(missing.out)["fitres"].is_null());
}

TEST_F(CliBatch, ALineWithoutAResultIsNotFitted) {
  ASSERT_EQ(run({"synth", dir_.string(), "--noiseless"}).exitCode, 0);
  // No peak at 2700 keV: the fit there ends without a result.
  put("t.ana",
      "h\nh\nh\nvonal, 2, 0, 8192\n609.32, 0.038, 0.4549\n2700, 0.02, 0.5\n"
      "kalabc, 0.3363, 1.2, 2e-9\nter, minta1.spm, 0, 40000, 500\n");
  const CliRun r = run({"batch", (dir_ / "t.ana").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  const auto& lines = j["spectra"][0]["lines"];
  EXPECT_EQ(lines[0]["fitted"], true);
  EXPECT_EQ(lines[1]["fitted"], false);
  EXPECT_EQ(lines[1]["reason"], "nullával osztott, változtass a paramétereken");
  EXPECT_FALSE(lines[1].contains("activity_bq_per_kg"));
  EXPECT_EQ(j["lines_fitted"], 1);
  EXPECT_EQ(j["lines_failed"], 1);
  EXPECT_NE(r.err.find("warning: minta1.spm: line 2 (2700 keV) gave no result: nullával osztott"), std::string::npos)
      << r.err;
}

TEST_F(CliBatch, AFileThatEvaluatesNothingExitsNonZeroAndSaysWhy) {
  ASSERT_EQ(run({"synth", dir_.string(), "--noiseless"}).exitCode, 0);
  put("semi.ana", "h\nh\nh\nvonal; 1; 0; 8192\n609.32; 0.038; 0.4549\nter; minta1.spm; 0; 40000; 500\n");
  const CliRun r = run({"batch", (dir_ / "semi.ana").string()});
  EXPECT_EQ(r.exitCode, 1);
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["spectra_evaluated"], 0);
  EXPECT_EQ(j["unknown_words_total"], 3);
  ASSERT_EQ(j["unknown_words"].size(), 3u);
  EXPECT_EQ(j["unknown_words"][2]["line"], 6);
  EXPECT_EQ(j["unknown_words"][2]["word"], "ter; minta1.spm; 0; 40000; 500");
  const std::string error = j["error"];
  EXPECT_NE(error.find("no spectrum was evaluated"), std::string::npos) << error;
  EXPECT_NE(r.err.find((dir_ / "semi.ana").string() + ": line 4: unknown word 'vonal; 1; 0; 8192' skipped\n"),
            std::string::npos)
      << r.err;

  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("h\nh\nh\nvonal, 1, 0, 8192\n609.32, 0.038, 0.4549\n")) utf16 += std::string{c, '\0'};
  put("utf16.ana", utf16);
  const CliRun wide = run({"batch", (dir_ / "utf16.ana").string()});
  EXPECT_EQ(wide.exitCode, 1);
  EXPECT_NE(wide.err.find("utf16.ana: the file is UTF-16 text, which is not read"), std::string::npos) << wide.err;
}

// Two runs started on one folder at once, as two users (or one impatient
// one) would: one refuses at once or both run in turn, and the result files
// are those of one whole run, never rows of both mixed.
TEST_F(CliBatch, TwoRunsInOneFolderNeverMixTheirRows) {
  ASSERT_EQ(run({"synth", dir_.string(), "--noiseless", "--samples", "40", "--lines", "7"}).exitCode, 0);
  const std::string ana = (dir_ / "pelda.ana").string();
  ASSERT_EQ(run({"batch", ana}).exitCode, 0);
  const std::string fitres = slurp("fitres.txt");
  const std::string fres = slurp("fres_exc.txt");

  auto start = [this, &ana](const char* errName) {
    const std::string cmd = ge::clitest::quoteArg(GAMMAEVAL_CLI) + " batch " + ge::clitest::quoteArg(ana) + " 2>" +
                            ge::clitest::quoteArg((dir_ / errName).string());
    return ::popen(cmd.c_str(), "r");
  };
  auto finish = [](FILE* p) {
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = ::pclose(p);
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
  };
  FILE* first = start("err1.txt");
  FILE* second = start("err2.txt");
  ASSERT_TRUE(first && second);
  const auto [code1, out1] = finish(first);
  const auto [code2, out2] = finish(second);
  EXPECT_TRUE(code1 == 0 || code2 == 0) << slurp("err1.txt") << slurp("err2.txt");
  for (const auto& [code, err] : {std::pair{code1, slurp("err1.txt")}, std::pair{code2, slurp("err2.txt")}}) {
    if (code == 0) continue;
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("are being written by another batch run of '" + ana + "' (process "), std::string::npos) << err;
    EXPECT_NE(err.find("fitres.txt.lock"), std::string::npos) << err;
  }
  EXPECT_EQ(slurp("fitres.txt"), fitres);
  EXPECT_EQ(slurp("fres_exc.txt"), fres);
  EXPECT_FALSE(fs::exists(dir_ / "fitres.txt.lock"));
}

}  // namespace
