// The record dialog "当前记录": moving through a page, the three tabs, saving and
// cancelling the marketing record, the note's Enter key, notes GBK cannot hold, the web
// site buttons, the history of versions, and the grid's double-click that opens it.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <optional>

#include "app/customer/customer_management.h"
#include "app/grid/result_grid.h"
#include "app/record/company_details_page.h"
#include "app/record/contact_page.h"
#include "app/record/history_dialog.h"
#include "app/record/record_dialog.h"
#include "app/record/registration_page.h"
#include "app/shell/main_window.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"
#include "startup/workspace.h"
#include "support/accessible_names.h"
#include "support/customer_fixture.h"
#include "support/modal_dialog.h"

using namespace zorvik;
using namespace zorvik::testing;

namespace {

// Stores the values as given, without checking ranges. Any other field of SystemTime is left
// untouched.
platform::SystemTime timeOf(int year, int month, int day, int hour, int minute, int second) {
    platform::SystemTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

}  // namespace

// Opens the dialog on the last page of a 37-record database, so that a slot and its record always
// differ by 30, and drives it by clicks and keys. Results are read from the boxes, from the
// recorded messages and, for saves, from the marketing store itself, which tells a value that is
// merely shown from one that was kept.
class CustomerRecordDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CustomerDatabase> db_;
    // Empty until a test opens it, since each test chooses its own record.
    std::unique_ptr<RecordDialog> dialog_;
    platform::RecordingMessageSink& messages_ = platform::recordingMessages();
    std::optional<platform::ScopedClock> clock_;  // the time a test sets, until its cleanup

    // The clock stands at the given time (UTC) until the test ends or sets another.
    void setClock(int year, int month, int day, int hour, int minute, int second) {
        const platform::SystemTime t = timeOf(year, month, day, hour, minute, second);
        // The lambda holds its own copy of t, because the clock is read after this function has
        // returned. emplace ends the previous clock before it starts the new one, so a test may
        // set the time several times.
        clock_.emplace([t] { return t; });
    }

    // 37 records: the last page holds records 30 to 36.
    void openOnLastPage(int slot) {
        // The page is set before the slot, because the slot counts within the current page from 0
        // to 6. Slot 3 is record 33.
        db_->workspace().database().goLastPage();
        db_->workspace().database().setCurrentRecordIndex(slot);
        // On a second call the new dialog is built first and the old one destroyed afterwards, so
        // what it shows comes from the workspace and not from the old widgets.
        dialog_ = std::make_unique<RecordDialog>(
            db_->workspace(),
            platform::WindowPorts{platform::messages(), platform::fields(), platform::urlOpener()});
        dialog_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    }
    // Asks the dialog each time instead of keeping a pointer, so it stays right after a test
    // reopens the dialog. A dialog must be open.
    ContactPage* contact() const { return dialog_->contactPage(); }
    QString shownName() const { return contact()->companyNameBox()->text(); }
    // Takes the index in the database counted from 0, not the record number.
    QString nameOf(int record) const { return qt("客户公司") + QString::number(record); }
    // The box is cleared first because a record without a note shows "无营销记录" there, and the typed
    // text would otherwise be mixed with it.
    void typeNote(const QString& text) {
        contact()->noteBox()->clear();
        typeText(contact()->noteBox(), text);
    }

  private slots:
    void init() {
        platform::setMessageSink(nullptr);
        db_ = std::make_unique<CustomerDatabase>(customerRecords(37));
        QVERIFY(db_->opened());
        messages_.clear();
    }

    // The dialog goes before the database because it works on the workspace inside it. The clock
    // goes last, so the set time still holds while the other two are being destroyed.
    void cleanup() {
        dialog_.reset();
        db_.reset();
        clock_.reset();
    }

    void everyBoxOfTheDialogIsReadByItsLabel() {
        openOnLastPage(0);
        // An empty list means that no box lacks a name. The next check reads one name, so that the
        // helper is also seen to return the label's text, colon included.
        QCOMPARE(testing::unnamedBoxes(dialog_.get()), QStringList());
        QCOMPARE(testing::accessibleName(contact()->companyNameBox()), qt("公司名称:"));
    }

    void movesThroughAPageOfSevenRecords() {
        openOnLastPage(0);
        QCOMPARE(dialog_->windowTitle(), qt("当前记录"));
        QCOMPARE(dialog_->tabs()->tabText(0), qt("联系方式/营销记录"));
        QCOMPARE(dialog_->tabs()->tabText(1), qt("  公司详细信息  "));
        QCOMPARE(dialog_->tabs()->tabText(2), qt("  工商注册信息  "));
        QCOMPARE(shownName(), nameOf(30));

        // One click and what must hold after it. A refused move keeps the index and gives exactly
        // one message.
        struct Step {
            QPushButton* button;
            int index;            // currentRecordIndex afterwards
            const char* message;  // nullptr when the move happens
        };
        // The steps form a chain, each starting where the one before ended: 0, 0, 1, 6, 6, 6, 5,
        // 0. The first and last buttons are also refused with a message when the record is already
        // there, so reordering the rows changes what is expected.
        const Step steps[] = {
            {dialog_->firstButton(), 0, "已是本页第一条记录"},
            {dialog_->previousButton(), 0, "已是本页第一条记录"},
            {dialog_->nextButton(), 1, nullptr},
            {dialog_->lastButton(), 6, nullptr},
            {dialog_->nextButton(), 6, "已是本页最后一条记录"},
            {dialog_->lastButton(), 6, "已是本页最后一条记录"},
            {dialog_->previousButton(), 5, nullptr},
            {dialog_->firstButton(), 0, nullptr},
        };
        for (const Step& step : steps) {
            // Cleared for each step so that a message from an earlier refusal cannot pass for one
            // from this click.
            messages_.clear();
            QTest::mouseClick(step.button, Qt::LeftButton);
            // The slot in the database, the name and the record number must all move together.
            // After the fourth step the slot is 6 and the boxes show record 36.
            QCOMPARE(db_->workspace().database().currentRecordIndex(), step.index);
            QCOMPARE(shownName(), nameOf(30 + step.index));
            QCOMPARE(contact()->recordNoBox()->text(),
                     QString::number(db_->records()[30 + step.index].recordNo));
            if (step.message != nullptr)
                QCOMPARE(messages_.messages(), std::vector<std::string>{gbk(step.message)});
            else
                QVERIFY(messages_.messages().empty());
        }
    }

    void showsContactFieldsAndNoMarketingRecord() {
        openOnLastPage(3);
        const CompanyRecord& r = db_->records()[33];
        QVERIFY(contact()->recordNoBox()->isReadOnly());
        QVERIFY(contact()->recordNoBox()->font().bold());
        // A font sized in points reports a pixel size of -1, so this checks that the size was set
        // in pixels.
        QCOMPARE(contact()->recordNoBox()->font().pixelSize() > 0, true);
        // The boxes count from 0 and the record's fields from 1: phoneBox(0) shows phone1 and
        // mobileBox(2) shows mobile3.
        QCOMPARE(contact()->phoneBox(0)->text(), QString::fromLatin1(r.phone1));
        QCOMPARE(contact()->phoneBox(1)->text(), QString::fromLatin1(r.phone2));
        QCOMPARE(contact()->mobileBox(2)->text(), QString::fromLatin1(r.mobile3));
        QCOMPARE(contact()->faxBox(0)->text(), QString::fromLatin1(r.fax1));
        QCOMPARE(contact()->noteBox()->toPlainText(), qt("无营销记录"));
        QCOMPARE(contact()->timeLabel()->text(), qt("无"));
        QCOMPARE(contact()->statusList()->count(), 9);
        QCOMPARE(contact()->statusList()->itemText(0), qt("未联系"));
        QCOMPARE(contact()->statusList()->itemText(8), qt("不在服务区"));
        QCOMPARE(contact()->statusList()->currentIndex(), 0);
    }

    void savesANoteThatIsThereAfterReopening() {
        openOnLastPage(2);
        typeNote(qt("已寄样品"));
        contact()->statusList()->setCurrentIndex(1);
        // The time is chosen so that adding eight hours changes the day, the month and the year
        // together.
        setClock(2026, 12, 31, 20, 30, 5);  // 4:30:05 the next morning in UTC+8
        QTest::mouseClick(contact()->saveButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("保存成功!"));
        // The parts are written without leading zeros, so minute 30 and second 5 give "30:5".
        QCOMPARE(contact()->timeLabel()->text(), QStringLiteral("2027-1-1 4:30:5"));

        // Closing only hides the dialog here. The next call builds another one, so the note,
        // status and time it shows must have come from the store.
        QTest::mouseClick(dialog_->closeButton(), Qt::LeftButton);
        QVERIFY(!dialog_->isVisible());
        openOnLastPage(2);
        QCOMPARE(contact()->noteBox()->toPlainText(), qt("已寄样品"));
        QCOMPARE(contact()->statusList()->currentIndex(), 1);
        QCOMPARE(contact()->timeLabel()->text(), QStringLiteral("2027-1-1 4:30:5"));

        // The neighbour has no record of its own.
        QTest::mouseClick(dialog_->nextButton(), Qt::LeftButton);
        QCOMPARE(contact()->noteBox()->toPlainText(), qt("无营销记录"));
    }

    void aFailedSaveSaysSoAndShowsTheStore() {
        openOnLastPage(3);
        typeNote(qt("存不下的备注"));
        // The store is closed after the dialog has opened, so only the save meets the failure.
        db_->workspace().marketing().close();  // the store cannot take the save
        QTest::mouseClick(contact()->saveButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("保存失败!"));
        // After a failed save the page shows what the store holds, here nothing, and the typed
        // note is gone. A note refused for its characters is treated differently and stays in the
        // box.
        QCOMPARE(contact()->noteBox()->toPlainText(), qt("无营销记录"));
        QCOMPARE(contact()->timeLabel()->text(), qt("无"));
    }

    void cancelAndTabSwitchDropUnsavedEdits() {
        openOnLastPage(1);
        typeNote(qt("草稿"));
        contact()->statusList()->setCurrentIndex(4);
        // The company name belongs to the record and not to the marketing data, yet Cancel puts it
        // back as well.
        contact()->companyNameBox()->setText(qt("改过的名称"));
        QTest::mouseClick(contact()->cancelButton(), Qt::LeftButton);
        QCOMPARE(contact()->noteBox()->toPlainText(), qt("无营销记录"));
        QCOMPARE(contact()->statusList()->currentIndex(), 0);
        QCOMPARE(shownName(), nameOf(31));

        typeNote(qt("又一个草稿"));
        // Leaving the tab is enough to drop the draft: on return the page shows the stored state,
        // with no question asked.
        dialog_->tabs()->setCurrentIndex(1);
        QVERIFY(!contact()->isVisible());
        dialog_->tabs()->setCurrentIndex(0);
        QCOMPARE(contact()->noteBox()->toPlainText(), qt("无营销记录"));
        // The boxes alone could hide a save made in passing, so the store is asked directly.
        // Marketing records are looked up by record number, not by position.
        MarketingRecord stored;
        QVERIFY(!db_->workspace().marketing().load(db_->records()[31].recordNo, stored));
    }

    void showsCompanyDetails() {
        openOnLastPage(0);  // record 30: oemFlag 0
        dialog_->tabs()->setCurrentIndex(1);
        CompanyDetailsPage* details = dialog_->detailsPage();
        QVERIFY(details->isVisible());
        QCOMPARE(details->boxes().size(), std::size_t(24));
        QCOMPARE(details->boxes()[0]->text(), qt("有限责任公司"));
        // Records 30, 31 and 32 have oemFlag 0, 1 and 2, and only the value 1 is shown as "是".
        QCOMPARE(details->boxes()[9]->text(), qt("否"));
        QCOMPARE(details->boxes()[11]->text(), QStringLiteral("3"));
        QCOMPARE(details->boxes()[13]->text(), QStringLiteral("2"));
        QCOMPARE(details->mainProductsBox()->toPlainText(), qt("电子元件30"));
        QCOMPARE(details->profileBox()->toPlainText(), qt("公司简介30"));
        // The tab stays open while moving, so the page has to fill itself again for the new
        // record.
        QTest::mouseClick(dialog_->nextButton(), Qt::LeftButton);  // record 31: oemFlag 1
        QCOMPARE(details->boxes()[9]->text(), qt("是"));
        QTest::mouseClick(dialog_->nextButton(), Qt::LeftButton);  // record 32: oemFlag 2
        QCOMPARE(details->boxes()[9]->text(), qt("否"));
        QVERIFY(details->boxes()[0]->isReadOnly());
    }

    void showsBothRegistrationForms() {
        openOnLastPage(0);  // record 30: enterprise form
        dialog_->tabs()->setCurrentIndex(2);
        RegistrationPage* reg = dialog_->registrationPage();
        QCOMPARE(reg->enterpriseBoxes()[0]->text(), qt("注册公司30"));
        QCOMPARE(reg->enterpriseBoxes()[1]->text(), QStringLiteral("11000030"));
        QCOMPARE(reg->enterpriseBoxes()[3]->text(), qt("李四"));
        QCOMPARE(reg->businessScopeBox()->toPlainText(), qt("经营范围30"));
        // A record uses one of the two forms, and the boxes of the other must be empty.
        for (QLineEdit* box : reg->personalBoxes()) QVERIFY(box->text().isEmpty());

        QTest::mouseClick(dialog_->nextButton(), Qt::LeftButton);  // record 31: personal form
        QCOMPARE(reg->personalBoxes()[0]->text(), qt("王五31"));
        QCOMPARE(reg->personalBoxes()[1]->text(), qt("女"));
        QCOMPARE(reg->personalBoxes()[2]->text(), QStringLiteral("1101011980010131"));
        // These boxes held record 30 a moment ago, so this checks that moving on clears them and
        // does not just fill the personal form.
        for (QLineEdit* box : reg->enterpriseBoxes()) QVERIFY(box->text().isEmpty());
        QVERIFY(reg->businessScopeBox()->toPlainText().isEmpty());
    }

    void enterInTheMiddleOfTheNoteBreaksTheLineAtTheEnd() {
        openOnLastPage(4);
        typeNote(qt("第一行"));
        QTextCursor cursor = contact()->noteBox()->textCursor();
        // Puts the cursor after the first character. An ordinary editor would split the text there
        // into "第" and "一行", while this box adds the break at the end of the note.
        cursor.setPosition(1);
        contact()->noteBox()->setTextCursor(cursor);
        QTest::keyClick(contact()->noteBox(), Qt::Key_Return);
        QCOMPARE(contact()->noteBox()->toPlainText(), qt("第一行\n"));
        // The cursor follows to the end, position 4 after three characters and the break, so the
        // next typing starts on the new line.
        QCOMPARE(contact()->noteBox()->textCursor().position(),
                 contact()->noteBox()->toPlainText().size());
        typeText(contact()->noteBox(), qt("第二行"));
        // The Enter key of the number pad must act like Return.
        QTest::keyClick(contact()->noteBox(), Qt::Key_Enter);
        QVERIFY(dialog_->isVisible());  // Enter closed nothing
        QTest::mouseClick(contact()->saveButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("保存成功!"));

        MarketingRecord stored;
        QVERIFY(db_->workspace().marketing().load(db_->records()[34].recordNo, stored));
        // Each line break becomes CR LF on saving and is turned back for display, so the two Enter
        // presses give two pairs.
        QCOMPARE(stored.note, gbk("第一行\r\n第二行\r\n"));  // CR LF in the journal
        QCOMPARE(contact()->noteBox()->toPlainText(),
                 qt("第一行\n第二行\n"));  // shown as line breaks
    }

    void refusesANoteThatGbkCannotHold() {
        openOnLastPage(5);
        // GBK has no code for the emoji, though it can hold the three characters before it.
        typeNote(qt("好客户😀"));
        QTest::mouseClick(contact()->saveButton(), Qt::LeftButton);
        // The whole list is compared, so the refusal must be the only message, with no report of a
        // saved note beside it.
        QCOMPARE(messages_.messages(),
                 std::vector<std::string>{gbk("备注中含有无法保存的字符，请删除后再保存。")});
        QCOMPARE(contact()->noteBox()->toPlainText(), qt("好客户😀"));  // kept for the user to mend
        MarketingRecord stored;
        // Nothing is stored, not even the part of the note that GBK can hold.
        QVERIFY(!db_->workspace().marketing().load(db_->records()[35].recordNo, stored));
    }

    void listsEveryVersionInTheHistory() {
        openOnLastPage(6);
        // The second note has two lines so that the list, which shows just the first line, can be
        // told apart from the full note view.
        const char* notes[3] = {"第一次联系", "第二次联系\n约了面谈", "第三次联系"};
        for (int i = 0; i < 3; ++i) {
            // Each version is saved a day later at 1:02:03 UTC, which is shown as 9:2:3 in UTC+8.
            // The status goes up with it, from 1 to 3, so every row of the history is different.
            setClock(2026, 3, 10 + i, 1, 2, 3);
            typeNote(qt(notes[i]));
            contact()->statusList()->setCurrentIndex(i + 1);
            QTest::mouseClick(contact()->saveButton(), Qt::LeftButton);
            QCOMPARE(messages_.lastMessage(), gbk("保存成功!"));
        }
        QStringList times, statuses, firstLines, wholeNotes;
        // The click does not return while the history is open, so the second function works on it
        // in the meantime. It only collects texts: a failed QCOMPARE in there would leave just
        // that function, so the comparing is done after the dialog has closed.
        const bool seen = whileModal<HistoryDialog>(
            [&] { QTest::mouseClick(contact()->historyButton(), Qt::LeftButton); },
            [&](HistoryDialog& history) {
                QTest::keyClick(&history, Qt::Key_Escape);  // closes nothing
                QTest::keyClick(&history, Qt::Key_Return);
                // If one of the keys did close the history, the lists stay empty and the
                // comparisons below fail.
                if (!history.isVisible()) return;
                QTreeWidget* list = history.versionList();
                for (int i = 0; i < list->topLevelItemCount(); ++i) {
                    times << list->topLevelItem(i)->text(0);
                    statuses << list->topLevelItem(i)->text(1);
                    firstLines << list->topLevelItem(i)->text(2);
                    // The note view follows the current row, so each row has to be selected before
                    // its full text can be read.
                    list->setCurrentItem(list->topLevelItem(i));
                    wholeNotes << history.noteView()->toPlainText();
                }
            });
        QVERIFY(seen);
        // The newest version comes first, so the saved order of days 10, 11 and 12 is reversed
        // here and in the lists below.
        QCOMPARE(times,
                 QStringList({QStringLiteral("2026-3-12 9:2:3"), QStringLiteral("2026-3-11 9:2:3"),
                              QStringLiteral("2026-3-10 9:2:3")}));
        QCOMPARE(statuses, QStringList({qt("错号"), qt("空号"), qt("成功联系")}));
        QCOMPARE(firstLines, QStringList({qt("第三次联系"), qt("第二次联系"), qt("第一次联系")}));
        QCOMPARE(wholeNotes,
                 QStringList({qt("第三次联系"), qt("第二次联系\n约了面谈"), qt("第一次联系")}));
        QVERIFY(dialog_->isVisible());
        // Looking through old versions must not change the page, which still shows the latest
        // note.
        QCOMPARE(contact()->noteBox()->toPlainText(), qt("第三次联系"));
    }

    void visitsTheRecordsOwnWebSites() {
        // Record 0 is used for its web sites, with the second of the three left empty, so the
        // dialog is built here and not through openOnLastPage.
        db_->workspace().database().goFirstPage();
        db_->workspace().database().setCurrentRecordIndex(0);
        dialog_ = std::make_unique<RecordDialog>(
            db_->workspace(),
            platform::WindowPorts{platform::messages(), platform::fields(), platform::urlOpener()});
        dialog_->show();
        // Changes only the box. The button must open the address stored in the record, as the last
        // check shows.
        contact()->websiteBox(2)->setText(QStringLiteral("http://edited.example"));
        QTest::mouseClick(contact()->visitButton(1), Qt::LeftButton);  // empty: nothing
        // init does not clear this recorder, so the test counts on being the only one here that
        // visits sites.
        QVERIFY(platform::recordingUrlOpener().opened().empty());
        QTest::mouseClick(contact()->visitButton(0), Qt::LeftButton);
        QTest::mouseClick(contact()->visitButton(2), Qt::LeftButton);
        QCOMPARE(platform::recordingUrlOpener().opened(),
                 std::vector<std::string>({"www.example.com", "http://example.org/zorvik"}));
    }

    void enterAndEscapeCloseNothing() {
        openOnLastPage(0);
        contact()->companyNameBox()->setFocus();
        QTest::keyClick(contact()->companyNameBox(), Qt::Key_Return);
        QTest::keyClick(contact()->companyNameBox(), Qt::Key_Escape);
        // If Return pressed the focused button, the dialog would move to slot 1, which the index
        // check below would show.
        dialog_->nextButton()->setFocus();
        QTest::keyClick(dialog_->nextButton(), Qt::Key_Return);
        QTest::keyClick(dialog_.get(), Qt::Key_Escape);
        QVERIFY(dialog_->isVisible());
        QCOMPARE(db_->workspace().database().currentRecordIndex(), 0);
        QVERIFY(messages_.messages().empty());
    }

    void theGridsDoubleClickOpensTheDialog() {
        // These are locals, so the window is destroyed before its fields, and both before cleanup
        // drops the database.
        QtWindowFields fields;
        Workspace& workspace = db_->workspace();
        MainWindow window(workspace, platform::messages(), fields, platform::urlOpener());
        attachCustomerManagement(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Fills the grid with the last page, whose seven records take rows 1 to 7.
        window.fillGrid(db_->workspace().database().goLastPage());
        ResultGrid* grid = window.resultGrid();
        // Row 3 is slot 2, since rows count from 1 and slots from 0, and therefore record 32.
        const QPoint row3 = grid->cellSpot(3, 1).centre;
        QString shown;
        // The dialog opened by the double-click is modal and holds up the first function, so the
        // second one reads and moves it while it is open.
        const bool seen = whileModal<RecordDialog>(
            [&] { QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, row3); },
            [&](RecordDialog& d) {
                shown = d.contactPage()->companyNameBox()->text();
                // Moves from slot 2 to slot 3. The dialog and the main window share the database
                // state, so the new position remains after closing.
                QTest::mouseClick(d.nextButton(), Qt::LeftButton);
            });
        QVERIFY(seen);
        QCOMPARE(shown, nameOf(32));
        QCOMPARE(db_->workspace().database().currentRecordIndex(),
                 3);  // moved in the dialog, kept after it closed

        // An empty row opens nothing.
        const QPoint row9 = grid->cellSpot(9, 1).centre;
        // Row 9 lies beyond the seven records. whileModal must return false here, so the second
        // function has nothing to do.
        QVERIFY(!whileModal<RecordDialog>(
            [&] { QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, row9); },
            [](RecordDialog&) {}));
    }
};

// Each test source has its own main, made by this macro with a QApplication for the widgets.
QTEST_MAIN(CustomerRecordDialogTest)
#include "customer_record_dialog_test.moc"
