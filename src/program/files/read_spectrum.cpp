#include "program/files/read_spectrum.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "program/display/main_plot.h"
#include "program/files/file_chooser.h"
#include "program/files/spectrum_reader.h"
#include "engine/files/whole_file.h"
#include "engine/text/shown_text.h"

namespace ge {

namespace {

namespace fs = std::filesystem;

// The channel scale factor follows the first spectrum read and is then kept:
// only a value still at exactly 1.0 is derived from the channel count.
void commit(Session& s, const ParsedSpectrum& p) {
  AnalysisState& st = s.st;
  float& csatfaktor = s.form.csatfaktor;
  const int32_t n = p.chancount();
  std::copy(p.counts.begin(), p.counts.end(), st.spektrum.begin() + 1);
  st.chancount = n;
  if (p.filetip == "mca") {
    st.filetip = "mca";
    if (csatfaktor == 1.0f) csatfaktor = static_cast<float>(n * 0.91 / 4096);
  } else if (p.filetip == "spm") {
    if (csatfaktor == 1.0f && n > 7500) csatfaktor = 1.6f;
  } else if (p.filetip == "xds") {
    // The scan brings its own axis: channel ch lies at x1 + (ch - 1) * dx degrees.
    csatfaktor = 1.0f;
    st.aa = p.dx;
    st.bb = p.x1 - p.dx;
    st.ssa = 0.0f;
    st.ssb = 0.15f;
  }
  st.nchan = static_cast<int16_t>(n);  // n <= kMaxChannels fits
}

// Shown after every read, also a failed one: the whole current spectrum.
void showWholeSpectrum(Session& s) {
  MainWindowState& f = s.form;
  f.xkezd = 0;
  f.xveg = s.st.chancount;
  f.rangeSet = true;
  f.controls["Label9"].caption = std::to_string(s.st.chancount);
  rajzpic1(s, 1.0, f.xkezd, f.xveg);
  f.betoltve = 1;
}

// What a file holds, shown through the operator: the reader shows the first
// data line of a PMCA file, and a file may hold escape sequences there that
// would reach a terminal on the command line.
class ShownTextOperator final : public Operator {
 public:
  explicit ShownTextOperator(Operator& inner) : inner_(inner) {}
  void message(std::string_view text, std::string_view title) override {
    inner_.message(shownExcerpt(text, 4096), title);
  }
  bool okCancel(std::string_view text, std::string_view title) override {
    return inner_.okCancel(shownExcerpt(text, 4096), title);
  }
  bool yesNo(std::string_view text, std::string_view title) override {
    return inner_.yesNo(shownExcerpt(text, 4096), title);
  }
  std::string input(std::string_view prompt, std::string_view title, std::string_view defaultText) override {
    return inner_.input(shownExcerpt(prompt, 4096), title, defaultText);
  }
  void windowChanged(Window w) override { inner_.windowChanged(w); }
  void progress(std::string_view line) override { inner_.progress(shownExcerpt(line, 4096)); }

 private:
  Operator& inner_;
};

bool readAndCommit(Session& s, const std::string& path) {
  // The name may come from an ana file: no control character in a message.
  const std::string shownPath = shownExcerpt(path, 4096);
  const WholeFile file = readWholeFile(path, kMaxSpectrumFileBytes);
  if (!file.bytes) {
    std::string problem = describe(file.problem, "the file", kMaxSpectrumFileBytes);
    if (file.problem == WholeFileProblem::TooLarge) problem += ", too large for a spectrum";
    s.op.message(shownPath + ": " + problem);
    return false;
  }
  ShownTextOperator shownOp(s.op);
  const SpectrumRead read = readSpectrum(*file.bytes, s.st.filetip, shownOp);
  if (!read.ok()) {
    // Every refusal names its file, the one of an unknown type included.
    const std::string text = describeReadError(*read.error, shownPath);
    s.op.message(read.error->unknownType ? shownPath + ": " + text : text);
    return false;
  }
  commit(s, read.spectrum);
  return true;
}

}  // namespace

bool loadSpectrumFile(Session& s) {
  const std::string path = s.form.controls.caption("Text1") + s.form.controls.caption("Text2");
  const bool ok = readAndCommit(s, path);
  showWholeSpectrum(s);
  return ok;
}

void adatbeo(Session& s) { loadSpectrumFile(s); }

void adatbe(Session& s) {
  if (s.form.betoltve == 1 && !s.op.okCancel("Az eddigi spektrum adatai és illesztései elvesznek!")) return;
  s.st.sorszam = 0;
  showChooser(s);
}

void ohfilebe(Session&) {}

std::optional<std::string> typeOfName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot != 4) return std::nullopt;
  std::string ext;
  for (char c : name.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "spm" || ext == "mca" || ext == "xds") return ext;
  return std::nullopt;
}

void text2Changed(Session& s, const std::string& newText) {
  s.form.controls["Text2"].caption = newText;
  const std::string path = s.form.controls.caption("Text1") + newText;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  // A typed name says its type: after an ".mca" file, a typed "minta1.spm"
  // is an spm file, not a PMCA file without its header.
  if (auto type = typeOfName(newText)) s.st.filetip = *type;
  adatbeo(s);
}

}  // namespace ge
