// Opening a spectrum by its path takes the chooser's road: the type from the
// extension (or the PMCA header), the question while a spectrum is loaded,
// the chooser's lists at the file, the read, and the calibration menus' rule.
#include "program/files/open_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "program/files/file_chooser.h"
#include "program/files/read_spectrum.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"

namespace ge {
namespace {

namespace fs = std::filesystem;

TEST(ChooserTypeOf, ExtensionFirstThenPmcaHeader) {
  struct Row {
    const char* path;
    const char* head;
    int type;
  };
  const Row rows[] = {
      {"/d/a.spm", "", 0},           {"/d/A.SPM", "", 0},
      {"/d/a.mca", "", 1},           {"/d/b.Mca", "12\n", 1},
      {"/d/a.xds", "", 2},           {"/d/a.txt", "<<PMCA SPECTRUM>>", 1},
      {"/d/a.txt", "\xEF\xBB\xBF<<PMCA", 1}, {"/d/a.txt", "4096\n1,2", -1},
      {"/d/spm", "", -1},            {"/d/a.spm.bak", "", -1},
  };
  for (const Row& r : rows) EXPECT_EQ(chooserTypeOf(r.path, r.head), r.type) << r.path;
}

class OpenPathTest : public ::testing::Test {
 protected:
  OpenPathTest() {
    dir_ = fs::temp_directory_path() / ("gammaeval_open_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    s = makeSession(op, clock);
    startup(*s);
  }
  ~OpenPathTest() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }

  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s;
  fs::path dir_;
};

TEST_F(OpenPathTest, ReadsThroughTheChooserAndRecordsTheFile) {
  const std::string path = put("minta.xds", "4\n1,2,3,4\n10,0.5\n");
  ASSERT_EQ(openSpectrumPath(*s, path), OpenPathResult::Attempted);
  EXPECT_EQ(s->st.chancount, 4);
  EXPECT_EQ(s->st.spektrum[3], 3);
  EXPECT_EQ(s->st.filetip, "xds");
  EXPECT_EQ(s->form.controls.caption("Text1"), dir_.string() + "/");
  EXPECT_EQ(s->form.controls.caption("Text2"), "minta.xds");
  EXPECT_EQ(s->dialog.folder, dir_.string());
  EXPECT_EQ(s->dialog.pattern, "*.xds");
  EXPECT_FALSE(s->dialog.visible);
  // The xds rule of the chooser's OK.
  EXPECT_FALSE(s->form.controls.find("enerfit")->enabled);
  EXPECT_EQ(s->form.shown.path, path);
  EXPECT_EQ(s->form.shown.reads, 1u);
  EXPECT_TRUE(op.shown.empty());  // nothing loaded before: no question
}

TEST_F(OpenPathTest, AsksBeforeReplacingAndCancelChangesNothing) {
  ASSERT_EQ(openSpectrumPath(*s, put("a.spm", "3\n5,6,7\n")), OpenPathResult::Attempted);
  s->st.sorszam = 4;
  op.okCancelAnswers = {false};
  EXPECT_EQ(openSpectrumPath(*s, put("b.spm", "2\n9,9\n")), OpenPathResult::Declined);
  ASSERT_EQ(op.shown.size(), 1u);
  EXPECT_EQ(op.shown[0].text, kSpectrumLostQuestion);
  EXPECT_EQ(s->st.chancount, 3);
  EXPECT_EQ(s->form.controls.caption("Text2"), "a.spm");
  EXPECT_EQ(s->st.sorszam, 4);

  op.okCancelAnswers = {true};
  EXPECT_EQ(openSpectrumPath(*s, put("b.spm", "2\n9,9\n")), OpenPathResult::Attempted);
  EXPECT_EQ(s->st.chancount, 2);
  EXPECT_EQ(s->st.sorszam, 0);
  EXPECT_EQ(s->form.shown.reads, 2u);
}

TEST_F(OpenPathTest, RefusesMissingAndUnknownFilesWithoutAsking) {
  ASSERT_EQ(openSpectrumPath(*s, put("a.spm", "3\n5,6,7\n")), OpenPathResult::Attempted);
  EXPECT_EQ(openSpectrumPath(*s, (dir_ / "gone.spm").string()), OpenPathResult::NoSuchFile);
  EXPECT_EQ(openSpectrumPath(*s, dir_.string()), OpenPathResult::NoSuchFile);
  EXPECT_EQ(openSpectrumPath(*s, put("notes.txt", "3\n1,2,3\n")), OpenPathResult::UnknownType);
  EXPECT_TRUE(op.shown.empty());
  EXPECT_EQ(s->st.chancount, 3);
  EXPECT_EQ(s->form.shown.reads, 1u);
}

TEST_F(OpenPathTest, AFailedReadKeepsTheShownFile) {
  const std::string good = put("a.spm", "3\n5,6,7\n");
  ASSERT_EQ(openSpectrumPath(*s, good), OpenPathResult::Attempted);
  ASSERT_EQ(openSpectrumPath(*s, put("bad.spm", "3\n5,x,7\n")), OpenPathResult::Attempted);
  EXPECT_EQ(s->form.shown.path, good);
  EXPECT_EQ(s->form.shown.reads, 1u);
  EXPECT_EQ(op.messages().size(), 1u);  // the reader's located message
}

TEST_F(OpenPathTest, ChooserGoToMovesBothListsOnlyToAFolder) {
  EXPECT_FALSE(chooserGoTo(*s, (dir_ / "none").string()));
  EXPECT_EQ(s->dialog.folder, "/");
  EXPECT_TRUE(chooserGoTo(*s, dir_.string()));
  EXPECT_EQ(s->dialog.folder, dir_.string());
  EXPECT_FALSE(s->dialog.drive.empty());
}

}  // namespace
}  // namespace ge
