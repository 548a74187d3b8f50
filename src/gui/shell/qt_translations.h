// Qt's own texts (the Yes/No/OK/Cancel buttons of message boxes, the file
// dialogs) in the interface language, from the translations Debian ships in
// qt6-translations-l10n. Languages without one keep Qt's English.
#pragma once

#include <QString>
#include <QTranslator>

namespace ge::gui {

// The Qt locale name for interface language `nyelv` (1..7): "hu", "" for
// English, "pt_BR", "" for Swahili (Qt has none), "es", "ru", "ar".
QString qtLocaleOf(int nyelv);

class QtTranslations {
 public:
  QtTranslations() = default;
  ~QtTranslations();
  QtTranslations(const QtTranslations&) = delete;
  QtTranslations& operator=(const QtTranslations&) = delete;

  // Installs Qt's translation for `nyelv` on the application (removing the
  // one installed before). The layout stays left to right in every
  // language: the program's own captions are Latin script throughout.
  // Returns whether a translation is now installed.
  bool follow(int nyelv);
  int language() const { return language_; }
  // Folder searched; Qt's translations folder unless set (for tests).
  void setFolder(const QString& folder) { folder_ = folder; }

 private:
  QTranslator translator_;
  bool installed_ = false;
  int language_ = 0;
  QString folder_;
};

}  // namespace ge::gui
