// gammaeval-cli plot: reads a spectrum file, draws the main plot as the
// program does (view range, vertical factor, reference overlay, calibration)
// or fits one region and draws the fit result window's plot, and writes the
// picture as an SVG file. A summary goes to stdout as JSON.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_helpers.h"
#include "cli/command_registry.h"
#include "program/display/main_plot.h"
#include "program/display/reference_lines.h"
#include "program/display/svg_plot.h"
#include "program/files/read_spectrum.h"
#include "program/fitting/fit_drivers.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/file_system.h"
#include "program/shell/startup.h"
#include "engine/text/shown_text.h"

namespace {

struct PlotOptions {
  std::string file;
  std::string out;
  std::string type;
  std::string range;     // "LO,HI"
  std::string fit;       // "LO,HI"
  std::string calib;     // "aa,bb,cc"
  std::string width;     // "ssa,ssb"
  std::string overlay;   // "u" or "th"
  double yfactor = 1;
  bool log = false;
  int pixelsWide = 1200;
  int pixelsHigh = 700;
};

// A channel range "LO,HI" of whole channels with 0 <= LO < HI <= last.
std::optional<std::pair<int, int>> channelRange(const std::string& text, int first, int last) {
  const auto v = ge::cli::numberList(text, 2);
  if (!v || (*v)[0] != std::floor((*v)[0]) || (*v)[1] != std::floor((*v)[1])) return std::nullopt;
  if ((*v)[0] < first || (*v)[1] > last || (*v)[0] >= (*v)[1]) return std::nullopt;
  return std::make_pair(static_cast<int>((*v)[0]), static_cast<int>((*v)[1]));
}

int fail(const std::string& why) {
  std::cerr << why << "\n";
  return 2;
}

// Region fit as "Manual-csatona" sets it up: region 1, channels lo..hi, start
// values from the counts, the fit driver with its widening switch on.
bool fitRegion(ge::Session& s, int lo, int hi) {
  ge::AnalysisState& st = s.st;
  st.tartszam = 1;
  st.akttart = 0;
  st.kevtilt = 0;
  ge::TartRecord& r = st.tart[1];
  r.xk = static_cast<int16_t>(lo);
  r.xv = static_cast<int16_t>(hi);
  r.cim = "Manual";
  r.tipus = 3;
  ge::tartfit(s, 1);
  return s.fitwin.drawing.frame.drawn;
}

nlohmann::ordered_json fitSummary(const ge::Session& s) {
  nlohmann::ordered_json fit;
  const ge::TartRecord& r = s.st.tart[1];
  fit["xk"] = r.xk;
  fit["xv"] = r.xv;
  fit["area"] = s.st.fitpar[1];
  fit["sigma"] = s.st.fitpar[2];
  fit["centroid"] = s.st.fitpar[3];
  fit["ter"] = r.ter;
  fit["terhiba"] = r.terhiba;
  nlohmann::ordered_json labels;
  for (const char* name : {"Label7", "Label11", "Label5", "Label3", "Label12", "Label8", "Label4",
                           "Label9", "Label10", "Label13", "Label14", "Label15"})
    labels[name] = s.fitwin.controls.caption(name);
  fit["labels"] = labels;
  return fit;
}

int runPlot(const PlotOptions& o) {
  ge::ScriptedOperator op;
  ge::SystemClock clock;
  auto sp = ge::makeSession(op, clock);
  ge::Session& s = *sp;
  ge::startup(s);
  s.st.filetip = o.type.empty() ? ge::cli::typeOf(o.file) : o.type;
  ge::cli::nameFile(s, o.file);
  if (!ge::loadSpectrumFile(s)) {
    const auto shown = op.messages();
    std::cerr << (shown.empty() ? std::string("the file was not read") : shown.back()) << "\n";
    return 1;
  }
  const int last = s.st.chancount;

  if (!o.calib.empty()) {
    const auto v = ge::cli::numberList(o.calib, 3);
    if (!v) return fail("--calib wants three numbers aa,bb,cc");
    s.st.aa = (*v)[0];
    s.st.bb = (*v)[1];
    s.st.cc = (*v)[2];
  }
  if (!o.width.empty()) {
    const auto v = ge::cli::numberList(o.width, 2);
    if (!v) return fail("--width wants two numbers ssa,ssb");
    s.st.ssa = static_cast<float>((*v)[0]);
    s.st.ssb = static_cast<float>((*v)[1]);
  }
  if (!o.range.empty()) {
    const auto r = channelRange(o.range, 0, last);
    if (!r) return fail("--range wants whole channels LO,HI with 0 <= LO < HI <= " + std::to_string(last));
    s.form.xkezd = r->first;
    s.form.xveg = r->second;
  }
  if (!std::isfinite(o.yfactor) || o.yfactor <= 0) return fail("--yfactor wants a positive number");
  s.form.yfaktor = o.yfactor;
  ge::rajzolfgv(s);

  const std::size_t before = op.shown.size();
  if (o.overlay == "u") ge::uraniumchain(s);
  if (o.overlay == "th") ge::thchain(s);
  if (!o.overlay.empty() && s.st.chain == 0) {
    std::cerr << (op.shown.size() > before ? op.shown.back().text : std::string("no overlay drawn")) << "\n";
    return 1;
  }

  ge::SvgOptions svg;
  svg.width = o.pixelsWide;
  svg.height = o.pixelsHigh;
  svg.logCounts = o.log;
  std::string picture;
  nlohmann::ordered_json out;
  if (!o.fit.empty()) {
    const auto r = channelRange(o.fit, 1, last);
    if (!r) return fail("--fit wants whole channels LO,HI with 1 <= LO < HI <= " + std::to_string(last));
    if (!fitRegion(s, r->first, r->second)) {
      std::cerr << (op.shown.empty() ? std::string("the region was not fitted") : op.shown.back().text) << "\n";
      return 1;
    }
    svg.title = "Illesztés eredménye: " + s.form.controls.caption("Text2");
    picture = ge::fitPlotSvg(s, svg);
    out["fit"] = fitSummary(s);
  } else {
    svg.title = s.form.controls.caption("Text2");
    picture = ge::mainPlotSvg(s, svg);
  }

  // Through a new file renamed over the old one: a full disk keeps the old
  // picture whole instead of leaving a cut one. A failed write is no bad
  // option: it exits with 1.
  // The spectrum drawn is never the picture's file.
  const ge::ReplaceProblem why = ge::replaceFileChecked(ge::realFileSystem(), o.out, picture, {o.file});
  if (why != ge::ReplaceProblem::None) {
    std::cerr << "cannot write " << ge::shownExcerpt(o.out, 4096) << ": the picture there before is kept ("
              << ge::describeReplaceProblem(why) << ")\n";
    return 1;
  }

  const ge::PlotFrame& plot = s.form.plot;
  out["out"] = o.out;
  out["chancount"] = s.st.chancount;
  out["x1"] = plot.x1;
  out["x2"] = plot.x2;
  out["ymax"] = plot.ymax;
  out["chain"] = s.st.chain;
  out["messages"] = op.messages();
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}

const ge::cli::CommandRegistrar registrar([](CLI::App& app, int& exitCode) {
  auto o = std::make_shared<PlotOptions>();
  CLI::App* sub = app.add_subcommand("plot", "Draw a spectrum (or one region fit) as an SVG picture");
  sub->add_option("FILE", o->file, "Spectrum file to read")->required();
  sub->add_option("--out", o->out, "SVG file to write")->required();
  sub->add_option("--type", o->type, "Type picked in the file chooser; default: from the extension, else spm")
      ->check(CLI::IsMember({"spm", "mca", "xds"}));
  sub->add_option("--range", o->range, "Displayed channels LO,HI (default: the whole spectrum)");
  sub->add_option("--yfactor", o->yfactor, "Vertical divisor of the view buttons (default 1)");
  sub->add_option("--overlay", o->overlay, "Reference lines: u (uranium series) or th (thorium series)")
      ->check(CLI::IsMember({"u", "th"}));
  sub->add_option("--calib", o->calib, "Energy calibration aa,bb,cc (E = aa*ch + bb + cc*ch^2)");
  sub->add_option("--width", o->width, "Width calibration ssa,ssb (sigma = ssa*E + ssb keV)");
  sub->add_flag("--log", o->log, "Logarithmic count axis (log10 of 1 + counts)");
  sub->add_option("--fit", o->fit, "Fit channels LO,HI as \"Manual-csatona\" does and draw the fit result plot");
  sub->add_option("--size", o->pixelsWide, "Picture width in pixels (default 1200)")->check(CLI::Range(300, 10000));
  sub->footer(
      "Writes the picture and prints one JSON object: out, chancount, x1, x2 and ymax of the main plot, chain "
      "(overlay in force), messages (message boxes shown) and, with --fit, fit (region, fitted values, the "
      "twelve result texts). The picture is written to a new file beside --out and renamed over it when "
      "complete. A file that cannot be read, a refused overlay or fit, or a picture that cannot be written "
      "exits with 1; bad options with 2.");
  sub->callback([o, &exitCode] {
    o->pixelsHigh = o->pixelsWide * 7 / 12;
    exitCode = runPlot(*o);
  });
});

}  // namespace
