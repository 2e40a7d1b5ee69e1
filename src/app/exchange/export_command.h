#pragma once
// "导出到(&E)...": exports the current result set (every page; a customer category when
// the grid shows one) through exportRecords (exchange/result_export.h). A save dialog
// chooses the file and the format ("CSV 文件 (UTF-8) (*.csv)" or "Excel 工作簿 (*.xlsx)")
// and, for CSV, offers "公式原样写出(&R)" (off: formula-like cells are neutralised);
// the export runs on a thread of its own under a modal progress dialog with "取消". The
// outcome: the status line "已导出 %d 条记录到 %s。" or "导出已取消。", or the message
// "导出失败：%s" (the reason) with no file left behind. "没有可导出的记录。" when the set is
// empty. GUI thread only.
#include <QString>
#include <functional>

#include "platform/ui_port.h"

class QWidget;

namespace zorvik {

class Workspace;

// What the save dialog chose: the path (its extension says the format; empty when
// cancelled) and whether CSV cells that a spreadsheet would evaluate are written as they
// are (the tick box "公式原样写出(&R)", off by default) rather than neutralised.
struct ExportChoice {
    ExportChoice(QString chosenPath = {}, bool rawFormulas = false)  // NOLINT: from a path
        : path(std::move(chosenPath)), keepFormulas(rawFormulas) {}
    QString path;
    bool keepFormulas;
};

// Asks for the file: given the parent and a suggested name, returns the choice.
using ExportFileChooser = std::function<ExportChoice(QWidget*, const QString& suggestedName)>;

// Replaces the save dialog (tests); null restores it.
void setExportFileChooser(ExportFileChooser chooser);

// Runs the command over `parent` on the current set, with the notes of `workspace`'s store,
// its messages and status line on `ports`; returns when the export has ended.
void runExportCommand(QWidget& parent, Workspace& workspace, const platform::WindowPorts& ports);

}  // namespace zorvik
