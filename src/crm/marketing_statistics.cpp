/*
 * Turns journal versions into per-day call tables and per-category company standings.
 * computeMarketingStatistics walks the journal for the counts, loads the current version of the
 * filed companies and hands both as rows to assembleStatistics, which builds the tables;
 * groupCalls then folds the days into periods. A person is a position in the sorted people list,
 * so an index belongs to the statistics object it came from. Status and day index arrays directly,
 * which is why rows are filtered before they are counted.
 */
#include "crm/marketing_statistics.h"

#include <algorithm>
#include <map>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "crm/china_time.h"
#include "crm/marketing_store.h"

namespace zorvik {
namespace {

bool validDate(const MarketingEntryHeader& h, std::int64_t& day) {
    if (h.month < 1 || h.month > 12 || h.day < 1 || h.day > 31) return false;
    day = dayNumberOf(h.year, h.month, h.day);
    int y, m, d;
    // The round trip catches dates the range test lets through: 30 February does not come back
    // from its day number as the same date. `day` is written even then, so callers must test the
    // result first.
    civilDateOf(day, y, m, d);
    return y == h.year && m == h.month && d == h.day;
}

bool inStatusList(int status) { return status >= 0 && status < kMarketingStatusCount; }

}  // namespace

// Standings of companies without a version carry person -1, so they appear in the totals for
// everyone but under no single person. The status needs no check here because assembleStatistics
// files only those in the list.
StatusCounts CategoryStatuses::companiesOf(int person) const {
    if (person < 0) return companies;
    StatusCounts out{};
    for (const CompanyStanding& c : standings)
        if (c.person == person) ++out[static_cast<std::size_t>(c.status)];
    return out;
}

std::vector<RecordLocator> CategoryStatuses::locatorsOf(int status, int person) const {
    if (!inStatusList(status)) return {};
    if (person < 0) return locators[static_cast<std::size_t>(status)];
    std::vector<RecordLocator> out;
    for (const CompanyStanding& c : standings)
        if (c.person == person && c.status == status) out.push_back(c.locator);
    return out;
}

int MarketingStatistics::callsOfDay(int dayIndex) const {
    if (dayIndex < 0 || dayIndex >= dayCount) return 0;
    int n = 0;
    for (const int c : callsPerDay[static_cast<std::size_t>(dayIndex)]) n += c;
    return n;
}

// Unlike companiesOf, a negative person gives zeros here, not everyone's calls.
StatusCounts MarketingStatistics::callsOfPerson(int person) const {
    StatusCounts out{};
    if (person < 0 || person >= static_cast<int>(callsByPerson.size())) return out;
    for (const StatusCounts& day : callsByPerson[static_cast<std::size_t>(person)])
        for (int s = 0; s < kMarketingStatusCount; ++s) out[s] += day[s];
    return out;
}

// The binary search relies on people being sorted and free of duplicates, as assembleStatistics
// leaves it.
int MarketingStatistics::personIndex(const std::string& name) const {
    const auto at = std::lower_bound(people.begin(), people.end(), name);
    return at != people.end() && *at == name ? static_cast<int>(at - people.begin()) : -1;
}

RangeFault checkStatisticsRange(std::int64_t firstDay, std::int64_t lastDay) {
    if (lastDay < firstDay) return RangeFault::reversed;
    // Both ends count, so a difference of 3659 is the full 3660 days and 3660 is already too long.
    if (lastDay - firstDay >= kMaxStatisticsDays) return RangeFault::tooLong;
    return RangeFault::none;
}

MarketingStatistics assembleStatistics(std::int64_t firstDay, std::int64_t lastDay,
                                       const std::vector<CountedCalls>& calls,
                                       const std::vector<NewestStatus>& newest,
                                       const std::vector<CustomerCategory>& categories) {
    MarketingStatistics stats;
    stats.firstDay = firstDay;
    stats.dayCount = static_cast<int>(lastDay - firstDay + 1);
    std::vector<std::string> people;
    // Names are taken from all rows, even those dropped below, so personIndex finds every name
    // looked up later.
    for (const CountedCalls& c : calls) people.push_back(c.person);
    for (const NewestStatus& n : newest) people.push_back(n.person);
    std::sort(people.begin(), people.end());
    people.erase(std::unique(people.begin(), people.end()), people.end());
    stats.people = std::move(people);

    const auto days = static_cast<std::size_t>(stats.dayCount);
    stats.callsPerDay.assign(days, StatusCounts{});
    stats.callsByPerson.assign(stats.people.size(), std::vector<StatusCounts>(days));
    for (const CountedCalls& c : calls) {
        if (c.day < firstDay || c.day > lastDay || !inStatusList(c.status)) continue;
        const auto d = static_cast<std::size_t>(c.day - firstDay);
        const auto s = static_cast<std::size_t>(c.status);
        stats.callsPerDay[d][s] += c.calls;
        stats.callsByPerson[static_cast<std::size_t>(stats.personIndex(c.person))][d][s] += c.calls;
    }

    std::unordered_map<std::uint32_t, const NewestStatus*> byRecord;
    byRecord.reserve(newest.size());
    // The map points into `newest`, which must stay unchanged while it is used. If a record number
    // occurs twice, the later row wins.
    for (const NewestStatus& n : newest) byRecord[n.recordNo] = &n;
    for (const CustomerCategory& c : categories) {
        CategoryStatuses cs;
        cs.name = c.name;
        for (const RecordLocator& e : c.entries) {
            // Starts at status 0 and person -1, which is what a company without a newest version
            // keeps.
            CompanyStanding standing;
            standing.locator = e;
            const auto found = byRecord.find(e.recordNo);
            if (found != byRecord.end()) {
                standing.status = found->second->status;
                standing.person = stats.personIndex(found->second->person);
            }
            if (!inStatusList(standing.status)) continue;  // the dialog shows no status
            ++cs.companies[static_cast<std::size_t>(standing.status)];
            cs.locators[static_cast<std::size_t>(standing.status)].push_back(e);
            cs.standings.push_back(standing);
        }
        stats.categories.push_back(std::move(cs));
    }
    return stats;
}

int computeMarketingStatistics(MarketingStore& marketing, const UserData& data,
                               std::int64_t firstDay, std::int64_t lastDay,
                               MarketingStatistics& out, const std::string& person) {
    if (checkStatisticsRange(firstDay, lastDay) != RangeFault::none) return -1;
    try {
        const auto days = static_cast<std::size_t>(lastDay - firstDay + 1);
        // Counting into a table first yields at most one row per day and status, however many
        // versions the journal holds.
        std::vector<StatusCounts> perDay(days, StatusCounts{});
        std::int64_t entries = 0, passedOver = 0;
        const bool read = marketing.walkJournal(
            [&](const MarketingEntryHeader& h) {
                std::int64_t day;
                // validDate has to come before the range tests, because `day` has no value until
                // it has run.
                if (inStatusList(h.status) && validDate(h, day) && day >= firstDay &&
                    day <= lastDay)
                    ++perDay[static_cast<std::size_t>(day - firstDay)]
                            [static_cast<std::size_t>(h.status)];
            },
            entries, passedOver);
        if (!read) return -1;

        std::vector<CountedCalls> calls;
        for (std::size_t d = 0; d < days; ++d)
            for (int s = 0; s < kMarketingStatusCount; ++s)
                if (perDay[d][s] != 0)
                    calls.push_back(
                        {person, firstDay + static_cast<std::int64_t>(d), s, perDay[d][s]});
        // The filed companies' current status, read as the record dialog reads it (the entry
        // the slot names): a few thousand reads instead of a slot look-up per entry.
        std::vector<NewestStatus> newest;
        const std::vector<CustomerCategory>& categories = data.categories;
        for (const CustomerCategory& c : categories)
            for (const RecordLocator& e : c.entries) {
                // A status outside the list is passed on as 9, which assembleStatistics leaves
                // out. Skipping the row instead would make the company count as status 0, as one
                // that fails to load does.
                MarketingRecord r;
                if (marketing.load(e.recordNo, r))
                    newest.push_back(
                        {e.recordNo,
                         inStatusList(r.header.status) ? r.header.status : kMarketingStatusCount,
                         person});
            }
        MarketingStatistics stats =
            assembleStatistics(firstDay, lastDay, calls, newest, categories);
        // Counts the whole journal, including versions outside the range.
        stats.entriesRead = entries;
        stats.bytesPassedOver = passedOver;
        // Assigned last, so the failure paths above leave `out` as it was.
        out = std::move(stats);
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

std::vector<std::uint32_t> companiesCalledInJournal(MarketingStore& marketing,
                                                    std::int64_t firstDay, std::int64_t lastDay,
                                                    int status) {
    std::vector<std::uint32_t> out;
    try {
        std::unordered_set<std::uint32_t> seen;
        std::int64_t entries = 0, passedOver = 0;
        const bool read = marketing.walkJournal(
            [&](const MarketingEntryHeader& h) {
                std::int64_t day;
                // The insert comes last in the condition, so a company is marked as seen only by a
                // version that matches; its later matches are then skipped.
                if (h.status == status && validDate(h, day) && day >= firstDay && day <= lastDay &&
                    seen.insert(h.recordNo).second)
                    out.push_back(h.recordNo);
            },
            entries, passedOver);
        // The walk may have added companies before it failed; a partial list is not returned.
        if (!read) out.clear();
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    return out;
}

std::int64_t mondayOf(std::int64_t day) {
    // Day 0, 1970-01-01, was a Thursday: day + 3 counts from a Monday.
    const std::int64_t sinceMonday = ((day + 3) % 7 + 7) % 7;
    return day - sinceMonday;
}

GroupedCalls groupCalls(const MarketingStatistics& stats, Grouping grouping, int person) {
    GroupedCalls out;
    const std::vector<StatusCounts>* days = &stats.callsPerDay;
    // An index past the end leaves `days` on everyone's table; the test before the summing notices
    // this and keeps the sums at zero, while the periods are still listed.
    if (person >= 0 && person < static_cast<int>(stats.callsByPerson.size()))
        days = &stats.callsByPerson[static_cast<std::size_t>(person)];
    const std::int64_t last = stats.lastDay();
    for (std::int64_t day = stats.firstDay; day <= last;) {
        std::int64_t end = day;
        if (grouping == Grouping::week) {
            // A range starting on day 0, a Thursday, gets a first period of 0 to 3, and the next
            // starts on Monday, day 4.
            end = mondayOf(day) + 6;
        } else if (grouping == Grouping::month) {
            int y, m, d;
            civilDateOf(day, y, m, d);
            // The day before the first of the next month, so no month lengths are needed: any day
            // in February 2024 gives 29 February. December moves on to January of the next year.
            end = (m == 12 ? dayNumberOf(y + 1, 1, 1) : dayNumberOf(y, m + 1, 1)) - 1;
        }
        // Besides trimming the last period, this keeps the summing loop inside the day table.
        end = std::min(end, last);
        StatusCounts sum{};
        if (person < 0 || days != &stats.callsPerDay)
            for (std::int64_t d = day; d <= end; ++d)
                for (int s = 0; s < kMarketingStatusCount; ++s)
                    sum[s] += (*days)[static_cast<std::size_t>(d - stats.firstDay)][s];
        out.periods.push_back({day, end});
        out.calls.push_back(sum);
        day = end + 1;
    }
    return out;
}

}  // namespace zorvik
