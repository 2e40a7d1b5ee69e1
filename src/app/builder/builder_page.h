#pragma once
// The database builder page: the maker's buttons for the builder jobs, the two folder
// patterns they work on and the three progress counters. The page holds no job logic: a
// button lists the files of its pattern (listFilesRecursive, in list order) and calls the
// job. Jobs 1 to 3 and the advertisement file run on the GUI thread; jobs 4, 5 and the
// scrambling job each run on a new thread, after which a one-second timer copies the
// counters into their boxes. The counters are the page's own (progress()): every job it runs
// reports into them, and a job thread shares them, so they outlive the page while it runs. The jobs
// report on the sink the page is given, also from their threads (zorvik-builder gives one that
// carries those to the GUI thread).
//
// Where the jobs find and put things (all below the page's database folder unless a folder is
// chosen): jobs 1 to 5 read the files of the pattern beside "数据库文件："; the split job
// writes its chunks to "/split"; the index jobs write to "/config"; the scrambling job
// works on the files of the pattern in the group "6.加密数据文件".
// GUI thread only.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builder/job_progress.h"
#include "platform/ui_port.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace zorvik {

class CurrentAdImage;

class BuilderPage : public QWidget {
    Q_OBJECT
  public:
    // `databaseFolder`: the folder the jobs write under (config/, split/), an absolute path.
    // `adImage`: the image "创建广告文件" makes current (the rotation's); outlives the page.
    // The jobs report on `messages` (from their threads too), which outlives the page's jobs.
    BuilderPage(std::string databaseFolder, CurrentAdImage& adImage,
                platform::MessageSink& messages, QWidget* parent = nullptr);

    // Starts `job` on a new thread; false when no thread could be started.
    using ThreadStarter = std::function<bool(std::function<void()> job)>;
    // Replaces how the page starts its job threads (tests); an empty function restores
    // the default, which runs the job on a thread that waitForBuilderJobs() can await.
    void setThreadStarter(ThreadStarter starter);

    // The counters the page's jobs report into and its boxes and labels show.
    JobProgress& progress() const { return *progress_; }

    QLineEdit* keywordsBox() const { return keywordsBox_; }
    QLineEdit* recordsBox() const { return recordsBox_; }
    QLineEdit* filesBox() const { return filesBox_; }
    QLabel* recordLabel() const { return recordLabel_; }
    QLabel* fileLabel() const { return fileLabel_; }
    QLineEdit* databasePatternBox() const { return databasePattern_; }
    QLineEdit* encryptPatternBox() const { return encryptPattern_; }
    QPushButton* splitButton() const { return splitButton_; }
    QPushButton* numberingButton() const { return numberingButton_; }
    QPushButton* indexImageButton() const { return indexImageButton_; }
    QPushButton* databaseFolderButton() const { return databaseFolderButton_; }
    QPushButton* regionIndexButton() const { return regionIndexButton_; }
    QPushButton* industryIndexButton() const { return industryIndexButton_; }
    QPushButton* adFileButton() const { return adFileButton_; }
    QPushButton* encryptFolderButton() const { return encryptFolderButton_; }
    QPushButton* encryptButton() const { return encryptButton_; }
    QTimer* countersTimer() const { return countersTimer_; }
    int indexJobKind() const { return indexJobKind_; }

  private:
    void chooseFolderInto(QLineEdit* patternBox);
    std::vector<std::string> filesOf(const QLineEdit* patternBox) const;
    void runSplit();
    void runNumbering();
    void runIndexImage();
    void startIndexJob(int kind);
    void runAdFile();
    void startEncrypt();
    void startThreadedJob(std::function<void()> job);
    void showCounters();
    void showJobLabels();

    QLineEdit* keywordsBox_ = nullptr;
    QLineEdit* recordsBox_ = nullptr;
    QLineEdit* filesBox_ = nullptr;
    QLabel* recordLabel_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLineEdit* databasePattern_ = nullptr;
    QLineEdit* encryptPattern_ = nullptr;
    QPushButton* splitButton_ = nullptr;
    QPushButton* numberingButton_ = nullptr;
    QPushButton* indexImageButton_ = nullptr;
    QPushButton* databaseFolderButton_ = nullptr;
    QPushButton* regionIndexButton_ = nullptr;
    QPushButton* industryIndexButton_ = nullptr;
    QPushButton* adFileButton_ = nullptr;
    QPushButton* encryptFolderButton_ = nullptr;
    QPushButton* encryptButton_ = nullptr;
    QTimer* countersTimer_ = nullptr;
    int indexJobKind_ = 0;  // 3 province and city, 1 industry
    ThreadStarter threadStarter_;
    std::string databaseFolder_;
    CurrentAdImage& adImage_;
    platform::MessageSink& messages_;  // the jobs report here, also from their threads
    // Shared with the job threads, which may still write it after the page has gone.
    std::shared_ptr<JobProgress> progress_ = std::make_shared<JobProgress>();
};

// True while a job thread started by a builder page is running.
bool builderJobsRunning();
// Waits for every job thread started by a builder page (the builder program at exit,
// tests). Must not be called while a job waits for the GUI thread (see GuiThreadMessages).
void waitForBuilderJobs();

}  // namespace zorvik
