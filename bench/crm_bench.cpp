// Customer management at scale: filing, removing and showing with categories of 100,000
// companies (each including the save of both user files), marketing lookups and saves
// on a database of 1,000,000 records, and the history walk in a journal of 1,000,000
// entries. Runs in a scratch folder under $TMPDIR (or /var/tmp), on a real file system.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "crm/category_operations.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "db/locator_list.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"

namespace zorvik {
namespace {

// The benchmarks' database state, opened once by the first benchmark that needs it.
DatabaseState& benchDb() {
    static DatabaseState* state =
        new DatabaseState;  // never destroyed: the column work may outlive main
    return *state;
}

// What the benchmarked commands show and write, recorded; never destroyed, as background
// threads (the column files, the advertisements) may still write at exit.
platform::RecordingWindowFields& benchFields = *new platform::RecordingWindowFields;

constexpr std::uint32_t kBase = 11000001;

// A scratch folder that is the working directory while a benchmark runs.
class ScratchFolder {
  public:
    ScratchFolder() {
        previous_ = platform::currentDirectory();
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/var/tmp") + "/zorvik-crm-bench-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
        platform::setCurrentDirectory(path_);
        std::filesystem::create_directories("user");
        if (userData.load(path_, platform::messages(), errors) != 0) std::abort();
    }
    ~ScratchFolder() {
        platform::setCurrentDirectory(previous_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

    // The folder's user data and marketing records, the local store over them and the
    // category last shown.
    ErrorSlot errors;  // what the open and the loads record
    UserDataFile userData;
    MarketingStore marketing;
    CallbackStore callbacks;
    CustomerStoreSlot stores{userData, marketing, callbacks};
    CurrentCategory current;

  private:
    std::string path_, previous_;
};

RecordLocator locatorFor(std::uint32_t i) { return RecordLocator{kBase + i, i * 6176u, 0, 1}; }

// The current set: `count` locators starting at company `first` (view mode 2).
void installResults(std::uint32_t first, std::uint32_t count) {
    RecordLocator* list = allocateLocatorList(count);
    for (std::uint32_t i = 0; i < count; ++i) list[i] = locatorFor(first + i);
    benchDb().setViewMode(kViewSearchResult);
    benchDb().installRecordSet(makeResultSet(list, static_cast<std::int32_t>(count)));
}

// The defaults, with the first holding companies 0 .. count - 1.
void fillFirstCategory(ScratchFolder& folder, std::uint32_t count) {
    UserData d = defaultUserData();
    for (std::uint32_t i = 0; i < count; ++i) d.categories[0].entries.push_back(locatorFor(i));
    if (folder.userData.commit(std::move(d)) != 0) std::abort();
}

const std::string& firstCategory() {
    static const std::string name = platform::toGbk("重要客户");
    return name;
}

// 100,000 results, half of them already in a category of 100,000: 50,000 are filed.
void BM_ClassifyResults100kInto100k(benchmark::State& state) {
    ScratchFolder folder;
    installResults(50000, 100000);
    for (auto _ : state) {
        state.PauseTiming();
        fillFirstCategory(folder, 100000);
        state.ResumeTiming();
        if (classifyResults(benchDb(), folder.userData, folder.stores.current(), firstCategory()) !=
            50000)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ClassifyResults100kInto100k)->Unit(benchmark::kMillisecond)->Iterations(10);

// One company removed from a category of 100,000, saved, and the category shown again.
void BM_RemoveFromCategoryOf100k(benchmark::State& state) {
    ScratchFolder folder;
    fillFirstCategory(folder, 100000);
    std::uint32_t next = 0;
    for (auto _ : state) {
        // From the middle onwards, so each removal scans half the category.
        if (removeFromCategory(benchDb(), folder.userData, folder.stores.current(), folder.current,
                               locatorFor(50000 + next++), firstCategory(), benchFields) != 0)
            state.SkipWithError("not removed");
    }
}
BENCHMARK(BM_RemoveFromCategoryOf100k)->Unit(benchmark::kMillisecond)->Iterations(20);

// A category of 100,000 made the current set.
void BM_ShowCategoryOf100k(benchmark::State& state) {
    ScratchFolder folder;
    fillFirstCategory(folder, 100000);
    for (auto _ : state) {
        if (showCategory(benchDb(), folder.userData, folder.current, firstCategory(),
                         benchFields) != 0)
            state.SkipWithError("not shown");
    }
}
BENCHMARK(BM_ShowCategoryOf100k)->Unit(benchmark::kMillisecond);

// Writes a journal of `entries` entries and the index of `records` slots that points at
// each company's newest entry; every `strideOfOne`-th entry belongs to company `one`, the
// others to random companies. Returns nothing; the store is then opened over them.
void writeMarketingFiles(std::uint32_t records, std::uint32_t entries, std::uint32_t one,
                         std::uint32_t strideOfOne) {
    std::vector<std::int32_t> slots(2 * static_cast<std::size_t>(records));
    for (std::uint32_t i = 0; i < records; ++i) slots[2 * i] = -1, slots[2 * i + 1] = 0;
    const std::string note = "called, call again on Monday";
    const std::size_t length = kMarketingHeaderSize + note.size();
    std::string journal(length * entries, '\0');
    std::mt19937 rng(99);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::uint32_t company = (strideOfOne && e % strideOfOne == 0) ? one : rng() % records;
        MarketingEntryHeader h{};
        h.prevOffset = slots[2 * company];
        h.prevLength = slots[2 * company + 1];
        h.recordNo = kBase + company;
        h.entryOffset = static_cast<std::int32_t>(length * e);
        h.entryLength = static_cast<std::int32_t>(length);
        h.status = 1;
        h.year = 2026;
        h.month = h.day = 1;
        std::memcpy(journal.data() + length * e, &h, sizeof h);
        std::memcpy(journal.data() + length * e + sizeof h, note.data(), note.size());
        slots[2 * company] = h.entryOffset;
        slots[2 * company + 1] = h.entryLength;
    }
    writeWholeScrambled(platform::pathUnderCurrent(kMarketingJournalTail), journal.data(),
                        static_cast<std::int64_t>(journal.size()));
    writeWholeFile(platform::pathUnderCurrent(kMarketingIndexTail), slots.data(),
                   static_cast<std::int64_t>(slots.size() * sizeof(std::int32_t)), false);
}

constexpr std::uint32_t kMillion = 1000000;

void BM_LoadMarketingRecord(benchmark::State& state) {
    ScratchFolder folder;
    writeMarketingFiles(kMillion, 100000, 0, 0);
    if (folder.marketing.open(platform::currentDirectory(), kMillion) != 0)
        state.SkipWithError("store not opened");
    std::mt19937 rng(5);
    MarketingRecord r;
    long found = 0;
    for (auto _ : state) found += folder.marketing.load(kBase + rng() % kMillion, r);
    state.counters["withRecord"] =
        static_cast<double>(found) / static_cast<double>(state.iterations());
    folder.marketing.close();
}
BENCHMARK(BM_LoadMarketingRecord)->Unit(benchmark::kMicrosecond);

// Each save appends one entry, syncs the journal, and syncs the slot's page.
void BM_SaveMarketingRecord(benchmark::State& state) {
    ScratchFolder folder;
    writeMarketingFiles(kMillion, 100000, 0, 0);
    if (folder.marketing.open(platform::currentDirectory(), kMillion) != 0)
        state.SkipWithError("store not opened");
    std::mt19937 rng(6);
    const std::string note = platform::toGbk("已联系，下周一再打");
    for (auto _ : state)
        if (folder.marketing.save(kBase + rng() % kMillion, note, 1) != 0)
            state.SkipWithError("not saved");
    folder.marketing.close();
}
BENCHMARK(BM_SaveMarketingRecord)->Unit(benchmark::kMillisecond)->Iterations(200);

// 1,000 versions of one company spread through a journal of 1,000,000 entries.
void BM_History1000VersionsIn1MJournal(benchmark::State& state) {
    ScratchFolder folder;
    const std::uint32_t one = 4242;
    writeMarketingFiles(kMillion, kMillion, one, 1000);
    if (folder.marketing.open(platform::currentDirectory(), kMillion) != 0)
        state.SkipWithError("store not opened");
    for (auto _ : state) {
        const auto history = folder.marketing.history(kBase + one);
        if (history.size() < 1000) state.SkipWithError("versions missing");
        benchmark::DoNotOptimize(history.data());
    }
    folder.marketing.close();
}
BENCHMARK(BM_History1000VersionsIn1MJournal)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvik

BENCHMARK_MAIN();
