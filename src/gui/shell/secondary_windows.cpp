#include "gui/shell/secondary_windows.h"

#include "gui/calibration/calibration_window.h"
#include "gui/display/fit_result_window.h"
#include "gui/files/file_chooser_window.h"

namespace ge::gui {

void installSecondaryWindows(QtOperator& op, Session& s, QWidget* owner) {
  // One line per window.
  op.setWindowHook(Window::FitResult, lazyWindow<FitResultWindow>(s, owner));
  op.setWindowHook(Window::Calibration, lazyWindow<CalibrationWindow>(s, owner));
  op.setWindowHook(Window::Chooser, lazyWindow<FileChooserWindow>(s, owner));
}

}  // namespace ge::gui
