#pragma once
// The program icon (window, About box) and the splash picture, from the program's resources.
#include <QIcon>
#include <QPixmap>

namespace zorvik {

// The icon in every size shipped (16, 32, 48, 64, 256 pixels).
QIcon programIcon();
// The 407 x 291 splash picture; null when it cannot be loaded.
QPixmap splashPicture();

}  // namespace zorvik
