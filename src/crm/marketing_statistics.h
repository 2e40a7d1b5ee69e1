#pragma once
// The outcome of the calls at a glance: for a range of days, how many marketing versions of
// each status each salesperson saved per day (every version of every note, not only the
// newest), and for each customer category how many of its companies stand at each status
// now, and who set that status.
//
// The counts come from the customer store (crm/customer_store.h): the local store walks the
// journal user/10200.mmf once (crm/marketing_journal.h; the program's user is the one
// person); a team store counts the team's versions on its server, by author. A company's
// current status is that of its newest version, as the record dialog shows it; a company
// without one is "未联系" (status 0) and stands for no person.
//
// Dates are the journal's own (UTC+8), as day numbers (china_time.h); weeks start on Monday.
// People's names are GBK. Pure data and functions; any thread.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "crm/user_data.h"
#include "db/company_record.h"

namespace zorvik {

class MarketingStore;

inline constexpr int kMarketingStatusCount = 9;
using StatusCounts = std::array<int, kMarketingStatusCount>;

// One filed company and where it stands now.
struct CompanyStanding {
    RecordLocator locator{};
    int status = 0;   // 0 .. 8
    int person = -1;  // index into MarketingStatistics::people of who set it; -1 for none
};

struct CategoryStatuses {
    std::string name;          // GBK
    StatusCounts companies{};  // companies of the category at each current status
    std::array<std::vector<RecordLocator>, kMarketingStatusCount>
        locators;  // those companies, in filing order
    // Every filed company whose status is in the list, in filing order.
    std::vector<CompanyStanding> standings;

    // The companies at each status whose status `person` set (-1: everyone's).
    StatusCounts companiesOf(int person) const;
    // Those at `status`, in filing order.
    std::vector<RecordLocator> locatorsOf(int status, int person) const;
};

struct MarketingStatistics {
    std::int64_t firstDay = 0;  // day number of the first day of the range
    int dayCount = 0;
    std::vector<std::string> people;                       // authors, in byte order
    std::vector<std::vector<StatusCounts>> callsByPerson;  // [person][day - firstDay][status]
    std::vector<StatusCounts> callsPerDay;                 // everyone's, [day - firstDay][status]
    std::vector<CategoryStatuses> categories;              // in the user's order
    std::int64_t entriesRead = 0;      // every version read (the local journal's entries)
    std::int64_t bytesPassedOver = 0;  // bytes of the journal that were no entry

    // The calls of one day in all statuses, by everyone.
    int callsOfDay(int dayIndex) const;
    // The calls of `person` over the whole range, per status.
    StatusCounts callsOfPerson(int person) const;
    // The index of `name` in people, or -1.
    int personIndex(const std::string& name) const;
    std::int64_t lastDay() const { return firstDay + dayCount - 1; }
};

// The longest range the statistics take, in days.
inline constexpr int kMaxStatisticsDays = 3660;

// Why a range is refused (0 when it is taken).
enum class RangeFault { none, reversed, tooLong };
RangeFault checkStatisticsRange(std::int64_t firstDay, std::int64_t lastDay);

// One counted version, as a store hands it over.
struct CountedCalls {
    std::string person;  // GBK
    std::int64_t day = 0;
    int status = 0;
    int calls = 0;
};
// One company's newest version.
struct NewestStatus {
    std::uint32_t recordNo = 0;
    int status = 0;
    std::string person;  // GBK
};

// Puts counts together for firstDay .. lastDay (a range checkStatisticsRange takes): the
// calls (rows outside the range or the status list are left out, rows of one key add up)
// and the categories of `categories` with the newest status of their companies (a company
// not in `newest` stands at "未联系"; one at a status outside the list is left out).
MarketingStatistics assembleStatistics(std::int64_t firstDay, std::int64_t lastDay,
                                       const std::vector<CountedCalls>& calls,
                                       const std::vector<NewestStatus>& newest,
                                       const std::vector<CustomerCategory>& categories);

// Counts the range firstDay .. lastDay from the journal of the open `marketing` store and the
// user's categories `data`, every version by `person` (the program's user). 0 filled; -1
// when the range is refused, memory ran out or the journal cannot be read (`out` is then
// untouched). A missing journal counts as an empty one.
int computeMarketingStatistics(MarketingStore& marketing, const UserData& data,
                               std::int64_t firstDay, std::int64_t lastDay,
                               MarketingStatistics& out, const std::string& person = {});

// The companies of the journal of `marketing` with a version of `status` saved firstDay .. lastDay,
// each once, in the order of their first such version. Empty when there are none or the
// journal cannot be read.
std::vector<std::uint32_t> companiesCalledInJournal(MarketingStore& marketing,
                                                    std::int64_t firstDay, std::int64_t lastDay,
                                                    int status);

// How the bars and the table group the days.
enum class Grouping { day, week, month };

struct StatisticsPeriod {
    std::int64_t firstDay = 0;  // inside the range: a week or month cut by the range's ends
    std::int64_t lastDay = 0;   // starts or ends with it
};

struct GroupedCalls {
    std::vector<StatisticsPeriod> periods;  // in date order, covering the range
    std::vector<StatusCounts> calls;        // per period
};

// The calls of the range per day, per week (Monday to Sunday) or per calendar month, by
// `person` (-1: everyone).
GroupedCalls groupCalls(const MarketingStatistics& stats, Grouping grouping, int person = -1);

// The Monday of the week of `day`.
std::int64_t mondayOf(std::int64_t day);

}  // namespace zorvik
