// The offline queue's lines: every kind of change comes back as it was written, and a line
// cut by a crash or changed on disk is skipped while the others are kept.
#include "team/change_queue.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace zorvik::testing {
namespace {

using team::ChangeKind;
using team::TeamChange;

TeamChange change(ChangeKind kind) {
    TeamChange c;
    c.id = team::newChangeId();
    c.kind = kind;
    return c;
}

TEST(ChangeQueue, EveryKindRoundTripsAndDamagedLinesAreSkipped) {
    ScopedTempDir dir;
    std::vector<TeamChange> written;
    TeamChange add = change(ChangeKind::addCategory);
    add.category = std::string("\xd6\xd8\xd2\xaa \x00x", 7);  // GBK, a space and a NUL survive
    written.push_back(add);
    TeamChange file = change(ChangeKind::file);
    file.category = "c";
    file.locators = {{11000001, 0, 0, 1}, {4294967295u, 4294967295u, -1, 0}};
    written.push_back(file);
    TeamChange note = change(ChangeKind::note);
    note.recordNo = 11000009;
    note.status = 8;
    note.note = "line one\r\nline two \xff";
    note.changedAt = team::utcTimestamp();
    note.base = 1234567890123;
    written.push_back(note);
    written.push_back(change(ChangeKind::deleteCategory));  // every field empty

    team::ChangeQueue queue("queue.log");
    EXPECT_TRUE(queue.empty());
    for (const TeamChange& c : written) ASSERT_TRUE(queue.append(c));
    // A line whose checksum no longer matches, then a line cut short by a crash.
    {
        std::string damaged = team::encodeChangeLine(note);
        damaged[45] = damaged[45] == 'a' ? 'b' : 'a';
        std::ofstream out("queue.log", std::ios::app | std::ios::binary);
        out << damaged << '\n' << team::encodeChangeLine(add).substr(0, 30);
    }
    const std::vector<TeamChange> read = queue.readAll();
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].id, written[i].id);
        EXPECT_EQ(read[i].kind, written[i].kind);
        EXPECT_EQ(read[i].category, written[i].category);
        EXPECT_EQ(read[i].note, written[i].note);
        EXPECT_EQ(read[i].recordNo, written[i].recordNo);
        EXPECT_EQ(read[i].status, written[i].status);
        EXPECT_EQ(read[i].base, written[i].base);
        EXPECT_EQ(read[i].changedAt, written[i].changedAt);
        ASSERT_EQ(read[i].locators.size(), written[i].locators.size());
        for (std::size_t k = 0; k < read[i].locators.size(); ++k) {
            EXPECT_EQ(read[i].locators[k].recordNo, written[i].locators[k].recordNo);
            EXPECT_EQ(read[i].locators[k].fileOffset, written[i].locators[k].fileOffset);
            EXPECT_EQ(read[i].locators[k].fileNo, written[i].locators[k].fileNo);
            EXPECT_EQ(read[i].locators[k].liveFlag, written[i].locators[k].liveFlag);
        }
    }
    EXPECT_NE(written[0].id, written[1].id);
    ASSERT_TRUE(queue.clear());
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.readAll().empty());
}

}  // namespace
}  // namespace zorvik::testing
