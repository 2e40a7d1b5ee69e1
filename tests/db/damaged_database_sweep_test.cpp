// Every file the program reads, damaged in turn on a small demo database: cut at every offset
// of its header, each header byte inverted, and single bytes overwritten at seeded random
// offsets. After each damage the program starts as it does for the user (runStartupLoaders,
// then checkDatabaseOpen) and either ends with one of the numbered codes that file can give,
// or serves what it accepted: page moves, a quick search, a keyword search, a category shown
// and searched, marketing records loaded. Every page shown is a prefix of its set, each
// record belonging to its locator. Run under AddressSanitizer by `make test-asan`, which also
// proves nothing is read outside its buffer.
//
// ZORVIK_DAMAGE_RANDOM sets the number of random offsets per file (default 100; the
// reliability figures use 1000).
//
// A second test truncates the data files while the program has them open and mapped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ads/ad_rotation.h"
#include "builder/demo_generator.h"
#include "crm/category_operations.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/resource_env.h"
#include "platform/ui_port.h"
#include "search/industry_catalogue.h"
#include "search/keyword_search.h"
#include "search/quick_search.h"
#include "search/region_catalogue.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "startup/startup_loader.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

constexpr int kDemoRecords = 200;
constexpr int kRecordsPerFile = 100;

int randomOffsetsPerFile() {
    const char* v = std::getenv("ZORVIK_DAMAGE_RANDOM");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 100;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder in memory-backed storage when there is one (start-up rewrites the user files
// with fsync, thousands of times here), the working directory for the test's lifetime.
class ScratchFolder {
  public:
    ScratchFolder() {
        previous_ = platform::currentDirectory();
        const fs::path base =
            fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string tmpl = (base / "zorvik-damage-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
        if (!platform::setCurrentDirectory(path_)) std::abort();
    }
    ~ScratchFolder() {
        platform::setCurrentDirectory(previous_);
        std::error_code ec;
        fs::remove_all(path_, ec);
    }

  private:
    std::string path_, previous_;
};

// Everything the program keeps between starts in one process, back to its state at launch.
void forgetEverything(std::unique_ptr<Workspace>& workspace) {
    if (workspace) workspace->joinDatabaseOpen();
    // Its database, marketing store, user data, category shown, search index, progress and
    // error slot.
    workspace.reset();
    platform::recordingMessages().clear();
    platform::recordingFields().clear();
}

// 0 when the program is up; otherwise the code it ended with.
// The workspace the program starts on goes into `workspace`; its rotation ends with the start,
// before its first tick: no download.
int startLikeTheProgram(std::unique_ptr<Workspace>& workspace) {
    workspace = std::make_unique<Workspace>(platform::currentDirectory());
    workspace->adverts().setDownloadLauncher([] {});
    const int started = runStartupLoaders(*workspace, platform::messages(), platform::fields());
    workspace->adverts().stop();
    if (started != 0) {
        const int code = workspace->errors().last();
        return code != 0 ? code : -1;
    }
    workspace->joinDatabaseOpen();  // the window polls; here the open is simply waited for
    if (checkDatabaseOpen(*workspace, platform::messages()) == 0) return 0;
    const int code = workspace->errors().last();
    return code != 0 ? code : -1;
}

// The page on screen is a prefix of its page of the current set, each record belonging to
// its locator, and empty slots after it.
void expectPageIsPrefixOfSet(DatabaseState& db, const char* after) {
    const CompanyRecord* page = db.currentPageRecords();
    ASSERT_NE(page, nullptr) << after;
    DatabaseState& mutableDb = db;
    bool ended = false;
    for (int i = 0; i < kPageSize; ++i) {
        if (page[i].recordNo == 0) {
            ended = true;
            continue;
        }
        ASSERT_FALSE(ended) << after << ": a record after an empty slot";
        const int at = (db.currentPageNo() - 1) * kPageSize + i;
        ASSERT_TRUE(db.currentPageNo() >= 1 && at < db.resultCount())
            << after << ": slot " << i << " beyond the set";
        const RecordLocator& loc = *mutableDb.locatorAt(at);
        ASSERT_TRUE(recordMatchesLocator(page[i], loc))
            << after << ": slot " << i << " is not its locator's record";
    }
}

struct SearchTerms {
    std::string province, major, keyword;
    std::uint32_t regionBlockOffset = 0, industryBlockOffset = 0;
};

// What the user does once the program is up.
void useTheProgram(Workspace& workspace, const SearchTerms& terms) {
    const SearchIndex& index = workspace.searchIndex();
    SearchProgress& progress = workspace.searchProgress();
    DatabaseState& db = workspace.database();
    expectPageIsPrefixOfSet(db, "start");
    if (db.pageCount() > 1) {
        db.goNextPage();
        expectPageIsPrefixOfSet(db, "next page");
    }
    db.goLastPage();
    expectPageIsPrefixOfSet(db, "last page");
    if (db.pageCount() > 2) {
        db.goPreviousPage();
        expectPageIsPrefixOfSet(db, "previous page");
        db.goToPage(2);
        expectPageIsPrefixOfSet(db, "page 2");
    }
    db.goFirstPage();
    expectPageIsPrefixOfSet(db, "first page");

    db.setViewMode(kViewSearchResult);
    const IndustryCatalogue& catalogue = index.catalogue();
    if (quickSearch(
            db, index, progress, terms.province, platform::toGbk("所有城市"),
            catalogue.majorCount() > 0 ? catalogue.majorName(0) : platform::toGbk("所有行业大类"),
            platform::toGbk("所有行业小类"), platform::fields()) > 0) {
        expectPageIsPrefixOfSet(db, "quick search");
        keywordSearch(db, index, workspace.columns(), progress, 0, terms.keyword,
                      platform::fields());
        expectPageIsPrefixOfSet(db, "keyword search");
    }
    const UserDataFile& userData = workspace.userData();
    if (userData.categoryCount() > 0) {
        const std::string name = userData.categoryAt(0)->name;
        showCategory(db, userData, workspace.currentCategory(), name, platform::fields());
        expectPageIsPrefixOfSet(db, "category shown");
        db.goLastPage();
        expectPageIsPrefixOfSet(db, "category's last page");
        searchInCategory(db, userData, index, progress, name, 0, terms.keyword, platform::fields());
        expectPageIsPrefixOfSet(db, "category search");
    }
    MarketingRecord r;
    for (std::uint32_t no = kFirstRecordNo; no < kFirstRecordNo + 6; ++no) {
        if (workspace.marketing().load(no, r)) {
            EXPECT_EQ(r.header.recordNo, no);
            EXPECT_EQ(r.header.entryLength,
                      static_cast<std::int32_t>(kMarketingHeaderSize + r.note.size()));
        }
        for (const MarketingRecord& v : workspace.marketing().history(no))
            EXPECT_EQ(v.header.recordNo, no);
    }
    db.browseWholeDatabase(platform::messages());
    expectPageIsPrefixOfSet(db, "whole database again");
}

// One damaged file: where its header lies and the start-up codes its damage may give.
struct FileUnderTest {
    const char* tail;
    std::set<int> codes;  // empty: start-up never fails for it
};

void PrintTo(const FileUnderTest& f, std::ostream* os) { *os << f.tail; }

const FileUnderTest kFiles[] = {
    {"/config/10200.dcp", {101, 102, 103, 104}},
    {"/config/10200.cmn", {104}},
    // Cut short, a data file can no longer hold the record total: 104.
    {"/data/88001_000.dat", {104}},
    {"/data/88001_001.dat", {104}},
    {"/config/cat.dat", {107}},
    {"/config/10200.cki", {108}},
    {"/config/10200.cib", {}},
    {"/config/10200.pki", {109}},
    {"/config/10200.pib", {}},
    {"/user/user.dat", {}},
    {"/user/user.dat.bak", {}},
    {"/user/10200.mif", {}},
    {"/user/10200.mmf", {}},
};

// A demo database of 200 companies in two data files, with user files: companies filed in
// two categories and marketing records, one with two versions.
class DemoDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::clearFaults();
        DemoOptions options;
        options.records = kDemoRecords;
        options.recordsPerFile = kRecordsPerFile;
        options.threads = 1;
        std::string error;
        ASSERT_EQ(buildDemoDatabase(".", options, error), 0) << error;

        // The user's own files: filed companies in two categories, marketing records with history.
        forgetEverything(workspace);
        ASSERT_EQ(startLikeTheProgram(workspace), 0);
        const RecordLocator* all = workspace->database().wholeDatabaseLocators();
        for (int i : {0, 5, 17, 42, 99, 100, 150, 199})
            ASSERT_EQ(
                classifyRecord(workspace->userData(), workspace->customers(), all[i],
                               workspace->userData().categoryAt(0)->name, platform::messages()),
                0);
        ASSERT_EQ(addCategory(workspace->userData(), workspace->customers(), "filed",
                              platform::messages()),
                  0);
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(classifyRecord(workspace->userData(), workspace->customers(), all[i * 5],
                                     "filed", platform::messages()),
                      0);
        for (std::uint32_t no = kFirstRecordNo; no < kFirstRecordNo + 4; ++no)
            ASSERT_EQ(workspace->marketing().save(no, "note of " + std::to_string(no), 1), 0);
        ASSERT_EQ(
            workspace->marketing().save(kFirstRecordNo, "second version\r\nwith two lines", 2), 0);

        // Search terms that find something, and the blocks they read.
        for (int p = 1; p < provinceCount() && terms.province.empty(); ++p) {
            const IndexKeyEntry* e =
                findIndexKey(workspace->searchIndex().regionKeyTable(), provinceName(p));
            if (e != nullptr && e->blockSize > 40) {
                terms.province = provinceName(p);
                terms.regionBlockOffset = e->blockOffset;
            }
        }
        ASSERT_FALSE(terms.province.empty());
        const IndustryCatalogue& catalogue = workspace->searchIndex().catalogue();
        ASSERT_GT(catalogue.majorCount(), 0);
        const IndexKeyEntry* major =
            findIndexKey(workspace->searchIndex().industryKeyTable(), catalogue.majorName(0));
        ASSERT_NE(major, nullptr);
        terms.industryBlockOffset = major->blockOffset;
        terms.keyword = platform::toGbk("公司");
        forgetEverything(workspace);

        for (const FileUnderTest& f : kFiles)
            pristine[f.tail] = readBytes(platform::pathUnderCurrent(f.tail));
        for (const FileUnderTest& f : kFiles) ASSERT_FALSE(pristine[f.tail].empty()) << f.tail;
    }
    void TearDown() override { forgetEverything(workspace); }

    platform::ScopedScanThreads oneThread{0};  // every scan on the calling thread alone
    ScratchFolder folder;
    std::unique_ptr<Workspace> workspace;  // the program's, while it is up
    SearchTerms terms;
    std::map<std::string, std::string> pristine;
};

class DamagedDatabaseSweep : public DemoDatabase,
                             public ::testing::WithParamInterface<FileUnderTest> {
  protected:
    // The part of the file treated as its header: [begin, end).
    std::pair<std::size_t, std::size_t> headerOf(const std::string& tail) const {
        const std::size_t size = pristine.at(tail).size();
        auto clamp = [size](std::size_t b, std::size_t e) {
            return std::make_pair(std::min(b, size), std::min(e, size));
        };
        if (tail == "/config/10200.dcp") return {0, size};              // fixed part and name table
        if (tail == "/config/10200.cmn") return clamp(0, 20 + 2 * 12);  // header, first locators
        if (tail.rfind("/data/", 0) == 0)
            return clamp(0, 12);  // first record's flag, offset, number
        if (tail == "/config/cat.dat") return clamp(0, 20 + 40);  // header, first major
        if (tail == "/config/10200.cki" || tail == "/config/10200.pki") return clamp(0, 16 + 40);
        if (tail == "/config/10200.cib")
            return clamp(terms.industryBlockOffset, terms.industryBlockOffset + 40);
        if (tail == "/config/10200.pib")
            return clamp(terms.regionBlockOffset, terms.regionBlockOffset + 40);
        if (tail.rfind("/user/user.dat", 0) == 0)
            return clamp(0, 20 + 40 * 6);                       // header and category table
        if (tail == "/user/10200.mif") return clamp(0, 8 * 8);  // the slots that hold records
        return clamp(0, 44 + 12);                               // the journal: the first entry
    }

    // Puts the damaged file and the files start-up rewrites back as they were.
    void restore(const std::string& damaged) {
        writeBytes(platform::pathUnderCurrent(damaged), pristine.at(damaged));
        for (const char* tail :
             {"/user/user.dat", "/user/user.dat.bak", "/user/10200.mif", "/user/10200.mmf"})
            writeBytes(platform::pathUnderCurrent(tail), pristine.at(tail));
    }

    // Writes `bytes` as the file, starts and uses the program; counts the outcome.
    void runWith(const FileUnderTest& f, const std::string& bytes, const std::string& what) {
        SCOPED_TRACE(std::string(f.tail) + ": " + what);
        writeBytes(platform::pathUnderCurrent(f.tail), bytes);
        const int code = startLikeTheProgram(workspace);
        if (code == 0) {
            ++served;
            useTheProgram(*workspace, terms);
        } else {
            ++refused;
            EXPECT_TRUE(f.codes.count(code) == 1) << "start-up ended with code " << code;
            codesSeen.insert(code);
        }
        forgetEverything(workspace);
        restore(f.tail);
    }

    int served = 0, refused = 0;
    std::set<int> codesSeen;
};

TEST_P(DamagedDatabaseSweep, EveryDamageEndsWithItsCodeOrIsServedSafely) {
    const FileUnderTest& f = GetParam();
    const std::string good = pristine.at(f.tail);
    const auto [begin, end] = headerOf(f.tail);

    runWith(f, good, "undamaged");
    ASSERT_EQ(served, 1) << "the undamaged database does not start";
    std::vector<std::size_t> cuts;
    for (std::size_t t = begin; t <= end; ++t) cuts.push_back(t);
    if (std::string(f.tail).rfind("/data/", 0) == 0)
        for (std::size_t k = 1; k * kRecordSize <= good.size(); ++k)
            cuts.insert(cuts.end(), {k * kRecordSize - 1, k * kRecordSize, k * kRecordSize + 3000});
    for (std::size_t t : cuts)
        if (t < good.size())
            runWith(f, good.substr(0, t), "cut to " + std::to_string(t) + " bytes");
    for (std::size_t i = begin; i < end; ++i) {
        std::string bad = good;
        bad[i] = static_cast<char>(~bad[i]);
        runWith(f, bad, "byte " + std::to_string(i) + " inverted");
    }
    std::mt19937 rng(20261218u ^ static_cast<unsigned>(std::hash<std::string>{}(f.tail)));
    const int randomCount = randomOffsetsPerFile();
    for (int n = 0; n < randomCount; ++n) {
        std::string bad = good;
        const std::size_t at = rng() % bad.size();
        bad[at] = static_cast<char>(bad[at] ^ static_cast<char>(1 + rng() % 255));
        runWith(f, bad, "byte " + std::to_string(at) + " overwritten");
    }
    std::string codes;
    for (int c : codesSeen) codes += " " + std::to_string(c);
    std::printf("%s: %d damaged starts, %d served, %d refused with codes:%s\n", f.tail,
                served + refused - 1, served - 1, refused, codes.empty() ? " none" : codes.c_str());
}

INSTANTIATE_TEST_SUITE_P(EveryFileTheProgramReads, DamagedDatabaseSweep,
                         ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<FileUnderTest>& info) {
                             std::string name = info.param.tail;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name.substr(1);
                         });

// The data files shrink while the program has them open and mapped (another program
// replacing the database underneath): page moves, a keyword search and a category search
// go on without a crash, each showing only what can still be read.
class DataFilesTruncatedWhileOpen : public DemoDatabase {};

TEST_F(DataFilesTruncatedWhileOpen, PagesAndSearchesReadOnlyWhatIsLeft) {
    const std::string file0 = "/data/88001_000.dat", file1 = "/data/88001_001.dat";
    const std::size_t sizes[] = {
        0, 1, kRecordSize - 1, 30 * kRecordSize + 3000, 61 * kRecordSize, 99 * kRecordSize};
    int searchesThatFailed = 0;
    ASSERT_EQ(startLikeTheProgram(workspace), 0);
    DatabaseState& db = workspace->database();
    for (std::size_t size : sizes) {
        SCOPED_TRACE("data files cut to " + std::to_string(size) + " bytes");
        // Everything mapped and read once while whole.
        db.browseWholeDatabase(platform::messages());
        db.goToPage(3);
        db.goLastPage();
        db.goFirstPage();
        ASSERT_EQ(db.currentPageRecords()[0].recordNo, kFirstRecordNo);

        ASSERT_EQ(::truncate(platform::pathUnderCurrent(file0).c_str(), static_cast<off_t>(size)),
                  0);
        ASSERT_EQ(
            ::truncate(platform::pathUnderCurrent(file1).c_str(), static_cast<off_t>(size / 2)), 0);
        for (int move = 0; move < 4 && db.currentPageNo() < db.pageCount(); ++move) {
            db.goNextPage();
            expectPageIsPrefixOfSet(db, "next page");
        }
        db.goLastPage();
        expectPageIsPrefixOfSet(db, "last page");
        db.goPreviousPage();
        expectPageIsPrefixOfSet(db, "previous page");
        db.goToPage(2);  // an inner page: read now, from the shrunk file
        expectPageIsPrefixOfSet(db, "page 2");
        const int shownOnPage2 = [&] {
            int n = 0;
            while (n < kPageSize && db.currentPageRecords()[n].recordNo != 0) ++n;
            return n;
        }();
        // A record is shown while its number and offset are still in the file (a record cut
        // short is read with the bytes that exist).
        const int readable = size >= 12 ? static_cast<int>((size - 12) / kRecordSize) + 1 : 0;
        EXPECT_EQ(shownOnPage2, std::clamp(readable - kPageSize, 0, kPageSize));
        db.goFirstPage();  // the copy made while the file was whole
        expectPageIsPrefixOfSet(db, "first page");

        db.setViewMode(kViewSearchResult);
        Workspace& w = *workspace;
        const int found = quickSearch(db, w.searchIndex(), w.searchProgress(), terms.province,
                                      platform::toGbk("所有城市"), platform::toGbk("所有行业大类"),
                                      platform::toGbk("所有行业小类"), platform::fields());
        if (found > 0) {
            const int kept = keywordSearch(db, w.searchIndex(), w.columns(), w.searchProgress(), 0,
                                           terms.keyword, platform::fields());
            EXPECT_GE(kept, -1);
            if (kept == -1) ++searchesThatFailed;
            expectPageIsPrefixOfSet(db, "keyword search");
        }
        // "filed" holds every fifth company of both files; the last ones are gone.
        EXPECT_EQ(searchInCategory(db, w.userData(), w.searchIndex(), w.searchProgress(), "filed",
                                   0, terms.keyword, platform::fields()),
                  -1)
            << "a filed company can no longer be read";
        expectPageIsPrefixOfSet(db, "category search");
        ASSERT_EQ(showCategory(db, workspace->userData(), workspace->currentCategory(), "filed",
                               platform::fields()),
                  0);
        db.goLastPage();
        expectPageIsPrefixOfSet(db, "category's last page");
        writeBytes(platform::pathUnderCurrent(file0), pristine.at(file0));
        writeBytes(platform::pathUnderCurrent(file1), pristine.at(file1));
    }
    EXPECT_GT(searchesThatFailed, 0) << "no keyword search met an unreadable record";
}

}  // namespace
}  // namespace zorvik
