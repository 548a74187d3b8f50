#include "gui/files/spectrum_files.h"

#include <QStringList>

#include "engine/files/whole_file.h"
#include "engine/text/shown_text.h"
#include "gui/shell/desktop_texts.h"
#include "program/files/file_chooser.h"
#include "program/files/open_path.h"
#include "program/files/read_spectrum.h"
#include "program/files/spectrum_reader.h"

namespace ge::gui {

QString spectrumFilter(int nyelv) {
  QStringList patterns;
  for (std::string_view p : kChooserPatterns)
    patterns << QString::fromUtf8(p.data(), static_cast<qsizetype>(p.size()));
  return say(Txt::SpectrumFilesFilter, nyelv).arg(patterns.join(QLatin1Char(' ')));
}

QString spectrumExtensions() {
  QStringList ext;
  for (std::string_view p : kChooserPatterns)
    ext << QString::fromUtf8(p.substr(1).data(), static_cast<qsizetype>(p.size() - 1));
  return ext.join(QStringLiteral(", "));
}

std::variant<Comparison, std::string> readComparison(const QString& path, Operator& op, int nyelv) {
  const std::string file = path.toStdString();
  const std::string shown = shownExcerpt(file, 4096);
  const WholeFile whole = readWholeFile(file, kMaxSpectrumFileBytes);
  if (!whole.bytes) return shown + ": " + describe(whole.problem, "the file", kMaxSpectrumFileBytes);
  const int type = chooserTypeOf(file, *whole.bytes);
  if (type < 0) {
    return say(Txt::UnknownSpectrumType, nyelv).arg(path, spectrumExtensions()).toStdString();
  }
  const SpectrumRead read =
      readSpectrum(*whole.bytes, kChooserTypes[static_cast<std::size_t>(type) + 1], op);
  if (!read.ok()) return describeReadError(*read.error, shown);
  Comparison c;
  c.path = path;
  c.counts.reserve(read.spectrum.counts.size() + 1);
  c.counts.push_back(0);
  c.counts.insert(c.counts.end(), read.spectrum.counts.begin(), read.spectrum.counts.end());
  return c;
}

std::string spmText(const AnalysisState& st) {
  std::string out = std::to_string(st.chancount) + '\n';
  out.reserve(static_cast<std::size_t>(st.chancount) * 8 + 16);
  for (int32_t ch = 1; ch <= st.chancount; ++ch) {
    out += std::to_string(st.spektrum[static_cast<std::size_t>(ch)]);
    out += '\n';
  }
  return out;
}

bool saveSpm(FileSystem& files, const AnalysisState& st, const QString& path) {
  return replaceFile(files, path.toStdString(), spmText(st));
}

}  // namespace ge::gui
