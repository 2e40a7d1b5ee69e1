#include "app/team/team_link.h"

#include <QComboBox>
#include <QMetaObject>
#include <cstdint>
#include <vector>

#include "app/customer/classification_controls.h"
#include "app/customer/customer_page.h"
#include "app/record/contact_page.h"
#include "app/record/record_dialog.h"
#include "app/shell/main_window.h"
#include "crm/category_operations.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "startup/workspace.h"
#include "team/team_join.h"
#include "team/team_store.h"

namespace zorvik {
namespace {

// A window property: the window takes the team store's wake-ups.
constexpr const char* kListening = "zorvikTeamListening";
// A window property: a colleague changed the category on the grid while a record dialog was open.
constexpr const char* kCategoryPending = "zorvikTeamCategoryPending";

// Refills the category lists, keeping the category the user had chosen in the main window
// (also one a colleague deleted: filing into it is then refused).
void refillFromTeam(MainWindow& window) {
    auto* page = qobject_cast<CustomerPage*>(window.customerPage());
    if (page == nullptr) return;
    QComboBox* choice = window.categoryChoice();
    const QString chosen = choice != nullptr ? choice->currentText() : QString();
    const QVariant chosenData = choice != nullptr ? choice->currentData() : QVariant();
    page->refillAllCategoryLists();
    page->refreshDueEntry();  // the team's call-backs may have changed too
    keepChoiceAfterTeamRefill(choice, chosen, chosenData);
}

// The record numbers of the category the grid shows (empty when it shows none).
std::vector<std::uint32_t> shownCategoryEntries(Workspace& workspace) {
    std::vector<std::uint32_t> numbers;
    if (workspace.database().viewMode() != kViewCustomerCategory) return numbers;
    if (const CustomerCategory* c =
            workspace.userData().findCategory(workspace.currentCategory().name()))
        for (const RecordLocator& e : c->entries) numbers.push_back(e.recordNo);
    return numbers;
}

// The record dialog reads the current page at currentRecordIndex: while one is open nothing
// may show the category again (that would refill the page under it).
bool recordDialogOpen(MainWindow& window) { return window.findChild<RecordDialog*>() != nullptr; }

// A category on the grid that a colleague changed is shown again (from page 1), at once or,
// under an open record dialog, when it closes.
void showChangedCategory(MainWindow& window) {
    Workspace& workspace = window.workspace();
    const std::string shown = workspace.currentCategory().name();
    if (workspace.database().viewMode() != kViewCustomerCategory ||
        workspace.userData().findCategory(shown) == nullptr)
        return;
    if (recordDialogOpen(window)) {
        window.setProperty(kCategoryPending, true);
        return;
    }
    window.setProperty(kCategoryPending, false);
    showCategory(workspace.database(), workspace.userData(), workspace.currentCategory(), shown,
                 window.fields());
}

// Takes what the team store brought (it woke this thread) and shows it.
void takeTeamNews(MainWindow& window) {
    team::TeamStore* store = team::activeTeamStore(window.workspace().customerStores());
    if (store == nullptr) return;
    const std::vector<std::uint32_t> before = shownCategoryEntries(window.workspace());
    if (!store->poll()) return;
    refillFromTeam(window);
    // An open record dialog shows (or announces) a colleague's newer note.
    for (const std::uint32_t recordNo : store->takeChangedRecords())
        for (ContactPage* page : window.findChildren<ContactPage*>())
            page->colleagueSaved(recordNo);
    if (shownCategoryEntries(window.workspace()) != before) showChangedCategory(window);
}

// The store wakes the window whenever it has something (a colleague's change as soon as its
// notification arrives, the connection's state); the window takes it on its own thread.
void startListening(MainWindow& window) {
    team::TeamStore* store = team::activeTeamStore(window.workspace().customerStores());
    if (store == nullptr) return;
    MainWindow* w = &window;
    store->setWakeup([w] {
        QMetaObject::invokeMethod(
            w, [w] { takeTeamNews(*w); }, Qt::QueuedConnection);
    });
    if (window.property(kListening).toBool()) return;
    window.setProperty(kListening, true);
    // The workspace outlives the window.
    CustomerStoreSlot* stores = &window.workspace().customerStores();
    QObject::connect(&window, &QObject::destroyed, [stores] {
        if (team::TeamStore* current = team::activeTeamStore(*stores)) current->setWakeup({});
    });
}

}  // namespace

void attachTeam(MainWindow& window) {
    Workspace& workspace = window.workspace();
    if (!team::startTeamIfConfigured(workspace.userData(), workspace.marketing(),
                                     workspace.callbacks(), workspace.customerStores(),
                                     workspace.folder(), window.messages(), window.fields()))
        return;
    refillFromTeam(window);
    startListening(window);
}

void teamJoined(MainWindow& window) {
    refillFromTeam(window);
    startListening(window);
}

void recordDialogClosed(MainWindow& window) {
    if (window.property(kCategoryPending).toBool()) showChangedCategory(window);
}

}  // namespace zorvik
