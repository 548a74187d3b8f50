// How the core reaches the operator: message boxes, input boxes, the stop
// question, and the notice that a window's model changed and should be
// painted. The Qt windows implement it with real dialogs; tests and the
// command-line tool with scripted answers.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace ge {

enum class Window { Main, FitResult, Calibration, Chooser };

class Operator {
 public:
  virtual ~Operator() = default;

  // A message box with an OK button only. An empty title means the
  // application's default title.
  virtual void message(std::string_view text, std::string_view title = {}) = 0;
  // OK/Cancel box: true for OK.
  virtual bool okCancel(std::string_view text, std::string_view title = {}) = 0;
  // Yes/No box: true for Yes.
  virtual bool yesNo(std::string_view text, std::string_view title = {}) = 0;
  // Input box. Returns the typed text; Cancel returns an empty text, as the
  // program's input boxes do.
  virtual std::string input(std::string_view prompt, std::string_view title = {},
                            std::string_view defaultText = {}) = 0;

  // A window's model changed (shown, hidden, redrawn, relabelled). Windows
  // repaint from the session; headless operators ignore it.
  virtual void windowChanged(Window) {}
  // One line of progress of a long run (a batch), for a status line or stderr.
  virtual void progress(std::string_view) {}
};

// The wall clock, so that dated file headers can be compared in tests.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::tm now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::tm now() const override;
};

}  // namespace ge
