// The engine's surfaces against hostile surroundings and hostile numbers:
// the one read path (opened once, regular files only, capped), the one
// write path (the port's replace: unguessable new file, no link followed,
// no FIFO or device replaced, no input overwritten, mode kept, concurrent
// writers never mixed), the checks that keep numbers which cannot be
// results from passing as results, and reports whose drawing is bounded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/activity/iso_date.h"
#include "engine/activity/plausibility.h"
#include "engine/activity/sample_chain.h"
#include "engine/activity/synthetic_sample.h"
#include "engine/files/file_system.h"
#include "engine/files/whole_file.h"
#include "engine/library/library_reader.h"
#include "engine/report/activity_report.h"

namespace ge {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Surfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ge_surfaces_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
  std::string at(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

// ---- the read path ------------------------------------------------------------

// A name that leads, through a link, to an endless device or to a FIFO is
// refused at once: the descriptor opened is what is checked, so a swap
// between a look at the name and the read has nothing to win.
TEST_F(Surfaces, ReadsFollowNoNameToAnythingButARegularFile) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero_link");
  fs::create_symlink(dir / "fifo", dir / "fifo_link");
  fs::create_symlink(dir / "gone", dir / "dangling");
  put("data", "abcdef");
  fs::create_symlink(dir / "data", dir / "data_link");
  struct Case {
    const char* name;
    std::optional<std::string> whole, start;  // readWholeFile(cap 10), readFileStart(4)
    WholeFileProblem problem;
  };
  const Case cases[] = {
      {"zero_link", std::nullopt, std::nullopt, WholeFileProblem::NotRegular},
      {"fifo_link", std::nullopt, std::nullopt, WholeFileProblem::NotRegular},
      {"fifo", std::nullopt, std::nullopt, WholeFileProblem::NotRegular},
      {"dangling", std::nullopt, std::nullopt, WholeFileProblem::Missing},
      {"data_link", std::string("abcdef"), std::string("abcd"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WholeFile whole = readWholeFile(at(c.name), 10);
    const WholeFile start = readFileStart(at(c.name), 4);
    EXPECT_EQ(whole.bytes, c.whole);
    EXPECT_EQ(start.bytes, c.start);
    if (!c.whole) {
      EXPECT_EQ(whole.problem, c.problem);
      EXPECT_EQ(start.problem, c.problem);
    }
  }
}

// ---- the write path -----------------------------------------------------------

TEST_F(Surfaces, ReplaceRefusesWhatIsNoPlaceForAResult) {
  const std::string input = put("input.spe", "the spectrum");
  const std::string victim = put("victim", "someone else's");
  fs::create_hard_link(input, dir / "second_name.html");
  fs::create_symlink(victim, dir / "link.html");
  ASSERT_EQ(::mkfifo(at("fifo.html").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.html");
  struct Case {
    std::string output;
    ReplaceProblem problem;
  };
  const Case cases[] = {
      {input, ReplaceProblem::IsAnInput},
      {at("second_name.html"), ReplaceProblem::IsAnInput},
      {(dir / "." / "input.spe").string(), ReplaceProblem::IsAnInput},
      {at("link.html"), ReplaceProblem::Link},
      {at("fifo.html"), ReplaceProblem::NotRegular},
      {at("folder.html"), ReplaceProblem::NotRegular},
      {"/dev/null", ReplaceProblem::NotRegular},
      {at("no/such/folder.html"), ReplaceProblem::CannotCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(replaceFileChecked(realFileSystem(), c.output, "new bytes", {input}), c.problem);
    EXPECT_FALSE(describeReplaceProblem(c.problem).empty());
  }
  EXPECT_EQ(slurp(input), "the spectrum");
  EXPECT_EQ(slurp(victim), "someone else's");
  EXPECT_TRUE(fs::is_symlink(dir / "link.html"));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.html"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".new") << e.path();
}

// Links planted at every name a fixed scheme would use are never followed:
// the new file's name has a part no one can guess.
TEST_F(Surfaces, ReplaceFollowsNoLinkPlantedBesideTheOutput) {
  const std::string victim = put("victim", "keep me");
  for (const char* name : {"out.csv.new", ".out.csv.partial", "out.csv.tmp", ".out.csv.new"})
    fs::create_symlink(victim, dir / name);
  ASSERT_EQ(replaceFileChecked(realFileSystem(), at("out.csv"), "result\n"), ReplaceProblem::None);
  EXPECT_EQ(slurp(at("out.csv")), "result\n");
  EXPECT_FALSE(fs::is_symlink(dir / "out.csv"));
  EXPECT_EQ(slurp(victim), "keep me");
  // Two new files of one target never share a name.
  std::optional<NewFile> a = createBeside(realFileSystem(), at("out.csv"));
  std::optional<NewFile> b = createBeside(realFileSystem(), at("out.csv"));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->path, b->path);
  EXPECT_NE(a->path, at("out.csv") + ".new");
}

TEST_F(Surfaces, ReplaceKeepsTheModeOfTheFileItReplaces) {
  for (unsigned mode : {0600u, 0640u, 0444u | 0200u, 0755u}) {
    SCOPED_TRACE(mode);
    const std::string out = put("kept", "old");
    ASSERT_EQ(::chmod(out.c_str(), mode), 0);
    ASSERT_EQ(replaceFileChecked(realFileSystem(), out, "new"), ReplaceProblem::None);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    EXPECT_EQ(slurp(out), "new");
    fs::remove(out);
  }
}

// Writers of one name at the same moment: each write is whole or not there;
// a reader sees one writer's whole file, never a mixture or an empty file.
TEST_F(Surfaces, ConcurrentReplacesOfOneNameNeverMix) {
  const std::string out = put("shared.spe", std::string(5000, 'x'));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, badReads{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      const std::string bytes(5000 + 100 * w, static_cast<char>('a' + w));
      for (int i = 0; i < 50; ++i)
        if (replaceFileChecked(realFileSystem(), out, bytes) != ReplaceProblem::None) ++failures;
    });
  std::thread reader([&] {
    while (!stop) {
      const std::string got = slurp(out);
      const bool whole = !got.empty() && got.find_first_not_of(got[0]) == std::string::npos &&
                         (got[0] == 'x' ? got.size() == 5000 : got.size() == 5000 + 100u * (got[0] - 'a'));
      if (!whole) ++badReads;
    }
  });
  for (std::thread& t : writers) t.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(badReads, 0);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1) << "no new file left behind";
}

// ---- numbers that cannot be results -------------------------------------------

TEST(Plausibility, CalibrationsMustRiseAndStayWithinGammaEnergies) {
  struct Case {
    double aa, bb, cc;
    const char* problem;  // part of the sentence; empty: usable
  };
  const Case cases[] = {
      {0.4, 0.9, 0, ""},
      {0.5, -20, 1e-7, ""},
      {0, 0, 0, "does not rise"},
      {1e300, 0, 0, "outside -1000 keV to 100 MeV"},
      {1e306, 0, 0, "does not rise"},  // the energy of the last channel is not finite
      {0.4, 1e19, 0, "outside -1000 keV to 100 MeV"},
      {-0.4, 3000, 0, "does not rise"},
      {0.4, 0, -1e-4, "does not rise"},  // turns inside the spectrum
      {1e6, 0, 0, "outside -1000 keV to 100 MeV"},
      {std::nan(""), 0, 0, "does not rise"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.aa) + "," + std::to_string(c.bb) + "," + std::to_string(c.cc));
    const auto p = calibrationRangeProblem(c.aa, c.bb, c.cc, 8192);
    if (*c.problem == 0) {
      EXPECT_FALSE(p) << *p;
    } else {
      ASSERT_TRUE(p);
      EXPECT_NE(p->find(c.problem), std::string::npos) << *p;
    }
  }
}

TEST(Plausibility, EfficienciesMustLieInZeroToOne) {
  EfficiencyCurve c;
  c.order = 1;
  c.referenceEnergyKev = 300;
  c.covariance.assign(4, 0);
  c.energyMinKev = 50;
  c.energyMaxKev = 2000;
  struct Case {
    std::vector<double> coefficients;
    bool usable;
  };
  const Case cases[] = {
      {{std::log(0.03), -0.85}, true},
      {{1e300, 0}, false},    // infinite
      {{-1e4, 0}, false},     // zero everywhere
      {{0.5, 0}, false},      // 1.65 everywhere
      {{std::log(0.5), -3}, false},  // above 1 at the low end only
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.coefficients[0]);
    c.coefficients = k.coefficients;
    EXPECT_EQ(!efficiencyCurveProblem(c), k.usable);
  }
}

TEST(Plausibility, MagnitudesDatesAndTheirOrder) {
  const std::int64_t now = *parseIsoDate("2026-12-12T22:00:00");
  const std::int64_t start = *parseIsoDate("2026-06-15T10:00:00");
  struct Case {
    const char* name;
    std::optional<std::string> problem;
    const char* expected;  // part of it; empty: none
  };
  auto date = [](const char* text) { return *parseIsoDate(text); };
  const Case cases[] = {
      {"live time 1e-300", timingProblem({1e-300, 0, start}), "the live time 1e-300 s is outside"},
      {"live time 1e300", timingProblem({1e300, 0, start}), "is outside"},
      {"live time nan", timingProblem({std::nan(""), 0, start}), "is outside"},
      {"real below live", timingProblem({100, 50, start}), "shorter than the live time"},
      {"good times", timingProblem({100, 100.004, start}), ""},
      {"mass 1e-300", boundsProblem("mass_kg", 1e-300, kMinMassKg, kMaxMassKg, "kg"), "mass_kg 1e-300 kg is outside"},
      {"year 1899", dateProblem("the date", date("1899-12-31"), now), "the date 1899-12-31 is before 1900"},
      {"year 1900", dateProblem("the date", date("1900-01-01"), now), ""},
      {"tomorrow", dateProblem("the date", date("2026-12-13T21:00"), now), ""},
      {"in two days", dateProblem("the date", date("2026-12-14T23:00"), now), "2026-12-14 is in the future"},
      {"year 9999", dateProblem("the date", date("9999-12-31"), now), "is in the future"},
      {"reference after start", sampleDatesProblem(start, date("2026-07-01"), std::nullopt, now),
       "the reference date is after the start of the count (2026-07-01 > 2026-06-15)"},
      {"seal after start", sampleDatesProblem(start, std::nullopt, date("2026-06-16"), now), "the seal date"},
      {"ordered", sampleDatesProblem(start, date("2026-06-01"), date("2026-05-01"), now), ""},
      {"start in the future", sampleDatesProblem(date("2027-06-01"), std::nullopt, std::nullopt, now),
       "the start of the count 2027-06-01 is in the future"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.expected == 0) {
      EXPECT_FALSE(c.problem) << *c.problem;
    } else {
      ASSERT_TRUE(c.problem);
      EXPECT_NE(c.problem->find(c.expected), std::string::npos) << *c.problem;
    }
  }
  CertificateEntry e;
  e.nuclide = "Cs-137";
  e.referenceTime = date("2026-07-01");
  const auto p = certificateDatesProblem({e}, start, now);
  ASSERT_TRUE(p);
  EXPECT_NE(p->find("Cs-137's reference date is after the start of the count (2026-07-01 > 2026-06-15)"),
            std::string::npos)
      << *p;
  e.referenceTime = date("2024-01-01");
  EXPECT_FALSE(certificateDatesProblem({e}, start, now));
}

// A calibration whose gain is 0.5 % off (7 keV at 1461 keV) moves every
// line out of its window: before, the activities came out as limits with a
// conforming index. Now the sample, and a background with the same error,
// are refused before any activity is computed; the right one passes.
TEST(Plausibility, ACalibrationThatMissesTheLinesIsRefused) {
  const NuclideLibrary& lib = shippedNuclideLibrary();
  const ActivityExample x = activityExample(1);
  auto chain = [&lib, &x](const SyntheticMeasurement& m, double gainFactor) {
    const Spectrum s = syntheticMeasurement(lib, x.setup, m);
    ChainSpectrum c;
    c.counts = s.counts;
    c.timing.liveTimeSeconds = *s.liveTimeSeconds;
    c.timing.start = parseIsoDate(s.startTime);
    ProgramCalibration cal = *programCalibration(*s.energyCalibration);
    cal.aa *= gainFactor;
    c.analysis.calibration = cal;
    c.analysis.calibrationSource = CalibrationSource::File;
    return c;
  };
  EfficiencyCurve curve = x.setup.efficiency;
  curve.covariance.assign(curve.coefficients.size() * curve.coefficients.size(), 0);
  curve.energyMinKev = 40;
  curve.energyMaxKev = 2700;
  const ExampleSample& brick = x.samples.back();
  const SampleChainResult good = evaluateSample(chain(brick.measurement, 1), std::nullopt, curve, lib);
  EXPECT_TRUE(good.ok()) << good.error;
  const SampleChainResult off = evaluateSample(chain(brick.measurement, 1.005), std::nullopt, curve, lib);
  // Refused by the check of the strongest peaks, or first by the analysis'
  // refinement on the sample's lines, which finds the change beyond its limit.
  const auto refusedAsWrong = [](const std::string& e) {
    return e.find("does not fit this spectrum") != std::string::npos ||
           e.find("does not belong to this spectrum") != std::string::npos;
  };
  EXPECT_TRUE(refusedAsWrong(off.error)) << off.error;
  EXPECT_TRUE(off.activities.nuclides.empty());
  // The soil's spectrum stands in for a background with strong lines.
  const SampleChainResult offBackground =
      evaluateSample(chain(brick.measurement, 1), chain(x.samples.front().measurement, 1.005), curve, lib);
  EXPECT_TRUE(refusedAsWrong(offBackground.error)) << offBackground.error;
  EXPECT_NE(offBackground.error.find("background"), std::string::npos) << offBackground.error;
}

// ---- bounded drawing ----------------------------------------------------------

// Before, an offset of 1e19 keV looped for ever, a gain of 1e6 keV per
// channel wrote 211 MB of HTML and 1e8 ended in bad_alloc.
TEST(BoundedReports, AbsurdCalibrationsDrawNoEndlessAxis) {
  ActivityResult activities;
  ActivityReportInput in;
  in.counts.assign(8192, 100);
  in.activities = &activities;
  struct Case {
    double aa, bb;
  };
  const Case cases[] = {{0.4, 1e19}, {1e6, 0}, {1e8, 0}, {1e300, 0}, {0.4, -1e19}, {std::nan(""), 0}, {0.4, 0.9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.aa) + "," + std::to_string(c.bb));
    in.aa = c.aa;
    in.bb = c.bb;
    EXPECT_LT(activityReportHtml(in).size(), 200'000u);
    EXPECT_LT(activityReportPdf(in).size(), 400'000u);
  }
}

}  // namespace
}  // namespace ge
