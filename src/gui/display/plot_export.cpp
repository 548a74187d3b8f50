#include "gui/display/plot_export.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <qcustomplot.h>

#include "gui/shell/desktop_texts.h"

namespace ge::gui {

std::optional<PictureFormat> pictureFormatOf(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext == "png") return PictureFormat::Png;
  if (ext == "svg") return PictureFormat::Svg;
  if (ext == "pdf") return PictureFormat::Pdf;
  return std::nullopt;
}

QSize pictureSize(const QCustomPlot& plot) {
  return {std::max(plot.width(), 800), std::max(plot.height(), 500)};
}

namespace {

QByteArray png(QCustomPlot& plot, int width, int height) {
  const QPixmap pixmap = plot.toPixmap(width, height, 1.0);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (pixmap.isNull() || !pixmap.save(&buffer, "PNG")) return {};
  return bytes;
}

QByteArray svg(QCustomPlot& plot, int width, int height) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(QSize(width, height));
  generator.setViewBox(QRect(0, 0, width, height));
  generator.setTitle(QStringLiteral("gammaeval"));
  QCPPainter painter;
  if (!painter.begin(&generator)) return {};
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  plot.toPainter(&painter, width, height);
  painter.end();
  return bytes;
}

QByteArray pdf(QCustomPlot& plot, int width, int height) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("gammaeval"));
    writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QCPPainter painter;
    if (!painter.begin(&writer)) return {};
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    // The page keeps the plot's own coordinates, whatever the writer's resolution.
    painter.setWindow(0, 0, width, height);
    plot.toPainter(&painter, width, height);
    painter.end();
  }
  return bytes;
}

}  // namespace

QByteArray renderPicture(QCustomPlot& plot, PictureFormat format, int width, int height) {
  switch (format) {
    case PictureFormat::Png: return png(plot, width, height);
    case PictureFormat::Svg: return svg(plot, width, height);
    case PictureFormat::Pdf: return pdf(plot, width, height);
  }
  return {};
}

bool savePicture(FileSystem& files, QCustomPlot& plot, const QString& path) {
  const PictureFormat format = pictureFormatOf(path).value_or(PictureFormat::Png);
  const QSize size = pictureSize(plot);
  const QByteArray bytes = renderPicture(plot, format, size.width(), size.height());
  if (bytes.isEmpty()) return false;
  return replaceFile(files, path.toStdString(),
                     std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void copyPicture(QCustomPlot& plot) {
  const QSize size = pictureSize(plot);
  auto* mime = new QMimeData;
  mime->setImageData(plot.toPixmap(size.width(), size.height(), 1.0).toImage());
  mime->setData(QStringLiteral("image/svg+xml"),
                renderPicture(plot, PictureFormat::Svg, size.width(), size.height()));
  QGuiApplication::clipboard()->setMimeData(mime);
}

QString exportPictureWithDialog(QWidget* parent, Session& s, QCustomPlot& plot,
                                const QString& folder, const QString& suggestedName) {
  const int nyelv = s.st.nyelv;
  const QStringList filters = {say(Txt::PngFilter, nyelv), say(Txt::SvgFilter, nyelv),
                               say(Txt::PdfFilter, nyelv)};
  QFileDialog dialog(parent, say(Txt::ExportPlot, nyelv).remove(QChar(0x2026)));
  dialog.setObjectName(QStringLiteral("exportDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(QStringLiteral("png"));
  dialog.setDirectory(folder.isEmpty() ? QDir::homePath() : folder);
  dialog.selectFile(suggestedName);
  // The suffix follows the chosen filter.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters](const QString& f) {
    const char* suffixes[] = {"png", "svg", "pdf"};
    const auto i = filters.indexOf(f);
    if (i >= 0) dialog.setDefaultSuffix(QString::fromLatin1(suffixes[i]));
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  QString path = dialog.selectedFiles().front();
  if (!pictureFormatOf(path)) path += QStringLiteral(".png");
  if (!savePicture(s.files, plot, path)) {
    s.op.message(say(Txt::CannotWrite, nyelv).arg(QDir::toNativeSeparators(path)).toStdString());
    return {};
  }
  return path;
}

}  // namespace ge::gui
