/*
 * Opens a company database and pages its current result set through five buffers cut from one
 * allocation. openDatabase reads the description, checks the data folder, reads the locator file,
 * makes the lock and buffers, then loads the first pages; installRecordSet swaps in another set
 * later. A move rotates or refills buffers as needed and queues neighbouring pages for a single
 * worker thread. jobMutex_ guards the queue and pending_, while readPage and the moves hold
 * pageMutex_ as they change buffers. A move waits for pending reads before it takes pageMutex_,
 * because the worker needs that lock to finish.
 */
#include "db/database_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "db/error_slot.h"
#include "db/final_open_steps.h"
#include "db/locator_checksum.h"
#include "db/startup_errors.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/resource_env.h"
#include "platform/settings.h"
#include "platform/ui_port.h"

namespace zorvik {

// ---------------------------------------------------------------- DatabaseState

DatabaseState::DatabaseState() = default;

// Both threads are joined before the locators are freed, since each reads them through raw
// pointers. The worker finishes the jobs already queued before it ends.
DatabaseState::~DatabaseState() {
    {
        // Setting the flag under the lock keeps the worker from testing its condition just before
        // the change and then sleeping through the notification.
        std::lock_guard lock(jobMutex_);
        stopping_ = true;
    }
    jobCv_.notify_all();
    if (worker_.joinable()) worker_.join();
    if (checksumThread_.joinable()) checksumThread_.join();
    if (setLocators_ != nullptr && !wholeDatabaseIsCurrent()) freeLocatorList(setLocators_);
}

bool DatabaseState::wholeDatabaseIsCurrent() const {
    // The image test matters: before an open both pointers are null and would otherwise compare
    // equal.
    return locatorFile_.image && setLocators_ == wholeDatabaseLocators();
}

const RecordLocator* DatabaseState::wholeDatabaseLocators() const {
    if (!locatorFile_.image) return nullptr;
    return reinterpret_cast<const RecordLocator*>(locatorFile_.image.get() +
                                                  kLocatorFileHeaderSize);
}

int DatabaseState::wholeDatabaseCount() const { return locatorFile_.count; }

// The thread writes checksum_ without the lock, so joining it is what makes the value visible
// here. The mutex keeps two callers from joining the same thread; later calls find it no longer
// joinable and return the stored value.
std::uint64_t DatabaseState::wholeDatabaseChecksum() const {
    std::lock_guard lock(checksumMutex_);
    if (checksumThread_.joinable()) checksumThread_.join();
    if (!checksumTaken_) {
        checksum_ = locatorChecksum(wholeDatabaseLocators(),
                                    static_cast<std::size_t>(std::max(0, wholeDatabaseCount())));
        checksumTaken_ = true;
    }
    return checksum_;
}

int DatabaseState::openDatabase(const std::string& folder, ErrorSlot& errors,
                                const FinalOpenSteps& finalSteps) {
    opened_.store(false);  // pages are served only once the buffers exist
    viewMode_ = kViewWholeDatabase;
    setCount_ = 0;
    pageCount_ = 0;
    setLocators_ = nullptr;

    auto fail = [this] {
        openStatus_.store(-1);
        return -1;
    };

    std::int64_t size = 0;
    HeapBytes desc = readWholeScrambled(platform::pathUnder(folder, kDescriptionTail), size);
    if (!description_.parse(std::move(desc), size)) {
        errors.recordIfNone(kErrorDescription);
        return fail();
    }

    const std::string dataFolder = platform::pathUnder(folder, kDataFolderTail);
    if (int code = checkDataFolder(dataFolder, description_); code != 0) {
        errors.record(code);
        return fail();
    }
    dataFiles_.reset(dataFolder, &description_);

    {
        // The thread of an earlier open reads the locators about to be replaced.
        std::lock_guard lock(checksumMutex_);
        if (checksumThread_.joinable()) checksumThread_.join();
        checksumTaken_ = false;
    }
    HeapBytes loc = readWholeScrambled(platform::pathUnder(folder, kLocatorFileTail), size);
    // A record total larger than the data files can hold is damage: the marketing index,
    // sized by the total, would be made for billions of records that cannot exist. Any
    // other total opens, whatever the locator file's count.
    if (!locatorFile_.parse(std::move(loc), size) ||
        description_.recordTotal >
            dataFiles_.totalBytes() / static_cast<std::int64_t>(sizeof(CompanyRecord))) {
        errors.record(kErrorLocatorFile);
        return fail();
    }
    {
        std::lock_guard lock(checksumMutex_);
        const RecordLocator* all = wholeDatabaseLocators();
        const auto n = static_cast<std::size_t>(std::max(0, wholeDatabaseCount()));
        try {
            checksumThread_ = std::thread([this, all, n] { checksum_ = locatorChecksum(all, n); });
            // Set while the thread may still be running; wholeDatabaseChecksum joins it before
            // looking at the flag.
            checksumTaken_ = true;
        } catch (const std::system_error&) {
            // No thread: the checksum is taken when it is first asked for.
        }
    }
    // opened_ is still false, so this sets only the pointer and counts; the pages are loaded
    // further down, once the lock and buffers exist.
    installRecordSet(makeResultSet(locatorFile_.locators(), locatorFile_.count));

    const platform::AllocationFaults faults = platform::allocationFaults();
    pageMutex_.reset(faults.failPageLock ? nullptr : new (std::nothrow) std::mutex);
    if (!pageMutex_) {
        errors.record(kErrorPageLock);
        return fail();
    }
    pageStorage_.reset(faults.failPageBuffers ? nullptr
                                              : new (std::nothrow) CompanyRecord[5 * kPageSize]);
    if (!pageStorage_) {
        errors.record(kErrorPageBuffers);
        return fail();
    }
    std::memset(static_cast<void*>(pageStorage_.get()), 0, sizeof(CompanyRecord) * 5 * kPageSize);
    currentPage_ = pageStorage_.get();
    previousPage_ = currentPage_ + kPageSize;
    nextPage_ = previousPage_ + kPageSize;
    firstPageCache_ = nextPage_ + kPageSize;
    lastPageCache_ = firstPageCache_ + kPageSize;
    // Must come before loadPagesOfSet, which returns at once while this is false.
    opened_.store(true);
    loadPagesOfSet();

    if (runFinalOpenSteps(finalSteps, folder, description_.recordTotal) != 0) {
        errors.recordIfNone(kErrorMarketingStore);
        return fail();
    }
    openStatus_.store(1);
    return 1;
}

// Read-ahead jobs hold pointers into the old set, so they must finish before it is freed. Passing
// the array that is already current is allowed and reloads its pages, which suits a set whose
// locators were rewritten in place.
void DatabaseState::installRecordSet(const ResultSetDesc& desc) {
    waitForReadAhead();
    RecordLocator* wholeArray = locatorFile_.image ? locatorFile_.locators() : nullptr;
    if (setLocators_ != nullptr && setLocators_ != wholeArray && setLocators_ != desc.locators) {
        freeLocatorList(setLocators_);
    }
    setCount_ = desc.count < 0 ? 0 : desc.count;
    // Rounds up: 61 locators give (61 + 29) / 30 = 3 pages, and 0 give 0. The descriptor's own
    // pageCount is not used.
    pageCount_ = (setCount_ + kPageSize - 1) / kPageSize;
    setLocators_ = desc.locators;
    if (setLocators_ == nullptr) setCount_ = pageCount_ = 0;
    loadPagesOfSet();
}

// For 61 locators the last page starts at index 60 with 1 record and the first holds 30; page 2 is
// left to the worker. An empty set passes a count of 0, so readPage reads nothing and clears the
// buffers.
void DatabaseState::loadPagesOfSet() {
    if (!opened_.load()) return;
    const int lastStart = pageCount_ > 0 ? (pageCount_ - 1) * kPageSize : 0;
    readPage(setLocators_ ? setLocators_ + lastStart : nullptr,
             pageCount_ > 0 ? setCount_ - lastStart : 0, lastPageCache_);
    setCurrentPageNo(1);
    const int firstCount = pageCount_ == 1 ? setCount_ : (pageCount_ > 1 ? kPageSize : 0);
    readPage(setLocators_, firstCount, currentPage_);
    std::memcpy(static_cast<void*>(firstPageCache_), currentPage_,
                sizeof(CompanyRecord) * kPageSize);
    prefetchNextPage();
}

// Takes pageMutex_ itself, so a caller must not already hold it: std::mutex is not recursive.
void DatabaseState::readPage(const RecordLocator* locs, int n, Page buffer) {
    std::lock_guard lock(*pageMutex_);
    int filled = 0;
    // Each record is read straight into its slot; a slot whose read fails or whose record
    // does not belong to its locator ends the page and is cleared with the rest.
    for (int i = 0; i < n && i < kPageSize; ++i) {
        if (readRecord(&buffer[i], locs[i]) != 0 || !recordMatchesLocator(buffer[i], locs[i]))
            break;
        filled = i + 1;
    }
    std::memset(static_cast<void*>(buffer + filled), 0,
                sizeof(CompanyRecord) * (kPageSize - filled));
    dataFiles_.releasePages(locs, std::min(n, kPageSize));
}

// The order of the tests shows on an empty set: with pageCount_ 0, asking for page 1 gives 0,
// while asking for page 0 gives 1.
void DatabaseState::setCurrentPageNo(int n) {
    if (n <= 0)
        currentPageNo_ = 1;
    else if (n >= pageCount_)
        currentPageNo_ = pageCount_;
    else
        currentPageNo_ = n;
}

// A range outside the set is dropped without a job. The job keeps the buffer's present address, so
// the buffers must not rotate until it has finished. The worker thread is started with the first
// job.
void DatabaseState::startPrefetch(Page target, int firstLocator, int count) {
    if (setLocators_ == nullptr || count <= 0 || firstLocator < 0 ||
        firstLocator + count > setCount_)
        return;
    std::lock_guard lock(jobMutex_);
    if (!worker_.joinable()) worker_ = std::thread([this] { workerLoop(); });
    jobs_.push_back(Job{target, setLocators_ + firstLocator, count});
    ++pending_;
    jobCv_.notify_all();
}

void DatabaseState::prefetchNextPage() {
    if (currentPageNo_ >= 1 && currentPageNo_ < pageCount_) {
        // Page numbers start at 1, so this is the index just past the current page: on page 2 of
        // 61 locators the next page starts at 60 and has min(30, 1) = 1 record.
        const int start = currentPageNo_ * kPageSize;
        startPrefetch(nextPage_, start, std::min(kPageSize, setCount_ - start));
    }
}

void DatabaseState::prefetchPreviousPage() {
    if (currentPageNo_ > 1)
        startPrefetch(previousPage_, (currentPageNo_ - 2) * kPageSize, kPageSize);
}

void DatabaseState::workerLoop() {
    std::unique_lock lock(jobMutex_);
    for (;;) {
        jobCv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping with nothing left
        Job job = jobs_.front();
        jobs_.pop_front();
        // The read runs unlocked so that the user-interface thread can still queue jobs, and so
        // that jobMutex_ is not held while waiting for pageMutex_; a move takes the two in the
        // opposite order, which could deadlock.
        lock.unlock();
        readPage(job.locators, job.count, job.target);
        lock.lock();
        --pending_;
        jobCv_.notify_all();
    }
}

void DatabaseState::waitForReadAhead() {
    std::unique_lock lock(jobMutex_);
    // An empty queue would not be enough, as a job leaves jobs_ before its read starts.
    jobCv_.wait(lock, [this] { return pending_ == 0; });
}

// Only the pointers turn: on page 5 the buffers for 4, 5 and 6 become previous 5, current 6 and a
// next buffer still holding 4, which the worker refills with page 7 if there is one. The last page
// is not tested for here; goToNextPage does that before calling.
const CompanyRecord* DatabaseState::goNextPage() {
    if (!opened_.load()) return nullptr;
    waitForReadAhead();
    std::lock_guard lock(*pageMutex_);
    Page oldPrevious = previousPage_;
    previousPage_ = currentPage_;
    currentPage_ = nextPage_;
    nextPage_ = oldPrevious;
    setCurrentPageNo(currentPageNo_ + 1);
    prefetchNextPage();
    return currentPage_;
}

const CompanyRecord* DatabaseState::goPreviousPage() {
    if (!opened_.load()) return nullptr;
    waitForReadAhead();
    std::lock_guard lock(*pageMutex_);
    Page oldNext = nextPage_;
    nextPage_ = currentPage_;
    currentPage_ = previousPage_;
    previousPage_ = oldNext;
    setCurrentPageNo(currentPageNo_ - 1);
    prefetchPreviousPage();
    return currentPage_;
}

const CompanyRecord* DatabaseState::goFirstPage() {
    if (!opened_.load()) return nullptr;
    // Already on the first page (a set just installed, or moved back to it): its records
    // are in place and the second page is read ahead already, so nothing waits for that
    // read or starts it again.
    if (currentPageNo_ == 1) return firstPageCache_;
    waitForReadAhead();
    std::lock_guard lock(*pageMutex_);
    setCurrentPageNo(1);
    prefetchNextPage();
    // The copy is needed although the cache is returned: currentPageRecords() and the next
    // rotation use currentPage_.
    std::memcpy(static_cast<void*>(currentPage_), firstPageCache_,
                sizeof(CompanyRecord) * kPageSize);
    return firstPageCache_;
}

const CompanyRecord* DatabaseState::goLastPage() {
    if (!opened_.load()) return nullptr;
    waitForReadAhead();
    std::lock_guard lock(*pageMutex_);
    currentPageNo_ = pageCount_;
    prefetchPreviousPage();
    std::memcpy(static_cast<void*>(currentPage_), lastPageCache_,
                sizeof(CompanyRecord) * kPageSize);
    return lastPageCache_;
}

const CompanyRecord* DatabaseState::goToPage(int n) {
    if (!opened_.load() || n <= 0 || n > pageCount_) return nullptr;
    if (n == 1) return goFirstPage();
    if (n == pageCount_) return goLastPage();
    waitForReadAhead();
    setCurrentPageNo(n);
    // The first and last pages were handled above, so this one has all 30 locators. The lock is
    // taken only afterwards because readPage takes it itself.
    readPage(setLocators_ + (n - 1) * kPageSize, kPageSize, currentPage_);
    std::lock_guard lock(*pageMutex_);
    prefetchPreviousPage();
    prefetchNextPage();
    return currentPage_;
}

int DatabaseState::browseWholeDatabase(platform::MessageSink& ui) {
    if (wholeDatabaseIsCurrent()) {
        ui.showMessage(platform::toGbk("当前已是全数据库浏览。"));
        return 0;
    }
    installRecordSet(makeResultSet(locatorFile_.locators(), locatorFile_.count));
    return 1;
}

int DatabaseState::readRecord(CompanyRecord* buffer, const RecordLocator& loc) {
    // A read that yields no byte writes nothing, so a failed read leaves the buffer as it was.
    const int got = dataFiles_.readMapped(loc.fileNo, loc.fileOffset, kRecordSize, buffer, true);
    if (got <= 0) return -1;
    // A short read, as at the end of a data file, counts as success with the missing tail zeroed.
    if (got < kRecordSize) std::memset(reinterpret_cast<char*>(buffer) + got, 0, kRecordSize - got);
    return 0;
}

int DatabaseState::readRecordBytes(const RecordLocator& loc, int offsetInRecord, int length,
                                   void* dest, bool unscramble) {
    if (offsetInRecord < 0 || length <= 0 || offsetInRecord + length > kRecordSize) return -1;
    return dataFiles_.read(loc.fileNo, static_cast<std::int64_t>(loc.fileOffset) + offsetInRecord,
                           length, dest, unscramble);
}

int DatabaseState::readScrambledRecordRun(const RecordLocator& first, int count, void* dest) {
    // Keeps count * kRecordSize within 2^30, so the product fits an int.
    if (count <= 0 || count > (1 << 30) / kRecordSize) return -1;
    return dataFiles_.read(first.fileNo, first.fileOffset, count * kRecordSize, dest, false);
}

}  // namespace zorvik
