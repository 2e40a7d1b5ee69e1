/*
 * Loads the icon, in five sizes, and the splash picture from the resources built into the program.
 */
#include "app/program_icon.h"

namespace zorvik {

QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/zorvik/art/zorvik-%1.png").arg(size), QSize(size, size));
    return icon;
}

QPixmap splashPicture() { return QPixmap(QStringLiteral(":/zorvik/art/splash.png")); }

}  // namespace zorvik
