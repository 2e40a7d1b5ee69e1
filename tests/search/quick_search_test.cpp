// The quick search and its command on fixture databases with real index files.
#include "search/quick_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>

#include "db/database_state.h"
#include "db/scrambled_file_io.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "search/search_commands.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "support/search_fixture.h"
#include "support/shown_outcome.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

using platform::Field;
using testing::gbk;

// Checks the quick search, which looks up a region key and an industry key, reads their blocks of
// locators and installs the records common to both as the current set. The tests file companies
// under such keys, write real index files and then search through quick() for the bare result or
// through command() for messages, fields and view. Several tests rewrite or remove the files under
// config/ after that, so the order of writing, loading and searching matters. The four texts here
// are the entries that stand for no choice in province, city, major and minor.
const std::string kAllProvinces = "所有省份", kAllCities = "所有城市", kAllMajors = "所有行业大类",
                  kAllMinors = "所有行业小类";

// Gives the recorded status texts in the order written, turned from GBK to UTF-8 for comparison
// with the literals here.
std::vector<std::string> statusHistory() {
    std::vector<std::string> out;
    for (const std::string& s : platform::recordingFields().history(Field::statusLine))
        out.push_back(platform::fromGbk(s));
    return out;
}

class QuickSearch : public testing::SearchFixture {
  protected:
    // Returns the search's own result: the count, 0 when nothing is found, -2 when no condition is
    // chosen. It goes past the command, so no message is shown.
    int quick(const std::string& p, const std::string& c, const std::string& ma,
              const std::string& mi) {
        return quickSearch(db, searchIndex(), searchProgress, gbk(p), gbk(c), gbk(ma), gbk(mi),
                           platform::fields());
    }

    // Passes true for the flag saying that a minor was selected; the test of the false case calls
    // quickSearchCommand itself.
    void command(const std::string& p, const std::string& c, const std::string& ma,
                 const std::string& mi) {
        testing::shownOnRecordingSinks(
            quickSearchCommand(db, searchIndex(), searchProgress, true, gbk(p), gbk(c), gbk(ma),
                               gbk(mi), platform::messages(), platform::fields()));
    }

    // Ten companies in Zhejiang and Guangdong, two majors.
    void openRegions() {
        // The lists overlap on purpose, so both joins and intersections have something to do: 泵
        // and 阀 share company 3, and 机械 has companies in both provinces. Some lists are given out
        // of order, such as {3, 2}, while the tests expect ascending results. Region keys are
        // spelled 其它, industry keys 其他; the two must not be mixed up.
        openNumbered(10);
        region("浙江", {0, 1, 2, 3});
        region("杭州", {1});
        region("浙江其它城市", {3, 2});
        region("广东", {4, 5, 6, 7, 8, 9});
        region("深圳", {});  // filed, but empty
        industry("机械", {0, 1, 2, 4, 5, 6});
        industry("机械其他未分类", {2, 6});
        industry("机床", {1, 5});
        industry("泵", {5, 1, 3});
        industry("阀", {3, 4, 0});
        industry("空", {});
        industry("电子", {3, 7, 8, 9});
        // 泵、阀 is one minor entry naming two industry keys, 泵 and 阀. 其他未分类 is filed under the
        // major's name followed by it, 机械其他未分类.
        major("机械", {"机床", "泵、阀", "其他未分类"});
        major("电子", {});
        writeIndex();
    }
};

TEST_F(QuickSearch, PlaceholdersOnlyAsksForACondition) {
    openRegions();
    const int total = db.resultCount();
    // The bare search tells this case apart from nothing found: -2 here, 0 there.
    EXPECT_EQ(quick(kAllProvinces, kAllCities, kAllMajors, kAllMinors), -2);
    command(kAllProvinces, kAllCities, kAllMajors, kAllMinors);
    EXPECT_EQ(platform::recordingMessages().messages(),
              std::vector<std::string>{gbk("请选择搜索条件！")});
    // The command has switched the view although no search ran; the whole database's array is
    // still the one installed.
    EXPECT_EQ(db.viewMode(), kViewSearchResult);
    EXPECT_TRUE(db.wholeDatabaseIsCurrent());
    EXPECT_EQ(db.resultCount(), total);
    EXPECT_EQ(platform::recordingFields().text(Field::resultCount), "");
    EXPECT_EQ(platform::recordingFields().firstPageShows(), 0);
    EXPECT_EQ(platform::recordingMessages().waitCursorDepth(), 0);

    // A city without a province is a condition, but it plays no part: nothing is found.
    EXPECT_EQ(quick(kAllProvinces, "杭州", kAllMajors, kAllMinors), 0);
}

TEST_F(QuickSearch, WithoutMinorSelectionNothingRuns) {
    openRegions();
    // 浙江 alone would find four companies, but the false flag stops the command first. Unlike the
    // case with no condition, the view also stays as it was.
    const CommandResult outcome = quickSearchCommand(
        db, searchIndex(), searchProgress, false, gbk("浙江"), gbk(kAllCities), gbk(kAllMajors),
        gbk(kAllMinors), platform::messages(), platform::fields());
    EXPECT_EQ(outcome.messages(), std::vector<std::string>{gbk("请选择行业小类！")});
    EXPECT_EQ(outcome.steps().size(), 1u);  // the message alone: no fields, no page
    // The command returns its steps instead of showing them; the message reaches the recording
    // sink only with this call.
    testing::shownOnRecordingSinks(outcome);
    EXPECT_EQ(platform::recordingMessages().messages(),
              std::vector<std::string>{gbk("请选择行业小类！")});
    EXPECT_EQ(db.viewMode(), kViewWholeDatabase);
    EXPECT_TRUE(db.wholeDatabaseIsCurrent());
}

TEST_F(QuickSearch, RegionKeys) {
    openRegions();
    struct Case {
        const char* province;
        const char* city;
        std::vector<int> records;
    };
    // 其它城市 with or without the province in front leads to the same key, 浙江其它城市.
    const Case cases[] = {
        {"浙江", "所有城市", {0, 1, 2, 3}},       {"浙江", "杭州", {1}},
        {"浙江", "浙江其它城市", {2, 3}},         {"浙江", "其它城市", {2, 3}},
        {"广东", "所有城市", {4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.province) + "+" + c.city);
        // Each history then holds the texts of one search only.
        platform::recordingFields().clear();
        EXPECT_EQ(quick(c.province, c.city, kAllMajors, kAllMinors),
                  static_cast<int>(c.records.size()));
        EXPECT_EQ(currentNumbers(), numbersOf(c.records));
        // A region alone is installed as its block: no percentage, only the end.
        EXPECT_EQ(statusHistory(), std::vector<std::string>{"搜索完成!"});
    }
    // The set is still that of the last case, 广东, so the page begins with company 4.
    EXPECT_EQ(db.pageCount(), 1);
    EXPECT_EQ(db.currentPageRecords()[0].recordNo, numberOf(4));
}

TEST_F(QuickSearch, IndustryKeys) {
    openRegions();
    struct Case {
        const char* province;
        const char* major;
        const char* minor;
        std::vector<int> records;
    };
    // 泵 holds 1, 3, 5 and 阀 holds 0, 3, 4, so together they give 0, 1, 3, 4, 5 with company 3
    // once. With 浙江, which holds 0 to 3, that leaves 0, 1, 3.
    const Case cases[] = {
        {"所有省份", "机械", "所有行业小类", {0, 1, 2, 4, 5, 6}},
        {"所有省份", "机械", "其他未分类", {2, 6}},
        {"所有省份", "机械", "机床", {1, 5}},
        // Two pieces: one ascending list without repeats.
        {"所有省份", "机械", "泵、阀", {0, 1, 3, 4, 5}},
        // Only the first two pieces count.
        {"所有省份", "机械", "泵、阀、缺", {0, 1, 3, 4, 5}},
        // An empty piece adds nothing; the other piece still counts.
        {"所有省份", "机械", "空、阀", {0, 3, 4}},
        {"所有省份", "机械", "阀、空", {0, 3, 4}},
        {"浙江", "机械", "泵、阀", {0, 1, 3}},
        {"广东", "机械", "所有行业小类", {4, 5, 6}},
        {"广东", "机械", "其他未分类", {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.province) + "+" + c.major + "+" + c.minor);
        EXPECT_EQ(quick(c.province, kAllCities, c.major, c.minor),
                  static_cast<int>(c.records.size()));
        EXPECT_EQ(currentNumbers(), numbersOf(c.records));
    }
}

// Nothing found: the result is 0 and the set installed before stays.
TEST_F(QuickSearch, NothingFoundKeepsTheSet) {
    openRegions();
    // Gives the failing searches a set other than the whole database to leave alone, so an
    // unwanted reset would show.
    ASSERT_EQ(quick("广东", kAllCities, kAllMajors, kAllMinors), 6);
    const std::vector<std::uint32_t> before = currentNumbers();
    struct Case {
        const char* province;
        const char* city;
        const char* major;
        const char* minor;
    };
    // A missing key and an empty block differ when two pieces are named: 缺 makes the whole search
    // find nothing, even beside 阀, while 空 only adds nothing. Here 空 fails just because no other
    // piece brings any company.
    const Case cases[] = {
        {"河北", "所有城市", "所有行业大类", "所有行业小类"},  // region key missing
        {"广东", "深圳", "所有行业大类", "所有行业小类"},      // region block empty
        {"广东", "深圳", "机械", "所有行业小类"},
        {"所有省份", "所有城市", "化工", "所有行业小类"},  // major missing
        {"所有省份", "所有城市", "机械", "缺、阀"},        // first piece missing
        {"所有省份", "所有城市", "机械", "阀、缺"},        // second piece missing
        {"所有省份", "所有城市", "机械", "空"},            // industry block empty
        {"所有省份", "所有城市", "机械", "空、空"},
        {"浙江", "杭州", "电子", "所有行业小类"},        // empty intersection
        {"所有省份", "所有城市", "电子", "其他未分类"},  // no such unclassified key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.province) + "+" + c.city + "+" + c.major + "+" + c.minor);
        EXPECT_EQ(quick(c.province, c.city, c.major, c.minor), 0);
        EXPECT_EQ(currentNumbers(), before);
    }
    platform::recordingFields().clear();
    // The view does change, as the command sets it even for a search that finds nothing; the
    // fields and the page are left alone.
    command("广东", "深圳", kAllMajors, kAllMinors);
    EXPECT_EQ(platform::recordingMessages().messages(),
              std::vector<std::string>{gbk("无相关搜索结果！")});
    EXPECT_EQ(platform::recordingFields().firstPageShows(), 0);
    EXPECT_EQ(platform::recordingFields().text(Field::condition), "");
    EXPECT_EQ(db.viewMode(), kViewSearchResult);
    EXPECT_EQ(platform::recordingMessages().waitCursorDepth(), 0);
}

TEST_F(QuickSearch, NotLoadedIndexFindsNothing) {
    openRegions();
    freshSearchIndex();
    EXPECT_EQ(quick("浙江", kAllCities, kAllMajors, kAllMinors), 0);
    // With a loaded index these four placeholders give -2. The 0 shows that a missing index is
    // noticed before the missing condition.
    EXPECT_EQ(quick(kAllProvinces, kAllCities, kAllMajors, kAllMinors), 0);
}

// An entry that points into the middle of another block fails the header check.
TEST_F(QuickSearch, EntryPointingIntoAnotherBlockFindsNothing) {
    openRegions();
    std::int64_t size = 0;
    HeapBytes table = readWholeScrambled("config/10200.pki", size);
    ASSERT_NE(table, nullptr);
    const IndexKeyEntry* zj = findIndexKey(searchIndex().regionKeyTable(), gbk("浙江"));
    const IndexKeyEntry* gd = findIndexKey(searchIndex().regionKeyTable(), gbk("广东"));
    ASSERT_TRUE(zj && gd);
    // The place of 广东 in the loaded table is also its place in the file, where the entries follow
    // a 16-byte header.
    const auto index = static_cast<std::size_t>(gd - searchIndex().regionKeyTable().entry(0));
    auto* entry = reinterpret_cast<IndexKeyEntry*>(table.get() + 16) + index;
    // 12 bytes is the size of one locator, so the offset no longer meets the start of a block. The
    // size stays plausible, which leaves the check of the block's header to turn the entry down.
    // zj points into the loaded index and is read before that index is replaced.
    entry->blockOffset = zj->blockOffset + 12;  // inside 浙江's block
    entry->blockSize = zj->blockSize;
    writeWholeScrambled("config/10200.pki", table.get(), size);
    // The old index has the key table in memory; the changed entry counts only after a new load.
    freshSearchIndex();
    ASSERT_EQ(searchIndex().load(platform::currentDirectory(), errors), 0);
    EXPECT_EQ(quick("广东", kAllCities, kAllMajors, kAllMinors), 0);
    EXPECT_TRUE(db.wholeDatabaseIsCurrent());
    // Only the entry of 广东 was changed, so the block it points into can still be found by its own
    // key.
    EXPECT_EQ(quick("浙江", kAllCities, kAllMajors, kAllMinors), 4);
}

TEST_F(QuickSearch, MissingBlockFileFindsNothing) {
    openRegions();
    // The .cib file holds the industry blocks and the .pib file the region blocks. A search by
    // region alone needs just the second and still finds its four companies.
    std::remove("config/10200.cib");
    EXPECT_EQ(quick("浙江", kAllCities, "机械", kAllMinors), 0);
    EXPECT_EQ(quick("浙江", kAllCities, kAllMajors, kAllMinors), 4);
}

// The block files are read where they lie in their mappings; a block file rewritten in place
// or replaced under its name after a search is read as it is now, never as it was.
TEST_F(QuickSearch, BlockFileChangedAfterASearchIsReadAsItIsNow) {
    openRegions();
    // The bytes as they lie on disk, still scrambled, so each case can start from the same file.
    const std::string kept = testing::readPlainFile("config/10200.pib");
    const IndexKeyEntry zj = *findIndexKey(searchIndex().regionKeyTable(), gbk("浙江"));
    // 浙江's block naming the records 4..7 instead of 0..3 (each locator of the other block).
    std::int64_t size = 0;
    HeapBytes changed = readWholeScrambled("config/10200.pib", size);
    const IndexKeyEntry gd = *findIndexKey(searchIndex().regionKeyTable(), gbk("广东"));
    // A block is a 40-byte header followed by 12-byte locators. Copying the first four locators of
    // 广东 over the four of 浙江 leaves header, count and size as they were; only the records named
    // are different.
    std::memcpy(changed.get() + zj.blockOffset + 40, changed.get() + gd.blockOffset + 40, 4 * 12);
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"rewritten in place",
         [&] { ASSERT_TRUE(writeWholeScrambled("config/10200.pib", changed.get(), size)); }},
        {"replaced by a rename",
         [&] {
             // The rename puts another file under the old name. A mapping made earlier would still
             // show the old contents, so the search has to notice that the name now leads
             // elsewhere.
             ASSERT_TRUE(writeWholeScrambled("config/pib.new", changed.get(), size));
             ASSERT_EQ(std::rename("config/pib.new", "config/10200.pib"), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::writePlainFile("config/10200.pib", kept);
        // This search comes before the change so that the file has already been read once. 机械
        // holds 0, 1, 2, 4, 5, 6, so the count is 3 both before and after; only the record numbers
        // show which contents were read.
        EXPECT_EQ(quick("浙江", kAllCities, "机械", kAllMinors), 3);
        EXPECT_EQ(currentNumbers(), numbersOf({0, 1, 2}));
        c.change();
        EXPECT_EQ(quick("浙江", kAllCities, "机械", kAllMinors), 3);
        EXPECT_EQ(currentNumbers(), numbersOf({4, 5, 6}));
        // A region alone is installed without an intersection, so that way of reading the block is
        // checked as well.
        EXPECT_EQ(quick("浙江", kAllCities, kAllMajors, kAllMinors), 4);
        EXPECT_EQ(currentNumbers(), numbersOf({4, 5, 6, 7}));
    }
}

// A FIFO in place of a block file makes the search find nothing at once, with the search's
// own message, instead of freezing the window in open().
TEST_F(QuickSearch, FifoAsBlockFileFindsNothingAtOnce) {
    openRegions();
    for (const char* file : {"config/10200.pib", "config/10200.cib"}) {
        SCOPED_TRACE(file);
        const std::string kept = testing::readPlainFile(file);
        std::remove(file);
        // Opening a FIFO for reading normally waits until someone opens it for writing, and no one
        // does here.
        ASSERT_EQ(::mkfifo(file, 0644), 0);
        platform::recordingMessages().clear();
        command("浙江", kAllCities, "机械", kAllMinors);
        EXPECT_EQ(platform::recordingMessages().messages(),
                  std::vector<std::string>{gbk("无相关搜索结果！")});
        // The FIFO must go before the file is written back, as writing to its name would open the
        // FIFO itself.
        std::remove(file);
        testing::writePlainFile(file, kept);
    }
}

TEST_F(QuickSearch, ProgressEveryHundredRegionItems) {
    openNumbered(300);
    // 250 region items report at positions 0, 100 and 200, which is 0%, 40% and 80%. The industry
    // begins at 100, so companies 100 to 249 are common to both.
    region("广东", positions(0, 250));
    region("浙江", positions(250, 300));
    industry("机械", positions(100, 300));
    industry("电子", positions(0, 100));
    major("机械", {});
    writeIndex();

    EXPECT_EQ(quick("广东", kAllCities, "机械", kAllMinors), 150);
    EXPECT_EQ(currentNumbers(), numbersOf(positions(100, 250)));
    EXPECT_EQ(statusHistory(), (std::vector<std::string>{"搜索进度: 0%", "搜索进度: 40%",
                                                         "搜索进度: 80%", "搜索完成!"}));
    // The percentage outlives the search, and a text equal to the remembered one is not written
    // again. The searches below depend on this order: 80 lets the next 0% through, and the 0 it
    // leaves behind holds back the one after.
    EXPECT_EQ(searchProgress.lastPercent(), 80);

    // 50 region items report only 0%; the next search's 0% is then not written again.
    platform::recordingFields().clear();
    EXPECT_EQ(quick("浙江", kAllCities, "机械", kAllMinors), 50);
    EXPECT_EQ(statusHistory(), (std::vector<std::string>{"搜索进度: 0%", "搜索完成!"}));
    platform::recordingFields().clear();
    EXPECT_EQ(quick("广东", kAllCities, "机械", kAllMinors), 150);
    EXPECT_EQ(statusHistory(),
              (std::vector<std::string>{"搜索进度: 40%", "搜索进度: 80%", "搜索完成!"}));

    // An empty intersection reports progress but never the end.
    platform::recordingFields().clear();
    SearchProgress fresh;  // nothing remembered
    EXPECT_EQ(quickSearch(db, searchIndex(), fresh, gbk("浙江"), gbk(kAllCities), gbk("电子"),
                          gbk(kAllMinors), platform::fields()),
              0);
    EXPECT_EQ(statusHistory(), std::vector<std::string>{"搜索进度: 0%"});
}

// The intersection equals the set intersection on random lists, whatever their shapes.
TEST_F(QuickSearch, IntersectionMatchesSetIntersection) {
    openNumbered(400);
    // A fixed seed gives the same lists on every run.
    std::mt19937 rng(7);
    std::vector<std::pair<std::vector<int>, std::vector<int>>> pairs;
    for (int round = 0; round < 6; ++round) {
        std::vector<int> a, b;
        // An item is kept with a chance of 1 in density + 1. Over the rounds that is between 1/2
        // and 1/4 for the region list and between 1/2 and 1/6 for the industry list.
        const int densityA = 1 + round % 3, densityB = 1 + (round * 2) % 5;
        for (int i = 0; i < 400; ++i) {
            // Positions are added in ascending order, which std::set_intersection needs of both
            // its inputs.
            if (rng() % (densityA + 1) == 0) a.push_back(i);
            if (rng() % (densityB + 1) == 0 && (round != 4 || i < 60))
                b.push_back(i);  // round 4: short industry list
        }
        region("区" + std::to_string(round), a);
        industry("业" + std::to_string(round), b);
        pairs.emplace_back(a, b);
    }
    writeIndex();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> both;
        std::set_intersection(pairs[round].first.begin(), pairs[round].first.end(),
                              pairs[round].second.begin(), pairs[round].second.end(),
                              std::back_inserter(both));
        // An empty intersection would leave the set of the round before installed, and the
        // comparison of the numbers would then say nothing.
        ASSERT_FALSE(both.empty());
        EXPECT_EQ(quick("区" + std::to_string(round), kAllCities, "业" + std::to_string(round),
                        kAllMinors),
                  static_cast<int>(both.size()));
        EXPECT_EQ(currentNumbers(), numbersOf(both));
    }
}

// Blocks as a damaged or foreign index may hold them: region items out of order, repeated
// numbers, numbers far apart. The result is what the walk of the two lists gives (written
// out here as the walk goes: for each region item, the industry list passed up to its
// first number not below the item's), and the progress texts are those of every 100th item.
TEST_F(QuickSearch, IntersectionOfBlocksOutOfOrderFollowsTheWalk) {
    openNumbered(600);
    region("广东", positions(0, 450));
    industry("机械", positions(150, 600));
    major("机械", {});
    writeIndex();
    // Copies, not pointers: the index these entries come from is replaced in each case, while
    // offset and size stay valid because only record numbers inside the blocks are rewritten.
    const IndexKeyEntry gd = *findIndexKey(searchIndex().regionKeyTable(), gbk("广东"));
    const IndexKeyEntry jx = *findIndexKey(searchIndex().industryKeyTable(), gbk("机械"));

    // Each case rewrites the record numbers of both blocks (the locators stay those of
    // real records, so the pages can be shown).
    using Numbers = std::vector<std::uint32_t>;
    struct Case {
        const char* what;
        std::function<void(Numbers& region, Numbers& industry)> change;
    };
    // A number that comes too late is lost. With the region list reversed from position 225,
    // company 449 stands there and matches; the smaller ones after it find the industry list
    // already passed, so 150 to 224 and 449 remain. With industry items 10 and 300 swapped, item
    // 10 is company 450, beyond the whole region list, and only the first ten match.
    const std::vector<Case> cases = {
        {"in order", [](Numbers&, Numbers&) {}},
        {"two region items swapped in the middle",
         [](Numbers& r, Numbers&) { std::swap(r[230], r[231]); }},
        {"a region item out of order at a hundred",
         [](Numbers& r, Numbers&) { std::swap(r[199], r[200]); }},
        {"the region list descending from its second half",
         [](Numbers& r, Numbers&) { std::reverse(r.begin() + 225, r.end()); }},
        {"repeated region numbers",
         [](Numbers& r, Numbers&) {
             // Both items of such a pair match, since the walk stops on an equal industry number
             // without passing it. The result then names that company twice.
             for (std::size_t i = 300; i < 340; i += 2) r[i + 1] = r[i];
         }},
        {"numbers a million apart",
         [](Numbers& r, Numbers& ind) {
             // Both lists are multiplied alike, so equal numbers stay equal, and the odd factor
             // keeps different ones different even where the product wraps around.
             for (auto* list : {&r, &ind})
                 for (std::uint32_t& n : *list) n = n * 1000003u;
         }},
        {"industry items out of order",
         [](Numbers&, Numbers& ind) { std::swap(ind[10], ind[300]); }},
        {"negative numbers first",
         [](Numbers& r, Numbers& ind) {
             // The same shift in both lists keeps their matches. Numbers below 0 must sort before
             // the others, which holds only if they are compared as signed values.
             for (auto* list : {&r, &ind})
                 for (std::uint32_t& n : *list) n = n - 11000001u - 200u;  // some below 0
         }},
    };
    const std::string pib = testing::readPlainFile("config/10200.pib");
    const std::string cib = testing::readPlainFile("config/10200.cib");
    auto numbersIn = [](const std::string& file, const IndexKeyEntry& e) {
        std::int64_t size = 0;
        HeapBytes bytes = readWholeScrambled(file, size);
        Numbers out;
        // The count comes from the block size: what follows the 40-byte header, divided by 12
        // bytes per locator. The record number is the first four bytes of each.
        for (std::uint32_t i = 0; i < (e.blockSize - 40) / 12; ++i) {
            std::uint32_t n = 0;
            std::memcpy(&n, bytes.get() + e.blockOffset + 40 + 12 * i, 4);
            out.push_back(n);
        }
        return out;
    };
    auto rewrite = [](const std::string& file, const IndexKeyEntry& e, const Numbers& numbers) {
        std::int64_t size = 0;
        HeapBytes bytes = readWholeScrambled(file, size);
        // Only the four number bytes of each locator change; the rest still leads to a real
        // record.
        for (std::size_t i = 0; i < numbers.size(); ++i)
            std::memcpy(bytes.get() + e.blockOffset + 40 + 12 * i, &numbers[i], 4);
        writeWholeScrambled(file, bytes.get(), size);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The files are put back first, so the change of one case does not carry over into the
        // next.
        testing::writePlainFile("config/10200.pib", pib);
        testing::writePlainFile("config/10200.cib", cib);
        Numbers r = numbersIn("config/10200.pib", gd), ind = numbersIn("config/10200.cib", jx);
        c.change(r, ind);
        rewrite("config/10200.pib", gd, r);
        rewrite("config/10200.cib", jx, ind);
        freshSearchIndex();
        ASSERT_EQ(searchIndex().load(platform::currentDirectory(), errors), 0);

        Numbers expected;
        std::vector<std::string> texts;
        // The remembered percentage of the search before decides whether the first text is
        // written, so the expected texts start from it too.
        int last = searchProgress.lastPercent();
        std::size_t s = 0;
        for (std::size_t p = 0; p < r.size(); ++p) {
            const auto no = static_cast<std::int32_t>(r[p]);
            std::size_t k = s;
            // The inner loop leaves k on the first number equal to or above the item's, or at the
            // end of the list, and the next item goes on from there. It never steps back.
            for (; k < ind.size(); ++k) {
                const auto v = static_cast<std::int32_t>(ind[k]);
                if (v == no) {
                    expected.push_back(r[p]);
                    break;
                }
                if (no < v) break;
            }
            s = k;
            // For 450 items the positions 0, 100, 200, 300 and 400 give 0%, 22%, 44%, 66% and 88%.
            const int percent = static_cast<int>(p * 100 / r.size());
            if (p % 100 == 0 && percent != last) {
                texts.push_back("搜索进度: " + std::to_string(percent) + "%");
                last = percent;
            }
        }
        // Without a match the search would write no closing text and install nothing, and the
        // checks below would not fit.
        ASSERT_FALSE(expected.empty());
        texts.push_back("搜索完成!");
        platform::recordingFields().clear();
        EXPECT_EQ(quick("广东", kAllCities, "机械", kAllMinors), static_cast<int>(expected.size()));
        EXPECT_EQ(currentNumbers(), expected);
        EXPECT_EQ(statusHistory(), texts);
    }
}

TEST_F(QuickSearch, CommandWritesCountTimeAndCondition) {
    openRegions();
    int calls = 0;
    {
        platform::ScopedClock clock([&calls] {
            platform::SystemTime t;
            t.hour = 10;
            // calls is read here and raised on the next line, so both see 0 in the first call. The
            // times are 10:00:05.900 and 10:00:06.134, a difference of 0.234 seconds.
            t.second = calls == 0 ? 5 : 6;
            t.millisecond = calls++ == 0 ? 900 : 134;
            return t;
        });
        command("浙江", kAllCities, "机械", kAllMinors);
    }
    const auto& f = platform::recordingFields();
    EXPECT_TRUE(platform::recordingMessages().messages().empty());
    EXPECT_EQ(f.firstPageShows(), 1);
    EXPECT_EQ(f.text(Field::resultCount), " 3 ");
    EXPECT_EQ(f.text(Field::elapsed), " 0.234 ");
    // The condition names the four choices as given, placeholders included, joined by + and set in
    // quotes.
    EXPECT_EQ(f.text(Field::condition), gbk("'浙江+所有城市+机械+所有行业小类'"));
    EXPECT_EQ(db.viewMode(), kViewSearchResult);
    EXPECT_EQ(currentNumbers(), numbersOf({0, 1, 2}));
    EXPECT_EQ(platform::recordingMessages().waitCursorDepth(), 0);

    // A failing search afterwards leaves every field and the set as they were.
    command("河北", kAllCities, kAllMajors, kAllMinors);
    EXPECT_EQ(f.firstPageShows(), 1);
    EXPECT_EQ(f.text(Field::resultCount), " 3 ");
    EXPECT_EQ(f.text(Field::condition), gbk("'浙江+所有城市+机械+所有行业小类'"));
    EXPECT_EQ(currentNumbers(), numbersOf({0, 1, 2}));
}

TEST_F(QuickSearch, ElapsedTimeAcrossMidnight) {
    openRegions();
    int calls = 0;
    {
        // The second time leaves hour, minute and second at their defaults. From 23:59:59.900 to
        // 0:00:00.150 the plain difference is below zero; with a day added it is 0.250 seconds.
        platform::ScopedClock clock([&calls] {
            platform::SystemTime t;
            if (calls++ == 0) {
                t.hour = 23;
                t.minute = 59;
                t.second = 59;
                t.millisecond = 900;
            } else {
                t.millisecond = 150;
            }
            return t;
        });
        command("广东", kAllCities, kAllMajors, kAllMinors);
    }
    EXPECT_EQ(platform::recordingFields().text(Field::elapsed), " 0.250 ");
    // The count shows that the search itself ran as usual: 广东 holds six companies.
    EXPECT_EQ(platform::recordingFields().text(Field::resultCount), " 6 ");
}

}  // namespace
}  // namespace zorvik
