#include "gui/files/spectrum_files.h"

#include <QFileInfo>
#include <QStringList>

#include "engine/files/whole_file.h"
#include "engine/text/shown_text.h"
#include "gui/shell/desktop_texts.h"
#include "engine/files/format_table.h"
#include "engine/files/spectrum_reader.h"
#include "engine/formats/format_writers.h"
#include "program/files/read_spectrum.h"
#include "program/files/save_spectrum.h"

namespace ge::gui {

namespace {

// Every single pattern of the format table ("*.n42;*.xml" gives two), in order.
QStringList tablePatterns() {
  QStringList patterns;
  for (const SpectrumFileFormat& f : spectrumFileFormats()) {
    const QString joined = QString::fromUtf8(f.pattern.data(), static_cast<qsizetype>(f.pattern.size()));
    for (const QString& p : joined.split(QLatin1Char(';'), Qt::SkipEmptyParts))
      if (!patterns.contains(p)) patterns << p;
  }
  return patterns;
}

}  // namespace

QString spectrumFilter(int nyelv) {
  return say(Txt::SpectrumFilesFilter, nyelv).arg(tablePatterns().join(QLatin1Char(' ')));
}

QString spectrumExtensions() {
  QStringList ext;
  for (const QString& p : tablePatterns()) ext << p.mid(1);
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

std::optional<SavedFormat> savedFormatOf(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext == QLatin1String("spm")) return SavedFormat::Spm;
  if (ext == QLatin1String("n42") || ext == QLatin1String("xml")) return SavedFormat::N42;
  if (ext == QLatin1String("spe")) return SavedFormat::Spe;
  if (ext == QLatin1String("csv")) return SavedFormat::Csv;
  return std::nullopt;
}

bool saveSpectrum(FileSystem& files, const Session& s, const QString& path, SavedFormat format) {
  if (format == SavedFormat::Spm) return saveSpm(files, s.st, path);
  const Spectrum shown = spectrumInForce(s);
  const std::string bytes = format == SavedFormat::N42 ? writeN42(shown)
                            : format == SavedFormat::Spe ? writeSpe(shown)
                                                         : writeCsv(shown);
  return replaceFile(files, path.toStdString(), bytes);
}

}  // namespace ge::gui
