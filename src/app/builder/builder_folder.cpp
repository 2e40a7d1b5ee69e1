/*
 * Loops until it has a usable working folder or the user gives up: a candidate is checked, refused
 * with a warning, then replaced by the next answer of `pick`.
 */
#include "app/builder/builder_folder.h"

#include <QDir>
#include <QFileInfo>

#include "app/qt/qt_text.h"

namespace zorvik {

QString chooseBuilderFolder(const QString& given, const QString& home,
                            const std::function<QString()>& pick,
                            const std::function<void(const QString&)>& warn) {
    // Both sides are compared in canonical form, so a symbolic link or a path with ".." that leads
    // to the home folder is refused too.
    const QString homePath = QDir(home).canonicalPath();
    QString folder = given;
    for (;;) {
        if (!folder.isEmpty()) {
            const QFileInfo info(folder);
            if (!info.isDir())
                warn(qtLiteral("找不到目录 %1。").arg(folder));
            else if (info.canonicalFilePath() == homePath)
                warn(qtLiteral("请选择主目录以外的目录。"));
            else
                return info.canonicalFilePath();
        }
        folder = pick();
        if (folder.isEmpty()) return QString();
    }
}

}  // namespace zorvik
