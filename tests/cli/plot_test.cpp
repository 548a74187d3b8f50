// gammaeval-cli plot, run as a process.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../program/xml_check.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using ge::testing::slurp;
using ge::testing::spit;
using ge::testing::findById;
using ge::testing::parseXml;
using ge::testing::polylinePoints;
using ge::testing::XmlElement;

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string quote(const std::string& a) {
  std::string q = "'";
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class PlotCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "gammaeval-plot-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    // 512 channels: background falling from 200, a peak at channel 300.
    std::ofstream spm(dir / "minta.spm", std::ios::binary);
    spm << "512\n";
    for (int i = 1; i <= 512; ++i) {
      const double t = (i - 300) / 3.0;
      counts.push_back(static_cast<int>(std::lround(200 - 0.25 * i + 1500 * std::exp(-0.5 * t * t))));
      spm << counts.back() << (i % 8 == 0 ? "\n" : ",");
    }
  }
  void TearDown() override { fs::remove_all(dir); }

  CliRun run(const std::vector<std::string>& args) {
    std::string cmd = quote(GAMMAEVAL_CLI);
    for (const auto& a : args) cmd += " " + quote(a);
    cmd += " 2>" + quote((dir / "stderr.txt").string());
    CliRun r;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = slurp(dir / "stderr.txt");
    return r;
  }
  std::vector<XmlElement> svg(const fs::path& p) {
    std::vector<XmlElement> els;
    EXPECT_EQ(parseXml(slurp(p), els), "");
    return els;
  }
  std::string spm() const { return (dir / "minta.spm").string(); }
  std::string out() const { return (dir / "plot.svg").string(); }

  fs::path dir;
  std::vector<int> counts;  // channel i at i - 1
};

TEST_F(PlotCli, WholeSpectrumAsTheProgramDrawsIt) {
  const CliRun r = run({"plot", spm(), "--out", out()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto summary = nlohmann::json::parse(r.out);
  EXPECT_EQ(summary["chancount"], 512);
  EXPECT_EQ(summary["x1"], 0);
  EXPECT_EQ(summary["x2"], 512);
  EXPECT_EQ(summary["ymax"], 1625);  // 200 - 75 + 1500 at channel 300
  const auto els = svg(out());
  const auto pts = polylinePoints(*findById(els, "spectrum"));
  ASSERT_EQ(pts.size(), 513u);
  EXPECT_EQ(pts[0], std::make_pair(0.0, 0.0));
  for (size_t i = 1; i < pts.size(); ++i) ASSERT_EQ(pts[i].second, counts[i - 1]) << "channel " << i;
  EXPECT_EQ(findById(els, "overlay"), nullptr);
}

TEST_F(PlotCli, RangeFactorAndOverlay) {
  const CliRun r = run({"plot", spm(), "--out", out(), "--range", "250,350", "--yfactor", "2", "--calib",
                     "2,0.318,0", "--width", "0.001,0", "--overlay", "u", "--log"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto summary = nlohmann::json::parse(r.out);
  EXPECT_EQ(summary["ymax"], 812);  // 1625 / 2 rounded down
  EXPECT_EQ(summary["chain"], 1);
  const auto els = svg(out());
  const auto pts = polylinePoints(*findById(els, "spectrum"));
  ASSERT_EQ(pts.size(), 101u);
  EXPECT_EQ(pts.front().first, 250);
  EXPECT_EQ(pts.back().first, 350);
  const XmlElement* overlay = findById(els, "overlay");
  ASSERT_NE(overlay, nullptr);
  // 609.318 keV lies at channel (609.318 - 0.318) / 2 = 304.5: between two channels.
  const auto line = polylinePoints(*overlay);
  EXPECT_GT(line[54].second, 0);
  EXPECT_GT(line[55].second, 0);
}

TEST_F(PlotCli, RegionFitPicture) {
  const CliRun r = run({"plot", spm(), "--out", out(), "--fit", "280,320"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto summary = nlohmann::json::parse(r.out);
  EXPECT_NEAR(summary["fit"]["centroid"].get<double>(), 300, 0.05);
  EXPECT_NEAR(summary["fit"]["sigma"].get<double>(), 3, 0.05);
  EXPECT_EQ(summary["fit"]["labels"]["Label4"], "Manual");
  const auto els = svg(out());
  int circles = 0;
  for (const auto& e : els) circles += e.name == "circle";
  const int xk = summary["fit"]["xk"], xv = summary["fit"]["xv"];
  EXPECT_EQ(circles, xv - xk + 1);
  EXPECT_EQ(polylinePoints(*findById(els, "model")).size(), static_cast<size_t>(xv - xk + 1));
  EXPECT_EQ(findById(els, "Label4")->text, "Manual");
}

TEST_F(PlotCli, RefusalsAndBadOptions) {
  struct Case {
    std::vector<std::string> extra;
    int exitCode;
    std::string message;  // part of stderr
  };
  const Case cases[] = {
      {{"--overlay", "th"}, 1, "Csak kalibralt spektrumra tudom berajzolni a csucsokat!"},
      {{"--fit", "1,6"}, 1, "fitgauss hatarai hibasak"},
      {{"--range", "300,200"}, 2, "--range"},
      {{"--range", "0,513"}, 2, "--range"},
      {{"--calib", "1,2"}, 2, "--calib"},
      {{"--width", "a,b"}, 2, "--width"},
      {{"--yfactor", "0"}, 2, "--yfactor"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"plot", spm(), "--out", out()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CliRun r = run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.extra[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out())) << c.extra[0];
  }
  const CliRun missing = run({"plot", (dir / "nincs.spm").string(), "--out", out()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_FALSE(missing.err.empty());
}

TEST_F(PlotCli, APictureThatCannotBeWrittenExitsWithOneAndNothingElseIsTouched) {
  const CliRun r = run({"plot", spm(), "--out", (dir / "nincs" / "plot.svg").string()});
  EXPECT_EQ(r.exitCode, 1) << "a failed write is no bad option";
  EXPECT_NE(r.err.find("cannot write " + (dir / "nincs" / "plot.svg").string()), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "nincs"));
}

// A full disk where one can be mounted (root on Linux): the picture there
// before stays whole, and no cut one is left beside it.
TEST_F(PlotCli, AFullDiskKeepsTheOldPicture) {
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string picture = (disk / "plot.svg").string();
  ASSERT_EQ(run({"plot", spm(), "--out", picture}).exitCode, 0);
  const std::string before = slurp(picture);
  ASSERT_GT(before.size(), 1000u);
  // Fill the disk but for less than a picture.
  struct statvfs v {};
  ASSERT_EQ(::statvfs(disk.c_str(), &v), 0);
  const std::uintmax_t free = static_cast<std::uintmax_t>(v.f_bavail) * v.f_frsize;
  std::ofstream(disk / "filler", std::ios::binary) << std::string(free - 4096, 'x');

  const CliRun r = run({"plot", spm(), "--out", picture, "--log"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot write " + picture + ": the picture there before is kept"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(picture), before);
  int files = 0;
  for (const auto& e : fs::directory_iterator(disk)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2) << "the picture and the filler, no new file left";
  ::umount2(disk.c_str(), MNT_DETACH);
}

TEST_F(PlotCli, MeasuredPmcaSpectrum) {
  const std::string file = std::string(GAMMAEVAL_TEST_DATA) + "/real/gamma_eu152_8191ch_hwsetup.mca";
  const CliRun r = run({"plot", file, "--out", out()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["chancount"], 8191);
  EXPECT_EQ(polylinePoints(*findById(svg(out()), "spectrum")).size(), 8192u);
}

}  // namespace
