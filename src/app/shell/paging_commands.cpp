// The paging band's buttons (the commands are db/paging_commands.h), showFirstResultPage
// and the exchange of the three values with their boxes. Part of MainWindow.
#include "db/paging_commands.h"

#include <QLineEdit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/qt/integer_prompts.h"
#include "app/qt/qt_text.h"
#include "app/shell/main_window.h"
#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "startup/startup_loader.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

QString decimal(int v) { return QString::number(v); }

}  // namespace

// Overwrites whatever the user has typed in the boxes but not yet had read, the editable total
// included.
void MainWindow::showValues() {
    pageBox_->setText(decimal(values_.page));
    pageCountBox_->setText(decimal(values_.pageCount));
    totalField_->setText(decimal(values_.databaseTotal));
}

// Text that does not parse leaves `member` as it was. Either refusal puts the focus back in the
// box with its text selected, ready for retyping.
bool MainWindow::readBox(QLineEdit* box, int& member, int low, int high) {
    int value = 0;
    if (!parseWholeNumber(toGbkFromQt(box->text()), value)) {
        messages_.showMessage(integerPrompt());
        box->setFocus();
        box->selectAll();
        return false;
    }
    // Stored before the range check, so a refused number stays in `member`: 10000000 in the page
    // box brings up the range prompt, yet values_.page is 10000000 afterwards.
    member = value;
    if (value < low || value > high) {
        messages_.showMessage(integerRangePrompt(low, high));
        box->setFocus();
        box->selectAll();
        return false;
    }
    return true;
}

// The && chain stops at the first refused box, so at most one prompt appears and the later boxes
// keep their old values.
bool MainWindow::readValues() {
    return readBox(pageBox_, values_.page, 0, 9999999) &&
           readBox(pageCountBox_, values_.pageCount, 0, 9999999) &&
           readBox(totalField_, values_.databaseTotal, 0, 99999999);
}

void MainWindow::showFirstResultPage() {
    DatabaseState& db = workspace_.database();
    values_.pageCount = db.pageCount();
    values_.page = 1;
    showValues();
    fillGrid(db.goFirstPage());
}

// Without a move the grid, the values and the text in the page box all stay as they are.
void MainWindow::showPageMove(const PageMove& move) {
    if (!move.moved) return;
    fillGrid(move.records);
    values_.page = move.pageNo;
    showValues();
}

void MainWindow::firstPageCommand() {
    if (checkDatabaseOpen(workspace_, messages_) == -1) return;
    showPageMove(goToFirstPage(workspace_.database(), messages_));
}

void MainWindow::previousPageCommand() {
    if (checkDatabaseOpen(workspace_, messages_) == -1) return;
    showPageMove(goToPreviousPage(workspace_.database(), messages_));
}

void MainWindow::nextPageCommand() {
    if (checkDatabaseOpen(workspace_, messages_) == -1) return;
    showPageMove(goToNextPage(workspace_.database(), messages_));
}

void MainWindow::lastPageCommand() {
    if (checkDatabaseOpen(workspace_, messages_) == -1) return;
    showPageMove(goToLastPage(workspace_.database(), messages_));
}

void MainWindow::jumpToPageCommand() {
    // With 12 in the page box and letters in the total, page 12 is already stored when the total
    // is refused, so the jump still asks for 12.
    readValues();  // a refused box has shown its prompt; go on with the values as they are
    if (checkDatabaseOpen(workspace_, messages_) == -1) return;
    // The page box already shows the page.
    const PageMove move = jumpToPage(workspace_.database(), values_.page, messages_);
    if (move.moved) fillGrid(move.records);
}

void MainWindow::browseWholeDatabaseCommand() {
    if (checkDatabaseOpen(workspace_, messages_) == -1) return;
    DatabaseState& db = workspace_.database();
    db.setViewMode(kViewWholeDatabase);
    if (db.browseWholeDatabase(messages_) == 1) {
        // Room for any 32-bit int: at most 11 characters and the terminating null.
        char count[16];
        std::snprintf(count, sizeof count, "%d", db.resultCount());
        fields_.setText(platform::Field::resultCount, count);
        fields_.setText(platform::Field::elapsed, " ");
        fields_.setText(platform::Field::condition, platform::toGbk(" 全数据库浏览 "));
    }
    // Runs even when the browse did not return 1; the three labels then keep their earlier texts
    // while the grid and page boxes are refreshed.
    showFirstResultPage();
}

}  // namespace zorvik
