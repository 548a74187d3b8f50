// What the batch result files say about the rows that are no results: a
// line whose fit found nothing, a refused calibration, a missing background,
// an input that would make a number infinite; and what they do with the
// names and words an ana file may hold (control characters, ";", bytes that
// are not UTF-8, unknown words, a file in UTF-16).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/synthetic/synthetic_batch.h"
#include "engine/text/shown_text.h"
#include "program/analysis/batch.h"
#include "program/calibration/line_calibrations.h"
#include "program/fitting/gaussfit.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

namespace ge {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool validUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned c = *p;
    std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || static_cast<std::size_t>(end - p) < n) return false;
    for (std::size_t i = 1; i < n; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F) || (c == 0xF0 && p[1] < 0x90) ||
        (c == 0xF4 && p[1] > 0x8F))
      return false;
    p += n;
  }
  return true;
}

// No control character but the line end.
bool plainLines(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
  return true;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

class BatchRows : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("gammaeval_rows_" + std::to_string(rd()));
    fs::create_directories(dir_);
    ASSERT_EQ(writeSyntheticBatch(exampleBatch(), dir_.string(), "example.ana", 7, true), "");
    startup(*s_);
    s_->st.anamappa = dir_.string() + "/";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  BatchReport run(const std::string& anaText) {
    spit(dir_ / "t.ana", anaText);
    s_->st.anafile = "t.ana";
    return runAnalysis(*s_);
  }
  std::string fitres() const { return slurp(dir_ / "fitres.txt"); }
  std::string fresExc() const { return slurp(dir_ / "fres_exc.txt"); }
  std::string notes() const { return slurp(dir_ / kFitresNotesName); }
  std::string ana() const { return s_->st.anamappa + "t.ana"; }

  // 609.32 keV (a peak), 2700 keV (a flat continuum, no peak) and 1460.8 keV.
  static std::string threeLines() {
    return "h\nh\nh\nvonal, 3, 0, 8192\n609.32, 0.0381, 0.4549\n2700, 0.02, 0.5\n1460.8, 0.0181, 0.1066\n"
           "kalabc, 0.3363, 1.2, 2e-9\n";
  }

  fs::path dir_;
  ScriptedOperator op_;
  FixedClock clock_{std::tm{}};
  std::unique_ptr<Session> s_ = makeSession(op_, clock_);
};

// ---- rows that are no results ---------------------------------------------------

TEST_F(BatchRows, ALineWithoutAPeakIsMarkedAsNoResult) {
  const BatchReport r = run(threeLines() + "ter, minta1.spm, 0, 40000, 500\n");
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.spectra.size(), 1u);
  const BatchLine& none = r.spectra[0].lines[1];
  EXPECT_TRUE(none.ran);
  EXPECT_FALSE(none.fitted);
  EXPECT_EQ(none.reason, kZeroPivotMessage);
  EXPECT_TRUE(r.spectra[0].lines[0].fitted);
  EXPECT_TRUE(r.spectra[0].lines[2].fitted);
  EXPECT_EQ(r.linesFitted, 2);
  EXPECT_EQ(r.linesFailed, 1);
  // fitres.txt keeps the row as laid out, then says what ended it and that
  // it is no result.
  const std::vector<std::string> rows = linesOf(fitres());
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3].rfind(" 2 ", 0), 0u) << rows[3];
  EXPECT_NE(rows[3].find("  " + std::string(kZeroPivotMessage) + " (nincs eredmény)"), std::string::npos) << rows[3];
  EXPECT_EQ(rows[2].find("nincs eredmény"), std::string::npos);
  // fres_exc.txt: two empty cells, as for a refused fit.
  const std::vector<std::string> exc = linesOf(fresExc());
  ASSERT_EQ(exc.size(), 2u);
  EXPECT_NE(exc[1].find("; ; ; "), std::string::npos) << exc[1];
  EXPECT_EQ(std::count(exc[1].begin(), exc[1].end(), ';'), 1 + 3 * 2);
  // And the progress says so.
  bool warned = false;
  for (const std::string& p : op_.progressLines)
    warned |= p == "warning: minta1.spm: line 2 (2700 keV) gave no result: " + std::string(kZeroPivotMessage);
  EXPECT_TRUE(warned);
}

TEST_F(BatchRows, ARefusedCalibrationIsANoteBesideTheResultFiles) {
  // Mode 5 looks for europium-152 lines the sample does not have.
  const BatchReport r = run(threeLines() + "ter, minta1.spm, 5, 40000, 500\n");
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.spectra.size(), 1u);
  ASSERT_EQ(r.spectra[0].notes.size(), 1u);
  const std::string& note = r.spectra[0].notes[0];
  EXPECT_EQ(note.rfind("minta1.spm: calibration mode 5 refused (A kalibráció nem készült el", 0), 0u) << note;
  EXPECT_NE(note.find("): the calibration in force is used"), std::string::npos) << note;
  // The result files keep their layout: the spectrum's path, then its three
  // line rows; the header, then one row.
  const std::vector<std::string> rows = linesOf(fitres());
  ASSERT_EQ(rows.size(), 1u + 1u + 3u);
  EXPECT_EQ(rows[1], s_->st.anamappa + "minta1.spm");
  EXPECT_EQ(rows[2].rfind(" 1 ", 0), 0u) << rows[2];
  const std::vector<std::string> exc = linesOf(fresExc());
  ASSERT_EQ(exc.size(), 2u);
  EXPECT_EQ(exc[1].rfind("minta1.spm; ", 0), 0u);
  // The note: in the side file and on the progress.
  EXPECT_EQ(notes(), "note: " + note + "\n");
  bool warned = false;
  for (const std::string& p : op_.progressLines) warned |= p == "warning: " + note;
  EXPECT_TRUE(warned);
}

TEST_F(BatchRows, AMissingBackgroundIsANoteForEverySampleAfterIt) {
  const BatchReport r = run(threeLines() +
                            "hatter, nincs.spm, 0, 80000\nter, minta1.spm, 0, 40000, 500\n"
                            "ter, minta2.spm, 0, 40000, 350\n");
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.spectra.size(), 2u);
  std::string expected;
  for (const BatchSpectrum& sp : r.spectra) {
    ASSERT_EQ(sp.notes.size(), 1u) << sp.specnev;
    EXPECT_EQ(sp.notes[0], sp.specnev + ": the background spectrum 'nincs.spm' could not be read: no "
                                        "background is subtracted");
    expected += "note: " + sp.notes[0] + "\n";
  }
  EXPECT_EQ(notes(), expected);
  // Two spectra are two blocks and two rows, as a reader of the layout counts them.
  EXPECT_EQ(linesOf(fitres()).size(), 1u + 2u * (1u + 3u));
  EXPECT_EQ(linesOf(fresExc()).size(), 1u + 2u);
  EXPECT_EQ(fitres().find("note:"), std::string::npos);
  EXPECT_EQ(fresExc().find("note:"), std::string::npos);
  // A background read later serves the samples after it without a note, and
  // the notes of the run before are gone.
  const BatchReport later = run(threeLines() + "hatter, nincs.spm, 0, 80000\nhatter, hatter.spm, 0, 80000\n"
                                               "ter, minta1.spm, 0, 40000, 500\n");
  ASSERT_EQ(later.spectra.size(), 2u);
  EXPECT_TRUE(later.spectra[1].notes.empty());
  EXPECT_FALSE(fs::exists(dir_ / kFitresNotesName));
  // Its line without a result gives no rate: the sample's line says so.
  EXPECT_EQ(later.spectra[1].lines[0].note, "");
  EXPECT_FALSE(later.spectra[1].lines[1].fitted);
  EXPECT_EQ(later.spectra[1].lines[2].note, "");
}

TEST_F(BatchRows, AResultWhoseBackgroundLineGaveNoResultSaysSo) {
  // A background of constant counts: no fit of it gives a result.
  std::string flat = "8192\n";
  for (int i = 0; i < 8192; ++i) flat += "5\n";
  spit(dir_ / "flat.spm", flat);
  const BatchReport r = run(threeLines() + "hatter, flat.spm, 0, 80000\nter, minta1.spm, 0, 40000, 500\n");
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.spectra.size(), 2u);
  for (const BatchLine& l : r.spectra[0].lines) EXPECT_FALSE(l.fitted) << l.index;
  const BatchSpectrum& sample = r.spectra[1];
  for (const BatchLine& l : sample.lines) {
    if (!l.fitted) continue;
    EXPECT_EQ(l.note, "no background subtracted: the background's fit of this line gave no result");
    EXPECT_NE(fitres().find("(" + l.note + ")"), std::string::npos);
  }
  EXPECT_TRUE(sample.lines[0].fitted);
}

// ---- every value written is finite -----------------------------------------------

struct NotFiniteCase {
  const char* name;
  std::string tail;
  std::string message;  // "<ana>" for the ana file's path
};

void PrintTo(const NotFiniteCase& c, std::ostream* os) { *os << c.name; }

class NotFinite : public BatchRows, public ::testing::WithParamInterface<NotFiniteCase> {};

TEST_P(NotFinite, IsRefusedWithItsLineAndTheEarlierResultsStay) {
  const NotFiniteCase& c = GetParam();
  const BatchReport r = run(threeLines() + "ter, minta1.spm, 0, 40000, 500\n" + c.tail);
  ASSERT_TRUE(r.error);
  std::string expected = c.message;
  expected.replace(expected.find("<ana>"), 5, ana());
  EXPECT_EQ(*r.error, expected);
  EXPECT_EQ(op_.messages().back(), expected);
  EXPECT_EQ(r.spectraEvaluated, 1);
  for (const std::string& text : {fitres(), fresExc()}) {
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("minta2"), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotFinite,
    ::testing::Values(
        NotFiniteCase{"TinyLiveTime", "ter, minta2.spm, 0, 1e-300, 350\n",
                      "<ana>: line 10: the results of 'minta2.spm' are not finite numbers (live time 1E-300, "
                      "mass 350): the batch run ends here; the results so far are kept"},
        NotFiniteCase{"TinyMass", "ter, minta2.spm, 0, 40000, 1e-320\n",
                      "<ana>: line 10: the results of 'minta2.spm' are not finite numbers (live time 40000, "
                      "mass 9.99988867182683E-321): the batch run ends here; the results so far are kept"},
        NotFiniteCase{"TinyBackgroundLiveTime", "hatter, minta2.spm, 0, 1e-300\n",
                      "<ana>: line 10: the results of 'minta2.spm' are not finite numbers (live time 1E-300, "
                      "mass 1): the batch run ends here; the results so far are kept"}),
    [](const ::testing::TestParamInfo<NotFiniteCase>& i) { return std::string(i.param.name); });

// ---- names from the ana file ------------------------------------------------------

// Names in the older files' code page (Windows-1250) that differ in one
// letter: each keeps its own row, as the letter it is.
struct Cp1250Case {
  const char* name;
  std::string first, second;          // bytes of the two names
  std::string firstWritten, secondWritten;
};

void PrintTo(const Cp1250Case& c, std::ostream* os) { *os << c.name; }

class Cp1250Names : public BatchRows, public ::testing::WithParamInterface<Cp1250Case> {};

TEST_P(Cp1250Names, StayDistinctInBothFiles) {
  const Cp1250Case& c = GetParam();
  fs::copy_file(dir_ / "minta1.spm", dir_ / c.first);
  fs::copy_file(dir_ / "minta2.spm", dir_ / c.second);
  const BatchReport r = run(threeLines() + "ter, " + c.first + ", 0, 40000, 500\nter, " + c.second +
                            ", 0, 40000, 500\n");
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.spectraEvaluated, 2);
  const std::vector<std::string> rows = linesOf(fitres());
  ASSERT_EQ(rows.size(), 1u + 2u * 4u);
  EXPECT_EQ(rows[1], s_->st.anamappa + c.firstWritten);
  EXPECT_EQ(rows[5], s_->st.anamappa + c.secondWritten);
  const std::vector<std::string> exc = linesOf(fresExc());
  ASSERT_EQ(exc.size(), 3u);
  EXPECT_EQ(exc[1].rfind(c.firstWritten + "; ", 0), 0u) << exc[1];
  EXPECT_EQ(exc[2].rfind(c.secondWritten + "; ", 0), 0u) << exc[2];
  EXPECT_TRUE(validUtf8(fitres()));
  EXPECT_TRUE(validUtf8(fresExc()));
}

INSTANTIATE_TEST_SUITE_P(
    Names, Cp1250Names,
    ::testing::Values(
        Cp1250Case{"OAndUWithDoubleAcute", "f\xf5ld.spm", "f\xfbld.spm", "f\xc5\x91ld.spm", "f\xc5\xb1ld.spm"},
        Cp1250Case{"CapitalsAndSZ", "\xd5S.spm", "\xdbS.spm", "\xc5\x90S.spm", "\xc5\xb0S.spm"},
        Cp1250Case{"EuroAndUndefined", "a\x80.spm", "a\x81.spm", "a\xe2\x82\xac.spm", "a\xef\xbf\xbd.spm"}),
    [](const ::testing::TestParamInfo<Cp1250Case>& i) { return std::string(i.param.name); });

TEST_F(BatchRows, NamesCannotShiftColumnsForgeLinesOrBreakTheEncoding) {
  struct Name {
    std::string onDisk;  // the spectrum file's name
    std::string inAna;   // as the ana file names it
  };
  const std::vector<Name> names = {
      {"a;b.spm", "a;b.spm"},
      {"két\nsor.spm", "\"két\nsor.spm\""},
      {"\x1b[2Jesc.spm", "\x1b[2Jesc.spm"},
      {"m\xe9r\xe9s.spm", "m\xe9r\xe9s.spm"},
      {"id\"ez.spm", "id\"ez.spm"},
  };
  std::string records;
  for (const Name& n : names) {
    fs::copy_file(dir_ / "minta1.spm", dir_ / n.onDisk);
    records += "ter, " + n.inAna + ", 0, 40000, 500\n";
  }
  const BatchReport r = run(threeLines() + records);
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.spectraEvaluated, static_cast<int>(names.size()));

  for (const std::string& text : {fitres(), fresExc()}) {
    EXPECT_TRUE(validUtf8(text)) << text;
    EXPECT_TRUE(plainLines(text)) << text;
  }
  // fitres.txt: a header, then per spectrum its path and three rows.
  EXPECT_EQ(linesOf(fitres()).size(), 1 + names.size() * 4);
  EXPECT_NE(fitres().find("/k\xC3\xA9t?sor.spm\n"), std::string::npos);
  EXPECT_NE(fitres().find("/?[2Jesc.spm\n"), std::string::npos);
  // Windows-1250 "mérés", written as UTF-8.
  EXPECT_NE(fitres().find("/m\xC3\xA9r\xC3\xA9s.spm\n"), std::string::npos);
  // fres_exc.txt: a header and one row per spectrum, each with its cells.
  const std::vector<std::string> exc = linesOf(fresExc());
  ASSERT_EQ(exc.size(), 1 + names.size());
  EXPECT_EQ(exc[1].rfind("\"a;b.spm\"; ", 0), 0u) << exc[1];
  EXPECT_EQ(exc[2].rfind("két?sor.spm; ", 0), 0u) << exc[2];
  EXPECT_EQ(exc[5].rfind("\"id\"\"ez.spm\"; ", 0), 0u) << exc[5];
  // Every row has the same cells once a quoted name counts as one.
  for (std::size_t i = 1; i < exc.size(); ++i) {
    std::string row = exc[i];
    const std::size_t nameEnd = row[0] == '"' ? row.find("\"; ", 1) : std::string::npos;
    if (nameEnd != std::string::npos) row = "x" + row.substr(row.find("; ", nameEnd));
    EXPECT_EQ(std::count(row.begin(), row.end(), ';'), 1 + 3 * 2) << exc[i];
  }
  // Progress lines and messages reach stderr on the command line: no escapes.
  for (const std::string& p : op_.progressLines) EXPECT_TRUE(plainLines(p)) << p;
  for (const std::string& m : op_.messages()) EXPECT_TRUE(plainLines(m)) << m;
}

// ---- ana files the program cannot use ----------------------------------------------

TEST_F(BatchRows, UnknownWordsAreReportedWithTheirLines) {
  const BatchReport r = run(threeLines() + "megjegyzes\nter, minta1.spm, 0, 40000, 500\nvege\n");
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.unknownWords.size(), 2u);
  EXPECT_EQ(r.unknownWords[0].word, "megjegyzes");
  EXPECT_EQ(r.unknownWords[0].line, 9u);
  EXPECT_EQ(r.unknownWords[1].word, "vege");
  EXPECT_EQ(r.unknownWords[1].line, 11u);
  EXPECT_EQ(r.unknownWordsTotal, 2u);
  EXPECT_EQ(op_.progressLines.front(), ana() + ": line 9: unknown word 'megjegyzes' skipped");
  for (const std::string& m : op_.messages())
    EXPECT_EQ(m.find("megjegyzes"), std::string::npos) << "a skipped word is no message box";
}

struct UnusableCase {
  const char* name;
  std::string body;     // after the three header lines
  std::string message;  // "<ana>" for the path
};

void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class UnusableAnaFile : public BatchRows, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableAnaFile, EndsWithAMessageInsteadOfDoingNothing) {
  const UnusableCase& c = GetParam();
  const BatchReport r = run("h\nh\nh\n" + c.body);
  ASSERT_TRUE(r.error);
  std::string expected = c.message;
  expected.replace(expected.find("<ana>"), 5, ana());
  EXPECT_EQ(*r.error, expected);
  EXPECT_EQ(op_.messages().back(), expected);
  EXPECT_EQ(r.spectraEvaluated, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableAnaFile,
    ::testing::Values(
        UnusableCase{"SemicolonSeparated",
                     "vonal; 1; 0; 8192\n609.32; 0.0381; 0.4549\nter; minta1.spm; 0; 40000; 500\n",
                     "<ana>: no spectrum was evaluated: it holds no \"hatter\", \"ter\" or \"cster\" record; 3 "
                     "unknown words were skipped (records are separated by commas)"},
        UnusableCase{"MisspeltKeyword",
                     "vonal, 1, 0, 8192\n609.32, 0.0381, 0.4549\ntre, minta1.spm, 0, 40000, 500\n",
                     "<ana>: no spectrum was evaluated: it holds no \"hatter\", \"ter\" or \"cster\" record; 5 "
                     "unknown words were skipped (records are separated by commas)"},
        UnusableCase{"NoSpectrumCouldBeRead",
                     "vonal, 1, 0, 8192\n609.32, 0.0381, 0.4549\nter, nincs1.spm, 0, 40000, 500\n"
                     "ter, nincs2.spm, 0, 40000, 500\n",
                     "<ana>: no spectrum was evaluated: none of its 2 spectrum records could be read"}),
    [](const ::testing::TestParamInfo<UnusableCase>& i) { return std::string(i.param.name); });

TEST_F(BatchRows, AFileOfOnlyItsHeaderIsNoError) {
  const BatchReport r = run("h\nh\nh\n\n\n");
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.unknownWordsTotal, 0u) << "blank lines are no words";
}

TEST_F(BatchRows, AUtf16FileIsRefusedSayingSo) {
  std::string utf16 = "\xFF\xFE";
  for (char c : threeLines() + "ter, minta1.spm, 0, 40000, 500\n") {
    utf16 += c;
    utf16 += '\0';
  }
  spit(dir_ / "fitres.txt", "previous\n");
  const BatchReport r = run(utf16);
  EXPECT_FALSE(r.started);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, ana() + ": the file is UTF-16 text, which is not read: save it as UTF-8 (or ANSI) text");
  EXPECT_EQ(fitres(), "previous\n");
  // Without a byte order mark too.
  const BatchReport bare = run(utf16.substr(2));
  ASSERT_TRUE(bare.error);
  EXPECT_EQ(*bare.error, *r.error);
}

TEST_F(BatchRows, OnlySoManyUnknownWordsAreKeptTheRestAreCounted) {
  std::string body;
  for (int i = 0; i < 5000; ++i) body += "szo" + std::to_string(i) + "\n\n\n";
  const BatchReport r = run("h\nh\nh\n" + body);
  EXPECT_EQ(r.unknownWordsTotal, 5000u);
  EXPECT_EQ(r.unknownWords.size(), kMaxReportedWords);
  EXPECT_EQ(r.unknownWords.back().word, "szo99");
  EXPECT_EQ(op_.progressLines.size(), kMaxReportedWords + 1);
  EXPECT_EQ(op_.progressLines.back(), ana() + ": 4900 more unknown words skipped");
}

}  // namespace
}  // namespace ge
