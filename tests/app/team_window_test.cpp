// The team on the real main window: 文件 > "加入团队(&W)..." joins a private PostgreSQL
// server's team, and a colleague's new category appears in the customer page's list
// within 2 s; a connection string with a password is refused and the dialog stays open; an
// open record dialog shows a colleague's newer note, or says one exists when it has edits.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPieSeries>
#include <QPieSlice>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

#include "app/customer/customer_management.h"
#include "app/customer/customer_page.h"
#include "app/qt/qt_text.h"
#include "app/record/contact_page.h"
#include "app/record/history_dialog.h"
#include "app/record/record_dialog.h"
#include "app/record/record_view.h"
#include "app/shell/main_menu.h"
#include "app/shell/main_window.h"
#include "app/statistics/marketing_statistics_window.h"
#include "app/team/team_join_dialog.h"
#include "app/team/team_link.h"
#include "crm/category_operations.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "loopback_proxy.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "postgres_server.h"
#include "startup/workspace.h"
#include "support/customer_fixture.h"
#include "team/pg_connection.h"
#include "team/team_join.h"
#include "team/team_store.h"

using namespace zorvik;
using namespace zorvik::testing;

namespace {

bool fileExists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

// Runs `answer` on the join dialog once it is open (the dialog is modal).
void whenDialogOpens(std::function<void(TeamJoinDialog*)> answer) {
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<TeamJoinDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            whenDialogOpens(answer);
            return;
        }
        answer(dialog);
    });
}

// The ticks of a 20 ms timer came, none of them a second or more after the one before.
void expectNoLongStill(int ticks, std::chrono::steady_clock::duration longest) {
    QVERIFY(ticks > 0);
    QVERIFY2(longest < std::chrono::milliseconds(1000),
             qPrintable(
                 QStringLiteral("the window thread stood still for %1 ms")
                     .arg(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count())));
}

QStringList categoryNames(const QTreeWidget* list) {
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i) names << list->topLevelItem(i)->text(0);
    return names;
}

// Bob (through `conninfo`) saves a version of status 1 on the server for 11000002, 11000003
// and 11000004.
void bobSavesThreeVersions(const std::string& conninfo) {
    team::PgConnection bob;
    QVERIFY(bob.connect(conninfo));
    for (int i = 0; i < 3; ++i)
        QVERIFY(bob.exec("SELECT save_marketing_version(gen_random_uuid(), $1, 1, '\\x6e', "
                         "now(), 0)",
                         {team::PgParam::text(std::to_string(11000002 + i))})
                    .ok());
}

}  // namespace

class TeamWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<CustomerDatabase> db_;
    std::unique_ptr<PostgresServer> server_;
    QtWindowFields fields_;
    Workspace* workspace_ = nullptr;  // db_'s, which outlives the window
    std::unique_ptr<MainWindow> window_;
    MainMenu menu_;
    CustomerPage* page_ = nullptr;
    platform::RecordingMessageSink& messages_ = platform::recordingMessages();

  private slots:
    void init() {
        platform::setMessageSink(nullptr);
        db_ = std::make_unique<CustomerDatabase>(customerRecords(12));
        QVERIFY(db_->opened());
        server_ = std::make_unique<PostgresServer>();
        QVERIFY(server_->started());
        QVERIFY(prepareTeamDatabase(*server_, "."));
        workspace_ = &db_->workspace();
        window_ = std::make_unique<MainWindow>(*workspace_, platform::messages(), fields_,
                                               platform::urlOpener());
        menu_ = installMainMenu(*window_);
        page_ = attachCustomerManagement(*window_);
        window_->tabs()->setCurrentIndex(1);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        messages_.clear();
    }

    void cleanup() {
        workspace_->customerStores().install(nullptr);  // back to the local store
        window_.reset();
        server_.reset();
        db_.reset();
    }

    void joinFromTheMenuThenSeeAColleaguesCategory() {
        QVERIFY(menu_.joinTeam != nullptr);
        QCOMPARE(menu_.joinTeam->text(), qt("加入团队(&W)..."));
        const QString conninfo = QString::fromStdString(server_->socketConninfo("alice"));
        messages_.queueAnswer(true);  // bring the local data in
        whenDialogOpens([conninfo](TeamJoinDialog* dialog) {
            dialog->conninfoBox()->setText(conninfo);
            QTest::mouseClick(dialog->joinButton(), Qt::LeftButton);
        });
        menu_.joinTeam->trigger();
        QVERIFY(team::activeTeamStore(workspace_->customerStores()) != nullptr);
        QVERIFY(team::activeTeamStore(workspace_->customerStores())->online());
        QCOMPARE(messages_.lastMessage(), gbk("已加入团队。"));
        QVERIFY(fileExists("user/team.conninfo"));

        team::PgConnection bob;
        QVERIFY(bob.connect(server_->socketConninfo("bob")));
        QVERIFY(bob.exec("SELECT apply_category_change(gen_random_uuid(), 'add', $1, '{}', '{}', "
                         "'{}', '{}')",
                         {team::PgParam::bytes(gbk("同事的类别"))})
                    .ok());
        auto* list = page_->findChild<QTreeWidget*>();
        QVERIFY(list != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(categoryNames(list).contains(qt("同事的类别")), 2000);

        // The category on the grid: a colleague's filing shows within 2 s.
        QCOMPARE(showCategory(workspace_->database(), workspace_->userData(),
                              workspace_->currentCategory(), gbk("同事的类别"), window_->fields()),
                 0);
        QCOMPARE(window_->fieldLabel(platform::Field::resultCount)->text(), QStringLiteral(" 0 "));
        QVERIFY(bob.exec("SELECT apply_category_change(gen_random_uuid(), 'file', $1, "
                         "ARRAY[11000003::bigint], "
                         "ARRAY[0::bigint], ARRAY[0], ARRAY[1])",
                         {team::PgParam::bytes(gbk("同事的类别"))})
                    .ok());
        QTRY_COMPARE_WITH_TIMEOUT(window_->fieldLabel(platform::Field::resultCount)->text(),
                                  QStringLiteral(" 1 "), 2000);

        // The note history names each version's author.
        QVERIFY(bob.exec("SELECT save_marketing_version(gen_random_uuid(), 11000002, 1, $1, now() "
                         "- interval '1 min', 0)",
                         {team::PgParam::bytes(gbk("鲍勃写的"))})
                    .ok());
        QCOMPARE(workspace_->customers().saveMarketingRecord(11000002, gbk("爱丽丝写的"), 2), 0);
        HistoryDialog history(workspace_->customers(), 11000002, window_.get());
        QTreeWidget* versions = history.versionList();
        QCOMPARE(versions->headerItem()->text(3), qt("作者"));
        QCOMPARE(versions->topLevelItemCount(), 2);
        QCOMPARE(versions->topLevelItem(0)->text(2), qt("爱丽丝写的"));
        QCOMPARE(versions->topLevelItem(0)->text(3), QStringLiteral("alice"));
        QCOMPARE(versions->topLevelItem(1)->text(3), QStringLiteral("bob"));
    }

    void anOpenRecordShowsAColleaguesNewerNote() {
        messages_.queueAnswer(false);
        QCOMPARE(
            team::joinTeamCommand(workspace_->userData(), workspace_->marketing(),
                                  workspace_->callbacks(), workspace_->customerStores(),
                                  platform::currentDirectory(), server_->socketConninfo("alice"),
                                  platform::recordingMessages(), window_->fields()),
            team::JoinResult::joined);
        teamJoined(*window_);
        // The save below is answered by the server ("同事在您之前保存了"); a loaded machine must
        // not turn it into a queued change by outlasting the store's short wait.
        QVERIFY(team::activeTeamStore(workspace_->customerStores()) != nullptr);
        team::activeTeamStore(workspace_->customerStores())
            ->setAnswerWait(std::chrono::seconds(10));
        db_->workspace().database().goFirstPage();
        db_->workspace().database().setCurrentRecordIndex(1);
        QVERIFY(currentDialogRecord(db_->workspace().database()) != nullptr);
        const std::string no =
            std::to_string(currentDialogRecord(db_->workspace().database())->recordNo);
        RecordDialog dialog(*workspace_, window_->ports(), window_.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ContactPage* page = dialog.contactPage();
        QCOMPARE(page->noteBox()->toPlainText(), qt("无营销记录"));

        team::PgConnection bob;
        QVERIFY(bob.connect(server_->socketConninfo("bob")));
        const auto bobSaves = [&](const char* note) {
            return bob
                .exec("SELECT save_marketing_version(gen_random_uuid(), $1, 4, $2, now(), 0)",
                      {team::PgParam::text(no), team::PgParam::bytes(gbk(note))})
                .ok();
        };
        // Unedited: the page shows the colleague's note within 2 s.
        QVERIFY(bobSaves("鲍勃的新记录"));
        QTRY_COMPARE_WITH_TIMEOUT(page->noteBox()->toPlainText(), qt("鲍勃的新记录"), 2000);
        QCOMPARE(page->statusList()->currentIndex(), 4);

        // With edits: they stay, and the user is told a newer version exists.
        page->noteBox()->setPlainText(qt("爱丽丝正在写"));
        messages_.clear();
        QVERIFY(bobSaves("鲍勃的第二条"));
        QTRY_VERIFY_WITH_TIMEOUT(!messages_.messages().empty(), 2000);
        QVERIFY(messages_.lastMessage().find(gbk("同事刚保存了")) == 0);
        QCOMPARE(page->noteBox()->toPlainText(), qt("爱丽丝正在写"));
        // Her save comes second and is told so, as always; both versions stay.
        messages_.clear();
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QCOMPARE(messages_.messages().size(), std::size_t{2});
        QVERIFY(messages_.messages()[0].find(gbk("同事在您之前保存了")) == 0);
        QCOMPARE(messages_.lastMessage(), gbk("保存成功!"));
        QCOMPARE(
            workspace_->customers()
                .loadMarketingHistory(currentDialogRecord(db_->workspace().database())->recordNo)
                .size(),
            std::size_t{3});
    }

    // 营销统计 with a team counts the team's versions by author on a thread of its own: the
    // window answers while it counts and draws the count when it arrives.
    void theStatisticsCountTheTeamsVersionsByAuthor() {
        messages_.queueAnswer(false);
        QCOMPARE(
            team::joinTeamCommand(workspace_->userData(), workspace_->marketing(),
                                  workspace_->callbacks(), workspace_->customerStores(),
                                  platform::currentDirectory(), server_->socketConninfo("alice"),
                                  platform::recordingMessages(), window_->fields()),
            team::JoinResult::joined);
        teamJoined(*window_);
        bobSavesThreeVersions(server_->socketConninfo("bob"));
        QCOMPARE(workspace_->customers().saveMarketingRecord(11000002, gbk("爱丽丝写的"), 6), 0);
        QCOMPARE(classifyRecord(workspace_->userData(), workspace_->customers(),
                                RecordLocator{11000002, db_->records()[1].fileOffset, 0, 1},
                                gbk("重要客户"), platform::messages()),
                 0);

        MarketingStatisticsWindow* stats =
            openMarketingStatistics(*workspace_, window_->ports(), window_.get());
        QVERIFY(stats->counting());
        QTRY_VERIFY_WITH_TIMEOUT(!stats->counting(), 10000);
        const MarketingStatistics& s = stats->statistics();
        QCOMPARE(s.people, (std::vector<std::string>{"alice", "bob"}));
        QCOMPARE(s.callsOfPerson(0)[6], 1);
        QCOMPARE(s.callsOfPerson(1)[1], 3);
        stats->byPersonBox()->setChecked(true);
        QCOMPARE(stats->barLabelAxis()->categoriesLabels(),
                 (QStringList{QStringLiteral("alice"), QStringLiteral("bob")}));
        // The pie of 重要客户 for bob: 11000002's newest version is alice's, so none is his.
        stats->personList()->setCurrentIndex(2);
        QCOMPARE(stats->personList()->currentText(), QStringLiteral("bob"));
        QVERIFY(stats->pieSeries()->slices().isEmpty());
        stats->personList()->setCurrentIndex(1);
        QCOMPARE(stats->pieSeries()->slices().size(), 1);
        QCOMPARE(stats->pieSeries()->slices()[0]->property("status").toInt(), 6);
        stats->close();
    }

    // A bar of 营销统计 with a team: its companies are listed on a thread of their own and
    // reach the grid by a queued call, the later of two clicks winning; while the server is
    // silent a click returns at once, and closing the window with a count and a list waiting
    // on the server neither waits for them nor is touched by them; opened again, it counts.
    // Alice joins through `proxy`; bob saves 3 versions of status 1 on the server, alice one of
    // status 6 (11000005).
    void joinThroughWithVersions(LoopbackProxy& proxy) {
        QVERIFY(proxy.port() > 0);
        const std::string passfile = platform::currentDirectory() + "/pgpass";
        {
            std::ofstream f(passfile);
            f << "127.0.0.1:*:team:alice:alice-pw\n";
        }
        ::chmod(passfile.c_str(), 0600);
        messages_.queueAnswer(false);
        QCOMPARE(team::joinTeamCommand(workspace_->userData(), workspace_->marketing(),
                                       workspace_->callbacks(), workspace_->customerStores(),
                                       platform::currentDirectory(),
                                       "host=127.0.0.1 port=" + std::to_string(proxy.port()) +
                                           " dbname=team user=alice passfile=" + passfile,
                                       platform::recordingMessages(), window_->fields()),
                 team::JoinResult::joined);
        teamJoined(*window_);
        bobSavesThreeVersions(server_->socketConninfo("bob"));
        QCOMPARE(workspace_->customers().saveMarketingRecord(11000005, gbk("爱丽丝写的"), 6), 0);
    }

    void aBarsCompaniesComeByAQueuedCallAndClosingNeverWaits() {
        LoopbackProxy proxy(server_->port());
        joinThroughWithVersions(proxy);
        if (QTest::currentTestFailed()) return;

        MarketingStatisticsWindow* stats =
            openMarketingStatistics(*workspace_, window_->ports(), window_.get());
        QTRY_VERIFY_WITH_TIMEOUT(!stats->counting(), 10000);
        const int today = static_cast<int>(stats->barSeries()->barSets()[0]->count()) - 1;
        QLabel* shown = window_->fieldLabel(platform::Field::resultCount);
        shown->setText(QString());
        stats->showBar(today, 1);
        QVERIFY(stats->listing());
        QCOMPARE(shown->text(), QString());  // not before the list has come
        stats->showBar(today, 6);
        QTRY_VERIFY_WITH_TIMEOUT(!stats->listing(), 10000);
        QCOMPARE(shown->text(), QStringLiteral(" 1 "));
        QVERIFY(window_->fieldLabel(platform::Field::condition)
                    ->text()
                    .endsWith(qt("的 '") + toQt(marketingStatusName(6)) + QLatin1Char('\'')));
        stats->showBar(today, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!stats->listing(), 10000);
        QCOMPARE(shown->text(), QStringLiteral(" 3 "));

        proxy.silence();
        stats->showBar(today, 6);
        QVERIFY(stats->listing());
        QVERIFY(stats->showRange(stats->statistics().firstDay, stats->statistics().lastDay()));
        QVERIFY(stats->counting());
        const QPointer<MarketingStatisticsWindow> open(stats);
        stats->close();  // deletes itself
        QTRY_VERIFY_WITH_TIMEOUT(open.isNull(), 10000);
        QCOMPARE(shown->text(), QStringLiteral(" 3 "));

        proxy.speak();  // new connections are answered
        stats = openMarketingStatistics(*workspace_, window_->ports(), window_.get());
        QVERIFY(stats->counting());
        QTRY_VERIFY_WITH_TIMEOUT(!stats->counting(), 10000);
        QCOMPARE(stats->statistics().people, (std::vector<std::string>{"alice", "bob"}));
        stats->close();
    }

    // A count and a bar's list on a server gone silent are given up after the connection's
    // answer deadline; the window then shows the local count and list (alice's own versions),
    // and its event loop answers all along: the longest gap between ticks of a 20 ms timer
    // stays far below the deadline (a wait on the window thread would take seconds).
    void onASilentServerTheCountEndsWithTheLocalNumbers() {
        LoopbackProxy proxy(server_->port());
        joinThroughWithVersions(proxy);
        if (QTest::currentTestFailed()) return;
        MarketingStatisticsWindow* stats =
            openMarketingStatistics(*workspace_, window_->ports(), window_.get());
        QTRY_VERIFY_WITH_TIMEOUT(!stats->counting(), 10000);
        QCOMPARE(stats->statistics().people, (std::vector<std::string>{"alice", "bob"}));
        const std::int64_t firstDay = stats->statistics().firstDay;
        const std::int64_t lastDay = stats->statistics().lastDay();
        MarketingStatistics local;
        QCOMPARE(workspace_->customers().countMarketingLocally(firstDay, lastDay, local), 0);
        QCOMPARE(local.people, (std::vector<std::string>{"alice"}));

        auto last = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration longest{};
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, now - last);
            last = now;
            ++ticks;
        });
        proxy.silence();
        ticker.start();
        last = std::chrono::steady_clock::now();
        QVERIFY(stats->showRange(firstDay, lastDay));
        QVERIFY(stats->counting());
        bool posted = false;
        QTimer::singleShot(0, [&] { posted = stats->counting(); });
        QTRY_VERIFY_WITH_TIMEOUT(!stats->counting(), 8000);
        QVERIFY(posted);  // the event loop ran while the count waited on the server
        QCOMPARE(stats->statistics().people, local.people);
        QCOMPARE(stats->statistics().callsPerDay, local.callsPerDay);
        QCOMPARE(stats->statistics().callsOfPerson(0)[6], 1);
        expectNoLongStill(ticks, longest);
        if (QTest::currentTestFailed()) return;

        QLabel* shown = window_->fieldLabel(platform::Field::resultCount);
        shown->setText(QString());
        const int today = static_cast<int>(stats->barSeries()->barSets()[0]->count()) - 1;
        stats->showBar(today, 6);
        QVERIFY(stats->listing());
        QTRY_VERIFY_WITH_TIMEOUT(!stats->listing(), 8000);
        QCOMPARE(shown->text(), QStringLiteral(" 1 "));
        QTest::qWait(100);
        ticker.stop();
        expectNoLongStill(ticks, longest);
        stats->close();
    }

    void withoutATeamTheHistoryHasNoAuthorColumn() {
        QCOMPARE(workspace_->marketing().save(11000002, gbk("本机"), 1), 0);
        HistoryDialog history(workspace_->customers(), 11000002, window_.get());
        QCOMPARE(history.versionList()->columnCount(), 3);
        QCOMPARE(history.versionList()->topLevelItemCount(), 1);
    }

    void aPasswordIsRefusedAndTheDialogStaysOpen() {
        bool stillOpen = false;
        whenDialogOpens([this, &stillOpen](TeamJoinDialog* dialog) {
            dialog->conninfoBox()->setText(
                QStringLiteral("host=127.0.0.1 dbname=team user=alice password=secret"));
            QTest::mouseClick(dialog->joinButton(), Qt::LeftButton);
            stillOpen = dialog->isVisible();
            dialog->reject();
        });
        menu_.joinTeam->trigger();
        QVERIFY(stillOpen);
        QCOMPARE(messages_.messages().size(), std::size_t{1});
        QVERIFY(messages_.lastMessage().find("password=") != std::string::npos);
        QVERIFY(team::activeTeamStore(workspace_->customerStores()) == nullptr);
        QVERIFY(!fileExists("user/team.conninfo"));
    }
};

QTEST_MAIN(TeamWindowTest)
#include "team_window_test.moc"
