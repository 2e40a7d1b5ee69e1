// The number lookup over the whole database: numbers compared in their normal form, within
// one field, every company found in database order, with the column files and without, and
// the command's messages and fields.
#include "search/number_lookup.h"

#include <gtest/gtest.h>

#include <cstring>

#include "builder/demo_generator.h"
#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "search/column_files.h"
#include "search/phone_number.h"
#include "search/search_commands.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "support/demo_database_suite.h"
#include "support/fixture_database.h"
#include "support/shown_outcome.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

using platform::Field;
using platform::fromGbk;

constexpr int kRecords = 4000;

class NumberLookup : public testing::DemoDatabaseSuite<NumberLookup> {
  public:
    static DemoOptions demoOptions() {
        DemoOptions o;
        o.records = kRecords;
        o.seed = 5;
        o.threads = 2;
        o.recordsPerFile = 1500;
        return o;
    }

  protected:
    void SetUp() override {
        DemoDatabaseSuite::SetUp();
        ASSERT_NE(columnFiles.current(), nullptr);
        platform::recordingFields().clear();
        platform::recordingMessages().clear();
    }

    CompanyRecord recordAt(int i) {
        CompanyRecord rec;
        EXPECT_EQ(db.readRecord(&rec, db.wholeDatabaseLocators()[i]), 0);
        return rec;
    }
    // Record places whose number fields, each in its normal form, hold `digits`.
    std::vector<std::uint32_t> bruteForce(const std::string& digits) {
        std::vector<std::uint32_t> out;
        for (int i = 0; i < kRecords; ++i) {
            const CompanyRecord r = recordAt(i);
            for (const char* f : {r.phone1, r.phone2, r.phone3, r.mobile1, r.mobile2, r.mobile3,
                                  r.fax1, r.fax2, r.fax3}) {
                const std::size_t width =
                    f == r.mobile1 || f == r.mobile2 || f == r.mobile3 ? 12 : 24;
                if (phoneNumberNormalForm(fieldText(f, width)).find(digits) != std::string::npos) {
                    out.push_back(static_cast<std::uint32_t>(i));
                    break;
                }
            }
        }
        return out;
    }
};

// Numbers taken from the data (whole with their dashes, a middle part, a mobile's tail),
// one that joins the end of one field to the start of the next (found nowhere unless a
// single field holds it), and one found nowhere: the columns and the reads agree with a
// scan of every record.
TEST_F(NumberLookup, FindsWhatAScanOfEveryRecordFinds) {
    const CompanyRecord a = recordAt(123), b = recordAt(2222);
    const std::string phone = fieldText(a.phone1), mobile = fieldText(b.mobile1);
    std::string fax;
    for (int i = 300; i < kRecords && fax.empty(); ++i) fax = fieldText(recordAt(i).fax1);
    ASSERT_GE(phoneNumberNormalForm(phone).size(), 7u);
    ASSERT_GE(mobile.size(), 11u);
    const std::string across =
        phoneNumberNormalForm(phone).substr(phoneNumberNormalForm(phone).size() - 3) +
        phoneNumberNormalForm(fieldText(a.phone2).empty() ? mobile : fieldText(a.phone2))
            .substr(0, 3);
    const std::vector<std::string> queries = {
        phone,           phoneNumberNormalForm(phone).substr(2, 6), mobile.substr(5), fax, across,
        "99999999999999"};
    const std::shared_ptr<const ColumnSet> columns = columnFiles.current();
    int found = 0;
    for (const std::string& q : queries) {
        const std::string digits = phoneNumberNormalForm(q);
        if (digits.empty()) continue;  // an empty field of the record chosen
        const std::vector<std::uint32_t> want = bruteForce(digits);
        std::vector<std::uint32_t> withColumns, withReads;
        columnFiles.installForTest(columns);
        ASSERT_EQ(findNumber(db, columnFiles, digits, withColumns), 0);
        columnFiles.installForTest(nullptr);
        ASSERT_EQ(findNumber(db, columnFiles, digits, withReads), 0);
        EXPECT_EQ(withColumns, want) << q;
        EXPECT_EQ(withReads, want) << q;
        if (!want.empty()) ++found;
    }
    EXPECT_GE(found, 4);
    columnFiles.installForTest(columns);
}

TEST_F(NumberLookup, CommandInstallsTheCompaniesFoundOrSaysWhyNot) {
    const CompanyRecord a = recordAt(777);
    const std::string number =
        fieldText(a.mobile1).empty() ? fieldText(a.phone1) : fieldText(a.mobile1);
    const std::vector<std::uint32_t> want = bruteForce(phoneNumberNormalForm(number));
    ASSERT_FALSE(want.empty());

    EXPECT_EQ(
        testing::shownOnRecordingSinks(numberLookupCommand(
            db, columnFiles, searchProgress, number, platform::messages(), platform::fields())),
        static_cast<int>(want.size()));
    EXPECT_EQ(db.viewMode(), kViewSearchResult);
    ASSERT_EQ(db.resultCount(), static_cast<int>(want.size()));
    for (std::size_t j = 0; j < want.size(); ++j)
        EXPECT_EQ(db.locatorAt(static_cast<int>(j))->recordNo,
                  db.wholeDatabaseLocators()[want[j]].recordNo);
    EXPECT_EQ(platform::recordingFields().text(Field::resultCount),
              " " + std::to_string(want.size()) + " ");
    EXPECT_EQ(fromGbk(platform::recordingFields().text(Field::condition)),
              "'号码:" + phoneNumberNormalForm(number) + "'");
    EXPECT_EQ(fromGbk(platform::recordingFields().text(Field::statusLine)), "搜索完成!");
    EXPECT_EQ(platform::recordingFields().firstPageShows(), 1);
    EXPECT_TRUE(platform::recordingMessages().messages().empty());

    // Nothing found, or no digit: a message, and the set found before stays.
    struct Case {
        const char* text;
        int result;
        const char* message;
    };
    for (const Case& c : {Case{"99999999999999", 0, "无相关搜索结果！"},
                          Case{"  -  ", -2, "请输入要查找的号码！"}}) {
        platform::recordingMessages().clear();
        const CommandResult outcome = numberLookupCommand(db, columnFiles, searchProgress, c.text,
                                                          platform::messages(), platform::fields());
        EXPECT_EQ(outcome.messages(), std::vector<std::string>{platform::toGbk(c.message)});
        EXPECT_EQ(outcome.steps().size(), 1u);  // the message alone: no fields, no page
        EXPECT_EQ(testing::shownOnRecordingSinks(outcome), c.result);
        EXPECT_EQ(fromGbk(platform::recordingMessages().lastMessage()), c.message);
        EXPECT_EQ(db.resultCount(), static_cast<int>(want.size()));
    }
}

// A small database whose numbers are stored in the forms people write them: the query and
// every stored number are compared in one normal form, with the digits column and without.
class NumberForms : public ::testing::Test {
  protected:
    void SetUp() override {
        CompanyRecord a = testing::makeRecord("甲"), b = a, c = a, d = a, e = a, f = a, g = a;
        std::strcpy(a.mobile1, "13900001111");
        std::strcpy(b.mobile3, "13900001111");
        std::strcpy(c.phone2, "+86 13900001111");
        std::strcpy(d.fax1, "+86-755-30000003");
        std::strcpy(e.phone3, "(0755)3000-0003");
        std::strcpy(f.phone1, "86123456");
        std::strcpy(g.phone1, platform::toGbk("（０２１）６６６６-7777").c_str());
        std::strcpy(g.mobile1, "13800002222");
        records_ = testing::writeFixtureDatabase({{a, b, c}, {d, e, f, g}}, dir_.path());
        ASSERT_TRUE(platform::setCurrentDirectory(dir_.path()));
        ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors), 1);
        columnFiles.start(db, searchProgress, platform::currentDirectory(), platform::fields(), 0);
        columnFiles.wait();
        ASSERT_NE(columnFiles.current(), nullptr);
    }
    void TearDown() override { columnFiles.stop(); }
    testing::ScopedTempDir dir_;
    ErrorSlot errors;  // what the open and the loads record
    DatabaseState db;  // outlives the column files' work on it
    SearchProgress searchProgress;
    ColumnFiles columnFiles;
    std::vector<CompanyRecord> records_;
};

TEST_F(NumberForms, QueryAndStoredNumbersMeetInOneForm) {
    struct Case {
        const char* query;
        std::vector<std::uint32_t> places;  // of a..g
    };
    const std::vector<Case> cases = {
        {"+86 139 0000 1111", {0, 1, 2}},
        {"１３９００００１１１１", {0, 1, 2}},
        {"0086 13900001111", {0, 1, 2}},
        {"0755-30000003", {3, 4}},
        {"+86 (755) 3000.0003", {3, 4}},
        {"０７５５－３０００ ０００３", {3, 4}},
        {"3000 0003", {3, 4}},
        {"86123456", {5}},
        {"021 6666 7777", {6}},
        {"+8613800002222", {6}},
        {"1390000111", {0, 1, 2}},
        {"0139 0000 1111", {}},
    };
    const std::shared_ptr<const ColumnSet> columns = columnFiles.current();
    for (const Case& c : cases) {
        const std::string normal = phoneNumberNormalForm(platform::toGbk(c.query));
        std::vector<std::uint32_t> withColumns, withReads;
        columnFiles.installForTest(columns);
        ASSERT_EQ(findNumber(db, columnFiles, normal, withColumns), 0);
        columnFiles.installForTest(nullptr);
        ASSERT_EQ(findNumber(db, columnFiles, normal, withReads), 0);
        EXPECT_EQ(withColumns, c.places) << c.query;
        EXPECT_EQ(withReads, c.places) << c.query;
    }
    columnFiles.installForTest(columns);
    platform::recordingMessages().clear();
    EXPECT_EQ(testing::shownOnRecordingSinks(numberLookupCommand(
                  db, columnFiles, searchProgress, platform::toGbk("１３９ ００００ １１１１"),
                  platform::messages(), platform::fields())),
              3);
    EXPECT_TRUE(platform::recordingMessages().messages().empty());
    EXPECT_EQ(fromGbk(platform::recordingFields().text(Field::condition)), "'号码:13900001111'");
}

}  // namespace
}  // namespace zorvik
