// The offline queue's lines: every kind of change comes back as it was written, and a line
// cut by a crash or changed on disk is skipped while the others are kept.
#include "team/change_queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <tuple>

#include "platform/gbk.h"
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

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> keptAside(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("queue.log.damaged-", 0) == 0) names.push_back(name);
    }
    return names;
}

// A crash that cut the last line: the next change still arrives whole, and only the cut one
// is counted as damaged.
TEST(ChangeQueue, ACutLastLineIsEndedBeforeTheNextAppend) {
    ScopedTempDir dir;
    team::ChangeQueue queue("queue.log");
    const TeamChange first = change(ChangeKind::addCategory);
    const TeamChange after = change(ChangeKind::file);
    ASSERT_TRUE(queue.append(first));
    {
        std::ofstream out("queue.log", std::ios::app | std::ios::binary);
        out << team::encodeChangeLine(change(ChangeKind::note)).substr(0, 40);
    }
    ASSERT_TRUE(queue.append(after));
    std::size_t damaged = 99;
    const std::vector<TeamChange> read = queue.readAll(&damaged);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].id, first.id);
    EXPECT_EQ(read[1].id, after.id);
    EXPECT_EQ(damaged, 1u);
    const std::string text = fileText("queue.log");
    EXPECT_EQ(text.back(), '\n');
}

// Damaged lines (a changed digit, a cut line) are kept aside in a file the message names, and
// the sound changes stay in the queue in their order.
TEST(ChangeQueue, DamagedLinesAreKeptAsideAndNamed) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> damage;
    };
    const std::vector<Case> cases{
        {"a changed digit",
         [](const std::string& line) {
             std::string d = line;
             const std::size_t at = d.find("11000009");
             d[at + 7] = '8';
             return d + '\n';
         }},
        {"a cut last line",
         [](const std::string& line) { return line.substr(0, line.size() / 2); }},
        {"a line of noise", [](const std::string&) { return std::string("zq1 garbage\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir dir;
        team::ChangeQueue queue("queue.log");
        TeamChange note = change(ChangeKind::note);
        note.recordNo = 11000009;
        const TeamChange before = change(ChangeKind::addCategory);
        const TeamChange after = change(ChangeKind::remove);
        ASSERT_TRUE(queue.append(before));
        {
            std::ofstream out("queue.log", std::ios::app | std::ios::binary);
            out << team::encodeChangeLine(after) << '\n' << c.damage(team::encodeChangeLine(note));
        }
        const std::string original = fileText("queue.log");
        const std::string message = queue.setAsideDamaged();
        const std::vector<std::string> kept = keptAside(".");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_NE(message.find(kept[0]), std::string::npos) << platform::fromGbk(message);
        EXPECT_NE(message.find(platform::toGbk("已损坏")), std::string::npos);
        EXPECT_EQ(fileText(kept[0]), original);
        const std::vector<TeamChange> rest = queue.readAll();
        ASSERT_EQ(rest.size(), 2u);
        EXPECT_EQ(rest[0].id, before.id);
        EXPECT_EQ(rest[1].id, after.id);
        // Nothing damaged now: nothing more is set aside.
        EXPECT_EQ(queue.setAsideDamaged(), "");
        EXPECT_EQ(keptAside(".").size(), 1u);
    }
}

// A FIFO or a folder in the queue's place: appending fails at once with a reason, reading finds
// nothing and never waits for a writer.
TEST(ChangeQueue, OnlyARegularFileIsUsed) {
    struct Case {
        const char* what;
        std::function<bool(const char*)> make;
        int error;
    };
    const std::vector<Case> cases{
        {"FIFO", [](const char* p) { return ::mkfifo(p, 0600) == 0; }, EINVAL},
        {"folder", [](const char* p) { return ::mkdir(p, 0700) == 0; }, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir dir;
        ASSERT_TRUE(c.make("queue.log"));
        auto done = std::async(std::launch::async, [] {
            team::ChangeQueue queue("queue.log");
            errno = 0;
            const bool appended = queue.append(change(ChangeKind::addCategory));
            const int error = errno;
            const bool nothing = queue.readAll().empty();
            return std::make_tuple(appended, error, nothing, queue.setAsideDamaged());
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the queue waited on a " << c.what;
        const auto [appended, error, nothing, message] = done.get();
        EXPECT_FALSE(appended);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(nothing);
        EXPECT_FALSE(message.empty());  // said at start, not silently skipped
        const std::string failed = team::queueWriteFailedText("queue.log", error);
        EXPECT_NE(failed.find(platform::toGbk("未能保存")), std::string::npos);
    }
}

}  // namespace
}  // namespace zorvik::testing
