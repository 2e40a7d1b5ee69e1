/*
 * Runs the build tool as a child process and turns what it prints and writes into progress and a
 * closing result. start and startImport both go through launch, which clears old build folders,
 * resets the job's state and starts the tool. While it runs, readOutput and the timer both feed
 * raiseProgress. processEnded then either removes the build folders or hands the result to
 * adoptBuiltDatabase before it reports.
 */
#include "launcher/launcher_demo_build.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

#include "launcher/launcher_folder.h"

namespace zorvik {

DemoDatabaseBuild::DemoDatabaseBuild(QString buildToolPath, QString userFolder, QObject* parent)
    : QObject(parent), tool_(std::move(buildToolPath)), userFolder_(std::move(userFolder)) {
    poll_ = new QTimer(this);
    poll_->setInterval(250);
    connect(poll_, &QTimer::timeout, this, &DemoDatabaseBuild::pollWrittenSize);
}

DemoDatabaseBuild::~DemoDatabaseBuild() {
    if (running()) {
        // Cut the signals first, or the kill would reach processEnded and emit finished from an
        // object being destroyed. The wait, at most 5 seconds, lets the tool end before its
        // folders are removed.
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(5000);
        removeBuildFolders();
    }
}

bool DemoDatabaseBuild::running() const {
    return process_ != nullptr && process_->state() != QProcess::NotRunning;
}

// Takes the last match within 0..100 and drops its fraction: "10% 42.9%" gives 42, while "150%" is
// passed over.
int DemoDatabaseBuild::lastPercentIn(const QByteArray& output) {
    static const QRegularExpression percent(QStringLiteral("(\\d{1,3}(?:\\.\\d+)?)\\s?%"));
    int last = -1;
    auto it = percent.globalMatch(QString::fromLocal8Bit(output));
    while (it.hasNext()) {
        const double value = it.next().captured(1).toDouble();
        if (value >= 0 && value <= 100) last = static_cast<int>(value);
    }
    return last;
}

int DemoDatabaseBuild::writtenPercent(const QString& folder, qint64 records) {
    // Imports pass 0 records, so polling adds nothing for them and their progress comes from the
    // tool's output alone.
    if (records <= 0) return 0;
    qint64 bytes = 0;
    const QFileInfoList files =
        QDir(folder + QStringLiteral("/data")).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : files) bytes += file.size();
    const qint64 expected = records * 6176;
    // 1000 records expect 6176000 bytes, so 3088000 written give 50. The cap keeps this estimate
    // below 100 even when the files reach or pass the expected size.
    return static_cast<int>(std::min<qint64>(99, bytes * 100 / expected));
}

void DemoDatabaseBuild::raiseProgress(int percent) {
    // Two sources report here and may disagree, so only a higher value gets out.
    if (percent > percent_) {
        percent_ = std::min(percent, 100);
        emit progress(percent_);
    }
}

void DemoDatabaseBuild::pollWrittenSize() {
    raiseProgress(writtenPercent(demoBuildFolder(userFolder_), records_));
}

bool DemoDatabaseBuild::start(int records) {
    return launch({QStringLiteral("demo"), QStringLiteral("--records"), QString::number(records),
                   demoBuildFolder(userFolder_)},
                  records, false);
}

bool DemoDatabaseBuild::startImport(const QString& csvPath, bool skipDuplicates) {
    QStringList arguments = {QStringLiteral("import"), QStringLiteral("--progress")};
    if (skipDuplicates) arguments << QStringLiteral("--skip-duplicates");
    arguments << csvPath << demoBuildFolder(userFolder_);
    return launch(arguments, 0, true);
}

// The build folder and what an import builds beside it before renaming.
void DemoDatabaseBuild::removeBuildFolders() {
    QDir(demoBuildFolder(userFolder_)).removeRecursively();
    QDir(demoBuildFolder(userFolder_) + QStringLiteral(".part")).removeRecursively();
}

bool DemoDatabaseBuild::launch(const QStringList& arguments, qint64 records, bool import) {
    if (running()) {
        emit finished(false, QStringLiteral("演示数据库正在生成。"));
        return false;
    }
    removeBuildFolders();  // what an interrupted earlier build left
    if (!QDir().mkpath(userFolder_)) {
        fail(QStringLiteral("无法创建文件夹：%1").arg(userFolder_));
        return false;
    }
    delete process_;
    process_ = new QProcess(this);
    // Error output joins the same stream, so lastLine_ can carry the tool's error text into the
    // failure message.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setWorkingDirectory(userFolder_);
    connect(process_, &QProcess::readyReadStandardOutput, this, &DemoDatabaseBuild::readOutput);
    connect(process_, &QProcess::finished, this, &DemoDatabaseBuild::processEnded);
    pending_.clear();
    lastLine_.clear();
    percent_ = 0;
    records_ = records;
    cancelled_ = false;
    import_ = import;
    // Emitted directly, because raiseProgress drops a 0 that is not above percent_.
    emit progress(0);
    process_->start(tool_, arguments);
    if (!process_->waitForStarted(10000)) {
        const QString why = process_->errorString();
        delete process_;
        process_ = nullptr;
        fail(QStringLiteral("无法启动 %1：%2").arg(tool_, why));
        return false;
    }
    poll_->start();
    return true;
}

void DemoDatabaseBuild::cancel() {
    if (!running()) return;
    // Set before the kill so that processEnded takes the cancelled branch, which removes the
    // folders and emits finished.
    cancelled_ = true;
    process_->kill();
}

void DemoDatabaseBuild::readOutput() {
    pending_ += process_->readAllStandardOutput();
    // Progress bars rewrite their line with a carriage return; both end a piece.
    int cut = -1;
    for (int i = pending_.size() - 1; i >= 0; --i)
        if (pending_[i] == '\n' || pending_[i] == '\r') {
            // With 10%, CR, 20%, CR, 3 in pending_, the cut falls on the second CR: lastLine_
            // becomes 20% and the 3 waits for the next read.
            cut = i;
            break;
        }
    const QByteArray complete = cut >= 0 ? pending_.left(cut) : QByteArray();
    // Read before the finished part is removed, so a percentage in a still open line counts too.
    const int percent = lastPercentIn(pending_);
    if (cut >= 0) {
        for (const QByteArray& piece : complete.split('\n')) {
            const QByteArray line = piece.split('\r').constLast().trimmed();
            if (!line.isEmpty()) lastLine_ = QString::fromLocal8Bit(line);
        }
        pending_.remove(0, cut + 1);
    }
    if (percent >= 0) raiseProgress(percent);
}

void DemoDatabaseBuild::processEnded(int exitCode, QProcess::ExitStatus status) {
    poll_->stop();
    // Fetch what is still unread; below, a final line without a line break also counts as the last
    // line.
    readOutput();
    const QByteArray tail = pending_.trimmed();
    if (!tail.isEmpty()) lastLine_ = QString::fromLocal8Bit(tail);
    // Tested before the exit status, since a killed process would otherwise be reported as a
    // failure.
    if (cancelled_) {
        removeBuildFolders();
        emit finished(false, QStringLiteral("已取消。"));
        return;
    }
    if (status != QProcess::NormalExit || exitCode != 0) {
        removeBuildFolders();
        QString message = (import_ ? QStringLiteral("导入失败（%1 退出码 %2）。")
                                   : QStringLiteral("演示数据库生成失败（%1 退出码 %2）。"))
                              .arg(QFileInfo(tool_).fileName())
                              .arg(status == QProcess::NormalExit ? exitCode : -1);
        if (!lastLine_.isEmpty()) message += QLatin1Char('\n') + lastLine_;
        emit finished(false, message);
        return;
    }
    QString message;
    if (adoptBuiltDatabase(userFolder_, demoBuildFolder(userFolder_), &message) != 0) {
        QDir(demoBuildFolder(userFolder_)).removeRecursively();
        emit finished(false, message);
        return;
    }
    // Comes after adoption; emits nothing if the tool's own output already reached 100.
    raiseProgress(100);
    emit finished(true, QString());
}

void DemoDatabaseBuild::fail(const QString& message) { emit finished(false, message); }

}  // namespace zorvik
