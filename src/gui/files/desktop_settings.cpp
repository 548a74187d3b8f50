#include "gui/files/desktop_settings.h"

#include <QFileInfo>

namespace ge::gui {

namespace {
const QString kRecentKey = QStringLiteral("files/recent");
const QString kFolderKey = QStringLiteral("files/lastFolder");
}  // namespace

QStringList DesktopSettings::recentFiles() const {
  QStringList list = settings_.value(kRecentKey).toStringList();
  list.removeAll(QString());
  list.removeDuplicates();
  while (list.size() > kMaxRecent) list.removeLast();
  return list;
}

void DesktopSettings::addRecentFile(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList list = recentFiles();
  list.removeAll(absolute);
  list.prepend(absolute);
  while (list.size() > kMaxRecent) list.removeLast();
  settings_.setValue(kRecentKey, list);
}

void DesktopSettings::removeRecentFile(const QString& path) {
  QStringList list = recentFiles();
  list.removeAll(path);
  settings_.setValue(kRecentKey, list);
}

void DesktopSettings::clearRecentFiles() { settings_.remove(kRecentKey); }

QString DesktopSettings::lastFolder() const { return settings_.value(kFolderKey).toString(); }

void DesktopSettings::setLastFolder(const QString& folder) { settings_.setValue(kFolderKey, folder); }

}  // namespace ge::gui
