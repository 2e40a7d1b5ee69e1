/*
 * Lays out the first-start dialog and carries out its three offers. Building a demo database and
 * importing a CSV file both run on the one DemoDatabaseBuild object: the slot marks the window
 * busy, starts the job and returns, and buildFinished handles the result when the finished signal
 * comes. Choosing an existing folder needs no job, as it is linked within the click. Success ends
 * in accept(), while a failure leaves the dialog open with the reason in red, so that the user can
 * try another offer.
 */
#include "launcher/launcher_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include "launcher/launcher_demo_build.h"

namespace zorvik {

namespace {

// Shortens a path for display only. The slash belongs to the prefix test: with home /home/li,
// /home/li/db becomes ~/db, while /home/lina/db stays whole.
QString homeRelative(const QString& path) {
    const QString home = QDir::homePath();
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

// Gives an empty string when the user cancels, which chooseDatabaseFolder takes as no choice made.
QString defaultChooser(QWidget* parent) {
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("选择数据库文件夹"),
                                             QDir::homePath(), QFileDialog::ShowDirsOnly);
}

QString defaultCsvChooser(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("选择要导入的 CSV 文件"),
                                        QDir::homePath(),
                                        QStringLiteral("CSV 文件 (*.csv *.txt);;所有文件 (*)"));
}

}  // namespace

FirstStartWindow::FirstStartWindow(const LauncherPaths& paths, QWidget* parent)
    : QDialog(parent), paths_(paths), chooser_(defaultChooser), csvChooser_(defaultCsvChooser) {
    setWindowTitle(QStringLiteral("Zorvik：没有找到数据库"));

    // No icon is set on the dialog itself, so windowIcon() falls back to the application's, which
    // main sets before it creates this window.
    auto* icon = new QLabel(this);
    icon->setPixmap(windowIcon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);

    auto* heading = new QLabel(QStringLiteral("没有找到公司数据库"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);

    auto* text = new QLabel(
        QStringLiteral(
            "您的数据库文件夹 %1 中还没有数据库。\n\n"
            "可以生成一个演示数据库（虚构的公司，供试用），"
            "或者选择一个已有的数据库文件夹（其中有 config 和 data 两个文件夹），"
            "或者导入您自己的 CSV 公司名单（第一行为列名，如 公司名称、姓名、公司地址）。"
            "您的客户分类和营销记录总是保存在您自己的 user 文件夹里。")
            .arg(homeRelative(paths_.userFolder)),
        this);
    text->setWordWrap(true);

    auto* recordsLabel = new QLabel(QStringLiteral("演示数据库的公司数(&N)："), this);
    recordsBox_ = new QSpinBox(this);
    recordsBox_->setRange(1000, 5000000);
    recordsBox_->setSingleStep(10000);
    recordsBox_->setGroupSeparatorShown(true);
    recordsBox_->setValue(kDefaultDemoRecords);
    recordsLabel->setBuddy(recordsBox_);
    sizeLabel_ = new QLabel(this);
    // Estimates 6176 bytes a company: the default 50000 give 308,800,000 bytes, shown as 294 MB.
    // The cast to double comes first because 5,000,000 * 6176 would overflow an int.
    auto showSize = [this](int records) {
        const double megabytes = static_cast<double>(records) * 6176 / (1024.0 * 1024.0);
        sizeLabel_->setText(QStringLiteral("约占 %L1 MB 磁盘空间").arg(megabytes, 0, 'f', 0));
    };
    connect(recordsBox_, &QSpinBox::valueChanged, this, showSize);
    // The box got its value before the signal was connected, so the label needs this first call.
    showSize(recordsBox_->value());

    progressBar_ = new QProgressBar(this);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setEnabled(false);

    statusLabel_ = new QLabel(this);
    statusLabel_->setWordWrap(true);
    statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    buildButton_ = new QPushButton(QStringLiteral("生成演示数据库(&B)"), this);
    chooseButton_ = new QPushButton(QStringLiteral("选择数据库文件夹(&C)…"), this);
    importButton_ = new QPushButton(QStringLiteral("导入 CSV 文件(&I)…"), this);
    skipDuplicatesBox_ = new QCheckBox(QStringLiteral("导入时跳过重复的公司(&D)"), this);
    skipDuplicatesBox_->setToolTip(
        QStringLiteral("公司名称，或任一固定电话、移动电话、传真号码与前面某行相同的行不导入。"));
    quitButton_ = new QPushButton(QStringLiteral("退出(&Q)"), this);
    buildButton_->setDefault(true);
    buildButton_->setFocus();
    connect(buildButton_, &QPushButton::clicked, this, &FirstStartWindow::buildDemoDatabase);
    connect(chooseButton_, &QPushButton::clicked, this, &FirstStartWindow::chooseDatabaseFolder);
    connect(importButton_, &QPushButton::clicked, this, &FirstStartWindow::importCsvFile);
    connect(quitButton_, &QPushButton::clicked, this, &FirstStartWindow::reject);

    auto* recordsRow = new QHBoxLayout;
    recordsRow->addWidget(recordsLabel);
    recordsRow->addWidget(recordsBox_);
    recordsRow->addWidget(sizeLabel_);
    recordsRow->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(buildButton_);
    buttons->addWidget(chooseButton_);
    buttons->addWidget(importButton_);
    buttons->addStretch(1);
    buttons->addWidget(quitButton_);

    auto* body = new QVBoxLayout;
    body->addWidget(heading);
    body->addWidget(text);
    body->addSpacing(6);
    body->addLayout(recordsRow);
    body->addWidget(progressBar_);
    body->addWidget(statusLabel_);
    body->addStretch(1);
    body->addWidget(skipDuplicatesBox_);
    body->addLayout(buttons);

    auto* top = new QHBoxLayout(this);
    top->addWidget(icon);
    top->addLayout(body, 1);

    setMinimumWidth(480);
    resize(520, sizeHint().height());

    // Being a child of the dialog, the job object is deleted with it. Its percentages go straight
    // to the bar, whose range is 0 to 100.
    build_ = new DemoDatabaseBuild(paths_.buildToolPath, paths_.userFolder, this);
    connect(build_, &DemoDatabaseBuild::progress, progressBar_, &QProgressBar::setValue);
    connect(build_, &DemoDatabaseBuild::finished, this, &FirstStartWindow::buildFinished);
}

FirstStartWindow::~FirstStartWindow() = default;

// Locks the inputs while a job runs. The quit button stays enabled, with its text changed to
// cancel, because reject() then stops the job instead of closing.
void FirstStartWindow::setBusy(bool busy) {
    buildButton_->setEnabled(!busy);
    chooseButton_->setEnabled(!busy);
    importButton_->setEnabled(!busy);
    skipDuplicatesBox_->setEnabled(!busy);
    recordsBox_->setEnabled(!busy);
    progressBar_->setEnabled(busy);
    quitButton_->setText(busy ? QStringLiteral("取消(&Q)") : QStringLiteral("退出(&Q)"));
}

void FirstStartWindow::showProblem(const QString& message) {
    statusLabel_->setStyleSheet(QStringLiteral("color: #b00000;"));
    statusLabel_->setText(message);
}

void FirstStartWindow::buildDemoDatabase() {
    if (build_->running()) return;
    // buildFinished reads this flag to word its message, so it is set before the job starts. The
    // busy state is set first too: a finished signal sent from within start() would otherwise be
    // followed by setBusy(true) and leave the window locked.
    importing_ = false;
    setBusy(true);
    statusLabel_->setStyleSheet(QString());
    statusLabel_->setText(
        QStringLiteral("正在生成 %L1 家公司的演示数据库……").arg(recordsBox_->value()));
    build_->start(recordsBox_->value());
}

// Ends both kinds of job, and a cancelled one arrives here as a failure. The inputs are unlocked
// first, so after a failure the user can start again with the bar back at 0.
void FirstStartWindow::buildFinished(bool ok, const QString& message) {
    setBusy(false);
    if (ok) {
        statusLabel_->setText(importing_ ? QStringLiteral("导入完成。")
                                         : QStringLiteral("演示数据库已生成。"));
        accept();
        return;
    }
    progressBar_->setValue(0);
    showProblem(message);
}

void FirstStartWindow::importCsvFile() {
    if (build_->running()) return;
    // An empty std::function would throw when called, so it counts as a cancelled dialog. The
    // window's state changes only after a file is chosen, so cancelling leaves it as it was.
    const QString file = csvChooser_ ? csvChooser_(this) : QString();
    if (file.isEmpty()) return;
    importing_ = true;
    setBusy(true);
    statusLabel_->setStyleSheet(QString());
    statusLabel_->setText(QStringLiteral("正在导入 %1 ……").arg(QFileInfo(file).fileName()));
    build_->startImport(file, skipDuplicatesBox_->isChecked());
}

void FirstStartWindow::chooseDatabaseFolder() {
    const QString folder = chooser_ ? chooser_(this) : QString();
    if (folder.isEmpty()) return;
    QString message;
    // The reason for a refusal, such as an incomplete database, comes back in the message, and the
    // dialog stays open for another choice.
    if (linkDatabaseIntoUserFolder(paths_.userFolder, folder, &message) != 0) {
        showProblem(message);
        return;
    }
    accept();
}

// Escape and the window's close button arrive here as well as the quit button. During a job the
// call only cancels and the dialog stays open; closing takes another call once the job has ended.
void FirstStartWindow::reject() {
    if (build_->running()) {
        build_->cancel();  // finished(false, "已取消。") re-enables the window
        return;
    }
    QDialog::reject();
}

}  // namespace zorvik
