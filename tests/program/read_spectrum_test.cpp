#include "program/files/read_spectrum.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "program/shell/scripted_operator.h"

namespace ge {
namespace {

namespace fs = std::filesystem;

std::string repeatLines(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

const std::string kHead = "<<PMCA SPECTRUM>>\r\nTAG - x\r\n<<DATA>>\r\n";

std::string pmcaOfLines(int channels) { return kHead + repeatLines("3\r\n", channels) + "<<END>>\r\n"; }

std::string spmOf(int channels) { return std::to_string(channels) + "\n" + repeatLines("2,", channels); }

// What a read may change. A failed read must leave all of it as it was.
struct Snapshot {
  std::vector<int32_t> counts;  // channels 0..chancount + 10
  int32_t chancount;
  int16_t nchan;
  std::string filetip;
  float csatfaktor;
  double aa, bb, cc;
  float ssa, ssb;

  bool operator==(const Snapshot&) const = default;
};

// A session with a previous spectrum and calibration in place, and a folder
// for the files to read.
class ReadSpectrumTest : public ::testing::Test {
 protected:
  ReadSpectrumTest() : dir_(makeDir()) {
    s = makeSession(op, clock);
    for (int i = 1; i <= 5; ++i) s->st.spektrum[static_cast<std::size_t>(i)] = 100 * i;
    s->st.chancount = 5;
    s->st.nchan = 5;
    s->form.csatfaktor = 1.3f;
    s->st.aa = 0.5;
    s->st.bb = 2;
    s->st.cc = 1e-6;
    s->st.ssa = 0.002f;
    s->st.ssb = 0.7f;
    s->form.controls["Text1"].caption = dir_.string() + "/";
  }
  ~ReadSpectrumTest() override { fs::remove_all(dir_); }

  static fs::path makeDir() {
    static int n = 0;
    fs::path d = fs::temp_directory_path() /
                 ("gammaeval_read_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::create_directories(d);
    return d;
  }

  // Writes the file and names it in Text2 as the chooser does.
  std::string put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    s->form.controls["Text2"].caption = name;
    return (dir_ / name).string();
  }

  Snapshot snapshot() const {
    const AnalysisState& st = s->st;
    return {std::vector<int32_t>(st.spektrum.begin(), st.spektrum.begin() + st.chancount + 11),
            st.chancount, st.nchan, st.filetip, s->form.csatfaktor, st.aa, st.bb, st.cc, st.ssa, st.ssb};
  }

  void expectWholeSpectrumShown() {
    EXPECT_EQ(s->form.xkezd, 0);
    EXPECT_EQ(s->form.xveg, s->st.chancount);
    EXPECT_EQ(s->form.controls.caption("Label9"), std::to_string(s->st.chancount));
    EXPECT_TRUE(s->form.plot.drawn);
    EXPECT_EQ(s->form.betoltve, 1);
  }

  fs::path dir_;
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s;
};

// ---- malformed files: one message, nothing lost -----------------------------

struct BadFile {
  const char* name;
  const char* filetip;  // the type picked in the chooser
  std::string bytes;
  std::vector<std::string> answers;
  std::string message;  // "<file>" stands for the path read
};

std::ostream& operator<<(std::ostream& os, const BadFile& c) { return os << c.name; }

class MalformedFile : public ReadSpectrumTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(MalformedFile, GivesOneMessageAndKeepsThePreviousSpectrum) {
  const BadFile& c = GetParam();
  s->st.filetip = c.filetip;
  op.inputAnswers.assign(c.answers.begin(), c.answers.end());
  const std::string path = put("bad.dat", c.bytes);
  const Snapshot before = snapshot();

  EXPECT_FALSE(loadSpectrumFile(*s));

  std::string expected = c.message;
  if (const auto at = expected.find("<file>"); at != std::string::npos) expected.replace(at, 6, path);
  ASSERT_FALSE(op.messages().empty());
  EXPECT_EQ(op.messages().back(), expected);
  EXPECT_EQ(snapshot(), before);
  expectWholeSpectrumShown();
}

const std::string kTable = kHead + "Channel\tEnergy\tA\tB\tC\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFile,
    ::testing::Values(
        BadFile{"UnknownType", "mca", "123\r\n4\r\n", {}, "<file>: nem ismert fajltípus"},
        BadFile{"EmptyFileAsMca", "mca", "", {}, "<file>: nem ismert fajltípus"},
        BadFile{"PmcaWithoutData", "spm", "<<PMCA SPECTRUM>>\r\nTAG - x\r\n", {},
                "<file>: no line begins with \"<<DATA>>\""},
        BadFile{"PmcaWithoutEnd", "spm", kHead + "1\r\n2\r\n", {}, "<file>: file ends before \"<<END>>\""},
        BadFile{"PmcaEndsAtData", "spm", "<<PMCA SPECTRUM>>\r\n<<DATA>>\r\n", {},
                "<file>: file ends before \"<<END>>\""},
        BadFile{"PmcaNoCounts", "spm", kHead + "<<END>>\r\n", {},
                "<file>: line 4: no counts between \"<<DATA>>\" and \"<<END>>\""},
        BadFile{"PmcaFirstCountNotNumber", "spm", kHead + "abc\r\n<<END>>\r\n", {},
                "<file>: line 4: count \"abc\" is not a number"},
        BadFile{"PmcaCountWithTrailingLetters", "spm", kHead + "1\r\n 12abc \r\n<<END>>\r\n", {},
                "<file>: line 5: count \"12abc\" is not a number"},
        BadFile{"PmcaCountTooLarge", "spm", kHead + "99999999999\r\n<<END>>\r\n", {},
                "<file>: line 4: count \"99999999999\" is out of range"},
        BadFile{"PmcaMoreThanLargestSpectrum", "spm", pmcaOfLines(30001), {},
                "<file>: line 30004: more than 30000 channels"},
        BadFile{"PmcaHeaderLineTooLong", "spm",
                "<<PMCA SPECTRUM>>\r\n" + std::string(70000, 'x') + "\r\n<<DATA>>\r\n1\r\n<<END>>\r\n", {},
                "<file>: line 2: line is longer than 65536 characters"},
        BadFile{"TableTooManyColumns", "spm", kHead + "Channel" + repeatLines("\tX", 101) + "\r\n", {},
                "<file>: line 4: table has 102 columns, at most 101 are allowed"},
        BadFile{"TableWithoutSpectrumColumn", "spm", kHead + "Channel\tEnergy\r\n1\t2\r\n<<END>>\r\n", {},
                "<file>: line 4: table has no spectrum column"},
        BadFile{"TableAnswerCancelled", "spm", kTable + "1\t0\t1\t2\t3\r\n<<END>>\r\n", {""},
                "<file>: line 4: no spectrum number given"},
        BadFile{"TableAnswerNotNumber", "spm", kTable + "1\t0\t1\t2\t3\r\n<<END>>\r\n", {"zwei"},
                "<file>: line 4: spectrum number \"zwei\" is not a whole number from 1 to 3"},
        BadFile{"TableAnswerTooLarge", "spm", kTable + "1\t0\t1\t2\t3\r\n<<END>>\r\n", {"4"},
                "<file>: line 4: spectrum number \"4\" is not a whole number from 1 to 3"},
        BadFile{"TableAnswerZero", "spm", kTable + "1\t0\t1\t2\t3\r\n<<END>>\r\n", {"0"},
                "<file>: line 4: spectrum number \"0\" is not a whole number from 1 to 3"},
        BadFile{"TableAnswerFraction", "spm", kTable + "1\t0\t1\t2\t3\r\n<<END>>\r\n", {"1.5"},
                "<file>: line 4: spectrum number \"1.5\" is not a whole number from 1 to 3"},
        BadFile{"TableShortRow", "spm", kTable + "1\t0\t1\t2\t3\r\n2\t0\t5\r\n<<END>>\r\n", {"3"},
                "<file>: line 6: table row has 3 columns, spectrum 3 is column 5"},
        BadFile{"TableCellNotNumber", "spm", kTable + "1\t0\t1\tx\t3\r\n<<END>>\r\n", {"2"},
                "<file>: line 5: count \"x\" is not a number"},
        BadFile{"TableWithoutEnd", "spm", kTable + "1\t0\t1\t2\t3\r\n", {"2"},
                "<file>: file ends before \"<<END>>\""},
        BadFile{"SpmEmpty", "spm", " \r\n\r\n", {}, "<file>: file holds no channel count"},
        BadFile{"SpmChannelCountNotNumber", "spm", "abc\r\n1\r\n", {},
                "<file>: line 1: channel count \"abc\" is not a number"},
        BadFile{"SpmChannelCountZero", "spm", "0\r\n0\r\n678\r\n", {},
                "<file>: line 1: channel count \"0\" is not between 1 and 30000"},
        BadFile{"SpmChannelCountNegative", "spm", "-5\r\n1\r\n", {},
                "<file>: line 1: channel count \"-5\" is not between 1 and 30000"},
        BadFile{"SpmChannelCountAboveLargest", "spm", "30001\r\n1\r\n", {},
                "<file>: line 1: channel count \"30001\" is not between 1 and 30000"},
        BadFile{"SpmChannelCountHuge", "spm", "1e15\r\n1\r\n", {},
                "<file>: line 1: channel count \"1e15\" is not between 1 and 30000"},
        BadFile{"SpmFewerCounts", "spm", "3\n1\n2\n", {}, "<file>: file ends after 2 of 3 counts"},
        BadFile{"SpmCountNotNumber", "spm", "3\n1\n2x\n3\n", {}, "<file>: line 3: count \"2x\" is not a number"},
        BadFile{"XdsCountNotNumber", "xds", "2\n1,-\n10\n0.02\n", {}, "<file>: line 2: count \"-\" is not a number"},
        BadFile{"XdsWithoutAxis", "xds", "2\n1\n2\n", {}, "<file>: file ends before the x value of channel 1"},
        BadFile{"XdsWithoutStep", "xds", "2\n1\n2\n10\n", {}, "<file>: file ends before the step per channel"},
        BadFile{"XdsStepNotNumber", "xds", "2\n1\n2\n10\n0.02deg\n", {},
                "<file>: line 5: step per channel \"0.02deg\" is not a number"}),
    [](const ::testing::TestParamInfo<BadFile>& p) { return std::string(p.param.name); });

TEST_F(ReadSpectrumTest, FileThatCannotBeOpenedIsReportedAndNothingIsLost) {
  const Snapshot before = snapshot();
  s->form.controls["Text2"].caption = "missing.spm";
  EXPECT_FALSE(loadSpectrumFile(*s));
  EXPECT_EQ(op.messages(), std::vector<std::string>{(dir_ / "missing.spm").string() +
                                                    ": cannot open the file: it does not exist"});
  fs::create_directory(dir_ / "sub.spm");
  s->form.controls["Text2"].caption = "sub.spm";
  EXPECT_FALSE(loadSpectrumFile(*s));
  EXPECT_EQ(op.messages().back(), (dir_ / "sub.spm").string() + ": cannot open the file: it is not a regular file");
  EXPECT_EQ(snapshot(), before);
  expectWholeSpectrumShown();
}

TEST_F(ReadSpectrumTest, UnknownTypeDrawsThePreviousSpectrumAgain) {
  s->st.filetip = "mca";
  put("a.mca", "12\r\n3\r\n");
  s->form.xkezd = 2;
  s->form.xveg = 4;
  adatbeo(*s);
  EXPECT_EQ(op.messages(), std::vector<std::string>{(dir_ / "a.mca").string() + ": nem ismert fajltípus"});
  EXPECT_EQ(s->form.plot.x1, 0);
  EXPECT_EQ(s->form.plot.x2, 5);
  EXPECT_EQ(s->st.ymax, 500);  // the old spectrum's highest count
  expectWholeSpectrumShown();
}

// ---- successful reads -------------------------------------------------------

TEST_F(ReadSpectrumTest, PmcaOf4096LinesSetsTheChannelFactorFromTheCount) {
  s->form.csatfaktor = 1.0f;
  s->st.filetip = "spm";
  put("a.mca", pmcaOfLines(4096));
  EXPECT_TRUE(loadSpectrumFile(*s));
  EXPECT_EQ(s->st.chancount, 4096);
  EXPECT_EQ(s->st.nchan, 4096);
  EXPECT_EQ(s->st.filetip, "mca");
  EXPECT_EQ(s->form.csatfaktor, static_cast<float>(4096 * 0.91 / 4096));
  EXPECT_EQ(s->form.csatfaktor, 0.91f);
  EXPECT_EQ(s->st.spektrum[4096], 3);
  EXPECT_EQ(op.messages(), std::vector<std::string>{"3"});  // the first data line, shown
  // The calibration belongs to the operator, not to a PMCA file.
  EXPECT_EQ(s->st.aa, 0.5);
  EXPECT_EQ(s->st.ssb, 0.7f);
  expectWholeSpectrumShown();

  // A second PMCA file keeps the factor of the first.
  put("b.mca", pmcaOfLines(2048));
  EXPECT_TRUE(loadSpectrumFile(*s));
  EXPECT_EQ(s->st.chancount, 2048);
  EXPECT_EQ(s->form.csatfaktor, 0.91f);
}

TEST_F(ReadSpectrumTest, PmcaKeepsAFactorThatIsNotOne) {
  put("a.mca", pmcaOfLines(1024));
  EXPECT_TRUE(loadSpectrumFile(*s));
  EXPECT_EQ(s->form.csatfaktor, 1.3f);
}

TEST_F(ReadSpectrumTest, FiletipStaysMcaAfterAPmcaFile) {
  s->st.filetip = "spm";
  put("a.mca", pmcaOfLines(10));
  EXPECT_TRUE(loadSpectrumFile(*s));
  EXPECT_EQ(s->st.filetip, "mca");
  const Snapshot afterPmca = snapshot();
  put("b.spm", spmOf(20));
  EXPECT_FALSE(loadSpectrumFile(*s));
  EXPECT_EQ(op.messages().back(), (dir_ / "b.spm").string() + ": nem ismert fajltípus");
  EXPECT_EQ(snapshot(), afterPmca);
}

// Typing a name is choosing a file: an extension that names a type is
// the type, whatever was picked for the file before.
TEST_F(ReadSpectrumTest, ATypedNameIsReadAsTheTypeItsExtensionNames) {
  s->st.filetip = "spm";
  put("a.mca", pmcaOfLines(10));
  text2Changed(*s, "a.mca");
  ASSERT_EQ(s->st.filetip, "mca");
  ASSERT_EQ(s->st.chancount, 10);
  put("minta1.spm", spmOf(20));
  op.shown.clear();
  text2Changed(*s, "minta1.spm");
  EXPECT_TRUE(op.messages().empty()) << op.messages().front();
  EXPECT_EQ(s->st.chancount, 20);
  EXPECT_EQ(s->st.filetip, "spm");
  // Any case; and a name whose extension names no type keeps the type in force.
  put("b.MCA", pmcaOfLines(12));
  text2Changed(*s, "b.MCA");
  EXPECT_EQ(s->st.chancount, 12);
  put("c.dat", spmOf(30));
  op.shown.clear();
  text2Changed(*s, "c.dat");
  EXPECT_EQ(op.messages(), std::vector<std::string>{(dir_ / "c.dat").string() + ": nem ismert fajltípus"});
  EXPECT_EQ(s->st.chancount, 12);
}

TEST_F(ReadSpectrumTest, SpmAbove7500ChannelsSetsTheFactorOnlyFromOne) {
  s->form.csatfaktor = 1.0f;
  put("a.spm", spmOf(7500));
  EXPECT_TRUE(loadSpectrumFile(*s));
  EXPECT_EQ(s->st.chancount, 7500);
  EXPECT_EQ(s->form.csatfaktor, 1.0f);
  EXPECT_EQ(s->st.filetip, "spm");

  put("b.spm", spmOf(8192));
  EXPECT_TRUE(loadSpectrumFile(*s));
  EXPECT_EQ(s->st.chancount, 8192);
  EXPECT_EQ(s->st.nchan, 8192);
  EXPECT_EQ(s->form.csatfaktor, 1.6f);
  EXPECT_TRUE(op.messages().empty());
  expectWholeSpectrumShown();
}

TEST_F(ReadSpectrumTest, XdsBringsItsAxisAndResetsTheFactor) {
  s->st.filetip = "xds";
  s->form.csatfaktor = 1.6f;
  put("a.xds", "3\r\n5\r\n6\r\n7\r\n10\r\n0.02\r\n0\r\n0\r\n");
  EXPECT_TRUE(loadSpectrumFile(*s));
  EXPECT_EQ(s->st.chancount, 3);
  EXPECT_EQ(s->st.aa, 0.02);
  EXPECT_DOUBLE_EQ(s->st.bb, 9.98);
  EXPECT_EQ(s->st.cc, 1e-6);
  EXPECT_EQ(s->st.ssa, 0.0f);
  EXPECT_EQ(s->st.ssb, 0.15f);
  EXPECT_EQ(s->form.csatfaktor, 1.0f);
  EXPECT_EQ(s->st.filetip, "xds");
  EXPECT_EQ(s->st.spektrum[1], 5);
  EXPECT_EQ(s->st.spektrum[3], 7);
}

TEST_F(ReadSpectrumTest, TableAsksForTheSpectrumAndTakesItsColumn) {
  op.inputAnswers = {"1"};
  put("t.mca", kTable + "1\t0\t10\t20\t30\r\n2\t1\t11\t21\t31\r\n<<END>>\r\n");
  EXPECT_TRUE(loadSpectrumFile(*s));
  ASSERT_EQ(op.shown.size(), 2u);
  EXPECT_EQ(op.shown[1].text, "There are 3spectra, which one would you like? ");
  EXPECT_EQ(s->st.chancount, 2);
  EXPECT_EQ(s->st.spektrum[1], 10);
  EXPECT_EQ(s->st.spektrum[2], 11);
}

TEST_F(ReadSpectrumTest, LargestSpectrumFillsTheArrayAndAShorterOneLeavesTheRest) {
  put("a.spm", spmOf(30000));
  EXPECT_TRUE(loadSpectrumFile(*s));
  EXPECT_EQ(s->st.chancount, 30000);
  EXPECT_EQ(s->st.nchan, 30000);
  EXPECT_EQ(s->st.spektrum[30000], 2);
  EXPECT_EQ(s->form.xveg, 30000);

  put("b.spm", "2\n9 9\n");
  EXPECT_TRUE(loadSpectrumFile(*s));
  EXPECT_EQ(s->st.chancount, 2);
  EXPECT_EQ(s->st.spektrum[2], 9);
  EXPECT_EQ(s->st.spektrum[3], 2);  // outside the spectrum now, untouched
}

TEST_F(ReadSpectrumTest, RealFileReadsThroughTheCommand) {
  s->form.csatfaktor = 1.0f;
  s->form.controls["Text1"].caption = std::string(GAMMAEVAL_TEST_DATA) + "/real/";
  s->form.controls["Text2"].caption = "gamma_eu152_8191ch_hwsetup.mca";
  EXPECT_TRUE(loadSpectrumFile(*s));
  EXPECT_EQ(s->st.chancount, 8191);
  EXPECT_EQ(s->form.csatfaktor, static_cast<float>(8191 * 0.91 / 4096));
  EXPECT_EQ(s->form.controls.caption("Label9"), "8191");
  EXPECT_EQ(s->st.ymax, 494);
}

// ---- the menu item and the Text2 change -------------------------------------

TEST_F(ReadSpectrumTest, AdatbeShowsTheChooserWithoutAskingBeforeTheFirstRead) {
  s->st.sorszam = 4;
  adatbe(*s);
  EXPECT_TRUE(op.shown.empty());
  EXPECT_EQ(s->st.sorszam, 0);
  EXPECT_TRUE(s->dialog.visible);
}

TEST_F(ReadSpectrumTest, AdatbeAsksOnceASpectrumIsLoadedAndCancelKeepsEverything) {
  s->form.betoltve = 1;
  s->st.sorszam = 4;
  op.okCancelAnswers = {false, true};
  adatbe(*s);
  ASSERT_EQ(op.shown.size(), 1u);
  EXPECT_EQ(op.shown[0].kind, ScriptedOperator::Shown::OkCancel);
  EXPECT_EQ(op.shown[0].text, "Az eddigi spektrum adatai és illesztései elvesznek!");
  EXPECT_EQ(s->st.sorszam, 4);
  EXPECT_FALSE(s->dialog.visible);

  adatbe(*s);
  EXPECT_EQ(s->st.sorszam, 0);
  EXPECT_TRUE(s->dialog.visible);
}

TEST_F(ReadSpectrumTest, Text2ChangeReadsOnlyAnExistingFile) {
  put("spectrum.spm", "2\n4 5\n");
  const Snapshot before = snapshot();
  for (const char* typed : {"", "s", "spectrum.sp", "spectrum.spm2"}) {
    text2Changed(*s, typed);
    EXPECT_EQ(s->form.controls.caption("Text2"), typed);
  }
  fs::create_directory(dir_ / "folder");
  text2Changed(*s, "folder");
  EXPECT_TRUE(op.shown.empty());
  EXPECT_EQ(s->form.betoltve, 0);
  EXPECT_EQ(snapshot(), before);

  text2Changed(*s, "spectrum.spm");
  EXPECT_EQ(s->st.chancount, 2);
  EXPECT_EQ(s->st.spektrum[2], 5);
  EXPECT_EQ(s->form.betoltve, 1);
}

}  // namespace
}  // namespace ge
