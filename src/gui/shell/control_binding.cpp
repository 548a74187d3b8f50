#include "gui/shell/control_binding.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

namespace ge::gui {

QColor colourFromBgr(unsigned bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

void bindControls(QWidget& window, const Controls& controls, const ControlBinding& how) {
  for (const auto& [name, control] : controls.all()) {
    QWidget* w = window.findChild<QWidget*>(QString::fromStdString(name));
    if (!w || w == how.skip) continue;
    const QString caption = QString::fromStdString(control.caption);
    if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setText(caption);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      if (edit->text() != caption) edit->setText(caption);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !caption.isEmpty()) {
      // A button without a caption in the model keeps its design text.
      button->setText(caption);
    }
    w->setEnabled(control.enabled);
    if (how.visibility) w->setVisible(control.visible);
    if (control.colour != 0) {
      QPalette pal = w->palette();
      pal.setColor(QPalette::WindowText, colourFromBgr(control.colour));
      w->setPalette(pal);
    }
  }
}

}  // namespace ge::gui
