#pragma once
// The outcome of the calls at a glance: for a range of days, how many marketing entries of
// each status the journal holds per day (every version of every note, not only the newest),
// and for each customer category how many of its companies stand at each status now.
//
// The journal user/10200.mmf is read once, front to back, in large blocks; only the 44-byte
// headers are unscrambled, notes are skipped. An entry counts when its header names its own
// place (entryOffset equal to where it lies) and it fits in the file; bytes that are no such
// entry (a torn append, which the next save writes after) are passed over until the next
// entry that names its place. A company's current status is that of the entry its index
// slot names, as the record dialog shows it; a company without one is "未联系" (status 0).
//
// Dates are the journal's own (UTC+8), as day numbers (china_time.h).
// Threads: user-interface thread (reads the marketing store's index and the user data).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "db/company_record.h"

namespace zorvik {

inline constexpr int kMarketingStatusCount = 9;
using StatusCounts = std::array<int, kMarketingStatusCount>;

struct CategoryStatuses {
    std::string name;          // GBK
    StatusCounts companies{};  // companies of the category at each current status
    std::array<std::vector<RecordLocator>, kMarketingStatusCount>
        locators;  // those companies, in filing order
};

struct MarketingStatistics {
    std::int64_t firstDay = 0;  // day number of the first day of the range
    int dayCount = 0;
    std::vector<StatusCounts> callsPerDay;  // [day - firstDay][status]
    // Record numbers of the calls of one bar, [(day - firstDay) * 9 + status], in journal
    // order, a company once per call.
    std::vector<std::vector<std::uint32_t>> callsOfBar;
    std::vector<CategoryStatuses> categories;  // in the user's order
    std::int64_t entriesRead = 0;              // every entry of the journal
    std::int64_t bytesPassedOver = 0;          // bytes that were no entry

    // The companies of one bar, each once, in the order of their first call that day.
    std::vector<std::uint32_t> companiesOfBar(int dayIndex, int status) const;
    // The calls of one day in all statuses.
    int callsOfDay(int dayIndex) const;
};

// The longest range the statistics take, in days.
inline constexpr int kMaxStatisticsDays = 3660;

// Counts the range firstDay .. lastDay (day numbers, both included) from the open
// marketing store's journal and the user's categories. 0 filled; -1 when the range is
// empty or longer than kMaxStatisticsDays, memory ran out or the journal cannot be read
// (`out` is then untouched). A missing journal counts as an empty one.
int computeMarketingStatistics(std::int64_t firstDay, std::int64_t lastDay,
                               MarketingStatistics& out);

}  // namespace zorvik
