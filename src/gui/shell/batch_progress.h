// The desktop's view of a batch run: a progress dialog naming the spectrum
// being evaluated, whose Cancel asks the program's stop question, and at the
// end a message naming both result files with their full paths and a button
// that opens their folder.
//
// The run itself is the program's: it starts from the file chooser and tells
// the main window when `Label8` turns blue (running) and green (ended). This
// watcher follows those notices; it starts and ends nothing itself. A stop
// asked for through Cancel takes effect the way the program's own stop
// question does: the spectrum being evaluated is finished and written, and
// `leallit` = 1 as the next one is read, which ends the run there.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <string_view>

#include "program/shell/session.h"

class QMessageBox;
class QProgressDialog;

namespace ge::gui {

class BatchProgress : public QObject {
  Q_OBJECT

 public:
  // `Label8`'s colours while a run goes on and after it (0xBBGGRR).
  static constexpr unsigned kRunningColour = 0xFF0000;
  static constexpr unsigned kEndedColour = 0x008000;

  // The session must outlive the watcher; dialogs are centred on `parent`.
  BatchProgress(Session& s, QWidget* parent);
  ~BatchProgress() override;

  // The main window changed (called from its change notice).
  void mainChanged();
  // A progress line of the run.
  void progressLine(std::string_view line);

  bool running() const { return running_; }
  QProgressDialog* dialog() const { return dialog_; }
  // The message of the last run that ended (null once closed).
  QMessageBox* summary() const { return summary_; }
  // How many spectrum records the run's ana file holds (0 before a run).
  int total() const { return total_; }

 signals:
  // Emitted once per run, when it has ended and the message is shown.
  void finished(const QString& folder);

 private:
  void begin();
  void follow();
  void end();
  void askToStop();
  QString currentName() const;

  Session& s_;
  QWidget* parent_;
  QPointer<QProgressDialog> dialog_;
  QPointer<QMessageBox> summary_;
  bool running_ = false;
  bool stopRequested_ = false;  // Cancel, then Cancel to the stop question
  bool stopApplied_ = false;    // the run was ended by it
  bool asking_ = false;
  int total_ = 0;
  int started_ = 0;
  QString lastName_;
  std::uint64_t lastReads_ = 0;
};

// Spectrum records ("hatter", "ter", "cster") of the ana file `path`, read as
// far as it can be read; 0 when it cannot.
int countSpectrumRecords(const std::string& path);

}  // namespace ge::gui
