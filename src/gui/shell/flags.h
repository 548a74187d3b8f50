// Small flag pictures for the language buttons, drawn rather than shipped.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace ge::gui {

// Flag of language `lang`: 1 Hungary, 2 United Kingdom, 3 Portugal,
// 4 Tanzania, 5 Spain, 6 Russia, 7 the Arab Revolt flag. A grey rectangle
// for any other number. `size` is the picture's size in pixels (3:2).
QPixmap flagPixmap(int lang, QSize size = {48, 32});
QIcon flagIcon(int lang);

}  // namespace ge::gui
