/*
 * Builds the whole dialog in its constructor and fills it there. The versions are read from the
 * store once, and each becomes a row that carries its full note as item data. The store is not
 * kept, so choosing a row just copies the note from that row into the read-only box below. Rows go
 * in the order in which the store returns them.
 */
#include "app/record/history_dialog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdio>

#include "app/customer/customer_layout.h"
#include "app/qt/qt_text.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"

namespace zorvik {
namespace {

// Item data role on column 0 of a row that holds the version's whole note, since the visible cell
// has room for its first line alone.
constexpr int kNoteRole = Qt::UserRole + 1;

// Numbers are not padded with zeros: 5 March 2024, 09:07:02 comes out as "2024-3-5 9:7:2".
QString changeTime(const MarketingEntryHeader& h) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", static_cast<int>(h.year),
                  static_cast<int>(h.month), static_cast<int>(h.day), static_cast<int>(h.hour),
                  static_cast<int>(h.minute), static_cast<int>(h.second));
    return QString::fromLatin1(text);
}

// A status number outside the known names gives an empty cell, so the name lookup never gets a bad
// index.
QString statusText(int status) {
    if (status < 0 || status >= marketingStatusCount()) return {};
    return toQt(marketingStatusName(status));
}

// The note as shown: CR LF (or a lone CR) as one line break.
QString shownNote(const std::string& gbk) {
    QString text = toQt(gbk);
    // CR LF must go first. If the lone CR were replaced first, "a\r\nb" would become "a\n\nb",
    // with a blank line too many.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar(u'\r'), QChar(u'\n'));
    return text;
}

}  // namespace

HistoryDialog::HistoryDialog(CustomerStore& store, std::uint32_t recordNo, QWidget* parent)
    : QDialog(parent) {
    setFont(dialogFont());
    setWindowTitle(qtLiteral("营销记录历史"));
    const DialogUnits du(dialogFont());
    setFixedSize(du.x(300), du.y(230));

    list_ = new QTreeWidget(this);
    list_->setGeometry(du.rect(7, 7, 286, 110));
    list_->setColumnCount(3);
    list_->setHeaderLabels({qtLiteral("修改时间"), qtLiteral("营销状态"), qtLiteral("备注")});
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->header()->resizeSection(0, du.x(80));
    list_->header()->resizeSection(1, du.x(50));

    note_ = new QPlainTextEdit(this);
    note_->setAccessibleName(
        qtLiteral("备注"));  // the note of the version chosen in the list above
    note_->setGeometry(du.rect(7, 122, 286, 80));
    note_->setReadOnly(true);

    close_ = placeButton(this, du, "关闭(&C)", 243, 208, 50, 14);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);

    // A team's history names the author of each version in a fourth column.
    const bool authors = store.namesAuthors();
    if (authors) {
        list_->setColumnCount(4);
        list_->setHeaderLabels(
            {qtLiteral("修改时间"), qtLiteral("营销状态"), qtLiteral("备注"), qtLiteral("作者")});
        // With a fourth column the note column is no longer the last one, which the header
        // stretches, so it needs a width of its own.
        list_->header()->resizeSection(2, du.x(100));
    }
    for (const MarketingRecord& version : store.loadMarketingHistory(recordNo)) {
        const QString note = shownNote(version.note);
        // The cell shows the text before the first line break; for "a\nb" that is "a".
        QStringList cells{changeTime(version.header), statusText(version.header.status),
                          note.section(QChar(u'\n'), 0, 0)};
        if (authors) cells << QString::fromUtf8(version.author.c_str());
        auto* row = new QTreeWidgetItem(cells);
        row->setData(0, kNoteRole, note);
        list_->addTopLevelItem(row);
    }
    // Connected after the rows are in, so filling the list does not trigger it; setting the
    // current item below does.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { showSelectedNote(); });
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
    // Covers the company without versions: no row becomes current, and the note box is set to
    // empty text.
    showSelectedNote();
}

void HistoryDialog::showSelectedNote() {
    const QTreeWidgetItem* row = list_->currentItem();
    note_->setPlainText(row != nullptr ? row->data(0, kNoteRole).toString() : QString());
}

void HistoryDialog::keyPressEvent(QKeyEvent* event) {
    // QDialog would close on these keys, so they are accepted here and do not reach it.
    if (isEnterOrEscape(event->key())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace zorvik
