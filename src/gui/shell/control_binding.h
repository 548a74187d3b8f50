// What the windows share when they copy a window model into their widgets:
// the program's colours (0xBBGGRR) as QColor, and the loop that gives every
// named control its caption, enabled state, visibility and colour.
#pragma once

#include <QColor>

#include "program/state/controls.h"

class QWidget;

namespace ge::gui {

// A colour kept as 0xBBGGRR.
QColor colourFromBgr(unsigned bgr);

struct ControlBinding {
  const QWidget* skip = nullptr;  // a child the window fills itself (a picture, a list)
  bool visibility = true;         // copy `visible` too
};

// For every control of `controls` whose widget (found by object name among
// the window's children) exists: a label gets the caption, a line edit the
// caption when it differs (so typing is not disturbed), a button the caption
// when it has one; then the enabled state, the visibility when asked, and
// the text colour when the control has its own (0 keeps the window's).
void bindControls(QWidget& window, const Controls& controls, const ControlBinding& how = {});

}  // namespace ge::gui
