#include "gui/shell/batch_progress.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <variant>

#include "engine/batch/ana_file.h"
#include "engine/files/whole_file.h"
#include "gui/shell/desktop_texts.h"
#include "program/analysis/batch.h"
#include "program/fitting/fit_drivers.h"

namespace ge::gui {

int countSpectrumRecords(const std::string& path) {
  const WholeFile file = readWholeFile(path, kMaxAnaFileBytes);
  if (!file.bytes) return 0;
  AnaReader reader(*file.bytes);
  AnaContext ctx;
  int n = 0;
  while (!reader.atEnd()) {
    const AnaStep step = reader.next(ctx);
    if (!step.record) break;
    if (const auto* v = std::get_if<AnaVonal>(&*step.record)) {
      ctx.nvonal = v->n;
      ctx.lineMode = v->lineMode;
    } else if (std::holds_alternative<AnaMeasurement>(*step.record)) {
      ++n;
    }
  }
  return n;
}

BatchProgress::BatchProgress(Session& s, QWidget* parent) : QObject(parent), s_(s), parent_(parent) {}

BatchProgress::~BatchProgress() {
  delete dialog_;
  delete summary_;
}

QString BatchProgress::currentName() const {
  return QString::fromStdString(s_.form.controls.caption("Text2"));
}

void BatchProgress::mainChanged() {
  const Control* label8 = s_.form.controls.find("Label8");
  const unsigned colour = label8 ? label8->colour : 0;
  if (!running_ && colour == kRunningColour) begin();
  if (!running_) return;
  if (colour == kEndedColour) {
    end();
    return;
  }
  follow();
}

void BatchProgress::progressLine(std::string_view) {
  if (running_) follow();
}

void BatchProgress::begin() {
  running_ = true;
  stopRequested_ = false;
  stopApplied_ = false;
  started_ = 0;
  lastName_.clear();
  lastReads_ = s_.form.shown.reads;
  total_ = countSpectrumRecords(s_.st.anamappa + s_.st.anafile);
  delete summary_;
  const int nyelv = s_.st.nyelv;
  dialog_ = new QProgressDialog(parent_);
  dialog_->setObjectName(QStringLiteral("batchProgress"));
  dialog_->setWindowTitle(say(Txt::BatchTitle, nyelv));
  dialog_->setLabelText(say(Txt::BatchStarting, nyelv).arg(QString::fromStdString(s_.st.anafile)));
  dialog_->setCancelButtonText(say(Txt::BatchCancel, nyelv));
  dialog_->setRange(0, std::max(total_, 1));
  dialog_->setMinimumDuration(0);
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  dialog_->setWindowModality(Qt::ApplicationModal);
  // Cancel is a question, not an end: the program's stop question decides.
  disconnect(dialog_, &QProgressDialog::canceled, dialog_, &QProgressDialog::cancel);
  connect(dialog_, &QProgressDialog::canceled, this, &BatchProgress::askToStop);
  dialog_->setValue(0);
  dialog_->show();
}

void BatchProgress::follow() {
  if (!dialog_) return;
  // A new spectrum: its name in `Text2` changed or another file was read.
  const QString name = currentName();
  const bool fresh = name != lastName_ || s_.form.shown.reads != lastReads_;
  if (fresh) {
    lastName_ = name;
    lastReads_ = s_.form.shown.reads;
    if (stopRequested_) {
      // The spectrum evaluated when Cancel came has been written; this one
      // is not evaluated, as after the program's own stop question.
      s_.st.leallit = 1;
      stopApplied_ = true;
    } else if (!name.isEmpty()) {
      ++started_;
      const int nyelv = s_.st.nyelv;
      const int of = std::max(total_, started_);
      dialog_->setLabelText(say(Txt::BatchEvaluating, nyelv).arg(name).arg(started_).arg(of));
    }
  }
  dialog_->setValue(std::clamp(started_ - 1, 0, dialog_->maximum()));
  // The run holds the event loop: the dialog is painted and its Cancel seen
  // only here. It is modal, so no other window takes input meanwhile.
  QCoreApplication::processEvents();
}

void BatchProgress::askToStop() {
  if (asking_ || !running_) return;
  asking_ = true;
  // "ok = Illesztés vége, cancel=egész ana-nak vége": Cancel ends the run.
  if (!s_.op.okCancel(kStopQuestion)) stopRequested_ = true;
  asking_ = false;
}

void BatchProgress::end() {
  running_ = false;
  if (dialog_) {
    dialog_->hide();
    dialog_->deleteLater();
  }
  const int nyelv = s_.st.nyelv;
  const QString folder = QDir(QString::fromStdString(s_.st.anamappa)).absolutePath();
  const QString fitres = QDir(folder).filePath(QString::fromLatin1(kFitresName));
  const QString fres = QDir(folder).filePath(QString::fromLatin1(kFresExcName));
  const QString ana = QString::fromStdString(s_.st.anafile);
  const QString head = stopApplied_ ? say(Txt::BatchStopped, nyelv).arg(ana) : say(Txt::BatchFinished, nyelv).arg(ana);
  // A run that evaluated nothing has result files with headers only: it
  // must not be announced as results.
  const BatchEnd& ended = s_.form.lastBatch;
  const bool nothing = ended.spectraEvaluated == 0 && !stopApplied_;
  const QString body = nothing ? say(Txt::BatchNothingEvaluated, nyelv).arg(QString::fromStdString(ended.error))
                               : say(Txt::BatchResults, nyelv)
                                     .arg(QDir::toNativeSeparators(fitres), QDir::toNativeSeparators(fres));
  summary_ = new QMessageBox(nothing ? QMessageBox::Warning : QMessageBox::Information, say(Txt::BatchTitle, nyelv),
                             head + QStringLiteral("\n\n") + body, QMessageBox::Ok, parent_);
  summary_->setObjectName(QStringLiteral("batchSummary"));
  summary_->setAttribute(Qt::WA_DeleteOnClose);
  summary_->setWindowModality(Qt::NonModal);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPushButton* open = summary_->addButton(say(Txt::OpenFolder, nyelv), QMessageBox::ActionRole);
  open->setObjectName(QStringLiteral("openFolder"));
  connect(open, &QPushButton::clicked, this,
          [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
  summary_->show();
  stopRequested_ = false;
  stopApplied_ = false;
  emit finished(folder);
}

}  // namespace ge::gui
