#include "gui/shell/qt_translations.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>

namespace ge::gui {

QString qtLocaleOf(int nyelv) {
  switch (nyelv) {
    case 1: return QStringLiteral("hu");
    case 3: return QStringLiteral("pt_BR");
    case 5: return QStringLiteral("es");
    case 6: return QStringLiteral("ru");
    case 7: return QStringLiteral("ar");
    default: return {};
  }
}

QtTranslations::~QtTranslations() {
  if (installed_) QCoreApplication::removeTranslator(&translator_);
}

bool QtTranslations::follow(int nyelv) {
  if (nyelv == language_) return installed_;
  language_ = nyelv;
  if (installed_) {
    QCoreApplication::removeTranslator(&translator_);
    installed_ = false;
  }
  // Set once, before any translation says otherwise: an Arabic translation
  // would turn every window right to left around Latin-script captions.
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  const QString locale = qtLocaleOf(nyelv);
  if (locale.isEmpty()) return false;
  const QString folder =
      folder_.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder_;
  if (!translator_.load(QStringLiteral("qtbase_") + locale, folder)) return false;
  installed_ = QCoreApplication::installTranslator(&translator_);
  return installed_;
}

}  // namespace ge::gui
