#include "app/team_link.h"

#include <QComboBox>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "app/contact_page.h"
#include "app/customer_page.h"
#include "app/main_window.h"
#include "crm/category_operations.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "team/team_join.h"
#include "team/team_store.h"

namespace zorvik {
namespace {

constexpr int kPollMs = 500;

// Refills the category lists, keeping the category the user had chosen in the main window
// when it still exists.
void refillFromTeam(MainWindow& window) {
    auto* page = qobject_cast<CustomerPage*>(window.customerPage());
    if (page == nullptr) return;
    QComboBox* choice = window.categoryChoice();
    const QString chosen = choice != nullptr ? choice->currentText() : QString();
    page->refillAllCategoryLists();
    page->refreshDueEntry();  // the team's call-backs may have changed too
    if (choice != nullptr && !chosen.isEmpty()) {
        const int at = choice->findText(chosen);
        if (at >= 0) choice->setCurrentIndex(at);
    }
}

// The record numbers of the category the grid shows (empty when it shows none).
std::vector<std::uint32_t> shownCategoryEntries() {
    std::vector<std::uint32_t> numbers;
    if (database().viewMode() != kViewCustomerCategory) return numbers;
    if (const CustomerCategory* c = findCategory(currentCategoryName()))
        for (const RecordLocator& e : c->entries) numbers.push_back(e.recordNo);
    return numbers;
}

void startPolling(MainWindow& window) {
    if (window.findChild<QTimer*>(QStringLiteral("teamPoll")) != nullptr) return;
    auto* timer = new QTimer(&window);
    timer->setObjectName(QStringLiteral("teamPoll"));
    MainWindow* w = &window;
    QObject::connect(timer, &QTimer::timeout, w, [w] {
        team::TeamStore* store = team::activeTeamStore();
        if (store == nullptr) return;
        const std::vector<std::uint32_t> before = shownCategoryEntries();
        if (!store->poll()) return;
        refillFromTeam(*w);
        // An open record dialog shows (or announces) a colleague's newer note.
        for (const std::uint32_t recordNo : store->takeChangedRecords())
            for (ContactPage* page : w->findChildren<ContactPage*>())
                page->colleagueSaved(recordNo);
        // A category on the grid that a colleague changed is shown again (from page 1).
        if (database().viewMode() == kViewCustomerCategory && shownCategoryEntries() != before &&
            findCategory(currentCategoryName()) != nullptr)
            showCategory(currentCategoryName());
    });
    timer->start(kPollMs);
}

}  // namespace

void attachTeam(MainWindow& window) {
    if (!team::startTeamIfConfigured()) return;
    refillFromTeam(window);
    startPolling(window);
}

void teamJoined(MainWindow& window) {
    refillFromTeam(window);
    startPolling(window);
}

}  // namespace zorvik
