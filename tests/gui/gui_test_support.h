// Pieces the window tests share: an operator that passes change notices on
// to the window under test, and pixel counts in rendered pictures.
#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>

#include "program/shell/scripted_operator.h"

namespace ge::gui::testing {

// Scripted answers, and every notice for window `kWhich` passed on to the
// window under test, as the desktop's operator does; `notices` counts them.
template <class W, ge::Window kWhich>
class ForwardingOperator : public ge::ScriptedOperator {
 public:
  W* window = nullptr;
  int notices = 0;
  void windowChanged(ge::Window w) override {
    if (w != kWhich) return;
    ++notices;
    if (window) window->syncFromSession();
  }
};

// Pixels whose colour lies within `tolerance` (sum of the three channel
// differences) of `colour`: antialiased edges blend with what is behind.
inline int countPixels(const QImage& img, QColor colour, int tolerance) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
               std::abs(c.blue() - colour.blue()) < tolerance;
    }
  return n;
}

// Keeps the desktop's remembered files and folders of a test run in a
// folder of its own, empty at the start, instead of the user's settings.
inline void isolateSettings() {
  static QTemporaryDir dir;
  QCoreApplication::setOrganizationName(QStringLiteral("gammaeval-tests"));
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
  QSettings().clear();
}

}  // namespace ge::gui::testing
