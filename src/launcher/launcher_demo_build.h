#pragma once
// Building the demo database for the launcher: runs `zorvik-build demo --records N DIR` as a
// child process (program and arguments, never a shell line) into the user folder's
// .demo-building folder, follows its progress, and on success moves the new
// database into the user folder (adoptBuiltDatabase). startImport does the same with
// `zorvik-build import --progress [--skip-duplicates] FILE.csv DIR`. Lives on the GUI thread (or
// the thread of a QCoreApplication); signals arrive from its event loop.
#include <QObject>
#include <QProcess>
#include <QString>

class QTimer;

namespace zorvik {

class DemoDatabaseBuild : public QObject {
    Q_OBJECT
  public:
    DemoDatabaseBuild(QString buildToolPath, QString userFolder, QObject* parent = nullptr);
    ~DemoDatabaseBuild() override;  // stops a running build and removes its folder

    // Starts a build of `records` companies; false (and finished(false, ...)) when one is
    // already running or the tool cannot be started.
    bool start(int records);
    // Starts an import of the CSV file `csvPath` in the same way; with `skipDuplicates` the
    // rows repeating an earlier row's company name or number are left out.
    bool startImport(const QString& csvPath, bool skipDuplicates = false);
    bool running() const;
    // Stops a running build and removes its half-made folder; finished(false, ...) follows.
    void cancel();

    // The last percentage read from a piece of the tool's output ("... 42%" or "42 %"), or
    // -1 when the piece holds none. Public for tests.
    static int lastPercentIn(const QByteArray& output);
    // The share of the record files written so far, 0..99, from the bytes below
    // `folder`/data against `records` records of 6176 bytes. Public for tests.
    static int writtenPercent(const QString& folder, qint64 records);

  signals:
    void progress(int percent);  // 0..100, rising
    // Once per started build. On success the database is in the user folder; otherwise
    // `message` says why (with the tool's last output line when it failed).
    void finished(bool ok, const QString& message);

  private:
    void readOutput();
    void pollWrittenSize();
    void raiseProgress(int percent);
    void processEnded(int exitCode, QProcess::ExitStatus status);
    void fail(const QString& message);
    bool launch(const QStringList& arguments, qint64 records, bool import);
    void removeBuildFolders();

    QString tool_;
    QString userFolder_;
    QProcess* process_ = nullptr;
    QByteArray pending_;      // output after the last line break
    QString lastLine_;        // the tool's last non-empty output line
    QTimer* poll_ = nullptr;  // the tool prints no progress into a pipe: watch its files
    qint64 records_ = 0;
    int percent_ = 0;
    bool cancelled_ = false;
    bool import_ = false;  // the running job is an import, not a demo build
};

}  // namespace zorvik
