#include "app/shell/program_icon.h"

// The pictures are compiled into the shell library; a static library's resources must be
// registered by hand before the first use.
static void registerShellResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(zorvik);
        return true;
    }();
    (void)done;
}

namespace zorvik {

QIcon programIcon() {
    registerShellResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/zorvik/art/zorvik-%1.png").arg(size), QSize(size, size));
    return icon;
}

QPixmap splashPicture() {
    registerShellResources();
    return QPixmap(QStringLiteral(":/zorvik/art/splash.png"));
}

}  // namespace zorvik
