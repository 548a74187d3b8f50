// Hostile input: files that are empty, binary, cut short, oversized or
// written in ways no analyser writes. Each one gives one clear message and
// nothing is lost: the previous spectrum, its calibration, the fit results in
// memory and every result file already on disk stay exactly as they were.
// (The plainer malformed files are in read_spectrum_test.cpp.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/batch/ana_file.h"
#include "engine/files/spectrum_reader.h"
#include "program/calibration/calibration.h"
#include "program/display/fit_window_commands.h"
#include "program/files/file_chooser.h"
#include "program/files/read_spectrum.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

namespace ge {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;

std::string repeat(const std::string& s, int times) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

const std::string kHead = "<<PMCA SPECTRUM>>\r\nTAG - x\r\n<<DATA>>\r\n";
const std::string kTable = kHead + "Channel\tEnergy\tA\tB\tC\r\n";

// Everything a failed read must leave alone.
struct Everything {
  std::vector<int32_t> counts;
  int32_t chancount;
  int16_t nchan;
  std::string filetip;
  float csatfaktor;
  double aa, bb, cc;
  float ssa, ssb;
  std::array<double, 21> fitpar, fiterr;
  float ter, terhiba;
  std::array<float, kCsucsCols> row1;
  int16_t csucsszam, sorszam;
  std::string peakList, fitres;

  bool operator==(const Everything&) const = default;
};

// A session with a spectrum, a calibration and fit results, and a data
// folder that already holds a peak list file and a batch result file.
class HostileInput : public ::testing::Test {
 protected:
  HostileInput() {
    std::string tmpl = (fs::temp_directory_path() / "gammaeval-hostile-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    dir = tmpl;
    AnalysisState& st = s->st;
    for (int i = 1; i <= 7; ++i) st.spektrum[static_cast<std::size_t>(i)] = 11 * i;
    st.chancount = 7;
    st.nchan = 7;
    st.filetip = "spm";
    s->form.csatfaktor = 1.25f;
    st.aa = 0.5;
    st.bb = 2;
    st.cc = 1e-6;
    st.ssa = 0.002f;
    st.ssb = 0.7f;
    st.fitpar = {0, 5000, 2.5, 4, 0.01, 3};
    st.fiterr = {0, 70, 0.1, 0.05, 0.001, 0.3};
    st.tart[1].ter = 4321;
    st.tart[1].terhiba = 65;
    st.csucsszam = 1;
    st.csucstab[1] = {0, 5000, 2.5, 4, 0, 70, 0.1, 0.05, 4321, 65, 1.25f};
    st.sorszam = 3;
    s->form.controls["Text1"].caption = dir.string() + "/";
    std::ofstream(dir / "csucsok_minta.txt", std::ios::binary) << "header\n 1  661.66 keV\n";
    std::ofstream(dir / "fitres.txt", std::ios::binary) << "csucshely #\n 1  12.00\n";
  }
  ~HostileInput() override { fs::remove_all(dir); }

  Everything everything() const {
    const AnalysisState& st = s->st;
    return {std::vector<int32_t>(st.spektrum.begin(), st.spektrum.begin() + 40),
            st.chancount, st.nchan, st.filetip, s->form.csatfaktor, st.aa, st.bb, st.cc, st.ssa, st.ssb,
            st.fitpar, st.fiterr, st.tart[1].ter, st.tart[1].terhiba, st.csucstab[1], st.csucsszam,
            st.sorszam, slurp(dir / "csucsok_minta.txt"), slurp(dir / "fitres.txt")};
  }

  std::string put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    s->form.controls["Text2"].caption = name;
    return (dir / name).string();
  }

  // Reads `bytes` as the chooser's `filetip` would have it read and checks
  // that it failed with `message` and kept everything.
  void expectRefused(const char* filetip, const std::string& bytes, std::string message,
                     std::vector<std::string> answers = {}) {
    s->st.filetip = filetip;
    op.shown.clear();
    op.inputAnswers.assign(answers.begin(), answers.end());
    const std::string path = put("in.dat", bytes);
    const Everything before = everything();

    EXPECT_FALSE(loadSpectrumFile(*s));

    if (const auto at = message.find("<file>"); at != std::string::npos) message.replace(at, 6, path);
    ASSERT_FALSE(op.messages().empty());
    EXPECT_EQ(op.messages().back(), message);
    EXPECT_TRUE(before == everything()) << "a failed read changed the state or a result file";
    EXPECT_EQ(s->form.controls.caption("Label9"), "7");
  }

  fs::path dir;
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
};

struct Refused {
  const char* name;
  const char* filetip;
  std::string bytes;
  std::string message;  // "<file>" stands for the path read
  std::vector<std::string> answers = {};
};

std::ostream& operator<<(std::ostream& os, const Refused& c) { return os << c.name; }

class RefusedSpectrumFile : public HostileInput, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedSpectrumFile, OneClearMessageAndNothingLost) {
  const Refused& c = GetParam();
  expectRefused(c.filetip, c.bytes, c.message, c.answers);
}

const std::string kGarbage("\x00\x9f\xff\x01garbage\x7f\x1b[2J\x00\xfe", 18);

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSpectrumFile,
    ::testing::Values(
        // Empty and binary files, whatever type was picked.
        Refused{"EmptySpm", "spm", "", "<file>: file holds no channel count"},
        Refused{"EmptyXds", "xds", "", "<file>: file holds no channel count"},
        // Control characters and bytes that are no UTF-8 are shown as "?".
        Refused{"GarbageAsSpm", "spm", kGarbage,
                "<file>: line 1: channel count \"????garbage??[2J??\" is not a number"},
        Refused{"GarbageAsXds", "xds", "\x01\x02\x03", "<file>: line 1: channel count \"???\" is not a number"},
        Refused{"GarbageAsMca", "mca", kGarbage, "<file>: nem ismert fajltípus"},
        Refused{"Utf16Pmca", "mca", std::string("\xff\xfe<\0<\0P\0M\0C\0A\0", 14), "<file>: nem ismert fajltípus"},
        Refused{"GarbageAfterData", "spm", kHead + "12\r\n" + kGarbage + "\r\n<<END>>\r\n",
                "<file>: line 5: count \"????garbage??[2J??\" is not a number"},
        Refused{"NulInsideACount", "spm", kHead + std::string("1\0 2\r\n<<END>>\r\n", 14),
                "<file>: line 4: count \"1? 2\" is not a number"},
        // Sizes the array cannot hold.
        Refused{"ChannelCount2Pow31", "spm", "2147483648\n1\n",
                "<file>: line 1: channel count \"2147483648\" is not between 1 and 30000"},
        Refused{"ChannelCountLargestLong", "xds", "2147483647\n1\n",
                "<file>: line 1: channel count \"2147483647\" is not between 1 and 30000"},
        Refused{"ChannelCountMinus5Xds", "xds", "-5\n1\n2\n",
                "<file>: line 1: channel count \"-5\" is not between 1 and 30000"},
        Refused{"ChannelCountFraction", "spm", "2.5e4x\n1\n", "<file>: line 1: channel count \"2.5e4x\" is not a number"},
        Refused{"Xds30001", "xds", "30001\n" + repeat("1 ", 30001) + "\n10\n0.02\n",
                "<file>: line 1: channel count \"30001\" is not between 1 and 30000"},
        Refused{"Table30001Rows", "spm", kTable + repeat("1\t0\t5\t6\t7\r\n", 30001) + "<<END>>\r\n",
                "<file>: line 30005: more than 30000 channels", {"2"}},
        // Counts no analyser writes.
        Refused{"BlankThousandsSeparator", "spm", kHead + "1 234\r\n<<END>>\r\n",
                "<file>: line 4: count \"1 234\" is not a number"},
        Refused{"PointThousandsSeparators", "spm", kHead + "5\r\n1.234.567\r\n<<END>>\r\n",
                "<file>: line 5: count \"1.234.567\" is not a number"},
        Refused{"ApostropheThousandsSeparator", "spm", kHead + "1'234\r\n<<END>>\r\n",
                "<file>: line 4: count \"1'234\" is not a number"},
        Refused{"DoubleSign", "spm", kHead + "--5\r\n<<END>>\r\n", "<file>: line 4: count \"--5\" is not a number"},
        Refused{"TrailingSign", "spm", kHead + "5-\r\n<<END>>\r\n", "<file>: line 4: count \"5-\" is not a number"},
        Refused{"HugeExponent", "spm", kHead + "1e99999\r\n<<END>>\r\n",
                "<file>: line 4: count \"1e99999\" is out of range"},
        Refused{"ExponentAboveLong", "xds", "2\n3e9 1\n10\n0.02\n", "<file>: line 2: count \"3e9\" is out of range"},
        Refused{"ByteOrderMarkInsideTheData", "spm", kHead + "1\r\n\xEF\xBB\xBF" "2\r\n<<END>>\r\n",
                "<file>: line 5: count \"\xEF\xBB\xBF" "2\" is not a number"},
        // Line ends: a lone CR counts as a line of its own in the message.
        Refused{"CrOnlyLineNumbers", "spm", "<<PMCA SPECTRUM>>\r<<DATA>>\r1\rx\r<<END>>\r",
                "<file>: line 4: count \"x\" is not a number"},
        Refused{"CrOnlySpmShort", "spm", "3\r1\r2\r", "<file>: file ends after 2 of 3 counts"},
        // Overlong lines are refused before they are copied.
        Refused{"SpmLineOf70000Digits", "spm", "2\n" + std::string(70000, '7') + "\n1\n",
                "<file>: line 2: line is longer than 65536 characters"},
        // An open quote runs to the end of the file, "<<END>>" included.
        Refused{"PmcaEndsInsideAQuote", "spm", kHead + "1\r\n\"2\r\n<<END>>\r\n",
                "<file>: line 5: count \"2?" "?<<END>>??\" is not a number"},
        Refused{"LongBinaryFieldIsCutInTheMessage", "spm", kHead + std::string(100, '\x01') + "\r\n<<END>>\r\n",
                "<file>: line 4: count \"" + std::string(40, '?') + "...\" is not a number"},
        Refused{"AccentsStayInTheMessage", "spm", kHead + "műő\r\n<<END>>\r\n",
                "<file>: line 4: count \"műő\" is not a number"},
        // Tables.
        Refused{"TableOf102Columns", "spm", kHead + "Channel" + repeat("\tX", 101) + "\r\n1\r\n<<END>>\r\n",
                "<file>: line 4: table has 102 columns, at most 101 are allowed"},
        Refused{"TableRowShortAfterGoodRows", "spm", kTable + "1\t0\t1\t2\t3\r\n2\t0\t1\t2\t3\r\n3\t0\r\n<<END>>\r\n",
                "<file>: line 7: table row has 2 columns, spectrum 1 is column 3", {"1"}},
        Refused{"TableAnswerHuge", "spm", kTable + "1\t0\t1\t2\t3\r\n<<END>>\r\n",
                "<file>: line 4: spectrum number \"99999999999999999999\" is not a whole number from 1 to 3",
                {"99999999999999999999"}},
        // The axis becomes the calibration; it must stay finite.
        Refused{"XdsAxisBeyondDoubles", "xds", "2\n1 2\n-1e308\n1e308\n",
                "<file>: line 4: scan axis from \"-1E+308\" in steps of \"1E+308\" leaves the range of numbers"},
        Refused{"XdsLastAngleBeyondDoubles", "xds", "3\n1 2 3\n1e308\n1e308\n",
                "<file>: line 4: scan axis from \"1E+308\" in steps of \"1E+308\" leaves the range of numbers"},
        Refused{"TableAnswerNegative", "spm", kTable + "1\t0\t1\t2\t3\r\n<<END>>\r\n",
                "<file>: line 4: spectrum number \"-1\" is not a whole number from 1 to 3", {"-1"}}),
    [](const ::testing::TestParamInfo<Refused>& p) { return std::string(p.param.name); });

// Files that look odd but hold a spectrum: they are read, with the values
// the field read gives them.
struct Readable {
  const char* name;
  const char* filetip;
  std::string bytes;
  std::vector<int32_t> counts;
};

std::ostream& operator<<(std::ostream& os, const Readable& c) { return os << c.name; }

class OddButReadable : public HostileInput, public ::testing::WithParamInterface<Readable> {};

TEST_P(OddButReadable, ReadsTheCountsTheFieldReadGives) {
  const Readable& c = GetParam();
  s->st.filetip = c.filetip;
  put("odd.dat", c.bytes);
  ASSERT_TRUE(loadSpectrumFile(*s)) << (op.messages().empty() ? "" : op.messages().back());
  ASSERT_EQ(s->st.chancount, static_cast<int32_t>(c.counts.size()));
  for (std::size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(s->st.spektrum[i + 1], c.counts[i]) << i + 1;
  EXPECT_EQ(slurp(dir / "csucsok_minta.txt"), "header\n 1  661.66 keV\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OddButReadable,
    ::testing::Values(
        Readable{"SpmByteOrderMarkAndCrOnly", "spm", "\xEF\xBB\xBF" "3\r1\r2\r3\r", {1, 2, 3}},
        Readable{"SpmSignsFractionsExponents", "spm", "5\n+4 -0 2.5 3.5E0 1e1\n", {4, 0, 2, 4, 10}},
        // A comma is a separator, never a thousands separator: two counts.
        Readable{"SpmCommaThousands", "spm", "3\n1,234,5\n", {1, 234, 5}},
        Readable{"SpmQuotedCounts", "spm", "2\n\"7\",\"8\"\n", {7, 8}},
        Readable{"XdsNegativeCountsAndAxis", "xds", "2\n-3 4\n-10\n-0.5\n", {-3, 4}},
        Readable{"PmcaCountAtLargestLong", "spm", kHead + "2147483647\r\n-2147483648\r\n<<END>>\r\n",
                 {2147483647, -2147483647 - 1}},
        Readable{"PmcaTabsAndBlanksAroundCounts", "spm", kHead + " \t5\t \r\n<<END>>\t\r\n", {5}}),
    [](const ::testing::TestParamInfo<Readable>& p) { return std::string(p.param.name); });

TEST_F(HostileInput, FileLargerThanAnySpectrumIsRefusedUnread) {
  const std::string path = put("huge.spm", "3\n1 2 3\n");
  fs::resize_file(path, kMaxSpectrumFileBytes + 1);  // sparse: costs no disk
  const Everything before = everything();
  EXPECT_FALSE(loadSpectrumFile(*s));
  EXPECT_EQ(op.messages(), std::vector<std::string>{path + ": the file is larger than 16 MiB, too large for a spectrum"});
  EXPECT_TRUE(before == everything());
}

TEST_F(HostileInput, MissingFileAndFolderAreReportedAndNothingIsLost) {
  const Everything before = everything();
  for (const char* name : {"nincs.spm", "nincs/mappa.spm", ""}) {
    op.shown.clear();
    s->form.controls["Text2"].caption = name;
    EXPECT_FALSE(loadSpectrumFile(*s)) << name;
    ASSERT_EQ(op.messages().size(), 1u) << name;
    EXPECT_NE(op.messages()[0].find("cannot open the file"), std::string::npos) << op.messages()[0];
    EXPECT_TRUE(before == everything()) << name;
  }
}

// A name holding a zero byte would open the file named by its part before
// the zero; it names no file at all.
TEST_F(HostileInput, NameWithAZeroByteOpensNoOtherFile) {
  put("in.dat", "3\n1 2 3\n");
  const Everything before = everything();
  s->form.controls["Text2"].caption = std::string("in.dat\0x", 8);
  EXPECT_FALSE(loadSpectrumFile(*s));
  EXPECT_EQ(op.messages(),
            std::vector<std::string>{(dir / "in.dat?x").string() + ": cannot open the file: its name holds a zero byte"});
  EXPECT_TRUE(before == everything());

  // The peak list file of such a name is not the file of the name before the zero.
  op.shown.clear();
  s->st.tartszam = 1;
  s->st.akttart = 0;
  s->form.controls["Text2"].caption = std::string("minta\0.mca", 10);  // stem "minta\0.txt"
  EXPECT_FALSE(appendToPeakList(*s));
  EXPECT_EQ(op.messages().size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "csucsok_minta"));
  EXPECT_TRUE(before == everything());
}

// Random bytes and random splices of a real-looking file: whatever the
// bytes, a read either succeeds or shows one message and keeps everything.
TEST_F(HostileInput, RandomBytesNeverLoseAnything) {
  std::mt19937 rng(20240307);
  const std::string good = kTable + "1\t0\t1\t2\t3\r\n2\t0\t4\t5\t6\r\n<<END>>\r\n";
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    if (round % 2 == 0) {
      bytes.resize(rng() % 64);
      for (char& c : bytes) c = static_cast<char>(rng());
    } else {
      bytes = good;
      for (int k = 0; k < 3; ++k) bytes[rng() % bytes.size()] = "\t\r\n,\"x-.e0 "[rng() % 11];
    }
    static const char* const kTypes[] = {"spm", "xds", "mca"};
    s->st.filetip = kTypes[round % 3];
    op.shown.clear();
    op.inputAnswers = {"2"};
    put("random.dat", bytes);
    const Everything before = everything();
    if (loadSpectrumFile(*s)) continue;
    ++refused;
    EXPECT_FALSE(op.messages().empty()) << round;
    EXPECT_TRUE(before == everything()) << round;
  }
  EXPECT_GT(refused, 100);
}

// A typed width parameter that no Single holds would become an infinity.
TEST_F(HostileInput, WidthCalibrationBeyondASingleIsRefused) {
  for (const char* answers : {"1e39|0.5", "0.001|-1e300"}) {
    op.shown.clear();
    const std::string a(answers);
    op.inputAnswers = {a.substr(0, a.find('|')), a.substr(a.find('|') + 1)};
    const Everything before = everything();
    setssa(*s);
    ASSERT_EQ(op.messages().size(), 1u) << answers;
    EXPECT_EQ(op.messages()[0].rfind("túl nagy szám: ", 0), 0u) << op.messages()[0];
    EXPECT_TRUE(before == everything()) << answers;
  }
}

// ---- ana files (the plainer cases are in ana_file_test.cpp and batch_test.cpp)

TEST(HostileAnaFile, BinaryBytesReachTheMessageAsQuestionMarks) {
  struct Case {
    std::string bytes;
    std::string problem;
  };
  for (const Case& c : {
           Case{"h\nh\nh\nvonal, \x1b[2Jx, 0, 4000\n",
                "'vonal' expects a number for its number of lines, found '?[2Jx'"},
           Case{std::string("\0\0\0\nh\nh\nrajz,\xff\xfe\n", 17),
                "'rajz' expects a number for its display mode, found '?" "?'"},
           Case{"h\nh\nh\nerosit, " + std::string(300, '9') + "x\n",
                "'erosit' expects a number for its channel count, found '" + std::string(40, '9') + "...'"},
       }) {
    AnaReader r(c.bytes);
    const AnaStep step = r.next({});
    ASSERT_TRUE(step.error) << c.problem;
    EXPECT_EQ(step.error->problem, c.problem);
  }
}

TEST(HostileAnaFile, EmptyAndHeaderlessFilesHoldNoRecords) {
  for (const char* bytes : {"", "h1", "h1\r\nh2\r\n", "\xEF\xBB\xBFh1\rh2\rh3\r"}) {
    AnaReader r(bytes);
    EXPECT_TRUE(r.atEnd() || r.next({}).atEnd()) << bytes;
  }
}

// ---- mappanev.txt ------------------------------------------------------------

struct OwnFolderFile {
  const char* name;
  std::string bytes;   // "@" stands for the temporary root, a mounted volume here
  bool read;           // false: the help message, and the lists stay where they were
  std::string folder;  // where the folder list is afterwards ("@" as above)
};

std::ostream& operator<<(std::ostream& os, const OwnFolderFile& c) { return os << c.name; }

class HostileOwnFolder : public HostileInput, public ::testing::WithParamInterface<OwnFolderFile> {};

TEST_P(HostileOwnFolder, ReadsAWholeFolderOrShowsTheHelp) {
  const OwnFolderFile& c = GetParam();
  auto fill = [this](std::string t) {
    for (std::size_t at = t.find('@'); at != std::string::npos; at = t.find('@', at + 1))
      t.replace(at, 1, dir.string());
    return t;
  };
  fs::create_directories(dir / "prog");
  fs::create_directories(dir / "data");
  startup(*s);
  chooserLoad(*s);
  s->dialog.places.programFolder = (dir / "prog").string();
  s->dialog.places.volumes = {"/", dir.string()};
  std::ofstream(dir / "prog" / "mappanev.txt", std::ios::binary) << fill(c.bytes);
  chooserDriveChange(*s, "/");
  chooserFolderChange(*s, "/tmp");
  op.shown.clear();

  chooserOwnFolder(*s);

  if (c.read) {
    EXPECT_TRUE(op.messages().empty()) << op.messages().front();
  } else {
    EXPECT_EQ(op.messages(), std::vector<std::string>{kMappanevHelp});
  }
  EXPECT_EQ(s->dialog.folder, fill(c.folder));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileOwnFolder,
    ::testing::Values(
        OwnFolderFile{"ByteOrderMarkAndCrLf", "\xEF\xBB\xBF@\r\n@/data\r\n", true, "@/data"},
        OwnFolderFile{"CrOnly", "@\r@/data\r", true, "@/data"},
        OwnFolderFile{"NoFinalLineEnd", "@\n@/data", true, "@/data"},
        OwnFolderFile{"OneLineOnly", "@\n", false, "/tmp"},
        OwnFolderFile{"OneLineWithoutLineEnd", "@", false, "/tmp"},
        OwnFolderFile{"CommaInTheFolderLine", "@\n@/da,ta\n", false, "@"},
        OwnFolderFile{"CommaInTheDriveLine", "@,x\n@/data\n", false, "@"},
        OwnFolderFile{"BinaryGarbage", std::string("\x00\xff\x01\n\x02\x1b[2J\n", 10), false, "/tmp"},
        OwnFolderFile{"Empty", "", false, "/tmp"},
        OwnFolderFile{"Huge", "@\n@/data\n" + std::string(1 << 20, 'x'), false, "/tmp"}),
    [](const ::testing::TestParamInfo<OwnFolderFile>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ge
