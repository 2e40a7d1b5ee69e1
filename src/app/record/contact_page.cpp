/*
 * Shows the current company's contact data together with its marketing note, status and call-back
 * time, and saves the latter three. refillPage() is the single path from the stores to the
 * widgets; it also takes a snapshot (the shown... members) that edited() compares with and that
 * tells onSave() which company to write. Calls and website visits read the number or address from
 * the current record, not from the box's text. Message boxes and dialogs run their own event
 * loops, so other events can reach the page while one is open.
 */
#include "app/record/contact_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <cstdio>

#include "app/customer/call_commands.h"
#include "app/customer/customer_layout.h"
#include "app/qt/qt_text.h"
#include "app/record/history_dialog.h"
#include "app/record/record_view.h"
#include "crm/callback_commands.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/phone_call.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

// In dialog units. Captions end at 8 + 42 = 50, two units before the boxes; a box 318 wide reaches
// the right edge at 370.
constexpr int kLabelX = 8, kLabelW = 42, kBoxX = 52, kRowH = 12;

QLineEdit* row(QWidget* page, const DialogUnits& du, const char* caption, int y, int w) {
    QLabel* label = placeLabel(page, du, caption, kLabelX, y + 2, kLabelW, 9);
    QLineEdit* box = placeLineEdit(page, du, kBoxX, y, w, kRowH, false);
    label->setBuddy(box);
    return box;
}

// "移动电话:" and box 1 give "移动电话1".
QString numberedName(QString caption, int index) {
    if (caption.endsWith(QLatin1Char(':'))) caption.chop(1);
    return caption + QString::number(index + 1);
}

// Seconds are left at zero, so a time of whole minutes comes back unchanged through
// callbackTimeShown().
QDateTime shownCallbackTime(const CallbackTime& t) {
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute));
}

CallbackTime callbackTimeShown(const QDateTime& shown) {
    const QDate d = shown.date();
    const QTime t = shown.time();
    return CallbackTime{d.year(), d.month(), d.day(), t.hour(), t.minute()};
}

// Numbers are not padded: 5 March 2024, 09:07:02 gives "2024-3-5 9:7:2". The casts give %d the int
// it requires, whatever the header's field types are.
std::string changeTime(const MarketingEntryHeader& h) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", static_cast<int>(h.year),
                  static_cast<int>(h.month), static_cast<int>(h.day), static_cast<int>(h.hour),
                  static_cast<int>(h.minute), static_cast<int>(h.second));
    return text;
}

}  // namespace

// Line ends are first brought to "\n" and only then widened, so "a\r\nb\rc" becomes "a\nb\nc" and
// then "a\r\nb\r\nc". Replacing single "\r" first would turn one "\r\n" into two line breaks. The
// result is false when GBK cannot hold the text.
bool noteTextForJournal(const QString& shown, std::string& gbk) {
    QString text = shown;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar(u'\r'), QChar(u'\n'));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return tryGbkFromQt(text, gbk);
}

ContactPage::ContactPage(Workspace& workspace, const platform::WindowPorts& ports, QWidget* parent)
    : QWidget(parent), workspace_(workspace), ports_(ports) {
    setFont(dialogFont());
    const DialogUnits du(dialogFont());
    placeGroup(this, du, "联系方式", 3, 2, 374, 168);

    QLabel* recordNoLabel = placeLabel(this, du, "公司编号:", kLabelX, 16, kLabelW, 9);
    recordNo_ = placeLineEdit(this, du, kBoxX, 13, 80, 15, true);
    recordNoLabel->setBuddy(recordNo_);
    recordNo_->setFont(arialLogicalFont(18, 12, true));
    QLabel* postcodeLabel = placeLabel(this, du, "邮编:", 140, 16, 24, 9);
    postcode_ = placeLineEdit(this, du, 164, 14, 50, kRowH, false);
    postcodeLabel->setBuddy(postcode_);
    QLabel* nameLabel = placeLabel(this, du, "姓名:", 222, 16, 24, 9);
    contactName_ = placeLineEdit(this, du, 246, 14, 52, kRowH, false);
    nameLabel->setBuddy(contactName_);
    QLabel* sexLabel = placeLabel(this, du, "性别:", 304, 16, 24, 9);
    sex_ = placeLineEdit(this, du, 328, 14, 42, kRowH, false);
    sexLabel->setBuddy(sex_);

    companyName_ = row(this, du, "公司名称:", 32, 318);
    address_ = row(this, du, "公司地址:", 47, 318);
    department_ = row(this, du, "部门:", 62, 146);
    QLabel* positionLabel = placeLabel(this, du, "职位:", 204, 64, 24, 9);
    position_ = placeLineEdit(this, du, 228, 62, 142, kRowH, false);
    positionLabel->setBuddy(position_);

    // Pointers to the member arrays let one loop fill all three. The lines lie at y = 77, 92 and
    // 107, the boxes at x = 52, 160 and 268, the last ending at 370.
    const char* tripleCaptions[3] = {"移动电话:", "固定电话:", "传真:"};
    std::array<QLineEdit*, 3>* triples[3] = {&mobile_, &phone_, &fax_};
    for (int r = 0; r < 3; ++r) {
        const int y = 77 + 15 * r;
        QLabel* caption = placeLabel(this, du, tripleCaptions[r], kLabelX, y + 2, kLabelW, 9);
        for (int i = 0; i < 3; ++i) {
            QLineEdit* box = placeLineEdit(this, du, kBoxX + 108 * i, y, 102, kRowH, false);
            (*triples[r])[i] = box;
            // One caption for three boxes: each is read by it and its number.
            box->setAccessibleName(numberedName(caption->text(), i));
            // Its own context menu gains the call; Ctrl+Return in it calls too.
            box->setContextMenuPolicy(Qt::CustomContextMenu);
            // Each request builds a new menu, and exec() returns only when it closes; without
            // deleteLater() the menus would pile up for as long as the box lives.
            connect(box, &QWidget::customContextMenuRequested, this, [this, box](const QPoint& p) {
                QMenu* menu = numberBoxMenu(box);
                menu->exec(box->mapToGlobal(p));
                menu->deleteLater();
            });
            // Sends the box's key presses through eventFilter(), which looks for the call
            // shortcut.
            box->installEventFilter(this);
        }
    }
    QLabel* websiteLabel = placeLabel(this, du, "公司主页:", kLabelX, 124, kLabelW, 9);
    for (int i = 0; i < 3; ++i) {
        const int y = 122 + 15 * i;
        website_[i] = placeLineEdit(this, du, kBoxX, y, 254, kRowH, false);
        website_[i]->setAccessibleName(numberedName(websiteLabel->text(), i));
        visit_[i] = placeButton(this, du, "访问网站", 310, y, 60, kRowH);
        connect(visit_[i], &QPushButton::clicked, this, [this, i] { onVisit(i); });
    }

    QGroupBox* noteGroup = placeGroup(this, du, "营销记录", 3, 174, 374, 86);
    note_ = new QPlainTextEdit(this);
    note_->setAccessibleName(noteGroup->title());
    note_->setGeometry(du.rect(8, 186, 262, 54));
    note_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control instead of being typed into the note.
    note_->setTabChangesFocus(true);
    note_->installEventFilter(this);
    QLabel* statusLabel = placeLabel(this, du, "营销状态:", 276, 187, 44, 9);
    status_ = new QComboBox(this);
    statusLabel->setBuddy(status_);
    status_->setGeometry(du.rect(276, 198, 94, 14));
    // The combo box index is saved as the status number, so entries must follow the numbering
    // without gaps. An empty name therefore ends the list; skipping it would shift every later
    // status by one.
    for (int i = 0; i < marketingStatusCount(); ++i) {
        const std::string name = marketingStatusName(i);
        if (name.empty()) break;
        status_->addItem(toQt(name));
    }
    cancel_ = placeButton(this, du, "取消(&Z)", 276, 218, 45, 14);
    save_ = placeButton(this, du, "保存(&S)", 276, 236, 45, 14);
    history_ = placeButton(this, du, "历史记录(&H)", 325, 236, 45, 14);
    // Cancelling reloads the stored values over whatever was typed.
    connect(cancel_, &QPushButton::clicked, this, [this] { refillPage(); });
    connect(save_, &QPushButton::clicked, this, [this] { onSave(); });
    connect(history_, &QPushButton::clicked, this, [this] { onHistory(); });
    placeLabel(this, du, "最后修改时间:", 8, 245, 60, 9);
    time_ = new QLabel(this);
    time_->setGeometry(du.rect(68, 245, 70, 9));
    // The call-back sits on the line of the time of change, right of the time.
    callbackBox_ = new QCheckBox(qtLiteral("回访时间(&B)"), this);
    callbackBox_->setGeometry(du.rect(139, 243, 54, 12));
    callbackTime_ = new QDateTimeEdit(this);
    callbackTime_->setGeometry(du.rect(193, 242, 79, 13));
    callbackTime_->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    callbackTime_->setCalendarPopup(true);
    callbackTime_->setAccessibleName(
        callbackBox_->text().remove(QLatin1Char('&')));  // read by its check box
    connect(callbackBox_, &QCheckBox::toggled, callbackTime_, &QWidget::setEnabled);

    // Comes last, since it writes to nearly every widget made above and takes the first snapshot.
    refillPage();
}

// Overwrites all the boxes, unsaved input included; a caller that must keep the user's edits asks
// edited() first, as colleagueSaved() does.
void ContactPage::refillPage() {
    const CompanyRecord* record = currentDialogRecord(workspace_.database());
    MarketingRecord marketing;
    // The null test comes first, so the store is asked only when there is a record number to ask
    // for.
    const bool hasMarketing = record != nullptr && workspace_.customers().loadMarketingRecord(
                                                       record->recordNo, marketing);
    if (hasMarketing) {
        const int s = marketing.header.status;
        // A stored status outside the list selects nothing (-1): with 6 entries, 0 to 5 are
        // selected as they are and 6 gives -1.
        status_->setCurrentIndex(s >= 0 && s < status_->count() ? s : -1);
        showText(note_, marketing.note);
        time_->setText(toQt(changeTime(marketing.header)));
    } else {
        status_->setCurrentIndex(status_->count() > 0 ? 0 : -1);
        showText(note_, platform::toGbk("无营销记录"));
        time_->setText(toQt(platform::toGbk("无")));
    }
    CallbackTime due;
    const bool hasDue =
        record != nullptr && workspace_.customers().loadCallback(record->recordNo, due);
    // Without a stored call-back the proposed time is filled in but left unticked and disabled,
    // ready for the user to tick the box.
    callbackTime_->setDateTime(shownCallbackTime(hasDue ? due : proposedCallbackTime()));
    callbackBox_->setChecked(hasDue);
    // Set directly as well, because toggled() is not emitted when the check mark stays as it was.
    // On the first refill without a call-back the signal would leave the time enabled.
    callbackTime_->setEnabled(hasDue);
    shownRecordNo_ = record != nullptr ? record->recordNo : 0;
    // The snapshot is read back from the widgets, not taken from the stored values, because a
    // widget may hold them in another form: the note editor returns line ends as "\n". It must
    // follow the filling above, or edited() would report changes nobody made.
    shownNote_ = note_->toPlainText();
    shownStatus_ = status_->currentIndex();
    shownHasDue_ = hasDue;
    shownDue_ = callbackTime_->dateTime();

    static CompanyRecord blank{};
    const CompanyRecord& r = record != nullptr ? *record : blank;
    showText(recordNo_, record != nullptr ? std::to_string(r.recordNo) : std::string());
    showText(postcode_, fieldText(r.postcode));
    showText(companyName_, fieldText(r.companyName));
    showText(address_, fieldText(r.address));
    showText(contactName_, fieldText(r.contactName));
    showText(sex_, fieldText(r.sex));
    showText(department_, fieldText(r.department));
    showText(position_, fieldText(r.position));
    const char* mobiles[3] = {r.mobile1, r.mobile2, r.mobile3};
    const char* phones[3] = {r.phone1, r.phone2, r.phone3};
    const char* faxes[3] = {r.fax1, r.fax2, r.fax3};
    const char* sites[3] = {r.website1, r.website2, r.website3};
    for (int i = 0; i < 3; ++i) {
        // Going through pointers loses the array size, so it is passed along. The size of a
        // group's first field stands for all three, which must stay equally long.
        showText(mobile_[i], fieldText(mobiles[i], sizeof r.mobile1));
        showText(phone_[i], fieldText(phones[i], sizeof r.phone1));
        showText(fax_[i], fieldText(faxes[i], sizeof r.fax1));
        showText(website_[i], fieldText(sites[i], sizeof r.website1));
    }
}

// Compares values rather than tracking keystrokes: text typed and then removed again counts as
// unedited. Only what onSave() stores is looked at, not the contact boxes.
bool ContactPage::edited() const {
    return note_->toPlainText() != shownNote_ || status_->currentIndex() != shownStatus_ ||
           callbackBox_->isChecked() != shownHasDue_ || callbackTime_->dateTime() != shownDue_;
}

// Another company's save is ignored. For the one on display, a page without edits simply reloads;
// with edits it is left alone and the user is told.
void ContactPage::colleagueSaved(std::uint32_t recordNo) {
    const CompanyRecord* record = currentDialogRecord(workspace_.database());
    if (record == nullptr || record->recordNo != recordNo) return;
    if (!edited()) {
        refillPage();
        return;
    }
    // The message box runs an event loop in which the next such save can arrive; the flag keeps a
    // second box from opening over the first.
    if (telling_) return;
    telling_ = true;
    ports_.messages.showMessage(
        platform::toGbk("同事刚保存了这家公司更新的营销记录（可在历史记录中查看）；您的修改尚未保"
                        "存，保存后两个版本都会留在历史记录中。"));
    telling_ = false;
}

void ContactPage::onSave() {
    // The company the page shows, whatever the page buffer holds by now.
    const std::uint32_t recordNo = shownRecordNo_;
    std::string note;
    // Returns before anything is stored and without a refill, so the note stays in the editor for
    // the user to correct.
    if (!noteTextForJournal(note_->toPlainText(), note)) {
        ports_.messages.showMessage(platform::toGbk("备注中含有无法保存的字符，请删除后再保存。"));
        return;
    }
    const MarketingSaveOutcome outcome =
        recordNo != 0 ? saveMarketingAndCallback(workspace_.customers(), recordNo, note,
                                                 status_->currentIndex(), callbackBox_->isChecked(),
                                                 callbackTimeShown(callbackTime_->dateTime()))
                      : MarketingSaveOutcome::failed;
    for (const std::string& notice : workspace_.customers().takeNotices())
        ports_.messages.showMessage(notice);
    ports_.messages.showMessage(marketingSaveMessage(outcome));
    // Also renews the snapshot, so the page counts as unedited from here on.
    refillPage();
}

void ContactPage::onHistory() {
    const CompanyRecord* record = currentDialogRecord(workspace_.database());
    // Without a record the dialog gets number 0. It lives on the stack and exec() blocks, so it is
    // gone before this method returns.
    HistoryDialog dialog(workspace_.customers(), record != nullptr ? record->recordNo : 0, this);
    dialog.exec();
}

void ContactPage::onVisit(int i) {
    const CompanyRecord* record = currentDialogRecord(workspace_.database());
    if (record == nullptr) return;
    const char* sites[3] = {record->website1, record->website2, record->website3};
    const std::string address = fieldText(sites[i], sizeof record->website1);
    if (!address.empty()) ports_.urls.openUrl(address);
}

// Finds the record's field by the identity of the box: phone_[1] gives phone2. An unknown box, a
// null pointer or a missing record gives an empty string, which eventFilter() uses to tell number
// boxes from everything else.
std::string ContactPage::numberFieldOf(const QLineEdit* box) const {
    const CompanyRecord* r = currentDialogRecord(workspace_.database());
    if (r == nullptr) return {};
    const char* mobiles[3] = {r->mobile1, r->mobile2, r->mobile3};
    const char* phones[3] = {r->phone1, r->phone2, r->phone3};
    const char* faxes[3] = {r->fax1, r->fax2, r->fax3};
    for (int i = 0; i < 3; ++i) {
        if (box == mobile_[i]) return fieldText(mobiles[i], sizeof r->mobile1);
        if (box == phone_[i]) return fieldText(phones[i], sizeof r->phone1);
        if (box == fax_[i]) return fieldText(faxes[i], sizeof r->fax1);
    }
    return {};
}

// The signal is sent only when callNumberField() reports success.
void ContactPage::callFrom(const QLineEdit* box) {
    if (callNumberField(workspace_.folder(), numberFieldOf(box), ports_)) emit callStarted();
}

// The caller disposes of the menu. The call entry appears only if the field yields a number to
// dial; choosing it goes through callFrom(), which reads the record afresh.
QMenu* ContactPage::numberBoxMenu(QLineEdit* box) {
    QMenu* menu = box->createStandardContextMenu();
    const std::string field = numberFieldOf(box);
    if (!dialledNumber(field).empty()) {
        menu->addSeparator();
        addCallEntry(*menu, field, this, [this, box] { callFrom(box); });
    }
    return menu;
}

// The break goes to the end of the note, wherever the caret stands: Enter in the middle of
// "abcdef" leaves the word whole and puts the caret on a new last line. textCursor() returns a
// copy, so the moved cursor has to be set back.
void ContactPage::appendLineBreak() {
    QTextCursor cursor = note_->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\n"));
    note_->setTextCursor(cursor);
    note_->ensureCursorVisible();
}

bool ContactPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == note_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            appendLineBreak();
            // Returning true stops the key here; the editor would otherwise insert a break of its
            // own at the caret.
            return true;
        }
    }
    // The event type is tested first, so the record is read only for key presses. The cast gives
    // null for the note editor, which has no number, and a number box with an empty field keeps
    // its usual key handling.
    if (event->type() == QEvent::KeyPress &&
        !numberFieldOf(qobject_cast<QLineEdit*>(watched)).empty()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad carries KeypadModifier, which is masked out so that
        // Ctrl+Enter works there too. Ctrl+Shift+Return does not match.
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            callFrom(static_cast<QLineEdit*>(watched));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The current record may have changed while the page was hidden, so it is read again on showing.
void ContactPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refillPage();
}

// Hiding the page drops unsaved input: the stored values return and edited() is false afterwards.
void ContactPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    refillPage();
}

}  // namespace zorvik
