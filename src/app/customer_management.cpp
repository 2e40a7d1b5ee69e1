#include "app/customer_management.h"

#include <QComboBox>
#include <QTimer>

#include "app/classification_controls.h"
#include "app/customer_page.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/record_dialog.h"
#include "app/team_link.h"
#include "crm/callback_commands.h"
#include "crm/callback_store.h"
#include "platform/ui_port.h"

namespace zorvik {

CustomerPage* attachCustomerManagement(MainWindow& window) {
    // The call-backs live beside the user data; without them the rest works as before.
    // shutdownProcessState closes the store when the window closes.
    openCallbackStore();
    auto* page = new CustomerPage(window.categoryChoice());
    window.setCustomerPage(page);
    page->refillAllCategoryLists();
    new ClassificationControls(window.scopeList(), window.categoryChoice(), window.classifyButton(),
                               window.removeButton(), window.resultGrid(), page, &window);
    QObject::connect(&window, &MainWindow::recordDoubleClicked, &window, [&window, page] {
        {
            RecordDialog dialog(&window);
            dialog.exec();
        }
        page->refreshDueEntry();
        recordDialogClosed(window);  // once the dialog is gone
    });
    // Once the window runs: a call-back file set aside is named, and the status line says
    // how many companies are due today.
    QTimer::singleShot(0, page, [page] {
        const std::string notice = callbackStoreNotice();
        if (!notice.empty()) platform::messages().showMessage(notice);
        const std::string due = dueTodayStatusText(page->refreshDueEntry());
        if (!due.empty()) platform::fields().setText(platform::Field::statusLine, due);
    });
    return page;
}

}  // namespace zorvik
