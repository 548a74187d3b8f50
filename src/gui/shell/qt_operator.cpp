#include "gui/shell/qt_operator.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QMessageBox>

#include "program/shell/scripted_operator.h"

namespace ge::gui {

namespace {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Boxes without a title of their own carry the program's name.
QString titleOf(std::string_view title) {
  return title.empty() ? QCoreApplication::applicationName() : qs(title);
}

// The program's boxes are plain: a text and its buttons, no icon.
int plainBox(QWidget* parent, std::string_view title, std::string_view text,
             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault) {
  QMessageBox box(QMessageBox::NoIcon, titleOf(title), qs(text), buttons, parent);
  box.setDefaultButton(byDefault);
  return box.exec();
}

}  // namespace

void QtOperator::message(std::string_view text, std::string_view title) {
  if (script_) return script_->message(text, title);
  plainBox(parent_, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtOperator::okCancel(std::string_view text, std::string_view title) {
  if (script_) return script_->okCancel(text, title);
  return plainBox(parent_, title, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}

bool QtOperator::yesNo(std::string_view text, std::string_view title) {
  if (script_) return script_->yesNo(text, title);
  return plainBox(parent_, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

std::string QtOperator::input(std::string_view prompt, std::string_view title,
                              std::string_view defaultText) {
  if (script_) return script_->input(prompt, title, defaultText);
  bool ok = false;
  const QString text = QInputDialog::getText(parent_, titleOf(title), qs(prompt),
                                             QLineEdit::Normal, qs(defaultText), &ok);
  // Cancel gives an empty text, as the program's input boxes do.
  return ok ? text.toStdString() : std::string();
}

void QtOperator::windowChanged(Window w) {
  auto it = hooks_.find(w);
  if (it != hooks_.end() && it->second) {
    // A copy, so a hook may install hooks while it runs.
    WindowHook hook = it->second;
    hook();
  }
  if (afterChange_) {
    const std::function<void()> after = afterChange_;
    after();
  }
}

void QtOperator::progress(std::string_view line) {
  if (script_) script_->progress(line);
  if (progress_) progress_(line);
}

}  // namespace ge::gui
