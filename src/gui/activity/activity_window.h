// The activity window: activities per nuclide of the spectrum shown, from an
// efficiency file (written by `gammaeval-cli efficiency`), an optional
// background spectrum, the sample's mass and dates. It shows the per-nuclide
// table (results below the decision threshold as "< a#", "lines disagree"
// with each line's value, "not determined" with the reason) with the
// indices statement or why there is none, the efficiency curve's warnings, and saves the report as PDF or HTML through the file-system
// port. Nothing of the program's state changes.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "engine/activity/sample_chain.h"
#include "program/activity/activity_files.h"
#include "program/shell/session.h"

class QCheckBox;
class QLineEdit;
class QDoubleSpinBox;
class QTableWidget;
class QLabel;
class QPushButton;

namespace ge::gui {

// The menu item's text in language `nyelv` (Hungarian for 1, else English).
QString activityMenuText(int nyelv);

class ActivityWindow : public QWidget {
  Q_OBJECT

 public:
  ActivityWindow(Session& s, QWidget* owner);

  // Takes the spectrum shown: counts, calibration, and the live time, real
  // time and start of its file when it holds them.
  void syncFromSession();

  // Evaluates with what the fields say; false (and the reason in the status
  // line) when something is missing or refused.
  bool evaluate();
  // Writes the report of the last evaluation ("...pdf" or "...html").
  bool saveReport(const QString& path);

  const std::optional<SampleChainResult>& result() const { return result_; }
  QString status() const;

 private:
  void chooseFile(QLineEdit* field, const QString& filter);
  void fillTable();
  void say(const QString& text);

  Session& s_;
  ChainSpectrum spectrum_;
  std::string spectrumName_;
  std::string startText_;
  QLineEdit* efficiency_ = nullptr;
  QLineEdit* background_ = nullptr;
  QLineEdit* library_ = nullptr;
  QDoubleSpinBox* mass_ = nullptr;
  QDoubleSpinBox* liveTime_ = nullptr;
  QLineEdit* start_ = nullptr;
  QLineEdit* reference_ = nullptr;
  QLineEdit* seal_ = nullptr;
  QCheckBox* extrapolate_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* indices_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* save_ = nullptr;
  std::optional<SampleChainResult> result_;
  EfficiencyCurve curve_;
  EfficiencyProvenance curveFrom_;
  double backgroundLive_ = 0;
};

// Shows the one activity window of `owner` (creating it on first use) for
// the spectrum shown.
ActivityWindow* showActivityWindow(QWidget* owner, Session& s);

}  // namespace ge::gui
