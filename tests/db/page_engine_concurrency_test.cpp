// Random page moves, jumps and new result sets racing their read-ahead, over many
// database-state lifecycles. Run under ThreadSanitizer by `make test-tsan`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "db/database_state.h"
#include "platform/paths.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

// The number of open-and-close rounds; the environment variable allows a shorter or longer run
// without a rebuild.
int lifecycles() {
    const char* v = std::getenv("ZORVIK_PAGE_LIFECYCLES");
    return v ? std::atoi(v) : 1000;
}

// The record numbers page `page` (1-based) of `set` must show.
std::vector<std::uint32_t> expectedPage(const std::vector<std::uint32_t>& set, int page) {
    std::vector<std::uint32_t> out;
    if (page <= 0) return out;  // an empty set shows page 0 with empty slots
    // The last page is cut at the end of the set. With 257 records, page 9 starts at index 240 and
    // gives 17 numbers instead of 30.
    for (int i = (page - 1) * kPageSize; i < page * kPageSize && i < static_cast<int>(set.size());
         ++i)
        out.push_back(set[static_cast<size_t>(i)]);
    return out;
}

std::vector<std::uint32_t> shown(const CompanyRecord* page) {
    std::vector<std::uint32_t> out;
    // A record number of 0 marks an empty slot. A full page has no such mark, so the slot count
    // must end the loop as well.
    for (int i = 0; i < kPageSize && page[i].recordNo != 0; ++i) out.push_back(page[i].recordNo);
    return out;
}

TEST(PageEngineConcurrency, RandomMovesRacingReadAheadOverManyLifecycles) {
    testing::ScopedTempDir dir;
    testing::writeNumberedDatabase(257, 3);
    // The fixed seed repeats the same sequence of moves in every run; what varies is how the
    // threads interleave.
    std::mt19937 rng(12345);
    const int n = lifecycles();
    for (int life = 0; life < n; ++life) {
        // Built and destroyed in each round, so the destructor can also meet a read-ahead that has
        // not finished.
        DatabaseState db;
        ErrorSlot errors;
        ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors), 1);
        // `set` is the test's own model of the current result set. It must change together with
        // the database state, or the comparison at the end of a step fails.
        std::vector<std::uint32_t> set;
        for (int i = 0; i < db.resultCount(); ++i) set.push_back(db.locatorAt(i)->recordNo);
        const std::vector<std::uint32_t> whole = set;
        for (int step = 0; step < 25; ++step) {
            const int pages = db.pageCount();
            const int cur = db.currentPageNo();
            const CompanyRecord* page = nullptr;
            // A move that its guard rules out leaves `page` null, and the step then checks
            // nothing.
            switch (rng() % 7) {
                case 0:
                    if (cur < pages) page = db.goNextPage();
                    break;
                case 1:
                    if (cur > 1) page = db.goPreviousPage();
                    break;
                case 2:
                    page = db.goFirstPage();
                    break;
                case 3:
                    page = db.goLastPage();
                    break;
                case 4:
                    if (pages > 0) page = db.goToPage(1 + static_cast<int>(rng() % pages));
                    break;
                case 5: {  // a new result set: a random ascending subset of the whole database
                    // Gives 0 to 119 records, so empty sets occur and the next steps run with a
                    // page count of 0.
                    const int count = static_cast<int>(rng() % 120);
                    RecordLocator* list = allocateLocatorList(static_cast<size_t>(count));
                    set.clear();
                    const RecordLocator* all = db.wholeDatabaseLocators();
                    for (int i = 0; i < count; ++i) {
                        // Each draw is independent, so a record may appear twice and the order is
                        // that of the draws. `set` records the same order, which the pages must
                        // keep.
                        list[i] = all[rng() % whole.size()];
                        set.push_back(list[i].recordNo);
                    }
                    db.installRecordSet(makeResultSet(list, count));
                    page = db.currentPageRecords();
                    break;
                }
                case 6:
                    // A result of 0 means the whole database was already current, in which case
                    // `set` equals `whole` already.
                    if (db.browseWholeDatabase(platform::messages()) == 1) set = whole;
                    page = db.goFirstPage();
                    break;
            }
            if (page != nullptr) {
                ASSERT_EQ(shown(page), expectedPage(set, db.currentPageNo()))
                    << "lifecycle " << life << " step " << step << " page " << db.currentPageNo()
                    << "/" << db.pageCount();
            }
        }
    }
}

}  // namespace
}  // namespace zorvik
