#include "gui/files/spectrum_files.h"

#include <QStringList>

#include "engine/files/whole_file.h"
#include "engine/text/shown_text.h"
#include "gui/shell/desktop_texts.h"
#include "engine/files/format_table.h"
#include "engine/files/spectrum_reader.h"
#include "program/files/read_spectrum.h"

namespace ge::gui {

QString spectrumFilter(int nyelv) {
  QStringList patterns;
  for (const SpectrumFileFormat& f : spectrumFileFormats()) {
    const QString p = QString::fromUtf8(f.pattern.data(), static_cast<qsizetype>(f.pattern.size()));
    if (!patterns.contains(p)) patterns << p;
  }
  return say(Txt::SpectrumFilesFilter, nyelv).arg(patterns.join(QLatin1Char(' ')));
}

QString spectrumExtensions() {
  QStringList ext;
  for (const SpectrumFileFormat& f : spectrumFileFormats()) {
    const QString e = QString::fromUtf8(f.pattern.substr(1).data(), static_cast<qsizetype>(f.pattern.size() - 1));
    if (!ext.contains(e)) ext << e;
  }
  return ext.join(QStringLiteral(", "));
}

std::variant<Comparison, std::string> readComparison(const QString& path, Operator& op, int nyelv) {
  const std::string file = path.toStdString();
  const std::string shown = shownExcerpt(file, 4096);
  const WholeFile whole = readWholeFile(file, kMaxSpectrumFileBytes);
  if (!whole.bytes) return shown + ": " + describe(whole.problem, "the file", kMaxSpectrumFileBytes);
  // The format by the extension, else by the bytes alone.
  const SpectrumFileFormat* byName = findFormatByPath(file);
  ReadOptions options;
  // A table of several spectra: the operator picks one, as for the spectrum shown.
  options.choose = [&op](int spectra) -> std::optional<int> {
    return parseSpectrumNumber(op.input(spectrumQuestion(spectra)), spectra).index;
  };
  const ReadResult read =
      readSpectrum(*whole.bytes, byName ? std::optional(byName->format) : std::nullopt, options);
  if (!read.ok()) {
    if (read.error->unknownType)
      return say(Txt::UnknownSpectrumType, nyelv).arg(path, spectrumExtensions()).toStdString();
    return describeReadError(*read.error, shown);
  }
  Comparison c;
  c.path = path;
  c.liveTimeSeconds = read.spectrum.liveTimeSeconds;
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
