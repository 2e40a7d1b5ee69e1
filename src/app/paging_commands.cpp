// The paging band's commands, showFirstResultPage and the exchange of the three values
// with their boxes. Part of MainWindow.
#include <QLineEdit>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/integer_prompts.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "db/database_state.h"
#include "startup/startup_loader.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"

namespace zorvik {
namespace {

void showMessageText(const char* utf8) { platform::messages().showMessage(platform::toGbk(utf8)); }

QString decimal(int v) { return QString::number(v); }

}  // namespace

// Copies values_ into the boxes, overwriting whatever was typed there; readValues is the opposite
// direction.
void MainWindow::showValues() {
    pageBox_->setText(decimal(values_.page));
    pageCountBox_->setText(decimal(values_.pageCount));
    totalField_->setText(decimal(values_.databaseTotal));
}

// Text that is not a whole number leaves the member as it was, but a number out of range is stored
// before it is refused. With 12345678 in the page box, values_.page becomes 12345678 and the
// result is false. Callers that go on after a refusal must check the value themselves.
bool MainWindow::readBox(QLineEdit* box, int& member, int low, int high) {
    int value = 0;
    if (!parseWholeNumber(toGbkFromQt(box->text()), value)) {
        platform::messages().showMessage(integerPrompt());
        box->setFocus();
        box->selectAll();
        return false;
    }
    member = value;
    if (value < low || value > high) {
        platform::messages().showMessage(integerRangePrompt(low, high));
        box->setFocus();
        box->selectAll();
        return false;
    }
    return true;
}

// The first refused box ends the chain, so the user gets one prompt at a time and the boxes after
// it are not read.
bool MainWindow::readValues() {
    return readBox(pageBox_, values_.page, 0, 9999999) && readBox(pageCountBox_, values_.pageCount, 0, 9999999) &&
           readBox(totalField_, values_.databaseTotal, 0, 99999999);
}

// Starts a result from its beginning: the page count is taken afresh from the database state, and
// the boxes are updated before the grid is filled.
void MainWindow::showFirstResultPage() {
    DatabaseState& db = database();
    values_.pageCount = db.pageCount();
    values_.page = 1;
    showValues();
    fillGrid(db.goFirstPage());
}

void MainWindow::firstPageCommand() {
    if (checkDatabaseOpen() == -1) return;
    DatabaseState& db = database();
    if (db.currentPageNo() == 1) {
        showMessageText("已是第一页!");
        return;
    }
    platform::WaitCursor wait;
    fillGrid(db.goFirstPage());
    values_.page = 1;
    showValues();
}

void MainWindow::previousPageCommand() {
    if (checkDatabaseOpen() == -1) return;
    DatabaseState& db = database();
    if (db.currentPageNo() <= 1) {
        showMessageText("已是第一页!");
        return;
    }
    // From page 2 the step back lands on the first page, so goFirstPage is used and the page is
    // known to be 1.
    if (db.currentPageNo() == 2) {
        fillGrid(db.goFirstPage());
        values_.page = 1;
        showValues();
        return;
    }
    platform::WaitCursor wait;
    fillGrid(db.goPreviousPage());
    values_.page = db.currentPageNo();
    showValues();
}

void MainWindow::nextPageCommand() {
    if (checkDatabaseOpen() == -1) return;
    DatabaseState& db = database();
    if (db.pageCount() == db.currentPageNo()) {
        showMessageText("已是最后一页!");
        return;
    }
    // The step onto the last page goes through goLastPage: with 10 pages, that is the step from 9.
    // Pages before that use goNextPage, and the number shown is read back from the database state
    // afterwards.
    if (db.currentPageNo() == db.pageCount() - 1) {
        fillGrid(db.goLastPage());
        values_.page = db.pageCount();
        showValues();
        return;
    }
    platform::WaitCursor wait;
    fillGrid(db.goNextPage());
    values_.page = db.currentPageNo();
    showValues();
}

void MainWindow::lastPageCommand() {
    if (checkDatabaseOpen() == -1) return;
    DatabaseState& db = database();
    // An equal count and page number means there is nowhere to go; this also holds when both are
    // 0.
    if (db.pageCount() == db.currentPageNo()) {
        showMessageText("已是最后一页!");
        return;
    }
    platform::WaitCursor wait;
    fillGrid(db.goLastPage());
    values_.page = db.pageCount();
    showValues();
}

void MainWindow::jumpToPageCommand() {
    readValues();  // a refused box has shown its prompt; go on with the values as they are
    if (checkDatabaseOpen() == -1) return;
    DatabaseState& db = database();
    // This is the check that counts for the jump. The box accepts 0, and a number refused for its
    // range is still in values_.page; both are stopped here against the real page count.
    if (values_.page <= 0 || values_.page > db.pageCount()) {
        showMessageText("输入的页号无效!");
        return;
    }
    platform::WaitCursor wait;
    fillGrid(db.goToPage(values_.page));
}

void MainWindow::browseWholeDatabaseCommand() {
    if (checkDatabaseOpen() == -1) return;
    DatabaseState& db = database();
    db.setViewMode(kViewWholeDatabase);
    // The three fields are rewritten only when browsing returns 1, but the first page is shown
    // either way.
    if (db.browseWholeDatabase() == 1) {
        // Sixteen bytes hold the longest 32-bit number, a sign and ten digits, with its
        // terminator.
        char count[16];
        std::snprintf(count, sizeof count, "%d", db.resultCount());
        platform::fields().setText(platform::Field::resultCount, count);
        platform::fields().setText(platform::Field::elapsed, " ");
        platform::fields().setText(platform::Field::condition, platform::toGbk(" 全数据库浏览 "));
    }
    showFirstResultPage();
}

}  // namespace zorvik
