/*
 * Prepares the user folder the program works on, where config and data are either links to a
 * database elsewhere or real folders moved in from a build, next to a user folder of its own.
 * prepareUserFolder settles the state at start-up and links the shared database when both places
 * are free; adoptBuiltDatabase moves a finished build in. Both linking and adopting first require
 * isCompleteDatabase and replace symbolic links only, not real files or folders. The int functions
 * return 0 or -1, with the reason in message when it is not null.
 */
#include "launcher/launcher_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#ifndef ZORVIK_BIN_TO_DATA_DIR
// Must be a string literal, since it is joined to its neighbours at compile time below.
#define ZORVIK_BIN_TO_DATA_DIR "../share"
#endif

namespace zorvik {

namespace fs = std::filesystem;

namespace {

// The files the program reads at start-up, below the database folder.
constexpr const char* kDatabaseFiles[] = {
    "config/10200.dcp", "config/10200.cmn", "config/cat.dat",   "config/10200.cki",
    "config/10200.cib", "config/10200.pki", "config/10200.pib",
};

// Paths cross between Qt and std::filesystem as bytes in Qt's file name encoding; fromPath is the
// reverse.
fs::path toPath(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }

QString fromPath(const fs::path& p) {
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
}

QString describe(const QString& what, const fs::path& p, const std::error_code& ec) {
    return QStringLiteral("%1：%2（%3）")
        .arg(what, fromPath(p), QString::fromLocal8Bit(ec.message()));
}

// symlink_status looks at the link itself and does not follow it, so a link with a missing target
// is still recognised.
bool isSymlink(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

// True for a dangling link as well, because the name is taken even though the target is gone.
bool entryExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// A symbolic link whose target is gone.
bool isDanglingLink(const fs::path& p) {
    std::error_code ec;
    return isSymlink(p) && !fs::exists(fs::status(p, ec));
}

int makeFolder(const fs::path& p, QString* message) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec || !fs::is_directory(p, ec)) {
        // No error was reported, yet the path is not a folder, so supply a reason for the message.
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
        if (message) *message = describe(QStringLiteral("无法创建文件夹"), p, ec);
        return -1;
    }
    return 0;
}

// user/ of the user folder: created private when missing; an existing one is left as it is.
int makeUserDataFolder(const fs::path& userFolder, QString* message) {
    const fs::path user = userFolder / "user";
    std::error_code ec;
    // status follows links, so a link to a folder is accepted here as an existing user folder.
    if (fs::is_directory(fs::status(user, ec))) return 0;
    if (makeFolder(user, message) != 0) return -1;
    fs::permissions(user, fs::perms::owner_all, fs::perm_options::replace, ec);
    return 0;
}

// Removes `entry` when it is a symbolic link (of any kind); fails on a real file or folder.
int clearLinkSlot(const fs::path& entry, QString* message) {
    std::error_code ec;
    if (!entryExists(entry)) return 0;
    if (isSymlink(entry)) {
        // Removes only the link; the database it points to stays untouched.
        fs::remove(entry, ec);
        if (ec) {
            if (message) *message = describe(QStringLiteral("无法删除链接"), entry, ec);
            return -1;
        }
        return 0;
    }
    if (message) *message = QStringLiteral("文件夹 %1 已存在，不会被替换。").arg(fromPath(entry));
    return -1;
}

}  // namespace

LauncherPaths launcherPathsFromEnvironment(const QString& launcherDir) {
    LauncherPaths paths;
    paths.userFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       QStringLiteral("/zorvik");
    // A non-empty variable wins. Otherwise, with the default macro, a launcher in /opt/x/bin gets
    // /opt/x/share/zorvik/database.
    const QString shared = qEnvironmentVariable("ZORVIK_SHARED_DATABASE");
    paths.sharedDatabase =
        !shared.isEmpty() ? shared
                          : QDir::cleanPath(launcherDir + QStringLiteral("/" ZORVIK_BIN_TO_DATA_DIR
                                                                         "/zorvik/database"));
    // Prefers an executable next to the launcher, then one on the search path. If neither exists
    // it still returns the path next to the launcher, so a failed start can name it.
    auto beside = [&](const QString& name) {
        const QString here = launcherDir + QLatin1Char('/') + name;
        if (QFileInfo(here).isExecutable()) return here;
        const QString found = QStandardPaths::findExecutable(name);
        return found.isEmpty() ? here : found;
    };
    paths.programPath = beside(QStringLiteral("zorvik"));
    paths.buildToolPath = beside(QStringLiteral("zorvik-build"));
    return paths;
}

bool isCompleteDatabase(const QString& folder) {
    // An empty name would turn the paths below into ones under the root folder.
    if (folder.isEmpty()) return false;
    for (const char* tail : kDatabaseFiles) {
        const QFileInfo file(folder + QLatin1Char('/') + QLatin1String(tail));
        if (!file.isFile() || !file.isReadable()) return false;
    }
    // Only the presence of data is checked, not what it holds.
    return QFileInfo(folder + QStringLiteral("/data")).isDir();
}

FolderState prepareUserFolder(const LauncherPaths& paths, QString* message) {
    const fs::path folder = toPath(paths.userFolder);
    if (makeFolder(folder, message) != 0) return FolderState::failed;
    if (!isCompleteDatabase(paths.userFolder)) {
        std::error_code ec;
        for (const char* name : {"config", "data"}) {
            const fs::path entry = folder / name;
            // A link left by a database that has gone would block the linking below, which needs
            // both names free.
            if (isDanglingLink(entry)) fs::remove(entry, ec);
        }
        // Link only when neither name is taken. With a real config but no data, nothing is linked
        // and the result is needsDatabase.
        if (!entryExists(folder / "config") && !entryExists(folder / "data") &&
            isCompleteDatabase(paths.sharedDatabase)) {
            if (linkDatabaseIntoUserFolder(paths.userFolder, paths.sharedDatabase, message) != 0)
                return FolderState::failed;
        }
    }
    // Checked again because linking may have just completed the folder; message is not set for
    // this result.
    if (!isCompleteDatabase(paths.userFolder)) return FolderState::needsDatabase;
    if (makeUserDataFolder(folder, message) != 0) return FolderState::failed;
    return FolderState::ready;
}

int linkDatabaseIntoUserFolder(const QString& userFolder, const QString& databaseFolder,
                               QString* message) {
    if (!isCompleteDatabase(databaseFolder)) {
        if (message)
            *message =
                QStringLiteral("文件夹 %1 不是完整的数据库（需要 config 和 data 两个文件夹）。")
                    .arg(databaseFolder);
        return -1;
    }
    const fs::path folder = toPath(userFolder);
    // Made absolute because a relative link target would be resolved from the folder holding the
    // link.
    const fs::path source = toPath(QFileInfo(databaseFolder).absoluteFilePath());
    std::error_code ec;
    // The database is the user folder itself, so linking would make config and data point at
    // themselves. A user folder that does not exist yet compares as different and is created next.
    if (fs::equivalent(folder, source, ec)) return makeUserDataFolder(folder, message);
    if (makeFolder(folder, message) != 0) return -1;
    // Both names are cleared before any link is made, so a real folder under either one stops the
    // call with no new link.
    for (const char* name : {"config", "data"})
        if (clearLinkSlot(folder / name, message) != 0) return -1;
    for (const char* name : {"config", "data"}) {
        fs::create_directory_symlink(source / name, folder / name, ec);
        if (ec) {
            if (message) *message = describe(QStringLiteral("无法创建链接"), folder / name, ec);
            return -1;
        }
    }
    return makeUserDataFolder(folder, message);
}

int adoptBuiltDatabase(const QString& userFolder, const QString& builtFolder, QString* message) {
    if (!isCompleteDatabase(builtFolder)) {
        if (message) *message = QStringLiteral("生成的数据库不完整：%1").arg(builtFolder);
        return -1;
    }
    const fs::path folder = toPath(userFolder);
    const fs::path built = toPath(builtFolder);
    if (makeFolder(folder, message) != 0) return -1;
    // A folder cannot be renamed over a symbolic link, so old links go first. A real config or
    // data fails here, before anything is moved out of the build.
    for (const char* name : {"config", "data"})
        if (clearLinkSlot(folder / name, message) != 0) return -1;
    std::error_code ec;
    for (const char* name : {"config", "data"}) {
        // A rename copies nothing but works only within one file system, which is why the build
        // folder sits below the user folder.
        fs::rename(built / name, folder / name, ec);
        if (ec) {
            if (message) *message = describe(QStringLiteral("无法移动文件夹"), built / name, ec);
            return -1;
        }
    }
    // The build's user folder is taken only when that name is free, so existing user data is kept.
    if (!entryExists(folder / "user") && fs::is_directory(built / "user", ec)) {
        fs::rename(built / "user", folder / "user", ec);
        if (!ec)
            fs::permissions(folder / "user", fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    // The database is already in place, so an error while removing the remains does not fail the
    // adoption.
    fs::remove_all(built, ec);
    return makeUserDataFolder(folder, message);
}

QString demoBuildFolder(const QString& userFolder) {
    return userFolder + QStringLiteral("/.demo-building");
}

}  // namespace zorvik
