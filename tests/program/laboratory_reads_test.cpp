// A laboratory file read once leaves nothing of itself behind that changes
// how the next file is read or evaluated: not its type word (a later spm file
// would be read as CSV, or refused), not a calibration it did not bring (the
// spectrum shown before would lend it its own), and what its reader warned
// of is said.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/format_table.h"
#include "program/analysis/batch.h"
#include "program/files/file_chooser.h"
#include "program/files/open_path.h"
#include "program/files/read_spectrum.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

namespace ge {
namespace {

namespace fs = std::filesystem;

// Every laboratory file the tests read is copied from this directory into the temporary one, so
// the reads never touch the test data itself.
const fs::path kFormats = fs::path(GAMMAEVAL_TEST_DATA) / "formats";

class LaboratoryReads : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX with a unique suffix, so parallel runs do not share files. Twenty
  // OK answers cover any confirmation box the reads raise.
  void SetUp() override {
    char tmpl[] = "/tmp/gammaeval-labreads-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    startup(*s);
    op.okCancelAnswers.assign(20, true);
    // The first line, 5, is the channel count and the counts follow, so channel 1 holds 10 and
    // channel 5 holds 50.
    testing::spit(dir / "five.spm", "5\n10\n20\n30\n40\n50\n");
    for (const char* f : {"halfmoonbay.csv", "mendocino.spe", "csi_ba133_cs137.spe", "digibase_nai_badcal.spe"})
      fs::copy_file(kFormats / f, dir / f);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The way a batch reads: Text1 + Text2 and `filetip`, no type of its own.
  bool readAsTheBatchDoes(const std::string& name) {
    s->form.controls["Text1"].caption = dir.string() + "/";
    s->form.controls["Text2"].caption = name;
    // The third argument marks a batch read; TheReadersWarningsAreShown shows that warnings then
    // go to progress lines instead of a message box.
    return loadSpectrumFile(*s, {}, true);
  }
  // Channels are indexed from 1, and the type word must still be spm after whatever laboratory
  // read came before.
  void expectTheFiveChannelSpm() {
    ASSERT_TRUE(readAsTheBatchDoes("five.spm")) << (op.messages().empty() ? "" : op.messages().back());
    EXPECT_EQ(s->st.chancount, 5);
    EXPECT_EQ(s->st.spektrum[1], 10);
    EXPECT_EQ(s->st.spektrum[5], 50);
    EXPECT_EQ(s->st.filetip, "spm");
  }

  fs::path dir;
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  // op and clock are declared before s, so they already exist when makeSession receives them.
  std::unique_ptr<Session> s = makeSession(op, clock);
};

// How the laboratory file came in.
struct Entry {
  const char* name;
  // One way of bringing a laboratory file into the session, given the temporary directory.
  void (*open)(Session& s, const fs::path& dir);
};

// Lets gtest print an entry by its name instead of the bytes of its function pointer.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.name; }

class LaboratoryEntries : public LaboratoryReads, public ::testing::WithParamInterface<Entry> {};

TEST_P(LaboratoryEntries, LeaveTheTypeOfLaterSpmFiles) {
  // The typed-name entries read relative to Text1, so it must point at the temporary directory
  // first.
  s->form.controls["Text1"].caption = dir.string() + "/";
  GetParam().open(*s, dir);
  ASSERT_GT(s->form.shown.reads, 0) << (op.messages().empty() ? "" : op.messages().back());
  // A count other than 5 shows the laboratory file was read, so the spm read that follows has
  // something to replace.
  EXPECT_NE(s->st.chancount, 5);
  EXPECT_EQ(s->st.filetip, "spm");
  expectTheFiveChannelSpm();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LaboratoryEntries,
    ::testing::Values(
        Entry{"TypedCsvName", [](Session& s, const fs::path&) { text2Changed(s, "halfmoonbay.csv"); }},
        Entry{"TypedSpeName", [](Session& s, const fs::path&) { text2Changed(s, "mendocino.spe"); }},
        Entry{"OpenedSpe",
              [](Session& s, const fs::path& d) {
                ASSERT_EQ(openSpectrumPath(s, (d / "mendocino.spe").string()), OpenPathResult::Attempted);
              }},
        Entry{"ChooserItemOfTheOtherFormats",
              [](Session& s, const fs::path& d) {
                showChooser(s);
                // The last chooser item is the laboratory formats, after the program's own three.
                chooserComboChoice(s, static_cast<int>(chooserPatterns().size()) - 1);
                chooserGoTo(s, d.string());
                chooserFileSelect(s, "halfmoonbay.csv");
                chooserAccept(s);
              }}),
    [](const ::testing::TestParamInfo<Entry>& i) { return std::string(i.param.name); });

TEST_F(LaboratoryReads, ABatchAfterACsvFileReadsItsSpmFiles) {
  s->form.controls["Text1"].caption = dir.string() + "/";
  text2Changed(*s, "halfmoonbay.csv");
  // The last line names five.spm, so evaluating one spectrum of 5 channels shows the batch read it
  // as spm after the CSV.
  testing::spit(dir / "t.ana", "a\nb\nc\nvonal, 1, 0, 4000\n30, 0.1, 0.5\nter, five.spm, 0, 100, 10\n");
  s->st.anamappa = dir.string() + "/";
  s->st.anafile = "t.ana";
  const BatchReport r = runAnalysis(*s);
  EXPECT_EQ(r.spectraEvaluated, 1) << (r.error ? *r.error : "");
  EXPECT_EQ(s->st.chancount, 5);
}

TEST_F(LaboratoryReads, AFileWithoutACalibrationIsShownInChannelsAndSaysSo) {
  ASSERT_TRUE(readAsTheBatchDoes("mendocino.spe"));
  // A calibrated file comes first so that a later file without one could inherit this 0.378 if the
  // reset were skipped.
  ASSERT_NEAR(s->st.aa, 0.378, 0.001);
  op.shown.clear();
  s->form.controls["Text2"].caption = "csi_ba133_cs137.spe";
  ASSERT_TRUE(loadSpectrumFile(*s));
  // No calibration means channels: aa 1, bb 0, cc 0, whatever was in force before.
  EXPECT_EQ(s->st.aa, 1);
  EXPECT_EQ(s->st.bb, 0);
  EXPECT_EQ(s->st.cc, 0);
  ASSERT_EQ(op.messages().size(), 1u);
  EXPECT_NE(op.messages()[0].find("csi_ba133_cs137.spe:"), std::string::npos) << op.messages()[0];
  EXPECT_NE(op.messages()[0].find(kNoUsableCalibrationText), std::string::npos) << op.messages()[0];
}

TEST_F(LaboratoryReads, TheProgramsOwnTypesKeepTheCalibrationInForce) {
  ASSERT_TRUE(readAsTheBatchDoes("mendocino.spe"));
  const double aa = s->st.aa;
  op.shown.clear();
  // An spm file brings no calibration, so the one from mendocino.spe stays, with no message.
  expectTheFiveChannelSpm();
  EXPECT_EQ(s->st.aa, aa);
  EXPECT_TRUE(op.messages().empty());
}

TEST_F(LaboratoryReads, TheReadersWarningsAreShown) {
  s->form.controls["Text1"].caption = dir.string() + "/";
  s->form.controls["Text2"].caption = "digibase_nai_badcal.spe";
  ASSERT_TRUE(loadSpectrumFile(*s));
  ASSERT_FALSE(s->form.shown.details.warnings.empty());
  ASSERT_EQ(op.messages().size(), 1u);
  // All warnings are joined into the one message.
  for (const std::string& w : s->form.shown.details.warnings)
    EXPECT_NE(op.messages()[0].find(w), std::string::npos) << w;
  // In a batch they are progress lines: the run does not stop at a box.
  op.shown.clear();
  op.progressLines.clear();
  ASSERT_TRUE(readAsTheBatchDoes("digibase_nai_badcal.spe"));
  EXPECT_TRUE(op.messages().empty());
  // In a batch the same warnings reach progress lines only.
  EXPECT_FALSE(op.progressLines.empty());
}

}  // namespace
}  // namespace ge
