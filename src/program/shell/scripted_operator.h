// An operator whose answers are queued in advance and whose messages are
// recorded: used by the tests and by the command-line tool.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "program/shell/operator.h"

namespace ge {

class ScriptedOperator : public Operator {
 public:
  struct Shown {
    enum Kind { Message, OkCancel, YesNo, Input } kind;
    std::string text;
    std::string title;
  };

  // Queued answers; when a queue is empty the default answer is used
  // (OK, Yes, and the input box's default text or an empty text).
  std::deque<bool> okCancelAnswers;
  std::deque<bool> yesNoAnswers;
  std::deque<std::string> inputAnswers;
  bool defaultOkCancel = true;
  bool defaultYesNo = true;

  std::vector<Shown> shown;           // every box, in order
  std::vector<std::string> progressLines;

  void message(std::string_view text, std::string_view title = {}) override;
  bool okCancel(std::string_view text, std::string_view title = {}) override;
  bool yesNo(std::string_view text, std::string_view title = {}) override;
  std::string input(std::string_view prompt, std::string_view title = {},
                    std::string_view defaultText = {}) override;
  void progress(std::string_view line) override { progressLines.emplace_back(line); }

  // Texts of the message boxes (OK only) shown so far.
  std::vector<std::string> messages() const;
};

// A clock that always reads the same time.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::tm t) : t_(t) {}
  std::tm now() const override { return t_; }

 private:
  std::tm t_;
};

}  // namespace ge
