/*
 * Hosts the three record pages and the buttons that change which record they show. The dialog
 * holds no record itself: the position is the current page and currentRecordIndex in the
 * workspace's database state, and the pages read it again in refillPages(). Each move therefore
 * changes the database state first and refills afterwards. A started call brings the status list
 * to the front, at once or, when the dialog is not visible yet, on its next show.
 */
#include "app/record/record_dialog.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "app/customer/customer_layout.h"
#include "app/qt/qt_text.h"
#include "app/record/company_details_page.h"
#include "app/record/contact_page.h"
#include "app/record/record_view.h"
#include "app/record/registration_page.h"
#include "crm/china_time.h"
#include "crm/customer_store.h"
#include "crm/next_company.h"
#include "db/database_state.h"
#include "db/paging_commands.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "startup/workspace.h"

namespace zorvik {

// On a page of 5 records the last slot is 4: next from 3 gives 4, next from 4 gives -1. With no
// current record (-1), next goes to slot 0 while first and previous give -1. On an empty page
// lastSlot is -1, so every move from -1 or above gives -1.
int recordMoveTarget(RecordMove move, int current, int recordsOnPage) {
    const int lastSlot = recordsOnPage - 1;
    switch (move) {
        case RecordMove::first:
            return current <= 0 ? -1 : 0;
        case RecordMove::previous:
            return current <= 0 ? -1 : current - 1;
        case RecordMove::next:
            return current >= lastSlot ? -1 : current + 1;
        case RecordMove::last:
            return current >= lastSlot ? -1 : lastSlot;
    }
    return -1;
}

RecordDialog::RecordDialog(Workspace& workspace, const platform::WindowPorts& ports,
                           QWidget* parent)
    : QDialog(parent), workspace_(workspace), ports_(ports) {
    setFont(dialogFont());
    setWindowTitle(qtLiteral("当前记录"));
    const DialogUnits du(dialogFont());
    setFixedSize(du.x(396), du.y(336));

    tabs_ = new QTabWidget(this);
    tabs_->setGeometry(du.rect(5, 5, 386, 290));
    // Each page fills itself from the current record as it is created.
    const DatabaseState& db = workspace.database();
    // The pages are made without a parent; addTab hands them to the tab widget, which then owns
    // them.
    contact_ = new ContactPage(workspace, ports);
    details_ = new CompanyDetailsPage(db);
    registration_ = new RegistrationPage(db);
    tabs_->addTab(contact_, qtLiteral("联系方式/营销记录"));
    tabs_->addTab(details_, qtLiteral("  公司详细信息  "));
    tabs_->addTab(registration_, qtLiteral("  工商注册信息  "));
    tabs_->setCurrentIndex(0);

    placeGroup(this, du, "当前页各条记录", 5, 299, 246, 32);
    first_ = placeButton(this, du, "首条记录(&F)", 11, 311, 55, 14);
    previous_ = placeButton(this, du, "上一条(&P)", 71, 311, 55, 14);
    next_ = placeButton(this, du, "下一条(&N)", 131, 311, 55, 14);
    last_ = placeButton(this, du, "末条记录(&L)", 191, 311, 55, 14);
    close_ = placeButton(this, du, "关闭(&C)", 331, 311, 60, 14);
    connect(first_, &QPushButton::clicked, this, [this] { move(RecordMove::first); });
    connect(previous_, &QPushButton::clicked, this, [this] { move(RecordMove::previous); });
    connect(next_, &QPushButton::clicked, this, [this] { move(RecordMove::next); });
    connect(last_, &QPushButton::clicked, this, [this] { move(RecordMove::last); });
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);

    // Right of the group of page moves, where nothing else stands: the time of a call
    // started from the dialog or the grid, and the walk down the list.
    callTime_ = new QLabel(this);
    callTime_->setGeometry(du.rect(256, 300, 135, 9));
    nextCompany_ = placeButton(this, du, "下一家(&X)", 256, 311, 60, 14);
    // Decided once, from the view mode at the time the dialog is created.
    nextCompany_->setEnabled(db.viewMode() != kViewWholeDatabase);
    connect(nextCompany_, &QPushButton::clicked, this, [this] { nextCompany(); });
    connect(contact_, &ContactPage::callStarted, this, [this] { showCallStarted(); });
}

void RecordDialog::nextCompany() {
    DatabaseState& db = workspace_.database();
    const int place =
        nextCompanyWithoutVersion(db, workspace_.customers(), currentPlace(db), chinaToday());
    if (place < 0) {
        ports_.messages.showMessage(platform::toGbk("后面没有今天还未记录的公司了"));
        return;
    }
    // `place` counts from 0 through the whole set and pages count from 1. With 20 records to a
    // page, place 45 is on page 45 / 20 + 1 = 3, in slot 45 % 20 = 5.
    const int page = place / db.pageSize() + 1;
    if (page != db.currentPageNo()) {
        const PageMove m = jumpToPage(db, page, ports_.messages);
        // When the page move fails, the dialog leaves before touching the index, the call time or
        // the pages.
        if (!m.moved || m.records == nullptr) return;
        // No page shower need be set; an empty function would throw when called.
        if (showPage_) showPage_(m);
    }
    // Set after the page move, because the slot counts within the new page, and before the refill,
    // which reads it.
    db.setCurrentRecordIndex(place % db.pageSize());
    callTime_->clear();
    refillPages();
}

void RecordDialog::showCallStarted() {
    const platform::SystemTime t = chinaNow();
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    // The caption and the digits are joined as GBK bytes and converted together; the digits are
    // plain ASCII, which is the same in GBK.
    callTime_->setText(toQt(platform::toGbk("拨打时间: ") + text));
    tabs_->setCurrentIndex(0);
    // A dialog that is not on screen cannot take the focus yet, so the wish is remembered for
    // showEvent.
    if (isVisible())
        contact_->statusList()->setFocus(Qt::OtherFocusReason);
    else
        focusStatusOnShow_ = true;
}

void RecordDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!focusStatusOnShow_) return;
    // Cleared at once, so that a later show without a new call does not move the focus.
    focusStatusOnShow_ = false;
    // Runs when control is back in the event loop, after the show has been handled, so that the
    // focus set while the dialog opens does not replace this one. The timer is bound to the status
    // list and is dropped if the list is destroyed first.
    QTimer::singleShot(0, contact_->statusList(),
                       [this] { contact_->statusList()->setFocus(Qt::OtherFocusReason); });
}

void RecordDialog::move(RecordMove m) {
    DatabaseState& db = workspace_.database();
    const int target = recordMoveTarget(m, db.currentRecordIndex(), recordsOnCurrentPage(db));
    if (target < 0) {
        const bool backwards = m == RecordMove::first || m == RecordMove::previous;
        ports_.messages.showMessage(
            platform::toGbk(backwards ? "已是本页第一条记录" : "已是本页最后一条记录"));
        return;
    }
    db.setCurrentRecordIndex(target);
    // The time belongs to a call of the company being left.
    callTime_->clear();
    refillPages();
}

void RecordDialog::refillPages() {
    contact_->refillPage();
    details_->refillPage();
    registration_->refillPage();
}

void RecordDialog::keyPressEvent(QKeyEvent* event) {
    // Accepting the key here keeps QDialog from closing the dialog and its edits with it.
    if (isEnterOrEscape(event->key())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace zorvik
