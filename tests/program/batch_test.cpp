#include "program/analysis/batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/synthetic/synthetic_batch.h"
#include "program/fitting/fit_drivers.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

namespace ge {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;

// Records the colour of `Label8` at every notice of the main window.
class RecordingOperator : public ScriptedOperator {
 public:
  void windowChanged(Window w) override {
    if (w == Window::Main && session) label8Colours.push_back(session->form.controls["Label8"].colour);
  }
  Session* session = nullptr;
  std::vector<unsigned> label8Colours;
};

// A fresh folder with the example spectra (noiseless, so every run gives the
// same numbers) and a started session pointing at it.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("gammaeval_batch_" + std::to_string(rd()));
    fs::create_directories(dir_);
    ASSERT_EQ(writeSyntheticBatch(exampleBatch(), dir_.string(), "example.ana", 7, true), "");
    s_ = makeSession(op_, clock_);
    op_.session = s_.get();
    startup(*s_);
    s_->st.anamappa = dir_.string() + "/";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  BatchReport run(const std::string& anaText, const std::string& name = "t.ana") {
    spit(dir_ / name, anaText);
    s_->st.anafile = name;
    return runAnalysis(*s_);
  }
  std::string fitres() const { return slurp(dir_ / "fitres.txt"); }
  std::string fresExc() const { return slurp(dir_ / "fres_exc.txt"); }

  static std::string header() { return "h1\nh2\nh3\n"; }
  // Three lines with efficiencies and yields of the example detector, and
  // the calibration the spectra were made with.
  static std::string lines(int r = 0) {
    return "vonal, 3, " + std::to_string(r) + ", 8192\n" +
           "609.32, 0.0381, 0.4549\n1460.8, 0.0181, 0.1066\n2614.53, 0.0111, 0.359\n" +
           "kalabc, 0.3363, 1.2, 2e-9\n";
  }

  fs::path dir_;
  RecordingOperator op_;
  FixedClock clock_{std::tm{}};
  std::unique_ptr<Session> s_;
};

// ---------------------------------------------------------------- golden files

class BatchGolden : public BatchTest, public ::testing::WithParamInterface<const char*> {};

// The folder of the ana file is part of `fitres.txt`: shown as "<dir>/".
std::string masked(std::string text, const std::string& folder) {
  for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
    text.replace(at, folder.size(), "<dir>/");
  }
  return text;
}

TEST_P(BatchGolden, ResultFilesMatch) {
  const fs::path caseDir = fs::path(GAMMAEVAL_TEST_DATA) / "batch" / GetParam();
  const std::string ana = std::string(GetParam()) + ".ana";
  fs::copy_file(caseDir / ana, dir_ / ana);
  s_->st.anafile = ana;
  const BatchReport r = runAnalysis(*s_);
  EXPECT_FALSE(r.error) << *r.error;
  // Message boxes shown, one a line.
  std::string shown;
  for (const std::string& m : op_.messages()) shown += m + "\n";
  EXPECT_EQ(shown, slurp(caseDir / "messages.txt"));
  EXPECT_EQ(masked(fitres(), s_->st.anamappa), slurp(caseDir / "fitres.txt"));
  EXPECT_EQ(fresExc(), slurp(caseDir / "fres_exc.txt"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchGolden,
                         ::testing::Values("header_only", "hatter_ter", "vonal2"));

// ------------------------------------------------------------ run behaviour

TEST_F(BatchTest, BackgroundFirstGivesZeroActivityAndIsSubtractedLater) {
  const BatchReport r =
      run(header() + lines() + "hatter, hatter.spm, 0, 80000\nter, minta1.spm, 0, 40000, 500\n");
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.spectra.size(), 2u);
  for (const BatchLine& l : r.spectra[0].lines) {
    ASSERT_TRUE(l.fitted);
    EXPECT_LT(std::fabs(l.activity), 1e-3);  // its own rate, less its own rate (as a Single)
  }
  // Without the background the sample's lines read higher by the background rate.
  const BatchReport withBg = r;
  const BatchReport noBg = run(header() + lines() + "ter, minta1.spm, 0, 40000, 500\n");
  ASSERT_EQ(noBg.spectra.size(), 1u);
  const SyntheticBatch b = exampleBatch();
  const std::vector<std::size_t> exampleIndex = {1, 4, 6};  // 609.32, 1460.8, 2614.53
  for (std::size_t i = 0; i < 3; ++i) {
    const BatchLine& with = withBg.spectra[1].lines[i];
    const BatchLine& without = noBg.spectra[0].lines[i];
    const BatchLine& bg = withBg.spectra[0].lines[i];
    // Efficiencies and yields are Singles in the line tables.
    const double eff = static_cast<float>(i == 0 ? 0.0381 : i == 1 ? 0.0181 : 0.0111);
    const double yield = static_cast<float>(b.lines[exampleIndex[i]].yield);
    const double bgRate = static_cast<float>(bg.net / 80000.0);
    EXPECT_NEAR(without.activity - with.activity, 1000 * bgRate / eff / yield / 500, 1e-6);
    // The background's uncertainty adds to the sample's.
    EXPECT_GT(with.activityError, without.activityError);
    EXPECT_NEAR(without.activity, 1000 * (without.net / 40000.0) / eff / yield / 500, 1e-6);
  }
}

TEST_F(BatchTest, StateAfterRunAndLabelColours) {
  s_->st.nvonal = 5;
  s_->st.anaenergia[5] = 99;  // cleared for the old line count
  op_.label8Colours.clear();
  const BatchReport r = run(header() + lines() + "erosit, 4096\nter, minta1.spm, 0, 40000, 500\n");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(s_->st.nvonal, 3);
  EXPECT_EQ(s_->st.anaenergia[5], 0);
  EXPECT_FLOAT_EQ(s_->st.anaenergia[2], 1460.8f);
  EXPECT_EQ(s_->st.aa, 0.3363);
  EXPECT_EQ(s_->st.cc, 2e-9);
  EXPECT_EQ(s_->form.csatfaktor, 1.024f);
  EXPECT_EQ(s_->st.rajzmod, 1);
  EXPECT_EQ(s_->st.csucsszam, 0);
  EXPECT_EQ(s_->st.specnev, "minta1.spm");
  ASSERT_GE(op_.label8Colours.size(), 2u);
  EXPECT_EQ(op_.label8Colours.front(), 0xFF0000u);
  EXPECT_EQ(op_.label8Colours.back(), 0x008000u);
  EXPECT_EQ(s_->form.controls["Label8"].colour, 0x008000u);
}

TEST_F(BatchTest, ErositOutOfRangeGivesOne) {
  run(header() + "erosit, 8192\n");
  EXPECT_EQ(s_->form.csatfaktor, 1.0f);
  run(header() + "erosit, -4\n");
  EXPECT_EQ(s_->form.csatfaktor, 1.0f);
}

TEST_F(BatchTest, Vonal2EfficiencyFollowsTheSampleAttenuation) {
  const BatchReport r = run(header() +
                            "vonal2, 2, 0, 8192\n609.32, 0.04, 0.02, 0.4549\n"
                            "1460.8, 0.02, 0.3, 0.1066\nkalabc, 0.3363, 1.2, 2e-9\n"
                            "hatter, hatter.spm, 0, 80000\n"
                            "ter, minta1.spm, 0, 40000, 500, 1.5\n");
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.spectra.size(), 2u);
  EXPECT_EQ(r.spectra[0].lines[0].efficiency, 1.0f);  // no sample yet: 1.0
  EXPECT_EQ(r.spectra[1].lines[0].efficiency, static_cast<float>(0.04 * std::exp(-0.02f * 1.5)));
  EXPECT_EQ(r.spectra[1].lines[1].efficiency, static_cast<float>(0.02 * std::exp(-0.3f * 1.5)));
  EXPECT_EQ(s_->st.anahatasfok[2], r.spectra[1].lines[1].efficiency);
  // The percent column.
  EXPECT_NE(fitres().find("  1.28%\n"), std::string::npos) << fitres();
}

TEST_F(BatchTest, RefusedFitKeepsLaterLinesAtTheirNumbers) {
  const BatchReport r = run(header() +
                            "vonal, 3, 0, 8192\n609.32, 0.0381, 0.4549\n9000, 0.01, 0.5\n"
                            "1460.8, 0.0181, 0.1066\nkalabc, 0.3363, 1.2, 2e-9\n"
                            "ter, minta1.spm, 0, 40000, 500\n");
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.spectra[0].lines.size(), 3u);
  EXPECT_TRUE(r.spectra[0].lines[0].fitted);
  EXPECT_FALSE(r.spectra[0].lines[1].fitted);
  EXPECT_TRUE(r.spectra[0].lines[2].fitted);
  EXPECT_NEAR(r.spectra[0].lines[2].energy, 1460.8, 0.5);
  EXPECT_EQ(r.linesFailed, 1);
  EXPECT_EQ(op_.messages(), std::vector<std::string>{"fitgauss hatarai hibasak"});
  EXPECT_NE(fitres().find("\n 2 nincs illesztés\n 3 "), std::string::npos) << fitres();
  const std::string exc = fresExc();
  EXPECT_NE(exc.find("minta1.spm; "), std::string::npos);
  // Two empty cells stand for line 2 between line 1's and line 3's values.
  const std::string row = exc.substr(exc.find("minta1.spm; "));
  int cells = 0;
  for (char c : row) cells += c == ';' ? 1 : 0;
  EXPECT_EQ(cells, 1 + 3 * 2);
  EXPECT_NE(row.find("; ; ; "), std::string::npos) << row;
}

TEST_F(BatchTest, UnreadableSpectrumWritesNothingAndTheRunGoesOn) {
  const BatchReport r = run(header() + lines() +
                            "ter, missing.spm, 0, 40000, 500\nter, minta1.spm, 0, 40000, 500\n");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.spectraSkipped, 1);
  EXPECT_EQ(r.spectraEvaluated, 1);
  ASSERT_EQ(op_.messages().size(), 1u);
  EXPECT_NE(op_.messages()[0].find("missing.spm"), std::string::npos);
  EXPECT_EQ(fitres().find("missing.spm"), std::string::npos);
  EXPECT_EQ(fresExc().find("missing.spm"), std::string::npos);
  EXPECT_NE(fresExc().find("minta1.spm; "), std::string::npos);
}

struct EndingCase {
  const char* name;
  std::string tail;     // records after one good sample
  std::string message;  // exact, with "<ana>" for the ana file's path
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class BatchEnding : public BatchTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(BatchEnding, ReportsEndsAndKeepsEarlierResults) {
  const EndingCase& c = GetParam();
  const BatchReport r = run(header() + lines() + "ter, minta1.spm, 0, 40000, 500\n" + c.tail);
  ASSERT_TRUE(r.error);
  std::string expected = c.message;
  expected.replace(expected.find("<ana>"), 5, s_->st.anamappa + "t.ana");
  EXPECT_EQ(*r.error, expected);
  EXPECT_EQ(op_.messages(), std::vector<std::string>{expected});
  EXPECT_EQ(r.spectraEvaluated, 1);
  // The files are closed with the first sample in them, nothing after it.
  EXPECT_NE(fitres().find("minta1.spm\n 1 "), std::string::npos);
  const std::string exc = fresExc();
  EXPECT_EQ(exc.back(), '\n');
  EXPECT_NE(exc.find("\nminta1.spm; "), std::string::npos);
  for (const char* later : {"minta2.spm", "minta3.spm"}) {
    EXPECT_EQ(fitres().find(later), std::string::npos);
    EXPECT_EQ(exc.find(later), std::string::npos);
  }
  EXPECT_EQ(s_->form.controls["Label8"].colour, 0x008000u);
  EXPECT_EQ(s_->st.rajzmod, 1);
}

std::string tooManyLines() {
  std::string s = "vonal, 101, 0, 8192\n";
  for (int i = 0; i < 101; ++i) s += "609.32, 0.0381, 0.4549\n";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchEnding,
    ::testing::Values(
        EndingCase{"ZeroTime", "ter, minta2.spm, 0, 0, 350\nter, minta3.spm, 0, 20000, 800\n",
                   "<ana>: line 10: the live time of 'minta2.spm' is 0: the batch run ends "
                   "here; the results so far are kept"},
        EndingCase{"ZeroMass", "cster, minta2.spm, 0, 40000, 0\nter, minta3.spm, 0, 20000, 800\n",
                   "<ana>: line 10: the sample mass of 'minta2.spm' is 0: the batch run ends "
                   "here; the results so far are kept"},
        EndingCase{"ZeroEfficiency", "hatasfok, 0.0381, 0, 0.0111\nter, minta2.spm, 0, 40000, 350\n",
                   "<ana>: line 11: the efficiency of line 2 (1460.8 keV) for 'minta2.spm' is "
                   "0: the batch run ends here; the results so far are kept"},
        EndingCase{"ZeroYield", "vonal, 1, 0, 8192\n609.32, 0.0381, 0\nter, minta2.spm, 0, 40000, 350\n",
                   "<ana>: line 12: the emission probability of line 1 (609.32 keV) is 0: the "
                   "batch run ends here; the results so far are kept"},
        EndingCase{"MoreThan100Lines", tooManyLines() + "ter, minta2.spm, 0, 40000, 350\n",
                   "<ana>: line 10: 'vonal' gives 101 lines; an ana file holds 0 to 100 lines"},
        EndingCase{"TruncatedRecord", "ter, minta2.spm, 0\n",
                   "<ana>: line 10: the record 'ter' ends before its live time (the file is "
                   "cut short)"},
        EndingCase{"KeywordForNumber",
                   "ter, minta2.spm, 0, 40000, hatter\nter, minta3.spm, 0, 20000, 800\n",
                   "<ana>: line 10: 'ter' expects a number for its sample mass, found 'hatter'"}),
    [](const ::testing::TestParamInfo<EndingCase>& i) { return std::string(i.param.name); });

TEST_F(BatchTest, ResultFileThatCannotBeCreatedStopsBeforeAnything) {
  fs::create_directory(dir_ / "fres_exc.txt");  // a folder where the file should go
  s_->st.nvonal = 2;
  s_->st.anaenergia[1] = 12;
  const BatchReport r = run(header() + lines() + "ter, minta1.spm, 0, 40000, 500\n");
  ASSERT_TRUE(r.error);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(*r.error, "cannot create fres_exc.txt in '" + s_->st.anamappa +
                          "' (it is not a regular file): the batch run does not start");
  EXPECT_EQ(op_.messages(), std::vector<std::string>{*r.error});
  EXPECT_EQ(s_->st.anaenergia[1], 12);  // nothing changed
  EXPECT_EQ(s_->st.chancount, 0);
  EXPECT_EQ(s_->form.controls["Label8"].colour, 0u);
}

TEST_F(BatchTest, MissingAnaFileIsReported) {
  s_->st.anafile = "nincs.ana";
  const BatchReport r = runAnalysis(*s_);
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->find("nincs.ana"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "fitres.txt"));
}

TEST_F(BatchTest, CancelToTheStopQuestionEndsAfterThatLine) {
  op_.okCancelAnswers = {true, false};  // OK to line 1, Cancel to line 2
  const BatchReport r = run(header() + lines(1) +
                            "ter, minta1.spm, 0, 40000, 500\nter, minta2.spm, 0, 40000, 350\n");
  EXPECT_FALSE(r.error);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(s_->st.leallit, 1);
  ASSERT_EQ(r.spectra.size(), 1u);
  EXPECT_EQ(r.spectra[0].lines.size(), 2u);
  EXPECT_NE(fitres().find("minta1.spm\n 1 "), std::string::npos);
  EXPECT_EQ(fitres().find("\n 3 "), std::string::npos);
  EXPECT_EQ(fitres().find("minta2.spm"), std::string::npos);
  int questions = 0;
  for (const auto& b : op_.shown) questions += b.kind == ScriptedOperator::Shown::OkCancel ? 1 : 0;
  EXPECT_EQ(questions, 2);
}

TEST_F(BatchTest, CancelDuringTheCalibrationEndsBeforeTheLines) {
  op_.okCancelAnswers = {false};  // the first shown fit is the thorium line
  const BatchReport r = run(header() + lines(1) + "ter, minta1.spm, 1, 40000, 500\n");
  EXPECT_TRUE(r.stopped);
  EXPECT_TRUE(r.spectra.empty());
  EXPECT_EQ(fitres().find("minta1.spm"), std::string::npos);
}

TEST_F(BatchTest, DisplayModeZeroAsksNothing) {
  const BatchReport r = run(header() + lines(0) + "ter, minta1.spm, 1, 40000, 500\n");
  EXPECT_FALSE(r.error);
  EXPECT_TRUE(op_.shown.empty());
  EXPECT_EQ(r.linesFitted, 3);
  // Mode 1 recalibrated from the Th and K lines: a straight line.
  EXPECT_EQ(s_->st.cc, 0);
  EXPECT_NEAR(s_->st.aa, 0.3363, 0.001);
}

TEST_F(BatchTest, NonZeroDisplayModeShowsEveryFit) {
  const BatchReport r = run(header() + lines(5) + "ter, minta1.spm, 3, 40000, 500\n");
  EXPECT_FALSE(r.error);
  int questions = 0;
  for (const auto& b : op_.shown) questions += b.text == kStopQuestion ? 1 : 0;
  EXPECT_EQ(questions, 3 + 3);  // three calibration lines, three analysis lines
}

// ---------------------------------------------------------------- recovery

// Spectra drawn with Poisson noise from known activities: every evaluated
// activity lies within a few of its reported uncertainties of the truth, and
// the deviations scatter as much as the uncertainties say.
TEST_F(BatchTest, RecoversKnownActivitiesWithinTheirUncertainties) {
  const SyntheticBatch b = exampleBatch();
  double sumZ2 = 0;
  int n = 0;
  for (uint64_t seed : {11u, 22u, 33u, 44u}) {
    ASSERT_EQ(writeSyntheticBatch(b, dir_.string(), "r.ana", seed, false), "");
    s_->st.anafile = "r.ana";
    const BatchReport r = runAnalysis(*s_);
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_EQ(r.spectra.size(), 1 + b.samples.size());
    for (std::size_t k = 0; k < b.samples.size(); ++k) {
      const BatchSpectrum& sp = r.spectra[k + 1];
      ASSERT_EQ(sp.specnev, b.samples[k].file);
      for (const BatchLine& l : sp.lines) {
        ASSERT_TRUE(l.fitted);
        const double truth = b.samples[k].activity[static_cast<std::size_t>(l.index - 1)];
        const double z = (l.activity - truth) / l.activityError;
        EXPECT_LT(std::fabs(z), 4.0) << "seed " << seed << " " << sp.specnev << " line "
                                     << l.index << ": " << l.activity << " +- "
                                     << l.activityError << ", truth " << truth;
        sumZ2 += z * z;
        ++n;
      }
    }
  }
  const double rms = std::sqrt(sumZ2 / n);
  EXPECT_GT(rms, 0.6);
  EXPECT_LT(rms, 1.4);
}

}  // namespace
}  // namespace ge
