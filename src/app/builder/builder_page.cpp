/*
 * Builds the page's widgets in code and turns each button press into a job call. A press reads a
 * pattern box, expands it to a file list on the GUI thread and hands that list to the job, either
 * directly or inside a closure for a new thread. Threads are kept in one process-wide list with a
 * count of running jobs, so they can be awaited without any page. Threaded closures hold copies
 * and a share of the counters, not the page itself; the timer is what brings their progress back
 * to the boxes.
 */
#include "app/builder/builder_page.h"

#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <filesystem>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "ads/ad_image.h"
#include "app/qt/qt_text.h"
#include "builder/index_image_job.h"
#include "builder/industry_index_job.h"
#include "builder/job_progress.h"
#include "builder/numbering_job.h"
#include "builder/region_index_job.h"
#include "builder/scramble_job.h"
#include "builder/split_job.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"

namespace zorvik {
namespace {

// The job threads of every builder page: joined by waitForBuilderJobs.
struct JobThreads {
    // Guards `threads` only; `running` is atomic and is read without the lock.
    std::mutex mutex;
    // A finished thread stays in the list until it is joined, because destroying a joinable
    // std::thread terminates the program. The list's length therefore says nothing about how many
    // jobs still run; `running` does.
    std::list<std::thread> threads;
    std::atomic<int> running{0};
};

JobThreads& jobThreads() {
    static JobThreads* t = new JobThreads;  // never destroyed: jobs may outlive the page
    return *t;
}

// Starts `job` on a thread that is recorded in the shared list, and returns false when the system
// refuses a new thread. The lock is held across the start, so waitForBuilderJobs sees the list
// either without the thread or with it fully stored.
bool startTrackedThread(std::function<void()> job) {
    JobThreads& t = jobThreads();
    std::lock_guard lock(t.mutex);
    // Counted before the thread exists: a short job could otherwise finish and subtract first,
    // taking the count to -1 and hiding a running job from builderJobsRunning. The catch block
    // below takes the count back when no thread was made.
    t.running.fetch_add(1);
    try {
        t.threads.emplace_back([job = std::move(job), &t] {
            job();
            t.running.fetch_sub(1);
        });
    } catch (const std::system_error&) {
        t.running.fetch_sub(1);
        return false;
    }
    return true;
}

QLineEdit* counterBox(QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setReadOnly(true);
    box->setText(QStringLiteral("0"));
    return box;
}

// Lays out one job row: the number in column 0 and the button across columns 1 to 3, which lines
// up with the pattern row's box and "..." button.
QPushButton* numbered(QGridLayout* grid, int row, const char* number, const char* caption,
                      QWidget* parent) {
    grid->addWidget(new QLabel(qtLiteral(number), parent), row, 0);
    auto* button = new QPushButton(qtLiteral(caption), parent);
    grid->addWidget(button, row, 1, 1, 3);
    return button;
}

}  // namespace

bool builderJobsRunning() { return jobThreads().running.load() > 0; }

// Takes the whole list out under the lock and joins outside it, so a start on another thread is
// not blocked for the length of a job. A job started after the swap lands in the emptied list and
// is not awaited by this call.
void waitForBuilderJobs() {
    JobThreads& t = jobThreads();
    std::list<std::thread> threads;
    {
        std::lock_guard lock(t.mutex);
        threads.swap(t.threads);
    }
    for (std::thread& th : threads) {
        if (th.joinable()) th.join();
    }
}

BuilderPage::BuilderPage(std::string databaseFolder, CurrentAdImage& adImage,
                         platform::MessageSink& messages, QWidget* parent)
    : QWidget(parent),
      databaseFolder_(std::move(databaseFolder)),
      adImage_(adImage),
      messages_(messages) {
    auto* layout = new QVBoxLayout(this);

    auto* counters = new QGridLayout;
    keywordsBox_ = counterBox(this);
    recordsBox_ = counterBox(this);
    filesBox_ = counterBox(this);
    // The two arrays run in parallel: caption i belongs to box i, so a new counter needs an entry
    // in both and a higher loop bound.
    const char* counterCaptions[] = {"已处理关键字：", "已处理记录数：", "已处理文件数："};
    QLineEdit* counterBoxes[] = {keywordsBox_, recordsBox_, filesBox_};
    for (int i = 0; i < 3; ++i) {
        auto* caption = new QLabel(qtLiteral(counterCaptions[i]), this);
        caption->setBuddy(counterBoxes[i]);
        counters->addWidget(caption, i, 0);
        counters->addWidget(counterBoxes[i], i, 1);
    }
    layout->addLayout(counters);

    auto* jobs = new QGridLayout;
    int row = 0;
    splitButton_ = numbered(jobs, row++, "1.", "分割数据文件", this);
    recordLabel_ = new QLabel(QStringLiteral("Static"), this);
    jobs->addWidget(recordLabel_, row++, 1, 1, 3);
    numberingButton_ = numbered(jobs, row++, "2.", "添加数据记录序号和偏移值", this);
    indexImageButton_ = numbered(jobs, row++, "3.", "创建通用索引块文件", this);
    fileLabel_ = new QLabel(QStringLiteral("Static"), this);
    jobs->addWidget(fileLabel_, row++, 1, 1, 3);

    auto* databaseCaption = new QLabel(qtLiteral("数据库文件："), this);
    jobs->addWidget(databaseCaption, row, 0, 1, 2);
    databasePattern_ = new QLineEdit(this);
    databaseCaption->setBuddy(databasePattern_);
    jobs->addWidget(databasePattern_, row, 2);
    databaseFolderButton_ = new QPushButton(QStringLiteral("..."), this);
    jobs->addWidget(databaseFolderButton_, row++, 3);

    regionIndexButton_ = numbered(jobs, row++, "4.", "创建省市索引文件", this);
    industryIndexButton_ = numbered(jobs, row++, "5.", "创建行业索引文件", this);
    jobs->addWidget(new QLabel(qtLiteral("6创建所有行业及产品关键字索引"), this), row++, 0, 1, 4);
    adFileButton_ = new QPushButton(qtLiteral("创建广告文件"), this);
    jobs->addWidget(adFileButton_, row++, 1, 1, 3);
    layout->addLayout(jobs);

    auto* encrypt = new QGroupBox(qtLiteral("6.加密数据文件"), this);
    auto* encryptLayout = new QHBoxLayout(encrypt);
    encryptPattern_ = new QLineEdit(encrypt);
    // The box has no label of its own, so the group's title serves as its name for screen readers.
    encryptPattern_->setAccessibleName(encrypt->title());
    encryptFolderButton_ = new QPushButton(QStringLiteral("..."), encrypt);
    encryptButton_ = new QPushButton(qtLiteral("开始加密数据文件"), encrypt);
    encryptLayout->addWidget(encryptPattern_);
    encryptLayout->addWidget(encryptFolderButton_);
    encryptLayout->addWidget(encryptButton_);
    layout->addWidget(encrypt);
    layout->addStretch();

    // Only configured here; startThreadedJob starts it. Nothing in this class stops it afterwards,
    // so the final counts of a job still reach the boxes on the tick after its end.
    countersTimer_ = new QTimer(this);
    countersTimer_->setInterval(1000);
    connect(countersTimer_, &QTimer::timeout, this, &BuilderPage::showCounters);

    connect(splitButton_, &QPushButton::clicked, this, &BuilderPage::runSplit);
    connect(numberingButton_, &QPushButton::clicked, this, &BuilderPage::runNumbering);
    connect(indexImageButton_, &QPushButton::clicked, this, &BuilderPage::runIndexImage);
    // A lambda is used where the handler needs an argument, here the box to fill; the other
    // buttons connect straight to a method.
    connect(databaseFolderButton_, &QPushButton::clicked, this,
            [this] { chooseFolderInto(databasePattern_); });
    connect(regionIndexButton_, &QPushButton::clicked, this,
            [this] { startIndexJob(kRegionIndexJobKind); });
    connect(industryIndexButton_, &QPushButton::clicked, this,
            [this] { startIndexJob(kIndustryIndexJobKind); });
    connect(adFileButton_, &QPushButton::clicked, this, &BuilderPage::runAdFile);
    connect(encryptFolderButton_, &QPushButton::clicked, this,
            [this] { chooseFolderInto(encryptPattern_); });
    connect(encryptButton_, &QPushButton::clicked, this, &BuilderPage::startEncrypt);
}

void BuilderPage::setThreadStarter(ThreadStarter starter) { threadStarter_ = std::move(starter); }

void BuilderPage::chooseFolderInto(QLineEdit* patternBox) {
    const QString folder = QFileDialog::getExistingDirectory(this, qtLiteral("选择一个目录"),
                                                             QString(), QFileDialog::ShowDirsOnly);
    // A cancelled choice clears the pattern rather than leaving "/*.*", which would
    // hand the jobs every file of the file system.
    patternBox->setText(folder.isEmpty() ? QString() : folder + QStringLiteral("/*.*"));
}

// Expands a box's pattern into file paths, converted to the encoding the system uses for file
// names. An empty box gives an empty list without any listing, so the job is still called but has
// no files.
std::vector<std::string> BuilderPage::filesOf(const QLineEdit* patternBox) const {
    std::vector<std::string> files;
    const QString pattern = patternBox->text();
    if (pattern.isEmpty()) return files;
    listFilesRecursive(QFile::encodeName(pattern).toStdString(), files);
    return files;
}

// Shows the record and file counts in the two labels that read "Static" until then. It is called
// after jobs that run on the GUI thread, where the counts are final once the call returns.
void BuilderPage::showJobLabels() {
    recordLabel_->setText(QString::number(progress_->records.load()));
    fileLabel_->setText(QString::number(progress_->files.load()));
}

void BuilderPage::runSplit() {
    const std::string output = platform::pathUnder(databaseFolder_, "/split");
    // The error_code overload reports through its argument instead of throwing, and a folder that
    // already exists is no error.
    std::error_code ignored;
    std::filesystem::create_directories(output, ignored);
    runSplitJob(filesOf(databasePattern_), output, messages_, *progress_);
}

void BuilderPage::runNumbering() {
    runNumberingJob(filesOf(databasePattern_), messages_, *progress_, kDefaultNumberingBase);
    showJobLabels();
}

void BuilderPage::runIndexImage() {
    runIndexImageJob(filesOf(databasePattern_), platform::pathUnder(databaseFolder_, "/config"),
                     messages_, *progress_);
    showJobLabels();
}

// Starts job 4 or 5. The kind is recorded before the start, so indexJobKind() reports the last one
// requested even when no thread could be made.
void BuilderPage::startIndexJob(int kind) {
    indexJobKind_ = kind;
    std::vector<std::string> dataFiles = filesOf(databasePattern_);
    const std::string configDir = platform::pathUnder(databaseFolder_, "/config");
    // A local reference is captured because naming messages_ in the closure would capture `this`,
    // and the job may run longer than the page. For the same reason the file list and folder go in
    // by value and the counters as a shared_ptr; only the sink has to outlive the job.
    platform::MessageSink& messages = messages_;
    startThreadedJob(
        [kind, dataFiles = std::move(dataFiles), configDir, &messages, progress = progress_] {
            // Any kind other than kRegionIndexJobKind runs the industry job, so a third kind would
            // need its own branch.
            if (kind == kRegionIndexJobKind) {
                runRegionIndexJob(dataFiles, configDir, messages, *progress);
            } else {
                runIndustryIndexJob(dataFiles, configDir, messages, *progress);
            }
        });
}

void BuilderPage::runAdFile() { buildAdFile(adImage_, databaseFolder_, messages_); }

// The file list is fixed at the press: editing the pattern box later does not affect a job already
// started. The closure avoids `this` in the same way as startIndexJob.
void BuilderPage::startEncrypt() {
    std::vector<std::string> files = filesOf(encryptPattern_);
    platform::MessageSink& messages = messages_;
    startThreadedJob([files = std::move(files), &messages, progress = progress_] {
        runScrambleJob(files, messages, *progress);
    });
}

// Common start of the threaded jobs, through the replacement starter if one is set. On failure the
// user gets a message and the timer is left as it was; on success it starts, or begins a new
// one-second interval if already running.
void BuilderPage::startThreadedJob(std::function<void()> job) {
    const bool started =
        threadStarter_ ? threadStarter_(std::move(job)) : startTrackedThread(std::move(job));
    if (!started) {
        messages_.showMessage(platform::toGbk("CreateThread fail"));
        return;
    }
    countersTimer_->start();
}

// Each counter is loaded separately while a job may be writing, so the three boxes can show
// slightly different moments.
void BuilderPage::showCounters() {
    const JobProgress& p = *progress_;
    keywordsBox_->setText(QString::number(p.keywords.load()));
    recordsBox_->setText(QString::number(p.records.load()));
    filesBox_->setText(QString::number(p.files.load()));
}

}  // namespace zorvik
