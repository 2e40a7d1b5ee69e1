// Exporting with a team: the marketing columns hold the team's newest versions (a colleague's
// note included, a colleague's newer note over the user's own older one), read by the export's
// thread over a connection of its own; offline, the user's own journal.
#include <fstream>
#include <iterator>

#include "exchange/result_export.h"
#include "team_fixture.h"

namespace zorvik::testing {
namespace {

using team::PgParam;

constexpr std::uint32_t kNo = 11000001;

class TeamExport : public TeamFixture {
  protected:
    // Exports kNo .. kNo+3 through `store`'s reader, on a thread of its own as the window
    // does; the file's text (UTF-8).
    std::string exportFirstCompanies(CustomerStore& store) {
        std::vector<RecordLocator> locators;
        for (std::uint32_t i = 0; i < 4; ++i) locators.push_back(locatorOf(kNo + i));
        const std::unique_ptr<MarketingBatchReader> reader = store.marketingBatchReader();
        ExportProgress progress;
        std::int64_t written = 0;
        std::string error;
        ExportOutcome outcome = ExportOutcome::failed;
        std::thread worker([&] {
            outcome = exportRecords(db, locators, ExportFormat::csv, "team.csv", progress, written,
                                    error, *reader, false);
        });
        worker.join();
        EXPECT_EQ(outcome, ExportOutcome::done) << error;
        EXPECT_EQ(written, 4);
        std::ifstream in("team.csv", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void colleagueSaves(std::uint32_t recordNo, const char* noteUtf8) {
        auto bob = colleague();
        const team::PgResult r =
            bob->exec("SELECT save_marketing_version(gen_random_uuid(), $1, 3, $2, now(), 0)",
                      {PgParam::text(std::to_string(recordNo)), PgParam::bytes(gbk(noteUtf8))});
        ASSERT_TRUE(r.ok()) << r.errorMessage();
    }
};

TEST_F(TeamExport, HoldsTheTeamsNewestVersionsAColleaguesIncluded) {
    team::TeamStore& store = joinAs("alice");
    ASSERT_TRUE(store.online());
    ASSERT_EQ(store.saveMarketingRecord(kNo, gbk("爱丽丝的旧记录"), 1), 0);
    ASSERT_EQ(store.saveMarketingRecord(kNo + 3, gbk("爱丽丝自己的"), 2), 0);
    colleagueSaves(kNo, "鲍勃的新记录");
    colleagueSaves(kNo + 2, "只有鲍勃写过");

    const std::string text = exportFirstCompanies(store);
    EXPECT_NE(text.find("鲍勃的新记录"), std::string::npos) << text;
    EXPECT_EQ(text.find("爱丽丝的旧记录"), std::string::npos) << text;
    EXPECT_NE(text.find("只有鲍勃写过"), std::string::npos) << text;
    EXPECT_NE(text.find("爱丽丝自己的"), std::string::npos) << text;
    // The journal holds only Alice's own versions: the export did not read it.
    MarketingRecord local;
    EXPECT_FALSE(marketing.load(kNo + 2, local));
}

TEST_F(TeamExport, OfflineHoldsTheUsersOwnJournal) {
    ASSERT_EQ(marketing.save(kNo + 1, gbk("本机的记录"), 1), 0);
    colleagueSaves(kNo + 2, "鲍勃在服务器上的");
    ASSERT_TRUE(server->stop());
    team::TeamStore& store = joinAs("alice");
    ASSERT_FALSE(store.online());

    const std::string text = exportFirstCompanies(store);
    EXPECT_NE(text.find("本机的记录"), std::string::npos) << text;
    EXPECT_EQ(text.find("鲍勃在服务器上的"), std::string::npos) << text;
}

}  // namespace
}  // namespace zorvik::testing
