// The customer management shots: the customer page with a category shown, the three
// tabs of the record dialog and the history of a marketing record. The shots file a few
// companies and save a few notes in the database folder's user files when they are not
// there yet, so running the tool again changes nothing more.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/customer/customer_page.h"
#include "app/record/contact_page.h"
#include "app/record/history_dialog.h"
#include "app/record/record_dialog.h"
#include "app/shell/main_window.h"
#include "crm/category_operations.h"
#include "crm/customer_commands.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "shots.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

const char kShownCategory[] = "重要客户";

QPointer<QWidget> openDialog;  // the dialog of the previous shot, closed by the next

void closeOpenDialog() {
    if (openDialog != nullptr) delete openDialog.data();
}

CustomerPage* customerPage(MainWindow& w) { return qobject_cast<CustomerPage*>(w.customerPage()); }

// Files the first companies of the database into the shown category (once) and shows it.
QWidget* customerPageShot(MainWindow& w) {
    closeOpenDialog();
    CustomerPage* page = customerPage(w);
    DatabaseState& db = w.workspace().database();
    if (page == nullptr || db.wholeDatabaseCount() < 8) return nullptr;
    const std::string category = platform::toGbk(kShownCategory);
    Workspace& workspace = w.workspace();
    const CustomerCategory* filed = workspace.userData().findCategory(category);
    if (filed == nullptr) return nullptr;
    if (filed->entries.empty())
        for (int i : {0, 3, 4, 7})
            classifyRecord(workspace.userData(), workspace.customers(),
                           w.workspace().database().wholeDatabaseLocators()[i], category,
                           w.messages());
    page->refillAllCategoryLists();
    w.tabs()->setCurrentIndex(1);
    showCategoryCommand(workspace.database(), workspace.userData(), workspace.currentCategory(),
                        category, w.fields());
    if (QTreeWidgetItem* row = page->categoryList()->topLevelItem(0))
        page->categoryList()->setCurrentItem(row);
    return &w;
}

// The record dialog on the first record of the page shown, with `tab` selected; the
// record gets a marketing note of three versions the first time.
QWidget* recordDialogShot(MainWindow& w, int tab) {
    closeOpenDialog();
    DatabaseState& db = w.workspace().database();
    const CompanyRecord* page = db.currentPageRecords();
    if (page == nullptr || page[0].recordNo == 0) return nullptr;
    db.setCurrentRecordIndex(0);
    const std::uint32_t recordNo = page[0].recordNo;
    MarketingStore& marketing = w.workspace().marketing();
    if (marketing.history(recordNo).empty()) {
        const char* notes[3] = {"首次致电，前台转采购部。",
                                "采购经理王先生有意向，\r\n约下周二上门演示。",
                                "已演示，客户要求报价单。\r\n报价已发邮件，等待回复。"};
        for (int i = 0; i < 3; ++i) {
            platform::SystemTime t;
            t.year = 2026;
            t.month = 3;
            t.day = 2 + 7 * i;
            t.hour = 1 + i;
            t.minute = 15 * i;
            platform::setClockOverride([t] { return t; });
            marketing.save(recordNo, platform::toGbk(notes[i]), i == 0 ? 6 : 1);
        }
        freezeClock();
    }
    auto* dialog = new RecordDialog(w.workspace(), w.ports(), &w);
    openDialog = dialog;
    dialog->tabs()->setCurrentIndex(tab);
    dialog->show();
    return dialog;
}

QWidget* contactTab(MainWindow& w) { return recordDialogShot(w, 0); }
QWidget* detailsTab(MainWindow& w) { return recordDialogShot(w, 1); }
QWidget* registrationTab(MainWindow& w) { return recordDialogShot(w, 2); }

QWidget* historyShot(MainWindow& w) {
    RecordDialog* record = qobject_cast<RecordDialog*>(openDialog.data());
    if (record == nullptr || w.workspace().database().currentPageRecords() == nullptr)
        return nullptr;
    auto* history =
        new HistoryDialog(w.workspace().customers(),
                          w.workspace().database().currentPageRecords()[0].recordNo, record);
    history->show();
    return history;
}

}  // namespace

std::vector<Shot> customerShots() {
    return {
        {QStringLiteral("customer-page.png"), customerPageShot},
        {QStringLiteral("record-dialog-contact.png"), contactTab},
        {QStringLiteral("record-dialog-details.png"), detailsTab},
        {QStringLiteral("record-dialog-registration.png"), registrationTab},
        {QStringLiteral("record-dialog-history.png"), historyShot},
    };
}

}  // namespace zorvik
