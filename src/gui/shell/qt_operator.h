// The operator port on the desktop: message boxes, Yes/No and OK/Cancel
// questions and input boxes as Qt dialogs, and change notices passed on to
// the window that shows that part of the session.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

#include "program/shell/operator.h"

namespace ge {
class ScriptedOperator;
}

namespace ge::gui {

class QtOperator final : public Operator {
 public:
  // Repaints a window from the session; creates it on first use if needed.
  using WindowHook = std::function<void()>;

  QtOperator() = default;

  // Dialogs are centred on and owned by this window (the main window).
  void setDialogParent(QWidget* parent) { parent_ = parent; }
  // Installs (or replaces) what a change notice for window `w` does.
  void setWindowHook(Window w, WindowHook hook) { hooks_[w] = std::move(hook); }
  // Forgets every window hook, the progress hook and the dialog parent (the
  // windows they reach are going away); change notices are ignored after it.
  void detachWindows() {
    hooks_.clear();
    progress_ = nullptr;
    afterChange_ = nullptr;
    parent_ = nullptr;
  }
  // Runs after every change notice, whichever window it was for (the main
  // window follows calibrations made in the other windows with it).
  void setAfterChangeHook(std::function<void()> hook) { afterChange_ = std::move(hook); }
  // Where progress lines go (a status line); none by default.
  void setProgressHook(std::function<void(std::string_view)> hook) { progress_ = std::move(hook); }
  // Answers every box from `script` instead of showing a dialog (tests of the
  // real windows); nullptr shows dialogs again.
  void setScript(ScriptedOperator* script) { script_ = script; }

  void message(std::string_view text, std::string_view title = {}) override;
  bool okCancel(std::string_view text, std::string_view title = {}) override;
  bool yesNo(std::string_view text, std::string_view title = {}) override;
  std::string input(std::string_view prompt, std::string_view title = {},
                    std::string_view defaultText = {}) override;
  void windowChanged(Window w) override;
  void progress(std::string_view line) override;

 private:
  QPointer<QWidget> parent_;
  std::map<Window, WindowHook> hooks_;
  std::function<void(std::string_view)> progress_;
  std::function<void()> afterChange_;
  ScriptedOperator* script_ = nullptr;
};

}  // namespace ge::gui
