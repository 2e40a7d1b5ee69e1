// Call-backs and the marketing statistics in the window: the call-back controls of the
// record dialog (set, change, clear with the marketing record; their place; mnemonics
// unique in the dialog), the entry "待回访(&V) (N)" of the customer page and the start-up
// status line, and the window "营销统计": bars and slices with the counts of the journal,
// clicks that show the companies in the grid, the PNG it saves.
#include <QAbstractButton>
#include <QApplication>
#include <QBarSet>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPieSeries>
#include <QPieSlice>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <map>
#include <memory>
#include <set>

#include "app/customer/customer_management.h"
#include "app/customer/customer_page.h"
#include "app/qt/qt_text.h"
#include "app/record/contact_page.h"
#include "app/record/record_dialog.h"
#include "app/shell/main_menu.h"
#include "app/shell/main_window.h"
#include "app/statistics/marketing_statistics_window.h"
#include "crm/callback_store.h"
#include "crm/category_operations.h"
#include "crm/china_time.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "startup/workspace.h"
#include "support/customer_fixture.h"
#include "support/temp_dir.h"  // writePlainFile, readPlainFile

using namespace zorvik;
using namespace zorvik::testing;

namespace {

void setUtc(int year, int month, int day, int hour, int minute) {
    platform::SystemTime t;
    t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute;
    platform::setClockOverride([t] { return t; });
}

// The mnemonic letter of a caption ("保存(&S)" -> 'S'), or 0.
QChar mnemonicOf(const QString& text) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("&([^&])")).match(text);
    return m.hasMatch() ? m.captured(1).at(0).toUpper() : QChar();
}

}  // namespace

class CallbacksStatisticsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CustomerDatabase> db_;
    platform::RecordingMessageSink& messages_ = platform::recordingMessages();

    std::uint32_t no(int i) const { return db_->records()[i].recordNo; }
    // The call-back store of the database's workspace (the one the window opens).
    CallbackStore& callbacks() const { return db_->workspace().callbacks(); }

  private slots:
    void init() {
        platform::setMessageSink(nullptr);
        db_ = std::make_unique<CustomerDatabase>(customerRecords(37));
        QVERIFY(db_->opened());
        setUtc(2026, 12, 18, 2, 0);  // 10:00 in UTC+8
        QCOMPARE(callbacks().open(platform::currentDirectory()), 0);
        messages_.clear();
    }

    void cleanup() {
        callbacks().close();
        platform::setClockOverride({});
        db_.reset();
    }

    void theDialogSetsChangesAndClearsTheCallback() {
        db_->workspace().database().goFirstPage();
        db_->workspace().database().setCurrentRecordIndex(2);
        RecordDialog dialog(db_->workspace(),
                            {platform::messages(), platform::fields(), platform::urlOpener()});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ContactPage* page = dialog.contactPage();
        QCheckBox* box = page->callbackBox();
        QDateTimeEdit* when = page->callbackTimeEdit();
        QCOMPARE(box->text(), qt("回访时间(&B)"));
        // Without a call-back: not ticked, tomorrow 09:00 proposed, the time greyed out.
        QVERIFY(!box->isChecked());
        QVERIFY(!when->isEnabled());
        QCOMPARE(when->dateTime(), QDateTime(QDate(2026, 12, 19), QTime(9, 0)));

        // Set with the record.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(when->isEnabled());
        when->setDateTime(QDateTime(QDate(2026, 12, 21), QTime(14, 30)));
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QCOMPARE(messages_.lastMessage(), gbk("保存成功!"));
        CallbackTime stored;
        QVERIFY(callbacks().load(no(2), stored));
        QCOMPARE(callbackTimeText(stored), std::string("2026-12-21 14:30"));

        // Another record shows its own (none); coming back shows the one saved.
        QTest::mouseClick(dialog.nextButton(), Qt::LeftButton);
        QVERIFY(!box->isChecked());
        QTest::mouseClick(dialog.previousButton(), Qt::LeftButton);
        QVERIFY(box->isChecked());
        QCOMPARE(when->dateTime(), QDateTime(QDate(2026, 12, 21), QTime(14, 30)));

        // A change that is cancelled is not stored.
        when->setDateTime(QDateTime(QDate(2027, 1, 5), QTime(8, 0)));
        QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
        QCOMPARE(when->dateTime(), QDateTime(QDate(2026, 12, 21), QTime(14, 30)));

        // Cleared with the record.
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QVERIFY(!callbacks().load(no(2), stored));
        QVERIFY(!box->isChecked());
        MarketingRecord r;
        QVERIFY(db_->workspace().marketing().load(no(2), r));
        QCOMPARE(static_cast<int>(db_->workspace().marketing().history(no(2)).size()), 2);
    }

    // The call-back sits inside "营销记录" on the line of the time of change, over no other
    // control, and its mnemonic is the only B of the dialog.
    void theCallbackControlsFitTheLayout() {
        // The widest time of change and a call-back, so both show whole.
        setUtc(2026, 12, 31, 15, 59);
        QCOMPARE(db_->workspace().marketing().save(no(0), "x", 8), 0);
        QCOMPARE(callbacks().save(no(0), CallbackTime{2027, 12, 28, 23, 58}), 0);
        db_->workspace().database().goFirstPage();
        db_->workspace().database().setCurrentRecordIndex(0);
        RecordDialog dialog(db_->workspace(),
                            {platform::messages(), platform::fields(), platform::urlOpener()});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ContactPage* page = dialog.contactPage();
        QCOMPARE(page->timeLabel()->text(), QStringLiteral("2026-12-31 23:59:0"));
        const QFontMetrics metrics(page->timeLabel()->font());
        QVERIFY(metrics.horizontalAdvance(QStringLiteral("2026-12-31 23:59:59")) <=
                page->timeLabel()->width());
        QVERIFY(page->callbackTimeEdit()->sizeHint().width() <= page->callbackTimeEdit()->width());
        QVERIFY(page->callbackBox()->sizeHint().width() <= page->callbackBox()->width());
        QGroupBox* marketing = nullptr;
        for (QGroupBox* g : page->findChildren<QGroupBox*>())
            if (g->title() == qt("营销记录")) marketing = g;
        QVERIFY(marketing != nullptr);
        const QList<QWidget*> ours = {page->callbackBox(), page->callbackTimeEdit()};
        for (QWidget* w : ours) {
            QVERIFY(marketing->geometry().contains(w->geometry()));
            for (QWidget* other : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other == marketing || ours.contains(other) || !other->isVisible()) continue;
                QVERIFY2(!other->geometry().intersects(w->geometry()),
                         qPrintable(other->metaObject()->className()));
            }
        }
        std::map<QChar, int> letters;
        for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
            if (!mnemonicOf(b->text()).isNull()) ++letters[mnemonicOf(b->text())];
        for (const auto& [letter, count] : letters)
            QVERIFY2(count == 1, qPrintable(QString(letter)));
        QCOMPARE(letters[QChar('B')], 1);
    }

    void theDueEntryShowsTheCompaniesDueAndTheStatusLineCountsThem() {
        // Due: overdue 12-10, today 23:00 (UTC+8), today 00:00; not due: tomorrow.
        QCOMPARE(callbacks().save(no(5), CallbackTime{2026, 12, 18, 23, 0}), 0);
        QCOMPARE(callbacks().save(no(9), CallbackTime{2026, 12, 10, 9, 0}), 0);
        QCOMPARE(callbacks().save(no(33), CallbackTime{2026, 12, 18, 0, 0}), 0);
        QCOMPARE(callbacks().save(no(1), CallbackTime{2026, 12, 19, 0, 0}), 0);
        QtWindowFields fields;
        Workspace& workspace = db_->workspace();
        MainWindow window(workspace, platform::messages(), fields, platform::urlOpener());
        CustomerPage* page = attachCustomerManagement(window);
        QCOMPARE(page->dueButton()->text(), qt("待回访(&V) (3)"));
        int vs = 0;  // its mnemonic is the window's only V
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
            vs += mnemonicOf(b->text()) == QChar('V');
        QCOMPARE(vs, 1);
        QCoreApplication::processEvents();
        QCOMPARE(window.fieldLabel(platform::Field::statusLine)->text(),
                 qt("今天有 3 家公司待回访。"));
        QVERIFY(messages_.messages().empty());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The entry lies above the category list, on no other control.
        QVERIFY(page->dueButton()->geometry().bottom() < page->categoryList()->geometry().top());
        QTest::mouseClick(page->dueButton(), Qt::LeftButton);
        QCOMPARE(db_->workspace().database().resultCount(), 3);
        QCOMPARE(db_->workspace().database().locatorAt(0)->recordNo, no(9));
        QCOMPARE(db_->workspace().database().locatorAt(1)->recordNo, no(33));
        QCOMPARE(db_->workspace().database().locatorAt(2)->recordNo, no(5));
        QCOMPARE(db_->workspace().database().viewMode(), static_cast<int>(kViewCustomerCategory));
        QCOMPARE(window.fieldLabel(platform::Field::resultCount)->text(), QStringLiteral(" 3 "));
        QCOMPARE(window.fieldLabel(platform::Field::condition)->text(),
                 qt("今天及以前待回访的公司"));
        QCOMPARE(window.pageCountBox()->text(), QStringLiteral("1"));

        // Past midnight in UTC+8 (16:00 UTC) tomorrow's call-back is due as well.
        setUtc(2026, 12, 18, 16, 0);
        QCOMPARE(page->refreshDueEntry(), 4);
        QCOMPARE(page->dueButton()->text(), qt("待回访(&V) (4)"));
    }

    // The window left open over midnight (UTC+8): the entry and the list it shows turn to
    // the new day by themselves, without a press; with a dialog open the list waits for it.
    void theDueEntryAndListRollOverAtMidnight() {
        QCOMPARE(callbacks().save(no(5), CallbackTime{2026, 12, 18, 23, 0}), 0);
        QCOMPARE(callbacks().save(no(1), CallbackTime{2026, 12, 19, 9, 0}), 0);
        QCOMPARE(callbacks().save(no(2), CallbackTime{2026, 12, 20, 9, 0}), 0);
        platform::SystemTime t{2026, 12, 18, 15, 59, 59, 400};  // 23:59:59.4 in UTC+8
        platform::setClockOverride([&t] { return t; });
        QtWindowFields fields;
        Workspace& workspace = db_->workspace();
        MainWindow window(workspace, platform::messages(), fields, platform::urlOpener());
        CustomerPage* page = attachCustomerManagement(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(page->dueButton()->text(), qt("待回访(&V) (1)"));
        QTest::mouseClick(page->dueButton(), Qt::LeftButton);
        QCOMPARE(db_->workspace().database().resultCount(), 1);

        // A dialog is open over the window when the day turns: the entry turns at once, the
        // list once the dialog is closed.
        auto* dialog = new QDialog(&window);
        dialog->setModal(true);
        dialog->show();
        t = platform::SystemTime{2026, 12, 18, 16, 0, 0, 300};  // the next day has begun
        QTRY_COMPARE_WITH_TIMEOUT(page->dueButton()->text(), qt("待回访(&V) (2)"), 5000);
        QCOMPARE(db_->workspace().database().resultCount(), 1);
        dialog->close();
        delete dialog;
        QTRY_COMPARE_WITH_TIMEOUT(db_->workspace().database().resultCount(), 2, 5000);
        QCOMPARE(db_->workspace().database().locatorAt(1)->recordNo, no(1));
        QCOMPARE(window.fieldLabel(platform::Field::condition)->text(),
                 qt("今天及以前待回访的公司"));
        platform::setClockOverride({});
    }

    void aDamagedCallbackFileIsNamedAtStart() {
        callbacks().close();
        writePlainFile("user/callbacks.db", std::string(3000, 'q'));
        QtWindowFields fields;
        Workspace& workspace = db_->workspace();
        MainWindow window(workspace, platform::messages(), fields, platform::urlOpener());
        attachCustomerManagement(window);
        QCoreApplication::processEvents();
        const std::vector<std::string> shown = messages_.messages();
        QCOMPARE(static_cast<int>(shown.size()), 1);
        QVERIFY(shown[0].find(gbk("回访时间文件已损坏，已另存为 user/callbacks.db.damaged-")) == 0);
        QVERIFY(!callbacks().damagedPath().empty());
        QCOMPARE(QString::fromStdString(readPlainFile(callbacks().damagedPath())),
                 QString(3000, 'q'));
        // Nothing is due, so the status line keeps its text.
        QVERIFY(!window.fieldLabel(platform::Field::statusLine)->text().contains(qt("待回访")));
    }

    void theStatisticsWindowShowsTheJournalAndClicksFillTheGrid() {
        // Calls on three days (UTC+8); record 4 twice on 12-17 (two versions, both count).
        struct Call {
            int record, status, day, utcHour;
        };
        const Call calls[] = {{4, 1, 17, 3}, {4, 6, 17, 5},  {7, 6, 17, 20},
                              {8, 2, 16, 1}, {10, 1, 18, 1}, {11, 1, 18, 1}};
        // 12-17 20:00 UTC is 12-18 04:00 in UTC+8.
        std::map<std::pair<int, int>, int> expected;  // (day of December in UTC+8, status)
        for (const Call& c : calls) {
            setUtc(2026, 12, c.day, c.utcHour, 0);
            QCOMPARE(db_->workspace().marketing().save(no(c.record), "x", c.status), 0);
            ++expected[{c.utcHour >= 16 ? c.day + 1 : c.day, c.status}];
        }
        setUtc(2026, 12, 18, 2, 0);
        QCOMPARE(classifyRecord(db_->workspace().userData(), db_->workspace().customers(),
                                RecordLocator{no(4), db_->records()[4].fileOffset, 0, 1},
                                gbk("重要客户"), platform::messages()),
                 0);
        QCOMPARE(classifyRecord(db_->workspace().userData(), db_->workspace().customers(),
                                RecordLocator{no(7), db_->records()[7].fileOffset, 0, 1},
                                gbk("重要客户"), platform::messages()),
                 0);
        QCOMPARE(classifyRecord(db_->workspace().userData(), db_->workspace().customers(),
                                RecordLocator{no(20), db_->records()[20].fileOffset, 0, 1},
                                gbk("重要客户"), platform::messages()),
                 0);

        QtWindowFields fields;
        Workspace& workspace = db_->workspace();
        MainWindow window(workspace, platform::messages(), fields, platform::urlOpener());
        attachCustomerManagement(window);
        const MainMenu menu = installMainMenu(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(menu.marketingStatistics->text(), qt("营销统计(&G)..."));
        menu.marketingStatistics->trigger();
        auto* stats = window.findChild<MarketingStatisticsWindow*>();
        QVERIFY(stats != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(stats));
        QCOMPARE(stats->windowTitle(), qt("营销统计"));
        QCOMPARE(stats->saveButton()->text(), qt("保存图片(&S)..."));
        std::map<QChar, int> letters;  // every mnemonic of the window once
        for (QAbstractButton* b : stats->findChildren<QAbstractButton*>())
            ++letters[mnemonicOf(b->text())];
        for (QLabel* l : stats->findChildren<QLabel*>()) ++letters[mnemonicOf(l->text())];
        for (int i = 0; i < stats->tabs()->count(); ++i)
            ++letters[mnemonicOf(stats->tabs()->tabText(i))];
        letters.erase(QChar());
        QCOMPARE(static_cast<int>(letters.size()), 13);
        for (const auto& [letter, count] : letters)
            QVERIFY2(count == 1, qPrintable(QString(letter)));
        QCOMPARE(stats->fromEdit()->date(), QDate(2026, 11, 19));
        QCOMPARE(stats->toEdit()->date(), QDate(2026, 12, 18));

        // The bars hold the counts: 30 days, nine stacked statuses.
        const QList<QBarSet*> sets = stats->barSeries()->barSets();
        QCOMPARE(sets.size(), 9);
        for (int s = 0; s < 9; ++s) {
            QCOMPARE(sets[s]->label(), toQt(marketingStatusName(s)));
            QCOMPARE(sets[s]->count(), 30);
            for (int d = 0; d < 30; ++d) {
                const QDate date = QDate(2026, 11, 19).addDays(d);
                const int want =
                    date.month() == 12
                        ? (expected.count({date.day(), s}) ? expected[{date.day(), s}] : 0)
                        : 0;
                QCOMPARE(static_cast<int>(sets[s]->at(d)), want);
            }
        }

        // A click on the 12-18 segment of "成功联系" shows records 10 and 11 in the grid.
        QChartView* view = stats->findChildren<QChartView*>().first();
        const QPointF inBar = view->chart()->mapToPosition(QPointF(29, 1.0), stats->barSeries());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->mapFromScene(view->chart()->mapToScene(inBar)));
        QCOMPARE(db_->workspace().database().resultCount(), 2);
        QCOMPARE(db_->workspace().database().locatorAt(0)->recordNo, no(10));
        QCOMPARE(db_->workspace().database().locatorAt(1)->recordNo, no(11));
        QCOMPARE(db_->workspace().database().viewMode(), static_cast<int>(kViewSearchResult));
        QCOMPARE(window.fieldLabel(platform::Field::condition)->text(),
                 qt("营销统计: 2026-12-18 的 '成功联系'"));

        // The pie of 重要客户: record 4 stands at 无人接 (its newest version), 7 at 无人接,
        // 20 has no record (未联系). A click on a slice shows its companies.
        QCOMPARE(stats->categoryList()->currentText(), qt("重要客户"));
        std::map<int, int> slices;
        QPieSlice* noAnswer = nullptr;
        for (QPieSlice* slice : stats->pieSeries()->slices()) {
            slices[slice->property("status").toInt()] = static_cast<int>(slice->value());
            if (slice->property("status").toInt() == 6) noAnswer = slice;
        }
        QCOMPARE(slices, (std::map<int, int>{{0, 1}, {6, 2}}));
        QVERIFY(noAnswer != nullptr);
        emit stats->pieSeries()->clicked(noAnswer);
        QCOMPARE(db_->workspace().database().resultCount(), 2);
        QCOMPARE(db_->workspace().database().locatorAt(0)->recordNo, no(4));
        QCOMPARE(db_->workspace().database().locatorAt(1)->recordNo, no(7));
        QCOMPARE(window.fieldLabel(platform::Field::condition)->text(),
                 qt("营销统计: '重要客户' 类别中 '无人接' 的公司"));

        // A chosen range.
        stats->fromEdit()->setDate(QDate(2026, 12, 16));
        stats->toEdit()->setDate(QDate(2026, 12, 17));
        QTest::mouseClick(stats->countButton(), Qt::LeftButton);
        QCOMPARE(stats->barSeries()->barSets()[2]->count(), 2);
        QCOMPARE(static_cast<int>(stats->barSeries()->barSets()[2]->at(0)), 1);
        QCOMPARE(static_cast<int>(stats->barSeries()->barSets()[1]->at(1)), 1);

        // The picture.
        QTemporaryDir out;
        const QString png = out.path() + QStringLiteral("/chart.png");
        QVERIFY(stats->savePicture(png));
        const QImage image(png);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(),
                 stats->chartsArea()->size() * stats->chartsArea()->devicePixelRatio());
        messages_.clear();
        QVERIFY(!stats->savePicture(out.path() + QStringLiteral("/none/chart.png")));
        QCOMPARE(messages_.lastMessage(), gbk("图片保存失败!"));
        stats->close();
    }
};

QTEST_MAIN(CallbacksStatisticsTest)
#include "callbacks_statistics_test.moc"
