// `Dialog`, "Adatfile beolvasás": the file chooser on the desktop. A drive
// list (`Drive1`, the mounted volumes), a folder list (`Dir1`) and a file
// list (`File1`, filtered by the pattern) follow each other; `Combo1` picks
// the spectrum type, `Text1` shows the pattern label, three picture buttons
// (`Command1`..`Command3`) lead to the desktop, to the own folder and store
// the own folder. The window is not modal. Every move of the operator is
// handed to the core's chooser functions; the window then shows `s.dialog`.
// Beside the lists a path can be typed: a folder, or a file to choose.
#pragma once

#include <QDialog>
#include <QWidget>
#include <string>

#include "program/shell/session.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace ge::gui {

// What the platform says about the chooser's places: the program's folder
// (QCoreApplication::applicationDirPath), the desktop (empty when there is
// no such folder) and the mounted volumes, the root volume first.
ChooserPlaces platformPlaces();

// The three picture buttons' pictures, drawn here: a screen (desktop), a
// folder with a house (own folder), a folder with an arrow into it (store).
QPixmap chooserPicture(int button, int size = 32);

class FileChooserWindow : public QDialog {
  Q_OBJECT

 public:
  // Built hidden; the session must outlive the window. Fills the session's
  // chooser places from the platform when the program's folder is not set.
  FileChooserWindow(Session& session, QWidget* owner);

  // Shows or hides the window as the session says and brings the lists,
  // the type list, `Text1` and the labels up to date.
  void syncFromSession();

 protected:
  // Coming to the front is the window's activation: the pattern label is set.
  void changeEvent(QEvent* event) override;
  // Closing with the title bar is Cancel.
  void closeEvent(QCloseEvent* event) override;

 private:
  void fillDrives();
  void fillFolders();
  void fillFiles();
  void selectShownFile();
  void folderActivated(QListWidgetItem* item);
  // The path typed into `typedPath_` (Enter): a folder opens in the lists, a
  // file is chosen as OK chooses it.
  void goToTypedPath();

  Session& s_;
  QComboBox* drive1_;
  QListWidget* dir1_;
  QListWidget* file1_;
  QComboBox* combo1_;
  QLineEdit* text1_;
  QLabel* label1_;
  QLabel* label2_;
  QLabel* folderPath_;
  QLineEdit* typedPath_;
  QLabel* typedProblem_;
  std::string listedFolder_;   // what the folder and file lists show
  std::string listedPattern_;
  bool wasVisible_ = false;
};

}  // namespace ge::gui
