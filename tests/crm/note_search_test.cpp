// Finding companies by their newest note: matches start on a character boundary, only
// the newest version of each company counts, and the command installs what an
// independent scan of every company's newest record finds, in database order.
#include "crm/note_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm_fixture.h"
#include "search/search_progress.h"

namespace zorvik {
namespace {

using platform::Field;
using platform::fromGbk;
using platform::toGbk;

TEST(GbkTextContains, MatchesStartOnACharacterBoundary) {
    struct Case {
        std::string text, needle;
        bool found;
    };
    const std::string zhongGuo = toGbk("中国");  // D6 D0 B9 FA
    const std::vector<Case> cases = {
        {zhongGuo, toGbk("国"), true},
        {zhongGuo, zhongGuo.substr(1, 2), false},  // the tail of 中 and the head of 国
        {"a" + zhongGuo, toGbk("中"), true},
        {"ab" + zhongGuo + zhongGuo.substr(1, 2), zhongGuo.substr(1, 2), true},  // a second hit
        {toGbk("客户说下周再联系"), toGbk("下周"), true},
        {toGbk("客户说下周再联系"), toGbk("下月"), false},
        {"call back at 5", "back", true},
        {"short", "longer than it", false},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.text.data());
        EXPECT_EQ(gbkTextContains(bytes, c.text.size(), c.needle), c.found) << fromGbk(c.text);
        std::string scrambled = c.text;
        for (char& ch : scrambled) ch = static_cast<char>(static_cast<unsigned char>(ch) ^ 0x5A);
        EXPECT_EQ(gbkTextContains(reinterpret_cast<const unsigned char*>(scrambled.data()),
                                  scrambled.size(), c.needle, 0x5A),
                  c.found)
            << fromGbk(c.text);
    }
}

class NoteSearch : public testing::CrmFixture {
  protected:
    SearchProgress searchProgress;
    // The companies whose newest record, read one by one, holds `needle`, by a plain walk
    // over the note's characters.
    std::vector<std::uint32_t> scan(const std::string& needle) {
        std::vector<std::uint32_t> out;
        for (int i = 0; i < kRecords; ++i) {
            const std::uint32_t no = testing::kFirstNo + static_cast<std::uint32_t>(i);
            MarketingRecord r;
            if (!marketing.load(no, r)) continue;
            for (std::size_t at = 0; at < r.note.size();
                 at += static_cast<unsigned char>(r.note[at]) >= 0x81 ? 2 : 1) {
                if (r.note.compare(at, needle.size(), needle) == 0) {
                    out.push_back(no);
                    break;
                }
            }
        }
        return out;
    }
};

TEST_F(NoteSearch, FindsWhatAScanOfTheNewestRecordsFinds) {
    const std::vector<std::string> words = {"下周再打", "价格",     "太贵",      "老板不在",
                                            "中国",     "已发报价", "call back", "不需要"};
    std::mt19937 rng(7);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kRecords; ++i) {
            if (rng() % 3 == 0) continue;
            std::string note = toGbk("第" + std::to_string(round) + "次:");
            for (int w = 0; w < 2; ++w) note += toGbk(words[rng() % words.size()]);
            ASSERT_EQ(marketing.save(testing::kFirstNo + i, note, 1), 0);
        }
    }
    // An older version holds the text, the newest does not: not found.
    ASSERT_EQ(marketing.save(testing::kFirstNo + 5, toGbk("只在旧版本里的话"), 1), 0);
    ASSERT_EQ(marketing.save(testing::kFirstNo + 5, toGbk("新的"), 1), 0);

    int nonEmpty = 0;
    for (const char* q :
         {"价格", "太贵", "中国", "call", "只在旧版本", "第2次", "国", "没有的话"}) {
        std::vector<std::uint32_t> found;
        ASSERT_TRUE(marketing.recordsWithNewestNoteContaining(toGbk(q), found));
        EXPECT_EQ(found, scan(toGbk(q))) << q;
        if (!found.empty()) ++nonEmpty;
    }
    EXPECT_GE(nonEmpty, 5);

    // The command: the companies in database order, with the fields of a search.
    const std::vector<std::uint32_t> want = scan(toGbk("太贵"));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(noteSearchCommand(db, customers(), searchProgress, toGbk("太贵"),
                                platform::messages(), platform::fields())
                  .code,
              static_cast<int>(want.size()));
    EXPECT_EQ(db.viewMode(), kViewSearchResult);
    ASSERT_EQ(db.resultCount(), static_cast<int>(want.size()));
    for (std::size_t j = 0; j < want.size(); ++j)
        EXPECT_EQ(db.locatorAt(static_cast<int>(j))->recordNo, want[j]);
    EXPECT_EQ(fromGbk(platform::recordingFields().text(Field::condition)), "'备注:太贵'");
    EXPECT_EQ(fromGbk(platform::recordingFields().text(Field::statusLine)), "搜索完成!");
    EXPECT_TRUE(platform::recordingMessages().messages().empty());

    // Nothing found, or nothing asked: a message, and the set found before stays.
    const CommandResult none =
        noteSearchCommand(db, customers(), searchProgress, toGbk("只在旧版本"),
                          platform::messages(), platform::fields());
    EXPECT_EQ(none.code, 0);
    ASSERT_EQ(none.messages().size(), 1u);
    EXPECT_EQ(fromGbk(none.messages()[0]), "无相关搜索结果！");
    const CommandResult empty = noteSearchCommand(db, customers(), searchProgress, "",
                                                  platform::messages(), platform::fields());
    EXPECT_EQ(empty.code, -2);
    ASSERT_EQ(empty.messages().size(), 1u);
    EXPECT_EQ(fromGbk(empty.messages()[0]), "请输入要查找的文字！");
    // The command hands its messages back and shows none itself.
    EXPECT_TRUE(platform::recordingMessages().messages().empty());
    EXPECT_EQ(db.resultCount(), static_cast<int>(want.size()));
}

// A store that answers with the numbers it is given, as a server may (in any order, some
// of them no company of this database).
class AnsweringStore : public LocalCustomerStore {
  public:
    AnsweringStore(UserDataFile& userData, MarketingStore& marketing, CallbackStore& callbacks,
                   std::vector<std::uint32_t> answer)
        : LocalCustomerStore(userData, marketing, callbacks), answer_(std::move(answer)) {}
    std::vector<std::uint32_t> findNewestNotesContaining(const std::string&, bool& ok) override {
        ok = true;
        return answer_;
    }

  private:
    std::vector<std::uint32_t> answer_;
};

// The command shows the companies of the answer that are in the database, in its order,
// whether the answer's numbers lie close together or far apart.
TEST_F(NoteSearch, TheCommandShowsTheAnsweredCompaniesInDatabaseOrder) {
    const std::uint32_t first = testing::kFirstNo;
    const std::vector<std::vector<std::uint32_t>> answers = {
        {first + 40, first + 3, first + 99, first},
        {first + 7, 4000000000u, first + 2, 1},
        {first + kRecords, first + 50},
    };
    for (const std::vector<std::uint32_t>& answer : answers) {
        auto previous = stores.install(
            std::make_unique<AnsweringStore>(userData, marketing, callbacks, answer));
        const CommandResult shown =
            noteSearchCommand(db, customers(), searchProgress, toGbk("价格"), platform::messages(),
                              platform::fields());
        stores.install(std::move(previous));
        std::vector<std::uint32_t> want;  // the database's numbers that the answer holds
        for (int i = 0; i < db.wholeDatabaseCount(); ++i) {
            const std::uint32_t no = db.wholeDatabaseLocators()[i].recordNo;
            if (std::find(answer.begin(), answer.end(), no) != answer.end()) want.push_back(no);
        }
        ASSERT_EQ(shown.code, static_cast<int>(want.size()));
        ASSERT_EQ(db.resultCount(), static_cast<int>(want.size()));
        for (std::size_t j = 0; j < want.size(); ++j)
            EXPECT_EQ(db.locatorAt(static_cast<int>(j))->recordNo, want[j]);
    }
}

TEST_F(NoteSearch, NoJournalYetFindsNothing) {
    std::vector<std::uint32_t> found{1};
    EXPECT_TRUE(marketing.recordsWithNewestNoteContaining(toGbk("价格"), found));
    EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace zorvik
