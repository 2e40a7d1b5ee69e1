// The paging commands on a database of four pages (30, 30, 30 and 10 records): the end
// messages, the page-2 and last-page shortcuts, and the jump, as one table.
#include "db/paging_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

constexpr int kRecords = 100;  // pages of 30: 4 pages, the last of 10

enum class Command { first, previous, next, last, jump };

struct PagingCase {
    const char* name;
    int startPage;
    Command command;
    int jumpTo;           // for Command::jump
    const char* message;  // UTF-8; null when the command moves
    int pageAfter;        // the page current afterwards (and the page box's number on a move)
    bool waitCursor;      // a move that reads pages shows the wait cursor
};

const PagingCase kCases[] = {
    {"FirstOnFirstPage", 1, Command::first, 0, "已是第一页!", 1, false},
    {"FirstFromThirdPage", 3, Command::first, 0, nullptr, 1, true},
    {"PreviousOnFirstPage", 1, Command::previous, 0, "已是第一页!", 1, false},
    {"PreviousFromSecondPageShowsTheKeptFirstPage", 2, Command::previous, 0, nullptr, 1, false},
    {"PreviousFromThirdPage", 3, Command::previous, 0, nullptr, 2, true},
    {"PreviousFromLastPage", 4, Command::previous, 0, nullptr, 3, true},
    {"NextFromFirstPage", 1, Command::next, 0, nullptr, 2, true},
    {"NextFromPageBeforeTheLastShowsTheKeptLastPage", 3, Command::next, 0, nullptr, 4, false},
    {"NextOnLastPage", 4, Command::next, 0, "已是最后一页!", 4, false},
    {"LastFromFirstPage", 1, Command::last, 0, nullptr, 4, true},
    {"LastOnLastPage", 4, Command::last, 0, "已是最后一页!", 4, false},
    {"JumpToThirdPage", 1, Command::jump, 3, nullptr, 3, true},
    {"JumpToLastPage", 2, Command::jump, 4, nullptr, 4, true},
    {"JumpToCurrentPage", 2, Command::jump, 2, nullptr, 2, true},
    {"JumpToZero", 2, Command::jump, 0, "输入的页号无效!", 2, false},
    {"JumpToNegative", 2, Command::jump, -2, "输入的页号无效!", 2, false},
    {"JumpBeyondLastPage", 2, Command::jump, 5, "输入的页号无效!", 2, false},
};

PageMove run(DatabaseState& db, Command c, int jumpTo) {
    switch (c) {
        case Command::first:
            return goToFirstPage(db, platform::messages());
        case Command::previous:
            return goToPreviousPage(db, platform::messages());
        case Command::next:
            return goToNextPage(db, platform::messages());
        case Command::last:
            return goToLastPage(db, platform::messages());
        case Command::jump:
            return jumpToPage(db, jumpTo, platform::messages());
    }
    return {};
}

class PagingCommands : public ::testing::TestWithParam<PagingCase> {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    void SetUp() override {
        testing::writeNumberedDatabase(kRecords, 2);
        ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors), 1);
        ASSERT_EQ(db.pageCount(), 4);
    }

    // The record number that opens page `page` of the whole database.
    std::uint32_t firstRecordOfPage(int page) {
        return db.wholeDatabaseLocators()[(page - 1) * db.pageSize()].recordNo;
    }

    testing::ScopedTempDir dir_;
    ErrorSlot errors;  // what the open and the loads record
    DatabaseState db;
};

TEST_P(PagingCommands, MovesOrAnswersWithItsMessage) {
    const PagingCase& c = GetParam();
    ASSERT_NE(db.goToPage(c.startPage), nullptr);
    ASSERT_EQ(db.currentPageNo(), c.startPage);
    platform::RecordingMessageSink& messages = platform::recordingMessages();
    messages.clear();

    {
        const PageMove move = run(db, c.command, c.jumpTo);
        EXPECT_EQ(db.currentPageNo(), c.pageAfter);
        if (c.message != nullptr) {
            EXPECT_FALSE(move.moved);
            EXPECT_EQ(move.records, nullptr);
            EXPECT_EQ(messages.messages(), std::vector<std::string>{platform::toGbk(c.message)});
        } else {
            EXPECT_TRUE(move.moved);
            EXPECT_TRUE(messages.messages().empty());
            EXPECT_EQ(move.pageNo, c.pageAfter);
            ASSERT_NE(move.records, nullptr);
            EXPECT_EQ(move.records[0].recordNo, firstRecordOfPage(c.pageAfter));
        }
        // The wait cursor stays on while the caller holds the move.
        EXPECT_EQ(move.wait != nullptr, c.waitCursor);
        EXPECT_EQ(messages.waitCursorDepth(), c.waitCursor ? 1 : 0);
    }
    EXPECT_EQ(messages.waitCursorDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(FourPages, PagingCommands, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorvik
