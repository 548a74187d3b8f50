#include "engine/files/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace ge {
namespace {

namespace fs = std::filesystem;

class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ge_whole_file_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
  fs::path dir;
};

TEST_F(WholeFileTest, ReadsUpToTheCapAndRefusesEverythingElse) {
  const std::string exact = put("exact", std::string(10, 'x'));
  const std::string over = put("over", std::string(11, 'x'));
  const std::string empty = put("empty", "");
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The part before the zero names a real file, which must not be read.
  const std::string zeroName = exact + std::string(1, '\0') + "x";

  struct Case {
    std::string path;
    std::optional<std::string> bytes;
    WholeFileProblem problem;
  };
  const Case cases[] = {
      {exact, std::string(10, 'x'), {}},
      {empty, std::string(), {}},
      {over, std::nullopt, WholeFileProblem::TooLarge},
      {(dir / "missing").string(), std::nullopt, WholeFileProblem::Missing},
      {(dir / "missing" / "deeper").string(), std::nullopt, WholeFileProblem::Missing},
      {dir.string(), std::nullopt, WholeFileProblem::NotRegular},
      {fifo, std::nullopt, WholeFileProblem::NotRegular},  // would block a read for ever
      {"/dev/zero", std::nullopt, WholeFileProblem::NotRegular},  // endless
      {zeroName, std::nullopt, WholeFileProblem::ZeroByteInName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const WholeFile got = readWholeFile(c.path, 10);
    EXPECT_EQ(got.bytes, c.bytes);
    if (!c.bytes) {
      EXPECT_EQ(got.problem, c.problem);
    }
  }
}

TEST_F(WholeFileTest, ProblemsAreSaidInWords) {
  EXPECT_EQ(describe(WholeFileProblem::Missing, "the ana file", 1 << 20),
            "cannot open the ana file: it does not exist");
  EXPECT_EQ(describe(WholeFileProblem::TooLarge, "the file", 16u << 20), "the file is larger than 16 MiB");
  EXPECT_EQ(describe(WholeFileProblem::ZeroByteInName, "the file", 1),
            "cannot open the file: its name holds a zero byte");
}

TEST_F(WholeFileTest, UnreadableFileIsRefusedWhenPermissionsApply) {
  const std::string path = put("locked", "abc");
  fs::permissions(path, fs::perms::none);
  std::ifstream probe(path);
  if (probe) GTEST_SKIP() << "running with rights that read any file";
  EXPECT_FALSE(readWholeFile(path, 10).bytes);
  EXPECT_EQ(readWholeFile(path, 10).problem, WholeFileProblem::CannotOpen);
}

}  // namespace
}  // namespace ge
