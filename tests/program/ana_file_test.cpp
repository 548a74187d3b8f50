#include "engine/batch/ana_file.h"
#include "program/analysis/ana_help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/shell/scripted_operator.h"

namespace ge {
namespace {

const std::string kHeader = "header one, with a comma\nheader two\n\"header three\"\n";

// Reads every record of `body` (after the three header lines), applying the
// two context values as a run would.
struct ReadAll {
  std::vector<AnaRecord> records;
  std::optional<AnaError> error;
};

ReadAll readAll(const std::string& body, AnaContext ctx = {}) {
  const std::string bytes = kHeader + body;
  AnaReader r(bytes);
  ReadAll out;
  for (int guard = 0; guard < 1000; ++guard) {
    AnaStep step = r.next(ctx);
    if (step.error) {
      out.error = step.error;
      break;
    }
    if (step.atEnd()) break;
    if (const auto* v = std::get_if<AnaVonal>(&*step.record)) {
      ctx.nvonal = v->n;
      ctx.lineMode = v->lineMode;
    }
    out.records.push_back(std::move(*step.record));
  }
  return out;
}

TEST(AnaFile, HeaderOnlyFileHasNoRecords) {
  for (const std::string& bytes : {kHeader, std::string("only one line"), std::string(),
                                  kHeader + "\n\n  \n"}) {
    AnaReader r(bytes);
    int records = 0;
    for (AnaStep s = r.next({}); !s.atEnd() && records < 10; s = r.next({})) {
      ASSERT_FALSE(s.error) << s.error->problem;
      // blank lines after the header are empty words, skipped one by one
      ASSERT_TRUE(std::holds_alternative<AnaSkipped>(*s.record));
      ++records;
    }
    EXPECT_LE(records, 3);
  }
}

TEST(AnaFile, ReadsEveryKeywordWithItsFields) {
  const ReadAll all = readAll(
      "vonal, 2, 5, 8192\n"
      "1460.8, 0.012, 0.1066\n"
      "609.32, 0.031, 0.4549\n"
      "kalabc, 0.5, 1.25, 1e-7\n"
      "hatasfok, 0.02, 0.04\n"
      "erosit, 4096\n"
      "rajz, 0\n"
      "bogus\n"
      "hatter, \"bg, long.spm\", 1, 80000\n"
      "ter, s1.spm, 3, 3600, 250.5\n"
      "cster\ns2.spm\n0\n3600\n100\n");
  ASSERT_FALSE(all.error) << all.error->problem;
  ASSERT_EQ(all.records.size(), 9u);

  const auto& v = std::get<AnaVonal>(all.records[0]);
  EXPECT_EQ(v.lineMode, 0);
  EXPECT_EQ(v.n, 2);
  EXPECT_EQ(v.r, 5);
  EXPECT_EQ(v.k, 8192);
  ASSERT_EQ(v.lines.size(), 2u);
  EXPECT_FLOAT_EQ(v.lines[1].energia, 609.32f);
  EXPECT_FLOAT_EQ(v.lines[1].hatasfok, 0.031f);
  EXPECT_FLOAT_EQ(v.lines[1].hozam, 0.4549f);

  const auto& c = std::get<AnaKalabc>(all.records[1]);
  EXPECT_EQ(c.aa, 0.5);
  EXPECT_EQ(c.bb, 1.25);
  EXPECT_EQ(c.cc, 1e-7);
  const auto& h = std::get<AnaHatasfok>(all.records[2]);
  ASSERT_EQ(h.values.size(), 2u);  // as many as the lines in force
  EXPECT_FLOAT_EQ(h.values[1], 0.04f);
  EXPECT_EQ(std::get<AnaErosit>(all.records[3]).k, 4096);
  EXPECT_EQ(std::get<AnaRajz>(all.records[4]).r, 0);
  EXPECT_EQ(std::get<AnaSkipped>(all.records[5]).word, "bogus");
  EXPECT_EQ(std::get<AnaSkipped>(all.records[5]).line, 11u);

  const auto& bg = std::get<AnaMeasurement>(all.records[6]);
  EXPECT_EQ(bg.kind, AnaMeasurement::Hatter);
  EXPECT_EQ(bg.specnev, "bg, long.spm");
  EXPECT_EQ(bg.calibMode, 1);
  EXPECT_EQ(bg.ido, 80000);
  EXPECT_EQ(bg.tomeg, 1);
  EXPECT_FALSE(bg.y);
  const auto& t = std::get<AnaMeasurement>(all.records[7]);
  EXPECT_EQ(t.kind, AnaMeasurement::Ter);
  EXPECT_EQ(t.tomeg, 250.5);
  const auto& cs = std::get<AnaMeasurement>(all.records[8]);
  EXPECT_EQ(cs.kind, AnaMeasurement::Cster);
  EXPECT_EQ(cs.specnev, "s2.spm");
  EXPECT_EQ(cs.tomeg, 100);
  EXPECT_EQ(cs.line, 14u);
}

TEST(AnaFile, Vonal2LinesAndSamplesCarryAttenuation) {
  const ReadAll all = readAll(
      "vonal2, 1, 1, 4000\r\n"
      "661.66, 0.05, 0.3, 0.851\r\n"
      "hatter, b.spm, 0, 1000\r\n"
      "ter, s.spm, 0, 1000, 50, 1.5\r\n"
      "ter, s.spm, 0, 1000, 50, 2");  // no final line end
  ASSERT_FALSE(all.error) << all.error->problem;
  ASSERT_EQ(all.records.size(), 4u);
  const auto& v = std::get<AnaVonal>(all.records[0]);
  EXPECT_EQ(v.lineMode, 1);
  EXPECT_EQ(v.lines[0].eps0, 0.05);
  EXPECT_FLOAT_EQ(v.lines[0].mu, 0.3f);
  EXPECT_FLOAT_EQ(v.lines[0].hozam, 0.851f);
  EXPECT_EQ(v.lines[0].hatasfok, 1.0f);
  EXPECT_FALSE(std::get<AnaMeasurement>(all.records[1]).y);  // a background has no y
  EXPECT_EQ(std::get<AnaMeasurement>(all.records[2]).y, 1.5);
  EXPECT_EQ(std::get<AnaMeasurement>(all.records[3]).y, 2);
}

TEST(AnaFile, EmptyNumericFieldReadsZeroAndIntegersRoundHalfEven) {
  const ReadAll all = readAll("rajz, 0.5\nrajz, 1.5\nkalabc, , 2,\n");
  ASSERT_FALSE(all.error) << all.error->problem;
  EXPECT_EQ(std::get<AnaRajz>(all.records[0]).r, 0);
  EXPECT_EQ(std::get<AnaRajz>(all.records[1]).r, 2);
  const auto& c = std::get<AnaKalabc>(all.records[2]);
  EXPECT_EQ(c.aa, 0);
  EXPECT_EQ(c.bb, 2);
  EXPECT_EQ(c.cc, 0);
}

struct BrokenCase {
  const char* name;
  std::string body;
  std::string message;      // exact describeAnaError text for "x.ana"
  std::size_t goodRecords;  // records read before the error
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class AnaFileBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(AnaFileBroken, ReportsFileLineAndProblem) {
  const BrokenCase& c = GetParam();
  const ReadAll all = readAll(c.body);
  ASSERT_TRUE(all.error) << "no error for " << c.name;
  EXPECT_EQ(describeAnaError(*all.error, "x.ana"), c.message);
  EXPECT_EQ(all.records.size(), c.goodRecords);
}

std::string manyLines(int n) {
  std::string s = "vonal, " + std::to_string(n) + ", 0, 4000\n";
  for (int i = 0; i < n; ++i) s += "100, 0.1, 0.5\n";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnaFileBroken,
    ::testing::Values(
        BrokenCase{"MoreThan100Lines", manyLines(101),
                   "x.ana: line 4: 'vonal' gives 101 lines; an ana file holds 0 to 100 lines", 0},
        BrokenCase{"NegativeLineCount", "vonal, -1, 0, 4000\n",
                   "x.ana: line 4: 'vonal' gives -1 lines; an ana file holds 0 to 100 lines", 0},
        BrokenCase{"TruncatedVonal", "vonal, 2, 0, 4000\n100, 0.1, 0.5\n200, 0.1\n",
                   "x.ana: line 6: the record 'vonal' ends before its emission probability of "
                   "line 2 (the file is cut short)",
                   0},
        BrokenCase{"KeywordWhereNumber", "vonal, 2, 0, 4000\n100, 0.1, 0.5\nter, a.spm, 0, 1, 1\n",
                   "x.ana: line 6: 'vonal' expects a number for its energy of line 2, found 'ter'",
                   0},
        BrokenCase{"TruncatedTer", "rajz, 0\nter, a.spm, 1, 3600\n",
                   "x.ana: line 5: the record 'ter' ends before its sample mass (the file is cut "
                   "short)",
                   1},
        BrokenCase{"TextForTime", "hatter, a.spm, 1, ten\n",
                   "x.ana: line 4: 'hatter' expects a number for its live time, found 'ten'", 0},
        BrokenCase{"IntegerOverflow", "rajz, 40000\n",
                   "x.ana: line 4: 'rajz' expects a whole number from -32768 to 32767 for its "
                   "display mode, found 40000",
                   0},
        BrokenCase{"SingleOverflow", "vonal, 1, 0, 4000\n1e300, 0.1, 0.5\n",
                   "x.ana: line 5: 'vonal': the energy of line 1 1E+300 is too large", 0},
        BrokenCase{"OverlongField", "ter, " + std::string(5000, 'a') + ", 1, 1, 1\n",
                   "x.ana: line 4: the spectrum file name of 'ter' is longer than 4096 characters",
                   0}),
    [](const ::testing::TestParamInfo<BrokenCase>& i) { return std::string(i.param.name); });

TEST(AnaFile, HelpShowsTheRecordReminder) {
  ScriptedOperator op;
  FixedClock clock(std::tm{});
  auto s = makeSession(op, clock);
  anahelp(*s);
  ASSERT_EQ(op.messages().size(), 1u);
  EXPECT_EQ(op.messages()[0],
            "terulet: fajlnev, Ecal-mod, ido. Ecal-mod: 0 - be kell irni a vegen a kalibracios "
            "konstansokat (aa,bb,cc)");
}

}  // namespace
}  // namespace ge
