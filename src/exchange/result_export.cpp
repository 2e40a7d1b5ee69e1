#include "exchange/result_export.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "db/scrambled_file_io.h"
#include "exchange/export_columns.h"
#include "exchange/export_leftovers.h"
#include "exchange/export_sink.h"
#include "platform/gbk.h"
#include "platform/settings.h"

namespace zorvik {
namespace {

// Companies whose marketing records are read at once.
constexpr std::size_t kMarketingBatch = 4096;

}  // namespace

ExportFormat exportFormatOfName(const std::string& path) {
    if (path.size() >= 5) {
        std::string tail = path.substr(path.size() - 5);
        for (char& c : tail)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (tail == ".xlsx") return ExportFormat::xlsx;
    }
    return ExportFormat::csv;
}

std::vector<RecordLocator> currentResultLocators(DatabaseState& db) {
    const int n = db.resultCount();
    const RecordLocator* first = db.currentLocators();
    if (n <= 0 || first == nullptr) return {};
    return std::vector<RecordLocator>(first, first + n);
}

namespace {

constexpr std::size_t kChunkRecords = 2048;
// Threads that make chunks: deflating a workbook's sheets (about 850 MB of XML at a million
// rows, some 165 MB/s a thread at the fastest level) takes every processor there is.
constexpr std::size_t kMaxWorkers = 16;

// The marketing records of the companies `locators` name, read in batches (one query each
// with a team) before the rows are made on several threads. find: any thread.
class MarketingLookup {
  public:
    // False with `error` when a batch cannot be read; stops early on a cancel.
    bool read(const std::vector<RecordLocator>& locators, MarketingBatchReader& reader,
              const std::atomic<bool>& cancel, std::string& error) {
        std::vector<std::uint32_t> numbers;
        std::map<std::uint32_t, MarketingRecord> batch;
        for (std::size_t from = 0; from < locators.size() && !cancel.load();
             from += kMarketingBatch) {
            const std::size_t to = std::min(locators.size(), from + kMarketingBatch);
            numbers.clear();
            for (std::size_t k = from; k < to; ++k) numbers.push_back(locators[k].recordNo);
            if (!reader.readNewest(numbers, batch, error)) return false;
            records_.merge(batch);
        }
        return true;
    }
    // The company's record or null.
    const MarketingRecord* find(std::uint32_t recordNo) const {
        if (records_.empty()) return nullptr;
        const auto at = records_.find(recordNo);
        return at == records_.end() ? nullptr : &at->second;
    }

  private:
    std::map<std::uint32_t, MarketingRecord> records_;
};

// Records read at once when the locators name records that follow each other in a file.
constexpr int kRunRecords = 32;

// How many of the locators from `i` (at most kRunRecords, before `end`) name records that
// follow each other in one data file.
int runLength(const std::vector<RecordLocator>& locators, std::size_t i, std::size_t end) {
    int n = 1;
    while (n < kRunRecords && i + static_cast<std::size_t>(n) < end) {
        const RecordLocator& a = locators[i + static_cast<std::size_t>(n) - 1];
        const RecordLocator& b = locators[i + static_cast<std::size_t>(n)];
        if (b.fileNo != a.fileNo ||
            static_cast<std::int64_t>(b.fileOffset) != std::int64_t{a.fileOffset} + kRecordSize)
            break;
        ++n;
    }
    return n;
}

// Rows of chunk `k` of `locators` into `chunk`: every record that can be read and passes
// the validity rule of every record read (flag not above the locator's, the record's
// offset and number those of the locator). Records that follow each other in a file are
// read a run at a time; only the bytes the export shows are unscrambled.
void makeChunk(DatabaseState& db, const std::vector<RecordLocator>& locators, std::size_t k,
               const MarketingLookup& marketing, const ExportSink& sink, ExportChunk& chunk,
               std::vector<CompanyRecord>& run) {
    ExportCells cells;
    ExportCellText text;
    std::string scratch;
    chunk.clear();
    run.resize(kRunRecords);
    const std::uint8_t key = platform::settings().fileKey;
    const std::size_t end = std::min(locators.size(), (k + 1) * kChunkRecords);
    for (std::size_t i = k * kChunkRecords; i < end;) {
        const int n = runLength(locators, i, end);
        const int got = db.readScrambledRecordRun(locators[i], n, run.data());
        for (int r = 0; r < n; ++r, ++i) {
            const RecordLocator& loc = locators[i];
            CompanyRecord& record = run[static_cast<std::size_t>(r)];
            // Only the bytes the export shows need to be there (a file cut short).
            if (std::int64_t{got} - std::int64_t{r} * kRecordSize < kExportRecordBytes) continue;
            xorBytes(&record, kExportRecordBytes, key);
            if (record.recordFlag > loc.liveFlag || record.fileOffset != loc.fileOffset ||
                record.recordNo != loc.recordNo)
                continue;
            exportCells(record, marketing.find(record.recordNo), cells, text);
            sink.encodeRow(cells, chunk, scratch);
        }
    }
    sink.sealChunk(chunk);
}

}  // namespace

ExportOutcome exportRecords(DatabaseState& db, const std::vector<RecordLocator>& locators,
                            ExportFormat format, const std::string& path, ExportProgress& progress,
                            std::int64_t& written, std::string& error,
                            MarketingBatchReader& marketing, bool keepFormulas) {
    written = 0;
    progress.done = 0;
    const std::size_t slash = path.rfind('/');
    removeExportLeftovers(slash == std::string::npos ? std::string() : path.substr(0, slash));
    std::unique_ptr<ExportSink> sink = format == ExportFormat::xlsx
                                           ? makeXlsxExportSink(path)
                                           : makeCsvExportSink(path, keepFormulas);
    std::array<std::string, kExportColumnCount> titles;
    ExportCells header;
    for (int i = 0; i < kExportColumnCount; ++i) {
        titles[i] = platform::toGbk(exportColumnTitle(i));
        header[i] = titles[i];
    }
    if (!sink->begin(header, error)) return ExportOutcome::failed;
    MarketingLookup lookup;
    if (!lookup.read(locators, marketing, progress.cancel, error)) {
        sink->abandon();
        return ExportOutcome::failed;
    }

    // Worker threads make the chunks (read, format, compress), at most `window` ahead of
    // the one this thread writes next, so memory stays bounded; this thread writes them in
    // order and watches for a cancel. A written chunk goes back to the workers with its
    // buffers, so no chunk's megabytes are allocated (and faulted in) anew.
    const std::size_t chunks = (locators.size() + kChunkRecords - 1) / kChunkRecords;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers =
        std::min<std::size_t>({hardware, kMaxWorkers, std::max<std::size_t>(chunks, 1)});
    const std::size_t window = 2 * workers;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, ExportChunk> ready;
    std::vector<ExportChunk> spare;
    std::size_t nextToMake = 0, nextToWrite = 0;
    bool stop = false;
    auto work = [&] {
        ExportChunk chunk;
        std::vector<CompanyRecord> run;
        for (;;) {
            std::size_t k;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || nextToMake < nextToWrite + window; });
                if (stop || nextToMake >= chunks) return;
                k = nextToMake++;
            }
            makeChunk(db, locators, k, lookup, *sink, chunk, run);
            std::lock_guard lock(mutex);
            ready.emplace(k, std::move(chunk));
            chunk = ExportChunk{};
            if (!spare.empty()) {
                chunk = std::move(spare.back());
                spare.pop_back();
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < workers; ++t) threads.emplace_back(work);
    ExportOutcome outcome = ExportOutcome::done;
    while (nextToWrite < chunks) {
        ExportChunk chunk;
        {
            std::unique_lock lock(mutex);
            while (ready.count(nextToWrite) == 0 && !progress.cancel.load())
                changed.wait_for(lock, std::chrono::milliseconds(20));
            if (progress.cancel.load()) {
                outcome = ExportOutcome::cancelled;
                break;
            }
            chunk = std::move(ready[nextToWrite]);
            ready.erase(nextToWrite);
        }
        if (!sink->writeChunk(chunk, error)) {
            outcome = ExportOutcome::failed;
            break;
        }
        written += chunk.rows;
        std::lock_guard lock(mutex);
        spare.push_back(std::move(chunk));
        ++nextToWrite;
        progress.done.store(
            static_cast<std::int64_t>(std::min(locators.size(), nextToWrite * kChunkRecords)));
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        changed.notify_all();
    }
    for (std::thread& t : threads) t.join();
    if (outcome == ExportOutcome::done && progress.cancel.load())
        outcome = ExportOutcome::cancelled;
    if (outcome == ExportOutcome::done && !sink->finish(error)) outcome = ExportOutcome::failed;
    if (outcome != ExportOutcome::done) {
        sink->abandon();
        if (outcome == ExportOutcome::cancelled) written = 0;
        return outcome;
    }
    progress.done.store(static_cast<std::int64_t>(locators.size()));
    return ExportOutcome::done;
}

}  // namespace zorvik
