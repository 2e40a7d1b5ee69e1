#pragma once
// A database state: the opened description and locator files, the current result
// set divided into pages of 30, and five page buffers. Neighbouring pages are read ahead
// on a background worker; the first and last page are kept as copies. The program's one is
// owned by its workspace (startup/workspace.h); functions that use it take it as a
// parameter.
//
// Threads: openDatabase() runs once on the start-up thread. Everything else is called on
// the user-interface thread, except that page reads run on the read-ahead worker. Before a
// move rotates buffers, or an installation frees the previous set, every read-ahead
// started earlier has finished.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/company_record.h"
#include "db/data_files.h"
#include "db/database_files.h"
#include "db/error_slot.h"
#include "db/final_open_steps.h"
#include "db/locator_list.h"
#include "platform/ui_port.h"

namespace zorvik {

enum ViewMode { kViewWholeDatabase = 1, kViewSearchResult = 2, kViewCustomerCategory = 3 };

class DatabaseState {
  public:
    DatabaseState();
    ~DatabaseState();  // waits for the read-ahead worker
    DatabaseState(const DatabaseState&) = delete;
    DatabaseState& operator=(const DatabaseState&) = delete;

    // The open sequence, in the database folder `folder` (an absolute path without a
    // trailing separator): description (103), data folder (101, 102), locator file (104),
    // buffers (106), first page, then the opener's `finalSteps` in order (119 when one fails;
    // the workspace's open the marketing store, startup/open_steps.h); a failing step records
    // its code in `errors` (103 and 119 only while it holds none). Returns 1 or -1 and stores
    // it as openStatus. Runs once.
    int openDatabase(const std::string& folder, ErrorSlot& errors,
                     const FinalOpenSteps& finalSteps = {});
    int openStatus() const { return openStatus_.load(); }

    // Makes the described set current (freeing the previous one unless it is the locator
    // file's own array or the same array) and loads its pages. Leaves viewMode alone.
    void installRecordSet(const ResultSetDesc& desc);
    // 0 after "当前已是全数据库浏览。" on `ui` when the whole database is current; else installs
    // it, 1.
    int browseWholeDatabase(platform::MessageSink& ui);

    // The moves return the records of the new current page (30 slots), or null when the
    // page lock cannot be taken.
    const CompanyRecord* goNextPage();
    const CompanyRecord* goPreviousPage();
    const CompanyRecord* goFirstPage();
    const CompanyRecord* goLastPage();
    // Null, changing nothing, when n <= 0 or n > pageCount.
    const CompanyRecord* goToPage(int n);

    const CompanyRecord* currentPageRecords() const { return currentPage_; }
    int pageSize() const { return kPageSize; }
    int currentPageNo() const { return currentPageNo_; }
    int pageCount() const { return pageCount_; }
    // Clamps: n <= 0 gives 1; n >= pageCount gives pageCount; otherwise n.
    void setCurrentPageNo(int n);
    int resultCount() const { return setCount_; }
    // Locator i of the current set (callers may rewrite it in place).
    RecordLocator* locatorAt(int i) { return setLocators_ + i; }
    RecordLocator* currentLocators() { return setLocators_; }
    int viewMode() const { return viewMode_; }
    void setViewMode(int m) { viewMode_ = m; }
    // True when the current set is the locator file's own array.
    bool wholeDatabaseIsCurrent() const;
    const RecordLocator* wholeDatabaseLocators() const;
    int wholeDatabaseCount() const;
    // locatorChecksum of the whole database's locators. Taken on a thread of its own as soon
    // as the locator file has been read (one long chain of dependent steps, milliseconds a
    // million records), so that the column files' look after the open finds it taken; waits
    // for it when it is not. Any thread, once openDatabase has returned 1.
    std::uint64_t wholeDatabaseChecksum() const;

    std::uint32_t recordTotal() const { return description_.recordTotal; }
    std::string databaseName() const { return description_.name; }
    const DatabaseDescription& description() const { return description_; }
    int currentRecordIndex() const { return currentRecordIndex_; }
    void setCurrentRecordIndex(int i) { currentRecordIndex_ = i; }

    // Reads one record through its locator into `buffer` (unscrambled). 0 or -1; a failed
    // read leaves the buffer as it was. Validity is the caller's concern.
    int readRecord(CompanyRecord* buffer, const RecordLocator& loc);
    // Reads `length` bytes at `offsetInRecord` of the record `loc` names, unscrambled if
    // asked (a scrambled keyword can be matched against scrambled bytes). Bytes read, or -1.
    // Positioned reads, not the mapping: a scan of a large set would otherwise map (and
    // count as memory) much of the database, and page faults cost more than the reads.
    int readRecordBytes(const RecordLocator& loc, int offsetInRecord, int length, void* dest,
                        bool unscramble);
    // Reads `count` whole records that follow each other in one data file, the first being
    // the one `first` names, as stored (scrambled), into `dest` (count * kRecordSize bytes)
    // with one positioned read. Bytes read (fewer at the file's end), or -1. For scans of
    // long runs (an export of the whole database), where one read per record costs more
    // than the copy. Thread-safe.
    int readScrambledRecordRun(const RecordLocator& first, int count, void* dest);

    // Waits until every read-ahead started so far has finished.
    void waitForReadAhead();

  private:
    using Page = CompanyRecord*;
    void loadPagesOfSet();
    void readPage(const RecordLocator* locs, int n, Page buffer);
    void startPrefetch(Page target, int firstLocator, int count);
    // Read-ahead of page currentPageNo + 1 into nextPage (none on the last page) and of
    // page currentPageNo - 1 into previousPage (none on the first).
    void prefetchNextPage();
    void prefetchPreviousPage();
    void workerLoop();

    DatabaseDescription description_;
    LocatorFile locatorFile_;
    // The thread taking the locators' checksum (joined before the locator file is read again
    // and at the end), and what it found; `checksumTaken_` false when no thread could start.
    mutable std::mutex checksumMutex_;
    mutable std::thread checksumThread_;
    mutable std::uint64_t checksum_ = 0;
    mutable bool checksumTaken_ = false;
    DataFiles dataFiles_;

    std::int32_t setCount_ = 0;
    std::int32_t pageCount_ = 0;
    RecordLocator* setLocators_ = nullptr;
    int viewMode_ = kViewWholeDatabase;
    int currentPageNo_ = 1;
    int currentRecordIndex_ = -1;
    std::atomic<int> openStatus_{0};
    std::atomic<bool> opened_{false};

    std::unique_ptr<CompanyRecord[]> pageStorage_;
    Page currentPage_ = nullptr, previousPage_ = nullptr, nextPage_ = nullptr;
    Page firstPageCache_ = nullptr, lastPageCache_ = nullptr;
    std::unique_ptr<std::mutex> pageMutex_;  // made in the open sequence (code 105)

    // Read-ahead worker: jobs run in order; `pending_` counts jobs not yet finished.
    struct Job {
        Page target;
        const RecordLocator* locators;
        int count;
    };
    std::mutex jobMutex_;
    std::condition_variable jobCv_;
    std::deque<Job> jobs_;
    int pending_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace zorvik
