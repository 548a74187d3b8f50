// What the desktop remembers between runs (in the user's QSettings): the
// spectrum files read most recently and the folder the last file came from.
// The program's own state is not kept: every run starts as the program does.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

namespace ge::gui {

class DesktopSettings {
 public:
  static constexpr int kMaxRecent = 10;

  DesktopSettings() = default;

  // Most recent first, at most kMaxRecent, each path once.
  QStringList recentFiles() const;
  // Puts `path` (made absolute) first; the oldest entries drop off.
  void addRecentFile(const QString& path);
  void removeRecentFile(const QString& path);
  void clearRecentFiles();

  // The folder of the last file read or chosen; empty at first.
  QString lastFolder() const;
  void setLastFolder(const QString& folder);

 private:
  mutable QSettings settings_;
};

}  // namespace ge::gui
