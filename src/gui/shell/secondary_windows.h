// The windows beside the main window (fit result `Dialog1`, file chooser
// `Dialog`, calibration `ecalbox`) are each created on their first change
// notice and then only synchronised: shown, hidden, relabelled, repainted
// from the session.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "gui/shell/qt_operator.h"
#include "program/shell/session.h"

namespace ge::gui {

// A hook that creates `W(session, owner)` on the first notice and calls its
// `syncFromSession()` on this and every later notice. `W` is a top-level
// window owned by `owner` (so it closes and is deleted with it).
template <class W>
QtOperator::WindowHook lazyWindow(Session& s, QWidget* owner) {
  auto window = std::make_shared<QPointer<W>>();
  return [&s, owner, window]() {
    if (window->isNull()) *window = new W(s, owner);
    (*window)->syncFromSession();
  };
}

// Installs the hooks of every secondary window on `op`, e.g.
//   op.setWindowHook(Window::FitResult, lazyWindow<FitResultWindow>(s, owner));
void installSecondaryWindows(QtOperator& op, Session& s, QWidget* owner);

}  // namespace ge::gui
