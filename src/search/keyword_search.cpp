#include "search/keyword_search.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "db/database_state.h"
#include "db/locator_list.h"
#include "platform/resource_env.h"
#include "platform/settings.h"
#include "search/column_files.h"
#include "search/keyword_matcher.h"
#include "search/pair_signature.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "search/substring_scan.h"

namespace zorvik {
namespace {

constexpr int kChunkSize = 1024;  // records a thread takes at a time
constexpr int kParallelFrom = 4 * kChunkSize;
constexpr int kMaxThreads = 8;
constexpr int kColumnRecordsPerHelper = 32768;  // a helper per this many records of a column scan

enum : unsigned char { kNoMatch = 0, kMatch = 1, kUnreadable = 2 };

// The range's column, when one fits the database and the keyword (no NUL, not empty):
// the record's part of the column holds its fields' texts, each ended by a scrambled NUL,
// so a keyword without NUL matches there exactly when it matches one of the fields.
struct ColumnMatch {
    std::shared_ptr<const ColumnSet> set;
    const Column* column = nullptr;
    std::string needle;  // the scrambled keyword
    std::unique_ptr<BytePattern> pattern;
    int range = 0;
    const char* readableEnd = nullptr;  // the column's text, its padding and offsets follow
    // The range's record signatures and the keyword's (null, 0: every part is searched).
    const std::uint64_t* signatures = nullptr;
    std::uint64_t keywordSignature = 0;
    // The region file's part of the group the set's first record belongs to: the set's
    // records of that group are looked up there, the others in the column.
    const RegionPart* region = nullptr;

    ColumnMatch(const ColumnFiles& files, int range, const std::string& keyword) {
        if (range < 0 || range >= kSearchRangeCount || keyword.empty() ||
            keyword.find('\0') != std::string::npos)
            return;
        set = files.current();
        if (!set) return;
        column = &set->column(range);
        this->range = range;
        const unsigned char key = platform::settings().fileKey;
        needle = keyword;
        for (char& c : needle) c = static_cast<char>(static_cast<unsigned char>(c) ^ key);
        pattern = std::make_unique<BytePattern>(needle.data(), needle.size());
        readableEnd = reinterpret_cast<const char*>(column->offsets) + 4 * (column->count + 1);
        keywordSignature = pairSignature(reinterpret_cast<const unsigned char*>(needle.data()),
                                         needle.size(), key);
        if (keywordSignature != 0) signatures = set->signatures(range);
    }
    // Takes the region part of the group of `first`'s record, when the set has a region file.
    void useRegionOf(const RecordLocator& first) {
        if (column == nullptr || !set->hasRegions()) return;
        const std::int64_t place = set->ordinalOf(first);
        if (place < 0) return;
        const int group = set->regionGroupOf(static_cast<std::size_t>(place));
        if (group >= 0) region = set->regionPart(group, range);
    }
    // True when the chunk's `count` places are the group's members j, j + 1, ... and the
    // blocks holding them are sound.
    bool wholeRun(const std::int64_t* places, std::size_t count, std::size_t j) const {
        if (j > region->count || count > region->count - j) return false;
        const std::uint32_t* member = region->places + j;
        bool same = true;
        for (std::size_t k = 0; k < count; ++k)
            same &= places[k] == static_cast<std::int64_t>(member[k]);
        return same && set->regionBlockSound(*region, j) &&
               set->regionBlockSound(*region, j + count - 1);
    }
    // The first member from `j` on whose place is at least `place`, given places[j] < place:
    // steps that double, then a binary search (the set's places are mostly near each other).
    static std::size_t seek(const std::uint32_t* places, std::size_t j, std::size_t m,
                            std::uint32_t place) {
        std::size_t lo = j, hi = j + 1, step = 1;
        while (hi < m && places[hi] < place) {
            lo = hi;
            step *= 2;
            hi = lo + step;
        }
        if (hi > m) hi = m;
        return static_cast<std::size_t>(std::lower_bound(places + lo + 1, places + hi, place) -
                                        places);
    }
    // hits[k] for the `count` records `locs`: 1 match, 0 none, 2 the columns do not hold
    // the record (or its block fails its checksum). A record whose signature shows the
    // keyword cannot occur in it is passed over; the others' parts are searched together. Each
    // record's signature, and each candidate's start, is fetched from memory ahead of its use.
    void search(const RecordLocator* locs, std::size_t count, unsigned char* hits) const {
        constexpr std::size_t kAhead = 64;  // records between a signature's prefetch and its use
        std::int64_t places[kChunkSize];
        std::uint32_t candidates[kChunkSize], from[kChunkSize], to[kChunkSize];
        std::uint32_t regional[kChunkSize], members[kChunkSize];
        unsigned char found[kChunkSize];
        for (std::size_t k = 0; k < count; ++k) {
            __builtin_prefetch(locs + k + 32);  // the list is read in order: fetched ahead
            places[k] = set->ordinalOf(locs[k]);
        }
        std::size_t n = 0, nr = 0;
        const std::uint32_t* groupPlaces = region != nullptr ? region->places : nullptr;
        const std::size_t m = region != nullptr ? region->count : 0;
        std::size_t j = 0, walk = count;  // walk: the records left to the walk below
        bool seeded = false;
        if (region != nullptr && count > 0 && places[0] >= 0) {
            j = static_cast<std::size_t>(std::lower_bound(groupPlaces, groupPlaces + m,
                                                          static_cast<std::uint32_t>(places[0])) -
                                         groupPlaces);
            seeded = true;
            if (wholeRun(places, count, j)) {
                // The chunk is a run of the group's members (a province's own list): no walk,
                // one signature after the other.
                const std::uint64_t* sigs = region->signatures + j;
                const std::uint64_t want = keywordSignature;
                for (std::size_t k = 0; k < count; ++k) {
                    __builtin_prefetch(sigs + k + 32);
                    hits[k] = kNoMatch;
                    regional[nr] = static_cast<std::uint32_t>(k);
                    members[nr] = static_cast<std::uint32_t>(j + k);
                    nr += (sigs[k] & want) == want;
                }
                walk = 0;  // every record taken; only the parts are left to search
            }
        }
        for (std::size_t k = 0; k < walk; ++k) {
            // The column's signatures are fetched ahead only when the set is not a group's:
            // a group's records are read from the region file, one after the other.
            if (signatures != nullptr && region == nullptr && k + kAhead < count &&
                places[k + kAhead] >= 0)
                __builtin_prefetch(signatures + places[k + kAhead]);
            const std::int64_t place = places[k];
            if (place >= 0 && region != nullptr) {
                const auto p = static_cast<std::uint32_t>(place);
                if (!seeded) {
                    j = static_cast<std::size_t>(std::lower_bound(groupPlaces, groupPlaces + m, p) -
                                                 groupPlaces);
                    seeded = true;
                } else if (j < m && groupPlaces[j] < p) {
                    j = seek(groupPlaces, j, m, p);
                }
                if (j < m && groupPlaces[j] == p && set->regionBlockSound(*region, j)) {
                    if (keywordSignature != 0 &&
                        !mayHold(region->signatures[j], keywordSignature)) {
                        hits[k] = kNoMatch;
                    } else {
                        regional[nr] = static_cast<std::uint32_t>(k);
                        members[nr++] = static_cast<std::uint32_t>(j);
                    }
                    ++j;
                    continue;
                }
            }
            if (place < 0 || !set->columnBlockSound(range, static_cast<std::size_t>(place))) {
                hits[k] = kUnreadable;
                continue;
            }
            if (signatures != nullptr &&
                !mayHold(signatures[static_cast<std::size_t>(place)], keywordSignature) &&
                set->signatureBlockSound(range, static_cast<std::size_t>(place))) {
                hits[k] = kNoMatch;
                continue;
            }
            __builtin_prefetch(column->offsets + 4 * static_cast<std::size_t>(place));
            candidates[n++] = static_cast<std::uint32_t>(k);
        }
        for (std::size_t c = 0; c < n; ++c) {
            const auto place = static_cast<std::size_t>(places[candidates[c]]);
            from[c] = column->start(place);
            to[c] = column->start(place + 1);
        }
        findInParts(*pattern, reinterpret_cast<const char*>(column->text), readableEnd, from, to, n,
                    found);
        for (std::size_t c = 0; c < n; ++c) hits[candidates[c]] = found[c];
        if (nr == 0) return;
        for (std::size_t c = 0; c < nr; ++c) {
            from[c] = region->starts[members[c]];
            to[c] = region->starts[members[c] + 1];
        }
        findInParts(*pattern, reinterpret_cast<const char*>(region->text), set->regionReadableEnd(),
                    from, to, nr, found);
        for (std::size_t c = 0; c < nr; ++c) hits[regional[c]] = found[c];
    }
};

// One scan of the current set. Chunks are taken in ascending order by the calling thread
// and the helpers; the calling thread walks the chunks in order as they complete and
// reports progress for every position, so the reports are those of a single pass.
class Scan {
  public:
    Scan(DatabaseState& db, const RecordLocator* list, int n, const RangeScanner& scanner,
         const ColumnMatch& columns)
        : db_(db),
          list_(list),
          n_(n),
          scanner_(scanner),
          columns_(columns),
          chunks_((n + kChunkSize - 1) / kChunkSize),
          flags_(static_cast<std::size_t>(n)),
          chunkMatches_(static_cast<std::size_t>(chunks_)),
          chunkUnreadable_(static_cast<std::size_t>(chunks_), -1),
          done_(new std::atomic<bool>[static_cast<std::size_t>(chunks_)]) {
        for (int c = 0; c < chunks_; ++c) done_[c].store(false, std::memory_order_relaxed);
    }

    ~Scan() {
        stop_.store(true);
        for (std::thread& t : helpers_) t.join();
    }

    void startHelpers(int count) {
        for (int h = 0; h < count; ++h) {
            try {
                helpers_.emplace_back([this] { helperLoop(); });
            } catch (...) {
                break;  // fewer helpers; the calling thread takes the rest
            }
        }
    }

    // Walks the positions in order. Returns the number of matches, or -1 at the first
    // unreadable record (positions up to it reported).
    int run(SearchProgress& searchProgress, platform::WindowFields& progress) {
        int count = 0;
        // The percentage i * 100 / n only changes at these positions, so reporting there
        // alone writes exactly the texts a report at every position writes.
        std::int64_t nextReport = 0;
        for (int c = 0; c < chunks_; ++c) {
            waitFor(c);
            const int unreadable = chunkUnreadable_[static_cast<std::size_t>(c)];
            const int last = unreadable >= 0 ? unreadable : std::min(n_, (c + 1) * kChunkSize) - 1;
            while (nextReport <= last) {
                searchProgress.report(static_cast<int>(nextReport), n_, progress);
                const std::int64_t percent = nextReport * 100 / n_;
                nextReport = ((percent + 1) * n_ + 99) / 100;  // the first i of the next percentage
            }
            if (unreadable >= 0) return -1;
            count += chunkMatches_[static_cast<std::size_t>(c)];
        }
        return count;
    }

    // Calls keep(i) for every position that matched, in order.
    template <typename Keep>
    void forEachMatch(Keep keep) const {
        const unsigned char* f = flags_.data();
        const int n = n_;
        int i = 0;
#if defined(__SSE2__)
        // Sixteen flags at a time: most positions of a narrowing search do not match.
        const __m128i match = _mm_set1_epi8(static_cast<char>(kMatch));
        for (; i + 16 <= n; i += 16) {
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i)), match)));
            while (mask != 0) {
                keep(i + __builtin_ctz(mask));
                mask &= mask - 1;
            }
        }
#endif
        for (; i < n; ++i)
            if (f[i] == kMatch) keep(i);
    }

  private:
    void runChunk(int c) {
        const int first = c * kChunkSize;
        const int end = std::min(n_, (c + 1) * kChunkSize);
        bool failed = false;
        // With columns: the chunk's records looked up in the column at once; a record the
        // columns do not hold is read from its data file.
        unsigned char hits[kChunkSize];
        if (columns_.column != nullptr)
            columns_.search(list_ + first, static_cast<std::size_t>(end - first), hits);
        int matches = 0;
        for (int i = first; i < end && !failed; ++i) {
            unsigned char flag;
            if (columns_.column != nullptr && hits[i - first] != kUnreadable) {
                flag = hits[i - first] == 1 ? kMatch : kNoMatch;
            } else {
                const int r = scanner_.match(db_, list_[i]);
                flag = r == 0 ? kMatch : (r == -1 ? kNoMatch : kUnreadable);
                failed = r == -2;
                if (failed) chunkUnreadable_[static_cast<std::size_t>(c)] = i;
            }
            flags_[static_cast<std::size_t>(i)] = flag;
            matches += flag == kMatch;
        }
        chunkMatches_[static_cast<std::size_t>(c)] = matches;
        if (failed) stop_.store(true);  // the scan ends there; later chunks are not needed
        done_[c].store(true, std::memory_order_release);
        { std::lock_guard lock(mutex_); }
        cv_.notify_all();
    }

    void helperLoop() {
        while (!stop_.load()) {
            const int c = next_.fetch_add(1);
            if (c >= chunks_) break;
            runChunk(c);
        }
    }

    void waitFor(int c) {
        while (!done_[c].load(std::memory_order_acquire)) {
            const int mine = next_.fetch_add(1);
            if (mine < chunks_) {
                runChunk(mine);
                continue;
            }
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return done_[c].load(std::memory_order_acquire); });
        }
    }

    DatabaseState& db_;
    const RecordLocator* list_;
    const int n_;
    const RangeScanner& scanner_;
    const ColumnMatch& columns_;
    const int chunks_;
    std::vector<unsigned char> flags_;
    // Per chunk, written by the thread that ran it before its done_ flag: its matches, and
    // the position of its unreadable record (-1: none).
    std::vector<int> chunkMatches_;
    std::vector<int> chunkUnreadable_;
    std::unique_ptr<std::atomic<bool>[]> done_;
    std::atomic<int> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::thread> helpers_;
};

}  // namespace

int keywordScanThreads(int records) {
    const int forced = platform::scanThreadsOverride();
    if (forced >= 0) return forced;
    if (records < kParallelFrom) return 0;
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(0, std::min(hardware, kMaxThreads) - 1);
}

int keywordSearch(DatabaseState& db, const SearchIndex& index, const ColumnFiles& columnFiles,
                  SearchProgress& searchProgress, int range, const std::string& keyword,
                  platform::WindowFields& progress) {
    if (!index.loaded()) return 0;
    const int n = db.resultCount();
    RecordLocator* list = db.currentLocators();
    if (n <= 0 || list == nullptr) return 0;

    const RangeScanner scanner(range, keyword);
    int count = 0;
    std::unique_ptr<Scan> scan;
    std::unique_ptr<ColumnMatch> columns;
    try {
        columns = std::make_unique<ColumnMatch>(columnFiles, range, keyword);
        columns->useRegionOf(list[0]);
        scan = std::make_unique<Scan>(db, list, n, scanner, *columns);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The columns are searched at tens of millions of records a second: helpers pay only
    // for large sets.
    scan->startHelpers(columns->column != nullptr && platform::scanThreadsOverride() < 0
                           ? std::min(keywordScanThreads(n), n / kColumnRecordsPerHelper)
                           : keywordScanThreads(n));
    count = scan->run(searchProgress, progress);
    if (count <= 0) return count;  // unreadable record or no match: the set stays as it was

    RecordLocator* narrowed = list;
    if (db.wholeDatabaseIsCurrent()) {
        // The locator file's own array is reused by the whole-database view: narrow a copy.
        narrowed = allocateLocatorList(static_cast<std::size_t>(count));
        if (narrowed == nullptr) return -1;
    } else {
        db.waitForReadAhead();  // the read-ahead reads this array; rewrite it only when idle
    }
    int j = 0;
    scan->forEachMatch([&](int i) { narrowed[j++] = list[i]; });
    if (narrowed == list)
        for (int i = count; i < n; ++i) list[i].liveFlag = 0;
    scan.reset();

    db.installRecordSet(makeResultSet(narrowed, count));
    searchProgress.report(0, -1, progress);
    return count;
}

}  // namespace zorvik
