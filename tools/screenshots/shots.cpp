/*
 * Puts together the ordered list of shots: the window as it starts, a search result, then the
 * customer, menu and call-back lists. The shots run one after another on the same window, so each
 * begins from what the earlier ones left on it, and moving an entry can change later pictures.
 * freezeClock is also called by a customer shot, to restore the fixed time after it has dated its
 * notes.
 */
#include "shots.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/grid/local_search_page.h"
#include "app/qt/qt_text.h"
#include "app/shell/main_window.h"
#include "platform/clock.h"
#include "platform/gbk.h"

namespace zorvik {

void freezeClock() {
    platform::SystemTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 30;
    t.hour = 9;
    platform::setClockOverride([t] { return t; });
}
namespace {

// Selects the item whose text is `utf8` in `list`; false when there is none.
bool choose(QComboBox* list, const char* utf8) {
    const int i = list->findText(QString::fromUtf8(utf8));
    if (i < 0) return false;
    list->setCurrentIndex(i);
    return true;
}

QWidget* firstPage(MainWindow& w) { return &w; }

QWidget* searchResult(MainWindow& w) {
    LocalSearchPage* page = w.localSearchPage();
    // At least two provinces are needed because entry 1 is the fallback when 广东 is not listed.
    if (page == nullptr || page->provinceList()->count() < 2) return nullptr;
    if (!choose(page->provinceList(), "广东")) page->provinceList()->setCurrentIndex(1);
    if (page->majorList()->count() > 1) page->majorList()->setCurrentIndex(1);
    page->quickSearchButton()->click();
    return &w;
}

}  // namespace

std::vector<Shot> shotList() {
    std::vector<Shot> shots = {
        {QStringLiteral("main-window.png"), firstPage},
        {QStringLiteral("main-window-search.png"), searchResult},
    };
    for (Shot& shot : customerShots()) shots.push_back(std::move(shot));
    for (Shot& shot : menuShots()) shots.push_back(std::move(shot));
    for (Shot& shot : callbackShots()) shots.push_back(std::move(shot));
    return shots;
}

}  // namespace zorvik
