/*
 * Finds the current record in the database state and puts GBK text into the boxes of the pages.
 */
#include "app/record/record_view.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/qt/qt_text.h"
#include "db/database_state.h"

namespace zorvik {

const CompanyRecord* currentDialogRecord(const DatabaseState& db) {
    const CompanyRecord* page = db.currentPageRecords();
    const int index = db.currentRecordIndex();
    if (page == nullptr || index < 0 || index >= kPageSize) return nullptr;
    // The result points into the current page itself, so it must be fetched again after a page
    // move.
    if (page[index].recordNo == 0) return nullptr;
    return &page[index];
}

int recordsOnCurrentPage(const DatabaseState& db) {
    const CompanyRecord* page = db.currentPageRecords();
    if (page == nullptr) return 0;
    int n = 0;
    while (n < kPageSize && page[n].recordNo != 0) ++n;
    return n;
}

void showText(QLineEdit* box, const std::string& gbk) {
    box->setText(toQt(gbk));
    // Brings the start of a long text into view; setText leaves the cursor at the end.
    box->setCursorPosition(0);
}

void showText(QPlainTextEdit* box, const std::string& gbk) {
    QString text = toQt(gbk);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box->setPlainText(text);
}

}  // namespace zorvik
