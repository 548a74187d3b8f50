// Pictures of the program's plots: PNG, SVG or PDF of a plot as it is shown,
// written through the file-system port (a failed write keeps the file that
// was there), or put on the clipboard.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

#include "program/shell/session.h"

class QCustomPlot;
class QWidget;

namespace ge::gui {

enum class PictureFormat { Png, Svg, Pdf };

// The format a file name asks for by its extension (any case); empty for
// any other extension.
std::optional<PictureFormat> pictureFormatOf(const QString& path);

// The plot drawn at `width` x `height` pixels (points for PDF) in `format`.
// Empty when the picture could not be made.
QByteArray renderPicture(QCustomPlot& plot, PictureFormat format, int width, int height);

// Size a picture of `plot` gets: the plot's own size, at least 800 x 500.
QSize pictureSize(const QCustomPlot& plot);

// Renders and writes the picture to `path` (format from its extension, PNG
// when it has none that is known). Returns false, with the file that was
// there left whole, when it could not be written.
bool savePicture(FileSystem& files, QCustomPlot& plot, const QString& path);

// The plot on the clipboard as an image and as SVG.
void copyPicture(QCustomPlot& plot);

// Asks for a file name (PNG, SVG or PDF), starting in `folder` with
// `suggestedName`, and saves the picture. A failure is reported through the
// session's operator in the current language; success goes to `written` (a
// status line). Returns the path written, empty when nothing was.
QString exportPictureWithDialog(QWidget* parent, Session& s, QCustomPlot& plot,
                                const QString& folder, const QString& suggestedName);

}  // namespace ge::gui
