#include "shell/secondary_windows.h"

namespace ge::gui {

void installSecondaryWindows(QtOperator& op, Session& s, QWidget* owner) {
  // One line per window, added as the windows are built.
  (void)op;
  (void)s;
  (void)owner;
}

}  // namespace ge::gui
