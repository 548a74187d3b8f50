// Laboratory spectrum files read into the program: the counts become the
// spectrum the program works on, a stored energy calibration becomes the
// calibration in force (the program's own three types keep theirs), what
// the file holds beside is kept in `form.shown`, a file of several spectra
// asks the table question, and a refused file changes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/format_table.h"
#include "engine/formats/format_readers.h"
#include "engine/formats/format_writers.h"
#include "program/files/file_chooser.h"
#include "program/files/open_path.h"
#include "program/files/read_spectrum.h"
#include "program/files/save_spectrum.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

namespace ge {
namespace {

namespace fs = std::filesystem;

std::string formatsPath(const std::string& name) { return std::string(GAMMAEVAL_TEST_DATA) + "/formats/" + name; }

class LabFormats : public ::testing::Test {
 protected:
  LabFormats() {
    static int n = 0;
    dir_ = fs::temp_directory_path() / ("gammaeval_lab_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::create_directories(dir_);
    s = makeSession(op, clock);
    startup(*s);
  }
  ~LabFormats() override { fs::remove_all(dir_); }

  // Names `path` in Text1/Text2 as the chooser does, with the type `filetip`.
  bool load(const std::string& path, const std::string& filetip) {
    const fs::path p(path);
    s->form.controls["Text1"].caption = p.parent_path().string() + "/";
    s->form.controls["Text2"].caption = p.filename().string();
    s->st.filetip = filetip;
    return loadSpectrumFile(*s);
  }

  std::string put(const std::string& name, const std::string& bytes) {
    testing::spit(dir_ / name, bytes);
    return (dir_ / name).string();
  }

  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s;
  fs::path dir_;
};

struct LabCase {
  const char* file;
  int channels;
  bool calibrated;
  bool times;
};

// One real file per reader; the type picked is the laboratory formats' item.
const LabCase kLabCases[] = {
    {"mendocino.spe", 8192, true, true},       {"alcatraz.chn", 8192, true, true},
    {"alcatraz.spc", 8192, true, true},        {"halfmoonbay.spc", 4096, true, true},
    {"halfmoonbay.cnf", 4096, true, true},     {"mendocino.n42", 8192, true, true},
    {"iec_dummy_02a.iec", 2048, true, true},   {"mendocino.csv", 8192, true, false},
    {"nai_background.spe", 1001, false, true},
};

class LabFile : public LabFormats, public ::testing::WithParamInterface<LabCase> {};

TEST_P(LabFile, FillsTheSpectrumTheCalibrationAndWhatTheFileHolds) {
  const LabCase& c = GetParam();
  const std::string path = formatsPath(c.file);
  const std::string bytes = testing::slurp(path);
  const ReadResult truth = readSpectrumAs(bytes, c.file, std::nullopt);
  ASSERT_TRUE(truth.ok());
  s->form.csatfaktor = 1.25f;

  ASSERT_TRUE(load(path, std::string(kOtherFormatsType))) << (op.messages().empty() ? "" : op.messages().back());
  EXPECT_EQ(s->st.chancount, c.channels);
  EXPECT_EQ(s->st.nchan, c.channels);
  for (int ch = 1; ch <= c.channels; ch += 37)
    ASSERT_EQ(s->st.spektrum[static_cast<std::size_t>(ch)], truth.spectrum.counts[static_cast<std::size_t>(ch - 1)]);
  EXPECT_EQ(s->form.controls.caption("Label9"), std::to_string(c.channels));
  EXPECT_EQ(s->form.csatfaktor, 1.25f);  // derived only for the program's own types
  EXPECT_EQ(s->st.filetip, std::string(kOtherFormatsType));

  const ShownFile& shown = s->form.shown;
  // A file without a calibration, or with warnings, says so in one message.
  EXPECT_EQ(op.messages().size(), c.calibrated && shown.details.warnings.empty() ? 0u : 1u);
  EXPECT_EQ(shown.format, formatName(truth.spectrum.format));
  EXPECT_EQ(shown.details.format, truth.spectrum.format);
  EXPECT_TRUE(shown.details.counts.empty());
  EXPECT_EQ(shown.liveTimeSeconds.has_value(), c.times);
  EXPECT_EQ(shown.realTimeSeconds, truth.spectrum.realTimeSeconds);
  EXPECT_EQ(shown.details.startTime, truth.spectrum.startTime);
  EXPECT_EQ(shown.details.title, truth.spectrum.title);

  if (!c.calibrated) {
    EXPECT_EQ(s->st.aa, 1.0);
    EXPECT_EQ(s->st.bb, 0.0);
    return;
  }
  // Every channel sits at the energy the file gives it.
  const EnergyPolynomial& e = *truth.spectrum.energyCalibration;
  for (double ch : {1.0, 100.0, 0.5 * c.channels, static_cast<double>(c.channels)})
    EXPECT_NEAR(s->st.aa * ch + s->st.bb + s->st.cc * ch * ch, e(ch - 1), 1e-6 * (1 + std::abs(e(ch - 1)))) << ch;
}

INSTANTIATE_TEST_SUITE_P(Formats, LabFile, ::testing::ValuesIn(kLabCases), [](const auto& tp) {
  std::string n = tp.param.file;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// The chooser's types spm and mca still read a laboratory file by its mark,
// and a CSV file read by its type; the type picked is not changed.
TEST_F(LabFormats, AMarkedFileIsReadWhateverTheTypeAndCsvByItsType) {
  ASSERT_TRUE(load(formatsPath("alcatraz.chn"), "spm"));
  EXPECT_EQ(s->st.filetip, "spm");
  EXPECT_EQ(s->form.shown.format, "chn");
  ASSERT_TRUE(load(put("counts.dat", "channel,counts\n1,5\n2,7\n"), "csv"));
  EXPECT_EQ(s->st.chancount, 2);
  EXPECT_EQ(s->st.spektrum[2], 7);
  // As spm the same bytes are no spm file: refused, nothing changed.
  EXPECT_FALSE(load(put("counts2.dat", "channel,counts\n1,5\n2,9\n"), "spm"));
  EXPECT_EQ(s->st.spektrum[2], 7);
}

// ---- the program's own types keep their calibration ------------------------------------

TEST_F(LabFormats, APmcaCalibrationIsTakenOnlyWhenAskedFor) {
  s->st.aa = 0.5;
  s->st.bb = 2;
  const std::string path = std::string(GAMMAEVAL_TEST_DATA) + "/real/sdd_minix_xray_px5_2048ch_cal_roi.mca";
  ASSERT_TRUE(load(path, "mca"));
  EXPECT_EQ(s->st.aa, 0.5);
  EXPECT_EQ(s->st.bb, 2.0);
  EXPECT_EQ(s->st.filetip, "mca");
  ASSERT_TRUE(s->form.shown.details.energyCalibration.has_value());
  EXPECT_TRUE(s->form.shown.liveTimeSeconds.has_value());
  EXPECT_TRUE(s->form.shown.realTimeSeconds.has_value());

  const std::size_t before = op.messages().size();
  ASSERT_TRUE(useFileCalibration(*s));
  const EnergyPolynomial& e = *s->form.shown.details.energyCalibration;
  for (double ch : {1.0, 1024.0, 2048.0}) EXPECT_NEAR(s->st.aa * ch + s->st.bb + s->st.cc * ch * ch, e(ch - 1), 1e-9);
  ASSERT_EQ(op.messages().size(), before + 1);
  EXPECT_TRUE(op.messages().back().starts_with("aa=")) << op.messages().back();
}

TEST_F(LabFormats, TheFilesCalibrationCommandRefusesWhatItCannotTake) {
  s->st.aa = 0.5;
  EXPECT_FALSE(useFileCalibration(*s));
  EXPECT_EQ(op.messages().back(), "no spectrum has been read");
  const std::string spm = put("a.spm", "3\n1,2,3\n");
  ASSERT_TRUE(load(spm, "spm"));
  EXPECT_FALSE(useFileCalibration(*s));
  EXPECT_EQ(op.messages().back(), spm + ": the file holds no energy calibration");
  // A cubic calibration: kept beside, said, not taken.
  Spectrum cubic;
  cubic.counts = {1, 2, 3, 4};
  cubic.energyCalibration = EnergyPolynomial{{1, 2, 0.1, 0.01}};
  const std::string n42 = put("cubic.n42", writeN42(cubic));
  ASSERT_TRUE(load(n42, std::string(kOtherFormatsType)));
  // Not the calibration of the spectrum before either: channels, and said.
  EXPECT_EQ(s->st.aa, 1);
  ASSERT_FALSE(s->form.shown.details.warnings.empty());
  EXPECT_NE(s->form.shown.details.warnings.back().find("degree 3 not used"), std::string::npos);
  EXPECT_NE(op.messages().back().find("degree 3 not used"), std::string::npos);
  EXPECT_FALSE(useFileCalibration(*s));
  EXPECT_EQ(s->st.aa, 1);
}

// ---- several spectra ------------------------------------------------------------------

const char* const kTwoSpectra =
    "<?xml version=\"1.0\"?>\n<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\">\n"
    "<RadMeasurement id=\"m\"><RealTimeDuration>PT100S</RealTimeDuration>\n"
    "<Spectrum id=\"fg\"><LiveTimeDuration>PT90S</LiveTimeDuration><ChannelData>1 2 3</ChannelData></Spectrum>\n"
    "<Spectrum id=\"bg\"><LiveTimeDuration>PT80S</LiveTimeDuration><ChannelData>7 8 9 10</ChannelData></Spectrum>\n"
    "</RadMeasurement></RadInstrumentData>\n";

TEST_F(LabFormats, AFileOfSeveralSpectraAsksTheTableQuestion) {
  const std::string path = put("two.n42", kTwoSpectra);
  op.inputAnswers = {"2"};
  ASSERT_TRUE(load(path, std::string(kOtherFormatsType)));
  // The question, then the notice that the file brings no calibration.
  ASSERT_EQ(op.shown.size(), 2u);
  EXPECT_NE(op.shown[1].text.find(kNoUsableCalibrationText), std::string::npos);
  EXPECT_EQ(op.shown[0].kind, ScriptedOperator::Shown::Input);
  EXPECT_EQ(op.shown[0].text, "There are 2spectra, which one would you like? ");
  EXPECT_EQ(s->st.chancount, 4);
  EXPECT_EQ(s->st.spektrum[4], 10);
  EXPECT_EQ(s->form.shown.details.spectrumCount, 2);
  EXPECT_EQ(s->form.shown.details.spectrumIndex, 1);
  EXPECT_EQ(s->form.shown.liveTimeSeconds, 80.0);

  // An answer out of range: one message naming the file and the range; nothing changes.
  op.inputAnswers = {"3"};
  EXPECT_FALSE(load(path, std::string(kOtherFormatsType)));
  EXPECT_EQ(op.messages().back(), path + ": spectrum number \"3\" is not a whole number from 1 to 2");
  EXPECT_EQ(s->st.chancount, 4);
  EXPECT_EQ(s->form.shown.details.spectrumIndex, 1);
}

// ---- refused files --------------------------------------------------------------------

struct Refused {
  const char* name;
  std::string bytes;
  const char* message;  // after "<path>: "
};

class RefusedLabFile : public LabFormats, public ::testing::WithParamInterface<Refused> {};

// One message naming the file and the line or byte; the spectrum, the
// calibration, the type and what is shown of the file before stay as they were.
TEST_P(RefusedLabFile, GivesOneLocatedMessageAndChangesNothing) {
  ASSERT_TRUE(load(formatsPath("alcatraz.spe"), std::string(kOtherFormatsType)));
  const AnalysisState before = s->st;
  const ShownFile shownBefore = s->form.shown;
  const std::size_t messages = op.messages().size();

  const std::string path = put(GetParam().name, GetParam().bytes);
  EXPECT_FALSE(load(path, std::string(kOtherFormatsType)));
  ASSERT_EQ(op.messages().size(), messages + 1);
  EXPECT_EQ(op.messages().back(), path + ": " + GetParam().message);
  EXPECT_EQ(s->st.spektrum, before.spektrum);
  EXPECT_EQ(s->st.chancount, before.chancount);
  EXPECT_EQ(s->st.aa, before.aa);
  EXPECT_EQ(s->st.bb, before.bb);
  EXPECT_EQ(s->st.cc, before.cc);
  EXPECT_EQ(s->form.shown.path, shownBefore.path);
  EXPECT_EQ(s->form.shown.reads, shownBefore.reads);
  EXPECT_EQ(s->form.shown.details.title, shownBefore.details.title);
}

std::string truncatedChn() {
  std::string chn = testing::slurp(formatsPath("alcatraz.chn"));
  return chn.substr(0, 32 + 100);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RefusedLabFile,
    ::testing::Values(
        Refused{"bad.spe", "$SPEC_ID:\nx\n$DATA:\n0 2\n5\nfive\n7\n", "line 6: count \"five\" is not a number"},
        Refused{"cut.chn", truncatedChn(),
                "file of 132 bytes ends before the last of 8192 counts (needs 32800 bytes)"},
        Refused{"bad.n42", "<?xml version=\"1.0\"?>\n<RadInstrumentData xmlns=\"http://example.com/other\"/>\n",
                "root element RadInstrumentData is in namespace \"http://example.com/other\", not the N42 "
                "namespace \"http://physics.nist.gov/N42/2011/N42\""},
        Refused{"bad.csv", "1\n2\nx\n", "line 3: count \"x\" is not a number"}),
    [](const auto& tp) {
      std::string n = tp.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// ---- the chooser and paths --------------------------------------------------------------

TEST(LabChooser, TheLaboratoryFormatsAreOneItemAfterTheProgramsThree) {
  const std::vector<std::string_view> items = chooserPatterns();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], "*.spm");
  EXPECT_EQ(items[2], "*.xds");
  EXPECT_EQ(items[3], "*.spe;*.chn;*.spc;*.cnf;*.n42;*.xml;*.iec;*.csv;*.tka");
  const struct {
    const char* path;
    std::string head;
    int type;
  } rows[] = {
      {"/d/a.CHN", "", 3},   {"/d/a.xml", "", 3}, {"/d/a.tka", "", 3},
      {"/d/a.spm", "", 0},   {"/d/a.txt", "", -1},
      {"/d/renamed.dat", testing::slurp(formatsPath("alcatraz.chn")).substr(0, 4096), 3},
      {"/d/renamed.dat", "$SPEC_ID:\nx\n$DATA:\n0 1\n1\n2\n", 3},
  };
  for (const auto& r : rows) EXPECT_EQ(chooserTypeOf(r.path, r.head), r.type) << r.path;
}

TEST_F(LabFormats, OpeningByPathTakesTheLaboratoryItem) {
  const std::string path = put("bg.tka", "100\n110\n5\n6\n7\n");
  ASSERT_EQ(openSpectrumPath(*s, path), OpenPathResult::Attempted);
  EXPECT_EQ(s->dialog.comboIndex, 3);
  EXPECT_EQ(s->st.chancount, 3);
  EXPECT_EQ(s->form.shown.liveTimeSeconds, 100.0);
  EXPECT_EQ(s->form.shown.realTimeSeconds, 110.0);
  EXPECT_TRUE(s->form.controls.find("enerfit")->enabled);
}

// A typed name reads at once, its type from the extension as for the program's own.
TEST_F(LabFormats, ATypedNameOfALaboratoryFileIsRead) {
  s->form.controls["Text1"].caption = formatsPath("");
  text2Changed(*s, "alcatraz.n4");  // no such file yet: nothing happens
  EXPECT_EQ(s->form.shown.reads, 0u);
  text2Changed(*s, "alcatraz.n42");
  // Read as N42 this once; later files are read by the chooser's type.
  EXPECT_EQ(s->st.filetip, "spm");
  EXPECT_EQ(s->st.chancount, 8192);
  EXPECT_EQ(s->form.shown.format, "n42");
  EXPECT_NEAR(s->st.aa + s->st.bb + s->st.cc, 0.578332, 1e-6);  // channel 1 at the file's k = 0
}

// ---- the spectrum in force, written and read back -------------------------------------------

TEST_F(LabFormats, TheSpectrumInForceKeepsCountsTimesAndEnergies) {
  ASSERT_TRUE(load(formatsPath("alcatraz.chn"), std::string(kOtherFormatsType)));
  s->st.cc = 1e-7;  // a calibration of the program's own, square term included
  const Spectrum inForce = spectrumInForce(*s);
  ASSERT_EQ(inForce.chancount(), 8192);
  for (const auto& [name, bytes] : {std::pair{"n42", writeN42(inForce)}, std::pair{"spe", writeSpe(inForce)},
                                    std::pair{"csv", writeCsv(inForce)}}) {
    const ReadResult back = readSpectrumAs(bytes, std::string("x.") + name, std::nullopt);
    ASSERT_TRUE(back.ok()) << name;
    EXPECT_EQ(back.spectrum.counts, inForce.counts) << name;
    EXPECT_EQ(back.spectrum.liveTimeSeconds, s->form.shown.liveTimeSeconds) << name;
    ASSERT_TRUE(back.spectrum.energyCalibration.has_value()) << name;
    for (double ch : {1.0, 4000.0, 8192.0})
      EXPECT_NEAR((*back.spectrum.energyCalibration)(ch - 1), s->st.aa * ch + s->st.bb + s->st.cc * ch * ch, 1e-6)
          << name << " ch " << ch;
  }
  // The start-up calibration is no calibration.
  s->st.aa = 1;
  s->st.bb = 0;
  s->st.cc = 0;
  EXPECT_FALSE(spectrumInForce(*s).energyCalibration.has_value());
}

}  // namespace
}  // namespace ge
