// The version history of a company's marketing record: every entry of its chain, newest
// first, ending quietly at the first broken link.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "crm/marketing_store.h"
#include "db/scrambled_file_io.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

using testing::readPlainFile;
using testing::ScopedTempDir;
using testing::writePlainFile;

// Lowest record number with a slot in these tests. The store is opened for 10 records, so kBase to
// kBase + 9 are usable, while 11000000 and kBase + 10 lie just outside on either side.
constexpr std::uint32_t kBase = 11000001;

std::vector<std::string> notes(const std::vector<MarketingRecord>& history) {
    std::vector<std::string> out;
    for (const auto& r : history) out.push_back(r.note);
    return out;
}

// Runs each test on its own store for 10 records. The store is opened through the current
// directory while the journal is reached through dir, so both must name the same folder for save()
// and patch() to work on the store's own files.
class MarketingHistory : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories("user");
        ASSERT_EQ(marketing.open(platform::currentDirectory(), 10), 0);
    }
    void TearDown() override { marketing.close(); }

    // Saves a note and returns the offset of its entry in the journal.
    std::int32_t save(std::uint32_t recordNo, const std::string& note, int status = 1) {
        // Measured before the save, because a new entry is appended and so starts at the old end
        // of the file. A journal that does not exist yet gives 0.
        const auto at = static_cast<std::int32_t>(
            std::filesystem::exists(journalPath()) ? std::filesystem::file_size(journalPath()) : 0);
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(marketing.save(recordNo, note, status), 0);
        return at;
    }
    std::string journalPath() const { return dir.path() + "/user/10200.mmf"; }
    // Rewrites one 32-bit field of the entry at `entryAt` in the scrambled journal.
    void patch(std::int32_t entryAt, int fieldOffset, std::int32_t value) {
        std::string j = readPlainFile(journalPath());
        // Scrambling is its own inverse: this call uncovers the plain fields and the second one
        // below restores the stored form. Both run over the whole file from its first byte.
        scrambleBuffer(j.data(), static_cast<int>(j.size()));
        // Copied bytewise because entries are not aligned; after a three-letter note, for
        // instance, the next entry starts at 47.
        std::memcpy(j.data() + entryAt + fieldOffset, &value, 4);
        scrambleBuffer(j.data(), static_cast<int>(j.size()));
        writePlainFile(journalPath(), j);
    }
    ScopedTempDir dir;
    MarketingStore marketing;  // on dir
};

TEST_F(MarketingHistory, NoRecordGivesNoVersions) {
    EXPECT_TRUE(marketing.history(kBase).empty());
    // Once a neighbour has saved, the journal exists, so the next check covers an empty slot
    // rather than a missing file.
    save(kBase + 1, "someone else");
    EXPECT_TRUE(marketing.history(kBase).empty());
    EXPECT_TRUE(marketing.history(11000000).empty());
    EXPECT_TRUE(marketing.history(kBase + 10).empty());
}

TEST_F(MarketingHistory, OneVersion) {
    {
        // Fixes universal time at 05:06:07. The entry stores UTC+8, hence hour 13 below.
        platform::ScopedClock clock([] { return platform::SystemTime{2026, 3, 4, 5, 6, 7, 0}; });
        save(kBase + 2, "only", 4);
    }
    const auto h = marketing.history(kBase + 2);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].note, "only");
    EXPECT_EQ(h[0].header.status, 4);
    EXPECT_EQ(h[0].header.hour, 13);
    EXPECT_EQ(h[0].header.prevOffset, -1);
}

TEST_F(MarketingHistory, ManyVersionsInterleavedWithOtherCompanies) {
    std::vector<std::vector<std::string>> expected(3);
    for (int round = 0; round < 40; ++round) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            if (c == 1 && round % 3 != 0) continue;  // company 1 changes less often
            // The trailing dots vary the entry lengths, so the walk has to use each link's own
            // length and cannot assume a fixed step.
            const std::string note = "c" + std::to_string(c) + " v" + std::to_string(round) +
                                     std::string(round % 7, '.');
            save(kBase + c, note, static_cast<int>(c));
            expected[c].insert(expected[c].begin(), note);
        }
    }
    for (std::uint32_t c = 0; c < 3; ++c) {
        const auto h = marketing.history(kBase + c);
        EXPECT_EQ(notes(h), expected[c]) << c;
        for (const auto& r : h) {
            EXPECT_EQ(r.header.recordNo, kBase + c);
            EXPECT_EQ(r.header.status, static_cast<int>(c));
        }
    }
}

// Each way a link can break: the walk returns the versions before the break and stops.
TEST_F(MarketingHistory, StopsAtTheFirstBrokenLink) {
    struct Case {
        const char* what;
        int field;      // 0 prevOffset, 4 prevLength, 8 recordNo, 12 entryOffset, 16 entryLength
        int valueKind;  // how the patched value is chosen, below
    };
    const Case cases[] = {
        {"prevOffset -1", 0, 0},
        {"prevOffset past the journal", 0, 1},
        {"prevOffset negative", 0, 2},
        {"prevOffset of another company's entry", 0, 3},
        {"prevOffset into the middle of an entry", 0, 4},
        {"prevOffset pointing at itself", 0, 5},
        {"prevOffset pointing forwards", 0, 6},
        {"prevLength too short", 4, 7},
        {"prevLength too long", 4, 8},
        {"prevLength below a header", 4, 9},
        {"older entry names another company", 8, 10},
        {"older entry names another offset", 12, 11},
        {"older entry names another length", 16, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an intact journal, so the store is closed before its folder is deleted
        // and then opened on an empty one.
        marketing.close();
        std::filesystem::remove_all("user");
        std::filesystem::create_directories("user");
        ASSERT_EQ(marketing.open(platform::currentDirectory(), 10), 0);
        // With 44 header bytes plus the note, the five entries start at 0, 55, 112, 167 and 224,
        // and the journal ends at 279.
        const std::int32_t v1 = save(kBase, "version one");
        const std::int32_t other = save(kBase + 5, "other company");
        const std::int32_t v2 = save(kBase, "version two");
        const std::int32_t v3 = save(kBase, "version three");
        const std::int32_t later = save(kBase + 5, "other again");
        const std::int32_t v2Length = 44 + 11;
        // Proves the chain is whole before the patch, so a shorter history afterwards can only
        // come from the broken link.
        ASSERT_EQ(notes(marketing.history(kBase)),
                  (std::vector<std::string>{"version three", "version two", "version one"}));

        // Break the link from v3 to v2 (fields of v3), or v2 itself (fields of v2).
        std::int32_t target = c.field <= 4 ? v3 : v2;
        std::int32_t value = 0;
        switch (c.valueKind) {
            case 0:
                value = -1;
                break;
            case 1:
                value = later + 1000;
                break;
            case 2:
                // Negative but different from -1, the regular end of a chain.
                value = -44;
                break;
            case 3:
                value = other;
                break;
            case 4:
                value = v2 + 3;
                break;
            case 5:
                value = v3;
                break;
            case 6:
                value = later;
                break;
            case 7:
                value = v2Length - 1;
                break;
            case 8:
                value = v2Length + 1;
                break;
            case 9:
                // Less than the 44 bytes of a header, so no entry can be this short.
                value = 20;
                break;
            case 10:
                value = static_cast<std::int32_t>(kBase + 5);
                break;
            case 11:
                // The entry at 112 now claims to start at 113.
                value = v2 + 1;
                break;
            case 12:
                // The entry now claims 58 bytes, while the link from v3 still says 55.
                value = v2Length + 3;
                break;
        }
        patch(target, c.field, value);
        (void)v1;
        EXPECT_EQ(notes(marketing.history(kBase)), std::vector<std::string>{"version three"});
        // The newest record itself still loads.
        MarketingRecord r;
        // Loading goes to the newest entry directly, so a broken link behind it does not matter.
        ASSERT_TRUE(marketing.load(kBase, r));
        EXPECT_EQ(r.note, "version three");
    }
}

TEST_F(MarketingHistory, ACycleThroughTwoEntriesEnds) {
    const std::int32_t v1 = save(kBase, "one");
    const std::int32_t v2 = save(kBase, "two");
    patch(v1, 0, v2);  // the oldest entry points at the newest
    // Both entries are 47 bytes long, so the forged link matches the offset, length and company of
    // "two". Only a check on the direction or on entries already visited can end this walk.
    patch(v1, 4, 44 + 3);
    EXPECT_EQ(notes(marketing.history(kBase)), (std::vector<std::string>{"two", "one"}));
}

TEST_F(MarketingHistory, UnreadableNewestEntryGivesNothing) {
    save(kBase, "one");
    // Ten bytes cannot hold a header, yet the slot still refers to the entry.
    std::filesystem::resize_file(journalPath(), 10);
    EXPECT_TRUE(marketing.history(kBase).empty());
}

}  // namespace
}  // namespace zorvik
