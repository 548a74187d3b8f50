#include "program/shell/scripted_operator.h"

namespace ge {

void ScriptedOperator::message(std::string_view text, std::string_view title) {
  shown.push_back({Shown::Message, std::string(text), std::string(title)});
}

bool ScriptedOperator::okCancel(std::string_view text, std::string_view title) {
  shown.push_back({Shown::OkCancel, std::string(text), std::string(title)});
  if (okCancelAnswers.empty()) return defaultOkCancel;
  bool a = okCancelAnswers.front();
  okCancelAnswers.pop_front();
  return a;
}

bool ScriptedOperator::yesNo(std::string_view text, std::string_view title) {
  shown.push_back({Shown::YesNo, std::string(text), std::string(title)});
  if (yesNoAnswers.empty()) return defaultYesNo;
  bool a = yesNoAnswers.front();
  yesNoAnswers.pop_front();
  return a;
}

std::string ScriptedOperator::input(std::string_view prompt, std::string_view title,
                                    std::string_view defaultText) {
  shown.push_back({Shown::Input, std::string(prompt), std::string(title)});
  if (inputAnswers.empty()) return std::string(defaultText);
  std::string a = std::move(inputAnswers.front());
  inputAnswers.pop_front();
  return a;
}

std::vector<std::string> ScriptedOperator::messages() const {
  std::vector<std::string> out;
  for (const auto& s : shown)
    if (s.kind == Shown::Message) out.push_back(s.text);
  return out;
}

}  // namespace ge
