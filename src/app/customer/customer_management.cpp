#include "app/customer/customer_management.h"

#include <QComboBox>
#include <QTimer>

#include "app/customer/call_commands.h"
#include "app/customer/classification_controls.h"
#include "app/customer/customer_page.h"
#include "app/customer/due_day_watch.h"
#include "app/grid/result_grid.h"
#include "app/qt/qt_text.h"
#include "app/record/record_dialog.h"
#include "app/shell/main_window.h"
#include "app/team/team_link.h"
#include "crm/callback_commands.h"
#include "crm/callback_store.h"
#include "db/database_state.h"
#include "db/paging_commands.h"
#include "platform/ui_port.h"
#include "startup/workspace.h"

namespace zorvik {

CustomerPage* attachCustomerManagement(MainWindow& window) {
    // The call-backs live beside the user data; without them the rest works as before.
    // The workspace's shutdown closes the store when the window closes.
    Workspace& workspace = window.workspace();
    workspace.callbacks().open(workspace.folder());
    auto* page = new CustomerPage(workspace, window.ports(), window.categoryChoice());
    window.setCustomerPage(page);
    new DueDayWatch(page);  // the due entry and list follow the day
    page->refillAllCategoryLists();
    new ClassificationControls(workspace, window.ports(), window.scopeList(),
                               window.categoryChoice(), window.classifyButton(),
                               window.removeButton(), window.resultGrid(), page, &window);
    QObject::connect(&window, &MainWindow::recordDoubleClicked, &window, [&window, page] {
        {
            RecordDialog dialog(window.workspace(), window.ports(), &window);
            dialog.setPageShower([&window](const PageMove& m) { window.showPageMove(m); });
            dialog.exec();
        }
        page->refreshDueEntry();
        recordDialogClosed(window);  // once the dialog is gone
    });
    // A call from a number cell: once it has started, the company's record dialog waits
    // for the outcome on its marketing page.
    QObject::connect(
        window.resultGrid(), &ResultGrid::callRequested, &window, [&window, page](int column) {
            const DatabaseState& db = window.workspace().database();
            const CompanyRecord* records = db.currentPageRecords();
            const int slot = db.currentRecordIndex();
            if (records == nullptr || slot < 0 || records[slot].recordNo == 0) return;
            if (!callNumberField(window.workspace().folder(),
                                 gridNumberField(records[slot], column), window.ports()))
                return;
            {
                RecordDialog dialog(window.workspace(), window.ports(), &window);
                dialog.setPageShower([&window](const PageMove& m) { window.showPageMove(m); });
                dialog.showCallStarted();
                dialog.exec();
            }
            page->refreshDueEntry();
            recordDialogClosed(window);
        });
    // Once the window runs: a call-back file set aside is named, and the status line says
    // how many companies are due today.
    QTimer::singleShot(0, page, [page, &workspace] {
        const std::string notice = workspace.callbacks().notice();
        if (!notice.empty()) page->ports().messages.showMessage(notice);
        const std::string due = dueTodayStatusText(page->refreshDueEntry());
        if (!due.empty()) page->ports().fields.setText(platform::Field::statusLine, due);
    });
    return page;
}

}  // namespace zorvik
