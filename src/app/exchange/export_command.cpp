/*
 * Exports the current records on a worker thread while a local event loop keeps the progress
 * dialog alive. The two threads meet in the progress counters and the finished flag; outcome,
 * written and error are plain variables that the GUI thread reads only after the join. The steps
 * run in a fixed order: collect the locators, choose the file, start the worker, wait, join,
 * report.
 */
#include "app/exchange/export_command.h"

#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/qt/qt_text.h"
#include "crm/category_operations.h"
#include "crm/customer_store.h"
#include "db/database_state.h"
#include "exchange/result_export.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

// Holds the installed replacement; while it is empty, runExportCommand opens the real save dialog.
ExportFileChooser& chooserSlot() {
    static ExportFileChooser chooser;
    return chooser;
}

ExportChoice askForFile(QWidget* parent, const QString& suggestedName) {
    const QString csv = qtLiteral("CSV 文件 (UTF-8) (*.csv)");
    const QString xlsx = qtLiteral("Excel 工作簿 (*.xlsx)");
    QFileDialog dialog(parent, qtLiteral("导出到"), QDir::home().filePath(suggestedName),
                       csv + QStringLiteral(";;") + xlsx);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // The dialog of Qt's own widgets, so the tick box can sit under its fields.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* raw = new QCheckBox(qtLiteral("公式原样写出(&R)"), &dialog);
    raw->setToolTip(
        qtLiteral("不勾选时，以 = + - @ 制表符或回车开头的单元格前加一个单引号，"
                  "电子表格不会把它当作公式执行。"));
    // The widget dialog lays out its fields in a grid, so the tick box gets a new last row across
    // all its columns.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(raw, grid->rowCount(), 0, 1, grid->columnCount());
    // Keeps the suffix added to a bare name in step with the chosen filter. Disabling the box does
    // not untick it, so keepFormulas can also be true for an xlsx file.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        dialog.setDefaultSuffix(filter == xlsx ? QStringLiteral("xlsx") : QStringLiteral("csv"));
        raw->setEnabled(filter != xlsx);
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    QString path = dialog.selectedFiles().constFirst();
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A typed csv or xlsx extension wins over the filter, in upper or lower case. Any other name
    // gets the filter's extension appended: "list.txt" under the CSV filter becomes
    // "list.txt.csv".
    if (suffix != QStringLiteral("csv") && suffix != QStringLiteral("xlsx"))
        path +=
            dialog.selectedNameFilter() == xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
    return ExportChoice(path, raw->isChecked());
}

}  // namespace

void setExportFileChooser(ExportFileChooser chooser) { chooserSlot() = std::move(chooser); }

void runExportCommand(QWidget& parent, Workspace& workspace, const platform::WindowPorts& ports) {
    DatabaseState& db = workspace.database();
    std::vector<RecordLocator> locators = currentResultLocators(db);
    if (locators.empty()) {
        ports.messages.showMessage(platform::toGbk("没有可导出的记录。"));
        return;
    }
    // The suggested name follows what the grid shows: the category's name, then the whole
    // database, otherwise a general name for search results. An unnamed category falls through to
    // the later cases.
    QString suggested = qtLiteral("搜索结果");
    const std::string& category = workspace.currentCategory().name();
    if (db.viewMode() == kViewCustomerCategory && !category.empty())
        suggested = toQt(category);
    else if (db.wholeDatabaseIsCurrent())
        suggested = qtLiteral("全部公司");
    const ExportFileChooser& chooser = chooserSlot();
    const ExportChoice choice = chooser ? chooser(&parent, suggested + QStringLiteral(".csv"))
                                        : askForFile(&parent, suggested + QStringLiteral(".csv"));
    const QString& path = choice.path;
    if (path.isEmpty()) return;

    const std::string target = QFile::encodeName(path).toStdString();
    // The format comes from the final name and not from the dialog's filter, so an installed
    // chooser needs to return only a path.
    const ExportFormat format = exportFormatOfName(target);
    ExportProgress progress;
    std::atomic<bool> finished{false};
    ExportOutcome outcome = ExportOutcome::failed;
    std::int64_t written = 0;
    std::string error;
    const auto total = static_cast<int>(locators.size());

    QProgressDialog dialog(qtLiteral("正在导出 %1 条记录……").arg(total), qtLiteral("取消"), 0,
                           total, &parent);
    dialog.setWindowTitle(qtLiteral("导出到"));
    dialog.setWindowModality(Qt::WindowModal);
    // Shown at once: while it is up the window takes no command, so nothing installs a set
    // or saves a marketing record under the running export.
    dialog.setMinimumDuration(0);
    // Without these two the dialog would reset and hide itself on reaching the total, although the
    // worker may still be finishing the file.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);
    dialog.show();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    // Widgets may be touched only on the GUI thread, so the worker just counts and this timer
    // carries the count over every 50 ms. Cancelling only raises a flag; the loop runs on until
    // the worker reports its end.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished.load()) {
            loop.quit();
            return;
        }
        if (dialog.wasCanceled()) progress.cancel = true;
        dialog.setValue(static_cast<int>(progress.done.load()));
    });
    // Made here, used only by the worker: with a team it reads the team's versions over a
    // connection of its own.
    const std::unique_ptr<MarketingBatchReader> marketing =
        workspace.customers().marketingBatchReader();
    // Captures this function's locals by reference, so the function must not return before the
    // join. The finished flag is set last, after outcome, written and error have their values.
    std::thread worker([&] {
        outcome = exportRecords(db, locators, format, target, progress, written, error, *marketing,
                                choice.keepFormulas);
        finished = true;
    });
    poll.start();
    loop.exec();
    // After this the worker's plain results can be read without a lock.
    worker.join();
    poll.stop();
    dialog.reset();
    // Needed because reset hides the dialog only when auto-close is on. It has to be gone before a
    // failure message appears.
    dialog.hide();

    switch (outcome) {
        case ExportOutcome::done: {
            char text[64];
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(written));
            ports.fields.setText(platform::Field::statusLine,
                                 platform::toGbk("已导出 ") + text + platform::toGbk(" 条记录到 ") +
                                     toGbkFromQt(QFileInfo(path).fileName()) +
                                     platform::toGbk("。"));
            break;
        }
        case ExportOutcome::cancelled:
            ports.fields.setText(platform::Field::statusLine, platform::toGbk("导出已取消。"));
            break;
        case ExportOutcome::failed:
            ports.messages.showMessage(platform::toGbk("导出失败：" + error));
            break;
    }
}

}  // namespace zorvik
