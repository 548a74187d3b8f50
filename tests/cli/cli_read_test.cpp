#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

class CliRead : public ::testing::Test {
 protected:
  CliRead() {
    static int n = 0;
    dir_ = fs::temp_directory_path() / ("gammaeval_cli_read_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::create_directories(dir_);
  }
  ~CliRead() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }

  CliRun run(const std::vector<std::string>& args) {
    return ge::clitest::runCli(args, dir_ / "stderr.txt");
  }

  fs::path dir_;
};

TEST_F(CliRead, RealPmcaFilePrintsTheStateAsJson) {
  const CliRun r = run({"read", std::string(GAMMAEVAL_TEST_DATA) + "/real/gamma_eu152_8191ch_hwsetup.mca"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["chancount"], 8191);
  EXPECT_EQ(j["filetip"], "mca");
  EXPECT_EQ(static_cast<float>(j["csatfaktor"].get<double>()), static_cast<float>(8191 * 0.91 / 4096));
  EXPECT_EQ(j["aa"], 1.0);
  EXPECT_EQ(j["bb"], 0.0);
  EXPECT_EQ(j["ssa"], 0.001);
  EXPECT_EQ(j["messages"], nlohmann::json::array({"0"}));
  EXPECT_FALSE(j.contains("counts"));
}

TEST_F(CliRead, CountsOfAnSpmFileTypedByItsExtension) {
  const CliRun r = run({"read", "--counts", put("a.spm", "4\r\n1, 2 3.5\r\n7\r\n")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["filetip"], "spm");
  EXPECT_EQ(j["counts"], nlohmann::json::array({1, 2, 4, 7}));
  EXPECT_EQ(j["messages"], nlohmann::json::array());
}

TEST_F(CliRead, XdsTypeGivesTheScanCalibration) {
  const CliRun r = run({"read", "--type", "xds", put("scan.txt", "2\n5\n6\n10\n0.02\n0\n0\n")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["filetip"], "xds");
  EXPECT_EQ(j["aa"], 0.02);
  EXPECT_DOUBLE_EQ(j["bb"].get<double>(), 9.98);
  EXPECT_EQ(j["ssa"], 0.0);
  EXPECT_EQ(j["ssb"], 0.15);
  EXPECT_EQ(j["csatfaktor"], 1.0);
}

TEST_F(CliRead, ColumnAnswersTheTableQuestion) {
  const std::string table =
      "<<PMCA SPECTRUM>>\r\n<<DATA>>\r\nChannel\tE\tA\tB\r\n1\t0\t10\t20\r\n2\t1\t11\t21\r\n<<END>>\r\n";
  const std::string file = put("t.mca", table);
  const CliRun r = run({"read", "--column", "2", "--counts", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["counts"], nlohmann::json::array({20, 21}));

  const CliRun unanswered = run({"read", file});
  EXPECT_EQ(unanswered.exitCode, 1);
  EXPECT_EQ(unanswered.out, "");
  EXPECT_EQ(unanswered.err, file + ": line 3: no spectrum number given\n");
}

TEST_F(CliRead, UnreadableFilesFailWithTheMessageOnStderr) {
  const std::string missing = (dir_ / "missing.spm").string();
  const CliRun r = run({"read", missing});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, missing + ": cannot open the file: it does not exist\n");

  const std::string headerless = put("b.mca", "12\n3\n");
  const CliRun noHeader = run({"read", headerless});
  EXPECT_EQ(noHeader.exitCode, 1);
  EXPECT_EQ(noHeader.err, headerless + ": nem ismert fajltípus\n");

  const std::string bad = put("c.spm", "3\n1\nx\n");
  const CliRun malformed = run({"read", bad});
  EXPECT_EQ(malformed.exitCode, 1);
  EXPECT_EQ(malformed.err, bad + ": line 3: count \"x\" is not a number\n");
}

TEST_F(CliRead, HelpExplainsTheCommand) {
  const CliRun r = run({"read", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* word : {"--type", "--column", "--counts", "chancount", "stderr"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace
