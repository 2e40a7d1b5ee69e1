#pragma once
// The user's database folder of the launcher. The program finds every file under its
// working directory (config/, data/, user/); the launcher gives it one folder per user,
// <data home>/zorvik, whose config/ and data/ are either real folders or symbolic links to a
// database shared by every user of the machine (read-only for them), and whose user/ belongs
// to the user alone.
//
// Plain functions on paths; no widgets. Any thread, but not two at once on one folder.
#include <QString>

namespace zorvik {

// Where the launcher looks and what it starts.
struct LauncherPaths {
    QString userFolder;      // <data home>/zorvik
    QString sharedDatabase;  // the database installed for every user (may not exist)
    QString programPath;     // zorvik
    QString buildToolPath;   // zorvik-build
};

// The paths for this process: the user folder under $XDG_DATA_HOME (or ~/.local/share);
// the shared database from $ZORVIK_SHARED_DATABASE, else <launcher dir>/../share/zorvik/
// database (so /usr/share/zorvik/database for a launcher in /usr/bin); zorvik and
// zorvik-build beside the launcher, else on PATH. `launcherDir` is the launcher's own folder.
LauncherPaths launcherPathsFromEnvironment(const QString& launcherDir);

// True when `folder` holds a database the program can open: the description, locator,
// catalogue and the four index files under config/ are readable files and data/ is a
// folder. Symbolic links are followed.
bool isCompleteDatabase(const QString& folder);

enum class FolderState {
    ready,          // the user folder holds a complete database and its own user/
    needsDatabase,  // no database: the user must build one or choose one
    failed,         // the folder could not be prepared (message says why)
};

// Makes the user folder ready when it can without asking: creates the folder; removes
// config/ or data/ when it is a symbolic link that leads nowhere (a shared database that was
// taken away), never a real folder; when neither config/ nor data/ is left and
// `sharedDatabase` is complete, links both to it; finally creates user/ (mode 0700) when the
// folder holds a complete database. `message` receives the reason for `failed`.
FolderState prepareUserFolder(const LauncherPaths& paths, QString* message);

// Links config/ and data/ of the user folder to those of `databaseFolder` (made absolute),
// replacing links that are there, and creates user/. 0 on success; -1 (and `message`) when
// `databaseFolder` is not a complete database or the user folder has real config/ or data/
// folders of its own, which are never replaced.
int linkDatabaseIntoUserFolder(const QString& userFolder, const QString& databaseFolder,
                               QString* message);

// Moves config/ and data/ (and user/, when the user folder has none yet) of a freshly built
// database folder `builtFolder` into the user folder, replacing links there, then removes
// `builtFolder`. 0 on success; -1 (and `message`) otherwise.
int adoptBuiltDatabase(const QString& userFolder, const QString& builtFolder, QString* message);

// The folder a demo database is built in before it is moved into place:
// <user folder>/.demo-building.
QString demoBuildFolder(const QString& userFolder);

}  // namespace zorvik
