// The keyword search over the column files gives, for every range, the results, their
// order and the progress texts of the record-by-record scan; column files that name
// another database, or are damaged, are not used; the program makes missing ones itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "builder/demo_generator.h"
#include "db/database_state.h"
#include "db/locator_list.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/resource_env.h"
#include "platform/settings.h"
#include "platform/ui_port.h"
#include "search/column_files.h"
#include "search/keyword_matcher.h"
#include "search/keyword_search.h"
#include "search/quick_search.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "support/demo_database_suite.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using platform::Field;
using platform::toGbk;

constexpr int kRecords = 6000;

// One demo database for the whole suite, opened in its folder.
class ColumnSearch : public testing::DemoDatabaseSuite<ColumnSearch> {
  public:
    static DemoOptions demoOptions() {
        DemoOptions o;
        o.records = kRecords;
        o.seed = 11;
        o.threads = 2;
        o.recordsPerFile = 2500;
        return o;
    }

  protected:
    // Makes a copy of `set` the current search result.
    void install(const std::vector<RecordLocator>& set) {
        RecordLocator* list = allocateLocatorList(set.size());
        std::memcpy(static_cast<void*>(list), set.data(), set.size() * sizeof(RecordLocator));
        db.installRecordSet(makeResultSet(list, static_cast<std::int32_t>(set.size())));
        db.waitForReadAhead();
        db.setViewMode(kViewSearchResult);
    }
    std::vector<RecordLocator> wholeDatabase() {
        const RecordLocator* all = db.wholeDatabaseLocators();
        return {all, all + db.wholeDatabaseCount()};
    }
    std::vector<RecordLocator> province(const char* name) {
        EXPECT_GT(quickSearch(db, searchIndex, searchProgress, toGbk(name), toGbk("所有城市"),
                              toGbk("所有行业大类"), toGbk("所有行业小类"), platform::fields()),
                  0);
        std::vector<RecordLocator> out(db.currentLocators(),
                                       db.currentLocators() + db.resultCount());
        return out;
    }

    struct Outcome {
        int result = 0;
        std::vector<std::uint32_t> numbers;
        std::vector<std::string> status;
        bool operator==(const Outcome&) const = default;
    };
    // Runs the keyword search on a fresh copy of `set`, with or without the columns.
    Outcome run(const std::vector<RecordLocator>& set, int range, const std::string& keyword,
                bool columns, int threads) {
        static std::shared_ptr<const ColumnSet> saved;
        if (columnFiles.current()) saved = columnFiles.current();
        columnFiles.installForTest(columns ? saved : nullptr);
        platform::ScopedScanThreads forced(threads);
        install(set);
        SearchProgress fresh;  // nothing remembered from an earlier search
        platform::recordingFields().clear();
        Outcome o;
        o.result =
            keywordSearch(db, searchIndex, columnFiles, fresh, range, keyword, platform::fields());
        for (int i = 0; i < db.resultCount(); ++i) o.numbers.push_back(db.locatorAt(i)->recordNo);
        o.status = platform::recordingFields().history(Field::statusLine);
        columnFiles.installForTest(saved);
        return o;
    }
    // The record-by-record answer: every record read whole and matched.
    std::vector<std::uint32_t> expected(const std::vector<RecordLocator>& set, int range,
                                        const std::string& keyword) {
        std::vector<std::uint32_t> out;
        CompanyRecord rec;
        for (const RecordLocator& loc : set) {
            EXPECT_EQ(db.readRecord(&rec, loc), 0);
            if (matchInRange(range, keyword, rec) == 0) out.push_back(loc.recordNo);
        }
        return out;
    }
    // Keywords taken from the data: a field's first 4 bytes, a middle piece that starts
    // on a GBK trailing byte, a single byte, a whole field text, and one found nowhere.
    std::vector<std::string> keywordsFor(int range) {
        const SearchRange* r = searchRange(range);
        std::vector<std::string> out;
        CompanyRecord rec;
        for (int i = 17; i < kRecords && out.size() < 4; i += 1291) {
            db.readRecord(&rec, db.wholeDatabaseLocators()[i]);
            for (int f = 0; f < r->fieldCount; ++f) {
                const std::string text =
                    fieldText(reinterpret_cast<const char*>(&rec) + r->fields[f].offset,
                              static_cast<std::size_t>(r->fields[f].width));
                if (text.size() < 6) continue;
                out.push_back(text.substr(0, 4));
                out.push_back(text.substr(3, 3));
                out.push_back(text.substr(1, 1));
                out.push_back(text);
                break;
            }
        }
        out.push_back(toGbk("没有这样的字"));
        return out;
    }
};

TEST_F(ColumnSearch, DemoDatabaseHasFittingColumns) {
    ASSERT_NE(columnFiles.current(), nullptr);
    EXPECT_EQ(columnFiles.current()->folder(), dir->path() + "/config");
    EXPECT_EQ(columnFiles.current()->count(), static_cast<std::size_t>(kRecords));
    for (int range = 0; range < kSearchRangeCount; ++range)
        EXPECT_NE(columnFiles.current()->signatures(range), nullptr) << range;
    // The region file holds each province's companies as its group, in the columns' order,
    // with their signatures and parts as the columns hold them.
    const ColumnSet& set = *columnFiles.current();
    ASSERT_TRUE(set.hasRegions());
    const std::vector<RecordLocator> gd = province("广东");
    const std::int64_t first = set.ordinalOf(gd.front());
    ASSERT_GE(first, 0);
    const int group = set.regionGroupOf(static_cast<std::size_t>(first));
    ASSERT_GT(group, 0);
    std::size_t members = 0;
    for (int range = 0; range < kSearchRangeCount; ++range) {
        const RegionPart& part = *set.regionPart(group, range);
        ASSERT_EQ(part.count, gd.size()) << range;
        members += part.count;
        for (std::size_t j = 0; j < part.count; j += 97) {
            const auto place = static_cast<std::size_t>(set.ordinalOf(gd[j]));
            ASSERT_EQ(part.places[j], place);
            ASSERT_TRUE(set.regionBlockSound(part, j));
            ASSERT_TRUE(set.columnBlockSound(range, place));
            const Column& col = set.column(range);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(part.text) + part.starts[j],
                                  part.starts[j + 1] - part.starts[j]),
                      std::string(reinterpret_cast<const char*>(col.text) + col.start(place),
                                  col.start(place + 1) - col.start(place)));
            EXPECT_EQ(part.signatures[j], set.signatures(range)[place]);
        }
    }
    EXPECT_EQ(members, kSearchRangeCount * gd.size());
}

// Every range, several keywords, three sets (the whole database, a province, a set with
// locators the columns do not hold), threads and none: the same results, order and
// progress texts as the record-by-record scan.
TEST_F(ColumnSearch, EveryRangeMatchesTheRecordScan) {
    ASSERT_NE(columnFiles.current(), nullptr);
    std::vector<RecordLocator> mixed = province("广东");
    // A record named with an offset inside it is read from its data file, not the columns.
    RecordLocator odd = mixed[mixed.size() / 2];
    odd.fileOffset += 176;
    mixed.insert(mixed.begin() + 3, odd);
    const std::vector<std::vector<RecordLocator>> sets = {wholeDatabase(), province("广东"), mixed};
    int compared = 0, nonEmpty = 0;
    for (int range = 0; range < kSearchRangeCount; ++range) {
        for (const std::string& keyword : keywordsFor(range)) {
            for (std::size_t s = 0; s < sets.size(); ++s) {
                // The odd locator's record is a shifted window; both paths read the same bytes.
                const std::vector<std::uint32_t> want =
                    s == 2 ? std::vector<std::uint32_t>{} : expected(sets[s], range, keyword);
                const Outcome withReads = run(sets[s], range, keyword, false, 0);
                for (int threads : {0, 3}) {
                    const Outcome withColumns = run(sets[s], range, keyword, true, threads);
                    EXPECT_EQ(withColumns, withReads)
                        << "range " << range << " set " << s << " threads " << threads;
                    ++compared;
                }
                if (s != 2) {
                    if (want.empty()) {
                        EXPECT_EQ(withReads.result, 0);
                    } else {
                        EXPECT_EQ(withReads.numbers, want) << "range " << range << " set " << s;
                        ++nonEmpty;
                    }
                }
            }
        }
    }
    EXPECT_GT(nonEmpty, 30);  // the keywords found something in most cases
    EXPECT_GT(compared, 100);
}

// A column file that names another database, or is cut short, is not used; the program
// then makes fitting ones in user/, which give the same results.
TEST_F(ColumnSearch, StaleOrDamagedColumnsAreRemadeInUser) {
    const std::string config = dir->path() + "/config/";
    const std::string kc2 = config + columnFileName(2);
    fs::copy_file(kc2, dir->path() + "/kc2.keep", fs::copy_options::overwrite_existing);
    const std::vector<RecordLocator> gd = province("广东");
    const std::string keyword = keywordsFor(2).front();
    const Outcome before = run(gd, 2, keyword, true, 0);

    struct Damage {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Damage> damages = {
        {"checksum",
         [&] {
             std::fstream f(kc2, std::ios::in | std::ios::out | std::ios::binary);
             f.seekg(16);
             char c = 0;
             f.read(&c, 1);
             f.seekp(16);
             c ^= 0x5A;
             f.write(&c, 1);
         }},
        {"cut short", [&] { fs::resize_file(kc2, fs::file_size(kc2) - 9); }},
        {"missing", [&] { fs::remove(kc2); }},
    };
    for (const Damage& d : damages) {
        fs::copy_file(dir->path() + "/kc2.keep", kc2, fs::copy_options::overwrite_existing);
        for (int c = 0; c <= kRegionFile; ++c)
            fs::remove(dir->path() + "/user/" + columnFileName(c));
        d.apply();
        ColumnSet probe;
        const RecordLocator* all = db.wholeDatabaseLocators();
        const ColumnSource id = sourceOf(dir->path(), db.description(), all, kRecords);
        EXPECT_FALSE(probe.open(dir->path() + "/config", id, all)) << d.what;

        platform::recordingFields().clear();
        columnFiles.start(db, searchProgress, platform::currentDirectory(), platform::fields(), 0);
        columnFiles.wait();
        ASSERT_NE(columnFiles.current(), nullptr) << d.what;
        EXPECT_EQ(columnFiles.current()->folder(), dir->path() + "/user") << d.what;
        // The build's progress line climbs to 100% and gives the line back afterwards.
        const std::vector<std::string> status =
            platform::recordingFields().history(Field::statusLine);
        ASSERT_GE(status.size(), 2u) << d.what;
        EXPECT_EQ(platform::fromGbk(status[status.size() - 2]), "正在准备快速检索: 100%") << d.what;
        EXPECT_EQ(status.back(), platform::settings().makerSite) << d.what;
        EXPECT_EQ(run(gd, 2, keyword, true, 2), before) << d.what;
    }
    fs::copy_file(dir->path() + "/kc2.keep", kc2, fs::copy_options::overwrite_existing);
    for (int c = 0; c <= kRegionFile; ++c) fs::remove(dir->path() + "/user/" + columnFileName(c));
}

// Columns written for a locator list in no order of the data files (whose records' places
// are then looked up, not worked out), and the demo's columns with their signature file
// missing, damaged, cut short or a FIFO (every record's part is then searched): the record
// scan's results, in every range.
TEST_F(ColumnSearch, ShuffledLocatorsAndMissingSignaturesGiveTheSameResults) {
    const std::vector<RecordLocator> gd = province("广东");
    auto sameAsTheReads = [&](const char* what) {
        for (int range = 0; range < kSearchRangeCount; ++range)
            for (const std::string& keyword : keywordsFor(range))
                for (int threads : {0, 3})
                    EXPECT_EQ(run(gd, range, keyword, true, threads),
                              run(gd, range, keyword, false, 0))
                        << what << " range " << range << " threads " << threads;
    };

    std::vector<RecordLocator> shuffled = wholeDatabase();
    std::mt19937 random(5);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    const std::string out = dir->path() + "/shuffled";
    fs::create_directories(out);
    ColumnSource id;
    id.recordCount = kRecords;
    id.locatorChecksum = locatorChecksum(shuffled.data(), shuffled.size());
    std::string error;
    ASSERT_EQ(writeColumnFiles(
                  out, shuffled.data(), shuffled.size(), id,
                  [this](const RecordLocator& loc, unsigned char* rec) {
                      return db.readRecordBytes(loc, 0, kRecordSize, rec, false) > 0;
                  },
                  2, nullptr, nullptr, error),
              0)
        << error;
    auto shuffledSet = std::make_shared<ColumnSet>();
    ASSERT_TRUE(shuffledSet->open(out, id, shuffled.data()));
    columnFiles.installForTest(shuffledSet);
    sameAsTheReads("shuffled");

    const std::string kcs = dir->path() + "/config/" + columnFileName(kSignatureFile);
    fs::copy_file(kcs, dir->path() + "/kcs.keep", fs::copy_options::overwrite_existing);
    const RecordLocator* all = db.wholeDatabaseLocators();
    const ColumnSource demo = sourceOf(dir->path(), db.description(), all, kRecords);
    const std::vector<std::pair<const char*, std::function<void()>>> damages = {
        {"missing", [&] { fs::remove(kcs); }},
        {"checksum",  // a byte of the header's locator checksum
         [&] {
             std::fstream f(kcs, std::ios::in | std::ios::out | std::ios::binary);
             f.seekg(16);
             char c = 0;
             f.read(&c, 1);
             f.seekp(16);
             f.put(static_cast<char>(c ^ 0x5A));
         }},
        {"cut short", [&] { fs::resize_file(kcs, fs::file_size(kcs) - 8); }},
        {"a FIFO",  // refused at once, never waited for
         [&] {
             fs::remove(kcs);
             ASSERT_EQ(::mkfifo(kcs.c_str(), 0600), 0);
         }},
    };
    for (const auto& [what, apply] : damages) {
        fs::remove(kcs);
        fs::copy_file(dir->path() + "/kcs.keep", kcs);
        apply();
        auto set = std::make_shared<ColumnSet>();
        ASSERT_TRUE(set->open(dir->path() + "/config", demo, all)) << what;
        EXPECT_EQ(set->signatures(2), nullptr) << what;
        columnFiles.installForTest(set);
        sameAsTheReads(what);
    }
    fs::remove(kcs);
    fs::copy_file(dir->path() + "/kcs.keep", kcs);
}

// Columns made before there were record signatures are used at once, while the program
// makes a complete set in user/; the next start takes that one.
TEST_F(ColumnSearch, ColumnsWithoutSignaturesServeWhileSignedOnesAreMade) {
    const std::string kcs = dir->path() + "/config/" + columnFileName(kSignatureFile);
    fs::rename(kcs, kcs + ".away");
    const std::vector<RecordLocator> gd = province("广东");
    const std::string keyword = keywordsFor(2).front();
    columnFiles.start(db, searchProgress, platform::currentDirectory(), platform::fields(), 0);
    columnFiles.wait();
    ASSERT_NE(columnFiles.current(), nullptr);
    EXPECT_EQ(columnFiles.current()->folder(), dir->path() + "/user");
    EXPECT_NE(columnFiles.current()->signatures(2), nullptr);
    EXPECT_EQ(run(gd, 2, keyword, true, 0), run(gd, 2, keyword, false, 0));
    columnFiles.start(db, searchProgress, platform::currentDirectory(), platform::fields(),
                      0);  // the next start
    EXPECT_EQ(columnFiles.current()->folder(), dir->path() + "/user");
    // Too small a database to make them: the unsigned columns alone.
    for (int c = 0; c <= kRegionFile; ++c) fs::remove(dir->path() + "/user/" + columnFileName(c));
    columnFiles.start(db, searchProgress, platform::currentDirectory(), platform::fields(),
                      kRecords + 1);
    columnFiles.wait();
    ASSERT_NE(columnFiles.current(), nullptr);
    EXPECT_EQ(columnFiles.current()->folder(), dir->path() + "/config");
    EXPECT_EQ(columnFiles.current()->signatures(2), nullptr);
    fs::rename(kcs + ".away", kcs);
}

// Each ColumnFiles holds its own set and thread: a second one started on the same database
// maps a set of its own, what one is given leaves the other's alone, and one that goes while
// its thread is making a set ends that thread before its progress and status line go.
TEST_F(ColumnSearch, EachObjectHasItsOwnSetAndThread) {
    ASSERT_NE(columnFiles.current(), nullptr);
    {
        SearchProgress progress;
        platform::RecordingWindowFields status;
        ColumnFiles other;
        other.start(db, progress, platform::currentDirectory(), status, 0);
        other.wait();
        ASSERT_NE(other.current(), nullptr);
        EXPECT_NE(other.current(), columnFiles.current());
        other.installForTest(nullptr);
        EXPECT_EQ(other.current(), nullptr);
        EXPECT_NE(columnFiles.current(), nullptr);
    }
    const std::string kcs = dir->path() + "/config/" + columnFileName(kSignatureFile);
    auto clearUser = [&] {
        for (const auto& e : fs::directory_iterator(dir->path() + "/user"))
            if (e.path().filename().string().rfind("10200.k", 0) == 0) fs::remove(e.path());
    };
    fs::rename(kcs, kcs + ".away");  // config/ unsigned and user/ empty: a set is made
    clearUser();
    {
        SearchProgress progress;
        platform::RecordingWindowFields status;
        ColumnFiles making;
        making.start(db, progress, platform::currentDirectory(), status, 0);
        EXPECT_NE(making.current(), nullptr);  // the unsigned columns serve meanwhile
    }
    fs::rename(kcs + ".away", kcs);
    clearUser();
    EXPECT_NE(columnFiles.current(), nullptr);
}

// The resident kilobytes of the mapping that holds `at`, from /proc/self/smaps (-1: none).
long residentKbOfMappingAt(const void* at) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > 8) {
            inside = from <= address && address < to;
            continue;
        }
        long kb = 0;
        if (inside && std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1) return kb;
    }
    return -1;
}

// The check of every block at idle copies the bytes it checks instead of reading them
// through the mapping, so the region file's pages stay out of the process until a search
// reads them.
TEST_F(ColumnSearch, TheIdleCheckLeavesTheRegionFilesPagesUnmapped) {
    const std::string dirPath = dir->path() + "/config";
    const RecordLocator* all = db.wholeDatabaseLocators();
    const ColumnSource id = sourceOf(dir->path(), db.description(), all, kRecords);
    auto set = std::make_shared<ColumnSet>();
    ASSERT_TRUE(set->open(dirPath, id, all));
    ASSERT_TRUE(set->hasRegions());
    const void* text = set->regionPart(0, 0)->places;
    const long fileKb =
        static_cast<long>(fs::file_size(dirPath + "/" + columnFileName(kRegionFile)) / 1024);
    ASSERT_GT(fileKb, 256);
    const long before = residentKbOfMappingAt(text);
    ASSERT_GE(before, 0);
    const std::atomic<bool> stop{false};
    set->checkAllBlocks(stop);
    EXPECT_FALSE(set->damaged());
    const long checked = residentKbOfMappingAt(text);
    EXPECT_LT(checked, fileKb / 4) << "before " << before << " of " << fileKb;
    // A search within a province maps the pages of that province's part it reads.
    const std::shared_ptr<const ColumnSet> saved = columnFiles.current();
    columnFiles.installForTest(set);
    const std::vector<RecordLocator> gd = province("广东");
    for (int range = 0; range < kSearchRangeCount; ++range)
        run(gd, range, keywordsFor(range).front(), true, 0);
    columnFiles.installForTest(saved);
    EXPECT_GT(residentKbOfMappingAt(text), checked);
}

// Below the size from which the program makes column files itself, it keeps to the reads.
TEST_F(ColumnSearch, SmallDatabaseWithoutColumnsKeepsTheReads) {
    const std::string kc0 = dir->path() + "/config/" + columnFileName(0);
    fs::rename(kc0, kc0 + ".away");
    columnFiles.start(db, searchProgress, platform::currentDirectory(), platform::fields(),
                      kRecords + 1);
    columnFiles.wait();
    EXPECT_EQ(columnFiles.current(), nullptr);
    EXPECT_FALSE(fs::exists(dir->path() + "/user/" + columnFileName(0)));
    fs::rename(kc0 + ".away", kc0);
}

// The places worked out from the locators: each record's place is its index in the locator
// file, whether the data files' records come as runs (the fast form) or in any other order
// (the table). A record named twice is found at the later place, as the table keeps it.
TEST(ColumnPlaces, EachRecordIsFoundAtItsIndexInEveryOrder) {
    auto loc = [](int file, std::uint32_t k) {
        return RecordLocator{k + 1, k * static_cast<std::uint32_t>(kRecordSize),
                             static_cast<std::int16_t>(file), 1};
    };
    using List = std::vector<RecordLocator>;
    struct Case {
        const char* name;
        List locators;
        bool runs;  // expected to come out as runs
    };
    List inOrder, interleaved, gap, twice, backwards, badInRun, lateFile;
    for (std::uint32_t k = 0; k < 5; ++k) inOrder.push_back(loc(0, k));
    for (std::uint32_t k = 0; k < 4; ++k) inOrder.push_back(loc(1, k));
    for (std::uint32_t k = 0; k < 4; ++k) {
        interleaved.push_back(loc(0, k));
        interleaved.push_back(loc(1, k));
    }
    gap = {loc(0, 0), loc(0, 1), loc(0, 3), loc(0, 4)};
    twice = {loc(0, 0), loc(0, 1), loc(0, 2), loc(0, 1), loc(0, 3)};
    backwards = {loc(0, 1), loc(0, 0), loc(0, 2)};
    badInRun = {loc(0, 0), loc(0, 1), loc(0, 2), loc(0, 3)};
    badInRun[2].fileOffset += 1;  // names no record: its place stays empty
    lateFile = {loc(1, 0), loc(1, 1), loc(0, 0), loc(0, 1), loc(1, 2)};
    const Case cases[] = {
        {"each file's records in order", inOrder, true},
        {"two files' records interleaved", interleaved, false},
        {"a record missing from a run", gap, false},
        {"a record listed twice", twice, false},
        {"two records the other way round", backwards, false},
        {"a locator of no record inside a run", badInRun, false},
        {"a file's run broken by another file", lateFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ColumnSet::Places places = ColumnSet::placesOf(c.locators.data(), c.locators.size());
        EXPECT_EQ(!places.runs.empty(), c.runs);
        auto placeOf = [&](const RecordLocator& l) -> std::int64_t {
            const auto file = static_cast<std::size_t>(l.fileNo);
            const std::size_t k = l.fileOffset / kRecordSize;
            if (!places.runs.empty())
                return file < places.runs.size() && k < places.runs[file].count
                           ? static_cast<std::int64_t>(places.runs[file].first + k)
                           : -1;
            if (file >= places.ordinals.size() || k >= places.ordinals[file].size() ||
                places.ordinals[file][k] == ColumnSet::kNoOrdinal)
                return -1;
            return places.ordinals[file][k];
        };
        for (std::size_t i = 0; i < c.locators.size(); ++i) {
            const RecordLocator& l = c.locators[i];
            if (l.fileOffset % kRecordSize != 0) continue;
            std::size_t last = i;  // the later of two that name the same record
            for (std::size_t j = i + 1; j < c.locators.size(); ++j)
                if (c.locators[j].fileNo == l.fileNo && c.locators[j].fileOffset == l.fileOffset)
                    last = j;
            EXPECT_EQ(placeOf(l), static_cast<std::int64_t>(last)) << "locator " << i;
        }
        // A record of no locator is in no place.
        EXPECT_EQ(placeOf(loc(0, 9)), -1);
    }
}

}  // namespace
}  // namespace zorvik
