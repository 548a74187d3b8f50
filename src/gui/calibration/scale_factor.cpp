#include "gui/calibration/scale_factor.h"

#include <QInputDialog>
#include <algorithm>

#include "gui/shell/desktop_texts.h"

namespace ge::gui {

double suggestedScaleFactor(const AnalysisState& st) {
  if (st.chancount <= 0) return 1.0;
  return std::clamp(st.chancount / 4000.0, kMinScaleFactor, kMaxScaleFactor);
}

bool askScaleFactor(QWidget* parent, Session& s) {
  const int nyelv = s.st.nyelv;
  QInputDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("scaleFactorDialog"));
  dialog.setWindowTitle(say(Txt::ScaleFactorTitle, nyelv));
  dialog.setInputMode(QInputDialog::DoubleInput);
  dialog.setDoubleDecimals(4);
  dialog.setDoubleRange(kMinScaleFactor, kMaxScaleFactor);
  dialog.setDoubleValue(std::clamp<double>(s.form.csatfaktor, kMinScaleFactor, kMaxScaleFactor));
  dialog.setLabelText(say(Txt::ScaleFactorPrompt, nyelv)
                          .arg(s.st.chancount)
                          .arg(suggestedScaleFactor(s.st), 0, 'g', 6));
  if (dialog.exec() != QDialog::Accepted) return false;
  const auto value = static_cast<float>(dialog.doubleValue());
  if (value == s.form.csatfaktor) return false;
  s.form.csatfaktor = value;
  return true;
}

}  // namespace ge::gui
