// gammaeval-cli with the laboratory formats: `read` prints what each file
// holds beside its counts, `--spectrum` picks one of several, and `convert`
// writes a file that reads back to the same counts, times and calibration,
// or refuses with one located message and leaves OUT as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

using ge::clitest::CliRun;
using nlohmann::json;

std::string sample(const std::string& name) { return std::string(GAMMAEVAL_TEST_DATA) + "/formats/" + name; }

class CliFormats : public ::testing::Test {
 protected:
  CliFormats() {
    static int n = 0;
    dir_ = fs::temp_directory_path() / ("gammaeval_cli_formats_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::create_directories(dir_);
  }
  ~CliFormats() override { fs::remove_all(dir_); }

  std::string put(const std::string& name, const std::string& bytes) {
    ge::testing::spit(dir_ / name, bytes);
    return (dir_ / name).string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  CliRun run(const std::vector<std::string>& args) { return ge::clitest::runCli(args, dir_ / "stderr.txt"); }

  json readJson(const std::vector<std::string>& args) {
    std::vector<std::string> all{"read"};
    all.insert(all.end(), args.begin(), args.end());
    const CliRun r = run(all);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0 ? json::parse(r.out) : json();
  }

  fs::path dir_;
};

// ---- read: the file's details, per format ---------------------------------------------

struct ReadCase {
  const char* file;
  const char* format;
  int channels;
  double live, real;  // 0: null
  const char* start;  // "": null
  const char* title;
  double energyAtK0, slope;  // slope 0: no file calibration
};

// Values as the files' headers state them (seconds, keV).
const ReadCase kReadCases[] = {
    {"mendocino.spe", "spe", 8192, 595642, 595798, "2013-10-11T10:30:10", "No sample description was entered.", 0,
     0.378444},
    {"alcatraz.chn", "chn", 8192, 900, 905.42, "2012-09-17T13:41:07", "Description: Alcatraz14", 0.5783317, 0.374436},
    {"alcatraz.spc", "spc", 8192, 900, 905.42, "2012-09-17T13:41:07", "Alcatraz14", 0.5783317, 0.374436},
    {"halfmoonbay.cnf", "cnf", 4096, 841.42, 849.51, "2014-01-12T15:12:28", "Sample title.", 0.5092794, 0.7189929},
    {"halfmoonbay.n42", "n42", 4096, 841.42, 849.51, "2014-01-12T15:12:28", "", -0.21, 0.718993},
    {"iec_dummy_01.iec", "iec", 2048, 3564, 3600, "2021-09-12T10:54:31", "Dummy data No real sample used Test case 1",
     -0.0155656, 0.8},
    {"halfmoonbay.csv", "csv", 4096, 0, 0, "", "", -0.21, 0.718993},
    {"nai_background.spe", "spe", 1001, 3600, 3600, "2018-03-26T00:00:00", "Spectrum from an unknown NaI detector.", 0,
     0},
};

class CliReadFormat : public CliFormats, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(CliReadFormat, PrintsWhatTheFileHolds) {
  const ReadCase& c = GetParam();
  const json j = readJson({sample(c.file)});
  ASSERT_FALSE(j.is_null());
  EXPECT_EQ(j["format"], c.format);
  EXPECT_EQ(j["chancount"], c.channels);
  const auto time = [](const json& v, double want) {
    if (want == 0) {
      EXPECT_TRUE(v.is_null());
    } else {
      EXPECT_NEAR(v.get<double>(), want, 0.02);
    }
  };
  time(j["live_time"], c.live);
  time(j["real_time"], c.real);
  if (*c.start) {
    EXPECT_EQ(j["start_time"], c.start);
  } else {
    EXPECT_TRUE(j["start_time"].is_null());
  }
  EXPECT_EQ(j["title"], c.title);
  EXPECT_EQ(j["spectra"], 1);
  EXPECT_TRUE(j["warnings"].is_array());
  // The existing fields keep their meaning: the file's calibration is the one in force.
  if (c.slope == 0) {
    EXPECT_TRUE(j["file_calibration"].is_null());
    EXPECT_EQ(j["aa"], 1.0);
    return;
  }
  const json& cal = j["file_calibration"];
  EXPECT_EQ(cal["kind"], "polynomial");
  EXPECT_EQ(cal["unit"], "keV");
  const std::vector<double> e = cal["energy"].get<std::vector<double>>();
  ASSERT_GE(e.size(), 2u);
  EXPECT_NEAR(e[0], c.energyAtK0, 1e-5);
  EXPECT_NEAR(e[1], c.slope, 1e-5);
  // Channel 1 is k = 0.
  const double aa = j["aa"], bb = j["bb"], cc = j["cc"];
  EXPECT_NEAR(aa + bb + cc, e[0], 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Formats, CliReadFormat, ::testing::ValuesIn(kReadCases), [](const auto& tp) {
  std::string n = tp.param.file;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

const char* const kTwoSpectra =
    "<?xml version=\"1.0\"?>\n<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\">\n"
    "<RadMeasurement id=\"m\"><RealTimeDuration>PT100S</RealTimeDuration>\n"
    "<Spectrum id=\"fg\"><LiveTimeDuration>PT90S</LiveTimeDuration><ChannelData>1 2 3</ChannelData></Spectrum>\n"
    "<Spectrum id=\"bg\"><LiveTimeDuration>PT80S</LiveTimeDuration><ChannelData>7 8 9 10</ChannelData></Spectrum>\n"
    "</RadMeasurement></RadInstrumentData>\n";

TEST_F(CliFormats, SpectrumPicksOneOfSeveralCountedFromOne) {
  const std::string file = put("two.n42", kTwoSpectra);
  const json second = readJson({"--spectrum", "2", "--counts", file});
  EXPECT_EQ(second["spectra"], 2);
  EXPECT_EQ(second["spectrum"], 2);
  EXPECT_EQ(second["counts"], json::array({7, 8, 9, 10}));
  EXPECT_EQ(second["live_time"], 80.0);

  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"read", "--spectrum", "3", file}, file + ": spectrum number \"3\" is not a whole number from 1 to 2\n"},
      {{"read", file}, file + ": no spectrum number given\n"},
      {{"read", "--spectrum", "2", sample("alcatraz.chn")},
       sample("alcatraz.chn") + ": spectrum 2 asked for, the file holds 1 spectrum (1 to 1)\n"},
      {{"convert", "--spectrum", "3", file, path("o.spe")},
       file + ": spectrum 3 asked for, the file holds 2 spectra (1 to 2)\n"},
  };
  for (const auto& r : refused) {
    const CliRun run_ = run(r.args);
    EXPECT_EQ(run_.exitCode, 1) << r.args[0];
    EXPECT_EQ(run_.out, "");
    EXPECT_EQ(run_.err, r.err);
  }
  EXPECT_FALSE(fs::exists(path("o.spe")));
}

TEST_F(CliFormats, TypeForcesAFormatWithoutAMark) {
  const std::string file = put("bg.txt", "100\n110\n5\n6\n7\n");
  const json tka = readJson({"--type", "tka", file});
  EXPECT_EQ(tka["format"], "tka");
  EXPECT_EQ(tka["chancount"], 3);
  EXPECT_EQ(tka["live_time"], 100.0);
  const json csv = readJson({"--type", "csv", file});
  EXPECT_EQ(csv["format"], "csv");
  EXPECT_EQ(csv["chancount"], 5);
  // The program's own reading of the name stays: a .txt is spm unless told.
  const CliRun asSpm = run({"read", file});
  EXPECT_EQ(asSpm.exitCode, 1);
  EXPECT_EQ(asSpm.err, file + ": file ends after 4 of 100 counts\n");
}

TEST_F(CliFormats, PmcaCalibrationOnlyWithTheOption) {
  const std::string file = std::string(GAMMAEVAL_TEST_DATA) + "/real/sdd_minix_xray_px5_2048ch_cal_roi.mca";
  const json plain = readJson({file});
  EXPECT_EQ(plain["aa"], 1.0);
  EXPECT_FALSE(plain["file_calibration"].is_null());
  const json used = readJson({"--use-file-calibration", file});
  const std::vector<double> e = used["file_calibration"]["energy"].get<std::vector<double>>();
  const double aa = used["aa"], bb = used["bb"], cc = used["cc"];
  EXPECT_NEAR(aa * 100 + bb + cc * 1e4, e[0] + e[1] * 99 + e[2] * 99 * 99, 1e-9);

  const CliRun none = run({"read", "--use-file-calibration", put("a.spm", "2\n1,2\n")});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, path("a.spm") + ": the file holds no energy calibration\n");
}

// ---- convert: round trips ---------------------------------------------------------------

struct Sides {
  const char* in;
  const char* to;
};

class CliConvert : public CliFormats, public ::testing::WithParamInterface<Sides> {};

// read(convert(x)) == x: counts always; times and calibration where the
// written format holds them (spm holds counts only).
TEST_P(CliConvert, ReadsBackAsTheSameSpectrum) {
  const Sides& c = GetParam();
  const std::string in = std::string(GAMMAEVAL_TEST_DATA) + c.in;
  const std::string out = path(std::string("out.") + c.to);
  const CliRun conv = run({"convert", in, out});
  ASSERT_EQ(conv.exitCode, 0) << conv.err;
  const json summary = json::parse(conv.out);
  EXPECT_EQ(summary["to"], c.to);

  const json a = readJson({"--counts", "--type", "auto", in});
  const json b = readJson({"--counts", out});
  ASSERT_FALSE(a.is_null());
  ASSERT_FALSE(b.is_null());
  EXPECT_EQ(b["counts"], a["counts"]);
  if (std::string(c.to) == "spm") return;
  EXPECT_EQ(b["live_time"], a["live_time"]);
  EXPECT_EQ(b["real_time"], a["real_time"]);
  EXPECT_EQ(b["start_time"], a["start_time"]);
  if (a["file_calibration"].is_null()) {
    EXPECT_TRUE(b["file_calibration"].is_null());
    return;
  }
  const std::vector<double> ea = a["file_calibration"]["energy"].get<std::vector<double>>();
  const std::vector<double> eb = b["file_calibration"]["energy"].get<std::vector<double>>();
  const auto at = [](const std::vector<double>& e, double k) {
    double v = 0;
    for (std::size_t i = e.size(); i-- > 0;) v = v * k + e[i];
    return v;
  };
  const double last = a["chancount"].get<double>() - 1;
  for (double k : {0.0, 0.5 * last, last}) EXPECT_NEAR(at(eb, k), at(ea, k), 1e-6 * (1 + std::abs(at(ea, k)))) << k;
}

std::vector<Sides> allSides() {
  std::vector<Sides> out;
  for (const char* in : {"/formats/mendocino.spe", "/formats/alcatraz.chn", "/formats/alcatraz.spc",
                         "/formats/halfmoonbay.spc", "/formats/halfmoonbay.cnf", "/formats/mendocino.n42",
                         "/formats/iec_dummy_05.iec", "/formats/halfmoonbay.csv",
                         "/real/sdd_minix_xray_px5_2048ch_cal_roi.mca"})
    for (const char* to : {"n42", "spe", "csv", "spm"}) out.push_back({in, to});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Formats, CliConvert, ::testing::ValuesIn(allSides()), [](const auto& tp) {
  std::string n = std::string(tp.param.in) + "_to_" + tp.param.to;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// ---- convert: refusals leave OUT as it was ------------------------------------------------

TEST_F(CliFormats, ConvertRefusesWithOneLocatedMessageAndKeepsOut) {
  const std::string chn = ge::testing::slurp(sample("alcatraz.chn"));
  const std::string cut = put("cut.chn", chn.substr(0, 132));
  const std::string badSpe = put("bad.spe", "$SPEC_ID:\nx\n$DATA:\n0 2\n5\nfive\n7\n");
  const std::string kept = put("kept.n42", "what was there");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"convert", cut, kept}, cut + ": file of 132 bytes ends before the last of 8192 counts (needs 32800 bytes)\n"},
      {{"convert", badSpe, kept}, badSpe + ": line 6: count \"five\" is not a number\n"},
      {{"convert", put("plain.dat", "1\n2\n"), kept}, path("plain.dat") + ": nem ismert fajltípus\n"},
      {{"convert", path("missing.spe"), kept}, path("missing.spe") + ": cannot open the file: it does not exist\n"},
      {{"convert", kept, kept}, kept + ": is the input file; convert writes a new file beside it\n"},
      {{"convert", sample("alcatraz.chn"), path("out.dat")},
       path("out.dat") + ": no format named by the extension; give --to n42, spe, csv or spm\n"},
  };
  for (const auto& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ge::testing::slurp(kept), "what was there");
  }
  EXPECT_FALSE(fs::exists(path("out.dat")));
  // Nothing left beside OUT either.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 5u);  // cut.chn, bad.spe, kept.n42, plain.dat, stderr.txt
}

TEST_F(CliFormats, ConvertReplacesAnOldOutputWholeAndToOverridesTheExtension) {
  const std::string out = put("old.dat", "old bytes");
  const CliRun r = run({"convert", "--to", "spm", sample("alcatraz.chn"), out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string written = ge::testing::slurp(out);
  EXPECT_TRUE(written.starts_with("8192\n")) << written.substr(0, 20);
  const json back = readJson({"--type", "spm", "--counts", out});
  EXPECT_EQ(back["chancount"], 8192);
}

TEST_F(CliFormats, HelpNamesTheNewFieldsAndOptions) {
  const CliRun read = run({"read", "--help"});
  for (const char* word : {"--spectrum", "--use-file-calibration", "live_time", "file_calibration", "zero-based"})
    EXPECT_NE(read.out.find(word), std::string::npos) << word;
  const CliRun convert = run({"convert", "--help"});
  for (const char* word : {"--to", "--spectrum", "n42", "spe", "csv", "spm", "OUT"})
    EXPECT_NE(convert.out.find(word), std::string::npos) << word;
}

}  // namespace
